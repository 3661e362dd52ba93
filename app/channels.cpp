// kymo channels: what a recording holds, so that the leads can be chosen: its format,
// length and rate, and each channel's number, label and unit, with the lead its label
// names.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/host.h"
#include "kymo/doc/error.h"
#include "kymo/doc/open.h"
#include "render.h"
#include "shell/render.h"
#include "subcommands.h"

namespace kymo::app {
namespace {

// main prints this after "usage: kymo [--bundle DIR] channels ", so it opens with the arguments.
// Because it has several lines, main leaves out the registered summary, and the text must say
// itself what the command does.
constexpr const char* kUsage =
    "[--rate HZ] RECORD\n"
    "\n"
    "Lists what RECORD holds (a WFDB record, an EDF/EDF+/BDF file or a CSV file): its format,\n"
    "length and sample rate, and each channel's number, label and unit, with the limb or chest\n"
    "lead its label names. The number or the label is what kymo render --lead NAME=CHANNEL\n"
    "takes. Exit status: 0 done, 1 the recording could not be used, 2 usage.\n"
    "\n"
    "options:\n"
    "  --rate HZ   a CSV file without a time column: its samples per second\n";

// LabelledLead's "i" -> "limb lead I", "v5" -> "chest lead V5".
std::string LeadText(const std::string& lead) {
  if (lead.empty()) return "";
  if (lead[0] == 'v') return "chest lead V" + lead.substr(1);
  // The walk ends at the first number LeadName has no name for. Each name goes through
  // LabelledLead as well, so both sides of the comparison are spelled the same way.
  for (int32_t k = 1; LeadName(k); ++k)
    if (lead == LabelledLead(LeadName(k))) return std::string("limb lead ") + LeadName(k);
  return "";
}

// Characters as a terminal shows them: UTF-8 continuation bytes take no column.
size_t Columns(const std::string& utf8) {
  size_t n = 0;
  // A byte of the form 10xxxxxx is skipped: "µV" is the three bytes C2 B5 56, and B5 & C0 is 80,
  // so it counts as 2.
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Pads by columns, where printf's own width would count bytes: "µV" to width 4 gets two spaces.
// Text that is already wider comes back whole, never cut.
std::string Padded(const std::string& utf8, size_t width) {
  const size_t n = Columns(utf8);
  return n >= width ? utf8 : utf8 + std::string(width - n, ' ');
}

std::string Seconds(double s) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f s", s);
  return text;
}

int RunChannels(const std::vector<std::string>& args, const GlobalOptions&) {
  std::string path, error, value;
  doc::OpenOptions open;
  for (size_t i = 0; i < args.size(); ++i) {
    // Gives 2 for "--rate 500", 1 for "--rate=500", 0 for another argument and -1 when the value
    // is missing.
    const int taken = OptionValue(args, i, "--rate", &value, &error);
    if (taken < 0) {
      PrintError(error + " (see kymo channels --help)");
      return 2;
    }
    if (taken > 0) {
      double rate = 0;
      if (!ParseRate(value, &rate, &error)) {
        PrintError(error + " (see kymo channels --help)");
        return 2;
      }
      open.rate = rate;
      // The loop's own ++i steps over one argument, so only the rest is added here: 1 for "--rate
      // 500", 0 for "--rate=500".
      i += size_t(taken) - 1;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      // A lone "-" does not get here: the size test lets it through as a RECORD.
      PrintError("channels: unknown option '" + args[i] + "' (see kymo channels --help)");
      return 2;
    } else if (!path.empty()) {
      PrintError("channels takes one RECORD (see kymo channels --help)");
      return 2;
    } else {
      path = args[i];
    }
  }
  if (path.empty()) {
    PrintError("channels needs a RECORD (see kymo channels --help)");
    return 2;
  }

  std::unique_ptr<doc::Recording> rec;
  try {
    rec = doc::OpenRecording(path, open);
  } catch (const doc::RecordingError& e) {
    PrintError(e.what());
    return 1;
  } catch (const std::exception& e) {
    // A general exception such as std::bad_alloc does not say which file was being read, so the
    // path goes in front.
    PrintError(path + ": " + e.what());
    return 1;
  }
  for (const std::string& w : rec->Warnings()) std::fprintf(stderr, "kymo: warning: %s\n", ForTerminal(w).c_str());
  // Only a note: the listing still follows and the exit status stays 0.
  if (open.rate && rec->FormatName() != "CSV")
    std::fprintf(stderr, "kymo: note: --rate is for CSV files; %s keeps the rate it records\n",
                 ForTerminal(rec->FileName()).c_str());

  std::printf("%s: %s\n", ForTerminal(rec->FileName()).c_str(), rec->FormatName().c_str());
  const double interval = rec->SampleInterval();
  const int64_t samples = rec->SampleCount();
  const int blocks = rec->BlockCount();
  int gaps = 0;
  // Starts at 1 because the first block has none before it to join. With three blocks of which
  // only the last does not join, gaps is 1 and the recording has 2 stretches.
  for (int b = 1; b < blocks; ++b) gaps += rec->GetBlock(b).JoinsPrevious() ? 0 : 1;
  const double start = rec->TimeOfPosition(rec->FirstPosition());
  std::string length = Seconds(rec->TimeOfPosition(rec->EndPosition()) - start);
  if (start != 0.0) length += " from " + Seconds(start);
  length += ", " + std::to_string(samples) + (samples == 1 ? " sample" : " samples") + " a channel";
  // Without a positive interval there is no rate to divide out, and the line simply ends after the
  // sample count. An interval of 0.002 s reads "at 500 Hz".
  if (interval > 0) {
    char rate[48];
    std::snprintf(rate, sizeof rate, " at %.6g Hz", 1.0 / interval);
    length += rate;
  }
  if (gaps > 0) length += " (" + std::to_string(gaps + 1) + " stretches between gaps)";
  std::printf("  %s\n", length.c_str());
  const int count = rec->ChannelCount();
  std::printf("  %d channel%s (kymo render --lead NAME=NUMBER, or NAME=LABEL):\n", count, count == 1 ? "" : "s");
  // The least widths are those of the headings "label" and "unit". The cells are measured after
  // ForTerminal, since that is the text printed.
  size_t labelWidth = 5, unitWidth = 4;
  for (const doc::Channel& c : rec->Channels()) {
    labelWidth = std::max(labelWidth, Columns(ForTerminal(c.name)));
    unitWidth = std::max(unitWidth, Columns(ForTerminal(c.unitText)));
  }
  // A channel recorded more slowly than the blocks' rate is held to it: its own rate is
  // worth a column then (a monitor's pressures at 125 Hz beside ECG at 500 Hz).
  const double blockRate = interval > 0 ? 1.0 / interval : 0.0;
  // Empty means that the channel has no rate of its own to show. The tolerance is relative, 5e-7
  // Hz at 500 Hz, so rounding in 1.0 / interval does not pass for a different rate.
  auto recordedText = [&](const doc::Channel& ch) -> std::string {
    if (ch.rateVaries) return "by segment";
    if (!(ch.recordedRate > 0) || !(blockRate > 0) || std::fabs(ch.recordedRate - blockRate) <= 1e-9 * blockRate)
      return "";
    char text[48];
    std::snprintf(text, sizeof text, "%.6g Hz", ch.recordedRate);
    return text;
  };
  // One channel with something to show gives every row the column. This must be settled before the
  // first call of line, which reads held by reference.
  bool held = false;
  for (const doc::Channel& ch : rec->Channels()) held = held || !recordedText(ch).empty();
  // Lays out the heading and the channel rows alike, so they stay aligned. The number is set flush
  // right in 6 columns, the length of "number"; blanks left at the end by an empty last cell are
  // dropped.
  auto line = [&](const std::string& number, const std::string& label, const std::string& unit,
                  const std::string& recorded, const std::string& lead) {
    std::string text = "  " + std::string(number.size() < 6 ? 6 - number.size() : 0, ' ') + number + "  " +
                       Padded(label, labelWidth) + "  " + Padded(unit, unitWidth);
    // 12 columns hold the heading "recorded at" (11) and "by segment" (10).
    if (held) text += "  " + Padded(recorded, 12);
    text += "  " + lead;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::printf("%s\n", text.c_str());
  };
  line("number", "label", "unit", "recorded at", "lead");
  for (int c = 0; c < count; ++c) {
    const doc::Channel& ch = rec->GetChannel(c);
    // Channels are indexed from 0 but shown from 1, the numbering --lead expects.
    line(std::to_string(c + 1), ForTerminal(ch.name), ch.unitText.empty() ? "-" : ForTerminal(ch.unitText),
         recordedText(ch), LeadText(LabelledLead(ch.name)));
  }
  return 0;
}

}  // namespace

KYMO_SUBCOMMAND(channels, {"channels", kUsage,
                           "list a recording's channels (numbers, labels, units) to choose the leads from", RunChannels});

}  // namespace kymo::app

#include "shell/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sdk/blocks.h>
#include <sdk/messages.h>
#include <toolbox/MacMemory.h>
#include <toolbox/Pictures.h>
#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/TextUtils.h>
#include <toolbox/Windows.h>

#include "kymo/doc/open.h"
#include "resfile.h"
#include "kymo/doc/selection.h"
#include "services/data_document.h"
#include "services/drawing.h"
#include "services/snapshot.h"
#include "services/windows.h"
#include "shell/window_loop.h"

namespace kymo {

namespace {

constexpr int32_t kMinWidth = 300, kMinHeight = 200, kMaxSize = 2000;
constexpr int32_t kAnalysisWindowKind = 1;  // what the extension registers its window as
constexpr int16_t kDesktopMargin = 40;

RenderOutcome Failure(int code, std::string message) {
  RenderOutcome o;
  o.exitCode = code;
  o.error = std::move(message);
  return o;
}

// The extension's main window among those it registered while opening `local`.
WindowRef AnalysisWindow(Host& host, Handle local) {
  WindowRef any = nullptr;
  for (const HostWindowEntry& e : host.Component<WindowRegistry>().Entries()) {
    if (e.local != local || e.type != FOUR_CC('W', 'I', 'N', 'D')) continue;
    if (e.kind == kAnalysisWindowKind) return e.window;
    if (!any) any = e.window;
  }
  return any;
}

// Grows the desktop so that the whole window (frame and shadow included) is on it.
void FitDesktop(WindowRef window) {
  Rect structure;
  if (GetWindowBounds(window, kWindowStructureRgn, &structure) != noErr) return;
  Rect desk;
  TBGetDesktopBounds(&desk);
  const int32_t w = std::max<int32_t>(desk.right, structure.right + kDesktopMargin);
  const int32_t h = std::max<int32_t>(desk.bottom, structure.bottom + kDesktopMargin);
  if (w != desk.right || h != desk.bottom) TBSetDesktopSize(int16_t(std::min(w, 16384)), int16_t(std::min(h, 16384)));
}

// Updates until nothing is left to draw (drawing may invalidate more).
void DrawEverything(WindowLoop& loop) {
  loop.TrackActivation();
  for (int pass = 0; pass < 8 && loop.UpdateAll() > 0; ++pass) {
  }
}

// The picture played back into a port of its frame and written as PATH.png, so that it
// shows what a reader of the PICT file gets, not a second rendering; the error, if any.
std::string WritePlayedBack(PicHandle picture, const std::string& path, std::vector<std::string>* written) {
  const Rect frame = TBGetPictureFrame(picture);
  Rect bounds = frame;
  OffsetRect(&bounds, int16_t(-frame.left), int16_t(-frame.top));
  GrafPtr port = TBNewOffscreenPort(&bounds);
  if (!port) return path + ": the picture's frame is too large to draw";
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(port);
  DrawPicture(picture, &bounds);
  std::string error;
  const std::string png = PicturePngPath(path);
  if (TBWritePortPNG(port, png.c_str()) != noErr)
    error = TBLastPNGError();
  else
    written->push_back(png);
  SetPort(saved);
  TBDisposeOffscreenPort(port);
  return error;
}

std::string WritePicture(const SnapshotResult& snapshot, const std::string& path, std::vector<std::string>* written) {
  PicHandle picture = NewPictureFromBytes(snapshot.picture);
  if (!picture) return "not enough memory for the snapshot picture";
  std::string error;
  if (TBWritePictureFile(picture, path.c_str()) != noErr) {
    error = TBLastPictureError();
    if (error.empty()) error = path + ": the picture file could not be written";
  } else {
    written->push_back(path);
    if (WrittenAsFile(path)) error = WritePlayedBack(picture, path, written);
  }
  DisposeHandle(reinterpret_cast<Handle>(picture));
  return error;
}

// Whether two outputs would be written to one file: the same file when both exist, the
// same path otherwise. Devices and pipes (/dev/stdout twice) take what they are sent.
bool SameOutputFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  const bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA != hasB) return false;
  std::error_code ea, eb;
  const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  return !ea && !eb && pa == pb;
}

// Whether path is a terminal (/dev/tty, /dev/pts/N, standard output or error on one). Only
// a character device is opened to ask, and without becoming the process's terminal.
bool IsTerminal(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool terminal = isatty(fd) != 0;
  ::close(fd);
  return terminal;
}

// Before anything is drawn: no output may replace a file the recording was read from (a
// typed -o rec.csv or -o rec.dat would leave the user with a picture instead), nor
// another output of the same render.
std::string CheckOutputs(const RenderRequest& request, const doc::Recording& recording) {
  std::vector<std::pair<std::string, std::string>> outputs;  // option, path
  if (!request.output.empty()) outputs.push_back({"-o", request.output});
  if (!request.picturePath.empty()) {
    outputs.push_back({"--picture", request.picturePath});
    struct stat st{};
    if (::stat(request.picturePath.c_str(), &st) != 0 || S_ISREG(st.st_mode))
      outputs.push_back({"--picture's played-back PNG", PicturePngPath(request.picturePath)});
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    const auto& [option, path] = outputs[i];
    if (recording.IsSourceFile(path))
      return option + " " + path + ": that is a file of the recording " + recording.FileName() +
             ", which is never written over: choose another output file";
    // An image is bytes a terminal would show as garbage (and may take for its own controls).
    if (IsTerminal(path))
      return option + (NamesStandardOutput(path) ? ": standard output" : " " + path) +
             " is a terminal; send the image to a file or a pipe (" + option + " - > FILE) or name the file";
    // Standard error carries kymo's warnings and notes: an image there would be mixed with them.
    if (tbres::StandardStreamFor(path.c_str()) == 2)
      return option + " " + path + ": that is standard error, where kymo's messages go: name a file, or - for "
             "standard output";
    const auto shown = [](const std::string& p) {
      return p == "/dev/stdout" ? std::string("/dev/stdout (standard output)") : p;
    };
    for (size_t j = 0; j < i; ++j)
      if (SameOutputFile(outputs[j].second, path))
        return option + " " + shown(path) + " and " + outputs[j].first + " " + shown(outputs[j].second) +
               " are one file: choose another for one of them";
  }
  return {};
}

// Before anything is drawn or written: each output's folder exists, so that a render does
// not write one output and then fail on the next.
std::string CheckOutputFolders(const RenderRequest& request) {
  for (const std::string* path : {&request.output, &request.picturePath}) {
    if (path->empty()) continue;
    struct stat st{};
    if (::stat(path->c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return "cannot write '" + *path + "': it is a folder, not a file";
      continue;  // there already: written into or replaced
    }
    std::filesystem::path folder = std::filesystem::path(*path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
      return "cannot create '" + *path + "': the folder '" + folder.string() + "' does not exist";
  }
  return {};
}

// Verimo reads the first 16000 samples of a longer selection (and says so itself).
constexpr int64_t kSamplesVerimoReads = 16000;

// Samples that read as not a number (marked missing by the recording, or in a block
// without the channel) are gaps in the picture and left out of the means, which the
// picture does not say: each input lead's channel that has such samples among those read
// is named, with their count.

void NoteMissingSamples(const doc::Recording& rec, doc::Selection selection, const InputLeads& inputs) {
  // Only what the axis is computed from: the input leads' channels, over the samples read.
  selection.end = int32_t(std::min<int64_t>(selection.end, int64_t(selection.start) + kSamplesVerimoReads));
  std::map<int32_t, int64_t> missing;  // channel, numbered from 1 -> samples marked missing
  std::map<int32_t, int64_t> absent;   // channel -> samples in blocks that do not hold it (a
                                       // segment of a multi-segment WFDB record without it)
  for (int k = 0; k < 2; ++k) {
    const int32_t channel = inputs.channel[k];
    if (channel < 1 || channel > rec.ChannelCount() || (k == 1 && channel == inputs.channel[0])) continue;
    for (int32_t block = 0; block < rec.BlockCount(); ++block) {
      const doc::Block& b = rec.GetBlock(block);
      const int64_t from = std::max<int64_t>(selection.start, b.Start());
      const int64_t to = std::min<int64_t>(selection.end, int64_t(b.Start()) + b.Count());
      if (to <= from) continue;
      const float* v = b.Data(channel - 1);
      if (!v) {
        absent[channel] += to - from;
        continue;
      }
      int64_t count = 0;
      for (int64_t p = from; p < to; ++p) count += std::isnan(v[p - b.Start()]) ? 1 : 0;
      if (count > 0) missing[channel] += count;
    }
  }
  // "channel C (LABEL) has N sample(s) <why> ...: gaps in the traces and the loop, and left
  // out of the means"
  const auto say = [&](const std::map<int32_t, int64_t>& counts, const char* before, const char* after) {
    for (const auto& [channel, count] : counts)
      std::fprintf(stderr,
                   "kymo: note: channel %d (%s) has %s%lld sample%s%s: %s in the traces and the loop, and left "
                   "out of the means and the mean axis\n",
                   int(channel), ForTerminal(rec.GetChannel(channel - 1).name).c_str(), before,
                   static_cast<long long>(count), count == 1 ? "" : "s", after, count == 1 ? "a gap" : "gaps");
  };
  say(absent, "no data for ",
      " of the selection (a part of the recording that does not hold it), read as not a number");
  say(missing, "", " in the selection that the recording marks as missing (read as not a number)");
}

// A render whose analysis failed is still drawn, with the reason in the header: the
// reason is said on standard error too, since a PNG and exit status 0 look like success.
// The header's left text is then one of the plug-in's status messages ('STR#' 2901,
// item = the status code, 1 to 9), which the bundle's resource file holds.
constexpr int16_t kStatusMessages = 2901;
void NoteNoAxis(const std::vector<std::string>& header) {
  if (header.empty()) return;
  for (int16_t code = 1; code <= 9; ++code) {
    Str255 text;
    GetIndString(text, kStatusMessages, code);
    if (text[0] == 0 || PascalToUTF8(text) != header[0]) continue;
    const char* hint = code == 1                 ? " (give the stretch to analyse with --select FROM:TO)"
                       : code == 2 || code == 4 ? " (with kymo, choose the channels with --lead NAME=CHANNEL; "
                                                  "kymo channels lists them)"
                                                : "";
    std::fprintf(stderr, "kymo: note: Verimo shows no axis: %s%s\n", ForTerminal(header[0]).c_str(), hint);
    return;
  }
}

// What the picture cannot say of the two input leads: one channel on both (allowed, but
// its axis says nothing of the heart), or a channel labelled as another lead (the derived
// leads and the axis come out plausible and wrong). The default assignment (channels 1
// and 2) meets the second whenever a recording stores other leads first.
void NoteInputLeads(const InputLeads& inputs, const doc::Recording& rec) {
  const auto named = [&](int32_t channel) { return ForTerminal(rec.GetChannel(channel - 1).name); };
  const int32_t count = rec.ChannelCount();
  // A third lead given pushes out the older input lead: say so, lest the user think all
  // the leads given were read.
  for (const auto& [lead, channel] : inputs.given) {
    if (lead == inputs.lead[0] || lead == inputs.lead[1] || !LeadName(lead)) continue;
    std::fprintf(stderr,
                 "kymo: note: --lead %s=%d is not used: Verimo reads two leads, the last two given (%s on channel "
                 "%d, %s on channel %d), and derives %s from them\n",
                 LeadName(lead), int(channel), LeadName(inputs.lead[0]), int(inputs.channel[0]),
                 LeadName(inputs.lead[1]) ? LeadName(inputs.lead[1]) : "?", int(inputs.channel[1]), LeadName(lead));
  }
  if (inputs.channel[0] == inputs.channel[1] && inputs.channel[0] >= 1 && inputs.channel[0] <= count)
    std::fprintf(stderr,
                 "kymo: note: both of Verimo's input leads read channel %d (%s): the four other leads and the "
                 "axis come from that one signal, so the axis is fixed by the two leads' directions, not by the "
                 "heart\n",
                 int(inputs.channel[0]), named(inputs.channel[0]).c_str());
  // Units the host does not know are handed over as they are, and Verimo combines any two
  // of them: two different ones are said.
  if (inputs.channel[0] != inputs.channel[1] && inputs.channel[0] >= 1 && inputs.channel[0] <= count &&
      inputs.channel[1] >= 1 && inputs.channel[1] <= count) {
    const doc::Channel& a = rec.GetChannel(inputs.channel[0] - 1);
    const doc::Channel& b = rec.GetChannel(inputs.channel[1] - 1);
    if (!doc::IsKnownDimension(a.unit.dimension) && !doc::IsKnownDimension(b.unit.dimension) &&
        a.unitText != b.unitText)
      std::fprintf(stderr,
                   "kymo: note: Verimo's input leads read channels %d (in '%s') and %d (in '%s'), units kymo does not "
                   "know: their values are combined as they are, as if in one unit\n",
                   int(inputs.channel[0]), ForTerminal(a.unitText).c_str(), int(inputs.channel[1]),
                   ForTerminal(b.unitText).c_str());
  }
  for (int k = 0; k < 2; ++k) {
    const int32_t lead = inputs.lead[k], channel = inputs.channel[k];
    if (!LeadName(lead) || channel < 1 || channel > count) continue;
    const std::string labelled = LabelledLead(rec.GetChannel(channel - 1).name);
    // A channel whose label names no lead, taken by default: say which lead it is read as.
    if (labelled.empty()) {
      if (!inputs.given.count(int16_t(lead)))
        std::fprintf(stderr,
                     "kymo: note: Verimo's lead %s reads channel %d, labelled %s, which names no limb lead, as it "
                     "does by default (choose the channels with --lead NAME=CHANNEL; kymo channels lists them)\n",
                     LeadName(lead), int(channel), named(channel).c_str());
      continue;
    }
    if (labelled == LabelledLead(LeadName(lead))) continue;
    const std::string why = labelled[0] == 'v'
                                ? ", a chest lead: the frontal-plane axis needs two limb leads"
                                : std::string(": the other leads and the axis are derived as if that channel were lead ") +
                                      LeadName(lead);
    std::fprintf(stderr,
                 "kymo: note: Verimo's lead %s reads channel %d, labelled %s%s (choose the channels with --lead "
                 "NAME=CHANNEL; kymo channels lists them)\n",
                 LeadName(lead), int(channel), named(channel).c_str(), why.c_str());
  }
}

}  // namespace

std::string LabelledLead(const std::string& label) {
  std::string s;
  for (const char c : label)
    if (c != ' ' && c != '-' && c != '_' && c != '.' && c != '\t') s += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* prefix : {"lead", "ecg"})
    if (s.rfind(prefix, 0) == 0) s.erase(0, std::char_traits<char>::length(prefix));
  for (const char* name : {"i", "ii", "iii", "avr", "avl", "avf", "v1", "v2", "v3", "v4", "v5", "v6"})
    if (s == name) return s;
  return "";
}

const char* LeadName(int32_t lead) {
  static const char* const names[] = {"I", "II", "III", "aVR", "aVL", "aVF"};
  return lead >= 1 && lead <= 6 ? names[lead - 1] : nullptr;
}

void InputLeads::Assign(int16_t newLead, int16_t newChannel) {
  given[newLead] = newChannel;
  if (newLead == lead[1]) {
    std::swap(lead[0], lead[1]);
    std::swap(channel[0], channel[1]);
  } else if (newLead != lead[0]) {
    lead[1] = lead[0];
    channel[1] = channel[0];
    lead[0] = newLead;
  }
  channel[0] = newChannel;
}

void DrawPending(RenderSession& session) { DrawEverything(session.loop); }

void ClampContentSize(int32_t* width, int32_t* height) {
  *width = *width > kMaxSize ? kMaxSize : *width < kMinWidth ? kMinWidth : *width;
  *height = *height > kMaxSize ? kMaxSize : *height < kMinHeight ? kMinHeight : *height;
}

std::string PicturePngPath(const std::string& picturePath) { return picturePath + ".png"; }

bool NamesStandardOutput(const std::string& path) { return tbres::StandardStreamFor(path.c_str()) == STDOUT_FILENO; }

bool WrittenAsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && !NamesStandardOutput(path);
}

std::vector<std::string> LastHeaderTexts(Host& host, GrafPtr port) {
  const auto& texts = host.Component<DrawingRecord>().Texts();
  auto left = std::find_if(texts.rbegin(), texts.rend(), [port](const DrawnText& t) {
    return t.port == port && !t.over && t.justification == 0;
  });
  std::vector<std::string> out;
  if (left == texts.rend()) return out;
  for (auto it = left.base() - 1; it != texts.end(); ++it)
    if (it->port == port && (it == left.base() - 1 || it->over)) out.push_back(it->text);
  return out;
}

RenderOutcome RunRender(const RenderRequest& request) {
  if (request.pictureScale < 1 || request.pictureScale > 8)
    return Failure(2, "the picture scale must be 1 to 8, not " + std::to_string(request.pictureScale));

  HostOptions options;
  options.scramble = request.scramble;
  options.echoMessages = request.echoMessages;
  Host host(options);

  std::shared_ptr<doc::Recording> recording = request.recording;
  if (!recording) {
    try {
      doc::OpenOptions open;
      if (request.csvRate > 0) open.rate = request.csvRate;
      recording = doc::OpenRecording(request.recordPath, open);
    } catch (const doc::RecordingError& e) {
      return Failure(1, e.what());
    } catch (const std::exception& e) {
      return Failure(1, request.recordPath + ": " + e.what());
    }
  }
  // What the reader accepted with a doubt (a checksum that does not match, skew it does
  // not apply, a short last frame): the user should know before trusting the numbers.
  for (const std::string& w : recording->Warnings())
    std::fprintf(stderr, "kymo: warning: %s\n", ForTerminal(w).c_str());
  if (request.csvRate > 0 && !request.recording) {
    try {
      if (doc::DetectFileKind(request.recordPath, nullptr) != doc::FileKind::kCsv)
        std::fprintf(stderr, "kymo: note: --rate is for CSV files; %s keeps the rate it records\n",
                     request.recordPath.c_str());
    } catch (const std::exception&) {
      // Opened a moment ago: what the file is was settled then.
    }
  }
  if (const std::string clash = CheckOutputs(request, *recording); !clash.empty()) return Failure(2, clash);
  doc::Selection selection;
  if (request.selection.empty()) {
    selection.start = recording->FirstPosition();
    selection.end = recording->EndPosition();
  } else {
    bool clamped = false;
    try {
      selection = doc::ParseSelection(request.selection, *recording, &clamped);
    } catch (const std::invalid_argument& e) {
      return Failure(2, e.what());
    }
    // Both ends are clamped to the recording; one wholly past its end (seconds meant as
    // milliseconds, say) leaves nothing selected, which deserves a word, and so does a
    // selection cut short: the numbers are of less than the user asked for.
    auto time = [&](int32_t position) {
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", recording->TimeOfPosition(position));
      return std::string(text);
    };
    if (selection.start == selection.end && selection.start == recording->EndPosition()) {
      std::fprintf(stderr,
                   "kymo: note: the selection '%s' starts at or after the recording's end (%s s): "
                   "nothing is selected\n",
                   request.selection.c_str(), time(recording->EndPosition()).c_str());
    } else if (clamped && selection.start == selection.end && selection.start == recording->FirstPosition()) {
      std::fprintf(stderr,
                   "kymo: note: the selection '%s' ends at or before the recording's start (%s s): "
                   "nothing is selected\n",
                   request.selection.c_str(), time(recording->FirstPosition()).c_str());
    } else if (clamped) {
      std::fprintf(stderr,
                   "kymo: note: the selection '%s' reaches outside the recording (%s to %s s): "
                   "%s to %s s is selected\n",
                   request.selection.c_str(), time(recording->FirstPosition()).c_str(),
                   time(recording->EndPosition()).c_str(), time(selection.start).c_str(),
                   time(selection.end).c_str());
    }
  }

  if (const std::string missing = CheckOutputFolders(request); !missing.empty()) return Failure(1, missing);
  try {
    host.LoadBundle(request.bundleDir);
  } catch (const HostError& e) {
    return Failure(1, e.what());
  }
  AttachRecording(host, recording);
  SetSelection(host, doc::SelectionKind::kPrimary, selection.start, selection.end);

  RenderOutcome outcome;
  {
    WindowLoop loop(host);
    Handle local = loop.OpenWindow();
    WindowRef window = local ? AnalysisWindow(host, local) : nullptr;
    if (!window) return Failure(1, "Verimo could not open its window (" + host.ResourcePath() + ")");

    if (request.width > 0 && request.height > 0) {
      int32_t w = request.width, h = request.height;
      ClampContentSize(&w, &h);
      SizeWindow(window, int16_t(w), int16_t(h), true);
    }
    FitDesktop(window);

    RenderSession session{host, loop, local, window, *recording};
    for (const RenderAction& action : request.actions) {
      std::string error;
      bool usage = false;
      if (!action(session, &error, &usage)) return Failure(usage ? 2 : 1, error);
    }
    DrawEverything(loop);
    NoteMissingSamples(*recording, selection, session.inputs);
    NoteInputLeads(session.inputs, *recording);
    std::vector<std::string> header = LastHeaderTexts(host, GetWindowPort(window));
    NoteNoAxis(header);
    if (request.readouts) outcome.readouts = std::move(header);

    if (!request.output.empty()) {
      const OSErr err = request.desktop ? TBWriteDesktopPNG(request.output.c_str())
                                        : TBWriteWindowPNG(window, request.output.c_str(), true);
      if (err != noErr) {
        std::string why = TBLastToolboxError();
        if (why.empty()) why = TBLastPNGError();
        return Failure(1, why.empty() ? request.output + ": the PNG file could not be written" : why);
      }
      outcome.written.push_back(request.output);
    }

    if (!request.picturePath.empty()) {
      SnapshotRecord& snapshots = host.Component<SnapshotRecord>();
      snapshots.SetScale(request.pictureScale);
      const size_t before = snapshots.Results().size();
      sdk::Block9 note{local, sdk::kNoteSnapshot, 0, 0};
      host.Send(sdk::kMsgNotify, &note);
      const SnapshotResult* snapshot = snapshots.Results().size() > before ? snapshots.Last() : nullptr;
      if (!snapshot || snapshot->picture.empty())
        return Failure(1, request.picturePath + ": Verimo handed over no snapshot picture");
      outcome.pictureTitle = snapshot->title;
      const std::string error = WritePicture(*snapshot, request.picturePath, &outcome.written);
      if (!error.empty()) return Failure(1, error);
    }
  }
  host.TakeProblems();  // each was said on standard error as it happened
  return outcome;
}

}  // namespace kymo

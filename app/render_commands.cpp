// The render options that change Verimo's settings or play the selection.
// Each becomes the command a user's action would issue: issued through the
// host's command services with the plug-in's own selector, exactly as the
// plug-in issues it, and applied by the plug-in when the host hands it back.
// They run in the order given, once the window is open and sized; playback and a
// menu choice first draw what is pending, as a user sees the window.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <toolbox/TBDesktop.h>

#include "core/command_log.h"
#include "core/host.h"
#include "render.h"
#include "shell/idle.h"

namespace kymo::app {

namespace {

// The plug-in's command numbers and the sub-codes the settings dialog uses.
constexpr uint16_t kAssignLeadChannel = 4;
constexpr uint16_t kSetDisplayOption = 5;
constexpr uint16_t kSetPlaybackSpeed = 6;
constexpr uint16_t kSetLoopStyle = 7;
constexpr uint16_t kSetZoom = 8;
constexpr uint16_t kSetPlaying = 9;
constexpr int32_t kSpeedItem = 16;
constexpr int32_t kShowVectorLineItem = 3;
constexpr int32_t kRemoveOffsetItem = 4;
constexpr int32_t kShowMeanVectorItem = 5;
constexpr int32_t kShowTracesItem = 2;
constexpr int32_t kShowTraceValuesItem = 7;
constexpr int32_t kShowLoopArrowsItem = 8;
constexpr int32_t kShowTraceScaleItem = 9;
constexpr int32_t kLoopPlaybackItem = 6;

constexpr int16_t kSpeeds[] = {-1000, -100, -10, -5, -2, 1, 2, 5, 10, 100, 1000};
constexpr uint32_t kMaxPlayTicks = 60 * 60 * 60;  // an hour of playback

constexpr const char* kHelp =
    "  --lead NAME=CH     assign channel CH (its number or its label in the recording) to\n"
    "                     lead NAME (I, II, III, aVR, aVL, aVF); repeatable, the last one\n"
    "                     given is the primary lead (default: I=1 and II=2); kymo channels\n"
    "                     lists a recording's channels\n"
    "  --zoom Z           the zoom factor of the loop and the traces, 1 to 32 (default 2);\n"
    "                     a trace taller than its panel is cut at the panel's edges\n"
    "  --loop STYLE       the vector loop as dots, line or segments (default line)\n"
    "  --traces, --no-traces              the six lead traces beside the dial (default off)\n"
    "  --trace-values, --no-trace-values  values under the trace cursors (default on)\n"
    "  --trace-scale, --no-trace-scale    an amplitude scale on each trace (default on)\n"
    "  --no-mean, --no-vector-line, --no-arrows\n"
    "                     leave out the mean vector (and with it the header's duration and\n"
    "                     mean axis), the line to the current sample, the direction arrows\n"
    "                     along the loop (and --mean, --vector-line, --arrows)\n"
    "  --keep-offset      keep each lead's offset (default: its first sample is taken off)\n"
    "  --speed CODE       the playback speed: -1000, -100, -10, -5 or -2 for 1/1000x to 1/2x,\n"
    "                     1, 2, 5, 10, 100 or 1000 for 1x to 1000x (default 1)\n"
    "  --loop-playback, --no-loop-playback\n"
    "                     playback starts again at the selection's first sample when it\n"
    "                     passes the last (default off: it stops there and the current\n"
    "                     sample goes back to the first)\n"
    "  --play TICKS       start playback and let TICKS ticks (1/60 s) of the virtual clock\n"
    "                     pass, one idle each, before the window is drawn; TICKS from 0 to\n"
    "                     216000 (an hour). --lead, --zoom, --loop, the display options,\n"
    "                     --keep-offset, --speed, --loop-playback, --play and --menu run in\n"
    "                     the order given (so --speed and --loop-playback go before --play),\n"
    "                     and a --lead that moves an input lead, or --keep-offset, after\n"
    "                     --play stops playback at the first sample\n"
    "  --menu TITLE       choose the host's menu entry with this title (Verimo adds one that\n"
    "                     shows its window)\n"
    "  --deferred         hand each command back after the message that issued it returns,\n"
    "                     instead of inside the issuing call\n";

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Issues a command of the plug-in through the host's service table, as the
// plug-in's own issuing call does.
uint32_t SelectorOf(Host& host, uint16_t number) {
  return static_cast<uint16_t>(host.CommandSelector(host.ExtensionId(), number));
}
void IssueValue(Host& host, uint16_t number, int32_t subCode, int16_t value) {
  using Service = void (*)(uint32_t, int32_t, int32_t);
  reinterpret_cast<Service>(host.Table()->entry[7])(SelectorOf(host, number), subCode, value);
}
void IssueFlag(Host& host, uint16_t number, int32_t subCode, bool flag) {
  using Service = void (*)(uint32_t, int32_t, uint32_t);
  reinterpret_cast<Service>(host.Table()->entry[16])(SelectorOf(host, number), subCode, flag ? 1u : 0u);
}

// The channel a --lead names: its number, or its label (ignoring case).
bool ResolveChannel(const doc::Recording& recording, const std::string& text, int16_t* channel, std::string* error) {
  const int count = recording.ChannelCount();
  int32_t number = 0;
  if (ParseInt(text, 1, count, &number)) {
    *channel = static_cast<int16_t>(number);
    return true;
  }
  const int index = recording.FindChannel(text);
  if (index >= 0 && index < 32767) {
    // A label two channels share does not say which one is meant.
    std::string others;
    for (int c = recording.FindChannel(text, index + 1); c >= 0; c = recording.FindChannel(text, c + 1))
      others += " and " + std::to_string(c + 1);
    if (!others.empty()) {
      *error = "--lead: '" + text + "' labels channels " + std::to_string(index + 1) + others +
               ": give the channel's number";
      return false;
    }
    *channel = static_cast<int16_t>(index + 1);
    return true;
  }
  std::string labels;
  for (int c = 0; c < count; ++c) labels += (c ? ", " : "") + recording.GetChannel(c).name;
  *error = "--lead: the recording has no channel '" + text + "' (channels 1 to " + std::to_string(count) +
           (count ? ": " + labels : "") + ")";
  return false;
}

RenderAction Command(std::function<void(Host&)> issue) {
  return [issue](RenderSession& s, std::string*, bool*) {
    issue(s.host);
    return true;
  };
}

int ParseLead(const std::string& value, RenderRequest& request, std::string* error) {
  const size_t eq = value.find('=');
  const std::string name = value.substr(0, eq);
  int lead = 0;
  for (int i = 1; i <= 6; ++i)
    if (Lower(name) == Lower(LeadName(i))) lead = i;
  if (eq == std::string::npos || lead == 0) {
    *error = "--lead wants NAME=CHANNEL with NAME one of I, II, III, aVR, aVL, aVF, not '" + value + "'";
    return -1;
  }
  const std::string channelText = value.substr(eq + 1);
  if (channelText.empty()) {
    *error = "--lead " + name + "= needs a channel (its number or its label)";
    return -1;
  }
  request.actions.push_back([lead, channelText](RenderSession& s, std::string* error, bool* usage) {
    int16_t channel = 0;
    if (!ResolveChannel(s.recording, channelText, &channel, error)) {
      *usage = true;
      return false;
    }
    // As the lead label's channel menu issues it.
    IssueValue(s.host, kAssignLeadChannel, lead, channel);
    s.inputs.Assign(int16_t(lead), channel);
    return true;
  });
  return 0;
}

// Display options: the check boxes of the settings dialog, by item.
struct Toggle {
  const char* option;
  int32_t item;
  bool on;
};
constexpr Toggle kToggles[] = {
    {"--traces", kShowTracesItem, true},
    {"--no-traces", kShowTracesItem, false},
    {"--trace-values", kShowTraceValuesItem, true},
    {"--no-trace-values", kShowTraceValuesItem, false},
    {"--trace-scale", kShowTraceScaleItem, true},
    {"--no-trace-scale", kShowTraceScaleItem, false},
    {"--mean", kShowMeanVectorItem, true},
    {"--no-mean", kShowMeanVectorItem, false},
    {"--vector-line", kShowVectorLineItem, true},
    {"--no-vector-line", kShowVectorLineItem, false},
    {"--arrows", kShowLoopArrowsItem, true},
    {"--no-arrows", kShowLoopArrowsItem, false},
    {"--keep-offset", kRemoveOffsetItem, false},
    {"--loop-playback", kLoopPlaybackItem, true},
    {"--no-loop-playback", kLoopPlaybackItem, false},
};

// Whether a --play comes among args[from, to).
bool PlayAmong(const std::vector<std::string>& args, size_t from, size_t to) {
  for (size_t k = from; k < to && k < args.size(); ++k)
    if (args[k] == "--play" || args[k].rfind("--play=", 0) == 0) return true;
  return false;
}

// A playback setting after the last --play changes nothing drawn: the options run in
// order, and the playback is over by then.
void NoteLatePlaybackSetting(const std::vector<std::string>& args, size_t i, int taken) {
  if (!PlayAmong(args, 0, i) || PlayAmong(args, i + size_t(taken), args.size())) return;
  std::string option = args[i];
  if (taken == 2) option += " " + args[i + 1];
  std::fprintf(stderr,
               "kymo: note: %s comes after the last --play and changes no playback (the playback options run "
               "in the order given: put it before --play)\n",
               ForTerminal(option).c_str());
}

int Parse(const std::vector<std::string>& args, size_t i, RenderRequest& request, std::string* error) {
  const std::string& a = args[i];
  for (const Toggle& t : kToggles) {
    if (a != t.option) continue;
    if (t.item == kLoopPlaybackItem) NoteLatePlaybackSetting(args, i, 1);
    const Toggle toggle = t;
    request.actions.push_back(
        Command([toggle](Host& host) { IssueFlag(host, kSetDisplayOption, toggle.item, toggle.on); }));
    return 1;
  }
  if (a == "--deferred") {
    request.actions.push_back([](RenderSession& s, std::string*, bool*) {
      s.host.Component<CommandLog>().SetDeferred(true);
      return true;
    });
    return 1;
  }

  std::string value;
  int taken = 0;
  if ((taken = OptionValue(args, i, "--lead", &value, error)) != 0) {
    if (taken < 0 || ParseLead(value, request, error) < 0) return -1;
    return taken;
  }
  if ((taken = OptionValue(args, i, "--zoom", &value, error)) != 0) {
    int32_t zoom = 0;
    if (taken < 0) return -1;
    if (!ParseInt(value, 1, 32, &zoom)) {
      *error = "--zoom wants a whole number from 1 to 32, not '" + value + "'";
      return -1;
    }
    // The zoom buttons issue the doubled or halved factor; any factor goes the same way.
    request.actions.push_back(Command([zoom](Host& host) { IssueValue(host, kSetZoom, 0, int16_t(zoom)); }));
    return taken;
  }
  if ((taken = OptionValue(args, i, "--loop", &value, error)) != 0) {
    if (taken < 0) return -1;
    const std::string v = Lower(value);
    const int16_t style = v == "dots" ? 1 : v == "line" ? 2 : v == "segments" ? 3 : 0;
    if (!style) {
      *error = "--loop wants dots, line or segments, not '" + value + "'";
      return -1;
    }
    request.actions.push_back(Command([style](Host& host) { IssueValue(host, kSetLoopStyle, 0, style); }));
    return taken;
  }
  if ((taken = OptionValue(args, i, "--speed", &value, error)) != 0) {
    if (taken < 0) return -1;
    int32_t code = 0;
    bool known = ParseInt(value, -1000, 1000, &code);
    if (known) {
      known = false;
      for (int16_t s : kSpeeds) known = known || s == code;
    }
    if (!known) {
      *error = "--speed wants one of -1000, -100, -10, -5, -2, 1, 2, 5, 10, 100, 1000, not '" + value + "'";
      return -1;
    }
    NoteLatePlaybackSetting(args, i, taken);
    request.actions.push_back(
        Command([code](Host& host) { IssueValue(host, kSetPlaybackSpeed, kSpeedItem, int16_t(code)); }));
    return taken;
  }
  if ((taken = OptionValue(args, i, "--play", &value, error)) != 0) {
    if (taken < 0) return -1;
    int32_t ticks = 0;
    if (!ParseInt(value, 0, kMaxPlayTicks, &ticks)) {
      *error = "--play wants a number of ticks from 0 to " + std::to_string(kMaxPlayTicks) + ", not '" + value + "'";
      return -1;
    }
    request.actions.push_back([ticks](RenderSession& s, std::string*, bool*) {
      // Playback moves marks on the picture a user sees: draw it first.
      DrawPending(s);
      // Headless time is the virtual clock's: the ticks pass at once.
      TBUseVirtualClock(true);
      IssueFlag(s.host, kSetPlaying, 0, true);
      IdleDriver(s.host).Advance(static_cast<uint32_t>(ticks));
      return true;
    });
    return taken;
  }
  if ((taken = OptionValue(args, i, "--menu", &value, error)) != 0) {
    if (taken < 0) return -1;
    request.actions.push_back([value](RenderSession& s, std::string* error, bool* usage) {
      DrawPending(s);  // a menu is chosen with the window in view
      if (ChooseMenuCommand(s.host, value, error)) return true;
      *error = "--menu: " + *error;
      *usage = true;
      return false;
    });
    return taken;
  }
  return 0;
}

}  // namespace

KYMO_RENDER_OPTIONS(commands, {kHelp, Parse});

}  // namespace kymo::app

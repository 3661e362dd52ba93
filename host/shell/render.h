// The headless renderer behind `kymo render` and `kymo demo`: a recording opened
// as the host's document, the bundle loaded, the analysis window opened and sized,
// the selection set, the window drawn through the ordinary update cycle, and the
// result written as PNG (the window's content or the whole desktop), optionally
// with the display's snapshot picture (PICT, and a PNG of that picture).
//
//   kymo::RenderRequest request;
//   request.recordPath = "s0010_re.hea";
//   request.selection = "1.2:1.3";
//   request.output = "axis.png";
//   kymo::RenderOutcome outcome = kymo::RunRender(request);
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <toolbox/MacTypes.h>

#include "core/host.h"
#include "kymo/doc/recording.h"

namespace kymo {

class WindowLoop;

// The names of Verimo's six leads, 1 to 6 (nullptr for any other number).
const char* LeadName(int32_t lead);

// The lead a channel's label names, as "i" .. "avf" or "v1" .. "v6", or "" for any other
// label: case, spaces, dashes, underscores and dots ignored, and a leading "lead" or
// "ecg" ("ECG I", "Lead aVR").
std::string LabelledLead(const std::string& label);

// Verimo's two input leads as the lead commands issued so far leave them, by the rule
// the plug-in applies to each: the lead assigned last is the primary one, a lead not yet
// an input lead takes the place of the older of the two, and an input lead assigned
// again keeps its place among them (the two swap when it was the secondary one).
struct InputLeads {
  int16_t lead[2] = {1, 2};     // primary, secondary (1..6); a fresh window's I and II
  int16_t channel[2] = {1, 2};  // on channels 1 and 2
  std::map<int16_t, int16_t> given;  // every lead assigned, with its last channel
  void Assign(int16_t lead, int16_t channel);
};

// What a render step added by another part of kymo (an option of its own) may use.
struct RenderSession {
  Host& host;
  WindowLoop& loop;
  Handle local;       // the analysis window's local data (the extension's)
  WindowRef window;   // the analysis window
  doc::Recording& recording;
  InputLeads inputs{};  // kept by the steps that assign a lead's channel
};

// Draws whatever waits to be drawn. The settings actions need no drawn window (their
// commands only change what the one drawing for the output shows); an action that works
// on the window as a user sees it (playback moves the marks drawn on it) calls this first.
void DrawPending(RenderSession& session);

// Returns false with *error set when it cannot do what it was asked (exit 2 when
// *usage is set, else exit 1).
using RenderAction = std::function<bool(RenderSession& session, std::string* error, bool* usage)>;

struct RenderRequest {
  std::string bundleDir;
  bool scramble = false;
  bool echoMessages = true;  // the plug-in's alerts and notes on standard error

  // The recording: a file, or one built in memory (then recordPath only names it).
  std::string recordPath;
  std::shared_ptr<doc::Recording> recording;
  // CSV without a time column: samples per second (0: the file must have one).
  double csvRate = 0;

  // "FROM:TO" in seconds, "#N:#M" in samples (see kymo/doc/selection.h); empty:
  // the whole recording.
  std::string selection;
  // Content size of the window, clamped as the grow box would (300..2000 by
  // 200..2000); 0 keeps the window's own size.
  int32_t width = 0, height = 0;

  std::string output;          // PNG; empty: none
  bool desktop = false;        // the whole desktop instead of the window's content
  std::string picturePath;     // PICT of the snapshot item; empty: none
  int32_t pictureScale = 1;    // 1..8
  bool readouts = false;       // collect the header texts (RenderOutcome::readouts)

  // Run in order once the window is open and sized, before it is drawn for the
  // output (an action that needs it drawn first calls DrawPending).
  std::vector<RenderAction> actions;
};

struct RenderOutcome {
  int exitCode = 0;        // 0 done, 1 the recording (or bundle, or an output file) could not be used, 2 usage
  std::string error;       // what went wrong, naming the file
  std::vector<std::string> readouts;  // UTF-8, left text first
  std::vector<std::string> written;   // the files written
  std::string pictureTitle;           // the snapshot item's title
};

// Content size clamped as the grow box clamps it.
void ClampContentSize(int32_t* width, int32_t* height);

// Where the PNG of a snapshot picture goes: FILE.pict gives FILE.pict.png.
std::string PicturePngPath(const std::string& picturePath);
// Whether path is the file or pipe this process's standard output goes to (/dev/stdout,
// or the file it is redirected to).
bool NamesStandardOutput(const std::string& path);
// Whether an output written to path went into a file of its own: a regular file, not
// standard output (a device or a pipe takes the bytes but is no file to name or to put
// a PNG beside).
bool WrittenAsFile(const std::string& path);

// The last header texts drawn into a port through HostDrawTextBox (left, replacing
// the box) and the texts drawn over it afterwards with HostDrawTextBoxOver.
std::vector<std::string> LastHeaderTexts(Host& host, GrafPtr port);

RenderOutcome RunRender(const RenderRequest& request);

}  // namespace kymo

// kymo demo: Verimo on a synthetic ECG whose axis is known, the selection on one QRS
// complex, drawn to PNG like kymo render.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "kymo/doc/synthetic.h"
#include "render.h"

namespace kymo::app {

namespace {

constexpr double kDefaultAxis = 60.0;

// One decimal, as Verimo shows it: never "-0.0".
std::string OneDecimal(double degrees) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", degrees);
  return std::string(text) == "-0.0" ? "0.0" : text;
}

// What the header should show for the synthetic axis. Verimo's angles run from -180 up to
// but not including 180 (180 reads as -180); an axis half-way between two tenths may be
// computed a hair either side of it from the samples, so both tenths are right.
std::string ExpectedAxisText(double axis) {
  const double shown = axis >= 180.0 ? axis - 360.0 : axis;
  const double tenths = shown * 10.0;
  const double below = std::floor(tenths);
  if (std::fabs(tenths - below - 0.5) < 1e-6) return OneDecimal(below / 10.0) + " or " + OneDecimal((below + 1) / 10.0);
  return OneDecimal(std::round(tenths) / 10.0);
}

int RunDemo(const std::vector<std::string>& args, const GlobalOptions& options) {
  doc::SyntheticEcgOptions ecg;
  ecg.qrsAxis = kDefaultAxis;
  ecg.path = "synthetic ECG";

  // --axis is the demo's own; everything else is a render option.
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    std::string error;
    const int taken = OptionValue(args, i, "--axis", &value, &error);
    if (taken < 0) {
      PrintError(error + " (see kymo demo --help)");
      return 2;
    }
    if (taken == 0) {
      rest.push_back(args[i]);
      continue;
    }
    i += size_t(taken) - 1;
    char* end = nullptr;
    const double axis = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || value.find_first_of("xXpP") != std::string::npos ||
        !(axis >= -180.0 && axis <= 180.0)) {
      PrintError("--axis wants an angle in degrees from -180 to 180, not '" + value + "' (see kymo demo --help)");
      return 2;
    }
    ecg.qrsAxis = axis + 0.0;  // -0 is 0
  }

  RenderRequest request;
  std::vector<std::string> positional;
  std::string error;
  if (int code = ParseRenderOptions(rest, request, &positional, &error)) {
    PrintError(error + " (see kymo demo --help)");
    return code;
  }
  if (!positional.empty()) {
    PrintError("demo takes no RECORD; use kymo render RECORD for a recording");
    return 2;
  }
  if (request.csvRate > 0) {
    PrintError("demo takes no --rate: the synthetic ECG keeps its own rate (see kymo demo --help)");
    return 2;
  }

  doc::SyntheticEcg synthetic;
  try {
    synthetic = doc::GenerateSyntheticEcg(ecg);
  } catch (const std::invalid_argument& e) {
    PrintError(std::string("synthetic ECG: ") + e.what());
    return 2;
  }
  if (synthetic.beats.empty()) {
    PrintError("synthetic ECG: no complete beat");
    return 1;
  }
  // The second beat when there is one: the first starts too close to the recording's start
  // to show what comes before it.
  const doc::Beat& beat = synthetic.beats[synthetic.beats.size() > 1 ? 1 : 0];
  const std::string qrs = "#" + std::to_string(beat.qrsStart) + ":#" + std::to_string(beat.qrsEnd);
  const bool ownSelection = !request.selection.empty() && request.selection != qrs;
  request.selection = request.selection.empty() ? qrs : request.selection;
  // The last of --mean and --no-mean decides whether the header shows the mean axis; a
  // --lead may put a lead on a channel of another name.
  bool meanShown = true, leadsGiven = false;
  for (const std::string& a : rest) {
    if (a == "--mean") meanShown = true;
    if (a == "--no-mean") meanShown = false;
    if (a == "--lead" || a.rfind("--lead=", 0) == 0) leadsGiven = true;
  }
  if (request.output.empty()) request.output = "verimo-demo.png";
  request.recordPath = ecg.path;
  request.recording = std::shared_ptr<doc::Recording>(std::move(synthetic.recording));

  char rate[512];
  std::snprintf(rate, sizeof rate, "synthetic ECG, %g samples/s, QRS axis %g degrees; selection ", ecg.sampleRate,
                ecg.qrsAxis);
  const std::string intro = rate + request.selection + (ownSelection ? "\n" : " (one QRS complex)\n");
  request.readouts = true;
  const int code = RunAndReport(request, options, intro);
  if (code == 0) {
    FILE* const text = ReportStream(request);
    const std::string expected = ExpectedAxisText(ecg.qrsAxis);
    if (!meanShown)
      std::fprintf(text, "With --no-mean Verimo shows no mean axis; over one QRS complex (%s) it reads %s degrees.\n",
                   qrs.c_str(), expected.c_str());
    else if (ownSelection || leadsGiven)
      std::fprintf(text,
                   "Over one QRS complex (%s), each lead read from the channel of its name, Verimo's mean axis "
                   "reads %s degrees; %s%s%s give another.\n",
                   qrs.c_str(), expected.c_str(), ownSelection ? "other stretches (the P and T waves, the baseline)" : "",
                   ownSelection && leadsGiven ? " or " : "", leadsGiven ? "leads read from other channels" : "");
    else
      std::fprintf(text, "Verimo's mean axis (the header's right-hand text) should read %s degrees.\n",
                   expected.c_str());
  }
  return code;
}

}  // namespace

}  // namespace kymo::app

KYMO_SUBCOMMAND(demo, {"demo", ::kymo::app::RenderUsage(1),
                       "Verimo on a synthetic ECG with a known axis, drawn to PNG", ::kymo::app::RunDemo});

// kymo render and kymo demo: the shared option parser, and the hook through which
// other files add options of their own (each becomes a step of the render).
//
//   int ParseMine(const std::vector<std::string>& args, size_t i, kymo::RenderRequest& request,
//                 std::string* error);   // arguments taken (0: not mine), -1: usage error
//   KYMO_RENDER_OPTIONS(mine, {"  --mine X     what it does\n", ParseMine});
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "shell/render.h"
#include "subcommands.h"

namespace kymo::app {

struct RenderOptionParser {
  const char* help;  // lines for --help, each "  --option ARG   text\n"
  // Looks at args[i] (and what follows it); returns how many arguments it took, 0 when
  // args[i] is not its option, -1 with *error set on a usage error.
  int (*parse)(const std::vector<std::string>& args, size_t i, RenderRequest& request, std::string* error);
};

bool RegisterRenderOptions(const RenderOptionParser& parser);

// Helpers for option parsers. A whole decimal number within lo..hi.
bool ParseInt(const std::string& text, long lo, long hi, int32_t* out);
// --rate's value: samples per second of a CSV file without a time column; false with
// *error set when it is not one.
bool ParseRate(const std::string& text, double* rate, std::string* error);
// "--name VALUE" or "--name=VALUE": the value, and how many arguments it took (0: not
// this option, -1 with *error set: the value is missing).
int OptionValue(const std::vector<std::string>& args, size_t i, const std::string& name, std::string* value,
                std::string* error);

// The usage text of a subcommand that takes the render options: `head` (what the
// command takes, then a newline), the common options and every registered set. The
// pointer stays valid and follows later registrations.
const char* RenderUsage(int which);  // 0 render, 1 demo

// Parses the options every render takes into the request; positional arguments go
// to *positional. 0 when done, else the exit code (2) with *error set.
int ParseRenderOptions(const std::vector<std::string>& args, RenderRequest& request,
                       std::vector<std::string>* positional, std::string* error);

// Where a render's report goes: standard output, unless an image goes there.
FILE* ReportStream(const RenderRequest& request);

// Runs the request and reports as the command line does: once it is done, `preamble`,
// the readouts and the files written on standard output; errors on standard error.
// Returns the exit code.
int RunAndReport(RenderRequest& request, const GlobalOptions& options, const std::string& preamble = "");

}  // namespace kymo::app

#define KYMO_RENDER_OPTIONS(id, ...) \
  [[maybe_unused]] static const bool kymo_render_options_##id = ::kymo::app::RegisterRenderOptions(__VA_ARGS__)

// kymo's subcommands. A subcommand lives in its own file and registers
// itself:  KYMO_SUBCOMMAND(render, {"render", "[options] RECORD", "draw ...", RunRender});
#pragma once
#include <string>
#include <vector>

namespace kymo::app {

struct GlobalOptions {
  std::string bundle;      // --bundle DIR; empty: KYMO_BUNDLE or the default
  std::string executable;  // argv[0]
};

using RunFunction = int (*)(const std::vector<std::string>& args, const GlobalOptions& options);

struct Subcommand {
  const char* name;
  const char* usage;    // arguments after the name
  const char* summary;  // one line
  RunFunction run;
};

bool RegisterSubcommand(const Subcommand& command);
const std::vector<Subcommand>& Subcommands();

// The bundle folder: --bundle, else $KYMO_BUNDLE, else ../bundle beside the
// kymo executable, else the build's bundle folder.
std::string ResolveBundleDir(const GlobalOptions& options);

// True when KYMO_SCRAMBLE asks for scramble mode (set and not "0").
bool ScrambleFromEnvironment();

// Prints "kymo: message" to standard error.
void PrintError(const std::string& message);

}  // namespace kymo::app

#define KYMO_SUBCOMMAND(id, ...) \
  [[maybe_unused]] static const bool kymo_subcommand_##id = ::kymo::app::RegisterSubcommand(__VA_ARGS__)

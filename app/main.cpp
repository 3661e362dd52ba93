// kymo: the stand-in host on the command line.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/host.h"
#include "subcommands.h"

namespace kymo::app {

namespace {
std::vector<Subcommand>& Registry() {
  static std::vector<Subcommand> list;
  return list;
}

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "usage: kymo [--bundle DIR] COMMAND [ARGS]\n"
               "\n"
               "Kymo loads the Verimo plug-in (DIR/libverimo.so and DIR/verimo.rsrc) and drives it.\n"
               "\n"
               "commands:\n");
  for (const Subcommand& c : Subcommands()) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n"
               "options:\n"
               "  --bundle DIR  the bundle folder (default: $KYMO_BUNDLE, else ../bundle beside kymo)\n"
               "  -h, --help    this text; 'kymo COMMAND --help' tells about one command\n"
               "\n"
               "environment:\n"
               "  KYMO_BUNDLE   the bundle folder\n"
               "  KYMO_SCRAMBLE 1: move every unlocked handle after each host service (debugging)\n");
}
}  // namespace

bool RegisterSubcommand(const Subcommand& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<Subcommand>& Subcommands() { return Registry(); }

// A message may quote a recording's labels or a file's name: no control character of
// theirs reaches the terminal.
void PrintError(const std::string& message) { std::fprintf(stderr, "kymo: %s\n", ForTerminal(message).c_str()); }

bool ScrambleFromEnvironment() {
  const char* value = std::getenv("KYMO_SCRAMBLE");
  return value && *value && std::strcmp(value, "0") != 0;
}

std::string ResolveBundleDir(const GlobalOptions& options) {
  namespace fs = std::filesystem;
  if (!options.bundle.empty()) return options.bundle;
  if (const char* env = std::getenv("KYMO_BUNDLE"); env && *env) return env;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path beside = self.parent_path().parent_path() / "bundle";
    if (fs::is_regular_file(beside / "libverimo.so", ec)) return beside.string();
  }
#ifdef KYMO_BUILD_BUNDLE_DIR
  return KYMO_BUILD_BUNDLE_DIR;
#else
  return (self.parent_path().parent_path() / "bundle").string();
#endif
}

}  // namespace kymo::app

namespace {

// What a command printed is its result: output that could not be written (a full
// disk, a closed pipe) is a failure, unless the command has already said it failed.
int Finish(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if ((!flushed || std::ferror(stdout)) && status == 0) {
    const int why = flushed ? 0 : errno;
    kymo::app::PrintError(std::string("cannot write the standard output") + (why ? ": " + std::string(std::strerror(why)) : ""));
    return 1;
  }
  return status;
}

int Run(int argc, char** argv) {
  using namespace kymo::app;
  // Past a file size limit a write fails (EFBIG) and is reported, the old file kept
  // and the temporary one removed, instead of the signal ending the process midway.
  std::signal(SIGXFSZ, SIG_IGN);
  GlobalOptions options;
  options.executable = argc > 0 ? argv[0] : "kymo";
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      PrintHelp(stdout);
      return 0;
    } else if (arg == "--bundle" || arg.rfind("--bundle=", 0) == 0) {
      // An empty folder is not "no option": the default would be used without a word.
      const bool separate = arg == "--bundle";
      if (separate && i + 1 < argc) options.bundle = argv[++i];
      if (!separate) options.bundle = arg.substr(9);
      if (options.bundle.empty()) {
        PrintError("--bundle needs a folder");
        return 2;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      PrintError("unknown option '" + arg + "' (see kymo --help)");
      return 2;
    } else {
      break;
    }
  }
  if (i >= argc) {
    PrintHelp(stdout);
    return 0;
  }
  std::string name = argv[i];
  if (name == "help") {
    PrintHelp(stdout);
    return 0;
  }
  for (const Subcommand& c : Subcommands()) {
    if (name != c.name) continue;
    std::vector<std::string> args(argv + i + 1, argv + argc);
    for (const std::string& a : args) {
      if (a == "-h" || a == "--help") {
        // A usage of several lines says what the command does itself; a one-line one
        // gets the summary under it.
        std::string usage = c.usage;
        while (!usage.empty() && usage.back() == '\n') usage.pop_back();
        if (usage.find('\n') != std::string::npos)
          std::printf("usage: kymo [--bundle DIR] %s %s\n", c.name, usage.c_str());
        else
          std::printf("usage: kymo [--bundle DIR] %s %s\n%s\n", c.name, usage.c_str(), c.summary);
        return 0;
      }
    }
    return c.run(args, options);
  }
  PrintError("unknown command '" + name + "' (see kymo --help)");
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return Finish(Run(argc, argv)); }

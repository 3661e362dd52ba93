// kymo info: load the bundle, ask its interface version and list the
// resources of its own resource file.
#include <cstdio>
#include <string>
#include <toolbox/TextUtils.h>

#include "core/host.h"
#include "resfile.h"
#include "subcommands.h"

namespace kymo::app {
namespace {

// A resource without a name gives nothing, while one whose name is empty gives a pair of quotes,
// so the two can be told apart in the list.
std::string NameText(const std::optional<std::string>& name) {
  if (!name) return "";
  // Room for 255 Mac Roman characters at up to three UTF-8 bytes each, and a terminating null.
  char buffer[255 * 3 + 1];
  size_t n = MacRomanToUTF8(reinterpret_cast<const unsigned char*>(name->data()), name->size(), buffer,
                            sizeof buffer);
  // Keeps the length within the buffer, whatever the conversion returned, before the string is
  // built from it.
  if (n >= sizeof buffer) n = sizeof buffer - 1;
  return "\"" + ForTerminal(std::string(buffer, n)) + "\"";
}

int RunInfo(const std::vector<std::string>& args, const GlobalOptions& options) {
  if (!args.empty()) {
    PrintError("info takes no arguments (see kymo info --help)");
    return 2;
  }
  std::string dir = ResolveBundleDir(options);
  HostOptions hostOptions;
  hostOptions.echoMessages = true;
  hostOptions.scramble = ScrambleFromEnvironment();
  Host host(hostOptions);
  try {
    host.LoadBundle(dir);
  } catch (const HostError& e) {
    PrintError(e.what());
    return 1;
  }
  int32_t version = host.Send(sdk::kMsgGetInterfaceVersion);

  // The file is read again here, apart from the host's own loading, so the list shows what the
  // file holds. Its path comes from the host, hence after LoadBundle.
  tbres::ResourceFileImage image;
  tbres::Error error = tbres::LoadResourceFile(host.ResourcePath(), image);
  if (!error.ok()) {
    PrintError(host.ResourcePath() + ": " + error.message);
    return 1;
  }

  // The report starts only once the bundle and the resource file have both been read; a failure
  // above returns before any of it.
  std::printf("bundle             %s\n", dir.c_str());
  std::printf("library            %s\n", host.LibraryPath().c_str());
  std::printf("resource file      %s\n", host.ResourcePath().c_str());
  std::printf("extension          %s (id %d)\n", host.Options().extensionName.c_str(), host.ExtensionId());
  // %X takes an unsigned value, hence the cast.
  std::printf("interface version  0x%X\n", static_cast<unsigned>(version));
  std::printf("resources          %zu\n", image.resources.size());
  std::printf("  %-6s %6s %7s  %s\n", "type", "id", "size", "name");
  for (const tbres::Resource& r : image.resources) {
    std::printf("  %-6s %6d %7zu  %s\n", tbres::TypeText(r.type).c_str(), r.id, r.data.size(),
                NameText(r.name).c_str());
  }
  // Checked last, so the full list is still printed when the host met problems; only the exit
  // status and the message on standard error tell of them.
  if (!host.Problems().empty()) {
    PrintError("the host met " + std::to_string(host.Problems().size()) + " problem(s) while loading the bundle");
    return 1;
  }
  return 0;
}

}  // namespace

KYMO_SUBCOMMAND(info, {"info", "", "load the bundle, show its interface version and its resources", RunInfo});

}  // namespace kymo::app

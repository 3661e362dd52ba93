// Loading the plug-in: its library with dlopen, its own resource file into
// the resource chain, then the two messages every extension gets first.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <sdk/blocks.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>

#include "core/host.h"

namespace kymo {

void Host::LoadBundle(const std::string& bundleDir) {
  if (HasExtension()) throw HostError("an extension is already loaded (" + libraryPath_ + ")");
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(bundleDir, ec)) throw HostError(bundleDir + ": the bundle folder does not exist");
  std::string library = (fs::path(bundleDir) / "libverimo.so").string();
  std::string resources = (fs::path(bundleDir) / "verimo.rsrc").string();
  if (!fs::is_regular_file(library, ec)) throw HostError(library + ": the bundle has no library");
  if (!fs::is_regular_file(resources, ec)) throw HostError(resources + ": the bundle has no resource file");

  // The plug-in's globals stay where they are for the life of the process:
  // the toolbox may still hold its procedures after the host goes away.
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) {
    const char* why = dlerror();
    throw HostError(library + ": cannot load: " + (why ? why : "unknown reason"));
  }
  auto entry = reinterpret_cast<Main1Proc>(dlsym(lib, "Main1"));
  if (!entry) {
    dlclose(lib);
    throw HostError(library + ": the library has no Main1 entry point");
  }
  try {
    OpenExtensionResources(resources);
  } catch (...) {
    dlclose(lib);
    throw;
  }
  library_ = lib;
  libraryPath_ = library;
  entry_ = entry;
  StartExtension();
}

void Host::AttachExtension(Main1Proc entry, const std::string& resourceFile) {
  if (HasExtension()) throw HostError("an extension is already loaded (" + libraryPath_ + ")");
  if (!entry) throw HostError("no entry point given");
  OpenExtensionResources(resourceFile);
  entry_ = entry;
  libraryPath_.clear();
  StartExtension();
}

void Host::OpenExtensionResources(const std::string& resourceFile) {
  // Read-only: the plug-in's own file is never written. The whole map is
  // checked on opening; a damaged file is refused with its reason.
  int16_t refNum = TBOpenResFile(resourceFile.c_str(), kTBResPermRead);
  if (refNum == -1) {
    std::string why = TBResErrorMessage();
    if (why.empty()) why = resourceFile + ": cannot open the resource file (error " + std::to_string(ResError()) + ")";
    throw HostError(why);
  }
  resFile_ = refNum;
  resourcePath_ = resourceFile;
}

void Host::StartExtension() {
  sdk::Block0 block{options_.extensionId};
  Send(sdk::kMsgSetExtensionId, &block);
  Send(sdk::kMsgRegisterFlippers, nullptr);
}

void Host::CloseExtension() {
  if (resFile_ != -1) CloseResFile(resFile_);
  resFile_ = -1;
  if (library_) dlclose(library_);
  library_ = nullptr;
  entry_ = nullptr;
}

}  // namespace kymo

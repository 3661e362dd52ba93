/*
 * Gives each test a host of its own and turns what goes wrong in it into test failures. SetUp
 * settles the options before building the host, and TearDown reports the recorded problems before
 * destroying it. Environment variables can redirect the bundle folder or switch scrambling on.
 */
#include "kymo_test_host.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kymotest {

std::string BundleDir() {
  if (const char* env = std::getenv("KYMO_BUNDLE"); env && *env) return env;
  return std::string(VERIMO_BUILD_DIR) + "/bundle";
}

std::string BundleResourceFile() { return BundleDir() + "/verimo.rsrc"; }

bool ScrambleRequested() {
  const char* value = std::getenv("KYMO_SCRAMBLE");
  return value && *value && std::strcmp(value, "0") != 0;
}

void ExpectNoHostProblems(kymo::Host& host) {
  for (const std::string& problem : host.TakeProblems()) ADD_FAILURE() << "host problem: " << problem;
}

ScratchDir::ScratchDir() {
  // mkdtemp replaces the X characters in place, so it needs this writable copy.
  std::string pattern = (std::filesystem::temp_directory_path() / "kymo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code, remove_all reports failure without throwing a filesystem error out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void KymoTestHost::SetUp() {
  if (ScrambleRequested()) options.scramble = true;
  host_ = std::make_unique<kymo::Host>(options);
  if (loadBundle) {
    try {
      host_->LoadBundle(BundleDir());
    } catch (const kymo::HostError& e) {
      FAIL() << "cannot load the bundle: " << e.what();
    }
  }
}

void KymoTestHost::AttachInProcess(Main1Proc entry) {
  try {
    host_->AttachExtension(entry, BundleResourceFile());
  } catch (const kymo::HostError& e) {
    FAIL() << "cannot attach the extension: " << e.what();
  }
}

void KymoTestHost::TearDown() {
  if (host_) ExpectNoHostProblems(*host_);
  host_.reset();
}

}  // namespace kymotest

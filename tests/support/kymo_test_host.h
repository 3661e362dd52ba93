// KymoTestHost: a test fixture that runs the real host with the real bundle.
// Alerts and notes are captured (host().Alerts()); a service the host does not
// implement, or anything else the host could not honour, fails the test when
// it ends. KYMO_SCRAMBLE=1 in the environment turns scramble mode on.
//
//   class MyTest : public kymotest::KymoTestHost {};
//   TEST_F(MyTest, OpensTheWindow) { EXPECT_NE(Send(sdk::kMsgOpenWindow), 0); }
//
// A test that drives its own copy of the extension objects sets
// loadBundle = false in its constructor and calls AttachInProcess(entry).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/host.h"

namespace kymotest {

// KYMO_BUNDLE, else the build's bundle folder.
std::string BundleDir();
std::string BundleResourceFile();
bool ScrambleRequested();

// One non-fatal failure per problem the host recorded; the problems are
// cleared. The fixture calls it at the end of every test.
void ExpectNoHostProblems(kymo::Host& host);

// A fresh temporary folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class KymoTestHost : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  kymo::Host& host() { return *host_; }
  int32_t Send(int16_t message, void* block = nullptr) { return host_->Send(message, block); }
  // The in-process entry with the bundle's resource file (messages 0 and 4 are sent).
  void AttachInProcess(Main1Proc entry);

  // Set in a test's constructor, before SetUp.
  kymo::HostOptions options;
  bool loadBundle = true;

 private:
  std::unique_ptr<kymo::Host> host_;
};

}  // namespace kymotest

// The window tests' fixture: the real host with this test's copy of the
// extension (verimo_obj), a fresh desktop, the virtual clock and a scripted
// input source. Every message goes through Main1 and is logged; commands are
// read from the host's command log.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sdk/blocks.h>
#include <toolbox/TBDesktop.h>

#include "kymo_test_host.h"
#include "window/local_data.h"

namespace wintest {

// One message that reached Main1, with what the test needs to know about it.
struct SentMessage {
  int16_t message;
  std::vector<uint8_t> block;  // the first 24 bytes of the parameter block
  GrafPtr port;                // the current port during the call
  Rect plotAtEntry;            // the record's plotRect when the message arrived (messages 7 to 21)
};

// One command the host logged, by the service that issued it.
struct IssuedCommand {
  int service;  // 6, 7, 10, 16 or 21
  uint32_t selector;
  int32_t subCode;
  int32_t a;  // value, first of the pair or flag
  int32_t b;  // second of the pair
};

class WindowTest : public kymotest::KymoTestHost {
 protected:
  WindowTest() { loadBundle = false; }
  void SetUp() override;
  void TearDown() override;

  // Attaches the extension with a resource file (the built one by default).
  void Attach(const std::string& resourceFile = "");

  // Message 6 and 7 through Main1.
  LocalDataType** Open();
  void Close(LocalDataType** local);

  // The selector the host gives for one of the extension's commands.
  uint32_t Selector(uint16_t command);
  std::vector<IssuedCommand> Issued();
  void ClearIssued();
  // Messages that reached Main1 since the last ClearSent.
  std::vector<SentMessage> Sent() const;
  void ClearSent();

  TBScriptedInput input;
};

// Writes a copy of the built resource file to `path` through the Resource
// Manager, without the listed resources (type, id), and with others cut to
// their first `size` bytes.
struct ResourceId {
  uint32_t type;
  int16_t id;
};
struct ResourceCut {
  uint32_t type;
  int16_t id;
  int32_t size;
};
void WriteResourceVariant(const std::string& path, const std::vector<ResourceId>& without,
                          const std::vector<ResourceCut>& cut = {});

inline Rect R(int left, int top, int right, int bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}
inline Point P(int h, int v) { return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}; }
std::string Str(ConstStr255Param s);
::testing::AssertionResult SameRect(const Rect& actual, const Rect& expected);

}  // namespace wintest

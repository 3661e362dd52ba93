// Main1: which operation each message code reaches, how the packed block is
// unpacked, what comes back, which table is used, and the exception guard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <toolbox/TextUtils.h>
#include <vector>

#include "frame/dispatch.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "kymo_test_host.h"
#include "probe_extension.h"

namespace {

// These addresses are made up and all different, so two swapped arguments would show in the
// comparison. The probe records pointers without following them, so they need not point at
// anything.
constexpr uintptr_t kLocal = 0x11223344;
constexpr uintptr_t kWindow = 0x55667788;
constexpr uintptr_t kControl = 0x0A0B0C0D;
constexpr uintptr_t kDialog = 0x0D1A1060;
constexpr uintptr_t kMenuRecord = 0x00BEEF00;
constexpr uintptr_t kCommand = 0x0C0FFEE0;

// Message blocks are packed: in the click message a pointer sits at offset 10. Fields are
// therefore written by byte offset with memcpy, which needs no alignment, instead of through a
// structure.
struct Block {
  alignas(4) uint8_t bytes[64] = {};
  void I16(int at, int16_t v) { std::memcpy(bytes + at, &v, 2); }
  void I32(int at, int32_t v) { std::memcpy(bytes + at, &v, 4); }
  void U8(int at, uint8_t v) { bytes[at] = v; }
  // A pointer takes four bytes in the block, which matches the 32-bit build.
  void Ptr(int at, uintptr_t p) { I32(at, static_cast<int32_t>(p)); }
  int16_t Get16(int at) const {
    int16_t v;
    std::memcpy(&v, bytes + at, 2);
    return v;
  }
  // Some operations receive a pointer into the block itself. This gives the address to expect, in
  // the same widened form the probe records.
  int64_t Addr(int at) const { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(bytes + at)); }
};

int64_t A(uintptr_t p) { return static_cast<int64_t>(p); }

struct DispatchCase {
  const char* label;
  int16_t message;
  // Writes the message's fields into an otherwise zeroed block.
  void (*fill)(Block&);
  const char* op;  // nullptr: no operation is called
  // Takes the filled block because some expected arguments are addresses inside it, such as offset
  // 12 for the cursor or offset 18 for the rest of a click.
  std::vector<int64_t> (*args)(const Block&);
  // What the probe answers, as opposed to what DispatchMessage must return. For query 2 the two
  // are 5 and 1, since any non-zero Boolean comes back as 1.
  int64_t answer;
  int32_t result;
};

void Nothing(Block&) {}
std::vector<int64_t> NoArgs(const Block&) { return {}; }
void Local(Block& b) { b.Ptr(0, kLocal); }

// Expected arguments follow the operation's parameter order, not the block's. In the notify case
// the block holds -2 at 4, -100000 at 6 and -32768 at 10, but the operation gets -2, -32768,
// -100000 and then the handle from offset 0. Byte fields differ in sign: in the key case 0x80
// arrives as the character -128, while the flag 0xFF arrives as 255. Unknown codes use answer 1
// and result 0, so an operation's answer cannot pass for the default.
const DispatchCase kCases[] = {
    {"version", 1, Nothing, "GetInterfaceVersion", NoArgs, 0x7FFFFFFF, 0x7FFFFFFF},
    {"query2 true", 2, Nothing, "Message2Query", NoArgs, 5, 1},
    {"query2 false", 2, Nothing, "Message2Query", NoArgs, 0, 0},
    {"hook3", 3, Nothing, "Message3Hook", NoArgs, 99, 0},
    {"flippers", 4, Nothing, "RegisterFlippers", NoArgs, 99, 0},
    {"query5", 5, Nothing, "Message5Query", NoArgs, -7, -7},
    {"open", 6, Nothing, "OpenWindow", NoArgs, 0x0BADF00D, 0x0BADF00D},
    {"open, high address", 6, Nothing, "OpenWindow", NoArgs, 0xF0000010, static_cast<int32_t>(0xF0000010)},
    {"open fails", 6, Nothing, "OpenWindow", NoArgs, 0, 0},
    {"close", 7, Local, "CloseWindow", [](const Block&) { return std::vector<int64_t>{A(kLocal)}; }, 0, 0},
    {"command", 8, [](Block& b) { Local(b); b.Ptr(4, kCommand); }, "ExecuteCommand",
     [](const Block&) { return std::vector<int64_t>{A(kCommand), A(kLocal)}; }, 0, 0},
    {"notify", 9, [](Block& b) { Local(b); b.I16(4, -2); b.I32(6, -100000); b.I16(10, -32768); }, "Notify",
     [](const Block&) { return std::vector<int64_t>{-2, -32768, -100000, A(kLocal)}; }, 0, 0},
    {"owns, yes", 10, [](Block& b) { Local(b); b.Ptr(4, kWindow); }, "OwnsWindow",
     [](const Block&) { return std::vector<int64_t>{A(kWindow), A(kLocal)}; }, 1, 1},
    {"owns, any non-zero answer", 10, [](Block& b) { Local(b); b.Ptr(4, kWindow); }, "OwnsWindow",
     [](const Block&) { return std::vector<int64_t>{A(kWindow), A(kLocal)}; }, 0x80, 1},
    {"owns, no", 10, [](Block& b) { Local(b); b.Ptr(4, kWindow); }, "OwnsWindow",
     [](const Block&) { return std::vector<int64_t>{A(kWindow), A(kLocal)}; }, 0, 0},
    {"update", 11, [](Block& b) { Local(b); b.Ptr(4, kWindow); }, "UpdateWindow",
     [](const Block&) { return std::vector<int64_t>{A(kWindow), A(kLocal)}; }, 0, 0},
    {"grow", 12, [](Block& b) { Local(b); b.Ptr(4, kWindow); b.I16(8, -5); b.I16(10, 0x7FFF); }, "HandleGrow",
     [](const Block&) { return std::vector<int64_t>{A(kWindow), -5, 32767, A(kLocal)}; }, 0, 0},
    {"zoom", 13, [](Block& b) { Local(b); b.Ptr(4, kWindow); b.U8(8, 0xFF); }, "HandleZoom",
     [](const Block&) { return std::vector<int64_t>{A(kWindow), 255, A(kLocal)}; }, 0, 0},
    {"click", 14,
     [](Block& b) { Local(b); b.Ptr(4, kWindow); b.I16(8, -1); b.Ptr(10, kControl); b.I16(14, 300); b.I16(16, -20); },
     "HandleContentClick",
     [](const Block& b) { return std::vector<int64_t>{A(kWindow), -1, A(kControl), 300, -20, b.Addr(18), A(kLocal)}; },
     0, 0},
    {"cursor", 15, [](Block& b) { Local(b); b.Ptr(4, kWindow); b.I16(8, 40); b.I16(10, -41); b.I16(12, 9); },
     "AdjustCursor", [](const Block& b) { return std::vector<int64_t>{A(kWindow), 40, -41, b.Addr(12), A(kLocal)}; },
     0, 0},
    {"activate", 16, [](Block& b) { Local(b); b.Ptr(4, kWindow); b.U8(8, 0x80); }, "HandleActivate",
     [](const Block&) { return std::vector<int64_t>{A(kWindow), 128, A(kLocal)}; }, 0, 0},
    {"dialog item", 17, [](Block& b) { Local(b); b.Ptr(4, kDialog); b.I16(8, -3); }, "HandleDialogItem",
     [](const Block&) { return std::vector<int64_t>{A(kDialog), -3, A(kLocal)}; }, 0, 0},
    {"idle", 18, [](Block& b) { Local(b); b.U8(4, 0xFE); }, "Idle",
     [](const Block&) { return std::vector<int64_t>{254, A(kLocal)}; }, 0, 0},
    {"menus", 19, [](Block& b) { Local(b); b.Ptr(4, kWindow); b.I16(8, -1); b.Ptr(10, kMenuRecord); }, "PrepareMenus",
     [](const Block&) { return std::vector<int64_t>{A(kWindow), -1, A(kMenuRecord), A(kLocal)}; }, 0, 0},
    {"key consumed", 20, [](Block& b) { Local(b); b.I32(4, -123456); b.U8(8, 0x80); b.U8(9, 0xFF); b.I16(10, 3); },
     "HandleKey", [](const Block& b) { return std::vector<int64_t>{-123456, -128, 255, b.Addr(10), 3, A(kLocal)}; },
     1, 1},
    {"key not consumed", 20, [](Block& b) { Local(b); b.U8(8, 'a'); b.I16(10, 3); }, "HandleKey",
     [](const Block& b) { return std::vector<int64_t>{0, 'a', 0, b.Addr(10), 3, A(kLocal)}; }, 0, 0},
    {"draw dialog item", 21, [](Block& b) { Local(b); b.Ptr(4, kDialog); b.I16(8, 0x7FFF); }, "DrawDialogItem",
     [](const Block&) { return std::vector<int64_t>{A(kDialog), 32767, A(kLocal)}; }, 0, 0},
    {"unknown 22", 22, Local, nullptr, NoArgs, 1, 0},
    {"unknown 100", 100, Local, nullptr, NoArgs, 1, 0},
    {"negative -1", -1, Local, nullptr, NoArgs, 1, 0},
    {"largest code", 32767, Local, nullptr, NoArgs, 1, 0},
    {"smallest code", -32768, Local, nullptr, NoArgs, 1, 0},
};

// Reads the text from the resources instead of repeating it here, so the tests keep working when
// the string is reworded.
std::string ExceptionText() {
  Str255 text;
  GetIndString(text, kExceptionStringList, kExceptionStringItem);
  return kymo::PascalToUTF8(text);
}

class Main1Test : public kymotest::KymoTestHost {};

TEST_F(Main1Test, EachCodeReachesItsOperationWithTheBlockUnpacked) {
  for (const DispatchCase& c : kCases) {
    SCOPED_TRACE(c.label);
    ProbeExtension probe;
    probe.answer = c.answer;
    // Differs from the 9 that the cursor case puts into the block, so finding 4 afterwards proves
    // that the operation wrote through the pointer.
    probe.cursorToWrite = 4;
    Block block;
    c.fill(block);
    EXPECT_EQ(DispatchMessage(probe, c.message, block.bytes, host().Table()), c.result);
    // A null op means that nothing may have been called. There is no recorded call to look at, so
    // the case ends here.
    if (!c.op) {
      EXPECT_TRUE(probe.calls.empty());
      continue;
    }
    // Must be an ASSERT: the lines below read calls[0], which does not exist when nothing was
    // recorded.
    ASSERT_EQ(probe.calls.size(), 1u);
    EXPECT_EQ(probe.calls[0].op, c.op);
    // The expected list is built from the same block that was dispatched; with another block the
    // inner addresses would not match.
    EXPECT_EQ(probe.calls[0].args, c.args(block));
    if (c.message == sdk::kMsgAdjustCursor) {
      EXPECT_EQ(block.Get16(12), 4) << "the cursor code is written into the block";
    }
  }
  EXPECT_TRUE(host().Alerts().empty());
}

TEST_F(Main1Test, MessageZeroStoresTheIdentifierAndCallsNothing) {
  ProbeExtension probe;
  // One probe takes all three identifiers in turn, so each must replace the one before, including
  // a return to zero.
  for (int16_t id : {int16_t(7), int16_t(-5), int16_t(0)}) {
    Block block;
    block.I16(0, id);
    EXPECT_EQ(DispatchMessage(probe, sdk::kMsgSetExtensionId, block.bytes, host().Table()), 0);
    EXPECT_EQ(probe.extensionId, id);
  }
  EXPECT_TRUE(probe.calls.empty());
}

TEST_F(Main1Test, AnExceptionInAnyOperationAlertsAndAnswersZero) {
  const std::string expected = ExceptionText();
  // Without this check an absent string would give an empty expected text, and an empty alert
  // would then pass below.
  ASSERT_FALSE(expected.empty()) << "'STR#' 2015 item 3 is missing from the bundle";
  for (const DispatchCase& c : kCases) {
    if (!c.op) continue;
    SCOPED_TRACE(c.label);
    ProbeExtension probe;
    // A zero answer is replaced by 1 so that the zero expected below has to come from the
    // exception guard and not from the operation.
    probe.answer = c.answer == 0 ? 1 : c.answer;  // what it would have answered
    probe.throwOn = c.message;
    // Spreads the three kinds of exception over the codes: 6 gives 0 and throws an int, 7 gives 1
    // and throws a runtime_error, 8 gives 2 and throws a class unrelated to std::exception. The
    // guard must catch them all.
    probe.throwKind = c.message % 3;
    Block block;
    c.fill(block);
    EXPECT_EQ(DispatchMessage(probe, c.message, block.bytes, host().Table()), 0);
    // The probe records before it throws, so one call proves that the operation was reached and
    // was not tried again.
    EXPECT_EQ(probe.calls.size(), 1u);
    // Exactly one alert is expected in each round, which relies on TakeAlerts emptying the host's
    // list as it returns it.
    EXPECT_EQ(host().TakeAlerts(), std::vector<std::string>{expected});
  }
}

TEST_F(Main1Test, WhatAThrowingOperationChangedStays) {
  ProbeExtension probe;
  probe.throwOn = sdk::kMsgAdjustCursor;
  probe.cursorToWrite = 12;
  Block block;
  block.Ptr(0, kLocal);
  EXPECT_EQ(DispatchMessage(probe, sdk::kMsgAdjustCursor, block.bytes, host().Table()), 0);
  // The probe writes the cursor before it throws. The guard changes the answer to zero but does
  // not put the block back.
  EXPECT_EQ(block.Get16(12), 12);
  EXPECT_EQ(host().TakeAlerts().size(), 1u);
}

// Services called after a Main1 call go through the table of that call.
std::vector<std::string> gOtherTableCalls;
// The 77 tells this table apart from the live host, which answers 1 for the same selector.
int32_t OtherGetValue(int32_t selector) {
  gOtherTableCalls.push_back("value " + std::to_string(selector));
  return 77;
}
void OtherShowAlert(ConstStr255Param text) { gOtherTableCalls.push_back("alert " + kymo::PascalToUTF8(text)); }

TEST_F(Main1Test, TheTableOfTheLatestCallIsTheOneUsed) {
  gOtherTableCalls.clear();
  // Starts as a copy of the live table, so services other than the two replaced below still work,
  // among them those needed to show an alert.
  HostTable other = *host().Table();
  other.entry[172] = reinterpret_cast<HostService>(&OtherGetValue);
  other.entry[81] = reinterpret_cast<HostService>(&OtherShowAlert);
  ProbeExtension probe;

  EXPECT_EQ(DispatchMessage(probe, 100, nullptr, &other), 0);  // unknown codes store it too
  EXPECT_EQ(HostGetValue(sdk::kValueShowOnFirstActivate), 77);
  // The live host saw no call, so the value really came through the other table.
  EXPECT_EQ(host().CallCount(172), 0u);

  EXPECT_EQ(DispatchMessage(probe, -1, nullptr, host().Table()), 0);
  EXPECT_EQ(HostGetValue(sdk::kValueShowOnFirstActivate), 1);
  EXPECT_EQ(host().CallCount(172), 1u);

  // Stored before the operation runs: its alert goes through the new table.
  probe.throwOn = sdk::kMsgOpenWindow;
  EXPECT_EQ(DispatchMessage(probe, sdk::kMsgOpenWindow, nullptr, &other), 0);
  // The first entry is left from the value request near the top of the test; the second is the
  // alert raised when OpenWindow threw.
  EXPECT_EQ(gOtherTableCalls, (std::vector<std::string>{"value 100", "alert " + ExceptionText()}));
  EXPECT_TRUE(host().Alerts().empty());
  DispatchMessage(probe, 22, nullptr, host().Table());  // leave our copy pointing at the live host
}

TEST_F(Main1Test, VersionIsAnsweredWithoutAnyEarlierMessage) {
  VerimoExtension fresh;
  // Uses a fresh extension and a null block: the version must need neither an identifier nor any
  // data.
  EXPECT_EQ(DispatchMessage(fresh, sdk::kMsgGetInterfaceVersion, nullptr, host().Table()), sdk::kInterfaceVersion);
}

TEST_F(Main1Test, FlippersRegisteredBeforeMessageZeroUseIdentifierZero) {
  VerimoExtension fresh;
  EXPECT_EQ(DispatchMessage(fresh, sdk::kMsgRegisterFlippers, nullptr, host().Table()), 0);
  // The fresh extension never received message 0, so its identifier is still zero and the host
  // files the flipper under the selector for that identifier.
  int32_t selector = host().CommandSelector(0, kCommandApplySettingsRecord);
  EXPECT_EQ(host().FlipperOf(static_cast<uint32_t>(selector)), &SettingsFlipperCallback);
}

// The real bundle through the real host.
struct BundleCase {
  int16_t message;
  int32_t result;
};

TEST_F(Main1Test, TheBundleAnswersTheFrameMessages) {
  // These go to the loaded bundle through Send, not to a probe, so the results are the real
  // extension's own answers.
  const BundleCase cases[] = {
      {sdk::kMsgGetInterfaceVersion, 0x10002}, {sdk::kMsgQuery2, 1}, {sdk::kMsgHook3, 0}, {sdk::kMsgQuery5, 0},
      {22, 0}, {100, 0}, {-1, 0}, {32767, 0}, {-32768, 0},
  };
  for (const BundleCase& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Send(c.message), c.result);
  }
  EXPECT_TRUE(host().Alerts().empty());
}

TEST_F(Main1Test, WindowMessagesWithANullHandleDoNothing) {
  // The loop relies on the window messages having consecutive codes, from 7 for close to 21 for
  // drawing a dialog item.
  for (int16_t message = sdk::kMsgCloseWindow; message <= sdk::kMsgDrawDialogItem; ++message) {
    SCOPED_TRACE(message);
    Block block;  // handle NULL, every other field zero
    // The same 3 also lands in the control pointer of message 14 and in the menu record pointer of
    // message 19. With a null handle these messages have to return before following such a
    // pointer.
    block.I16(10, 3);  // a key-down event kind for message 20
    // Reset in each round; otherwise the calls made while the bundle was loading would be counted
    // against the first message.
    host().ResetCallCounts();
    EXPECT_EQ(Send(message, block.bytes), 0);
    for (int index : sdk::kServiceIndices) EXPECT_EQ(host().CallCount(index), 0u) << "service " << index;
  }
  EXPECT_TRUE(host().Alerts().empty());
}

TEST_F(Main1Test, LoadingRegistersTheSettingsFlipperForCommandThree) {
  // Messages 0 (identifier 1) and 4 were sent by the host while loading.
  EXPECT_EQ(host().CallCount(3), 1u);
  int32_t selector = host().CommandSelector(host().ExtensionId(), kCommandApplySettingsRecord);
  PayloadFlipperProc flipper = host().FlipperOf(static_cast<uint32_t>(selector));
  ASSERT_NE(flipper, nullptr);
  // One byte longer than the 52-byte record, so the refused size of 53 used below still lies
  // inside the buffer. The first two bytes are version 4097 in big-endian order.
  uint8_t record[53] = {0x10, 0x01};
  EXPECT_EQ(flipper(record, 0, 52, 1), 0);
  // The swap turned 10 01 into 01 10, which is 4097 in native order.
  EXPECT_EQ(record[0], 0x01);
  EXPECT_EQ(record[1], 0x10);
  // Too short and too long have different error codes: 51 gives -4940 and 53 gives -4941,
  // whichever way the conversion was asked to go.
  EXPECT_EQ(flipper(record, 0, 51, 1), -4940);
  EXPECT_EQ(flipper(record, 0, 53, 0), -4941);
  EXPECT_EQ(record[0], 0x01) << "a refused size changes nothing";
}

}  // namespace

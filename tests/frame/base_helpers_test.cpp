// The base-class helpers: what they hand the host, widened as the contract
// says, and the resource bracket on the real host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>
#include <vector>

#include "frame/dispatch.h"
#include "frame/host_services.h"
#include "frame/verimo_extension.h"
#include "kymo_test_host.h"

namespace {

// A table whose entries record what they were given.
struct Recorded {
  // One inner vector stands for one call: the service's table index first, then its arguments
  // widened to int64_t. Comparing the whole list checks values, signs and the order of the calls
  // at once.
  std::vector<std::vector<int64_t>> calls;
  int32_t selectorAnswer = 0;
  // No test in this fixture sets it, so the dialog service here answers null each time.
  DialogRef dialogAnswer = nullptr;
};
// Global because the table holds plain function pointers, which carry no context of their own.
// SetUp empties it, so nothing is left over from the test before.
Recorded gRecorded;

int32_t RecordSelector(int32_t commandNumber, int32_t extensionId) {
  gRecorded.calls.push_back({630, commandNumber, extensionId});
  return gRecorded.selectorAnswer;
}
// The flipper is stored as 1 or 0, so the expected lists can show that the shared callback was
// passed without spelling out an address.
void RecordFlipper(uint32_t selector, PayloadFlipperProc flipper) {
  gRecorded.calls.push_back({3, selector, flipper == &SettingsFlipperCallback});
}
// Writes a Pascal string: the length byte 6 and six letters, 7 bytes in all, without the C
// terminator.
void RecordName(int32_t extensionId, StringPtr name) {
  gRecorded.calls.push_back({637, extensionId});
  std::memcpy(name, "\x06Verimo", 7);
}
// Of the name just the length byte is kept, which is why the window test expects a 6 after the
// window address.
void RecordRegisterWindow(WindowRef window, ConstStr255Param name, uint32_t type, int32_t id, int32_t value,
                          int32_t kind) {
  gRecorded.calls.push_back({302, static_cast<int64_t>(reinterpret_cast<uintptr_t>(window)), name[0], type, id,
                             value, kind});
}
DialogRef RecordCreateDialog(int32_t id) {
  gRecorded.calls.push_back({78, id});
  return gRecorded.dialogAnswer;
}
void RecordResourceAccess(int32_t extensionId) { gRecorded.calls.push_back({628, extensionId}); }
void RecordEndResourceAccess(int32_t extensionId) { gRecorded.calls.push_back({629, extensionId}); }

class BaseHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRecorded = {};
    // Fill the whole table first and put the recorders in afterwards. In the other order the
    // recorders would be overwritten, and without the fill a stray service call would jump through
    // a null entry instead of failing with a message.
    for (auto& e : table_.entry) e = reinterpret_cast<HostService>(&Unexpected);
    table_.entry[630] = reinterpret_cast<HostService>(&RecordSelector);
    table_.entry[3] = reinterpret_cast<HostService>(&RecordFlipper);
    table_.entry[637] = reinterpret_cast<HostService>(&RecordName);
    table_.entry[302] = reinterpret_cast<HostService>(&RecordRegisterWindow);
    table_.entry[78] = reinterpret_cast<HostService>(&RecordCreateDialog);
    table_.entry[628] = reinterpret_cast<HostService>(&RecordResourceAccess);
    table_.entry[629] = reinterpret_cast<HostService>(&RecordEndResourceAccess);
    // Message 22 reaches no operation, but dispatching it still hands over the table. The tests
    // need this because they then call the helpers directly on extension_.
    DispatchMessage(extension_, 22, nullptr, &table_);
  }
  static void Unexpected() { ADD_FAILURE() << "a service outside the recorded ones was called"; }

  HostTable table_{};
  VerimoExtension extension_;
};

TEST_F(BaseHelpersTest, CommandNumbersAndSelectorsTravelZeroExtended) {
  struct Case {
    int16_t command;
    int16_t extensionId;
    // Traced for the second case: the answer -32767 has the 16-bit pattern 0x8001. CommandSelector
    // gives it back as the signed value, while RegisterFlipper must pass it on as 32769, not as
    // 0xFFFF8001. The command -1 likewise travels as 65535, but the extension identifier keeps its
    // sign.
    int32_t hostSelector;  // sign-extended 16-bit answer
    int64_t commandSent;
    int64_t selectorRegistered;
  } cases[] = {
      {3, 1, 12, 3, 12},
      {-1, 2, -32767, 65535, 0x8001},   // 0xFFFF and 0x8001 stay unsigned
      {16385, -3, -1, 16385, 0xFFFF},
  };
  for (const Case& c : cases) {
    gRecorded.calls.clear();
    gRecorded.selectorAnswer = c.hostSelector;
    extension_.extensionId = c.extensionId;
    EXPECT_EQ(extension_.CommandSelector(c.command), static_cast<int16_t>(c.hostSelector));
    extension_.RegisterFlipper(c.command, SettingsFlipperCallback);
    // Two calls of 630 are expected because RegisterFlipper asks the host for the selector itself
    // rather than reusing the one just fetched.
    EXPECT_EQ(gRecorded.calls, (std::vector<std::vector<int64_t>>{{630, c.commandSent, c.extensionId},
                                                                    {630, c.commandSent, c.extensionId},
                                                                    {3, c.selectorRegistered, 1}}));
  }
}

TEST_F(BaseHelpersTest, RegisterFlippersRegistersCommandThree) {
  gRecorded.selectorAnswer = 40;
  // The identifier arrives through message 0 here instead of being set directly, so the 5 in the
  // expected call also proves that it was stored for message 4 to use.
  sdk::Block0 id{5};
  EXPECT_EQ(DispatchMessage(extension_, sdk::kMsgSetExtensionId, &id, &table_), 0);
  EXPECT_EQ(DispatchMessage(extension_, sdk::kMsgRegisterFlippers, nullptr, &table_), 0);
  EXPECT_EQ(gRecorded.calls, (std::vector<std::vector<int64_t>>{{630, 3, 5}, {3, 40, 1}}));
}

TEST_F(BaseHelpersTest, WindowsAreRegisteredWithTheExtensionsName) {
  extension_.extensionId = 4;
  // The window address is invented. That works because the recorder stores the pointer without
  // following it.
  extension_.RegisterWindowWithHost(reinterpret_cast<WindowRef>(0x1234), 2900, -2, 1);
  // The order matters: service 637 has to fill in the name before 302 is given it. The type is
  // checked as 'WIND' and the value -2 keeps its sign.
  EXPECT_EQ(gRecorded.calls,
            (std::vector<std::vector<int64_t>>{{637, 4}, {302, 0x1234, 6, FOUR_CC('W', 'I', 'N', 'D'), 2900, -2, 1}}));
}

TEST_F(BaseHelpersTest, NoDialogFromTheHostRegistersNothing) {
  // With a null dialog the list must end after call 78. A 637 or 302 behind it would mean that a
  // window which does not exist was being registered.
  extension_.extensionId = 4;
  EXPECT_EQ(extension_.NewHostDialog(2915), nullptr);
  EXPECT_EQ(gRecorded.calls, (std::vector<std::vector<int64_t>>{{78, 2915}}));
}

TEST_F(BaseHelpersTest, ResourceBracketPassesTheIdentifier) {
  extension_.extensionId = -9;
  extension_.BeginExtensionResources();
  extension_.EndExtensionResources();
  EXPECT_EQ(gRecorded.calls, (std::vector<std::vector<int64_t>>{{628, -9}, {629, -9}}));
}

// With the real host: the bracket makes the plug-in's file current and then
// restores whatever was current before.
class ResourceBracketTest : public kymotest::KymoTestHost {};

TEST_F(ResourceBracketTest, BracketMakesTheExtensionFileCurrentAndRestores) {
  kymotest::ScratchDir dir;
  std::string path = dir.File("other.rsrc");
  ASSERT_EQ(TBCreateResFile(path.c_str()), noErr);
  int16_t other = TBOpenResFile(path.c_str(), kTBResPermReadWrite);
  ASSERT_NE(other, -1) << TBResErrorMessage();
  VerimoExtension extension;
  // The extension is built in the test itself, so it needs the live host's table and, on the next
  // line, the identifier under which the host knows the bundle.
  DispatchMessage(extension, 22, nullptr, host().Table());
  extension.extensionId = host().ExtensionId();

  // Opening the scratch file made it current. This is the file that the outermost End has to bring
  // back.
  ASSERT_EQ(CurResFile(), other);
  extension.BeginExtensionResources();
  EXPECT_EQ(CurResFile(), host().ExtensionResourceFile());
  extension.BeginExtensionResources();  // nests
  // The inner End must leave the extension's file current, since that was the current file when
  // the inner Begin ran. Restoring `other` at this point would break the code still inside the
  // outer bracket.
  extension.EndExtensionResources();
  EXPECT_EQ(CurResFile(), host().ExtensionResourceFile());
  extension.EndExtensionResources();
  EXPECT_EQ(CurResFile(), other);
  // Two of each: the nested pair reaches the host too and is not swallowed by the helpers.
  EXPECT_EQ(host().CallCount(628), 2u);
  EXPECT_EQ(host().CallCount(629), 2u);
  CloseResFile(other);
}

}  // namespace

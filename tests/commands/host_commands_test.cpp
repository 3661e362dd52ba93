// Kymo's command services, command log, menu choices and idle time, seen by a
// probe extension (an in-process Main1 of the test's own) that issues
// commands from inside the host's messages and records what comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sdk/blocks.h>
#include <sdk/host_table.h>
#include <sdk/messages.h>
#include <toolbox/Events.h>
#include <toolbox/TBDesktop.h>

#include "core/command_log.h"
#include "kymo_test_host.h"
#include "shell/idle.h"

namespace {

// ---- the probe ----

HostTable* gTable = nullptr;

// Includes the service list with a macro that turns each entry into a typed wrapper.
// ProbeHostIssueCommand, for instance, casts its table slot to the right signature and calls it.
// The wrappers need gTable, which is set when the first message arrives.
#define HOST_SERVICE(index, name, result, params, args) \
  [[maybe_unused]] result Probe##name params { return reinterpret_cast<result(*) params>(gTable->entry[index]) args; }
#include <sdk/services.def>
#undef HOST_SERVICE

// A copy of a command as it arrived, taken before onCommand gets the chance to write into the
// record.
struct Received {
  Handle local;
  uint16_t commandNumber;
  int32_t subCode;
  // The tests compare this header field with the form the command was issued in.
  int16_t hostField;
  std::vector<uint8_t> payload;  // the first bytes after the header
};

struct ProbeState {
  int16_t extensionId = 0;
  int nextLocal = 1;
  std::vector<std::string> events;
  std::vector<Received> received;
  std::vector<std::pair<Handle, uint32_t>> idles;  // window, tick
  // Six bytes reach past a two-byte value or a four-byte pair, so the tests also see that the rest
  // is zero.
  size_t payloadBytes = 6;                         // how much of each payload to keep
  std::function<void(int16_t, Handle)> inside;     // run inside every message but 8
  // Gets the copy and the live record; writing to the record is how a test answers the host.
  std::function<void(const Received&, CommandRecord*)> onCommand;
};
// ProbeMain1 is a plain function without a context argument, so it finds the state of the running
// test here.
ProbeState* gProbe = nullptr;

// Never needs to do any work: the tests only compare its address with the one the log reports for
// a command.
int32_t ProbeFlipper(void*, int32_t, uint32_t, uint32_t) { return 0; }

// Stands in for a window's record: window 1 is 0x1000 and window 2 is 0x2000. The probe never
// dereferences it, and Name divides by the same step to get "L1" and "L2".
Handle FakeLocal(int n) { return reinterpret_cast<Handle>(static_cast<uintptr_t>(0x1000 * n)); }
std::string Name(Handle h) { return "L" + std::to_string(reinterpret_cast<uintptr_t>(h) / 0x1000); }

// Needs the extension id, so it is usable only after the host has sent kMsgSetExtensionId.
uint32_t Selector(uint16_t command) {
  return static_cast<uint32_t>(ProbeHostGetCommandSelector(command, gProbe->extensionId));
}

int32_t ProbeMain1(int16_t message, void* block, HostTable* table) {
  // Stored before anything else, because the wrappers called further down go through this table.
  gTable = table;
  ProbeState& p = *gProbe;
  Handle local = nullptr;
  // From kMsgCloseWindow on, the blocks begin with the window's handle, whatever their type. For
  // earlier messages, opening included, local stays null.
  if (block && message >= sdk::kMsgCloseWindow) std::memcpy(&local, block, sizeof local);
  switch (message) {
    case sdk::kMsgSetExtensionId:
      p.extensionId = static_cast<sdk::Block0*>(block)->extensionId;
      return 0;
    case sdk::kMsgRegisterFlippers:
      // Only command 3 gets a flipper, so the log can be checked for a command with one and a
      // command without.
      ProbeHostRegisterPayloadFlipper(Selector(3), ProbeFlipper);
      return 0;
    case sdk::kMsgExecuteCommand: {
      auto* b = static_cast<sdk::Block8*>(block);
      Received r;
      r.local = b->local;
      r.commandNumber = b->command->commandNumber;
      r.subCode = b->command->subCode;
      r.hostField = b->command->host;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(b->command) + kCommandHeaderSize;
      r.payload.assign(bytes, bytes + p.payloadBytes);
      // Stored before onCommand runs, so a command issued from there lands behind this one. The
      // local r stays valid even if that nested command makes the vector grow.
      p.received.push_back(r);
      p.events.push_back("exec " + std::to_string(r.commandNumber) + " " + Name(r.local));
      if (p.onCommand) p.onCommand(r, b->command);
      // Together with the "exec" entry this brackets the command, which lets the event list show
      // whether a second one ran inside it or after it.
      p.events.push_back("done " + std::to_string(r.commandNumber));
      return 0;
    }
    case sdk::kMsgIdle:
      // Kept apart from events, with the tick the clock shows during the call, so that idle time
      // does not disturb the order checks.
      p.idles.push_back({local, TickCount()});
      return 0;
    default:
      break;
  }
  // Setting the id, registering flippers, executing a command and idling have returned by now. The
  // remaining messages are bracketed in events and run the test's own code.
  p.events.push_back("begin " + std::to_string(message));
  if (p.inside) p.inside(message, local);
  p.events.push_back("end " + std::to_string(message));
  if (message == sdk::kMsgOpenWindow) {
    // The number is given out after inside has run, so a command issued during the open has no
    // window handle to go to yet.
    const int n = p.nextLocal++;
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(FakeLocal(n)));
  }
  return 0;
}

class HostCommandsTest : public kymotest::KymoTestHost {
 protected:
  // Set in the constructor because SetUp of the base class runs later; the probe is attached in
  // place of a loaded bundle.
  HostCommandsTest() { loadBundle = false; }
  void SetUp() override {
    // Comes before the attachment, since ProbeMain1 dereferences gProbe on its first message.
    gProbe = &probe;
    KymoTestHost::SetUp();
    // With the virtual clock, ticks pass only when a test moves them, so the idle test can expect
    // exact numbers.
    TBUseVirtualClock(true);
    AttachInProcess(&ProbeMain1);
  }
  void TearDown() override {
    // The base class goes first, so gProbe is still set if the shutdown sends the probe a message.
    KymoTestHost::TearDown();
    gProbe = nullptr;
  }

  Handle Open() {
    // Going through uint32_t keeps a result with its top bit set from being sign-extended to a
    // wider pointer.
    return reinterpret_cast<Handle>(static_cast<uintptr_t>(static_cast<uint32_t>(Send(sdk::kMsgOpenWindow))));
  }
  void Close(Handle local) {
    sdk::BlockHandle b{local};
    Send(sdk::kMsgCloseWindow, &b);
  }
  // A window message that runs probe.inside.
  void Message(int16_t message, Handle local) {
    sdk::Block16 b{local, nullptr, 0};
    Send(message, &b);
  }
  kymo::CommandLog& Log() { return host().Component<kymo::CommandLog>(); }

  ProbeState probe;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// ---- record layout ----

struct FormCase {
  const char* name;
  // Receives the selector from the loop, so the cases differ only in the service they call and its
  // arguments.
  std::function<void(uint32_t selector)> issue;
  kymo::CommandForm form;
  std::vector<uint8_t> payload;  // the first six bytes after the header
};

TEST_F(HostCommandsTest, EachFormPutsItsPayloadAtTheRecordOffsets) {
  static const char kData[] = "abc";
  // Numbers are stored low byte first: -2 is FE FF, and 300, which is 0x012C, is 2C 01. A flag
  // keeps one byte, so 0x1FF becomes FF. A block starts with its 16-bit length, 3 0 here, followed
  // by the data; a length of -5 is kept as FB FF with no data behind it.
  const std::vector<FormCase> cases = {
      {"plain", [](uint32_t s) { ProbeHostIssueCommand(s, 5); }, kymo::CommandForm::kPlain, Bytes({0, 0, 0, 0, 0, 0})},
      {"value", [](uint32_t s) { ProbeHostIssueCommandValue(s, 5, -2); }, kymo::CommandForm::kValue,
       Bytes({0xFE, 0xFF, 0, 0, 0, 0})},
      // A value wider than 16 bits keeps its low 16 bits, as the contract passes it.
      {"value, widened", [](uint32_t s) { ProbeHostIssueCommandValue(s, 5, 0x12345); }, kymo::CommandForm::kValue,
       Bytes({0x45, 0x23, 0, 0, 0, 0})},
      {"pair", [](uint32_t s) { ProbeHostIssueCommandPair(s, 5, 300, -1); }, kymo::CommandForm::kPair,
       Bytes({0x2C, 0x01, 0xFF, 0xFF, 0, 0})},
      {"flag", [](uint32_t s) { ProbeHostIssueCommandFlag(s, 5, 0x1FF); }, kymo::CommandForm::kFlag,
       Bytes({0xFF, 0, 0, 0, 0, 0})},
      {"block", [](uint32_t s) { ProbeHostIssueCommandBlock(s, 5, 3, kData); }, kymo::CommandForm::kBlock,
       Bytes({3, 0, 'a', 'b', 'c', 0})},
      {"block, negative length", [](uint32_t s) { ProbeHostIssueCommandBlock(s, 5, -5, kData); },
       kymo::CommandForm::kBlock, Bytes({0xFB, 0xFF, 0, 0, 0, 0})},
  };
  Handle w = Open();
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    probe.received.clear();
    Log().Clear();
    // Replaced for each case, and used by the message sent right after it while c is still alive.
    probe.inside = [&](int16_t, Handle) { c.issue(Selector(77)); };
    Message(sdk::kMsgActivate, w);
    ASSERT_EQ(probe.received.size(), 1u);
    const Received& r = probe.received[0];
    EXPECT_EQ(r.local, w);
    EXPECT_EQ(r.commandNumber, 77);
    EXPECT_EQ(r.subCode, 5);
    EXPECT_EQ(r.hostField, static_cast<int16_t>(c.form));
    EXPECT_EQ(r.payload, c.payload);
    ASSERT_EQ(Log().Entries().size(), 1u);
    const kymo::LoggedCommand& e = Log().Entries()[0];
    EXPECT_EQ(e.form, c.form);
    EXPECT_EQ(e.commandNumber, 77);
    EXPECT_EQ(e.state, kymo::LoggedCommand::State::kDelivered);
  }
  // The log is cleared at the start of each case, so its one entry is the block of negative
  // length.
  const kymo::LoggedCommand& block = Log().Entries()[0];  // the last case
  EXPECT_EQ(block.BlockLength(), -5);
  EXPECT_TRUE(block.BlockData().empty());
}

TEST_F(HostCommandsTest, ABlockWithoutDataIsAProblemAndArrivesEmpty) {
  Handle w = Open();
  // The length of 52 cannot be honoured without data. The problem is reported, and the command
  // still arrives with its length set to 0.
  probe.inside = [&](int16_t, Handle) { ProbeHostIssueCommandBlock(Selector(3), 0, 52, nullptr); };
  Message(sdk::kMsgActivate, w);
  const auto problems = host().TakeProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("HostIssueCommandBlock"), std::string::npos);
  ASSERT_EQ(probe.received.size(), 1u);
  EXPECT_EQ(probe.received[0].payload, Bytes({0, 0, 0, 0, 0, 0}));
}

TEST_F(HostCommandsTest, ASelectorNeverGivenOutIsAProblemAndNothingIsHandedBack) {
  Handle w = Open();
  // The number is passed directly instead of through Selector, so the host has never handed it
  // out.
  probe.inside = [&](int16_t, Handle) { ProbeHostIssueCommandValue(31000, 0, 1); };
  Message(sdk::kMsgActivate, w);
  const auto problems = host().TakeProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("selector 31000"), std::string::npos);
  EXPECT_TRUE(probe.received.empty());
  // Unlike a command that finds no window open, this one does not even enter the log.
  EXPECT_TRUE(Log().Entries().empty());
}

// ---- when and where a command comes back ----

TEST_F(HostCommandsTest, ImmediateDeliveryIsInsideTheIssuingCallDeferredAfterTheMessage) {
  struct Case {
    bool deferred;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {false, {"begin 16", "exec 8 L1", "done 8", "issued", "end 16"}},
      {true, {"begin 16", "issued", "end 16", "exec 8 L1", "done 8"}},
  };
  Handle w = Open();
  // The expected events name the window L1, so the first handle has to be the one given out here.
  ASSERT_EQ(w, FakeLocal(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deferred ? "deferred" : "immediate");
    Log().SetDeferred(c.deferred);
    probe.events.clear();
    probe.inside = [&](int16_t, Handle) {
      ProbeHostIssueCommandValue(Selector(8), 0, 4);
      // Recorded once the service has returned. Its place relative to "exec 8 L1" tells whether
      // the command ran inside the call.
      probe.events.push_back("issued");
    };
    Message(sdk::kMsgActivate, w);
    EXPECT_EQ(probe.events, c.events);
    // Zero in both modes: a deferred command has been handed back by the time the message returns
    // to the host.
    EXPECT_EQ(Log().PendingCount(), 0u);
  }
}

TEST_F(HostCommandsTest, ACommandGoesBackToTheWindowWhoseMessageIssuedIt) {
  Handle a = Open();
  Handle b = Open();
  for (bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "immediate");
    Log().SetDeferred(deferred);
    probe.received.clear();
    // The call names no window, so the host has to take it from the message that is running.
    probe.inside = [&](int16_t, Handle) { ProbeHostIssueCommandFlag(Selector(9), 0, 1); };
    Message(sdk::kMsgActivate, a);
    Message(sdk::kMsgActivate, b);
    ASSERT_EQ(probe.received.size(), 2u);
    EXPECT_EQ(probe.received[0].local, a);
    EXPECT_EQ(probe.received[1].local, b);
  }
}

TEST_F(HostCommandsTest, ACommandIssuedWhileTheWindowOpensGoesToTheWindowTheOpenReturns) {
  probe.inside = [&](int16_t message, Handle) {
    // Other messages run this function as well, and only the open is meant to issue a command.
    if (message == sdk::kMsgOpenWindow) {
      ProbeHostIssueCommandFlag(Selector(0), 0, 1);
      probe.events.push_back("issued");
    }
  };
  Handle w = Open();
  // The log is not set to defer here, yet the command waits for the end of the message, because
  // its window is known only from the value the open returns.
  EXPECT_EQ(probe.events, (std::vector<std::string>{"begin 6", "issued", "end 6", "exec 0 L1", "done 0"}));
  ASSERT_EQ(probe.received.size(), 1u);
  EXPECT_EQ(probe.received[0].local, w);
}

TEST_F(HostCommandsTest, CommandsIssuedWhileOneIsAppliedFollowInOrder) {
  // Applying command 20 issues command 21, as showing the window from the menu does.
  probe.onCommand = [&](const Received& r, CommandRecord*) {
    // Limited to command 20; issuing 21 again while 21 is applied would never end.
    if (r.commandNumber == 20) ProbeHostIssueCommandFlag(Selector(21), 0, 1);
  };
  struct Case {
    bool deferred;
    std::vector<std::string> events;
  };
  // Immediate delivery nests the second command inside the first. Deferred delivery finishes
  // command 20 before it starts 21. The log order is 20, 21 either way.
  const std::vector<Case> cases = {
      {false, {"begin 16", "exec 20 L1", "exec 21 L1", "done 21", "done 20", "end 16"}},
      {true, {"begin 16", "end 16", "exec 20 L1", "done 20", "exec 21 L1", "done 21"}},
  };
  Handle w = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deferred ? "deferred" : "immediate");
    Log().Clear();
    Log().SetDeferred(c.deferred);
    probe.events.clear();
    probe.inside = [&](int16_t, Handle) { ProbeHostIssueCommand(Selector(20), 0); };
    Message(sdk::kMsgActivate, w);
    EXPECT_EQ(probe.events, c.events);
    ASSERT_EQ(Log().Entries().size(), 2u);
    EXPECT_EQ(Log().Entries()[0].commandNumber, 20);
    EXPECT_EQ(Log().Entries()[1].commandNumber, 21);
  }
}

TEST_F(HostCommandsTest, DeferredCommandsIssuedWhileNoCallRunsGoAtOnce) {
  Handle w = Open();
  Log().SetDeferred(true);
  // Issued by the host itself, outside any message: the extension is idle.
  ProbeHostIssueCommandValue(Selector(8), 0, 2);
  // There is no running call to wait for, so deferral has nothing to hold the command back with.
  EXPECT_EQ(Log().PendingCount(), 0u);
  ASSERT_EQ(probe.received.size(), 1u);
  EXPECT_EQ(probe.received[0].local, w);

  // Waiting inside a message; switching back to immediate hands them back.
  probe.inside = [&](int16_t, Handle) {
    ProbeHostIssueCommandValue(Selector(8), 0, 3);
    // Switching the mode inside a message must not deliver at once. Value 3 keeps waiting, and
    // value 4 has to queue behind it although delivery is now immediate.
    Log().SetDeferred(false);
    EXPECT_EQ(probe.received.size(), 1u) << "not inside the call";
    ProbeHostIssueCommandValue(Selector(8), 0, 4);
    EXPECT_EQ(probe.received.size(), 1u) << "behind the one that waits";
  };
  Message(sdk::kMsgActivate, w);
  // The one from before the message and the two that waited, in the order they were issued.
  ASSERT_EQ(probe.received.size(), 3u);
  EXPECT_EQ(probe.received[1].payload[0], 3);
  EXPECT_EQ(probe.received[2].payload[0], 4);
}

TEST_F(HostCommandsTest, ACommandWaitingForAWindowThatClosesIsDropped) {
  Handle a = Open();
  Handle b = Open();
  Log().SetDeferred(true);
  // While a's message runs, its command waits; the host closes a meanwhile.
  probe.inside = [&](int16_t message, Handle local) {
    // Closing a sends a message that runs this function too, and it must not issue a command of
    // its own.
    if (message != sdk::kMsgActivate) return;
    ProbeHostIssueCommand(Selector(local == a ? 30 : 31), 0);
    if (local == a) {
      // Done after a's command is queued and while a's message is still running, so the command
      // outlives its window.
      Close(a);
      Message(sdk::kMsgActivate, b);
    }
  };
  Message(sdk::kMsgActivate, a);
  ASSERT_EQ(probe.received.size(), 1u);
  EXPECT_EQ(probe.received[0].commandNumber, 31);
  EXPECT_EQ(probe.received[0].local, b);
  // Command 30 stays in the log as dropped instead of vanishing, which keeps the entries in the
  // order of issue.
  EXPECT_EQ(Log().Entries()[0].state, kymo::LoggedCommand::State::kDropped);
  EXPECT_EQ(Log().Entries()[1].state, kymo::LoggedCommand::State::kDelivered);
}

TEST_F(HostCommandsTest, WithNoWindowOpenAHostCommandIsAProblem) {
  // The probe has its id and table from being attached, so the selector is valid and only the
  // window is lacking.
  ProbeHostIssueCommandFlag(Selector(0), 0, 1);
  const auto problems = host().TakeProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("no window is open"), std::string::npos);
  EXPECT_EQ(Log().Entries()[0].state, kymo::LoggedCommand::State::kDropped);
}

TEST_F(HostCommandsTest, TheLogKeepsWhatTheExtensionWroteBackAndTheFlipper) {
  probe.onCommand = [](const Received& r, CommandRecord* record) {
    // Overwrites the value in the live record, so the log must show 32 where 64 was issued.
    if (r.commandNumber == 8) sdk::SetPayloadValue(record, 32);
  };
  Handle w = Open();
  probe.inside = [&](int16_t, Handle) {
    ProbeHostIssueCommandValue(Selector(8), 0, 64);
    static const uint8_t kRecord[52] = {0x10, 0x01};
    ProbeHostIssueCommandBlock(Selector(3), 0, 52, kRecord);
  };
  Message(sdk::kMsgActivate, w);
  ASSERT_EQ(Log().Entries().size(), 2u);
  EXPECT_EQ(Log().Entries()[0].Value(), 32);
  EXPECT_EQ(Log().FlipperOf(Log().Entries()[0]), nullptr);
  EXPECT_EQ(Log().FlipperOf(Log().Entries()[1]), &ProbeFlipper);
  // The log holds the whole block, while the probe's own copy stops at payloadBytes.
  EXPECT_EQ(Log().Entries()[1].BlockData().size(), 52u);
  EXPECT_EQ(Log().EntriesOf(3).size(), 1u);
}

// ---- the host's menu entry ----

TEST_F(HostCommandsTest, ChoosingTheMenuEntryHandsItsCommandBackAndItsMarkFollowsTheExtension) {
  // Filled in during the open and used by later messages, so it has to live outside the function
  // that sets it.
  HostObject entry = nullptr;
  probe.inside = [&](int16_t message, Handle) {
    if (message == sdk::kMsgOpenWindow) {
      // A Pascal string: the first byte is the length, 0x0A for the ten characters of "Show
      // Probe".
      static const unsigned char kTitle[] = "\x0AShow Probe";
      entry = ProbeHostAddMenuCommand(kTitle, 32, Selector(16385));
    }
    if (message == sdk::kMsgPrepareMenus) ProbeHostSetMenuCommandFront(entry, 1);
    // Clears the mark again, so the test sees it go on and off at the extension's word.
    if (message == sdk::kMsgActivate) ProbeHostSetMenuCommandFront(entry, 0);
  };
  Handle w = Open();
  ASSERT_EQ(kymo::MenuChoices(host()).size(), 1u);
  EXPECT_EQ(kymo::MenuChoices(host())[0].title, "Show Probe");
  EXPECT_FALSE(kymo::MenuChoices(host())[0].front);
  Message(sdk::kMsgPrepareMenus, w);
  EXPECT_TRUE(kymo::MenuChoices(host())[0].front);
  Message(sdk::kMsgActivate, w);
  EXPECT_FALSE(kymo::MenuChoices(host())[0].front);

  std::string error;
  // The title is matched without regard to case.
  ASSERT_TRUE(kymo::ChooseMenuCommand(host(), "show probe", &error)) << error;
  ASSERT_EQ(probe.received.size(), 1u);
  EXPECT_EQ(probe.received[0].commandNumber, 16385);
  EXPECT_EQ(probe.received[0].local, w);
  EXPECT_EQ(probe.received[0].hostField, static_cast<int16_t>(kymo::CommandForm::kPlain));

  EXPECT_FALSE(kymo::ChooseMenuCommand(host(), "Quit", &error));
  // The refusal lists the entry that does exist, and the count below shows that no command was
  // sent.
  EXPECT_NE(error.find("'Show Probe'"), std::string::npos) << error;
  EXPECT_EQ(probe.received.size(), 1u);
}

// ---- idle time ----

TEST_F(HostCommandsTest, EveryTickOfTheVirtualClockGivesEachOpenWindowOneIdle) {
  kymo::IdleDriver idle(host());
  idle.Advance(3);
  EXPECT_TRUE(probe.idles.empty()) << "no window is open";

  Handle a = Open();
  Handle b = Open();
  // Taken after the windows are open, so the expected ticks do not depend on how far the clock ran
  // before.
  const uint32_t t0 = TickCount();
  idle.Advance(3);
  // Sorted by tick first and by order of opening within a tick: both windows get t0 + 1 before
  // either gets t0 + 2.
  const std::vector<std::pair<Handle, uint32_t>> expected = {{a, t0 + 1}, {b, t0 + 1}, {a, t0 + 2},
                                                             {b, t0 + 2}, {a, t0 + 3}, {b, t0 + 3}};
  EXPECT_EQ(probe.idles, expected);

  probe.idles.clear();
  EXPECT_EQ(idle.Poll(), 0) << "the clock has not moved";
  Close(b);
  // Moves the clock without giving idle time. The poll then makes up the four missed ticks one by
  // one, and the probe sees the clock at t0 + 4 through t0 + 7, not four times at its end. The
  // closed window gets none.
  TBAdvanceTicks(4);
  EXPECT_EQ(idle.Poll(), 4);
  const std::vector<std::pair<Handle, uint32_t>> replayed = {{a, t0 + 4}, {a, t0 + 5}, {a, t0 + 6}, {a, t0 + 7}};
  EXPECT_EQ(probe.idles, replayed);
  EXPECT_EQ(TickCount(), t0 + 7);

  // A clock set back is answered at its new tick, not replayed forward through the wrap.
  probe.idles.clear();
  // Two ticks back from t0 + 7. Taken as an unsigned 32-bit distance that would be nearly the full
  // range, so the poll must give a single idle at t0 + 5.
  TBSetTicks(t0 + 5);
  EXPECT_EQ(idle.Poll(), 1);
  const std::vector<std::pair<Handle, uint32_t>> once = {{a, t0 + 5}};
  EXPECT_EQ(probe.idles, once);
  // The poll before has taken t0 + 5 as its new starting point, so nothing more is due.
  EXPECT_EQ(idle.Poll(), 0);
}

}  // namespace

// The session's command log. Every command the extension issues through the
// command services (6, 7, 10, 16, 21) becomes a CommandRecord that is appended
// here and handed back to the window it belongs to with message 8: at once,
// inside the issuing call (the default), or in deferred mode once the Main1
// call in progress has returned. The entry keeps the record the extension was
// handed, so a value the extension wrote back (a clamped zoom) is what the log
// holds.
//
//   kymo::CommandLog& log = host.Component<kymo::CommandLog>();
//   log.SetDeferred(true);
//   ... messages ...
//   for (const kymo::LoggedCommand& c : log.Entries()) ...
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <sdk/host_table.h>
#include <sdk/records.h>

#include "core/host.h"

namespace kymo {

// The issuing service's payload form; also what the host keeps in the
// record's first field (the host's own).
enum class CommandForm : uint8_t { kPlain = 0, kValue = 1, kPair = 2, kFlag = 3, kBlock = 4 };
const char* CommandFormName(CommandForm form);

struct LoggedCommand {
  enum class State : uint8_t {
    kPending,    // waiting for the current message to return (deferred mode)
    kDelivered,  // handed back with message 8
    kDropped,    // its window was closed first, or there was none
  };

  uint32_t selector = 0;
  int32_t extensionId = 0;
  uint16_t commandNumber = 0;
  int32_t subCode = 0;
  CommandForm form = CommandForm::kPlain;
  // The window's local data it is handed to; NULL: the newest open window
  // when it is delivered (a command issued while the window was opening, or
  // by the host itself).
  Handle target = nullptr;
  State state = State::kPending;
  // The record: 8-byte header, then the payload (zero-padded to 8 bytes, so
  // a payload read of the wrong form stays inside it).
  std::vector<uint8_t> bytes;

  CommandRecord* Record() { return reinterpret_cast<CommandRecord*>(bytes.data()); }
  const CommandRecord* Record() const { return reinterpret_cast<const CommandRecord*>(bytes.data()); }
  // The payload as each form puts it.
  int16_t Value() const;
  int16_t PairA() const { return Value(); }
  int16_t PairB() const;
  uint8_t Flag() const;
  int16_t BlockLength() const { return Value(); }
  // The block's data bytes (as many as the length says, none when it is not positive).
  std::vector<uint8_t> BlockData() const;
};

class CommandLog : public HostComponent {
 public:
  CommandLog();

  // Deferred: a command issued during a Main1 call is handed back once the
  // outermost call in progress has returned; one issued while no call runs
  // (by the host itself) is handed back at once, as in immediate mode.
  // Switching back to immediate delivers what waits.
  void SetDeferred(bool deferred);
  bool Deferred() const { return deferred_; }

  // What the command services do. A selector the host never gave out is a
  // problem, and nothing is logged. `service` names the caller in messages.
  void Issue(const char* service, CommandForm form, uint32_t selector, int32_t subCode, const void* payload,
             size_t payloadSize);
  // The same for a command the host issues itself (a menu choice), to a
  // given window (NULL: the newest open one).
  void IssueTo(Handle target, const char* service, CommandForm form, uint32_t selector, int32_t subCode,
               const void* payload, size_t payloadSize);

  // Hands back every waiting command, oldest first, including those issued
  // while doing so. Runs by itself after every outermost Main1 call.
  void DeliverPending();
  size_t PendingCount() const;

  const std::deque<LoggedCommand>& Entries() const { return entries_; }
  // Entries of one command number, in order.
  std::vector<const LoggedCommand*> EntriesOf(uint16_t commandNumber) const;
  // Forgets the log (not while a command is being handed back).
  void Clear();

  // The byte-order routine the extension registered for the command's
  // payload, for saving and replaying the log; NULL when none.
  PayloadFlipperProc FlipperOf(const LoggedCommand& command) const;

 private:
  void Deliver(LoggedCommand& command);

  Host& host_;
  bool deferred_ = false;
  int delivering_ = 0;
  bool draining_ = false;
  std::deque<LoggedCommand> entries_;
  size_t firstPending_ = 0;  // entries before it are all delivered or dropped
};

// The host's menu entries that extensions added (HostAddMenuCommand), as a
// user sees them: title and whether the entry's window is the front window.
struct MenuChoice {
  std::string title;  // UTF-8
  bool front;
};
std::vector<MenuChoice> MenuChoices(Host& host);
// The user chooses the menu entry with this title (case-insensitive): the
// host issues the entry's command to the newest open window. false with the
// reason (the titles there are) when no entry has that title.
bool ChooseMenuCommand(Host& host, const std::string& title, std::string* error);

}  // namespace kymo

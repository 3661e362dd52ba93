// The command log: records of the issued commands and their delivery with
// message 8, at once or once the extension is idle.
#include "core/command_log.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <sdk/blocks.h>
#include <sdk/messages.h>

namespace kymo {

namespace {

// Every record has room for more than the largest fixed payload (a pair), so an
// extension that reads a payload of another form than the one issued reads
// zeros, not past the record.
constexpr size_t kMinPayload = 8;

bool IsOpen(Host& host, Handle local) {
  const std::vector<Handle>& open = host.OpenWindowData();
  return std::find(open.begin(), open.end(), local) != open.end();
}

}  // namespace

const char* CommandFormName(CommandForm form) {
  switch (form) {
    case CommandForm::kPlain:
      return "plain";
    case CommandForm::kValue:
      return "value";
    case CommandForm::kPair:
      return "pair";
    case CommandForm::kFlag:
      return "flag";
    case CommandForm::kBlock:
      return "block";
  }
  return "?";
}

int16_t LoggedCommand::Value() const {
  int16_t v = 0;
  if (bytes.size() >= kCommandHeaderSize + 2) std::memcpy(&v, bytes.data() + kCommandHeaderSize, 2);
  return v;
}

int16_t LoggedCommand::PairB() const {
  int16_t v = 0;
  if (bytes.size() >= kCommandHeaderSize + 4) std::memcpy(&v, bytes.data() + kCommandHeaderSize + 2, 2);
  return v;
}

uint8_t LoggedCommand::Flag() const { return bytes.size() > kCommandHeaderSize ? bytes[kCommandHeaderSize] : 0; }

std::vector<uint8_t> LoggedCommand::BlockData() const {
  const int16_t length = BlockLength();
  if (length <= 0 || bytes.size() < kCommandHeaderSize + 2 + size_t(length)) return {};
  const uint8_t* data = bytes.data() + kCommandHeaderSize + 2;
  return std::vector<uint8_t>(data, data + length);
}

CommandLog::CommandLog() : host_(TheHost()) {
  // The log lives as long as its host, so the hook may keep `this`.
  host_.AddAfterMessageHook([this] { DeliverPending(); });
}

void CommandLog::SetDeferred(bool deferred) {
  deferred_ = deferred;
  if (!deferred_ && host_.MessagesInProgress().empty()) DeliverPending();
}

void CommandLog::Issue(const char* service, CommandForm form, uint32_t selector, int32_t subCode,
                       const void* payload, size_t payloadSize) {
  // The window whose message is running issued it; a command issued while
  // the window opens goes to the window the open returns.
  Handle target = nullptr;
  const auto& running = host_.MessagesInProgress();
  for (auto it = running.rbegin(); it != running.rend(); ++it) {
    if (it->local) {
      target = it->local;
      break;
    }
  }
  IssueTo(target, service, form, selector, subCode, payload, payloadSize);
}

void CommandLog::IssueTo(Handle target, const char* service, CommandForm form, uint32_t selector, int32_t subCode,
                         const void* payload, size_t payloadSize) {
  const std::optional<Host::CommandId> id = host_.CommandOfSelector(selector);
  if (!id) {
    host_.ReportProblem(std::string(service) + ": selector " + std::to_string(selector) + " was never given out");
    return;
  }
  LoggedCommand c;
  c.selector = selector;
  c.extensionId = id->extensionId;
  c.commandNumber = id->commandNumber;
  c.subCode = subCode;
  c.form = form;
  c.target = target;
  c.bytes.assign(kCommandHeaderSize + std::max(payloadSize, kMinPayload), 0);
  const int16_t hostField = static_cast<int16_t>(form);
  std::memcpy(c.bytes.data() + offsetof(CommandRecord, host), &hostField, 2);
  std::memcpy(c.bytes.data() + offsetof(CommandRecord, commandNumber), &c.commandNumber, 2);
  std::memcpy(c.bytes.data() + offsetof(CommandRecord, subCode), &subCode, 4);
  if (payloadSize) std::memcpy(c.bytes.data() + kCommandHeaderSize, payload, payloadSize);
  entries_.push_back(std::move(c));

  // Immediate: inside the issuing call. Deferred, or while the window that
  // issued it is still being opened: once the Main1 call in progress has
  // returned. With no call in progress the extension is idle: at once.
  const bool inCall = !host_.MessagesInProgress().empty();
  const bool opening = !target && inCall;
  if (opening || (deferred_ && inCall)) return;
  if (firstPending_ == entries_.size() - 1) {
    ++firstPending_;
    Deliver(entries_.back());
  } else if (host_.MessagesInProgress().empty()) {
    DeliverPending();  // issued by the host: what waits goes first, in order
  }
  // Otherwise older commands still wait: this one follows them when the
  // current call returns.
}

void CommandLog::Deliver(LoggedCommand& c) {
  Handle target = c.target;
  if (!target) {
    const std::vector<Handle>& open = host_.OpenWindowData();
    if (open.empty()) {
      c.state = LoggedCommand::State::kDropped;
      host_.ReportProblem("command " + std::to_string(c.commandNumber) + " of extension " +
                          std::to_string(c.extensionId) + ": no window is open to hand it back to");
      return;
    }
    target = open.back();
    c.target = target;
  }
  if (!IsOpen(host_, target)) {
    // Closed before its turn came: nothing is left to apply it to.
    c.state = LoggedCommand::State::kDropped;
    return;
  }
  c.state = LoggedCommand::State::kDelivered;
  sdk::Block8 block{target, c.Record()};
  ++delivering_;
  try {
    host_.Send(sdk::kMsgExecuteCommand, &block);
  } catch (...) {
    --delivering_;
    throw;
  }
  --delivering_;
}

void CommandLog::DeliverPending() {
  if (draining_) return;  // the outer drain goes on with what is added
  draining_ = true;
  try {
    // Entries never move in a deque that only grows at its end.
    while (firstPending_ < entries_.size()) {
      LoggedCommand& c = entries_[firstPending_++];
      if (c.state == LoggedCommand::State::kPending) Deliver(c);
    }
  } catch (...) {
    draining_ = false;
    throw;
  }
  draining_ = false;
}

size_t CommandLog::PendingCount() const {
  size_t n = 0;
  for (size_t i = firstPending_; i < entries_.size(); ++i) n += entries_[i].state == LoggedCommand::State::kPending;
  return n;
}

std::vector<const LoggedCommand*> CommandLog::EntriesOf(uint16_t commandNumber) const {
  std::vector<const LoggedCommand*> out;
  for (const LoggedCommand& c : entries_)
    if (c.commandNumber == commandNumber) out.push_back(&c);
  return out;
}

void CommandLog::Clear() {
  if (delivering_ || draining_) {
    host_.ReportProblem("CommandLog: the log cannot be cleared while a command is handed back");
    return;
  }
  entries_.clear();
  firstPending_ = 0;
}

PayloadFlipperProc CommandLog::FlipperOf(const LoggedCommand& command) const {
  return host_.FlipperOf(command.selector);
}

}  // namespace kymo

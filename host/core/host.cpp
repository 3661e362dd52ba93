/*
 * Holds the one live host of the process and the state that the service implementations read and
 * write through it. Messages go to the extension through Send, which hands over the service table,
 * tracks the calls in progress and the open windows, and runs the hooks once the outermost call is
 * back. While such a call runs, services come back into the same object to switch resource files,
 * number commands, look up values and record alerts or problems. The text helpers at the end
 * convert between Pascal strings and UTF-8 and make text fit for a terminal.
 */
#include "core/host.h"

#include <kymo/doc/utf8.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <toolbox/MemoryDebug.h>
#include <toolbox/Resources.h>
#include <toolbox/TextUtils.h>
#include <utility>

namespace kymo {
namespace {
Host* gCurrent = nullptr;
}  // namespace

Host::Host(HostOptions options) : options_(std::move(options)) {
  if (gCurrent) {
    std::fprintf(stderr, "kymo: a second host was created while one is alive\n");
    std::abort();
  }
  gCurrent = this;
  FillServiceTable(table_);
  TBSetScramble(options_.scramble);
}

Host::~Host() {
  CloseExtension();
  if (options_.scramble) TBSetScramble(false);
  // Members are destroyed after this body, so a component whose destructor calls TheHost() would
  // abort.
  gCurrent = nullptr;
}

Host* Host::Current() { return gCurrent; }

Host& TheHost() {
  if (!gCurrent) {
    std::fprintf(stderr, "kymo: a host service was called with no host alive\n");
    std::abort();
  }
  return *gCurrent;
}

// The flag is kept twice: AfterServiceCall and the destructor read the option, while the toolbox
// has its own switch.
void Host::SetScramble(bool on) {
  options_.scramble = on;
  TBSetScramble(on);
}

int32_t Host::Send(int16_t message, void* block) {
  if (!entry_) throw HostError("no extension is loaded");
  Handle local = nullptr;
  // The handle is copied out before the call, so the close step below does not depend on what the
  // extension leaves in the block.
  if (block && message >= sdk::kMsgCloseWindow && message <= sdk::kMsgDrawDialogItem)
    std::memcpy(&local, block, sizeof local);
  inProgress_.push_back({message, local});
  int32_t result = 0;
  try {
    result = entry_(message, block, &table_);
  } catch (...) {
    // Without this pop the stack would never become empty again and no later call would run the
    // hooks. A throwing call also skips the window bookkeeping and the hooks.
    inProgress_.pop_back();
    throw;
  }
  inProgress_.pop_back();
  // Going through uint32_t keeps a result with its top bit set from being sign-extended:
  // 0x80001000 stays that address instead of becoming 0xFFFFFFFF80001000 with 64-bit pointers.
  if (message == sdk::kMsgOpenWindow && result != 0)
    openLocals_.push_back(reinterpret_cast<Handle>(static_cast<uintptr_t>(static_cast<uint32_t>(result))));
  if (message == sdk::kMsgCloseWindow && local) std::erase(openLocals_, local);
  // Empty means the outermost call has returned. A hook that itself calls Send gets here again
  // when that call ends, so hooks must bear being re-entered.
  if (inProgress_.empty()) {
    // By index and by copy: a hook may add hooks.
    for (size_t i = 0; i < afterMessage_.size(); ++i) {
      std::function<void()> hook = afterMessage_[i];
      hook();
    }
  }
  return result;
}

std::string Host::ExtensionName(int32_t extensionId) const {
  if (HasExtension() && extensionId == options_.extensionId) return options_.extensionName;
  return {};
}

void Host::BeginResourceAccess(int32_t extensionId) {
  // Saved even when the identifier turns out to be unknown, so that the matching EndResourceAccess
  // still has an entry to pop and outer brackets stay paired.
  savedResFiles_.push_back(CurResFile());
  if (HasExtension() && extensionId == options_.extensionId && resFile_ != -1) {
    UseResFile(resFile_);
  } else {
    ReportProblem("HostBeginResourceAccess: no resource file for extension " + std::to_string(extensionId));
  }
}

void Host::EndResourceAccess(int32_t extensionId) {
  if (savedResFiles_.empty()) {
    ReportProblem("HostEndResourceAccess without HostBeginResourceAccess (extension " +
                  std::to_string(extensionId) + ")");
    return;
  }
  UseResFile(savedResFiles_.back());
  savedResFiles_.pop_back();
}

int32_t Host::CommandSelector(int32_t extensionId, uint16_t commandNumber) {
  auto key = std::make_pair(extensionId, commandNumber);
  auto found = selectors_.find(key);
  if (found != selectors_.end()) return found->second;
  // Checked before adding: with 32766 pairs stored the next one gets 32767, and after that a new
  // pair gets 0, which CommandOfSelector never resolves. Pairs already known still get their
  // selector.
  if (selectorCommands_.size() >= 32767) {
    ReportProblem("HostGetCommandSelector: no selectors left");
    return 0;
  }
  selectorCommands_.push_back({extensionId, commandNumber});
  int32_t selector = static_cast<int32_t>(selectorCommands_.size());
  selectors_.emplace(key, selector);
  return selector;
}

std::optional<Host::CommandId> Host::CommandOfSelector(uint32_t selector) const {
  if (selector == 0 || selector > selectorCommands_.size()) return std::nullopt;
  return selectorCommands_[selector - 1];
}

void Host::RegisterFlipper(uint32_t selector, PayloadFlipperProc flipper) {
  if (!CommandOfSelector(selector))
    ReportProblem("HostRegisterPayloadFlipper: selector " + std::to_string(selector) + " was never given out");
  // A later registration for the same selector replaces the earlier one.
  flippers_[selector] = flipper;
}

PayloadFlipperProc Host::FlipperOf(uint32_t selector) const {
  auto found = flippers_.find(selector);
  return found == flippers_.end() ? nullptr : found->second;
}

void Host::SetValueSource(int32_t selector, ValueSource source) { values_[selector] = std::move(source); }

std::optional<int32_t> Host::Value(int32_t selector) const {
  auto found = values_.find(selector);
  // A registered source wins over the defaults below; an empty function counts as none, since
  // calling it would throw.
  if (found != values_.end() && found->second) return found->second();
  switch (selector) {
    case sdk::kValueShowOnFirstActivate:
      return options_.showOnFirstActivate;
    case sdk::kValueModalFilter:
      return 0;  // no filter procedure until the dialogs provide one
    case sdk::kValueChannelCount:
      return 0;  // no document
    default:
      return std::nullopt;
  }
}

void Host::ShowAlert(const std::string& utf8) {
  // The stored text stays as given; only the copy for the terminal is escaped.
  alerts_.push_back(utf8);
  if (options_.echoMessages)
    std::fprintf(stderr, "%s alert: %s\n", options_.extensionName.c_str(), ForTerminal(utf8).c_str());
}

void Host::ShowNote(const std::string& utf8) {
  notes_.push_back(utf8);
  if (options_.echoMessages)
    std::fprintf(stderr, "%s note: %s\n", options_.extensionName.c_str(), ForTerminal(utf8).c_str());
}

std::vector<std::string> Host::TakeAlerts() { return std::exchange(alerts_, {}); }
std::vector<std::string> Host::TakeNotes() { return std::exchange(notes_, {}); }

void Host::ReportProblem(const std::string& text) {
  problems_.push_back(text);
  std::fprintf(stderr, "kymo: %s\n", text.c_str());
}

std::vector<std::string> Host::TakeProblems() { return std::exchange(problems_, {}); }

uint32_t Host::CallCount(int index) const {
  if (index < 0 || index >= kHostServiceCount) return 0;
  return calls_[static_cast<size_t>(index)];
}

void Host::ResetCallCounts() { calls_.fill(0); }

void Host::NoteServiceCall(int index) {
  if (index >= 0 && index < kHostServiceCount) ++calls_[static_cast<size_t>(index)];
}

void Host::AfterServiceCall() {
  if (options_.scramble) TBScrambleHandles();
}

std::string PascalToUTF8(ConstStr255Param text) {
  if (!text) return {};
  // Each Mac OS Roman byte becomes at most three UTF-8 bytes.
  char buffer[255 * 3 + 1];
  size_t n = MacRomanToUTF8(text + 1, text[0], buffer, sizeof buffer);
  // Keeps the length within the buffer, at most 765, whatever count the conversion returns.
  if (n >= sizeof buffer) n = sizeof buffer - 1;
  return std::string(buffer, n);
}

std::string ForTerminal(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  auto escape = [&out](unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  };
  const size_t size = utf8.size();
  for (size_t i = 0; i < size;) {
    uint32_t code = 0;
    // A length of 0 marks a byte that starts no valid sequence. For example, ESC becomes \x1B, and
    // U+0085, stored as C2 85, is escaped byte by byte as \xC2\x85.
    const size_t len = kymo::doc::Utf8Sequence(utf8, i, &code);
    // C0 and C1 controls (a one-byte or two-byte escape, a line break) and bytes that are
    // not text are shown, not acted on.
    if (len == 0 || code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      const size_t shown = std::max<size_t>(len, 1);  // a stray byte alone
      for (size_t k = 0; k < shown; ++k) escape(static_cast<unsigned char>(utf8[i + k]));
      i += shown;
    } else {
      out.append(utf8, i, len);
      i += len;
    }
  }
  return out;
}

// The caller's buffer must have room for 256 bytes, the length byte and up to 255 characters; no
// terminating zero is added.
void UTF8ToPascal(const std::string& utf8, StringPtr out) {
  unsigned char buffer[256];
  size_t n = UTF8ToMacRoman(utf8.c_str(), buffer, sizeof buffer);
  if (n > 255) n = 255;
  out[0] = static_cast<unsigned char>(n);
  for (size_t i = 0; i < n; ++i) out[i + 1] = buffer[i];
}

}  // namespace kymo

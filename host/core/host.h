// Kymo's core: one Host per process holds the service table it hands to the
// extension, the loaded bundle, and what the services record (alerts, call
// counts, command selectors, problems). Service implementations reach it
// through kymo::TheHost().
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <sdk/host_table.h>
#include <sdk/messages.h>

namespace kymo {

// Raised by the host's own operations (loading a bundle, sending without an
// extension); the text names the file and the problem.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostOptions {
  // Move every unlocked handle after each service call (use-after-move checks).
  bool scramble = false;
  // Alerts and notes also go to standard error ("Verimo alert: ...").
  bool echoMessages = false;
  // HostGetValue(100): show the window on its first activation.
  int32_t showOnFirstActivate = 1;
  // What the host calls the extension it loads, and the identifier it gives it.
  std::string extensionName = "Verimo";
  int16_t extensionId = 1;
};

// State that a service group keeps per host, without the core knowing it:
// TheHost().Component<MyGroupState>() creates it on first use.
class HostComponent {
 public:
  virtual ~HostComponent() = default;
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The host of this process, or nullptr.
  static Host* Current();

  HostTable* Table() { return &table_; }
  const HostOptions& Options() const { return options_; }
  void SetScramble(bool on);

  // ---- the extension ----
  // Loads DIR/libverimo.so and DIR/verimo.rsrc, then sends message 0 (the
  // identifier) and message 4 (flipper registration).
  void LoadBundle(const std::string& bundleDir);
  // The same with an entry point that is already in this process.
  void AttachExtension(Main1Proc entry, const std::string& resourceFile);
  bool HasExtension() const { return entry_ != nullptr; }
  int32_t Send(int16_t message, void* block = nullptr);
  int16_t ExtensionId() const { return options_.extensionId; }
  // The extension's resource file (its reference number), -1 when none.
  int16_t ExtensionResourceFile() const { return resFile_; }
  const std::string& LibraryPath() const { return libraryPath_; }
  const std::string& ResourcePath() const { return resourcePath_; }
  // Name of an extension by identifier; empty when unknown.
  std::string ExtensionName(int32_t extensionId) const;

  // ---- the Main1 calls in progress and the windows they opened ----
  // Send keeps them so that a service can tell which window the message it
  // runs in concerns (a command is handed back to that window).
  struct MessageInProgress {
    int16_t message;
    Handle local;  // the local data at the start of the block (messages 7 to 21), else NULL
  };
  const std::vector<MessageInProgress>& MessagesInProgress() const { return inProgress_; }
  // The local data message 6 returned that message 7 has not closed, oldest first.
  const std::vector<Handle>& OpenWindowData() const { return openLocals_; }
  // Run after every outermost Main1 call, in the order added (deferred
  // commands are handed back from here).
  void AddAfterMessageHook(std::function<void()> hook) { afterMessage_.push_back(std::move(hook)); }

  // ---- resource bracketing (628, 629) ----
  void BeginResourceAccess(int32_t extensionId);
  void EndResourceAccess(int32_t extensionId);
  size_t ResourceAccessDepth() const { return savedResFiles_.size(); }

  // ---- command selectors (630) and payload flippers (3) ----
  struct CommandId {
    int32_t extensionId;
    uint16_t commandNumber;
    bool operator==(const CommandId&) const = default;
  };
  // The same pair always gets the same selector; selectors are 1..32767.
  int32_t CommandSelector(int32_t extensionId, uint16_t commandNumber);
  std::optional<CommandId> CommandOfSelector(uint32_t selector) const;
  void RegisterFlipper(uint32_t selector, PayloadFlipperProc flipper);
  PayloadFlipperProc FlipperOf(uint32_t selector) const;

  // ---- HostGetValue (172) ----
  using ValueSource = std::function<int32_t()>;
  // A later layer (the document, the dialogs) answers a selector.
  void SetValueSource(int32_t selector, ValueSource source);
  std::optional<int32_t> Value(int32_t selector) const;

  // ---- messages to the user (81, 82): kept as UTF-8 ----
  void ShowAlert(const std::string& utf8);
  void ShowNote(const std::string& utf8);
  const std::vector<std::string>& Alerts() const { return alerts_; }
  const std::vector<std::string>& Notes() const { return notes_; }
  std::vector<std::string> TakeAlerts();
  std::vector<std::string> TakeNotes();

  // ---- what the host could not honour (unimplemented services, unknown
  // selectors, unbalanced brackets): printed to stderr and kept ----
  void ReportProblem(const std::string& text);
  const std::vector<std::string>& Problems() const { return problems_; }
  std::vector<std::string> TakeProblems();

  // ---- service calls ----
  uint32_t CallCount(int index) const;
  void ResetCallCounts();
  // Used by the table's entries around every call.
  void NoteServiceCall(int index);
  void AfterServiceCall();

  // ---- detached resources handed over (314) ----
  void KeepDetached(Handle h) { keptDetached_.push_back(h); }
  const std::vector<Handle>& KeptDetached() const { return keptDetached_; }

  template <typename T>
  T& Component() {
    auto& slot = components_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_unique<T>();
    return static_cast<T&>(*slot);
  }

 private:
  void OpenExtensionResources(const std::string& resourceFile);
  void StartExtension();
  void CloseExtension();

  HostOptions options_;
  HostTable table_{};
  std::array<uint32_t, kHostServiceCount> calls_{};

  void* library_ = nullptr;
  Main1Proc entry_ = nullptr;
  int16_t resFile_ = -1;
  std::string libraryPath_;
  std::string resourcePath_;
  std::vector<int16_t> savedResFiles_;
  std::vector<MessageInProgress> inProgress_;
  std::vector<Handle> openLocals_;
  std::vector<std::function<void()>> afterMessage_;

  std::map<std::pair<int32_t, uint16_t>, int32_t> selectors_;
  std::vector<CommandId> selectorCommands_;  // selector N at N - 1
  std::map<uint32_t, PayloadFlipperProc> flippers_;
  std::map<int32_t, ValueSource> values_;

  std::vector<std::string> alerts_;
  std::vector<std::string> notes_;
  std::vector<std::string> problems_;
  std::vector<Handle> keptDetached_;
  std::unordered_map<std::type_index, std::unique_ptr<HostComponent>> components_;
};

// The current host; aborts with a message when there is none (a service
// called after its host went away).
Host& TheHost();

// Fills a table: every index gets its service's entry, or a trap that
// reports "host service N is not implemented". Used by Host.
void FillServiceTable(HostTable& table);
// True when index has an implementation linked in.
bool ServiceImplemented(int index);

// Mac OS Roman Pascal string to UTF-8, and back (cut to 255 bytes).
std::string PascalToUTF8(ConstStr255Param text);
void UTF8ToPascal(const std::string& utf8, StringPtr out);
// Text from a resource or recording file made fit for a terminal line: control
// characters, C0 and C1 (an escape sequence, a line break), and bytes that are not
// UTF-8 shown as \xNN instead of acted on.
std::string ForTerminal(const std::string& utf8);

}  // namespace kymo

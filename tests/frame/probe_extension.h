// A VerimoExtension whose every operation records how it was called and
// answers what the test asks; armed, the operation of one message throws.
// Driven through DispatchMessage, it shows what Main1 does with each code.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/verimo_extension.h"

struct ProbeCall {
  std::string op;
  // Kept in the operation's parameter order, with numbers widened from their own types, so a
  // signed field stays negative and a Boolean byte of 0xFF reads as 255.
  std::vector<int64_t> args;  // pointers as their addresses
};

class ProbeExtension : public VerimoExtension {
 public:
  // Grows for as long as the probe lives and is never cleared here; a test that counts calls needs
  // a fresh probe for each case.
  std::vector<ProbeCall> calls;
  int64_t answer = 0;       // returned by operations that answer (truncated to their type)
  // The default -1 matches none of the numbers passed to Record, which are -100 and the codes 1 to
  // 21, so an unarmed probe does not throw.
  int throwOn = -1;          // message whose operation throws
  int throwKind = 0;         // 0 int, 1 std::runtime_error, 2 a class of our own
  int16_t cursorToWrite = 0; // written through AdjustCursor's pointer

  struct Unexpected {};

 private:
  // Goes through the unsigned uintptr_t so that a high address is not sign-extended: 0xF0000010
  // becomes 4026531856 and not a negative number.
  static int64_t P(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }
  // Shared by all the overrides. The call is stored before the throw, so a test can still see that
  // the operation was reached. When it throws, the override is left at once and its answer is not
  // returned.
  void Record(int message, const char* op, std::vector<int64_t> args) {
    calls.push_back({op, std::move(args)});
    if (message == throwOn) {
      if (throwKind == 1) throw std::runtime_error("probe");
      if (throwKind == 2) throw Unexpected{};
      // Thrown for any kind other than 1 or 2, including the default 0.
      throw 42;
    }
  }

 public:
  int32_t SettingsFlipper(void* data, uint32_t size, Boolean native) override {
    // Recorded under -100, outside the message codes 1 to 21, so arming one of those does not make
    // the flipper throw.
    Record(-100, "SettingsFlipper", {P(data), size, native});
    return static_cast<int32_t>(answer);
  }
  Boolean Message2Query() override {
    Record(2, "Message2Query", {});
    return static_cast<Boolean>(answer);
  }
  void RegisterFlippers() override { Record(4, "RegisterFlippers", {}); }
  int32_t Message5Query() override {
    Record(5, "Message5Query", {});
    return static_cast<int32_t>(answer);
  }
  void Message3Hook() override { Record(3, "Message3Hook", {}); }
  int32_t GetInterfaceVersion() override {
    Record(1, "GetInterfaceVersion", {});
    return static_cast<int32_t>(answer);
  }
  LocalDataType** OpenWindow() override {
    Record(6, "OpenWindow", {});
    // The answer is turned into a handle by its bits alone. It need not be a real one, because the
    // dispatch tests just compare the value returned.
    return reinterpret_cast<LocalDataType**>(static_cast<uintptr_t>(answer));
  }
  void CloseWindow(LocalDataType** h) override { Record(7, "CloseWindow", {P(h)}); }
  void ExecuteCommand(CommandRecord* c, LocalDataType** h) override { Record(8, "ExecuteCommand", {P(c), P(h)}); }
  void Notify(int16_t code, int16_t extra, int32_t value, LocalDataType** h) override {
    Record(9, "Notify", {code, extra, value, P(h)});
  }
  Boolean OwnsWindow(WindowRef w, LocalDataType** h) override {
    Record(10, "OwnsWindow", {P(w), P(h)});
    return static_cast<Boolean>(answer);
  }
  void UpdateWindow(WindowRef w, LocalDataType** h) override { Record(11, "UpdateWindow", {P(w), P(h)}); }
  void HandleGrow(WindowRef w, Point start, LocalDataType** h) override {
    // A Point is recorded as two numbers, vertical first; the expected lists in the dispatch tests
    // use the same order.
    Record(12, "HandleGrow", {P(w), start.v, start.h, P(h)});
  }
  void HandleZoom(WindowRef w, Boolean zoomIn, LocalDataType** h) override {
    Record(13, "HandleZoom", {P(w), zoomIn, P(h)});
  }
  void HandleContentClick(WindowRef w, int16_t part, ControlRef c, Point where, void* rest,
                          LocalDataType** h) override {
    // For `rest` the address alone is recorded, which shows where in the block the remaining data
    // starts without reading it.
    Record(14, "HandleContentClick", {P(w), part, P(c), where.v, where.h, P(rest), P(h)});
  }
  // Writes the cursor before recording, so the new value is already in the caller's memory when an
  // armed probe throws. A test depends on this order.
  void AdjustCursor(WindowRef w, Point where, int16_t* cursor, LocalDataType** h) override {
    *cursor = cursorToWrite;
    Record(15, "AdjustCursor", {P(w), where.v, where.h, P(cursor), P(h)});
  }
  void HandleActivate(WindowRef w, Boolean activating, LocalDataType** h) override {
    Record(16, "HandleActivate", {P(w), activating, P(h)});
  }
  void Idle(Boolean flag, LocalDataType** h) override { Record(18, "Idle", {flag, P(h)}); }
  void PrepareMenus(WindowRef w, int16_t ignored, sdk::MenuItemRecord* items, LocalDataType** h) override {
    Record(19, "PrepareMenus", {P(w), ignored, P(items), P(h)});
  }
  Boolean HandleKey(int32_t ignored, int8_t charCode, Boolean commandKey, int16_t* eventKind,
                    LocalDataType** h) override {
    // Records both the pointer and the value behind it, so eventKind must point at readable
    // memory. The character is signed here: a byte of 0x80 is recorded as -128.
    Record(20, "HandleKey", {ignored, charCode, commandKey, P(eventKind), *eventKind, P(h)});
    return static_cast<Boolean>(answer);
  }
  void HandleDialogItem(DialogRef d, int16_t item, LocalDataType** h) override {
    Record(17, "HandleDialogItem", {P(d), item, P(h)});
  }
  void DrawDialogItem(DialogRef d, int16_t item, LocalDataType** h) override {
    Record(21, "DrawDialogItem", {P(d), item, P(h)});
  }
};

// The analysis window's extension class and its single global object.
#pragma once
#include <cstdint>

#include "frame/extension_base.h"
#include "window/local_data.h"

// Each subsystem declares its overrides in its section below and defines them
// in its own folder (e.g. window/open_close.cpp defines
// VerimoExtension::OpenWindow). Operations not overridden keep the defaults
// of the base classes.
class VerimoExtension : public GeneralExtensionBase<LocalDataType**> {
 public:
  constexpr VerimoExtension() = default;

  // ---- frame/: byte order of the settings record, registration ----
  int32_t SettingsFlipper(void* data, uint32_t size, Boolean dataIsNative) override;
  Boolean Message2Query() override;
  void RegisterFlippers() override;
  void Message3Hook() override;

  // ---- window/: opening, closing, geometry and window events ----
  LocalDataType** OpenWindow() override;
  void CloseWindow(LocalDataType** local) override;
  Boolean OwnsWindow(WindowRef window, LocalDataType** local) override;
  void HandleGrow(WindowRef window, Point start, LocalDataType** local) override;
  void HandleZoom(WindowRef window, Boolean zoomIn, LocalDataType** local) override;
  void HandleActivate(WindowRef window, Boolean activating, LocalDataType** local) override;
  void PrepareMenus(WindowRef window, int16_t ignored, sdk::MenuItemRecord* items, LocalDataType** local) override;

  // ---- commands/: commands, settings, dialog, notifications, picture copy ----
  void Notify(int16_t code, int16_t extra, int32_t value, LocalDataType** local) override;
  void ExecuteCommand(CommandRecord* command, LocalDataType** local) override;
  void HandleDialogItem(DialogRef dialog, int16_t item, LocalDataType** local) override;
  void DrawDialogItem(DialogRef dialog, int16_t item, LocalDataType** local) override;

  // ---- data/ + analysis/: selection, extraction, axis, playback ----
  void Idle(Boolean flag, LocalDataType** local) override;

  // ---- display/: window update and rendering ----
  void UpdateWindow(WindowRef window, LocalDataType** local) override;

  // ---- interaction/: mouse and keyboard ----
  // (HandleContentClick, AdjustCursor, HandleKey)
};

// The one extension object, set up by static initialisation before the
// host's first call and never destroyed (its destructor is trivial).
extern VerimoExtension gExtension;

// The settings record's byte-order routine with the host's callback shape;
// it forwards to gExtension.SettingsFlipper.
int32_t SettingsFlipperCallback(void* data, int32_t reserved, uint32_t size, uint32_t toStorage);

// Command 3 carries the settings record as its parameter data.
constexpr int16_t kCommandApplySettingsRecord = 3;

// The extension's numbered commands. A user action that changes a setting,
// the playback state or the window's placement is issued to the host as one
// of these and applied only when the host hands it back (ExecuteCommand), so
// the host can record and replay every change.
#pragma once
#include <cstdint>
#include <sdk/records.h>
#include <toolbox/MacTypes.h>

#include "frame/extension_base.h"
#include "frame/verimo_extension.h"
#include "window/local_data.h"
#include "window/window.h"

// Numbers not in window/window.h (0, 11, 12, 16385) or frame/ (3).
constexpr int16_t kCommandAssignLeadChannel = 4;   // value form, sub-code: lead 1..6, value: channel
constexpr int16_t kCommandSetDisplayOption = 5;    // flag form, sub-code: dialog item 1..9 of the option
constexpr int16_t kCommandSetPlaybackSpeed = 6;    // value form, sub-code 16 (the speed item)
constexpr int16_t kCommandSetLoopStyle = 7;        // value form, loopStyle 1..3
constexpr int16_t kCommandSetZoom = 8;             // value form, zoom factor
constexpr int16_t kCommandSetPlaying = 9;          // flag form, 1 play, 0 stop
constexpr int16_t kCommandMoveWindow = 10;         // pair form, left and top of the content (global)
constexpr int16_t kCommandShowSettingsDialog = 16386;  // plain form

// The only sub-code command 6 acts on: the dialog's speed item.
constexpr int32_t kSpeedSubCode = 16;

// Limits the commands clamp to.
constexpr int16_t kMinLoopStyle = 1;
constexpr int16_t kMaxLoopStyle = 3;

// clamp(v, lo, hi) with the upper bound tested first: with hi < lo every v
// above hi gives hi.
constexpr int32_t ClampHighFirst(int32_t v, int32_t lo, int32_t hi) { return v > hi ? hi : (v < lo ? lo : v); }

// Issuing: the command's selector from the host, then the form's service.
// Nothing is applied here; the host hands the command back with message 8,
// possibly before these return.
void IssueCommand(ExtensionObject& extension, int16_t number, int32_t subCode);
void IssueCommandValue(ExtensionObject& extension, int16_t number, int32_t subCode, int16_t value);
void IssueCommandPair(ExtensionObject& extension, int16_t number, int32_t subCode, int16_t a, int16_t b);
void IssueCommandFlag(ExtensionObject& extension, int16_t number, int32_t subCode, Boolean flag);
void IssueCommandBlock(ExtensionObject& extension, int16_t number, int32_t subCode, int16_t length, const void* data);

// Command 3: a stored settings record (block payload) applied to the window.
void ApplySettingsRecord(const CommandRecord* command, LocalDataType** local);

// The record in the current resource file (the host's document), as 'ExtS'
// "Axis Settings", 52 bytes, big-endian. Store (on the save notifications 200
// and 202) writes it only when a command changed the settings since the
// window opened; Load (on 203 and 207) issues command 3 with it, or with an
// empty block when there is none of the right size.
void StoreSettings(LocalDataType** local, ExtensionObject& extension);
void LoadSettings(LocalDataType** local, ExtensionObject& extension);

// The analysis window's geometry and lifecycle helpers, used across the
// extension: layout of the controls and buttons, the bounds-changed handler,
// and small port helpers (global content rectangle, moving and sizing to a
// stored rectangle, invalidating, clipping, erasing, visibility).
#pragma once
#include <cstdint>
#include <toolbox/CarbonEvents.h>
#include <toolbox/Controls.h>
#include <toolbox/MacTypes.h>

#include "window/local_data.h"

// Resources of the window and its objects.
constexpr int16_t kUIStringsId = 2900;
constexpr int16_t kMessageStringsId = 2901;
constexpr int16_t kLabelStringsId = 2902;
constexpr int16_t kAnalysisWindowId = 2900;
constexpr int16_t kSettingsDialogId = 2910;
constexpr int16_t kChannelMenuId = 2900;
constexpr int16_t kLoopStyleMenuId = 2901;
constexpr int16_t kSettingsButtonId = 2900;
constexpr int16_t kScrollBarId = 2901;
constexpr int16_t kLeadTableId = 128;

// Kinds the host is told when a window is registered with it.
constexpr int32_t kHostKindAnalysisWindow = 1;
constexpr int32_t kHostKindDialogWindow = 4;

// Window size limits of the content, in pixels.
constexpr int16_t kMinContentWidth = 300;
constexpr int16_t kMinContentHeight = 200;
constexpr int16_t kMaxContentSize = 2000;

// The bottom strip and the right-hand column are this wide.
constexpr int16_t kStripSize = 15;

// Command numbers the window issues (their execution is elsewhere).
constexpr int16_t kCommandShowHideWindow = 0;
constexpr int16_t kCommandResizeWindow = 11;
constexpr int16_t kCommandZoomWindow = 12;
constexpr int16_t kCommandMenuShowWindow = 16385;

// The settings and state a newly opened window starts with; the window's
// objects, strings, channel count and lead table are left as they are.
void ApplyWindowDefaults(LocalDataType& d);

// Places the plot area, the controls and the four icon buttons from the
// window's port bounds, then brings the controls in line with the record.
void LayoutWindow(LocalDataType** local);

// Converts a minimum content size into the window's resize limits.
void SetMinimumContentSize(WindowRef window, float minimumWidth, float minimumHeight);
// Brings a window opened smaller than kMinContentWidth x kMinContentHeight (a window
// resource damaged or edited) up to that size, which the layout needs.
void EnsureMinimumContentSize(WindowRef window);

// Re-lays the window out after a size change; every event is passed on.
OSStatus BoundsChangedHandler(EventHandlerCallRef callRef, EventRef event, void* userData);

// The port bounds in global coordinates.
Rect GetGlobalContentRect(WindowRef window);
// Tells the host where the window is (a move to its own place).
void ReapplyWindowPosition(WindowRef window);
// Moves, sizes, shows or hides the window to match a stored global rectangle
// (its size kept within what a resize allows).
void ApplyWindowRect(WindowRef window, Boolean visible, Rect target);
// The top-left coordinate nearest `corner` from which `extent` pixels still end
// within 16-bit coordinates.
int16_t LastCornerFor(int16_t corner, int32_t extent);
// True when the port's visible region is not empty (or cannot be tested).
Boolean IsPortVisible(WindowRef window);
void InvalidateWholeWindow(WindowRef window);
void ClipToPortBounds(WindowRef window);
void ErasePortBounds(WindowRef window);
void DisposeActionProc(ControlActionUPP* actionProc);

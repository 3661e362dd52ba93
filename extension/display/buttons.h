// The window's four 16 x 16 icon buttons (play/stop, zoom in, zoom out, loop
// style), drawn by the extension itself from its icon families, the grow box,
// and the tracking of a pressed button.
#pragma once
#include <cstdint>
#include <toolbox/MacTypes.h>

#include "frame/extension_base.h"
#include "window/local_data.h"

// Icon family bases: icon = base + 2 * alternate + pressed.
constexpr int16_t kPlayIconBase = 2900;  // alternate: stop, while playing
constexpr int16_t kZoomInIconBase = 2910;
constexpr int16_t kZoomOutIconBase = 2912;
constexpr int16_t kLoopStyleIconBase = 2920;
constexpr int16_t kIconButtonSize = 16;

// The buttons, the controls' active state and the grow box, for the window
// shown active or inactive. Nothing for a window other than the analysis window.
void DrawWindowButtons(WindowRef window, Boolean active, LocalDataType** local, ExtensionObject& extension);
void DrawIconButton(const Rect& rect, int16_t base, Boolean alternate, Boolean pressed, Boolean enabled,
                    ExtensionObject& extension);
// Follows the mouse while the button is held, showing the button pressed
// while the mouse is over it; true when it is released over it.
Boolean TrackIconButton(Point mouse, const Rect& rect, int16_t base, Boolean alternate, ExtensionObject& extension);
// Lightens the rectangle towards the host's dimming colour.
void DimRect(const Rect& rect);

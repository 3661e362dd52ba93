// Appearance Manager stand-in: the theme drawing state of the current port
// (toolbox/quickdraw). The state is the port's pen (location, size, mode, pattern), its
// foreground and background colours and its text font, size, face and mode. The pen's
// visibility is not part of it (HidePen/ShowPen and OpenPicture/ClosePicture pair up on
// their own), and Normalize leaves the pen location where it is.
#pragma once
#include <toolbox/Quickdraw.h>

// Saves the current port's drawing state in a new record. paramErr without a port,
// memFullErr if no record can be allocated; *outState is NULL on failure.
TB_API OSStatus GetThemeDrawingState(ThemeDrawingState* outState);
// Pen normal (1 x 1, patCopy, solid), black on white, text font 0, size 0, face 0,
// mode srcOr. paramErr without a port.
TB_API OSStatus NormalizeThemeDrawingState(void);
// Restores a saved state into the current port; disposes of it when inDisposeNow.
TB_API OSStatus SetThemeDrawingState(ThemeDrawingState inState, Boolean inDisposeNow);
TB_API OSStatus DisposeThemeDrawingState(ThemeDrawingState inState);

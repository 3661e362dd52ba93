// Ports that the window manager and the host create and manage (toolbox/quickdraw).
// The offscreen port calls (TBNewOffscreenPort, ...) are in Quickdraw.h.
#pragma once
#include <toolbox/Quickdraw.h>

// A port for a window's content: bounds (0, 0, height, width), pixels white, visible
// region empty until the window manager sets it, global origin (0, 0).
// NULL for a negative or too large size (more than 16384 pixels a side).
TB_API GrafPtr TBNewWindowPort(int16_t width, int16_t height);
TB_API void TBDisposeWindowPort(GrafPtr port);
// Global coordinates of the top-left corner of the port bounds (LocalToGlobal maps the
// port bounds' top-left to this point).
TB_API void TBSetPortGlobalOrigin(GrafPtr port, Point globalTopLeft);
TB_API Point TBGetPortGlobalOrigin(GrafPtr port);
// The visible region, in the port's local coordinates (copied).
TB_API void TBSetPortVisRgn(GrafPtr port, RgnHandle visRgn);
// New size of the port bounds (top-left kept). The pixels that remain keep their values;
// new ones take the background colour. An offscreen port's visible region follows its
// bounds; a window port's is left to the window manager. false if the size is invalid.
TB_API Boolean TBResizePort(GrafPtr port, int16_t width, int16_t height);

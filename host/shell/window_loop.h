// Kymo's window loop: opens and closes the extension's window and routes what
// happens on the desktop to it. Updates (message 11, with the window's port
// current), activation changes (16), content clicks (14, with the control and
// part under the mouse), the grow box (12), the zoom box (13), the close box
// (notification 601), window drags (notification 600), cursor questions (15),
// keys (20), dialog items (17) and idle time (18). Dialogs are drawn by the
// host; their host-drawn items go to the extension as message 21.
//
// The same loop serves the command line, the interactive shell and the tests;
// only the input source differs (TBSetInputSource).
//
//   kymo::WindowLoop loop(host);
//   Handle local = loop.OpenWindow();   // message 6
//   loop.Run();                          // until the input source is exhausted
#pragma once
#include <cstdint>
#include <vector>

#include <sdk/blocks.h>
#include <toolbox/Events.h>
#include <toolbox/MacTypes.h>

#include "core/host.h"

namespace kymo {

class WindowLoop {
 public:
  explicit WindowLoop(Host& host);
  // Closes (message 7) every window still open.
  ~WindowLoop();
  WindowLoop(const WindowLoop&) = delete;
  WindowLoop& operator=(const WindowLoop&) = delete;

  // Message 6. The windows the extension registers while it opens belong to
  // the handle it returns. NULL when the open failed.
  Handle OpenWindow();
  // Message 7; the handle's windows are forgotten.
  void CloseWindow(Handle local);
  void CloseAll();
  // The windows this loop opened and has not closed.
  const std::vector<Handle>& OpenHandles() const { return open_; }

  // The handle of the open that registered the window, or NULL.
  Handle OwnerOf(WindowRef window);

  // If the window's update region is not empty: with its port current, message
  // 11 (a dialog is drawn by the host instead), and the region is emptied.
  // true when something was drawn.
  bool UpdateWindow(WindowRef window);
  // Every window with something to redraw, front to back, each once.
  int UpdateAll();
  // Message 16 to the windows that stopped and started being the front window.
  void TrackActivation();
  // Message 15 for the window under the mouse when the mouse has moved.
  void TrackCursor();
  // Message 18 to every open window.
  void Idle();

  // Waits at most sleepTicks for one event and routes it; activation, updates
  // and the cursor are brought up to date before and after. false when no
  // event came (idle time was given then).
  bool Step(uint32_t sleepTicks);
  // Steps until the input source is exhausted (or maxSteps), then once more for
  // what is left to draw. Each wait is at most sleepTicks, so a virtual clock
  // moves on while nothing happens.
  void Run(uint32_t sleepTicks = 1, uint32_t maxSteps = 1000000);

  // Message 19 to every open window for the front window (or `window`): the
  // host's two menu entries as the extension fills them.
  sdk::MenuItemRecord PrepareMenus(WindowRef window);

  // The last cursor code message 15 gave (0 the host's arrow, 2 and 11 the
  // extension's).
  int16_t Cursor() const { return cursor_; }
  // The window that last got message 16 with true.
  WindowRef ActiveWindow() const { return active_; }

 private:
  void Route(const EventRecord& e);
  void MouseDown(const EventRecord& e);
  void Key(const EventRecord& e);
  void SendActivate(WindowRef window, bool active);
  void Notify(Handle local, int16_t code, int32_t value);
  // Every open window's handle (also those opened before this loop existed).
  std::vector<Handle> OpenLocals();

  Host& host_;
  std::vector<Handle> open_;
  WindowRef active_ = nullptr;
  Point lastMouse_{-32768, -32768};
  int16_t cursor_ = 0;
};

}  // namespace kymo

// The toolbox stand-in's own calls (no classic names): the desktop and its compositor,
// the input source that modal tracking reads, the clock, the host's event queue, the
// scrap's file output and hooks for tests.
#pragma once
#include <toolbox/MacTypes.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Events.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/Scrap.h>
#include <toolbox/Windows.h>

#include <string>
#include <vector>

#define TB_CXX_API __attribute__((visibility("default")))

// ---------------------------------------------------------------------------------
// Desktop
// ---------------------------------------------------------------------------------

// The desktop is (0, 0, height, width) in global coordinates; 1600 x 1200 at start.
// Windows keep their places when it changes.
TB_API void TBSetDesktopSize(int16_t width, int16_t height);
TB_API void TBGetDesktopBounds(Rect* bounds);
TB_API void TBSetDesktopColor(const RGBColor* color);

// Draws the desktop (background, then every visible window back to front with its
// structure and content pixels, then an open pop-up menu or drag outline) into dst,
// whose local coordinates are taken as global ones. paramErr without a port.
TB_API OSErr TBCompositeDesktop(GrafPtr dst);
// The same into a PNG file of the whole desktop. TBLastToolboxError tells what failed.
TB_API OSErr TBWriteDesktopPNG(const char* path);
// One window alone: its content port's pixels, or structure and content together.
TB_API OSErr TBWriteWindowPNG(WindowRef window, const char* path, Boolean contentOnly);

// The window's update region (local coordinates), copied into rgn; and emptying it
// once the host has drawn.
TB_API void TBGetUpdateRegion(WindowRef window, RgnHandle rgn);
TB_API void TBClearUpdateRegion(WindowRef window);

// The rectangle of one part of a control (local coordinates); false when the control
// has no such part (or it is empty). For tests and for the shell's cursor feedback.
TB_API Boolean TBGetControlPartRect(ControlRef control, ControlPartCode part, Rect* rect);

// Classic click handling of a dialog for the host's modal and modeless loops: the
// enabled item under the local point, tracked with TrackControl when it is a control;
// its item number when it was hit (released inside), else 0.
TB_API DialogItemIndex TBDialogHitItem(DialogRef dialog, Point localPoint);

// ---------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------

enum class TBInputKind : uint8_t { kMouseDown, kMouseUp, kMouseMove, kKeyDown, kKeyUp, kAutoKey, kCapture };

struct TBInputEvent {
  TBInputKind kind = TBInputKind::kMouseMove;
  uint32_t when = 0;           // tick
  Point where{0, 0};           // global; mouse events only
  EventModifiers modifiers = 0;  // cmdKey, shiftKey, optionKey, controlKey
  uint8_t charCode = 0;        // key events
  uint8_t keyCode = 0;
  std::string path;            // kCapture: where to write the desktop as PNG
};

constexpr uint32_t kTBNoDeadline = 0xFFFFFFFFu;

// Where the mouse, the keys and (for a scripted source) the passing of time come from.
// Modal tracking (TrackControl, GrowWindow, DragWindow, PopUpMenuSelect, StillDown, ...)
// and the event queue read the installed source and nothing else.
class TB_CXX_API TBInputSource {
 public:
  virtual ~TBInputSource();
  // The next event due by tick `deadline` (kTBNoDeadline: however long it takes): true
  // with *out filled. false when none came by then (the clock then reads `deadline` or
  // later); a source may also return false earlier, e.g. to let its window repaint.
  virtual bool Next(uint32_t deadline, TBInputEvent* out) = 0;
  // True when no event will ever come again: the mouse is then released where it is.
  virtual bool Exhausted() const { return false; }
};

// A scripted session. Events come in order; with the virtual clock each one advances
// the clock to its tick (an event already due comes at once), and waiting for a deadline
// advances it to the deadline. With the real clock the source sleeps until the tick.
//
// Text form, one event a line, '#' starts a comment:
//   TICK down H V [MODS]     press at global (H, V)
//   TICK move H V            move
//   TICK up [H V]            release (where the mouse is when no point is given)
//   TICK key KEY [MODS]      key down; also keyup and autokey
//   TICK capture PATH        write the desktop as PNG (the rest of the line is the path)
// TICK is a tick number or +N (N ticks after the previous event). KEY is one character
// in single quotes ('a'), a decimal character code, or one of left right up down pageup
// pagedown home end space return enter tab escape delete backspace. MODS are cmd shift
// option control.
class TB_CXX_API TBScriptedInput : public TBInputSource {
 public:
  void Add(const TBInputEvent& e);
  void Press(uint32_t tick, Point where, EventModifiers modifiers = 0);
  void MoveTo(uint32_t tick, Point where);
  void Release(uint32_t tick, Point where);
  void Release(uint32_t tick);  // where the mouse is then
  void Key(uint32_t tick, uint8_t charCode, EventModifiers modifiers = 0, uint8_t keyCode = 0);
  void Capture(uint32_t tick, const std::string& path);
  size_t Remaining() const;
  void Clear();

  // Adds the events of a script; false with "line N: reason" in *error (nothing added).
  bool Parse(const std::string& text, std::string* error);
  // The same from a file; the error names the file.
  bool Load(const std::string& path, std::string* error);

  bool Next(uint32_t deadline, TBInputEvent* out) override;
  bool Exhausted() const override;

 private:
  struct Entry {
    TBInputEvent event;
    bool atMouse = false;  // a release without a point
  };
  std::vector<Entry> events_;
  size_t next_ = 0;
};

// Not owned; NULL for none (no input ever comes). The source must outlive its use.
TB_CXX_API void TBSetInputSource(TBInputSource* source);
TB_CXX_API TBInputSource* TBGetInputSource();
// The mouse as the input layer knows it (tests may place it directly).
TB_API void TBSetMouse(Point globalWhere, Boolean buttonDown);

// ---------------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------------

// The virtual clock starts at the tick the real clock shows when it is switched on;
// switching back, the real clock goes on from the virtual one's value.
TB_API void TBUseVirtualClock(Boolean useVirtual);
TB_API Boolean TBIsVirtualClock(void);
// Virtual clock only (the real one ignores them).
TB_API void TBAdvanceTicks(uint32_t ticks);
TB_API void TBSetTicks(uint32_t ticks);

// ---------------------------------------------------------------------------------
// The host's event queue
// ---------------------------------------------------------------------------------

// Queues an event after those waiting (at most 64 wait; the oldest is dropped).
TB_API Boolean TBPostEvent(const EventRecord* event);
// The next event of a kind in mask: posted or arrived from the input source, in order;
// then an update event for the frontmost visible window with a non-empty update region.
// Waits at most sleepTicks for input. false and a null event when nothing matched.
TB_API Boolean TBNextEvent(EventMask mask, EventRecord* event, uint32_t sleepTicks);
TB_API void TBFlushEventQueue(void);

// ---------------------------------------------------------------------------------
// Scrap
// ---------------------------------------------------------------------------------

// Writes one flavour's bytes to a file, atomically (a temporary file renamed over the
// path); with pictHeader the 512 zero bytes of a PICT file come first.
// scrapFlavorNotFoundErr when the clipboard has no such flavour, ioErr when the file
// cannot be written (*error then says why, naming the file).
TB_CXX_API OSStatus TBWriteScrapFlavorToFile(ScrapFlavorType type, const std::string& path, bool pictHeader,
                                             std::string* error = nullptr);

enum class TBScrapCall : uint8_t {
  kClearCurrentScrap,
  kGetCurrentScrap,
  kPutScrapFlavor,
  kGetScrapFlavorSize,
  kGetScrapFlavorData,
  kWriteFlavorToFile,
};
// The next `times` calls (-1: every call until set again) fail with err; noErr clears.
TB_CXX_API void TBInjectScrapError(TBScrapCall call, OSStatus err, int32_t times = 1);
// Empties the clipboard and clears injected errors.
TB_API void TBResetScrap(void);

// ---------------------------------------------------------------------------------
// Errors and tests
// ---------------------------------------------------------------------------------

// The last problem a toolbox call met with outside input ("'DITL' 2910: item 5 runs
// past the end of the resource (..."), or "" when there was none.
TB_API const char* TBLastToolboxError(void);
TB_API void TBClearToolboxError(void);
// Called with each such message (default: printed on standard error); NULL: silent.
TB_API void TBSetToolboxErrorReporter(void (*reporter)(const char* message));

// Disposes of every window, dialog and menu in the menu list, empties the event queue,
// drops the input source and puts the mouse up at (0, 0). The clock is left alone.
TB_API void TBResetDesktop(void);
TB_API int32_t TBCountWindows(void);
// Procedure pointers made by New...UPP and not yet disposed of (all kinds together).
TB_API int32_t TBLiveUPPCount(void);

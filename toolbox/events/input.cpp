// The input layer: the installed input source, the mouse as it last reported, the
// scripted source and the mouse calls of the Event Manager.
#include "events/events_internal.h"

#include <toolbox/Quickdraw.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Turns input from the installed source into mouse state and queued events, and supplies a source
// that plays back a script. Poll asks the source for its next event up to a deadline; Apply then
// records the mouse, queues button and key events or writes a capture. The mouse calls read the
// shared gMouse after polling or draining, so they see input that has come due. The scripted
// source parses lines into entries in tick order and hands them out one at a time, moving or
// waiting on the clock until each is due.
tbev::MouseState gMouse;
// Not owned: nothing here deletes it, so a source must outlive its time as the installed one. Null
// means no source.
TBInputSource* gSource = nullptr;

// Waits until the clock reads `tick`: the virtual clock jumps there, the real one is
// waited for.
void WaitUntil(uint32_t tick) {
  if (TBIsVirtualClock()) {
    // Moves the clock forward only; a tick already passed leaves it alone.
    if (TickCount() < tick) TBSetTicks(tick);
    return;
  }
  for (;;) {
    uint32_t now = TickCount();
    if (now >= tick) return;
    uint32_t ticks = tick - now;
    // Sleeps in short steps and reads the clock again each round, as a tick is a little under 17
    // ms: 2 ticks left sleep 34 ms, 10 sleep 50 ms and go round again.
    std::this_thread::sleep_for(std::chrono::milliseconds(ticks > 3 ? 50 : 17 * ticks));
  }
}

// The classic flag is inverted: btnState is set while the button is up.
EventModifiers ButtonBit() { return gMouse.down ? 0 : btnState; }

void Apply(const TBInputEvent& e) {
  EventRecord r{};
  r.when = e.when;
  switch (e.kind) {
    case TBInputKind::kMouseDown:
    case TBInputKind::kMouseUp:
      gMouse.where = e.where;
      // Must be stored before ButtonBit is called below, so that a press is queued without
      // btnState and a release with it.
      gMouse.down = e.kind == TBInputKind::kMouseDown;
      gMouse.modifiers = e.modifiers;
      r.what = gMouse.down ? mouseDown : mouseUp;
      r.where = e.where;
      r.modifiers = e.modifiers | ButtonBit();
      tbev::QueueInputEvent(r);
      break;
    case TBInputKind::kMouseMove:
      // Moves just update the position and queue nothing; trackers read it through Mouse or
      // GetMouse.
      gMouse.where = e.where;
      break;
    case TBInputKind::kKeyDown:
    case TBInputKind::kKeyUp:
    case TBInputKind::kAutoKey:
      gMouse.modifiers = e.modifiers;
      r.what = e.kind == TBInputKind::kKeyDown ? keyDown : e.kind == TBInputKind::kKeyUp ? keyUp : autoKey;
      // Character code in the low byte, key code in the next: the left arrow, 28 with key 0x7B,
      // gives 0x7B1C.
      r.message = uint32_t(e.charCode) | (uint32_t(e.keyCode) << 8);
      r.where = gMouse.where;
      r.modifiers = e.modifiers | ButtonBit();
      tbev::QueueInputEvent(r);
      break;
    case TBInputKind::kCapture:
      if (TBWriteDesktopPNG(e.path.c_str()) != noErr) {
        // TBWriteDesktopPNG reported the reason already.
      }
      break;
  }
}

}  // namespace

TBInputSource::~TBInputSource() = default;

namespace tbev {

const MouseState& Mouse() { return gMouse; }

bool Poll(uint32_t deadline, TBInputEvent* out) {
  for (;;) {
    TBInputSource* src = gSource;
    if (!src || src->Exhausted()) {
      // Only a poll that would wait lets go of the mouse: taking what is due does not.
      if (gMouse.down && deadline > TickCount()) {
        TBInputEvent up;
        up.kind = TBInputKind::kMouseUp;
        up.when = TickCount();
        up.where = gMouse.where;
        up.modifiers = gMouse.modifiers;
        // Goes through Apply like real input, which also clears gMouse.down, so the next poll does
        // not make another release.
        Apply(up);
        if (out) *out = up;
        return true;
      }
      if (!src) return false;
    }
    TBInputEvent e;
    // An exhausted source is still asked when the button is up, because Next is what spends the
    // time up to the deadline.
    if (!src->Next(deadline, &e)) return false;
    Apply(e);
    // Captures are finished once applied, so the loop asks again with the same deadline.
    if (e.kind == TBInputKind::kCapture) continue;
    if (out) *out = std::move(e);
    return true;
  }
}

void Drain() {
  // Bounded so that a source that keeps producing "due" events cannot hold us here.
  for (int i = 0; i < 100000; ++i) {
    if (!Poll(TickCount(), nullptr)) return;
  }
}

}  // namespace tbev

TB_CXX_API void TBSetInputSource(TBInputSource* source) { gSource = source; }
TB_CXX_API TBInputSource* TBGetInputSource() { return gSource; }

TB_API void TBSetMouse(Point globalWhere, Boolean buttonDown) {
  // Changes the state directly and queues no event. The modifiers keep their last value.
  gMouse.where = globalWhere;
  gMouse.down = buttonDown != 0;
}

TB_API Boolean Button(void) {
  // While the button is held, this waits for one event, so a loop on Button lets time pass and
  // eventually sees the release. With the button up it takes what is due and returns without
  // waiting.
  if (gMouse.down) {
    tbev::Poll(kTBNoDeadline, nullptr);
  } else {
    tbev::Drain();
  }
  return gMouse.down;
}

TB_API Boolean StillDown(void) {
  // A queued press or release means the original press is over, even if the button is down again
  // by now.
  if (tbev::HasPendingMouseEvent() || !gMouse.down) return false;
  tbev::Poll(kTBNoDeadline, nullptr);
  // Tested again because the poll may just have queued the release.
  return gMouse.down && !tbev::HasPendingMouseEvent();
}

TB_API Boolean WaitMouseUp(void) {
  if (StillDown()) return true;
  // Removes the release that ended the tracking, so the event loop does not see it; StillDown
  // leaves it queued.
  tbev::TakeMouseUp();
  return false;
}

TB_API void GetGlobalMouse(Point* globalMouse) {
  if (!globalMouse) return;
  tbev::Drain();
  *globalMouse = gMouse.where;
}

TB_API void GetMouse(Point* mouseLoc) {
  if (!mouseLoc) return;
  GetGlobalMouse(mouseLoc);
  GrafPtr port = nullptr;
  GetPort(&port);
  // Without a current port the point stays in global coordinates.
  if (port) GlobalToLocal(mouseLoc);
}

TB_API EventModifiers GetCurrentKeyModifiers(void) { return gMouse.modifiers; }

// ---------------------------------------------------------------------------------
// Scripted input
// ---------------------------------------------------------------------------------

void TBScriptedInput::Add(const TBInputEvent& e) { events_.push_back({e, false}); }

void TBScriptedInput::Press(uint32_t tick, Point where, EventModifiers modifiers) {
  TBInputEvent e;
  e.kind = TBInputKind::kMouseDown;
  e.when = tick;
  e.where = where;
  e.modifiers = modifiers;
  Add(e);
}

void TBScriptedInput::MoveTo(uint32_t tick, Point where) {
  TBInputEvent e;
  e.kind = TBInputKind::kMouseMove;
  e.when = tick;
  e.where = where;
  Add(e);
}

void TBScriptedInput::Release(uint32_t tick, Point where) {
  TBInputEvent e;
  e.kind = TBInputKind::kMouseUp;
  e.when = tick;
  e.where = where;
  Add(e);
}

void TBScriptedInput::Release(uint32_t tick) {
  TBInputEvent e;
  e.kind = TBInputKind::kMouseUp;
  e.when = tick;
  // The flag leaves the position open; Next fills in where the mouse is at delivery.
  events_.push_back({e, true});
}

void TBScriptedInput::Key(uint32_t tick, uint8_t charCode, EventModifiers modifiers, uint8_t keyCode) {
  TBInputEvent e;
  e.kind = TBInputKind::kKeyDown;
  e.when = tick;
  e.charCode = charCode;
  e.keyCode = keyCode;
  e.modifiers = modifiers;
  Add(e);
}

void TBScriptedInput::Capture(uint32_t tick, const std::string& path) {
  TBInputEvent e;
  e.kind = TBInputKind::kCapture;
  e.when = tick;
  e.path = path;
  Add(e);
}

size_t TBScriptedInput::Remaining() const { return events_.size() - next_; }

void TBScriptedInput::Clear() {
  events_.clear();
  // Must be reset along with the list, or Remaining would subtract a larger number from zero and
  // wrap.
  next_ = 0;
}

bool TBScriptedInput::Exhausted() const { return next_ >= events_.size(); }

bool TBScriptedInput::Next(uint32_t deadline, TBInputEvent* out) {
  if (Exhausted()) {
    // With no deadline there is nothing to wait for, so it returns at once instead of blocking
    // forever.
    if (deadline != kTBNoDeadline) WaitUntil(deadline);
    return false;
  }
  const Entry& entry = events_[next_];
  // The entry stays for a later call. For one at tick 120, a deadline of 100 brings the clock to
  // 100 and returns false; a deadline of 150 stops at 120 and delivers it.
  if (entry.event.when > deadline) {
    WaitUntil(deadline);
    return false;
  }
  WaitUntil(entry.event.when);
  *out = entry.event;
  // Read before Poll applies this event, so it is the position left by the previous one.
  if (entry.atMouse) out->where = gMouse.where;
  ++next_;
  return true;
}

namespace {

struct KeyName {
  const char* name;
  uint8_t charCode;
  uint8_t keyCode;
};

// Character codes of the classic keyboard and the key codes of those keys.
constexpr KeyName kKeyNames[] = {
    {"left", 28, 0x7B},  {"right", 29, 0x7C},    {"up", 30, 0x7E},     {"down", 31, 0x7D},
    {"pageup", 11, 0x74}, {"pagedown", 12, 0x79}, {"home", 1, 0x73},    {"end", 4, 0x77},
    {"space", 32, 0x31}, {"return", 13, 0x24},   {"enter", 3, 0x4C},   {"tab", 9, 0x30},
    {"escape", 27, 0x35}, {"delete", 127, 0x75}, {"backspace", 8, 0x33},
};

// Splits one script line at white space, with a cursor that moves forward as pieces are read. It
// keeps a reference to the line, so the string must outlive the parser and stay unchanged.
class LineParser {
 public:
  explicit LineParser(const std::string& s) : s_(s) {}

  void SkipSpace() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool AtEnd() {
    SkipSpace();
    return i_ >= s_.size();
  }
  std::string Word() {
    SkipSpace();
    size_t start = i_;
    while (i_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    return s_.substr(start, i_ - start);
  }
  std::string Rest() {
    SkipSpace();
    std::string r = s_.substr(i_);
    while (!r.empty() && std::isspace(static_cast<unsigned char>(r.back()))) r.pop_back();
    i_ = s_.size();
    return r;
  }
  // A quoted character 'x' at the cursor.
  bool QuotedChar(uint8_t* c) {
    SkipSpace();
    // Takes exactly three characters, so ' ' works as a quoted space although spaces otherwise
    // split words. On failure the cursor stays put.
    if (i_ + 2 < s_.size() && s_[i_] == '\'' && s_[i_ + 2] == '\'') {
      *c = static_cast<uint8_t>(s_[i_ + 1]);
      i_ += 3;
      return true;
    }
    return false;
  }
  bool PeekQuote() {
    SkipSpace();
    return i_ < s_.size() && s_[i_] == '\'';
  }

 private:
  const std::string& s_;
  size_t i_ = 0;
};

bool ParseInt(const std::string& w, long long lo, long long hi, long long* out) {
  if (w.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow only through errno and does not clear it on success, so an old error
  // would reject a good number.
  errno = 0;
  long long v = std::strtoll(w.c_str(), &end, 10);
  // A non-null *end means trailing text, so "12x" is refused rather than read as 12.
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

bool TBScriptedInput::Parse(const std::string& text, std::string* error) {
  // Collected apart and appended only after the whole text has parsed, so an error leaves the
  // existing events untouched.
  std::vector<Entry> parsed;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  // Relative ticks continue from the events already added.
  uint32_t last = events_.empty() ? 0 : events_.back().event.when;
  // Returns false so that callers can report and leave in one statement; lineNo is captured by
  // reference and gives the current line.
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    LineParser p(raw);
    std::string tickWord = p.Word();
    if (tickWord.empty() || tickWord[0] == '#') continue;
    // A '#' after the action ends the line, except within a capture path.
    long long tick = 0;
    bool relative = tickWord[0] == '+';
    if (!ParseInt(relative ? tickWord.substr(1) : tickWord, 0, 0xFFFFFFFELL, &tick))
      return fail("expected a tick number or +N, found '" + tickWord + "'");
    // After an event at tick 100, "+20" means 120. The sum is 64-bit, so it cannot wrap before the
    // range check below.
    if (relative) tick += last;
    if (tick > 0xFFFFFFFELL) return fail("tick " + std::to_string(tick) + " is too large");
    // Next looks only at the entry at its cursor, so ticks must not go backwards. Equal ticks are
    // fine and play in script order.
    if (tick < last) return fail("tick " + std::to_string(tick) + " comes before the previous event's tick " +
                                 std::to_string(last));
    last = static_cast<uint32_t>(tick);
    std::string action = p.Word();
    Entry entry;
    TBInputEvent& e = entry.event;
    e.when = last;
    auto point = [&](const char* what) -> bool {
      long long h, v;
      std::string hw = p.Word(), vw = p.Word();
      if (!ParseInt(hw, -32768, 32767, &h) || !ParseInt(vw, -32768, 32767, &v)) {
        fail(std::string(what) + " needs a point H V (16-bit integers), found '" + hw + " " + vw + "'");
        return false;
      }
      // Scripts give horizontal first, but Point stores vertical first: "down 100 50" becomes
      // Point{50, 100}.
      e.where = Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
      return true;
    };
    auto modifiers = [&]() -> bool {
      while (!p.AtEnd()) {
        std::string m = p.Word();
        // The word cannot be empty here, since AtEnd was just false, so reading its first
        // character is valid.
        if (m[0] == '#') {
          p.Rest();
          break;
        }
        if (m == "cmd") e.modifiers |= cmdKey;
        else if (m == "shift") e.modifiers |= shiftKey;
        else if (m == "option") e.modifiers |= optionKey;
        else if (m == "control") e.modifiers |= controlKey;
        else {
          fail("unknown modifier '" + m + "' (cmd, shift, option, control)");
          return false;
        }
      }
      return true;
    };
    if (action == "down") {
      e.kind = TBInputKind::kMouseDown;
      if (!point("down") || !modifiers()) return false;
    } else if (action == "move") {
      e.kind = TBInputKind::kMouseMove;
      if (!point("move")) return false;
      if (!p.AtEnd() && p.Word()[0] != '#') return fail("move takes only a point");
    } else if (action == "up") {
      e.kind = TBInputKind::kMouseUp;
      if (p.AtEnd()) {
        entry.atMouse = true;
      } else {
        if (!point("up")) return false;
        if (!modifiers()) return false;
      }
    } else if (action == "key" || action == "keyup" || action == "autokey") {
      e.kind = action == "key" ? TBInputKind::kKeyDown : action == "keyup" ? TBInputKind::kKeyUp : TBInputKind::kAutoKey;
      uint8_t c = 0;
      if (p.PeekQuote()) {
        if (!p.QuotedChar(&c)) return fail(action + ": a quoted key is one character, as 'a'");
        e.charCode = c;
      } else {
        std::string k = p.Word();
        long long code;
        bool named = false;
        // A named key sets both codes; a quoted character or a number sets just the character
        // code.
        for (const KeyName& n : kKeyNames) {
          if (k == n.name) {
            e.charCode = n.charCode;
            e.keyCode = n.keyCode;
            named = true;
          }
        }
        if (!named) {
          // A bare number is a character code, not a digit key: 5 means code 5, while the digit is
          // written '5', code 53.
          if (!ParseInt(k, 0, 255, &code))
            return fail(action + " needs a key: 'x', a character code 0-255 or a key name, found '" + k + "'");
          e.charCode = static_cast<uint8_t>(code);
        }
      }
      if (!modifiers()) return false;
    } else if (action == "capture") {
      e.kind = TBInputKind::kCapture;
      // Takes the remainder of the line, so the path may contain spaces; white space at its ends
      // is trimmed.
      e.path = p.Rest();
      if (e.path.empty()) return fail("capture needs a file path");
    } else if (action.empty()) {
      return fail("expected an action after the tick (down, move, up, key, keyup, autokey, capture)");
    } else {
      return fail("unknown action '" + action + "' (down, move, up, key, keyup, autokey, capture)");
    }
    parsed.push_back(std::move(entry));
  }
  // The cursor is left alone, so text parsed after playback has finished continues from the new
  // entries.
  events_.insert(events_.end(), parsed.begin(), parsed.end());
  return true;
}

bool TBScriptedInput::Load(const std::string& path, std::string* error) {
  // Binary mode keeps carriage returns, which the line parser treats as white space, so files with
  // CRLF line ends parse too.
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = path + ": cannot be opened";
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  std::string why;
  if (!Parse(ss.str(), &why)) {
    if (error) *error = path + ": " + why;
    return false;
  }
  return true;
}

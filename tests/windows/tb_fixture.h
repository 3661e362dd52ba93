// Shared setup for the window, control, menu, dialog and event tests: a fresh desktop,
// the virtual clock, a scripted input source and resource files built in memory.
#pragma once
#include <gtest/gtest.h>

#include <toolbox/CarbonEvents.h>
#include <toolbox/Controls.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Events.h>
#include <toolbox/Menus.h>
#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>
#include <toolbox/Scrap.h>
#include <toolbox/TBDesktop.h>
#include <toolbox/Windows.h>

#include "resources/resfile.h"

#include <cstring>
#include <string>
#include <vector>

namespace tbtest {

// A Pascal string built from a C string.
struct PStr {
  // One length byte and up to 255 characters.
  unsigned char s[256];
  // Longer text is cut, so 300 characters become 255. No terminating zero is stored.
  explicit PStr(const std::string& text) {
    size_t n = text.size() > 255 ? 255 : text.size();
    s[0] = static_cast<unsigned char>(n);
    std::memcpy(s + 1, text.data(), n);
  }
  // The pointer leads into this object, so one taken from a temporary PStr is good only for the
  // call it is passed to.
  operator const unsigned char*() const { return s; }
};

inline std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Takes left and top first, while the Rect fields are in the order top, left, bottom, right.
inline Rect R(int left, int top, int right, int bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}
// Takes h before v, the reverse of the field order in Point.
inline Point P(int h, int v) { return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}; }

// Big-endian resource bytes.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& U8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  // High byte first: 2900, which is 0x0B54, becomes 0B 54.
  Bytes& U16(uint16_t x) { return U8(x >> 8).U8(x & 0xFF); }
  Bytes& U32(uint32_t x) { return U16(x >> 16).U16(x & 0xFFFF); }
  // Keeps the resource order of top, left, bottom, right, unlike R. Negative values keep their
  // two's complement bits, so -1 is stored as FF FF.
  Bytes& Rect(int top, int left, int bottom, int right) {
    return U16(static_cast<uint16_t>(top)).U16(static_cast<uint16_t>(left)).U16(static_cast<uint16_t>(bottom))
        .U16(static_cast<uint16_t>(right));
  }
  // The length is a single byte, so the text must be no longer than 255 for it to match.
  Bytes& Str(const std::string& s) {
    U8(static_cast<uint8_t>(s.size()));
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  // Pads to an even length, counted from the start of the resource.
  Bytes& Align() {
    if (v.size() & 1) U8(0);
    return *this;
  }
};

inline std::vector<uint8_t> Wind(int top, int left, int bottom, int right, int16_t procID, bool visible,
                                 bool goAway, const std::string& title, int32_t refCon = 0) {
  Bytes b;
  b.Rect(top, left, bottom, right).U16(static_cast<uint16_t>(procID)).U8(visible).U8(0).U8(goAway).U8(0);
  b.U32(static_cast<uint32_t>(refCon)).Str(title).Align().U16(0);
  return b.v;
}

// The maximum comes before the minimum, here and in the stored bytes, the opposite of NewControl.
// A pop-up therefore passes 0 and then its menu id.
inline std::vector<uint8_t> Cntl(int top, int left, int bottom, int right, int16_t value, bool visible, int16_t max,
                                 int16_t min, int16_t procID, const std::string& title, int32_t refCon = 0) {
  Bytes b;
  b.Rect(top, left, bottom, right).U16(static_cast<uint16_t>(value)).U8(visible).U8(0);
  b.U16(static_cast<uint16_t>(max)).U16(static_cast<uint16_t>(min)).U16(static_cast<uint16_t>(procID));
  b.U32(static_cast<uint32_t>(refCon)).Str(title);
  return b.v;
}

struct MenuItemSpec {
  std::string text;
  bool enabled = true;
};

inline std::vector<uint8_t> Menu(int16_t id, const std::string& title, const std::vector<MenuItemSpec>& items) {
  uint32_t flags = 0xFFFFFFFFu;
  // Bit 0 enables the whole menu and bit i + 1 the item at index i: disabling index 3 clears bit
  // 4. Later items have no bit, so enabled = false has no effect on them.
  for (size_t i = 0; i < items.size() && i < 31; ++i)
    if (!items[i].enabled) flags &= ~(1u << (i + 1));
  Bytes b;
  b.U16(static_cast<uint16_t>(id)).U16(0).U16(0).U16(0).U16(0).U32(flags).Str(title);
  for (const auto& it : items) b.Str(it.text).U8(0).U8(0).U8(0).U8(0);
  // A zero byte where the next item's length would be ends the list, so an item with empty text
  // would end it early.
  b.U8(0);
  return b.v;
}

struct DitlSpec {
  uint8_t kind;  // with 0x80 for disabled
  Rect rect;
  std::string text;
  // Used only for kinds 7, 32 and 64, which store a resource id instead of text.
  int16_t id = 0;
};

inline std::vector<uint8_t> Ditl(const std::vector<DitlSpec>& items) {
  Bytes b;
  // The count is stored less one; an empty list wraps to 0xFFFF, which reads as -1.
  b.U16(static_cast<uint16_t>(items.size() - 1));
  for (const auto& it : items) {
    b.U32(0).Rect(it.rect.top, it.rect.left, it.rect.bottom, it.rect.right).U8(it.kind);
    // Drops the disabled bit so that the data that follows depends on the kind alone.
    uint8_t kind = it.kind & 0x7F;
    if (kind == 7 || kind == 32 || kind == 64)
      b.U8(2).U16(static_cast<uint16_t>(it.id));
    else if (kind == 0)
      b.U8(0);
    else
      b.Str(it.text);
    // Each item must start at an even offset: "Display" takes 13 + 8 = 21 bytes and gets one of
    // padding.
    b.Align();
  }
  return b.v;
}

inline std::vector<uint8_t> Dlog(int top, int left, int bottom, int right, int16_t procID, bool visible,
                                 int16_t itemsID, const std::string& title) {
  Bytes b;
  b.Rect(top, left, bottom, right).U16(static_cast<uint16_t>(procID)).U8(visible).U8(0).U8(1).U8(0).U32(0);
  b.U16(static_cast<uint16_t>(itemsID)).Str(title).Align().U16(0);
  return b.v;
}

// Gives each test a fresh desktop of 1600 by 1200, an empty scrap, the clock at 1000 and its own
// script, so no test depends on another's windows or timing.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TBResetDesktop();
    TBResetScrap();
    TBSetDesktopSize(1600, 1200);
    TBUseVirtualClock(true);
    TBSetTicks(1000);
    TBSetInputSource(&script);
    TBSetToolboxErrorReporter(nullptr);
    TBClearToolboxError();
  }
  void TearDown() override {
    TBResetDesktop();
    // Stays at -1 unless UseResources opened a file, so there is nothing to close in most tests.
    if (resFile > 0) CloseResFile(resFile);
    TBSetToolboxErrorReporter(nullptr);
  }

  WindowRef MakeWindow(const Rect& content, int16_t procID = zoomDocProc, bool visible = true,
                       const std::string& title = "Test") {
    // The new window goes in front of the others, so the last one made is the active one.
    return NewCWindow(nullptr, &content, PStr(title), visible, procID, kFirstWindowOfClass, true, 0);
  }

  // Opens a resource file with these resources as the current one.
  void UseResources(const std::vector<tbres::Resource>& resources) {
    tbres::ResourceFileImage image;
    // A failed assertion leaves only this helper, not the test that called it.
    for (const auto& r : resources) ASSERT_TRUE(image.Add(r).ok());
    std::string path = ::testing::TempDir() + "tb_windows_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".rsrc";
    ASSERT_TRUE(tbres::SaveResourceFile(path, image).ok());
    // Only one file is remembered for TearDown, so call this once per test.
    resFile = TBOpenResFile(path.c_str(), kTBResPermRead);
    ASSERT_GT(resFile, 0) << TBResErrorMessage();
  }

  static tbres::Resource Res(ResType type, int16_t id, std::vector<uint8_t> data) {
    tbres::Resource r;
    r.type = type;
    r.id = id;
    r.data = std::move(data);
    return r;
  }

  // Takes the next mouse-down from the queue, as the host's event loop does before it
  // hands the click to a window.
  EventRecord TakeMouseDown() {
    EventRecord e{};
    // With no sleep, the press must already be due. EXPECT is used because ASSERT cannot leave a
    // function that returns a value.
    EXPECT_TRUE(TBNextEvent(mDownMask, &e, 0));
    EXPECT_EQ(e.what, mouseDown);
    return e;
  }

  // Global point of a local one in a window.
  static Point Global(WindowRef w, Point local) {
    Rect c;
    // Works from the window's own bounds, so the current port does not matter: content at (200,
    // 60) turns (100, 256) into (300, 316).
    GetWindowBounds(w, kWindowContentRgn, &c);
    return P(c.left + local.h, c.top + local.v);
  }

  TBScriptedInput script;
  int16_t resFile = -1;
};

}  // namespace tbtest

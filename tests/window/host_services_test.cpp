// Kymo's window, dialog, menu, drawing, mouse and busy services, called
// through the host's own table as the extension calls them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <toolbox/Controls.h>
#include <toolbox/MacMemory.h>
#include <toolbox/Dialogs.h>
#include <toolbox/Menus.h>
#include <toolbox/QDOffscreen.h>
#include <toolbox/Quickdraw.h>
#include <toolbox/ResourceFiles.h>
#include <toolbox/Resources.h>
#include <toolbox/Windows.h>

#include "services/dialogs.h"
#include "services/drawing.h"
#include "services/menus.h"
#include "services/mouse.h"
#include "services/windows.h"
#include "window_fixture.h"

namespace wintest {
namespace {

// Calls service `index` of the host's table with the given shape.
template <typename R, typename... A>
R Call(kymo::Host& host, int index, A... args) {
  // The call's signature is built from the argument types as deduced, and nothing checks it
  // against the entry. Arguments must therefore be spelled in the exact type the service takes:
  // -1.0 for a double, 0u for an unsigned flag word, and a static_cast for string and null
  // pointers.
  return reinterpret_cast<R (*)(A...)>(host.Table()->entry[index])(args...);
}

// A Pascal string: a length byte, then the characters, with no terminator. "Axis" is stored as 4,
// 'A', 'x', 'i', 's'. The text must be at most 255 bytes, the most the length byte and the array
// can hold.
struct PStr {
  unsigned char s[256];
  explicit PStr(const std::string& t) {
    s[0] = static_cast<unsigned char>(t.size());
    std::memcpy(s + 1, t.data(), t.size());
  }
  // Applies only where the parameter type is already known. Passed bare to Call, a PStr would be
  // deduced as the struct itself, so those calls cast it first. The pointer is good for as long as
  // the PStr lives; a temporary lasts to the end of the full call.
  operator ConstStr255Param() const { return s; }
};

// Attaches the extension before each test and owns at most one offscreen port, which the pixel
// checks read.
class ServicesTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Attach();
  }
  void TearDown() override {
    // The port goes before the base fixture is torn down. It stays null in tests that work only
    // with windows, dialogs or menus.
    if (port) TBDisposeOffscreenPort(port);
    WindowTest::TearDown();
  }
  // A white offscreen port, current.
  GrafPtr Port(int width, int height) {
    const Rect r = R(0, 0, width, height);
    // Kept in the member for InkIn to read and TearDown to dispose. Call Port once per test: a
    // second call would replace the pointer, and the first port would not be disposed.
    port = TBNewOffscreenPort(&r);
    SetPort(port);
    return port;
  }
  // The columns and rows holding pixels other than `background`.
  struct Ink {
    // Starts inverted, so the first pixel found sets all four sides. Right and bottom are
    // exclusive, as in a Rect: a single pixel at column 10 gives left 10 and right 11.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool any() const { return right >= 0; }
  };
  // Scans every pixel of r in the fixture's port, whichever port is current, and takes r's right
  // and bottom as exclusive. With no ink the result keeps its starting values, so check any()
  // before using the sides.
  Ink InkIn(const Rect& r, uint32_t background = 0xFFFFFF) {
    Ink ink;
    for (int v = r.top; v < r.bottom; ++v)
      for (int h = r.left; h < r.right; ++h)
        if (TBGetPixel(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) != background) {
          ink.left = std::min(ink.left, h);
          ink.right = std::max(ink.right, h + 1);
          ink.top = std::min(ink.top, v);
          ink.bottom = std::max(ink.bottom, v + 1);
        }
    return ink;
  }
  GrafPtr port = nullptr;
};

TEST(HostServiceList, WindowDialogMenuDrawingAndMouseServicesAreThere) {
  // Asked by index alone, without a host, so this test needs no fixture.
  const int services[] = {73,  140, 141, 143, 144, 147, 173, 263, 302, 78,  79,  102, 109, 112,
                          113, 118, 121, 122, 128, 135, 145, 146, 529, 567, 631, 634, 31,  347,
                          37,  68,  170, 171, 530, 531, 299, 301, 153, 155, 156};
  for (int index : services) EXPECT_TRUE(kymo::ServiceImplemented(index)) << "service " << index;
}

// ---- drawing ----

TEST_F(ServicesTest, TextBoxJustification) {
  Port(200, 40);
  TextFont(1);
  TextSize(12);
  const Rect box = R(20, 5, 180, 25);
  struct Case {
    int32_t justification;
    int expectedCentre;  // of the ink, horizontally
    const char* label;
  };
  const PStr text("Axis 60");
  // Measured after the font and size are set, since the width depends on both. Left-justified ink
  // should centre half a width in from the box's left edge at 20, right-justified half a width in
  // from 180, and centred at (20 + 180) / 2 = 100.
  const int width = StringWidth(text);
  const Case cases[] = {
      {0, 20 + width / 2, "left"}, {1, 100, "centre"}, {-1, 180 - width / 2, "right"}, {7, 20 + width / 2, "other: left"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Rect all = R(0, 0, 200, 40);
    // Clears the previous case's text, which would otherwise widen the measured ink. The whole
    // port is cleared and scanned, so ink outside the box would show as well.
    EraseRect(&all);
    Call<void>(host(), 31, static_cast<ConstStr255Param>(text), &box, c.justification);
    const Ink ink = InkIn(all);
    ASSERT_TRUE(ink.any());
    // A few pixels of slack, because the ink need not fill the advance width that StringWidth
    // reports and the halves are rounded down.
    EXPECT_NEAR((ink.left + ink.right) / 2, c.expectedCentre, 3);
    EXPECT_GE(ink.top, box.top);
    EXPECT_LE(ink.bottom, box.bottom);
  }
  // The host also records each text call, in order, so four cases leave four records.
  const auto& texts = host().Component<kymo::DrawingRecord>().Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].text, "Axis 60");
  EXPECT_EQ(texts[1].justification, 1);
  // The unknown justification 7 is recorded as 0, the value it was drawn with, not as it was
  // passed.
  EXPECT_EQ(texts[3].justification, 0);
  EXPECT_FALSE(texts[0].over);
  EXPECT_EQ(texts[0].port, port);
  EXPECT_TRUE(SameRect(texts[0].box, box));
}

TEST_F(ServicesTest, TextBoxErasesTextBoxOverDoesNot) {
  Port(120, 30);
  TextFont(1);
  TextSize(9);
  const Rect box = R(10, 5, 110, 25);
  const RGBColor red{0xFFFF, 0, 0};
  for (int over : {0, 1}) {
    RGBForeColor(&red);
    // Fills the box with red so that erasing shows: service 31 must turn the empty part white,
    // while 347 must leave it red.
    PaintRect(&box);
    // Back to black before the text is drawn, or the glyph would be red on red.
    ForeColor(blackColor);
    Call<void>(host(), over ? 347 : 31, static_cast<ConstStr255Param>(PStr("i")), &box, -1);
    // Far from the one narrow glyph at the right: the box's first column.
    EXPECT_EQ(TBGetPixel(port, 10, 15), over ? 0xFF0000u : 0xFFFFFFu) << (over ? "over" : "erasing");
    EXPECT_EQ(host().Component<kymo::DrawingRecord>().Texts().back().over, over == 1);
  }
}

TEST_F(ServicesTest, TextBoxClipsAndWraps) {
  Port(220, 80);
  TextFont(1);
  TextSize(12);
  const Rect all = R(0, 0, 220, 80);
  // One long line in a one-line box: nothing outside it, and the port's clip
  // and pen come back.
  const Rect narrow = R(40, 10, 100, 26);
  // The pen position is saved to show that the service puts back the port state it changes while
  // drawing.
  Point penBefore;
  GetPen(&penBefore);
  Call<void>(host(), 31, static_cast<ConstStr255Param>(PStr("Selection 1.234 s   mean axis 60.0")), &narrow, 0);
  // Scans the whole port rather than the box, so text running past any side of the box is caught.
  Ink ink = InkIn(all);
  ASSERT_TRUE(ink.any());
  EXPECT_GE(ink.left, narrow.left);
  EXPECT_LE(ink.right, narrow.right);
  EXPECT_GE(ink.top, narrow.top);
  EXPECT_LE(ink.bottom, narrow.bottom);
  Point penAfter;
  GetPen(&penAfter);
  EXPECT_EQ(penAfter.h, penBefore.h);
  EXPECT_EQ(penAfter.v, penBefore.v);
  RgnHandle clip = NewRgn();
  GetClip(clip);
  EXPECT_TRUE(RectInRgn(&all, clip)) << "the clip is the port's again";
  DisposeRgn(clip);

  // A tall box: the words go on to the next lines, each line in the box.
  EraseRect(&all);
  const Rect tall = R(10, 5, 110, 75);
  Call<void>(host(), 31, static_cast<ConstStr255Param>(PStr("one two three four five six")), &tall, 0);
  FontInfo info;
  GetFontInfo(&info);
  // The height of one line of text in the current font. The two scans below take one band of this
  // height each, starting at the box's top, across the full width of the port.
  const int line = info.ascent + info.descent + info.leading;
  const Ink first = InkIn(R(0, tall.top, 220, tall.top + line));
  const Ink second = InkIn(R(0, tall.top + line, 220, tall.top + 2 * line));
  EXPECT_TRUE(first.any());
  EXPECT_TRUE(second.any()) << "wrapped onto a second line";
  ink = InkIn(all);
  EXPECT_LE(ink.right, tall.right);
}

TEST_F(ServicesTest, PenWeightsAndOutputFrames) {
  Port(10, 10);
  struct Case {
    uint32_t weight;
    int32_t scale;
    int16_t pixels;
  };
  // The expected size is a base width times the scale: 1 pixel for 0x4000 and 3 for 0x8000, so
  // 0x8000 at scale 8 gives 3 * 8 = 24, the same in both directions.
  const Case cases[] = {{0x4000, 1, 1}, {0x4000, 4, 4}, {0x8000, 1, 3}, {0x8000, 4, 12}, {0x8000, 8, 24}};
  for (const Case& c : cases) {
    Call<void>(host(), 170, c.weight, c.scale);
    Point size;
    GetPortPenSize(port, &size);
    EXPECT_EQ(size.h, c.pixels) << c.weight << " at " << c.scale;
    EXPECT_EQ(size.v, c.pixels);
  }
  Call<void>(host(), 170, 0x1234u, 1);
  // Taking the problems also empties the list, so each count covers only the calls made since the
  // last take.
  EXPECT_EQ(host().TakeProblems().size(), 1u) << "an unknown weight is reported";

  Rect frame = R(0, 0, 285, 185);
  Call<void>(host(), 171, &frame, 4);
  // Each side is multiplied by the scale: 285 * 4 = 1140 and 185 * 4 = 740.
  EXPECT_TRUE(SameRect(frame, R(0, 0, 1140, 740)));
  frame = R(3, 2, 13, 12);
  Call<void>(host(), 171, &frame, 1);
  EXPECT_TRUE(SameRect(frame, R(3, 2, 13, 12)));
}

TEST_F(ServicesTest, HostColours) {
  Port(4, 4);
  // The colour services set the current port's foreground colour and return nothing, so the result
  // is read back from the port.
  auto colourOf = [&](int service, int32_t index) {
    Call<void>(host(), service, index);
    RGBColor c;
    GetForeColor(&c);
    return c;
  };
  // Brightness from 0 to 255. The three weights add up to 1000, and dividing by 257 brings a
  // 16-bit component down to 8 bits: 65535 / 257 = 255.
  auto luma = [](const RGBColor& c) { return (299.0 * c.red + 587.0 * c.green + 114.0 * c.blue) / 1000.0 / 257.0; };
  const RGBColor zero = colourOf(530, 100);
  const RGBColor loop = colourOf(530, 133);
  const RGBColor frame = colourOf(531, 202);
  EXPECT_GT(luma(zero), 150) << "light";
  EXPECT_GT(luma(frame), 150) << "light";
  EXPECT_LT(luma(loop), 110) << "dark enough to read on white";
  EXPECT_GT(loop.blue, loop.red);
  EXPECT_GT(loop.blue, loop.green);
  // Compared as pixel values, so the two light colours must differ once drawn and not just in
  // their 16-bit components.
  EXPECT_NE(TBPixelFromRGB(&zero), TBPixelFromRGB(&frame));
  EXPECT_GT(zero.blue, zero.red) << "blue-grey";
  Call<void>(host(), 530, 77);
  EXPECT_EQ(host().TakeProblems().size(), 1u) << "an unknown index is reported";
  Call<void>(host(), 68);
  RGBColor dim;
  GetForeColor(&dim);
  EXPECT_EQ(dim.red, dim.green);
  EXPECT_EQ(dim.green, dim.blue);
  EXPECT_GT(luma(dim), 150) << "a light grey";
}

TEST_F(ServicesTest, IconsAreMaskedAndScaled) {
  Port(48, 32);
  const RGBColor green{0, 0xFFFF, 0};
  const Rect all = R(0, 0, 48, 32);
  RGBForeColor(&green);
  PaintRect(&all);
  host().BeginResourceAccess(host().ExtensionId());
  using DrawIcon = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t);
  auto draw = reinterpret_cast<DrawIcon>(host().Table()->entry[37]);
  // After the id come left, top, width and height. The second call's 16, 0, 32, 32 therefore
  // covers columns 16 to 47, beside the first icon, and fills the rest of the 48-pixel port.
  draw(2910, 0, 0, 16, 16, 0, 1, 0);
  draw(2910, 16, 0, 32, 32, 0, 1, 0);
  host().EndResourceAccess(host().ExtensionId());
  // The rounded corners are outside the mask: the green stays.
  EXPECT_EQ(TBGetPixel(port, 0, 0), 0x00FF00u);
  EXPECT_EQ(TBGetPixel(port, 16, 0), 0x00FF00u);
  // At twice the size, icon pixel (0, 0) covers columns 16 and 17 of rows 0 and 1, so this is
  // still the masked corner.
  EXPECT_EQ(TBGetPixel(port, 17, 1), 0x00FF00u);
  // At twice the size each icon pixel is a 2 x 2 square.
  int checked = 0;
  for (int v = 0; v < 16; ++v)
    for (int h = 0; h < 16; ++h) {
      // The small icon is the reference for the large one. Its pixel at h = 3, v = 5 must reappear
      // at columns 22 and 23 of rows 10 and 11.
      const uint32_t p = TBGetPixel(port, static_cast<int16_t>(h), static_cast<int16_t>(v));
      for (int dv = 0; dv < 2; ++dv)
        for (int dh = 0; dh < 2; ++dh, ++checked)
          ASSERT_EQ(TBGetPixel(port, static_cast<int16_t>(16 + 2 * h + dh), static_cast<int16_t>(2 * v + dv)), p)
              << h << "," << v;
    }
  // 16 * 16 icon pixels with 4 copies each: shows that the loops covered the whole icon.
  EXPECT_EQ(checked, 1024);
  EXPECT_NE(TBGetPixel(port, 1, 8), 0x00FF00u) << "the frame is drawn";

  draw(4242, 0, 0, 16, 16, 0, 1, 0);
  EXPECT_EQ(host().TakeProblems().size(), 1u) << "a missing icon is reported";
}

TEST_F(ServicesTest, DamagedIconsAreReportedNotRead) {
  kymotest::ScratchDir dir;
  const std::string path = dir.File("icons.rsrc");
  ASSERT_EQ(TBCreateResFile(path.c_str()), noErr);
  const int16_t file = TBOpenResFile(path.c_str(), kTBResPermReadWrite);
  ASSERT_NE(file, -1);
  // Both sizes are too short for a 16 x 16 icon: a full 'ics#' takes 64 bytes and a full 'ics8'
  // takes 256.
  for (auto [type, size] : {std::pair{'ics#', 10}, std::pair{'ics8', 100}}) {
    Handle h = NewHandle(size);
    // All bits set, so anything drawn from this data would stand out against the white port.
    std::memset(*h, 0xFF, static_cast<size_t>(size));
    // From here the handle belongs to the resource file and goes when that file is closed, so the
    // test must not dispose it.
    AddResource(h, static_cast<ResType>(type), 2950, PStr(""));
    ASSERT_EQ(ResError(), noErr);
  }
  Port(16, 16);
  using DrawIcon = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t);
  reinterpret_cast<DrawIcon>(host().Table()->entry[37])(2950, 0, 0, 16, 16, 0, 1, 0);
  const std::vector<std::string> problems = host().TakeProblems();
  // One problem for each short resource, in the order checked below, and a third for which only
  // the count is tested.
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("'ics#' 2950 has 10 bytes"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("'ics8' 2950 has 100 bytes"), std::string::npos) << problems[1];
  EXPECT_FALSE(InkIn(R(0, 0, 16, 16)).any()) << "nothing drawn";
  CloseResFile(file);
}

// ---- mouse, busy ----

TEST_F(ServicesTest, PollMouseFollowsTheInput) {
  const Rect r = R(100, 100, 300, 200);
  WindowRef w = NewCWindow(nullptr, &r, PStr("W"), true, documentProc, kFirstWindowOfClass, false, 0);
  // The service answers in the current port's coordinates. The window's content starts at (100,
  // 100), so the global point (160, 130) comes back as (60, 30).
  SetPortWindowPort(w);
  TBSetMouse(P(150, 120), true);
  // The input is scheduled ahead of the present tick, to arrive while the service is polling: the
  // first call sees the move, the second the release.
  const uint32_t tick = TickCount();
  input.MoveTo(tick + 2, P(160, 130));
  input.Release(tick + 4, P(170, 140));
  Point where;
  EXPECT_EQ(Call<uint32_t>(host(), 301, -1.0, &where), 1u);
  EXPECT_EQ(where.h, 60) << "local";
  EXPECT_EQ(where.v, 30);
  EXPECT_EQ(Call<uint32_t>(host(), 301, -1.0, &where), 0u) << "released";
  EXPECT_EQ(where.h, 70);
  EXPECT_EQ(where.v, 40);
  EXPECT_EQ(Call<uint32_t>(host(), 301, 0.5, &where), 0u) << "a timeout waits, the button stays up";
  DisposeWindow(w);

  Call<void>(host(), 299, -1.0);
  Call<void>(host(), 299, 120.0);
  // Each value given to service 299 is recorded, in call order.
  EXPECT_EQ(host().Component<kymo::PointerState>().picks, (std::vector<double>{-1.0, 120.0}));
}

TEST_F(ServicesTest, BusyBracketsNestAndDriveTheIndicator) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "not a terminal");
    // Stands in for the terminal, so that what the indicator writes can be read back. It vanishes
    // when closed.
    FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    kymo::BusyIndicator& busy = host().Component<kymo::BusyIndicator>();
    busy.SetOutput(out, terminal);
    // Read anew on each pass, because the host and its count last through both.
    const int32_t brackets = busy.Brackets();
    Call<void>(host(), 155);
    Call<void>(host(), 153, 15);
    Call<void>(host(), 155);
    EXPECT_EQ(busy.Depth(), 2);
    Call<void>(host(), 153, 15);
    Call<void>(host(), 156);
    EXPECT_EQ(busy.Depth(), 1);
    // 15 + 15: the time runs from the outermost begin, and the nested one does not restart it.
    EXPECT_EQ(busy.TicksSinceBegin(), 30);
    Call<void>(host(), 156);
    EXPECT_EQ(busy.Depth(), 0);
    EXPECT_EQ(busy.DeepestDepth(), 2);
    EXPECT_EQ(busy.Brackets(), brackets + 1) << "one outermost bracket";
    // Detached before the file is read and closed, so the indicator does not keep a closed stream.
    busy.SetOutput(nullptr, false);
    std::rewind(out);
    std::string written;
    for (int ch; (ch = std::fgetc(out)) != EOF;) written += static_cast<char>(ch);
    std::fclose(out);
    if (terminal) {
      EXPECT_NE(written.find("working |"), std::string::npos) << written;
      EXPECT_NE(written.find("working /"), std::string::npos) << "the first tick turns the spinner";
      EXPECT_NE(written.find("working -"), std::string::npos);
      // A carriage return and the escape sequence that erases to the end of the line, four
      // characters in all.
      EXPECT_EQ(written.substr(written.size() - 4), "\r\033[K") << "the line is cleared at the end";
    } else {
      EXPECT_EQ(written, "");
    }
  }
  // Every bracket is closed by now, so this end has no begin to match.
  Call<void>(host(), 156);
  EXPECT_EQ(host().TakeProblems().size(), 1u) << "an end without a begin is reported";
}

// ---- windows ----

TEST_F(ServicesTest, WindowServices) {
  const Rect r = R(100, 100, 300, 200);
  // Made hidden, so that selecting it has to show it as well as bring it in front of the second,
  // visible window.
  WindowRef w = NewCWindow(nullptr, &r, PStr("W"), false, documentProc, kFirstWindowOfClass, false, 0);
  const Rect r2 = R(400, 100, 600, 200);
  WindowRef front = NewCWindow(nullptr, &r2, PStr("F"), true, documentProc, kFirstWindowOfClass, false, 0);
  Call<void>(host(), 147, w);
  EXPECT_TRUE(IsWindowVisible(w)) << "selecting a hidden window shows it";
  EXPECT_EQ(FrontWindow(), w);
  Call<void>(host(), 140, w);
  EXPECT_FALSE(IsWindowVisible(w));
  Call<void>(host(), 141, w);
  EXPECT_TRUE(IsWindowVisible(w));

  Call<void>(host(), 173, w, 150, 120, 0u);
  Rect content;
  GetWindowBounds(w, kWindowContentRgn, &content);
  // A move keeps the size: the 200 x 100 content now runs from (150, 120) to (350, 220).
  EXPECT_TRUE(SameRect(content, R(150, 120, 350, 220)));
  Point reported;
  ASSERT_TRUE(host().Component<kymo::WindowRegistry>().ReportedPosition(w, &reported));
  EXPECT_EQ(reported.h, 150);
  EXPECT_EQ(reported.v, 120);

  Call<void>(host(), 143, w, 320, 240, 0u);
  GetWindowBounds(w, kWindowContentRgn, &content);
  // A resize keeps the top left corner: 150 + 320 = 470 and 120 + 240 = 360.
  EXPECT_TRUE(SameRect(content, R(150, 120, 470, 360)));
  Call<void>(host(), 144, w, 8, 0, 1);  // to the standard state
  Call<void>(host(), 144, w, 7, 0, 1);  // and back
  GetWindowBounds(w, kWindowContentRgn, &content);
  EXPECT_TRUE(SameRect(content, R(150, 120, 470, 360)));

  Call<void>(host(), 263, w, 1u);
  ASSERT_FALSE(host().Component<kymo::WindowRegistry>().Activations().empty());
  EXPECT_TRUE(host().Component<kymo::WindowRegistry>().Activations().back().active);
  // Nothing so far may be reported. This also empties the list, so the count of four below belongs
  // to the refused calls alone.
  EXPECT_TRUE(host().TakeProblems().empty());

  // Refused, and reported.
  Call<void>(host(), 143, w, 0, 240, 0u);
  Call<void>(host(), 144, w, 9, 0, 1);
  Call<void>(host(), 141, reinterpret_cast<WindowRef>(0x12345678));
  Call<void>(host(), 302, static_cast<WindowRef>(nullptr), static_cast<ConstStr255Param>(PStr("X")),
                  static_cast<uint32_t>('WIND'), 1, 0, 1);
  EXPECT_EQ(host().TakeProblems().size(), 4u);

  // Near the edge of 16-bit coordinates: kept whole (the Window Manager would cut the
  // content short, for good), and reported.
  Call<void>(host(), 173, w, 32700, 32767, 0u);
  GetWindowBounds(w, kWindowContentRgn, &content);
  EXPECT_TRUE(SameRect(content, R(32767 - 320, 32767 - 240, 32767, 32767)));
  // From the left edge at 32447, a width of 400 would reach 32847, so the resize is refused and
  // the bounds stay as they were.
  Call<void>(host(), 143, w, 400, 300, 0u);
  GetWindowBounds(w, kWindowContentRgn, &content);
  EXPECT_TRUE(SameRect(content, R(32767 - 320, 32767 - 240, 32767, 32767)));
  Call<void>(host(), 173, w, 40, 40, 0u);
  GetWindowBounds(w, kWindowContentRgn, &content);
  // Back in the open, the window still has its full 320 x 240 size, which shows that the edge cost
  // it nothing.
  EXPECT_TRUE(SameRect(content, R(40, 40, 360, 280)));
  // One for the move that was pulled back and one for the refused resize; the last move adds none.
  EXPECT_EQ(host().TakeProblems().size(), 2u);
  DisposeWindow(w);
  DisposeWindow(front);
}

// ---- dialogs ----

class DialogServicesTest : public ServicesTest {
 protected:
  // Makes a dialog through the host's service 78. The caller disposes it. A null result marks the
  // test as failed but does not stop it, since a fatal assertion can't be used in a function that
  // returns a value.
  DialogRef Create(int32_t id) {
    DialogRef d = Call<DialogRef>(host(), 78, id);
    EXPECT_TRUE(d);
    return d;
  }
};

TEST_F(DialogServicesTest, MadeFromTheExtensionsOwnFile) {
  // A file of our own, current and first in the chain, with a 'DLOG' 2915 of
  // its own: the host must still take the extension's.
  kymotest::ScratchDir dir;
  const std::string path = dir.File("other.rsrc");
  ASSERT_EQ(TBCreateResFile(path.c_str()), noErr);
  const int16_t other = TBOpenResFile(path.c_str(), kTBResPermReadWrite);
  ASSERT_NE(other, -1);
  const uint8_t dlog[] = {0, 10, 0, 10, 0, 60, 0, 60, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0x0B, 0x63, 0};
  const uint8_t ditl[] = {0, 0, 0, 0, 0, 0, 0, 5, 0, 5, 0, 20, 0, 40, 4, 2, 'O', 'K'};
  // Both resources get the id 2915. The arrays become plain pointers inside the tuple, so each
  // size has to travel with its pointer.
  for (auto [type, bytes, size] : {std::tuple{'DLOG', dlog, sizeof dlog}, std::tuple{'DITL', ditl, sizeof ditl}}) {
    Handle h = NewHandle(static_cast<Size>(size));
    std::memcpy(*h, bytes, size);
    AddResource(h, type, 2915, PStr(""));
    ASSERT_EQ(ResError(), noErr);
  }
  // Makes the rival file the first one searched, so a lookup that simply followed the current
  // chain would find its 'DLOG'.
  UseResFile(other);
  DialogRef d = Create(2915);
  ASSERT_TRUE(d);
  EXPECT_EQ(CountDITL(d), 6) << "the extension's copy-picture dialog";
  EXPECT_EQ(CurResFile(), other) << "the current file is left as it was";
  EXPECT_FALSE(IsWindowVisible(GetDialogWindow(d))) << "created hidden";
  EXPECT_EQ(Call<DialogRef>(host(), 78, 4321), nullptr) << "no such dialog";
  DisposeDialog(d);
  CloseResFile(other);
}

TEST_F(DialogServicesTest, ItemValuesAndStates) {
  DialogRef d = Create(2910);
  ControlRef box2 = nullptr;
  ASSERT_EQ(GetDialogItemAsControl(d, 2, &box2), noErr);
  Call<void>(host(), 112, d, 2, 1u);
  EXPECT_EQ(GetControlValue(box2), 1);
  EXPECT_EQ(Call<int32_t>(host(), 118, d, 2), 1);
  // A flag without its lowest bit. The control must still end up at exactly 1, neither 0 nor 0x80.
  Call<void>(host(), 112, d, 2, 0x80u);
  EXPECT_EQ(GetControlValue(box2), 1) << "any non-zero flag checks the box";
  Call<void>(host(), 112, d, 2, 0u);
  EXPECT_EQ(Call<int32_t>(host(), 118, d, 2), 0);
  // A control that is not a check box keeps the number itself: 9 goes in and 9 comes back.
  Call<void>(host(), 113, d, 16, 9);
  EXPECT_EQ(Call<int32_t>(host(), 118, d, 16), 9);
  Call<void>(host(), 109, d, 7, 0u);
  ControlRef box7 = nullptr;
  GetDialogItemAsControl(d, 7, &box7);
  EXPECT_FALSE(IsControlActive(box7));
  Call<void>(host(), 109, d, 7, 1u);
  EXPECT_TRUE(IsControlActive(box7));
  Rect rect;
  Call<void>(host(), 102, d, 17, &rect);
  EXPECT_TRUE(SameRect(rect, R(24, 272, 288, 288)));
  EXPECT_TRUE(host().TakeProblems().empty());

  Call<void>(host(), 102, d, 99, &rect);
  // rect still held item 17's box, so this shows that an unknown item clears the result instead of
  // leaving the old one.
  EXPECT_TRUE(SameRect(rect, R(0, 0, 0, 0)));
  Call<void>(host(), 112, d, 10, 1u);  // a static text is no check box
  Call<int32_t>(host(), 118, reinterpret_cast<DialogRef>(0x1000), 1);
  // One each for the unknown item, the static text and the pointer that is no dialog.
  EXPECT_EQ(host().TakeProblems().size(), 3u);
  DisposeDialog(d);
}

TEST_F(DialogServicesTest, HostDrawnItems) {
  DialogRef d = Create(2910);
  WindowRef w = GetDialogWindow(d);
  // Create leaves the dialog hidden, so it is shown before its pixels are tested.
  ShowWindow(w);
  GrafPtr dp = GetDialogPort(d);
  // Item 13: an etched rule, dark over light, across its 2-pixel box.
  Call<void>(host(), 122, d, 13);
  EXPECT_EQ(TBGetPixel(dp, 100, 144), 0x888888u);
  EXPECT_EQ(TBGetPixel(dp, 100, 145), 0xFFFFFFu);
  EXPECT_EQ(TBGetPixel(dp, 100, 143), 0xFFFFFFu) << "nothing outside the box";

  // Dialog 2915 item 4 lies around the Copy button: the default outline.
  DialogRef copy = Create(2915);
  ShowWindow(GetDialogWindow(copy));
  GrafPtr cp = GetDialogPort(copy);
  Call<void>(host(), 121, copy, 4);
  EXPECT_EQ(TBGetPixel(cp, 240, 96), 0u) << "top edge";
  // Black two rows below the top edge as well: the outline is thick, not a single-pixel line.
  EXPECT_EQ(TBGetPixel(cp, 240, 98), 0u);
  EXPECT_EQ(TBGetPixel(cp, 202, 110), 0u) << "left edge";
  EXPECT_EQ(TBGetPixel(cp, 202, 96), 0xFFFFFFu) << "a rounded corner";
  DisposeDialog(copy);
  DisposeDialog(d);
}

// An item procedure is a plain function with nowhere to keep state, so it leaves its last call in
// these two globals for the test to read.
DialogRef gDrawnDialog = nullptr;
int32_t gDrawnItem = 0;
void RecordUserItem(DialogRef dialog, int32_t item) {
  gDrawnDialog = dialog;
  gDrawnItem = item;
}

TEST_F(DialogServicesTest, ItemProceduresAndModalRuns) {
  DialogRef d = Create(2915);
  Call<void>(host(), 135, d, 4, &RecordUserItem);
  Call<void>(host(), 145, d);
  WindowRef w = GetDialogWindow(d);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(FrontWindow(), w);
  // Cleared after the dialog is shown, so that only the DrawDialog call below can set it to 4.
  gDrawnItem = 0;
  SetPortWindowPort(w);
  DrawDialog(d);
  EXPECT_EQ(gDrawnDialog, d);
  EXPECT_EQ(gDrawnItem, 4) << "the extension's procedure draws item 4";

  Rect content;
  GetWindowBounds(w, kWindowContentRgn, &content);
  // The filter comes back as a 32-bit number. It is widened to a pointer only to be handed to
  // service 79; the test never calls it.
  auto filter = reinterpret_cast<void*>(static_cast<uintptr_t>(Call<int32_t>(host(), 172, 205)));
  ASSERT_TRUE(filter) << "the host has a modal filter";
  struct Run {
    const char* label;
    // A plain function pointer, which a lambda fits only if it captures nothing. The dialog's
    // bounds and the starting tick are passed in for that reason.
    void (*script)(TBScriptedInput&, const Rect&, uint32_t);
    int16_t item;
  };
  const Run runs[] = {
      {"a click on radio button 6",
       [](TBScriptedInput& in, const Rect& c, uint32_t t) {
         in.Press(t + 2, P(c.left + 40, c.top + 78));
         in.Release(t + 4);
       },
       6},
      {"a click on Cancel",
       [](TBScriptedInput& in, const Rect& c, uint32_t t) {
         in.Press(t + 2, P(c.left + 150, c.top + 110));
         in.Release(t + 4);
       },
       2},
      {"Return", [](TBScriptedInput& in, const Rect&, uint32_t t) { in.Key(t + 2, 0x0D); }, 1},
      {"Escape", [](TBScriptedInput& in, const Rect&, uint32_t t) { in.Key(t + 2, 0x1B); }, 2},
      {"a click outside the dialog, then Enter",
       [](TBScriptedInput& in, const Rect& c, uint32_t t) {
         // This click must not end the run. Getting item 1 from the Enter that follows shows that
         // it was passed over.
         in.Press(t + 2, P(c.right + 200, c.bottom + 200));
         in.Release(t + 4);
         in.Key(t + 6, 0x03);
       },
       1},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.label);
    // Scripted before the modal call, which does not return until an item is hit. The tick is read
    // afresh for each run, so its events still lie ahead.
    r.script(input, content, TickCount());
    // A value no run expects, so an item left over from the previous run can't pass for an answer.
    int16_t item = -1;
    Call<void>(host(), 79, filter, &item);
    EXPECT_EQ(item, r.item);
  }
  // No input will ever come: the dialog is given up as cancelled.
  const int32_t abandoned = host().Component<kymo::DialogServices>().AbandonedModalRuns();
  int16_t item = -1;
  Call<void>(host(), 79, filter, &item);
  EXPECT_EQ(item, 2);
  // Item 2 alone would look like a real Cancel; the counter tells a run that was given up from one
  // the user ended.
  EXPECT_EQ(host().Component<kymo::DialogServices>().AbandonedModalRuns(), abandoned + 1);

  Call<void>(host(), 146, d);
  EXPECT_FALSE(IsWindowVisible(w));
  DisposeDialog(d);
}

// ---- menus ----

TEST_F(ServicesTest, MenuEntriesAndChannelNames) {
  const uint32_t selector = Selector(16385);
  HostObject entry = Call<HostObject>(host(), 631, static_cast<ConstStr255Param>(PStr("Axis")), 32, selector);
  ASSERT_TRUE(entry);
  Call<void>(host(), 634, entry, 1u);
  // Held by reference: the later check sees the flag change without asking for the list again.
  const auto& entries = host().Component<kymo::MenuCommands>().Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].front);
  EXPECT_EQ(entries[0].selector, selector);
  Call<void>(host(), 634, entry, 0u);
  EXPECT_FALSE(entries[0].front);
  Call<void>(host(), 634, reinterpret_cast<HostObject>(0x4444), 1u);
  EXPECT_EQ(host().TakeProblems().size(), 1u) << "not one of the host's entries";

  // Names full of characters that AppendMenu treats as commands: "(" disables an item, ";" starts
  // a new one, and "/", "^", "!" and "<" set a key, icon, mark and style. They must all come
  // through as plain text. The last name is empty.
  const char* names[] = {"ECG I", "(disabled?", "a;b/c^d!e<f", ""};
  // The number of channels, one for each entry in names.
  host().SetValueSource(1539, [] { return 4; });
  host().Component<kymo::MenuCommands>().SetChannelNameSource(
      [&names](int32_t channel) { return std::string(names[channel - 1]); });
  for (bool numbered : {false, true}) {
    MenuRef menu = NewMenu(77, PStr("Channels"));
    AppendMenuItemText(menu, PStr("None"));
    // Filling starts at item 2, which leaves "None" in place as item 1.
    Call<void>(host(), 567, menu, 2, static_cast<uint32_t>(numbered), static_cast<void*>(nullptr));
    ASSERT_EQ(CountMenuItems(menu), 5) << "one item per channel, as they stand";
    for (int i = 0; i < 4; ++i) {
      Str255 text;
      GetMenuItemText(menu, static_cast<MenuItemIndex>(i + 2), text);
      // An empty name becomes a single space, so the item still has text. When numbered it needs
      // no such filler: the first item reads "1  ECG I" and the last is just "4" and two spaces.
      std::string expected = names[i][0] ? names[i] : " ";
      if (numbered) expected = std::to_string(i + 1) + "  " + names[i];
      EXPECT_EQ(Str(text), expected);
      EXPECT_TRUE(IsMenuItemEnabled(menu, static_cast<MenuItemIndex>(i + 2)));
    }
    // Filling again renames the items instead of adding more.
    Call<void>(host(), 567, menu, 2, static_cast<uint32_t>(numbered), static_cast<void*>(nullptr));
    // Still "None" and four channels; appending again would have made nine.
    EXPECT_EQ(CountMenuItems(menu), 5);
    DisposeMenu(menu);
  }
}

}  // namespace
}  // namespace wintest

// The text controls and dialogs draw, checked against fitting and wrapping done with the
// public measuring calls, one StringWidth or TextWidth a candidate: control titles fitted
// by a smaller size and then an ellipsis, push button titles centred by their width, and
// static texts wrapped word by word. Seen by a port observer, as a picture would record it.
#include "tb_fixture.h"

#include "quickdraw/qd_internal.h"

#include <string>
#include <vector>

namespace tbtest {
namespace {

struct Drawn {
  std::string text;
  int16_t font, size, h, v;
};

struct TextLog : QDListener {
  std::vector<Drawn> drawn;
  void OnText(GrafPort* p, const unsigned char* bytes, int16_t count, Point origin) override {
    drawn.push_back({std::string(reinterpret_cast<const char*>(bytes), size_t(count)), p->txFont, p->txSize,
                     origin.h, origin.v});
  }
};

int16_t Width(const std::string& s) { return StringWidth(PStr(s)); }

// A title fitted into room pixels in the current port from size 12 of the system font:
// sizes down to 10, then the longest start of it with an ellipsis after it.
std::string Fitted(const std::string& title, int32_t room, int16_t* size) {
  TextFont(0);
  *size = 12;
  TextSize(*size);
  const std::string s = title.substr(0, 255);
  while (Width(s) > room && *size > 10) TextSize(--*size);
  if (Width(s) <= room) return s;
  for (size_t n = s.size(); n-- > 0;) {
    const std::string cut = s.substr(0, n) + "\xC9";
    if (Width(cut) <= room) return cut;
  }
  return "";
}

class TitleFitTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    window = MakeWindow(R(100, 100, 900, 500));
    SetPortWindowPort(window);
    port = QDValidPort(GetWindowPort(window));
  }
  // A new control drawn in the window, its title's drawing seen by an observer: the one
  // string drawn, or none (then `want` must be empty); disposed afterwards.
  void ExpectTitleDrawn(const Rect& r, const std::string& title, int16_t proc, const std::string& want,
                        int16_t size, int16_t h) {
    TextLog log;
    QDAddObserver(port, &log);
    ControlRef c = NewControl(window, &r, PStr(title), true, 0, 0, 1, proc, 0);
    QDRemoveObserver(port, &log);
    ASSERT_NE(c, nullptr);
    if (want.empty()) {
      EXPECT_TRUE(log.drawn.empty());
    } else {
      ASSERT_EQ(log.drawn.size(), 1u);
      EXPECT_EQ(log.drawn[0].text, want);
      EXPECT_EQ(log.drawn[0].font, 0);
      EXPECT_EQ(log.drawn[0].size, size);
      EXPECT_EQ(log.drawn[0].h, h);
    }
    DisposeControl(c);
  }
  WindowRef window = nullptr;
  GrafPort* port = nullptr;
};

const std::string kTitles[] = {
    "OK",
    "Remove offset (each lead starts at 0)",
    "Values at the current sample",
    "Wide glyphs: WWWWWWWW MMMMMMMM @@@@",
    std::string(300, 'i'),  // longer than a Pascal string
    "\xC9\xC9\xC9 \x87t\xE9 \xA1",
};

TEST_F(TitleFitTest, CheckBoxTitlesFitLikeTheMeasuringCalls) {
  // Rooms from roomy to too narrow for an ellipsis alone: every way out of the fitting.
  for (const std::string& title : kTitles)
    for (int16_t width : {int16_t(760), int16_t(300), int16_t(250), int16_t(200), int16_t(120), int16_t(60),
                          int16_t(30), int16_t(22), int16_t(19)}) {
      SCOPED_TRACE(testing::Message() << "title '" << title.substr(0, 40) << "' width " << width);
      int16_t size = 0;
      const std::string want = Fitted(title, width - 18, &size);
      ExpectTitleDrawn(R(20, 100, 20 + width, 120), title, checkBoxProc, want, size, 20 + 18);
    }
}

TEST_F(TitleFitTest, PushButtonTitlesAreCentredByTheirWidth) {
  for (const std::string& title : kTitles)
    for (int16_t width : {int16_t(500), int16_t(180), int16_t(90), int16_t(40), int16_t(12)}) {
      SCOPED_TRACE(testing::Message() << "title '" << title.substr(0, 40) << "' width " << width);
      int16_t size = 0;
      const std::string want = Fitted(title, width - 4, &size);
      const int16_t tw = Width(want);  // at the size it was fitted to
      ExpectTitleDrawn(R(30, 200, 30 + width, 220), title, pushButProc, want, size, int16_t(30 + (width - tw) / 2));
    }
}

// Lines of a text wrapped into width pixels with the current port's settings: the
// longest run of whole words that fits, else as many characters as fit (at least one);
// a line break alone is an empty line.
std::vector<std::string> Wrapped(const std::string& text, int32_t width, size_t lines) {
  std::vector<std::string> out;
  size_t i = 0, n = text.size();
  auto fits = [&](size_t from, size_t to) {
    return TextWidth(text.data(), int16_t(from), int16_t(to - from)) <= width;
  };
  while (i < n && out.size() < lines) {
    size_t best = i;
    for (size_t end = i; end < n && text[end] != '\r';) {
      size_t next = end;
      while (next < n && text[next] == ' ') ++next;
      while (next < n && text[next] != ' ' && text[next] != '\r') ++next;
      if (!fits(i, next)) break;
      end = best = next;
    }
    if (best == i && text[i] != '\r') {
      best = i + 1;
      while (best < n && text[best] != '\r' && fits(i, best + 1)) ++best;
    }
    out.push_back(text.substr(i, best - i));
    i = best;
    while (i < n && text[i] == ' ') ++i;
    if (i < n && text[i] == '\r') ++i;
  }
  return out;
}

TEST_F(TitleFitTest, StaticTextWrapsLikeTheMeasuringCalls) {
  const std::string text =
      "The mean axis is the direction of the summed vector, Supercalifragilisticexpialidocious "
      "words are cut.\r\rA second paragraph   with spaces, and a last line that runs past the box";
  for (int16_t width : {int16_t(400), int16_t(160), int16_t(75), int16_t(9)}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    UseResources({
        Res('DLOG', 300, Dlog(60, 60, 260, 560, noGrowDocProc, false, 300, "Texts")),
        Res('DITL', 300, Ditl({{8, R(10, 10, 10 + width, 190), text}})),
    });
    DialogRef d = GetNewDialog(300, nullptr, kFirstWindowOfClass);
    ASSERT_NE(d, nullptr) << TBLastToolboxError();
    GrafPort* p = QDValidPort(GetWindowPort(GetDialogWindow(d)));
    TextLog log;
    QDAddObserver(p, &log);
    DrawDialog(d);
    QDRemoveObserver(p, &log);
    ASSERT_FALSE(log.drawn.empty());
    SetPortWindowPort(GetDialogWindow(d));
    TextFont(log.drawn[0].font);
    TextSize(log.drawn[0].size);
    FontInfo fi;
    GetFontInfo(&fi);
    const int32_t lineHeight = fi.ascent + fi.descent + fi.leading;
    const size_t room = size_t((180 + lineHeight - 1) / lineHeight);  // lines started inside the box
    const std::vector<std::string> want = Wrapped(text.substr(0, 255), width, room);
    // An empty line draws nothing but moves the next line down.
    size_t drawn = 0;
    for (size_t k = 0; k < want.size(); ++k) {
      if (want[k].empty()) continue;
      ASSERT_LT(drawn, log.drawn.size()) << "line " << k;
      EXPECT_EQ(log.drawn[drawn].text, want[k]) << "line " << k;
      EXPECT_EQ(log.drawn[drawn].h, 10);
      EXPECT_EQ(log.drawn[drawn].v, 10 + fi.ascent + int32_t(k) * lineHeight) << "line " << k;
      ++drawn;
    }
    EXPECT_EQ(drawn, log.drawn.size());
    DisposeDialog(d);
    CloseResFile(resFile);
    resFile = -1;
  }
}

}  // namespace
}  // namespace tbtest

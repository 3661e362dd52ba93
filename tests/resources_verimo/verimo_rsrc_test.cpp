// The compiled bundle/verimo.rsrc: every resource the plug-in reads is there
// with the item counts, kinds and texts the code relies on, and the generated
// lead-derivation table reproduces the limb-lead relations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "palette.h"
#include "resfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kRsrcPath = std::string(VERIMO_BUILD_DIR) + "/bundle/verimo.rsrc";

// One image serves the whole suite: it is loaded before the first test and deleted after the last,
// and the tests only read it. A load error is kept as text rather than reported at once, so that
// each test can fail with it.
class VerimoRsrc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image_ = new tbres::ResourceFileImage;
    tbres::Error e = tbres::LoadResourceFile(kRsrcPath, *image_);
    loadError_ = e.ok() ? "" : e.message;
  }
  static void TearDownTestSuite() {
    delete image_;
    image_ = nullptr;
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test looks for resources
  // in an image that did not load.
  void SetUp() override { ASSERT_EQ(loadError_, "") << kRsrcPath; }

  static const Bytes& Get(ResType type, ResID id) {
    // Static, because callers keep the returned reference, often inside a Reader. A missing
    // resource is recorded as a failure and then parsed as zero bytes, which the parsers survive.
    static const Bytes kEmpty;
    const tbres::Resource* r = image_->Find(type, id);
    EXPECT_NE(r, nullptr) << tbres::TypeText(type) << " " << id;
    return r ? r->data : kEmpty;
  }

  static tbres::ResourceFileImage* image_;
  static std::string loadError_;
};
tbres::ResourceFileImage* VerimoRsrc::image_ = nullptr;
std::string VerimoRsrc::loadError_;

// Big-endian readers that stop at the end of the data instead of reading past it.
struct Reader {
  // Held by reference: the bytes must outlive the reader.
  const Bytes& b;
  size_t pos = 0;
  bool ok = true;
  uint32_t U8() {
    // Past the end the result is 0, pos stays put and ok turns false for good, so a parser may
    // read on and check ok once at the end.
    if (pos >= b.size()) return ok = false, 0;
    return b[pos++];
  }
  int16_t S16() { return static_cast<int16_t>((U8() << 8) | U8()); }
  uint32_t U32() { return (static_cast<uint32_t>(static_cast<uint16_t>(S16())) << 16) | static_cast<uint16_t>(S16()); }
  // A length byte, then that many characters. Testing ok ends the loop early when the length
  // claims more than the data holds.
  std::string PString() {
    uint32_t n = U8();
    std::string s;
    for (uint32_t i = 0; i < n && ok; ++i) s += static_cast<char>(U8());
    return s;
  }
  // Evenness is counted from the start of the resource, not from the current item.
  void Align() {
    if (pos % 2) ++pos;
  }
};

std::vector<std::string> StringList(const Bytes& b) {
  Reader r{b};
  int n = r.S16();
  std::vector<std::string> items;
  for (int i = 0; i < n && r.ok; ++i) items.push_back(r.PString());
  EXPECT_TRUE(r.ok);
  // Landing exactly on the end shows that the count and every length agree with the data; leftover
  // bytes fail here.
  EXPECT_EQ(r.pos, b.size());
  return items;
}

struct DialogItem {
  uint8_t type;  // without the disabled bit
  bool enabled;
  int16_t rect[4];
  std::string text;
  int16_t id = 0;
};

std::vector<DialogItem> DialogItems(const Bytes& b) {
  Reader r{b};
  // The resource stores the number of items minus one, so a stored 16 means 17 items.
  int n = r.S16() + 1;
  std::vector<DialogItem> items;
  for (int i = 0; i < n && r.ok; ++i) {
    DialogItem it;
    // Four bytes reserved for the item's handle, which mean nothing in the file.
    r.U32();
    for (int16_t& x : it.rect) x = r.S16();
    // The high bit marks a disabled item: 0x88 gives type 8, disabled, and 0x08 gives type 8,
    // enabled.
    uint8_t t = static_cast<uint8_t>(r.U8());
    it.type = t & 0x7F;
    it.enabled = !(t & 0x80);
    // Controls, icons and pictures carry a resource ID, behind a length byte of 2, where other
    // items carry text.
    if (it.type == 7 || it.type == 32 || it.type == 64) {
      EXPECT_EQ(r.U8(), 2u);
      it.id = r.S16();
    } else {
      it.text = r.PString();
    }
    // Each item starts at an even offset. The type byte, length byte and a three-letter text take
    // 5 bytes, so one pad byte follows.
    r.Align();
    items.push_back(it);
  }
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.pos, b.size());
  return items;
}

struct Menu {
  int16_t id;
  uint32_t flags;
  std::string title;
  std::vector<std::string> items;
  // Bit 0 enables the menu as a whole and bit n its item n, counted from 1; n must stay below 32.
  // The item need not exist yet, since only the flags are consulted.
  bool ItemEnabled(int n) const { return (flags & 1u) && (flags & (1u << n)); }
};

Menu ParseMenu(const Bytes& b) {
  Reader r{b};
  Menu m;
  m.id = r.S16();
  // Width, height, definition procedure and filler are passed over; the flags come next.
  r.S16(), r.S16(), r.S16(), r.S16();
  m.flags = r.U32();
  m.title = r.PString();
  // A zero byte where the next item's length would be ends the list. It is only peeked at here, so
  // that the terminator check below can consume it.
  while (r.ok && r.pos < b.size() && b[r.pos] != 0) {
    m.items.push_back(r.PString());
    r.U32();  // icon, key, mark, style
  }
  EXPECT_EQ(r.U8(), 0u) << "terminator";
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.pos, b.size());
  return m;
}

struct Control {
  int16_t rect[4];
  int16_t value, max, min, procID;
  bool visible;
  std::string title;
};

Control ParseControl(const Bytes& b) {
  Reader r{b};
  Control c;
  for (int16_t& x : c.rect) x = r.S16();
  c.value = r.S16();
  // Only the high byte of this word is the visible flag; the low byte is filler.
  c.visible = (r.S16() & 0xFF00) != 0;
  // The maximum is stored before the minimum. Swapping the two reads would break the pop-up check,
  // which takes a menu ID from min.
  c.max = r.S16();
  c.min = r.S16();
  c.procID = r.S16();
  r.U32();
  c.title = r.PString();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.pos, b.size());
  return c;
}

TEST_F(VerimoRsrc, StringListsHaveTheItemsTheCodeReads) {
  auto ui = StringList(Get('STR#', 2900));
  ASSERT_EQ(ui.size(), 6u);
  EXPECT_EQ(ui[0], "Frontal Plane Axis");
  for (const auto& s : ui) EXPECT_FALSE(s.empty());

  auto messages = StringList(Get('STR#', 2901));
  ASSERT_EQ(messages.size(), 12u);
  for (size_t i = 0; i < messages.size(); ++i) EXPECT_FALSE(messages[i].empty()) << "message " << i + 1;
  // Indexes here are one less than the item numbers: messages[9] is item 10.
  EXPECT_NE(messages[9].find("16000"), std::string::npos);
  // The error number is appended to item 11.
  EXPECT_EQ(messages[10].back(), ' ');

  auto labels = StringList(Get('STR#', 2902));
  ASSERT_EQ(labels.size(), 11u);
  const char* leads[] = {"I", "II", "III", "aVR", "aVL", "aVF"};
  // Items 5 to 10 name the leads in the same order as lead numbers 1 to 6 in the derivation table.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(labels[4 + i], leads[i]);
  for (int i : {0, 1, 2, 3, 10}) EXPECT_FALSE(labels[i].empty()) << "label " << i + 1;

  auto alerts = StringList(Get('STR#', 2015));
  ASSERT_GE(alerts.size(), 3u);
  EXPECT_FALSE(alerts[2].empty());
}

TEST_F(VerimoRsrc, WindowIsAZoomableGrowableDocumentWindow) {
  Reader r{Get('WIND', 2900)};
  int16_t top = r.S16(), left = r.S16(), bottom = r.S16(), right = r.S16();
  EXPECT_EQ(r.S16(), 8) << "zoomDocProc: document window with grow and zoom boxes";
  r.S16(), r.S16(), r.U32();
  EXPECT_EQ(r.PString(), "Frontal Plane Axis");
  EXPECT_TRUE(r.ok);
  EXPECT_GE(right - left, 300);
  EXPECT_GE(bottom - top, 200);
}

TEST_F(VerimoRsrc, SettingsDialogItems) {
  Reader d{Get('DLOG', 2910)};
  // Skips the four bounds words and the window definition ID; the sixth word has the visible flag
  // in its high byte.
  for (int i = 0; i < 5; ++i) d.S16();
  EXPECT_EQ(d.S16() & 0xFF00, 0) << "created hidden";
  d.S16(), d.U32();
  EXPECT_EQ(d.S16(), 2910) << "item list";
  EXPECT_TRUE(d.ok);

  auto items = DialogItems(Get('DITL', 2910));
  ASSERT_EQ(items.size(), 17u);
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(items[i - 1].type, 5) << "item " << i << " is a check box";
    EXPECT_TRUE(items[i - 1].enabled) << i;
  }
  for (int i : {13, 14, 17}) EXPECT_EQ(items[i - 1].type, 0) << "item " << i << " is a user item";
  for (int i : {10, 11, 12, 15}) EXPECT_EQ(items[i - 1].type, 8) << "item " << i << " is a static text";
  EXPECT_EQ(items[15].type, 7);
  EXPECT_TRUE(items[15].enabled);

  // The speed pop-up: a classic pop-up control on the 11-speed menu.
  Control popup = ParseControl(Get('CNTL', items[15].id));
  EXPECT_EQ(popup.procID, 1008);
  // A pop-up control of this kind keeps its menu's resource ID in the minimum field, so the menu
  // is found through the control, not by a fixed number.
  Menu speeds = ParseMenu(Get('MENU', popup.min));
  EXPECT_EQ(speeds.id, popup.min);
  EXPECT_EQ(speeds.items, (std::vector<std::string>{"1/1000x", "1/100x", "1/10x", "1/5x", "1/2x", "1x", "2x", "5x",
                                                      "10x", "100x", "1000x"}));
  for (int i = 1; i <= 11; ++i) EXPECT_TRUE(speeds.ItemEnabled(i)) << i;

  // Visible items do not overlap (item 1 is hidden at open).
  auto overlap = [](const DialogItem& a, const DialogItem& b) {
    // Rectangles are top, left, bottom, right. The strict comparisons let items touch: a bottom of
    // 20 against a top of 20 is no overlap.
    return a.rect[0] < b.rect[2] && b.rect[0] < a.rect[2] && a.rect[1] < b.rect[3] && b.rect[1] < a.rect[3];
  };
  for (size_t i = 1; i < items.size(); ++i)
    for (size_t j = i + 1; j < items.size(); ++j)
      EXPECT_FALSE(overlap(items[i], items[j])) << "items " << i + 1 << " and " << j + 1;
}

TEST_F(VerimoRsrc, CopyPictureDialogItems) {
  Reader d{Get('DLOG', 2915)};
  for (int i = 0; i < 5; ++i) d.S16();
  EXPECT_EQ(d.S16() & 0xFF00, 0) << "created hidden";
  d.S16(), d.U32();
  EXPECT_EQ(d.S16(), 2915);
  EXPECT_TRUE(d.ok);

  auto items = DialogItems(Get('DITL', 2915));
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].type, 4);
  EXPECT_EQ(items[0].text, "Copy");
  EXPECT_EQ(items[1].type, 4);
  EXPECT_EQ(items[1].text, "Cancel");
  EXPECT_EQ(items[2].type, 8);
  EXPECT_EQ(items[3].type, 0);
  EXPECT_EQ(items[4].type, 6);
  EXPECT_NE(items[4].text.find("1x"), std::string::npos);
  EXPECT_EQ(items[5].type, 6);
  EXPECT_NE(items[5].text.find("4x"), std::string::npos);
}

TEST_F(VerimoRsrc, MenusAndControls) {
  Menu channel = ParseMenu(Get('MENU', 2900));
  EXPECT_EQ(channel.id, 2900);
  ASSERT_EQ(channel.items.size(), 1u);
  EXPECT_FALSE(channel.ItemEnabled(1)) << "the no-channel item is disabled except while it is current";
  // Bit 2 is set although the resource holds a single item, so an appended second item starts out
  // enabled.
  EXPECT_TRUE(channel.ItemEnabled(2)) << "channel items the host appends come enabled";

  Menu loop = ParseMenu(Get('MENU', 2901));
  EXPECT_EQ(loop.id, 2901);
  EXPECT_EQ(loop.items, (std::vector<std::string>{"Points", "Connected line", "Alternate segments"}));

  Control settings = ParseControl(Get('CNTL', 2900));
  EXPECT_EQ(settings.procID, 0);
  EXPECT_EQ(settings.rect[2] - settings.rect[0], 16);
  // 0xC9 is the ellipsis in Mac OS Roman.
  EXPECT_EQ(settings.title, "Settings\xC9");
  Control scroll = ParseControl(Get('CNTL', 2901));
  EXPECT_EQ(scroll.procID, 16);
  EXPECT_EQ(scroll.rect[2] - scroll.rect[0], 16);
  EXPECT_GT(scroll.rect[3] - scroll.rect[1], scroll.rect[2] - scroll.rect[0]) << "horizontal";
}

double Luma(uint8_t index) {
  rezc::Rgb8 c = rezc::SystemPaletteColor(index);
  // The weights add up to 1, so the result stays on the 0 to 255 scale of the components.
  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// The button's face: the commonest colour of the icon.
uint8_t FaceColour(const Bytes& icon) {
  int count[256] = {};
  for (uint8_t px : icon) ++count[px];
  // max_element returns the first maximum, so a tie goes to the lowest palette index.
  return static_cast<uint8_t>(std::max_element(count, count + 256) - count);
}

TEST_F(VerimoRsrc, IconFamiliesWithPlainlyDifferentPressedVariants) {
  for (int base : {2900, 2902, 2910, 2912, 2920}) {
    // The pressed variant's ID is the normal one's plus 1.
    for (int id : {base, base + 1}) {
      const Bytes& bw = Get('ics#', id);
      const Bytes& colour = Get('ics8', id);
      // 16 by 16 pixels at one bit each take 32 bytes, and the mask takes another 32. The colour
      // icon has one byte per pixel, 256 in all. Both sizes are asserted before the bytes are
      // indexed.
      ASSERT_EQ(bw.size(), 64u) << id;
      ASSERT_EQ(colour.size(), 256u) << id;
      int opaque = 0;
      // Bytes 32 to 63 are the mask, whose set bits are the opaque pixels; more than 200 of 256
      // must be set.
      for (int i = 32; i < 64; ++i) opaque += __builtin_popcount(bw[i]);
      EXPECT_GT(opaque, 200) << id << ": a button covers most of its square";
    }
    const Bytes& up = Get('ics8', base);
    const Bytes& down = Get('ics8', base + 1);
    int differ = 0;
    for (int i = 0; i < 256; ++i) differ += up[i] != down[i];
    EXPECT_GT(differ, 128) << base << ": the pressed variant differs in most pixels";
    EXPECT_LT(Luma(FaceColour(down)), 0.75 * Luma(FaceColour(up))) << base << ": the pressed face is darker";
  }
  // Play and stop show different glyphs.
  EXPECT_NE(Get('ics8', 2900), Get('ics8', 2902));
}

// Lead values of a frontal-plane heart vector of magnitude m at angle theta:
// each limb lead is the projection on its axis (I 0°, II 60°, III 120°,
// aVR -150°, aVL -30°, aVF 90°); the augmented leads carry Goldberger's
// factor sqrt(3)/2 relative to the bipolar ones.
std::array<double, 7> LeadsOf(double m, double theta) {
  const double deg = std::numbers::pi / 180.0, k = std::sqrt(3.0) / 2.0;
  return {0.0,
          m * std::cos(theta),
          m * std::cos(theta - 60 * deg),
          m * std::cos(theta - 120 * deg),
          k * m * std::cos(theta + 150 * deg),
          k * m * std::cos(theta + 30 * deg),
          k * m * std::cos(theta - 90 * deg)};
}

TEST_F(VerimoRsrc, LeadTableDerivesEveryLeadFromEveryPairExactly) {
  const Bytes& t = Get('cTab', 128);
  // 6 wanted leads by 6 first by 6 second source leads, 4 bytes each: 864.
  ASSERT_EQ(t.size(), 864u);
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(20240611);
  // Magnitudes start at 0.05 because a zero vector would satisfy any coefficients.
  std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi), magnitude(0.05, 3.0);
  std::vector<std::array<double, 7>> vectors;
  for (int i = 0; i < 64; ++i) vectors.push_back(LeadsOf(magnitude(rng), angle(rng)));
  int used = 0;
  for (int j = 1; j <= 6; ++j) {
    for (int p = 1; p <= 6; ++p) {
      for (int s = 1; s <= 6; ++s) {
        // Deriving lead 3 from leads 1 and 2 reads at 4 * (72 + 0 + 1) = 292.
        size_t at = 4 * (36 * (j - 1) + 6 * (p - 1) + (s - 1));
        // The bytes are signed, so 0xFF reads as -1.
        int a = static_cast<int8_t>(t[at]), b = static_cast<int8_t>(t[at + 1]);
        int c = static_cast<int8_t>(t[at + 2]), d = static_cast<int8_t>(t[at + 3]);
        if (j == p || j == s || p == s) {
          EXPECT_TRUE(a == 0 && b == 0 && c == 0 && d == 0) << "unused entry " << j << p << s;
          continue;
        }
        ++used;
        ASSERT_NE(b, 0) << j << p << s;
        ASSERT_NE(d, 0) << j << p << s;
        // The entry is two fractions, a/b for the first source and c/d for the second. As III = II
        // - I, leads 1 and 2 need factors of -1 and 1 to give lead 3.
        double ka = static_cast<double>(a) / b, kc = static_cast<double>(c) / d;
        for (const auto& v : vectors)
          EXPECT_NEAR(v[p] * ka + v[s] * kc, v[j], 1e-12) << "lead " << j << " from " << p << ", " << s;
      }
    }
  }
  // Three different leads can be ordered in 6 * 5 * 4 = 120 ways.
  EXPECT_EQ(used, 120);
}

TEST_F(VerimoRsrc, NothingElseIsInTheFile) {
  // Guards against a stray or misnumbered resource going unnoticed.
  std::vector<std::pair<std::string, int>> expected = {
      {"STR#", 2900}, {"STR#", 2901}, {"STR#", 2902}, {"STR#", 2015}, {"WIND", 2900}, {"DLOG", 2910},
      {"DITL", 2910}, {"DLOG", 2915}, {"DITL", 2915}, {"MENU", 2900}, {"MENU", 2901}, {"MENU", 2911},
      {"CNTL", 2900}, {"CNTL", 2901}, {"CNTL", 2916}, {"cTab", 128}};
  for (int id : {2900, 2901, 2902, 2903, 2910, 2911, 2912, 2913, 2920, 2921}) {
    expected.push_back({"ics#", id});
    expected.push_back({"ics8", id});
  }
  std::vector<std::pair<std::string, int>> found;
  for (const auto& r : image_->resources) {
    std::string type;
    // Unpacks the four-character type from its highest byte down, which gives the text in reading
    // order.
    for (int shift = 24; shift >= 0; shift -= 8) type += static_cast<char>((r.type >> shift) & 0xFF);
    found.push_back({type, r.id});
  }
  // Sorting both lists makes the order within the file irrelevant, while a duplicate still shows
  // as a difference.
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
}

}  // namespace

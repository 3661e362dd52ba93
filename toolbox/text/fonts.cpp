// FreeType strikes for the text calls. Glyphs are hinted for monochrome output and
// rendered without antialiasing, as a classic bitmap font would draw them; every
// measurement comes from the same hinted outline the drawing uses.
//
// The strikes the windows use most come prebuilt: rendered by this same code when the
// toolbox is built (make_strikes.cpp) and taken as they are when the font file is the
// one they were made from, as the classic system kept bitmap fonts for screen sizes.
// FreeType itself is loaded (dlopen) for the first strike that is not prebuilt:
// loading it and its libraries, opening a face and hinting the glyphs was a fifth of
// every kymo render, whose text is all in prebuilt sizes.
#include "text/fonts.h"

#include "shared_library.h"

#include <toolbox/TextUtils.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_SIZES_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#ifndef VERIMO_FONT_DIR
#define VERIMO_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace text {

namespace {

// Bitmaps and kept outlines of all strikes together are kept under this many bytes;
// past it every one is dropped (advances stay) and glyphs are loaded again on use.
constexpr size_t kGlyphCacheBytes = 24u << 20;

enum FileIndex { kRegular, kBold, kOblique, kBoldOblique, kFileCount };
const char* const kFileNames[kFileCount] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                            "DejaVuSans-BoldOblique.ttf"};

// The FreeType functions the strikes use, from the library loaded at the first strike
// that needs it.
#define TB_FREETYPE_FUNCTIONS(X)                                                                             \
  X(FT_Init_FreeType) X(FT_New_Memory_Face) X(FT_New_Size) X(FT_Activate_Size) X(FT_Set_Pixel_Sizes)         \
  X(FT_Done_Size) X(FT_Get_Char_Index) X(FT_Load_Glyph) X(FT_Done_Glyph) X(FT_Get_Glyph) X(FT_Glyph_To_Bitmap) \
  X(FT_Render_Glyph) X(FT_Done_Face)

struct FreeTypeApi {
#define TB_FT_POINTER(name) decltype(&::name) name = nullptr;
  TB_FREETYPE_FUNCTIONS(TB_FT_POINTER)
#undef TB_FT_POINTER
  std::string error;  // why it cannot be used; empty when it can
};

// Loaded once and kept: the faces and glyphs live in the library.
const FreeTypeApi& FreeType() {
  static const FreeTypeApi api = [] {
    FreeTypeApi a;
    void* h = tb::LoadSharedLibrary(TB_FREETYPE_SONAME, &a.error);
    if (!h) return a;
#define TB_FT_FIND(name) tb::FindFunction(h, TB_FREETYPE_SONAME, #name, &a.name, &a.error);
    TB_FREETYPE_FUNCTIONS(TB_FT_FIND)
#undef TB_FT_FIND
    return a;
  }();
  return api;
}

// Every FreeType call below is made for a strike FreeType made, so after MakeStrike
// loaded the library.
const FreeTypeApi* ft = nullptr;

// A prebuilt strike: what MakeStrike and the glyph loads give for one file at one size,
// every byte's advance and glyph (its rows in kBits from `at`, rowWords words each).
namespace prebuilt {
struct GlyphRecord {
  int16_t left, top, width, height;
  uint32_t at;
};
struct StrikeRecord {
  int32_t file, pixels;
  int32_t ascent, descent, leading, widMax;
  int32_t underlineOffset, underlineThickness, inkLeft, inkRight, inkAbove, inkBelow;
  int32_t advances[256];
  GlyphRecord glyphs[256];
};
// The file the strikes were made from: its size and its head table's checkSumAdjustment.
struct FileRecord {
  int32_t file;
  uint32_t bytes, checksum;
};
}  // namespace prebuilt

#ifndef TB_NO_PREBUILT_STRIKES
#include "text/prebuilt_strikes.inc"  // kFileData, kStrikeData, kBitData (make_strikes.cpp)
namespace prebuilt {
const FileRecord* const kFiles = kFileData;
constexpr size_t kFileCount = std::size(kFileData) - 1;  // each array ends in a spare entry
const StrikeRecord* const kStrikes = kStrikeData;
constexpr size_t kStrikeCount = std::size(kStrikeData) - 1;
const uint32_t* const kBits = kBitData;
}  // namespace prebuilt
#else
namespace prebuilt {  // the program that makes them: none yet
const FileRecord* const kFiles = nullptr;
constexpr size_t kFileCount = 0;
const StrikeRecord* const kStrikes = nullptr;
constexpr size_t kStrikeCount = 0;
const uint32_t* const kBits = nullptr;
}  // namespace prebuilt
#endif

bool gPrebuiltEnabled = true;

}  // namespace

// A font file, mapped once, and its one FreeType face: every strike of the file is a
// size of that face (FT_New_Size), so the tables are parsed once and a character's glyph
// index is looked up once for all sizes.
struct FontFile {
  bool tried = false;
  // FreeType reads memory faces in place: the file mapped (pages are read as glyphs
  // need them, shared with the page cache), or read whole where it cannot be mapped.
  const unsigned char* data = nullptr;
  size_t size = 0;
  std::vector<unsigned char> bytes;
  FT_Face face = nullptr;
  bool faceTried = false;
  bool firstSizeTaken = false;  // the size FT_New_Memory_Face made belongs to a strike
  static constexpr int32_t kUnknownIndex = -1;
  std::array<int32_t, 256> glyphIndex;  // of each Mac OS Roman byte; kUnknownIndex until looked up
  int prebuiltMatch = -1;  // -1 not checked yet, 0 another file than the prebuilt strikes', 1 the same
  FontFile() { glyphIndex.fill(kUnknownIndex); }
};

class Strike : public StrikeTables {
 public:
  FontFile* file = nullptr;
  FT_Face face = nullptr;  // the file's face, shared with its other strikes
  FT_Size size = nullptr;  // this strike's size of it, made active for each load
  StrikeMetrics metrics;
  int32_t underlineOffset = 1, underlineThickness = 1;
  int32_t inkLeft = 0, inkRight = 0, inkAbove = 0, inkBelow = 0;
  std::array<Glyph, 256> cache;  // the glyphs that `glyphs` points to
  Glyph scratch;  // a glyph too big to cache, rendered on each use
  // The hinted outline of a glyph loaded for its advance and not rendered yet: drawing
  // it next (the common case) rasterises this instead of loading and hinting it again.
  std::array<FT_Glyph, 256> outlines{};
  // A prebuilt strike's record (no face, no size: its glyphs are copied from the record).
  const prebuilt::StrikeRecord* record = nullptr;
};

namespace {

// A font file larger than this is not a font this toolbox ships with.
constexpr size_t kMaxFontBytes = size_t(64) << 20;

struct State {
  std::mutex mutex;
  FT_Library library = nullptr;
  bool libraryFailed = false;
  std::array<FontFile, kFileCount> files;
  std::vector<std::unique_ptr<Strike>> strikes;
  // Every (file asked for, pixel size) seen, to its strike: a missing style file's
  // entries share the regular face's strike. One lookup a call, no search.
  std::array<std::array<Strike*, kMaxPixelSize + 1>, kFileCount> byFileAndSize{};
  size_t glyphBytes = 0;  // bitmaps and kept outlines of all strikes
};

State& S() {
  static State* s = new State;  // outlives every static destructor that might draw
  return *s;
}

std::string FontDir() {
  const char* env = std::getenv("VERIMO_FONT_DIR");
  return (env && *env) ? env : VERIMO_FONT_DIR;
}

bool LoadFile(State& s, int index) {
  FontFile& f = s.files[index];
  if (f.tried) return f.size > 0;
  f.tried = true;
  std::string path = FontDir() + "/" + kFileNames[index];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      uint64_t(st.st_size) <= uint64_t(kMaxFontBytes)) {
    // Mapped for the life of the process, as FreeType maps the fonts it opens itself.
    void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      f.data = static_cast<const unsigned char*>(map);
      f.size = size_t(st.st_size);
    } else {
      f.bytes.resize(size_t(st.st_size));
      size_t got = 0;
      while (got < f.bytes.size()) {
        const ssize_t n = ::read(fd, f.bytes.data() + got, f.bytes.size() - got);
        if (n <= 0) break;
        got += size_t(n);
      }
      if (got == f.bytes.size()) {
        f.data = f.bytes.data();
        f.size = f.bytes.size();
      } else {
        f.bytes.clear();
      }
    }
  }
  if (fd >= 0) ::close(fd);
  if (f.size == 0) std::fprintf(stderr, "toolbox: cannot read the font file %s\n", path.c_str());
  return f.size > 0;
}

int32_t CeilPixels(FT_Pos v) { return int32_t((v + 63) >> 6); }
int32_t RoundPixels(FT_Pos v) { return int32_t((v + 32) >> 6); }

constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_MONO;

// The file's face, opened on first use.
FT_Face FaceOf(State& s, FontFile& f) {
  if (!f.faceTried) {
    f.faceTried = true;
    if (ft->FT_New_Memory_Face(s.library, f.data, FT_Long(f.size), 0, &f.face) != 0) f.face = nullptr;
  }
  return f.face;
}

uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The checkSumAdjustment of a TrueType file's head table (which makes the whole file's
// checksum a constant, so it changes with any byte of the file); false when there is none.
bool FontChecksum(const unsigned char* data, size_t size, uint32_t* checksum) {
  if (size < 12) return false;
  const uint32_t tables = uint32_t(data[4]) << 8 | data[5];
  for (uint32_t i = 0; i < tables; ++i) {
    const size_t at = 12 + size_t(i) * 16;
    if (at + 16 > size) return false;
    if (std::memcmp(data + at, "head", 4) != 0) continue;
    const uint32_t offset = BigEndian32(data + at + 8);
    if (offset > size || size - offset < 12) return false;
    *checksum = BigEndian32(data + offset + 8);
    return true;
  }
  return false;
}

// The prebuilt record of (file, pixels) when the file is the one it was made from.
const prebuilt::StrikeRecord* PrebuiltRecord(FontFile& f, int file, int pixels) {
  if (!gPrebuiltEnabled || prebuilt::kStrikeCount == 0) return nullptr;
  if (f.prebuiltMatch < 0) {
    f.prebuiltMatch = 0;
    uint32_t checksum = 0;
    if (FontChecksum(f.data, f.size, &checksum))
      for (size_t i = 0; i < prebuilt::kFileCount; ++i)
        if (prebuilt::kFiles[i].file == file && prebuilt::kFiles[i].bytes == f.size &&
            prebuilt::kFiles[i].checksum == checksum)
          f.prebuiltMatch = 1;
  }
  if (f.prebuiltMatch == 0) return nullptr;
  for (size_t i = 0; i < prebuilt::kStrikeCount; ++i)
    if (prebuilt::kStrikes[i].file == file && prebuilt::kStrikes[i].pixels == pixels) return &prebuilt::kStrikes[i];
  return nullptr;
}

std::unique_ptr<Strike> PrebuiltStrike(FontFile& f, const prebuilt::StrikeRecord& r) {
  auto strike = std::make_unique<Strike>();
  strike->file = &f;
  strike->record = &r;
  strike->metrics = StrikeMetrics{r.ascent, r.descent, r.leading, r.widMax};
  strike->underlineOffset = r.underlineOffset;
  strike->underlineThickness = r.underlineThickness;
  strike->inkLeft = r.inkLeft;
  strike->inkRight = r.inkRight;
  strike->inkAbove = r.inkAbove;
  strike->inkBelow = r.inkBelow;
  std::copy(std::begin(r.advances), std::end(r.advances), strike->advances.begin());
  return strike;
}

Strike* MakeStrike(State& s, int wanted, int pixels) {
  if (Strike* known = s.byFileAndSize[size_t(wanted)][size_t(pixels)]) return known;
  // A missing style file falls back to the regular face.
  int file = wanted;
  if (!LoadFile(s, file)) file = kRegular;
  if (!LoadFile(s, file)) return nullptr;
  if (Strike* known = s.byFileAndSize[size_t(file)][size_t(pixels)]) {
    s.byFileAndSize[size_t(wanted)][size_t(pixels)] = known;
    return known;
  }
  FontFile& f = s.files[file];
  if (const prebuilt::StrikeRecord* record = PrebuiltRecord(f, file, pixels)) {
    s.strikes.push_back(PrebuiltStrike(f, *record));
    Strike* out = s.strikes.back().get();
    s.byFileAndSize[size_t(file)][size_t(pixels)] = out;
    s.byFileAndSize[size_t(wanted)][size_t(pixels)] = out;
    return out;
  }
  if (!s.library && !s.libraryFailed) {
    const FreeTypeApi& api = FreeType();
    if (!api.error.empty()) {
      std::fprintf(stderr, "toolbox: FreeType cannot be loaded: %s\n", api.error.c_str());
    } else {
      ft = &api;
      if (ft->FT_Init_FreeType(&s.library) != 0) {
        s.library = nullptr;
        std::fprintf(stderr, "toolbox: FreeType cannot be initialised\n");
      }
    }
    if (!s.library) s.libraryFailed = true;
  }
  if (!s.library) return nullptr;
  FT_Face face = FaceOf(s, f);
  if (!face) return nullptr;
  // The face comes with one size: the first strike takes it, the others make their own.
  FT_Size size = nullptr;
  const bool first = !f.firstSizeTaken && face->size;
  if (first) {
    size = face->size;
  } else if (ft->FT_New_Size(face, &size) != 0) {
    return nullptr;
  }
  if (ft->FT_Activate_Size(size) != 0 || ft->FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0) {
    if (!first) ft->FT_Done_Size(size);  // the face's own size stays for the next strike
    return nullptr;
  }
  if (first) f.firstSizeTaken = true;
  auto strike = std::make_unique<Strike>();
  strike->file = &f;
  strike->face = face;
  strike->size = size;
  const FT_Size_Metrics& m = size->metrics;
  StrikeMetrics& sm = strike->metrics;
  sm.ascent = CeilPixels(m.ascender);
  sm.descent = CeilPixels(-m.descender);
  sm.leading = std::max<int32_t>(0, RoundPixels(m.height) - sm.ascent - sm.descent);
  sm.widMax = RoundPixels(m.max_advance);
  if (face->units_per_EM > 0) {
    long off = -long(face->underline_position) * pixels / face->units_per_EM;
    long th = long(face->underline_thickness) * pixels / face->units_per_EM;
    strike->underlineOffset = int32_t(std::max(1L, off));
    strike->underlineThickness = int32_t(std::max(1L, th));
    // The font's bounding box, with a margin for hinting that moves outlines by a pixel
    // or two; ink may reach past the advance on the right (italics, overhangs).
    const FT_BBox& bb = face->bbox;
    const long em = face->units_per_EM;
    auto floorPx = [&](long v) { return int32_t((v * pixels - (v < 0 ? em - 1 : 0)) / em); };
    auto ceilPx = [&](long v) { return int32_t((v * pixels + (v > 0 ? em - 1 : 0)) / em); };
    strike->inkLeft = std::min(0, floorPx(bb.xMin)) - 2;
    strike->inkRight = std::max(0, ceilPx(bb.xMax)) + 2;
    strike->inkAbove = std::max(0, ceilPx(bb.yMax)) + 2;
    strike->inkBelow = std::max(0, ceilPx(-bb.yMin)) + 2;
  } else {
    strike->inkLeft = -pixels;
    strike->inkRight = 2 * pixels;
    strike->inkAbove = 2 * pixels;
    strike->inkBelow = pixels;
  }
  Strike* out = strike.get();
  s.strikes.push_back(std::move(strike));
  s.byFileAndSize[size_t(file)][size_t(pixels)] = out;
  s.byFileAndSize[size_t(wanted)][size_t(pixels)] = out;
  return out;
}

// Loads and hints the glyph of a Mac OS Roman byte into the face's slot, at the
// strike's size. Advances and bitmaps both come from loads with these same flags, so a
// glyph's width does not depend on whether it was measured or drawn first.
bool LoadGlyph(Strike* st, unsigned char c) {
  int32_t& index = st->file->glyphIndex[c];
  if (index == FontFile::kUnknownIndex) index = int32_t(ft->FT_Get_Char_Index(st->face, MacRomanToUnicode(c)));
  if (st->face->size != st->size && ft->FT_Activate_Size(st->size) != 0) return false;
  return ft->FT_Load_Glyph(st->face, FT_UInt(index), kLoadFlags) == 0;
}

size_t GlyphBytes(const Glyph& g) { return g.bits.size() * sizeof(uint32_t) + sizeof(Glyph); }

size_t OutlineBytes(FT_Glyph g) {
  const FT_Outline& o = reinterpret_cast<FT_OutlineGlyph>(g)->outline;
  return sizeof(FT_OutlineGlyphRec) + size_t(o.n_points) * (sizeof(FT_Vector) + 1) +
         size_t(o.n_contours) * sizeof(o.contours[0]);
}

// Drops every cached bitmap and kept outline (advances stay): glyphs are loaded and
// rendered again on use.
void DropGlyphs(State& s) {
  for (auto& other : s.strikes) {
    for (size_t i = 0; i < 256; ++i) {
      if (other->glyphs[i]) {
        other->glyphs[i] = nullptr;
        std::vector<uint32_t>().swap(other->cache[i].bits);
      }
      if (other->outlines[i]) {
        ft->FT_Done_Glyph(other->outlines[i]);
        other->outlines[i] = nullptr;
      }
    }
  }
  s.glyphBytes = 0;
}

// Keeps the outline in the slot for rendering c later, within the memory budget.
void KeepOutline(State& s, Strike* st, unsigned char c) {
  const FT_GlyphSlot slot = st->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || st->outlines[c]) return;
  FT_Glyph g = nullptr;
  if (ft->FT_Get_Glyph(slot, &g) != 0) return;
  const size_t bytes = OutlineBytes(g);
  if (s.glyphBytes + bytes > kGlyphCacheBytes) {
    DropGlyphs(s);
    if (bytes > kGlyphCacheBytes / 4) {
      ft->FT_Done_Glyph(g);
      return;
    }
  }
  s.glyphBytes += bytes;
  st->outlines[c] = g;
}

int32_t AdvanceLocked(Strike* st, unsigned char c) {
  if (st->advances[c] == StrikeTables::kUnknownAdvance) {
    if (!LoadGlyph(st, c)) {
      st->advances[c] = 0;
    } else {
      st->advances[c] = RoundPixels(st->face->glyph->advance.x);
      KeepOutline(S(), st, c);
    }
  }
  return st->advances[c];
}

// Copies a rendered bitmap into g as a 1-bit mask; (left, top) is its placement.
void CopyBitmap(const FT_Bitmap& bm, int32_t left, int32_t top, Glyph& g) {
  if (bm.width == 0 || bm.rows == 0 || !bm.buffer) return;
  g.left = left;
  g.top = top;
  g.width = int32_t(bm.width);
  g.height = int32_t(bm.rows);
  g.rowWords = (g.width + 31) / 32;
  g.bits.assign(size_t(g.rowWords) * size_t(g.height), 0);
  for (int32_t y = 0; y < g.height; ++y) {
    const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
    uint32_t* out = &g.bits[size_t(y) * size_t(g.rowWords)];
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      // Bytes of 8 pixels, the leftmost in the high bit: each reversed into place.
      for (int32_t x = 0; x < g.width; x += 8) {
        uint32_t v = row[x >> 3];
        v = ((v * 0x0802u & 0x22110u) | (v * 0x8020u & 0x88440u)) * 0x10101u >> 16 & 0xFF;
        out[x >> 5] |= v << (x & 31);
      }
      if (g.width & 31) out[g.rowWords - 1] &= (uint32_t(1) << (g.width & 31)) - 1;
    } else {
      // A renderer that ignored the mono request gives grey levels: threshold them.
      for (int32_t x = 0; x < g.width; ++x)
        if (row[x] >= 128) out[x >> 5] |= uint32_t(1) << (x & 31);
    }
  }
}

// Renders the glyph of c into g as a 1-bit mask: from its kept outline when it was
// measured before, else loaded now (and its advance noted from the same load).
void RenderInto(State& s, Strike* st, unsigned char c, Glyph& g) {
  g.left = g.top = g.width = g.height = g.rowWords = 0;
  g.bits.clear();
  if (const prebuilt::StrikeRecord* r = st->record) {
    const prebuilt::GlyphRecord& p = r->glyphs[c];
    if (p.width <= 0 || p.height <= 0) return;
    g.left = p.left;
    g.top = p.top;
    g.width = p.width;
    g.height = p.height;
    g.rowWords = (g.width + 31) / 32;
    const uint32_t* bits = prebuilt::kBits + p.at;
    g.bits.assign(bits, bits + size_t(g.rowWords) * size_t(g.height));
    return;
  }
  if (FT_Glyph kept = st->outlines[c]) {
    st->outlines[c] = nullptr;
    s.glyphBytes -= std::min(s.glyphBytes, OutlineBytes(kept));
    FT_Glyph image = kept;
    if (ft->FT_Glyph_To_Bitmap(&image, FT_RENDER_MODE_MONO, nullptr, 1) != 0) {
      ft->FT_Done_Glyph(kept);
      return;
    }
    const FT_BitmapGlyph bitmap = reinterpret_cast<FT_BitmapGlyph>(image);
    CopyBitmap(bitmap->bitmap, bitmap->left, bitmap->top, g);
    ft->FT_Done_Glyph(image);
    return;
  }
  if (!LoadGlyph(st, c)) return;
  const FT_GlyphSlot slot = st->face->glyph;
  if (st->advances[c] == StrikeTables::kUnknownAdvance) st->advances[c] = RoundPixels(slot->advance.x);
  if (ft->FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
  CopyBitmap(slot->bitmap, slot->bitmap_left, slot->bitmap_top, g);
}


}  // namespace

int PixelSize(int16_t size) {
  if (size <= 0) return 12;
  return size > kMaxPixelSize ? kMaxPixelSize : size;
}

void ForgetFonts() {
  State& s = S();
  const std::lock_guard<std::mutex> lock(s.mutex);
  DropGlyphs(s);
  s.strikes.clear();
  for (auto& sizes : s.byFileAndSize) sizes.fill(nullptr);
  for (FontFile& f : s.files) {
    if (f.face) ft->FT_Done_Face(f.face);  // and the sizes of its strikes
    // The file too: the next use reads it again, from the font folder of that time.
    if (f.data && f.bytes.empty()) ::munmap(const_cast<unsigned char*>(f.data), f.size);
    f = FontFile();
  }
}

void SetPrebuiltStrikesEnabled(bool enabled) {
  State& s = S();
  const std::lock_guard<std::mutex> lock(s.mutex);
  gPrebuiltEnabled = enabled;
}

std::vector<TextSetting> PrebuiltStrikeSettings() {
  static const int16_t kFont[kFileCount] = {1, 0, 1, 1};
  static const uint8_t kFace[kFileCount] = {0, 0, 2, 3};
  std::vector<TextSetting> out;
  for (size_t i = 0; i < prebuilt::kStrikeCount; ++i) {
    const prebuilt::StrikeRecord& r = prebuilt::kStrikes[i];
    out.push_back(TextSetting{kFont[r.file], int16_t(r.pixels), kFace[r.file]});
  }
  return out;
}

void ForgetGlyphs() {
  State& s = S();
  const std::lock_guard<std::mutex> lock(s.mutex);
  DropGlyphs(s);
}

std::unique_lock<std::mutex> FontLock() { return std::unique_lock<std::mutex>(S().mutex); }

namespace {

// The file of a font number and face: font 0 (the system font) is bold.
int FileFor(int16_t font, uint8_t face) {
  const bool wantBold = font == 0 || (face & 1);
  const bool wantItalic = (face & 2) != 0;
  return wantBold ? (wantItalic ? kBoldOblique : kBold) : (wantItalic ? kOblique : kRegular);
}

}  // namespace

StrikeReader::StrikeReader(int16_t font, int16_t size, uint8_t face) : lock_(S().mutex) {
  const int file = FileFor(font, face);
  static const StrikeTables kNoStrike = [] {  // every advance 0, no glyph
    StrikeTables t;
    t.advances.fill(0);
    return t;
  }();
  strike_ = MakeStrike(S(), file, PixelSize(size));
  tables_ = strike_ ? static_cast<const StrikeTables*>(strike_) : &kNoStrike;
}

int32_t StrikeReader::LoadAdvance(unsigned char c) { return strike_ ? AdvanceLocked(strike_, c) : 0; }

int64_t StrikeReader::TotalAdvance(const unsigned char* bytes, int32_t count) {
  if (!strike_ || !bytes) return 0;
  int64_t w = 0;
  for (int32_t i = 0; i < count; ++i) w += Advance(bytes[i]);
  return w;
}

const Glyph& StrikeReader::RenderGlyph(unsigned char c) {
  static const Glyph kEmpty;
  Strike* st = strike_;
  if (!st) return kEmpty;
  State& s = S();
  Glyph g;
  RenderInto(s, st, c, g);
  const size_t bytes = GlyphBytes(g);
  if (s.glyphBytes + bytes > kGlyphCacheBytes) {
    DropGlyphs(s);
    if (bytes > kGlyphCacheBytes / 4) {  // too big to be worth caching
      st->scratch = std::move(g);
      return st->scratch;
    }
  }
  s.glyphBytes += bytes;
  st->cache[c] = std::move(g);
  st->glyphs[c] = &st->cache[c];
  return st->cache[c];
}

const StrikeMetrics& StrikeReader::Metrics() const {
  static const StrikeMetrics kNone;
  return strike_ ? strike_->metrics : kNone;
}

void StrikeReader::InkBounds(int32_t* left, int32_t* right, int32_t* above, int32_t* below) const {
  *left = strike_ ? strike_->inkLeft : 0;
  *right = strike_ ? strike_->inkRight : 0;
  *above = strike_ ? strike_->inkAbove : 0;
  *below = strike_ ? strike_->inkBelow : 0;
}

void StrikeReader::UnderlineRows(int32_t* offset, int32_t* thickness) const {
  *offset = strike_ ? strike_->underlineOffset : 1;
  *thickness = strike_ ? strike_->underlineThickness : 1;
}

bool StrikeReader::Prebuilt() const { return strike_ && strike_->record; }

#ifdef TB_NO_PREBUILT_STRIKES
std::string PrebuiltStrikesSource(const std::vector<TextSetting>& settings) {
  State& s = S();
  const std::lock_guard<std::mutex> lock(s.mutex);
  std::string files, strikes, bits;
  size_t words = 0;
  bool fileListed[kFileCount] = {};
  char buf[160];
  for (const TextSetting& k : settings) {
    Strike* st = MakeStrike(s, FileFor(k.font, k.face), PixelSize(k.size));
    if (!st) continue;
    const int file = int(st->file - s.files.data());
    uint32_t checksum = 0;
    if (!FontChecksum(st->file->data, st->file->size, &checksum)) continue;
    if (!fileListed[file]) {
      fileListed[file] = true;
      std::snprintf(buf, sizeof buf, "    {%d, %zuu, 0x%08Xu},  // %s\n", file, st->file->size, unsigned(checksum),
                    kFileNames[file]);
      files += buf;
    }
    const StrikeMetrics& m = st->metrics;
    std::snprintf(buf, sizeof buf, "    {%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d,\n     {", file,
                  PixelSize(k.size), m.ascent, m.descent, m.leading, m.widMax, st->underlineOffset,
                  st->underlineThickness, st->inkLeft, st->inkRight, st->inkAbove, st->inkBelow);
    strikes += buf;
    std::string glyphs;
    for (int c = 0; c < 256; ++c) {
      const int32_t advance = AdvanceLocked(st, static_cast<unsigned char>(c));
      Glyph g;
      RenderInto(s, st, static_cast<unsigned char>(c), g);
      std::snprintf(buf, sizeof buf, "%d%s", advance, c < 255 ? (c % 16 == 15 ? ",\n      " : ", ") : "},\n     {");
      strikes += buf;
      std::snprintf(buf, sizeof buf, "{%d, %d, %d, %d, %zuu}%s", g.left, g.top, g.width, g.height, words,
                    c < 255 ? (c % 4 == 3 ? ",\n      " : ", ") : "}},\n");
      glyphs += buf;
      for (uint32_t w : g.bits) {
        std::snprintf(buf, sizeof buf, "0x%Xu,%s", unsigned(w), ++words % 12 == 0 ? "\n    " : " ");
        bits += buf;
      }
    }
    strikes += glyphs;
  }
  return "// Made by make_strikes when the toolbox was built: do not edit.\n"
         "namespace prebuilt {\n"
         "const FileRecord kFileData[] = {\n" + files + "    {-1, 0u, 0u}};\n"
         "const StrikeRecord kStrikeData[] = {\n" + strikes + "    {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}}};\n"
         "const uint32_t kBitData[] = {\n    " + bits + "0u};\n"
         "}  // namespace prebuilt\n";
}
#endif

}  // namespace text

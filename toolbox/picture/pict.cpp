// PICT stream writer and reader. Hand-written: no Debian library writes QuickDraw
// pictures, and the reader must accept exactly what the writer produces while walking
// hostile bytes without reading past them.
#include "picture/pict.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pict {

// ---------------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------------

Writer::Writer(const Rect& frame) {
  U16(0);  // picSize, filled in by Finish
  R(frame);
  Op(kVersion);
  U16(kVersion2);
  // Extended version 2 header: version -2, 72 dpi, source rectangle = frame.
  Op(kHeaderOp);
  U16(0xFFFE);
  U16(0);
  U32(0x00480000);
  U32(0x00480000);
  R(frame);
  U32(0);
  DefHilite();
  // ImageMagick reads only the bitmap opcodes of a picture and cannot skip text or
  // region data; it ends its walk at opcode 0xFFFF, which other readers skip as a
  // reserved opcode with a 32-bit data length (here 0). So it opens the file as a
  // blank canvas of the frame's size instead of failing on the drawing that follows.
  Op(kReservedLong);
  U32(0);
}

// High byte first whatever the host's order: 0x1234 goes out as 12 34. U32, points and rectangles
// are all built on this.
void Writer::U16(uint16_t v) {
  out_.push_back(uint8_t(v >> 8));
  out_.push_back(uint8_t(v));
}

void Writer::U32(uint32_t v) {
  U16(uint16_t(v >> 16));
  U16(uint16_t(v));
}

void Writer::Pt(Point p) {
  U16(uint16_t(p.v));
  U16(uint16_t(p.h));
}

void Writer::R(const Rect& r) {
  U16(uint16_t(r.top));
  U16(uint16_t(r.left));
  U16(uint16_t(r.bottom));
  U16(uint16_t(r.right));
}

void Writer::Bytes(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }

// Pads to an even offset counted from the start of the picture. Op calls this before each opcode,
// so operand writers may leave the stream odd; the end opcode gets its pad the same way.
void Writer::Align() {
  if (out_.size() & 1) out_.push_back(0);
}

void Writer::Op(uint16_t op) {
  Align();
  U16(op);
}

void Writer::Color(const RGBColor& c) {
  U16(c.red);
  U16(c.green);
  U16(c.blue);
}

void Writer::ClipRegion(const geom::Region& rgn) {
  std::vector<uint8_t> bytes = geom::ToBytes(rgn);
  if (bytes.empty()) {
    // Too complex for a PICT region: its bounds clip a little less, never more.
    geom::Region box;
    geom::SetRect(box, rgn.bbox);
    bytes = geom::ToBytes(box);
  }
  Op(kClip);
  Bytes(bytes.data(), bytes.size());
}

void Writer::PenSize(Point size) {
  Op(kPnSize);
  Pt(size);
}

void Writer::PenMode(int16_t mode) {
  Op(kPnMode);
  U16(uint16_t(mode));
}

void Writer::FgColor(const RGBColor& c) {
  Op(kRGBFgCol);
  Color(c);
}

void Writer::BkColor(const RGBColor& c) {
  Op(kRGBBkCol);
  Color(c);
}

// Writes the name record only when there is a name, then the plain font number in either case. The
// record's length counts the font number, the length byte and the name: a 6-letter name gives 2 +
// 1 + 6 = 9.
void Writer::TxFont(int16_t font, const char* familyName) {
  if (familyName && *familyName) {
    size_t n = std::min<size_t>(std::strlen(familyName), 255);
    Op(kFontName);
    U16(uint16_t(2 + 1 + n));
    U16(uint16_t(font));
    U8(uint8_t(n));
    Bytes(reinterpret_cast<const uint8_t*>(familyName), n);
  }
  Op(kTxFont);
  U16(uint16_t(font));
}

void Writer::TxFace(uint8_t face) {
  Op(kTxFace);
  U8(face);
}

void Writer::TxSize(int16_t size) {
  Op(kTxSize);
  U16(uint16_t(size));
}

void Writer::TxMode(int16_t mode) {
  Op(kTxMode);
  U16(uint16_t(mode));
}

void Writer::DefHilite() { Op(kDefHilite); }

// A segment that starts at the known pen can omit its start, and one whose deltas fit a signed
// byte can store them in two bytes, so the data takes 2, 4, 6 or 8 bytes. From h 10, v 10 to h 20,
// v 5 stores 10 and -5, horizontal first, unlike Pt.
void Writer::Line(Point from, Point to) {
  // Widened first, since the difference of two 16-bit coordinates can need 17 bits.
  const int32_t dh = int32_t(to.h) - from.h, dv = int32_t(to.v) - from.v;
  const bool small = dh >= -128 && dh <= 127 && dv >= -128 && dv <= 127;
  const bool fromPen = penKnown_ && pen_.h == from.h && pen_.v == from.v;
  if (fromPen && small) {
    Op(kShortLineFrom);
    U8(uint8_t(int8_t(dh)));
    U8(uint8_t(int8_t(dv)));
  } else if (fromPen) {
    Op(kLineFrom);
    Pt(to);
  } else if (small) {
    Op(kShortLine);
    Pt(from);
    U8(uint8_t(int8_t(dh)));
    U8(uint8_t(int8_t(dv)));
  } else {
    Op(kLine);
    Pt(from);
    Pt(to);
  }
  penKnown_ = true;
  pen_ = to;
}

static bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

void Writer::RectOp(Verb verb, const Rect& r) {
  // "Same" opcodes only after the same kind of shape: readers differ on whether
  // rectangles and ovals share the remembered rectangle.
  if (lastKind_ == Last::rect && SameRect(r, lastRect_)) {
    // The verb is added to the base opcode: painting the same rectangle again gives 0x38 + 1 =
    // 0x39, with no data.
    Op(uint16_t(int(kFrameSameRect) + int(verb)));
    return;
  }
  Op(uint16_t(int(kFrameRect) + int(verb)));
  R(r);
  lastKind_ = Last::rect;
  lastRect_ = r;
}

void Writer::OvalOp(Verb verb, const Rect& r) {
  // An oval never reuses a rectangle's bounds, because lastRect_ is shared and lastKind_ says
  // which shape set it.
  if (lastKind_ == Last::oval && SameRect(r, lastRect_)) {
    Op(uint16_t(int(kFrameSameOval) + int(verb)));
    return;
  }
  Op(uint16_t(int(kFrameOval) + int(verb)));
  R(r);
  lastKind_ = Last::oval;
  lastRect_ = r;
}

// Encodes the origin as a move from the previous text's origin, not from its end. The offsets are
// unsigned bytes, so a move left, up or beyond 255 takes the long form, as does the first text.
// From h 100 to h 130 on one line, kDHText stores 30.
void Writer::Text(Point origin, const unsigned char* bytes, uint8_t count) {
  const int32_t dh = int32_t(origin.h) - textLoc_.h, dv = int32_t(origin.v) - textLoc_.v;
  const bool hOk = dh >= 0 && dh <= 255, vOk = dv >= 0 && dv <= 255;
  if (textKnown_ && hOk && dv == 0) {
    Op(kDHText);
    U8(uint8_t(dh));
  } else if (textKnown_ && vOk && dh == 0) {
    Op(kDVText);
    U8(uint8_t(dv));
  } else if (textKnown_ && hOk && vOk) {
    Op(kDHDVText);
    U8(uint8_t(dh));
    U8(uint8_t(dv));
  } else {
    Op(kLongText);
    Pt(origin);
  }
  U8(count);
  Bytes(bytes, count);
  textKnown_ = true;
  textLoc_ = origin;
  // Readers disagree on where the pen is after text: never draw a line from it.
  penKnown_ = false;
}

std::vector<uint8_t> Writer::Finish() {
  Op(kEndPic);
  // A picture of 70000 bytes stores 4464, so the field cannot be relied on as the length.
  const uint16_t picSize = uint16_t(out_.size());  // low 16 bits, as QuickDraw does
  out_[0] = uint8_t(picSize >> 8);
  out_[1] = uint8_t(picSize);
  return std::move(out_);
}

// ---------------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------------

namespace {

// These read without a bounds check; the caller must know that the bytes are there.
uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) { return (uint32_t(Get16(p)) << 16) | Get16(p + 2); }
Point GetPt(const uint8_t* p) { return Point{int16_t(Get16(p)), int16_t(Get16(p + 2))}; }
Rect GetRect(const uint8_t* p) {
  return Rect{int16_t(Get16(p)), int16_t(Get16(p + 2)), int16_t(Get16(p + 4)), int16_t(Get16(p + 6))};
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Negative, so that they cannot be mistaken for a length: even a 32-bit count of 0xFFFFFFFF stays
// positive in int64_t.
constexpr int64_t kUnsupported = -1;
constexpr int64_t kTruncated = -2;

// Length of an opcode's data from the PICT opcode table, given the bytes that follow
// the opcode (`avail` of them). kUnsupported when it cannot be known.
int64_t DataLength(uint16_t op, const uint8_t* p, size_t avail, int version) {
  // Each helper fetches a count only if its bytes are present, and plus passes a negative result
  // through; otherwise kTruncated with a base of 4 would turn into a length of 2.
  auto word = [&](size_t at) -> int64_t { return avail >= at + 2 ? int64_t(Get16(p + at)) : kTruncated; };
  auto dword = [&](size_t at) -> int64_t { return avail >= at + 4 ? int64_t(Get32(p + at)) : kTruncated; };
  auto plus = [](int64_t base, int64_t v) { return v < 0 ? v : base + v; };
  auto byteCount = [&](size_t at) -> int64_t { return avail > at ? int64_t(p[at]) : kTruncated; };
  if (op >= 0x0100) {
    // The high byte gives the length in words: the header opcode 0x0C00 has 12 * 2 = 24 bytes, as
    // the Writer constructor puts out.
    if (op <= 0x7FFF) return int64_t(op >> 8) * 2;
    if (op <= 0x80FF) return 0;
    return plus(4, dword(0));
  }
  switch (op) {
    case 0x00: return 0;
    case 0x01: return word(0);  // region: its size word counts itself
    case 0x02: case 0x09: case 0x0A: case 0x10: return 8;
    case 0x03: case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16: return 2;
    case 0x04: return 1;
    case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E: case 0x0F: return 4;
    case 0x11: return version == 1 ? 1 : 2;
    case 0x12: case 0x13: case 0x14: return kUnsupported;  // pixel patterns
    case 0x17: case 0x18: case 0x19: case 0x1C: case 0x1E: return 0;
    case 0x1A: case 0x1B: case 0x1D: case 0x1F: return 6;
    case 0x20: return 8;
    case 0x21: return 4;
    case 0x22: return 6;
    case 0x23: return 2;
    // A point and a count byte come before the characters, so 3 characters make 5 + 3 = 8 bytes.
    // The shorter text opcodes differ only in the bytes before the count.
    case 0x28: return plus(5, byteCount(4));
    case 0x29: case 0x2A: return plus(2, byteCount(1));
    case 0x2B: return plus(3, byteCount(2));
    case 0x24: case 0x25: case 0x26: case 0x27:
    case 0x2C: case 0x2D: case 0x2E: case 0x2F: return plus(2, word(0));
    case 0xA0: return 2;
    case 0xA1: return plus(4, word(2));
    case 0xFF: return 0;
    default: break;
  }
  if (op >= 0x30 && op <= 0x57) return (op & 0x08) ? 0 : 8;  // rect, rrect, oval; "same" forms
  if (op >= 0x58 && op <= 0x5F) return 0;
  // Bit 3 marks the form that reuses the remembered rectangle, so only the two angles, 4 bytes,
  // remain of the 12.
  if (op >= 0x60 && op <= 0x6F) return (op & 0x08) ? 4 : 12;  // arcs
  if (op >= 0x70 && op <= 0x8F) return (op & 0x08) ? 0 : word(0);  // polygons, regions
  if (op >= 0x90 && op <= 0x9B && !(op >= 0x92 && op <= 0x97)) return kUnsupported;  // images
  if ((op >= 0x92 && op <= 0x97) || (op >= 0x9C && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF)) return plus(2, word(0));
  if (op >= 0xB0 && op <= 0xCF) return 0;
  if (op >= 0xD0 && op <= 0xFE) return plus(4, dword(0));
  return kUnsupported;
}

}  // namespace

// The least it accepts is 2 bytes of size, 8 of frame and 2 of version. The stored size is passed
// on without comparing it with the real one. On a missing version opcode, picSize and frame have
// already been set.
bool ReadHeader(const uint8_t* data, size_t size, Header* header, std::string* error) {
  if (!data || size < 12) {
    if (error) *error = Format("%zu bytes are too few for a picture (at least 12)", data ? size : size_t(0));
    return false;
  }
  header->picSize = int16_t(Get16(data));
  header->frame = GetRect(data + 2);
  // Version 1 has 11 01 here and version 2 has 00 11 02 FF, so the first byte already tells them
  // apart.
  if (data[10] == 0x11 && data[11] == 0x01) {
    header->version = 1;
  } else if (size >= 14 && Get16(data + 10) == kVersion && Get16(data + 12) == kVersion2) {
    header->version = 2;
  } else {
    if (error) *error = "no picture version opcode after the header (not a PICT stream)";
    return false;
  }
  return true;
}

// Keeps the pen, text origin, last rectangle and last region across opcodes, so that the visitor
// gets absolute coordinates and full shapes even from the relative and "same" forms.
bool Walk(const uint8_t* data, size_t size, Visitor& visitor, std::string* error) {
  Header header;
  if (!ReadHeader(data, size, &header, error)) return false;
  const int version = header.version;
  size_t at = version == 1 ? 12 : 14;
  Point pen{0, 0}, textLoc{0, 0};
  Rect lastRect{0, 0, 0, 0};
  geom::Region lastRgn, rgn;
  std::string why;

  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };

  for (;;) {
    // Skips the pad byte the writer's Align puts in. This can take at one past size, which the
    // check below catches before size - at is computed.
    if (version == 2 && (at & 1)) ++at;
    const size_t opAt = at;
    const size_t opBytes = version == 2 ? 2 : 1;
    if (at + opBytes > size) return fail(Format("the picture ends at offset %zu without its end opcode", size));
    const uint16_t op = version == 2 ? Get16(data + at) : data[at];
    at += opBytes;
    // Tested first so that the visitor is not asked about the end opcode, which draws nothing.
    if (op == kEndPic) return true;
    if (!visitor.Continue()) return true;
    const uint8_t* p = data + at;
    const size_t avail = size - at;
    const int64_t len = DataLength(op, p, avail, version);
    if (len == kUnsupported)
      return fail(Format("opcode 0x%04X at offset %zu is not supported (its data cannot be read)", op, opAt));
    // The cases below index p without further checks, because this ensures that all len bytes are
    // present. Negative values must be ruled out before the cast to unsigned.
    if (len == kTruncated || uint64_t(len) > avail)
      return fail(Format("the picture is truncated: opcode 0x%04X at offset %zu needs more data than the %zu bytes left",
                         op, opAt, avail));
    const size_t n = size_t(len);
    auto readRegion = [&](geom::Region& out) {
      // A size word and a bounding rectangle take 10 bytes. A region's size word may be any value,
      // even 0, so it is checked before decoding.
      if (n < 10) {
        why = Format("region of opcode 0x%04X at offset %zu declares %zu bytes (at least 10)", op, opAt, n);
        return false;
      }
      std::string e;
      if (!geom::FromBytes(p, n, out, &e, visitor.RegionEntries())) {
        why = Format("region in opcode 0x%04X at offset %zu: %s", op, opAt, e.c_str());
        return false;
      }
      return true;
    };

    switch (op) {
      case kClip:
        if (!readRegion(rgn)) return fail(why);
        visitor.OnClip(rgn);
        break;
      case kTxFont: visitor.OnTxFont(int16_t(Get16(p))); break;
      case kTxFace: visitor.OnTxFace(p[0]); break;
      case kTxMode: visitor.OnTxMode(int16_t(Get16(p))); break;
      case kPnSize: visitor.OnPenSize(GetPt(p)); break;
      case kPnMode: visitor.OnPenMode(int16_t(Get16(p))); break;
      case kTxSize: visitor.OnTxSize(int16_t(Get16(p))); break;
      case kFgColor: visitor.OnFgColor(int32_t(Get32(p))); break;
      case kBkColor: visitor.OnBkColor(int32_t(Get32(p))); break;
      case kRGBFgCol: visitor.OnRGBFgColor(RGBColor{Get16(p), Get16(p + 2), Get16(p + 4)}); break;
      case kRGBBkCol: visitor.OnRGBBkColor(RGBColor{Get16(p), Get16(p + 2), Get16(p + 4)}); break;
      case kLine: {
        Point from = GetPt(p), to = GetPt(p + 4);
        visitor.OnLine(from, to);
        pen = to;
        break;
      }
      case kLineFrom: {
        Point to = GetPt(p);
        visitor.OnLine(pen, to);
        pen = to;
        break;
      }
      case kShortLine: {
        Point from = GetPt(p);
        // The data holds horizontal before vertical, while Point takes v first, hence p[5] before
        // p[4]. The int8_t casts restore the sign: 0xFB is -5.
        Point to{int16_t(from.v + int8_t(p[5])), int16_t(from.h + int8_t(p[4]))};
        visitor.OnLine(from, to);
        pen = to;
        break;
      }
      case kShortLineFrom: {
        Point to{int16_t(pen.v + int8_t(p[1])), int16_t(pen.h + int8_t(p[0]))};
        visitor.OnLine(pen, to);
        pen = to;
        break;
      }
      case kLongText:
        textLoc = GetPt(p);
        visitor.OnText(textLoc, p + 5, p[4]);
        break;
      case kDHText:
        // Unsigned offsets from the previous text origin, which is 0, 0 until a text opcode sets
        // it.
        textLoc.h = int16_t(textLoc.h + p[0]);
        visitor.OnText(textLoc, p + 2, p[1]);
        break;
      case kDVText:
        textLoc.v = int16_t(textLoc.v + p[0]);
        visitor.OnText(textLoc, p + 2, p[1]);
        break;
      case kDHDVText:
        textLoc.h = int16_t(textLoc.h + p[0]);
        textLoc.v = int16_t(textLoc.v + p[1]);
        visitor.OnText(textLoc, p + 3, p[2]);
        break;
      default:
        if (op >= 0x30 && op <= 0x34) {
          lastRect = GetRect(p);
          visitor.OnRect(Verb(op & 7), lastRect);
        } else if (op >= 0x38 && op <= 0x3C) {
          // Here rectangles and ovals share lastRect, so a "same" opcode works whichever shape set
          // it.
          visitor.OnRect(Verb(op & 7), lastRect);
        } else if (op >= 0x50 && op <= 0x54) {
          lastRect = GetRect(p);
          visitor.OnOval(Verb(op & 7), lastRect);
        } else if (op >= 0x58 && op <= 0x5C) {
          visitor.OnOval(Verb(op & 7), lastRect);
        } else if ((op >= 0x40 && op <= 0x47) || (op >= 0x60 && op <= 0x67)) {
          lastRect = GetRect(p);  // shapes not drawn still set the remembered rectangle
        } else if (op >= 0x80 && op <= 0x84) {
          if (!readRegion(lastRgn)) return fail(why);
          visitor.OnRegion(Verb(op & 7), lastRgn);
        } else if (op >= 0x88 && op <= 0x8C) {
          visitor.OnRegion(Verb(op & 7), lastRgn);
        }
        // Everything else has a known length and nothing this stand-in draws.
        break;
    }
    // Moves on by the measured length whatever the case above read, so skipped opcodes and drawn
    // ones stay in step.
    at += n;
  }
}

}  // namespace pict

// QuickDraw PICT streams (pure code, no port): a writer that produces version 2
// pictures from drawing operations, and a reader that walks an untrusted stream of
// version 1 or 2 and hands its operations to a visitor.
//
// Layout: picSize (low 16 bits of the byte count), picFrame, then opcodes. Version 2:
// 16-bit opcodes, big-endian, each opcode starting on an even offset (odd-length data is
// followed by a pad byte). Version 1: 8-bit opcodes, no padding.
#pragma once
#include <toolbox/MacTypes.h>

#include "geom/region.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pict {

// The five drawing verbs in PICT order (frame, paint, erase, invert, fill): the low
// three bits of the shape opcodes.
enum Verb : uint8_t { kFrame = 0, kPaint = 1, kErase = 2, kInvert = 3, kFill = 4 };

enum Opcode : uint16_t {
  kNOP = 0x0000,
  kClip = 0x0001,
  kTxFont = 0x0003,
  kTxFace = 0x0004,
  kTxMode = 0x0005,
  kPnSize = 0x0007,
  kPnMode = 0x0008,
  kTxSize = 0x000D,
  kFgColor = 0x000E,
  kBkColor = 0x000F,
  kVersion = 0x0011,
  kRGBFgCol = 0x001A,
  kRGBBkCol = 0x001B,
  kDefHilite = 0x001E,
  kLine = 0x0020,
  kLineFrom = 0x0021,
  kShortLine = 0x0022,
  kShortLineFrom = 0x0023,
  kLongText = 0x0028,
  kDHText = 0x0029,
  kDVText = 0x002A,
  kDHDVText = 0x002B,
  kFontName = 0x002C,
  kFrameRect = 0x0030,
  kFrameSameRect = 0x0038,
  kFrameOval = 0x0050,
  kFrameSameOval = 0x0058,
  kFrameRgn = 0x0080,
  kFrameSameRgn = 0x0088,
  kEndPic = 0x00FF,
  kVersion2 = 0x02FF,  // the data word of kVersion in a version 2 picture
  kHeaderOp = 0x0C00,
  kReservedLong = 0xFFFF,  // reserved: a 32-bit length, then that many bytes
};

// State a picture starts with (and that a reader assumes until told otherwise).
struct State {
  Point penSize{1, 1};
  int16_t penMode = 8;  // patCopy
  RGBColor fg{0, 0, 0};
  RGBColor bk{0xFFFF, 0xFFFF, 0xFFFF};
  int16_t txFont = 0;
  uint8_t txFace = 0;
  int16_t txSize = 0;
  int16_t txMode = 1;  // srcOr
};

class Writer {
 public:
  explicit Writer(const Rect& frame);

  void ClipRegion(const geom::Region& rgn);
  void PenSize(Point size);
  void PenMode(int16_t mode);
  void FgColor(const RGBColor& c);
  void BkColor(const RGBColor& c);
  // A font number and, for readers that name fonts, the family it stands for.
  void TxFont(int16_t font, const char* familyName);
  void TxFace(uint8_t face);
  void TxSize(int16_t size);
  void TxMode(int16_t mode);
  void DefHilite();
  // Chooses the shortest line opcode for the segment.
  void Line(Point from, Point to);
  void RectOp(Verb verb, const Rect& r);
  void OvalOp(Verb verb, const Rect& r);
  // At most 255 bytes; longer runs are the caller's to split.
  void Text(Point origin, const unsigned char* bytes, uint8_t count);

  // Appends the end opcode and fills in picSize; the writer is spent afterwards.
  std::vector<uint8_t> Finish();
  size_t size() const { return out_.size(); }

 private:
  void Op(uint16_t op);
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Pt(Point p);
  void R(const Rect& r);
  void Bytes(const uint8_t* p, size_t n);
  void Align();
  void Color(const RGBColor& c);

  std::vector<uint8_t> out_;
  enum class Last { none, rect, oval } lastKind_ = Last::none;
  Rect lastRect_{0, 0, 0, 0};
  bool penKnown_ = false;
  Point pen_{0, 0};
  bool textKnown_ = false;
  Point textLoc_{0, 0};
};

// Receives the operations of a stream, coordinates as the picture has them.
struct Visitor {
  virtual ~Visitor() = default;
  virtual void OnClip(const geom::Region&) {}
  virtual void OnPenSize(Point) {}
  virtual void OnPenMode(int16_t) {}
  virtual void OnRGBFgColor(const RGBColor&) {}
  virtual void OnRGBBkColor(const RGBColor&) {}
  // Classic colour constants (version 1 pictures; whiteColor, blackColor, ...).
  virtual void OnFgColor(int32_t) {}
  virtual void OnBkColor(int32_t) {}
  virtual void OnTxFont(int16_t) {}
  virtual void OnTxFace(uint8_t) {}
  virtual void OnTxSize(int16_t) {}
  virtual void OnTxMode(int16_t) {}
  virtual void OnLine(Point /*from*/, Point /*to*/) {}
  virtual void OnRect(Verb, const Rect&) {}
  virtual void OnOval(Verb, const Rect&) {}
  virtual void OnRegion(Verb, const geom::Region&) {}
  virtual void OnText(Point /*origin*/, const unsigned char* /*bytes*/, uint8_t /*count*/) {}
  // Asked before each opcode; false stops the walk (cleanly, as a success).
  virtual bool Continue() { return true; }
  // The most bands and x values the next region may decode to, asked before it is read:
  // a larger one stops the walk with a message.
  virtual size_t RegionEntries() { return size_t(1) << 22; }
};

struct Header {
  int16_t picSize = 0;
  Rect frame{0, 0, 0, 0};
  int version = 0;  // 1 or 2
};

// Reads the picture header and the version opcode. false with a message when the
// bytes are not a picture this reader knows.
bool ReadHeader(const uint8_t* data, size_t size, Header* header, std::string* error);

// Walks the stream, calling the visitor for each operation it knows and skipping those
// whose length the PICT opcode table gives. Returns true at the end opcode (or when
// the visitor stops it); false with a message naming the offset on anything else: a
// truncated stream, an opcode whose data cannot be measured or decoded (images,
// pixel patterns, reserved ones), counts that run past the end, malformed regions and
// regions larger than the visitor takes.
// Operations before the fault have been delivered.
bool Walk(const uint8_t* data, size_t size, Visitor& visitor, std::string* error);

}  // namespace pict

// Scenes drawn with the public calls, and helpers to record and inspect pictures.
#pragma once
#include "text_support.h"

#include <toolbox/MacMemory.h>
#include <toolbox/Pictures.h>

#include <functional>
#include <string>
#include <vector>

namespace pictest {

using texttest::Canvas;
using texttest::P;

struct Scene {
  const char* name;
  std::function<void()> draw;
};

inline std::vector<uint8_t> Bytes(PicHandle pic) {
  const Size n = GetHandleSize(reinterpret_cast<Handle>(pic));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*pic);
  return std::vector<uint8_t>(p, p + n);
}

inline PicHandle FromBytes(const std::vector<uint8_t>& bytes) {
  Handle h = NewHandle(Size(bytes.size()));
  if (h && !bytes.empty()) BlockMoveData(bytes.data(), *h, Size(bytes.size()));
  return reinterpret_cast<PicHandle>(h);
}

// Records draw() on a fresh port of the given size, frame = the port bounds.
inline PicHandle Record(int16_t w, int16_t h, const std::function<void()>& draw) {
  Canvas c(w, h);
  Rect frame{0, 0, h, w};
  PicHandle pic = OpenPicture(&frame);
  if (pic) {
    draw();
    ClosePicture();
  }
  return pic;
}

// The opcodes of a version 2 stream this project writes (fixed lengths and the
// variable ones it uses), or an empty list when the stream does not parse.
inline std::vector<uint16_t> Opcodes(const std::vector<uint8_t>& b) {
  std::vector<uint16_t> ops;
  auto u16 = [&](size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); };
  size_t at = 10;
  while (at + 2 <= b.size()) {
    if (at & 1) return {};  // every opcode must start on an even offset
    const uint16_t op = u16(at);
    at += 2;
    ops.push_back(op);
    size_t n = 0;
    switch (op) {
      case 0x0011: n = 2; break;
      case 0x0C00: n = 24; break;
      case 0x001E: n = 0; break;
      case 0xFFFF: n = 4; break;  // with a zero data length
      case 0x0001: n = u16(at); break;
      case 0x0003: case 0x0005: case 0x0008: case 0x000D: n = 2; break;
      case 0x0004: n = 1; break;
      case 0x0007: n = 4; break;
      case 0x001A: case 0x001B: n = 6; break;
      case 0x0020: n = 8; break;
      case 0x0021: n = 4; break;
      case 0x0022: n = 6; break;
      case 0x0023: n = 2; break;
      case 0x0028: n = 5 + b[at + 4]; break;
      case 0x0029: case 0x002A: n = 2 + b[at + 1]; break;
      case 0x002B: n = 3 + b[at + 2]; break;
      case 0x002C: n = 2 + u16(at); break;
      case 0x00FF: return at == b.size() ? ops : std::vector<uint16_t>{};
      default:
        if ((op >= 0x30 && op <= 0x34) || (op >= 0x50 && op <= 0x54)) n = 8;
        else if ((op >= 0x38 && op <= 0x3C) || (op >= 0x58 && op <= 0x5C)) n = 0;
        else if (op >= 0x80 && op <= 0x84) n = u16(at);
        else return {};
    }
    at += n;
    if (at & 1) ++at;
  }
  return {};
}

inline size_t Count(const std::vector<uint16_t>& ops, uint16_t op) {
  size_t n = 0;
  for (uint16_t o : ops) n += o == op;
  return n;
}

}  // namespace pictest

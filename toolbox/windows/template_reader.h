// Bounds-checked big-endian reading of resource templates ('WIND', 'DLOG', 'DITL',
// 'MENU', 'CNTL'). Every read checks that its bytes lie inside the resource; the first
// failure is kept with the field it was reading, so callers report one clear reason.
#pragma once
#include <toolbox/MacTypes.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tbtmpl {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}

  size_t Offset() const { return i_; }
  size_t Size() const { return n_; }
  size_t Remaining() const { return n_ - i_; }
  bool AtEnd() const { return i_ >= n_; }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

  bool U8(uint8_t* v, const char* what) {
    if (!Need(1, what)) return false;
    *v = p_[i_++];
    return true;
  }
  bool U16(uint16_t* v, const char* what) {
    if (!Need(2, what)) return false;
    *v = static_cast<uint16_t>((p_[i_] << 8) | p_[i_ + 1]);
    i_ += 2;
    return true;
  }
  bool S16(int16_t* v, const char* what) {
    uint16_t u;
    if (!U16(&u, what)) return false;
    *v = static_cast<int16_t>(u);
    return true;
  }
  bool U32(uint32_t* v, const char* what) {
    if (!Need(4, what)) return false;
    *v = (uint32_t(p_[i_]) << 24) | (uint32_t(p_[i_ + 1]) << 16) | (uint32_t(p_[i_ + 2]) << 8) | p_[i_ + 3];
    i_ += 4;
    return true;
  }
  bool S32(int32_t* v, const char* what) {
    uint32_t u;
    if (!U32(&u, what)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  // top, left, bottom, right
  bool ReadRect(Rect* r, const char* what) {
    return S16(&r->top, what) && S16(&r->left, what) && S16(&r->bottom, what) && S16(&r->right, what);
  }
  // A classic Boolean: the flag byte and a filler byte.
  bool Flag(bool* v, const char* what) {
    uint8_t b, fill;
    if (!U8(&b, what) || !U8(&fill, what)) return false;
    *v = b != 0;
    return true;
  }
  // A length byte and that many bytes of Mac OS Roman text.
  bool PString(std::string* s, const char* what) {
    uint8_t len;
    if (!U8(&len, what)) return false;
    if (!Need(len, what)) return false;
    s->assign(reinterpret_cast<const char*>(p_ + i_), len);
    i_ += len;
    return true;
  }
  bool Bytes(size_t count, std::string* out, const char* what) {
    if (!Need(count, what)) return false;
    out->assign(reinterpret_cast<const char*>(p_ + i_), count);
    i_ += count;
    return true;
  }
  bool Skip(size_t count, const char* what) {
    if (!Need(count, what)) return false;
    i_ += count;
    return true;
  }
  // Skips the pad byte that brings the offset to an even number. A resource may end
  // without it.
  void AlignWord() {
    if ((i_ & 1) && i_ < n_) ++i_;
  }

 private:
  bool Need(size_t count, const char* what) {
    if (!error_.empty()) return false;
    if (count > n_ - i_) {
      error_ = std::string(what) + " runs past the end of the resource (" + std::to_string(count) +
               " bytes needed at offset " + std::to_string(i_) + ", " + std::to_string(n_) + " bytes in all)";
      return false;
    }
    return true;
  }

  const uint8_t* p_;
  size_t n_;
  size_t i_ = 0;
  std::string error_;
};

// "'DITL' 2910" style name of a resource for messages.
inline std::string ResourceName(ResType type, int16_t id) {
  std::string s = "'";
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((type >> shift) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s + "' " + std::to_string(id);
}

}  // namespace tbtmpl

// Helpers for the document tests: a scratch folder, fixture writers and a
// WFDB sample encoder written from the format descriptions (the reader's
// decoder is what it checks, so it shares no code with it).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kymo/doc/recording.h"

namespace doctest {

// A folder of its own for one test, removed with its contents when the object goes out of scope.
// Pass it by reference: a copy holds the same path, and its destructor would remove the folder
// too.
class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "kymodoc-test-XXXXXX").string();
    // mkdtemp writes the unique name over the six X's in place, so it needs a writable buffer
    // ending in a zero.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Only joins the path; nothing is created.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Replaces an existing file. Binary mode keeps line ends such as \r\n as given, and the check
// after the write also catches a file that did not open.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The shared real recordings, or "" (and the test skips) when absent.
inline std::string DataDir() {
  const std::string dir = VERIMO_DATA_DIR;
  return std::filesystem::is_directory(dir) ? dir : std::string();
}

// Use it as a statement in the test body itself: it declares dir there, and GTEST_SKIP returns
// from the enclosing function.
#define REQUIRE_DATA(dir)                                                                   \
  const std::string dir = ::doctest::DataDir();                                             \
  if (dir.empty()) GTEST_SKIP() << "no real recordings at " VERIMO_DATA_DIR " (VERIMO_DATA_DIR)"

// All samples of a channel across blocks.
inline std::vector<float> Concat(const kymo::doc::Recording& r, int channel) {
  // Blocks are joined end to end, with nothing put in where one does not follow on from the last.
  std::vector<float> out;
  for (const kymo::doc::Block& b : r.Blocks()) {
    const auto s = b.Samples(channel);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// Encodes a stream of sample values (frames already interleaved) in a WFDB
// signal format.
inline std::vector<uint8_t> EncodeWfdb(int format, const std::vector<int32_t>& v) {
  std::vector<uint8_t> out;
  // Keeps the low 8 bits, so the cases below can pass shifted values unmasked, and negative
  // samples come out in two's complement.
  auto u8 = [&](uint32_t b) { out.push_back(static_cast<uint8_t>(b & 0xFF)); };
  switch (format) {
    case 80:
      for (int32_t x : v) u8(static_cast<uint32_t>(x + 128));
      break;
    case 16:
      for (int32_t x : v) { u8(x); u8(x >> 8); }
      break;
    case 61:
      for (int32_t x : v) { u8(x >> 8); u8(x); }
      break;
    case 160:
      // Offset binary: -32768 is stored as 0 and -1 as 0x7FFF, low byte first.
      for (int32_t x : v) { const uint32_t u = static_cast<uint32_t>(x + 32768); u8(u); u8(u >> 8); }
      break;
    case 24:
      for (int32_t x : v) { u8(x); u8(x >> 8); u8(x >> 16); }
      break;
    case 32:
      for (int32_t x : v) { u8(x); u8(x >> 8); u8(x >> 16); u8(static_cast<uint32_t>(x) >> 24); }
      break;
    case 212:
      // Two 12-bit samples share three bytes, the middle one holding both high nibbles: 0x123 and
      // 0x456 give 23 41 56. A last sample without a partner takes two bytes.
      for (size_t i = 0; i < v.size(); i += 2) {
        const uint32_t a = static_cast<uint32_t>(v[i]) & 0xFFF;
        const uint32_t b = i + 1 < v.size() ? static_cast<uint32_t>(v[i + 1]) & 0xFFF : 0;
        u8(a);
        u8((a >> 8) | ((b >> 8) << 4));
        if (i + 1 < v.size()) u8(b);
      }
      break;
    case 310:
      for (size_t i = 0; i < v.size(); i += 3) {
        const uint32_t a = static_cast<uint32_t>(v[i]) & 0x3FF;
        const uint32_t b = i + 1 < v.size() ? static_cast<uint32_t>(v[i + 1]) & 0x3FF : 0;
        const uint32_t c = i + 2 < v.size() ? static_cast<uint32_t>(v[i + 2]) & 0x3FF : 0;
        // Bits 1 to 10 of each word hold a whole sample; the third is split, its low 5 bits on top
        // of w0 and its high 5 on top of w1.
        const uint32_t w0 = (a << 1) | ((c & 0x1F) << 11);
        const uint32_t w1 = (b << 1) | ((c >> 5) << 11);
        u8(w0); u8(w0 >> 8);
        if (i + 1 < v.size()) { u8(w1); u8(w1 >> 8); }
      }
      break;
    case 311:
      for (size_t i = 0; i < v.size(); i += 3) {
        // Three samples fill bits 0 to 29, the first lowest. A short last group still takes four
        // bytes, with zeros for the absent samples.
        uint32_t w = static_cast<uint32_t>(v[i]) & 0x3FF;
        if (i + 1 < v.size()) w |= (static_cast<uint32_t>(v[i + 1]) & 0x3FF) << 10;
        if (i + 2 < v.size()) w |= (static_cast<uint32_t>(v[i + 2]) & 0x3FF) << 20;
        u8(w); u8(w >> 8); u8(w >> 16); u8(w >> 24);
      }
      break;
    default:
      throw std::runtime_error("EncodeWfdb: format " + std::to_string(format));
  }
  return out;
}

// Format 8: first differences of each signal, starting from its initial value.
inline std::vector<uint8_t> EncodeWfdb8(const std::vector<int32_t>& v, int signals, const std::vector<int32_t>& init) {
  // Each difference must fit in -128 to 127, and init needs an entry per signal. With two signals,
  // init {9, 20} and v {10, 20, 12, 19}, the bytes are 1, 0, 2 and 0xFF.
  std::vector<uint8_t> out;
  std::vector<int32_t> prev = init;
  for (size_t i = 0; i < v.size(); ++i) {
    const size_t s = i % signals;
    out.push_back(static_cast<uint8_t>(static_cast<int8_t>(v[i] - prev[s])));
    prev[s] = v[i];
  }
  return out;
}

// The 16-bit checksum WFDB headers carry: the sum of a signal's samples.
inline int16_t Checksum(const std::vector<int32_t>& values) {
  // Unsigned, so overflow wraps and the low 16 bits stay right: 30000 + 30000 = 60000 comes back
  // as -5536.
  uint32_t sum = 0;
  for (int32_t v : values) sum += static_cast<uint32_t>(v);
  return static_cast<int16_t>(static_cast<uint16_t>(sum & 0xFFFF));
}

}  // namespace doctest

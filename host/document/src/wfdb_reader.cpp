// WFDB signal files, after the signal(5) page of the WFDB Applications Guide.
// Hand-written: Debian packages no WFDB library, and BioSig misreads
// multi-channel format 16 files.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kymo/doc/error.h"
#include "kymo/doc/wfdb.h"
#include "mapped_file.h"
#include "text_util.h"

namespace kymo::doc {

using detail::BaseName;
using detail::DirName;
using detail::MappedFile;
using detail::Quote;

namespace {

constexpr size_t kMaxHeaderBytes = 1 << 20;

// Bytes that `frames` frames of `spf` samples of a signal file take; nullopt
// when a hostile header makes that more than 64 bits can count.
std::optional<int64_t> BytesFor(int format, int64_t frames, int64_t spf) {
  using detail::CheckedAdd;
  using detail::CheckedMul;
  const auto n = CheckedMul(frames, spf);
  if (!n) return std::nullopt;
  switch (format) {
    case 8: case 80: return n;
    case 16: case 61: case 160: return CheckedMul(n, 2);
    case 24: return CheckedMul(n, 3);
    case 32: return CheckedMul(n, 4);
    case 212: return CheckedAdd(CheckedMul(*n / 2, 3), (*n % 2) * 2);
    case 310: return CheckedAdd(CheckedMul(*n / 3, 4), *n % 3 == 0 ? 0 : *n % 3 == 1 ? 2 : 4);
    case 311: return CheckedAdd(CheckedMul(*n / 3, 4), *n % 3 == 0 ? 0 : 4);
    default: return 0;
  }
}

std::string CountText(std::optional<int64_t> n) { return n ? std::to_string(*n) : "more than 2^63"; }

// Whole samples that `bytes` bytes hold.
int64_t SamplesIn(int format, int64_t bytes) {
  switch (format) {
    case 8: case 80: return bytes;
    case 16: case 61: case 160: return bytes / 2;
    case 24: return bytes / 3;
    case 32: return bytes / 4;
    case 212: return bytes / 3 * 2 + (bytes % 3 >= 2 ? 1 : 0);
    case 310: return bytes / 4 * 3 + (bytes % 4 >= 2 ? 1 : 0);
    case 311: return bytes / 4 * 3;
    default: return 0;
  }
}

// The value each format reserves for "no sample here"; read as NaN.
constexpr int32_t InvalidValue(int format) {
  switch (format) {
    case 16: case 61: case 160: return -32768;
    case 24: return -8388608;
    case 32: return std::numeric_limits<int32_t>::min();
    case 80: return -128;
    case 212: return -2048;
    case 310: case 311: return -512;
    default: return std::numeric_limits<int32_t>::min();  // format 8 has none (its reader skips the test)
  }
}

int32_t SignExtend(uint32_t v, int bits) {
  const uint32_t m = 1u << (bits - 1);
  return static_cast<int32_t>((v ^ m) - m);
}

// ---- sample streams ----
// Each format as a sequential reader of one signal file's sample stream, so that the
// frame loops below are built once for each format with the read inlined. The caller
// never asks for more samples than SamplesIn() says the bytes hold.

// The formats of a fixed number of bytes a sample.
template <int Format>
struct Fixed;
template <>
struct Fixed<8> {  // first differences (the reader sums them)
  static constexpr int kBytes = 1;
  static int32_t Read(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
};
template <>
struct Fixed<80> {
  static constexpr int kBytes = 1;
  static int32_t Read(const uint8_t* p) { return static_cast<int32_t>(p[0]) - 128; }
};
template <>
struct Fixed<16> {
  static constexpr int kBytes = 2;
  static int32_t Read(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
};
template <>
struct Fixed<61> {
  static constexpr int kBytes = 2;
  static int32_t Read(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }
};
template <>
struct Fixed<160> {
  static constexpr int kBytes = 2;
  static int32_t Read(const uint8_t* p) { return (p[0] | (p[1] << 8)) - 32768; }
};
template <>
struct Fixed<24> {
  static constexpr int kBytes = 3;
  static int32_t Read(const uint8_t* p) {
    return SignExtend(p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16), 24);
  }
};
template <>
struct Fixed<32> {
  static constexpr int kBytes = 4;
  static int32_t Read(const uint8_t* p) {
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
};

// Each stream starts at sample `first` of the file's stream.
template <int Format>
class FixedStream {
 public:
  FixedStream(const uint8_t* data, int64_t first) : p_(data + first * Fixed<Format>::kBytes) {}
  int32_t Next() {
    const int32_t v = Fixed<Format>::Read(p_);
    p_ += Fixed<Format>::kBytes;
    return v;
  }

 private:
  const uint8_t* p_;
};

// Two 12-bit samples in three bytes; the middle byte's low nibble belongs to the
// first, its high nibble to the second.
class Stream212 {
 public:
  Stream212(const uint8_t* data, int64_t first) : p_(data + first / 2 * 3), phase_(static_cast<int>(first % 2)) {}
  int32_t Next() {
    if (phase_ == 0) {
      phase_ = 1;
      return SignExtend(p_[0] | ((p_[1] & 0x0F) << 8), 12);
    }
    phase_ = 0;
    const int32_t v = SignExtend(p_[2] | ((p_[1] & 0xF0) << 4), 12);
    p_ += 3;
    return v;
  }

 private:
  const uint8_t* p_;
  int phase_;
};

// Three 10-bit samples in two little-endian 16-bit words: bits 1..10 of each word
// give the first two, their top five bits together the third.
class Stream310 {
 public:
  Stream310(const uint8_t* data, int64_t first) : p_(data + first / 3 * 4), phase_(static_cast<int>(first % 3)) {}
  int32_t Next() {
    const uint32_t w0 = p_[0] | (p_[1] << 8);
    if (phase_ == 0) {
      phase_ = 1;
      return SignExtend((w0 >> 1) & 0x3FF, 10);
    }
    const uint32_t w1 = p_[2] | (p_[3] << 8);
    if (phase_ == 1) {
      phase_ = 2;
      return SignExtend((w1 >> 1) & 0x3FF, 10);
    }
    phase_ = 0;
    p_ += 4;
    return SignExtend(((w0 >> 11) & 0x1F) | (((w1 >> 11) & 0x1F) << 5), 10);
  }

 private:
  const uint8_t* p_;
  int phase_;
};

// Three 10-bit samples in the low 30 bits of a little-endian 32-bit word.
class Stream311 {
 public:
  Stream311(const uint8_t* data, int64_t first) : p_(data + first / 3 * 4), phase_(static_cast<int>(first % 3)) {}
  int32_t Next() {
    const uint32_t w = p_[0] | (p_[1] << 8) | (p_[2] << 16) | (static_cast<uint32_t>(p_[3]) << 24);
    const int shift = 10 * phase_;
    if (++phase_ == 3) {
      phase_ = 0;
      p_ += 4;
    }
    return SignExtend((w >> shift) & 0x3FF, 10);
  }

 private:
  const uint8_t* p_;
  int phase_;
};

// One signal of a signal file while its frames are decoded.
struct SignalState {
  float* dst = nullptr;  // where the next frame's values go; nullptr: not kept
  double baseline = 0.0;
  double scale = 1.0;    // file units -> channel units, over the gain
  int spf = 1;           // samples per frame
  int64_t acc = 0;       // format 8: the running sum of the differences
  uint32_t sum = 0;      // modulo 2^32, as the 16-bit checksum needs
};

// A sample's value in its channel's unit: NaN for the format's reserved value.
// Format 8 stores first differences: the value is their running sum from the
// initial value, which a hostile file can push past 32 bits (at most 2^31 +
// 2^31 * 128, so 64 bits always hold it); it has no reserved value.
template <int Format>
float Value(int64_t raw, const SignalState& s) {
  if constexpr (Format != 8) {
    if (raw == InvalidValue(Format)) return std::numeric_limits<float>::quiet_NaN();
  }
  return static_cast<float>((static_cast<double>(raw) - s.baseline) * s.scale);
}

// A sample of signal s as read, counted in its checksum (format 8: summed first).
template <int Format>
int64_t Counted(int64_t raw, SignalState& s) {
  if constexpr (Format == 8) raw = s.acc += raw;
  s.sum += static_cast<uint32_t>(raw);
  return raw;
}

// The next sample of signal s from the stream, counted in its checksum.
template <int Format, class Stream>
int64_t Take(Stream& in, SignalState& s) {
  return Counted<Format>(in.Next(), s);
}

// Decodes the frames of one signal file, one piece of frames after another.
class GroupDecoder {
 public:
  virtual ~GroupDecoder() = default;
  // Decodes the next `frames` frames; each kept signal's dst must have room for
  // frames * hold values. Without `sums`, signals not kept may be skipped and
  // their checksums left as they are.
  virtual void Decode(SignalState* signals, int64_t frames, bool sums) = 0;
};

template <int Format, class Stream>
class StreamDecoder final : public GroupDecoder {
 public:
  StreamDecoder(const uint8_t* data, int64_t first, size_t signals, int hold, bool oneSampleFrames)
      : in_(data, first), n_(signals), hold_(hold), oneSampleFrames_(oneSampleFrames),
        held_(static_cast<size_t>(hold)) {}

  // Every sample is read: the stream has no way past a signal's.
  void Decode(SignalState* s, int64_t frames, bool) override {
    if (oneSampleFrames_) {
      for (int64_t f = 0; f < frames; ++f) {
        for (size_t k = 0; k < n_; ++k) {
          const int64_t raw = Take<Format>(in_, s[k]);
          if (s[k].dst) *s[k].dst++ = Value<Format>(raw, s[k]);
        }
      }
      return;
    }
    for (int64_t f = 0; f < frames; ++f) {
      for (size_t k = 0; k < n_; ++k) {
        SignalState& st = s[k];
        if (st.spf == hold_) {
          for (int j = 0; j < st.spf; ++j) {
            const int64_t raw = Take<Format>(in_, st);
            if (st.dst) *st.dst++ = Value<Format>(raw, st);
          }
          continue;
        }
        for (int j = 0; j < st.spf; ++j) held_[static_cast<size_t>(j)] = Value<Format>(Take<Format>(in_, st), st);
        if (!st.dst) continue;
        // Held: each sample of a slower signal repeats until the next one.
        for (int j = 0; j < hold_; ++j) *st.dst++ = held_[static_cast<size_t>(static_cast<int64_t>(j) * st.spf / hold_)];
      }
    }
  }

 private:
  Stream in_;
  size_t n_;
  int hold_;
  bool oneSampleFrames_;  // every signal one sample a frame (then hold is 1)
  std::vector<float> held_;
};

// A fixed-size format with one sample a frame for every signal: each signal is read
// on its own across a run of frames that stays in the cache, so its state lives in
// registers and the loop is a load, a convert and a store.
template <int Format>
class FixedDecoder final : public GroupDecoder {
 public:
  FixedDecoder(const uint8_t* data, int64_t first, size_t signals)
      : p_(data + first * Fixed<Format>::kBytes), n_(signals) {}

  void Decode(SignalState* s, int64_t frames, bool sums) override {
#if defined(__SSE2__)
    if constexpr (Format == 16) {
      bool anyKept = false;
      for (size_t k = 0; k < n_; ++k) anyKept = anyKept || s[k].dst;
      if (sums && !anyKept) frames -= SumsOnly16(s, frames);
    }
#endif
    constexpr int64_t kRun = 1024;
    const size_t stride = n_ * Fixed<Format>::kBytes;
    for (int64_t f0 = 0; f0 < frames; f0 += kRun) {
      const int64_t m = std::min(kRun, frames - f0);
      for (size_t k = 0; k < n_; ++k) {
        SignalState& st = s[k];
        const uint8_t* p = p_ + k * Fixed<Format>::kBytes;
        SignalState local = st;
        if (float* d = local.dst) {
          int64_t i = 0;
#if defined(__SSE2__)
          if constexpr (Format == 16) i = Values16(p, stride, m, local, d);
          p += static_cast<size_t>(i) * stride;
#endif
          for (; i < m; ++i, p += stride) d[i] = Value<Format>(Sample(p, local), local);
          local.dst += m;
        } else if (sums) {
          for (int64_t i = 0; i < m; ++i, p += stride) Sample(p, local);
        }
        st = local;
      }
      p_ += static_cast<size_t>(m) * stride;
    }
  }

 private:
  static int64_t Sample(const uint8_t* p, SignalState& s) { return Counted<Format>(Fixed<Format>::Read(p), s); }

#if defined(__SSE2__)
  // Format 16's values of one signal, four samples (a frame apart) at a time: the same
  // double subtraction, product and rounding to float as Value, NaN for the reserved
  // value, and the samples counted in the checksum (modulo 2^32, as Counted). Returns how
  // many it took (a multiple of 4); the rest are left to the scalar loop.
  static int64_t Values16(const uint8_t* p, size_t stride, int64_t m, SignalState& s, float* d) {
    const __m128d baseline = _mm_set1_pd(s.baseline), scale = _mm_set1_pd(s.scale);
    const __m128i reserved = _mm_set1_epi32(InvalidValue(16));
    const __m128 nan = _mm_set1_ps(std::numeric_limits<float>::quiet_NaN());
    __m128i sum = _mm_setzero_si128();
    int64_t i = 0;
    for (; i + 4 <= m; i += 4, p += 4 * stride) {
      const __m128i v = _mm_setr_epi32(Fixed<16>::Read(p), Fixed<16>::Read(p + stride), Fixed<16>::Read(p + 2 * stride),
                                       Fixed<16>::Read(p + 3 * stride));
      sum = _mm_add_epi32(sum, v);
      const __m128d lo = _mm_mul_pd(_mm_sub_pd(_mm_cvtepi32_pd(v), baseline), scale);
      const __m128d hi = _mm_mul_pd(_mm_sub_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2))), baseline),
                                    scale);
      const __m128 values = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
      const __m128 invalid = _mm_castsi128_ps(_mm_cmpeq_epi32(v, reserved));
      _mm_storeu_ps(d + i, _mm_or_ps(_mm_and_ps(invalid, nan), _mm_andnot_ps(invalid, values)));
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    s.sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    return i;
  }

  // The checksums alone of format 16, eight samples at a time: over 8 frames the
  // stream's n x 8 samples are n vectors whose lanes always belong to the same
  // signals, so each vector position keeps sums of its own, shared out at the end.
  // Only a sum's low 16 bits are ever compared, and they are the same whether the
  // samples are added in 16-bit lanes (wrapping modulo 2^16) or sign-extended into 32
  // bits: one addition a vector. Returns the frames it took (a multiple of 8); the rest
  // are left to the scalar loop.
  int64_t SumsOnly16(SignalState* s, int64_t frames) {
    constexpr size_t kMaxSignals = 64;  // the vectors' sums on the stack
    if (n_ > kMaxSignals || frames < 8) return 0;
    const int64_t taken = frames / 8 * 8;
    __m128i acc[kMaxSignals];
    for (size_t j = 0; j < n_; ++j) acc[j] = _mm_setzero_si128();
    const uint8_t* p = p_;
    for (int64_t f = 0; f < taken; f += 8)
      for (size_t j = 0; j < n_; ++j, p += 16)
        acc[j] = _mm_add_epi16(acc[j], _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    for (size_t j = 0; j < n_; ++j) {
      alignas(16) uint16_t lanes[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc[j]);
      for (size_t l = 0; l < 8; ++l) s[(8 * j + l) % n_].sum += lanes[l];
    }
    p_ = p;
    return taken;
  }
#endif

  const uint8_t* p_;
  size_t n_;
};

template <int Format>
std::unique_ptr<GroupDecoder> MakeFixed(const uint8_t* data, int64_t first, size_t signals, int hold) {
  if (hold == 1) return std::make_unique<FixedDecoder<Format>>(data, first, signals);
  return std::make_unique<StreamDecoder<Format, FixedStream<Format>>>(data, first, signals, hold, false);
}

// A decoder of a signal file's stream from its sample `first` (where a frame
// starts). With hold 1 every signal has one sample a frame.
std::unique_ptr<GroupDecoder> MakeDecoder(int format, const uint8_t* data, int64_t first, size_t signals, int hold) {
  switch (format) {
    case 8: return MakeFixed<8>(data, first, signals, hold);
    case 80: return MakeFixed<80>(data, first, signals, hold);
    case 16: return MakeFixed<16>(data, first, signals, hold);
    case 61: return MakeFixed<61>(data, first, signals, hold);
    case 160: return MakeFixed<160>(data, first, signals, hold);
    case 24: return MakeFixed<24>(data, first, signals, hold);
    case 32: return MakeFixed<32>(data, first, signals, hold);
    case 212: return std::make_unique<StreamDecoder<212, Stream212>>(data, first, signals, hold, hold == 1);
    case 310: return std::make_unique<StreamDecoder<310, Stream310>>(data, first, signals, hold, hold == 1);
    case 311: return std::make_unique<StreamDecoder<311, Stream311>>(data, first, signals, hold, hold == 1);
    default: throw std::logic_error("WFDB format " + std::to_string(format) + " has no decoder");
  }
}

// A run of adjacent signal lines that share one signal file.
struct FileGroup {
  std::string fileName;
  int format = 0;
  int64_t byteOffset = 0;
  std::vector<int> signals;  // indices into the header's signals
  int64_t samplesPerFrame = 0;
};

struct LoadedHeader {
  std::string path;
  std::string label;
  WfdbHeader header;
  FileIdentity identity;  // the header file's
};

LoadedHeader LoadHeader(const std::string& path) {
  LoadedHeader h;
  h.path = path;
  h.label = BaseName(path);
  MappedFile file(path, h.label);
  if (file.Size() > kMaxHeaderBytes)
    throw RecordingError(h.label, "is " + std::to_string(file.Size()) + " bytes long, too long for a WFDB header");
  h.header = ParseWfdbHeader(file.Text(), h.label);
  h.identity = file.Identity();
  return h;
}

std::vector<FileGroup> GroupSignals(const LoadedHeader& h) {
  std::vector<FileGroup> groups;
  std::set<std::string> seen;
  std::string previous;
  for (size_t i = 0; i < h.header.signals.size(); ++i) {
    const WfdbSignal& s = h.header.signals[i];
    if (s.IsNull()) {
      previous.clear();
      continue;
    }
    if (!groups.empty() && s.fileName == previous) {
      FileGroup& g = groups.back();
      if (s.format != g.format)
        throw RecordingError(h.label, "line " + std::to_string(s.line) + ": signal file " + Quote(s.fileName) +
                                          " mixes formats " + std::to_string(g.format) + " and " +
                                          std::to_string(s.format));
      g.signals.push_back(static_cast<int>(i));
      g.samplesPerFrame += s.samplesPerFrame;
      continue;
    }
    if (!seen.insert(s.fileName).second)
      throw RecordingError(h.label, "line " + std::to_string(s.line) + ": the signals of file " +
                                        Quote(s.fileName) + " are not on adjacent lines");
    FileGroup g;
    g.fileName = s.fileName;
    g.format = s.format;
    g.byteOffset = s.byteOffset;
    g.signals.push_back(static_cast<int>(i));
    g.samplesPerFrame = s.samplesPerFrame;
    groups.push_back(std::move(g));
    previous = s.fileName;
  }
  return groups;
}

// Signal files are read from the record's folder or a folder below it, never
// from anywhere a header names: a hostile header could otherwise read any
// file as samples.
void CheckSignalFileName(const LoadedHeader& h, const FileGroup& g) {
  const std::string& name = g.fileName;
  const std::string where =
      "line " + std::to_string(h.header.signals[g.signals.front()].line) + ": signal file " + Quote(name);
  if (name == "-")
    throw RecordingError(h.label, where + " means standard input, which a recording is not read from");
  if (name.front() == '/')
    throw RecordingError(h.label, where + " is an absolute path; signal files must be in the record's folder");
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0)
      throw RecordingError(h.label, where + " leads out of the record's folder ('..')");
    start = end + 1;
  }
}

std::string FramesText(int64_t frames, int64_t signals) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " of " + std::to_string(signals) +
         (signals == 1 ? " sample" : " samples");
}

// One segment's signal files, mapped, with the number of frames to read.
struct SegmentFiles {
  std::vector<FileGroup> groups;
  std::vector<std::shared_ptr<const MappedFile>> files;
  int64_t frames = 0;
};

// Maps the signal files and finds how many frames to read: `wanted` when given
// (an error if a file holds fewer), otherwise what every file holds.
SegmentFiles OpenSignalFiles(const LoadedHeader& h, int64_t wanted, std::vector<std::string>& warnings) {
  SegmentFiles sf;
  sf.groups = GroupSignals(h);
  for (const WfdbSignal& s : h.header.signals)
    if (s.skew != 0 && !s.IsNull())
      warnings.push_back(h.label + ": line " + std::to_string(s.line) + ": the skew of " + std::to_string(s.skew) +
                         " frames is not applied");
  const std::string dir = DirName(h.path);
  int64_t frames = wanted > 0 ? wanted : std::numeric_limits<int64_t>::max();
  std::vector<std::pair<std::string, int64_t>> heldBy;  // without a sample count: each file's frames
  for (const FileGroup& g : sf.groups) {
    CheckSignalFileName(h, g);
    const std::string label = BaseName(g.fileName);
    auto file = std::make_shared<const MappedFile>(dir + g.fileName, label);
    const int64_t size = static_cast<int64_t>(file->Size());
    if (g.byteOffset > size)
      throw RecordingError(label, "the header " + h.label + " places the samples at byte " +
                                      std::to_string(g.byteOffset) + ", past the end of the file (" +
                                      std::to_string(size) + " bytes)");
    const int64_t bytes = size - g.byteOffset;
    const int64_t held = SamplesIn(g.format, bytes) / g.samplesPerFrame;
    if (wanted > 0) {
      if (held < wanted) {
        throw RecordingError(
            label, "the file is truncated: it holds " + std::to_string(bytes) + " bytes of samples (" +
                       FramesText(held, g.samplesPerFrame) + "), but " + h.label + " claims " +
                       std::to_string(wanted) + " samples per signal (" +
                       CountText(BytesFor(g.format, wanted, g.samplesPerFrame)) + " bytes)");
      }
    } else {
      // held frames fit in `bytes`, so these sizes are at most a frame more.
      const int64_t used = BytesFor(g.format, held, g.samplesPerFrame).value_or(bytes);
      const int64_t next = BytesFor(g.format, held + 1, g.samplesPerFrame).value_or(bytes + 1);
      if (used < bytes && next > bytes)
        warnings.push_back(label + ": ignores " + std::to_string(bytes - used) +
                           " bytes at the end that do not make a whole frame");
    }
    frames = std::min(frames, held);
    if (wanted <= 0) heldBy.emplace_back(label, held);
    sf.files.push_back(std::move(file));
  }
  // The record is as long as its shortest signal file; what the others hold beyond is left.
  for (const auto& [label, held] : heldBy)
    if (held > frames)
      warnings.push_back(label + ": ignores the last " + std::to_string(held - frames) + " of its " +
                         std::to_string(held) + " frames: another signal file of " + h.label + " ends after " +
                         std::to_string(frames));
  sf.frames = frames == std::numeric_limits<int64_t>::max() ? 0 : frames;
  return sf;
}

struct ChannelTarget {
  int channel = -1;            // recording channel, -1 = not kept
  double factor = 1.0;         // segment unit -> channel unit
};

// One signal file of a segment as its decoders need it.
struct GroupLayout {
  std::shared_ptr<const MappedFile> file;
  FileGroup group;
  const uint8_t* data = nullptr;  // the first sample
  std::vector<SignalState> initial;  // each signal's state before the first frame
  std::vector<int> channels;         // recording channel of each signal, -1: not kept
};

std::vector<GroupLayout> Layouts(const LoadedHeader& h, const SegmentFiles& sf,
                                 const std::vector<ChannelTarget>& targets) {
  std::vector<GroupLayout> layouts;
  for (size_t gi = 0; gi < sf.groups.size(); ++gi) {
    const FileGroup& g = sf.groups[gi];
    GroupLayout layout;
    layout.file = sf.files[gi];
    layout.group = g;
    layout.data = sf.files[gi]->Data() + g.byteOffset;
    for (int index : g.signals) {
      const WfdbSignal& sig = h.header.signals[static_cast<size_t>(index)];
      const ChannelTarget& t = targets[static_cast<size_t>(index)];
      SignalState st;
      st.acc = sig.initialValue;
      st.baseline = sig.baseline;
      st.scale = t.factor / sig.gain;
      st.spf = sig.samplesPerFrame;
      layout.initial.push_back(st);
      layout.channels.push_back(t.channel);
    }
    layouts.push_back(std::move(layout));
  }
  return layouts;
}

// The decoders of one segment's signal files, fed piece by piece from the first frame.
class SegmentDecoder {
 public:
  SegmentDecoder(const LoadedHeader& h, const std::vector<GroupLayout>& layouts, int hold) : h_(h) {
    for (const GroupLayout& layout : layouts) {
      Group group;
      group.layout = &layout;
      group.states = layout.initial;
      group.decoder = MakeDecoder(layout.group.format, layout.data, 0, layout.initial.size(), hold);
      groups_.push_back(std::move(group));
    }
  }

  // Decodes the next `frames` frames: each kept channel's values from the start of
  // its array in *out (which has room for them); with no `out`, only the checksums
  // and running sums.
  void Decode(int64_t frames, std::vector<std::vector<float>>* out) {
    for (Group& g : groups_) {
      for (size_t k = 0; k < g.states.size(); ++k) {
        const int c = g.layout->channels[k];
        g.states[k].dst = out && c >= 0 ? (*out)[static_cast<size_t>(c)].data() : nullptr;
      }
      g.decoder->Decode(g.states.data(), frames, true);
    }
  }

  // Each group's signals' states (format 8: the running sums reached so far).
  std::vector<std::vector<SignalState>> States() const {
    std::vector<std::vector<SignalState>> states;
    for (const Group& g : groups_) states.push_back(g.states);
    return states;
  }

  // After the last frame: a checksum that does not match is a warning, or an error
  // with strictChecksums.
  void VerifyChecksums(const OpenOptions& options, Recording& rec) const {
    for (const Group& g : groups_) {
      const FileGroup& file = g.layout->group;
      for (size_t k = 0; k < g.states.size(); ++k) {
        const int index = file.signals[k];
        const WfdbSignal& sig = h_.header.signals[static_cast<size_t>(index)];
        if (!sig.checksum) continue;
        const auto got = static_cast<int16_t>(static_cast<uint16_t>(g.states[k].sum & 0xFFFF));
        if (got == *sig.checksum) continue;
        const std::string problem = "signal " + std::to_string(index + 1) +
                                    (sig.description.empty() ? "" : " (" + sig.description + ")") +
                                    ": the samples add up to checksum " + std::to_string(got) + ", but " + h_.label +
                                    " gives " + std::to_string(*sig.checksum) + " (the file may be damaged)";
        if (options.strictChecksums) throw RecordingError(BaseName(file.fileName), problem);
        rec.AddWarning(BaseName(file.fileName) + ": " + problem);
      }
    }
  }

 private:
  struct Group {
    const GroupLayout* layout = nullptr;
    std::vector<SignalState> states;
    std::unique_ptr<GroupDecoder> decoder;
  };
  const LoadedHeader& h_;
  std::vector<Group> groups_;
};

// A segment's samples decoded from its mapped signal files when a block's channel
// is first read. Blocks start at frames; format 8's running sums at each block's
// start are kept from the pass that verified the checksums.
class WfdbSource final : public SampleSource {
 public:
  WfdbSource(std::vector<GroupLayout> layouts, int hold, int64_t blockSamples,
             std::vector<std::vector<std::vector<SignalState>>> blockStarts)
      : layouts_(std::move(layouts)), hold_(hold), blockSamples_(blockSamples), blockStarts_(std::move(blockStarts)) {
    for (size_t g = 0; g < layouts_.size(); ++g)
      for (size_t k = 0; k < layouts_[g].channels.size(); ++k)
        if (layouts_[g].channels[k] >= 0) where_[layouts_[g].channels[k]] = {g, k};
  }

  void Read(int channel, int64_t offset, int32_t count, float* out) const override {
    const auto found = where_.find(channel);
    if (found == where_.end()) return;
    const auto [g, k] = found->second;
    const GroupLayout& layout = layouts_[g];
    // A file cut short since it was opened would fault where it no longer reaches:
    // its samples are gone.
    if (layout.file->Shrunk()) {
      std::fill(out, out + count, std::numeric_limits<float>::quiet_NaN());
      return;
    }
    std::vector<SignalState> states = layout.initial;
    if (!blockStarts_.empty()) states = blockStarts_[static_cast<size_t>(offset / blockSamples_)][g];
    for (SignalState& st : states) st.dst = nullptr;
    states[k].dst = out;
    const int64_t frame = offset / hold_;
    auto decoder = MakeDecoder(layout.group.format, layout.data, frame * layout.group.samplesPerFrame,
                               states.size(), hold_);
    decoder->Decode(states.data(), count / hold_, false);
  }

 private:
  std::vector<GroupLayout> layouts_;
  int hold_;
  int64_t blockSamples_;
  std::vector<std::vector<std::vector<SignalState>>> blockStarts_;  // block, group, signal; format 8 only
  std::map<int, std::pair<size_t, size_t>> where_;                 // channel -> group, signal
};

std::string SignalName(const WfdbSignal& s, size_t index) {
  return s.description.empty() ? "signal " + std::to_string(index + 1) : s.description;
}

class RecordReader {
 public:
  RecordReader(const std::string& headerPath, const OpenOptions& options)
      : options_(options), master_(LoadHeader(headerPath)) {}

  std::unique_ptr<Recording> Read() {
    rec_ = std::make_unique<Recording>(master_.path);
    rec_->AddSourceFile(master_.identity);
    if (master_.header.segmentCount > 0) {
      ReadMultiSegment();
    } else {
      ReadSingle();
    }
    // A header may describe no signals, or only null ones (annotation-only
    // records do): there is nothing to show.
    if (rec_->ChannelCount() == 0) Fail("the record has no signals");
    if (rec_->BlockCount() == 0) Fail("the record holds no samples");
    bool anyData = false;
    for (const Block& b : rec_->Blocks())
      for (int c = 0; c < rec_->ChannelCount() && !anyData; ++c) anyData = b.HasData(c);
    if (!anyData) Fail("the record holds no samples: every signal is a null signal (format 0 or file '~')");
    for (auto& w : warnings_) rec_->AddWarning(std::move(w));
    std::set<int> formats;
    for (int f : formatsUsed_) formats.insert(f);
    std::string name = "WFDB";
    if (master_.header.segmentCount > 0) name += " multi-segment";
    name += formats.size() == 1 ? " format" : " formats";
    bool firstFormat = true;
    for (int f : formats) {
      name += (firstFormat ? " " : ", ") + std::to_string(f);
      firstFormat = false;
    }
    rec_->SetFormatName(name);
    return std::move(rec_);
  }

 private:
  [[noreturn]] void Fail(const std::string& problem) const { throw RecordingError(master_.label, problem); }

  // `rates`: each channel's rate where the segments give it (0: they differ), NaN
  // where the header's own is the one.
  void AddChannels(const WfdbHeader& h, const std::vector<double>& rates = {}) {
    for (size_t i = 0; i < h.signals.size(); ++i) {
      const WfdbSignal& s = h.signals[i];
      Channel c = MakeChannel(SignalName(s, i), s.units, 1.0 / std::fabs(s.gain));
      c.recordedRate = i < rates.size() && !std::isnan(rates[i]) ? rates[i] : h.frequency * s.samplesPerFrame;
      c.rateVaries = c.recordedRate == 0.0;
      rec_->AddChannel(std::move(c));
    }
  }

  // The rate each of the layout's signals is recorded at in the segments that hold it:
  // a segment may record a signal at more samples a frame than the layout says. Signals
  // are matched as MapSignals matches them.
  static std::vector<double> SegmentRates(const std::vector<std::optional<LoadedHeader>>& headers,
                                          const WfdbHeader& master, bool variableLayout, const WfdbHeader& layout) {
    std::vector<double> rates(layout.signals.size(), std::nan(""));
    for (size_t i = 0; i < headers.size(); ++i) {
      if (!headers[i] || master.segments[i].IsNull() || (variableLayout && i == 0)) continue;
      const WfdbHeader& h = headers[i]->header;
      std::vector<bool> used(layout.signals.size(), false);
      for (size_t j = 0; j < h.signals.size(); ++j) {
        size_t c = j;
        if (variableLayout) {
          const std::string name = SignalName(h.signals[j], j);
          c = 0;
          while (c < layout.signals.size() && (used[c] || SignalName(layout.signals[c], c) != name)) ++c;
        }
        if (c >= layout.signals.size()) continue;
        used[c] = true;
        const double rate = h.frequency * h.signals[j].samplesPerFrame;
        rates[c] = std::isnan(rates[c]) || rates[c] == rate ? rate : 0.0;
      }
    }
    return rates;
  }

  // Refuses, before anything is decoded, records whose positions or values
  // would not fit (nullopt: the count itself overflowed).
  void CheckSize(std::optional<int64_t> positions, std::optional<int64_t> values) const {
    if (!positions || *positions > std::numeric_limits<int32_t>::max())
      Fail("the record is too long: " + CountText(positions) +
           " samples per channel exceed the 2^31 sample positions a recording can have");
    if (!values || *values > options_.maxValues)
      Fail("the record is too large: " + CountText(values) + " sample values exceed the limit of " +
           std::to_string(options_.maxValues));
  }

  void CheckSize(int64_t frames, int hold, size_t channels) const {
    const auto positions = detail::CheckedMul(frames, hold);
    CheckSize(positions, detail::CheckedMul(positions, static_cast<int64_t>(channels)));
  }

  void AddSources(const SegmentFiles& sf) {
    for (const auto& file : sf.files) rec_->AddSourceFile(file->Identity());
  }

  void ReadSingle() {
    const WfdbHeader& h = master_.header;
    AddChannels(h);
    const int hold = h.MaxSamplesPerFrame();
    if (h.samples > 0) CheckSize(h.samples, hold, h.signals.size());
    SegmentFiles sf = OpenSignalFiles(master_, h.samples, warnings_);
    AddSources(sf);
    if (h.samples == 0) CheckSize(sf.frames, hold, h.signals.size());
    for (const auto& g : sf.groups) formatsUsed_.push_back(g.format);
    std::vector<ChannelTarget> targets(h.signals.size());
    for (size_t i = 0; i < targets.size(); ++i) targets[i].channel = static_cast<int>(i);
    Segment seg;
    seg.interval = 1.0 / (h.frequency * hold);
    seg.length = sf.frames * hold;
    seg.channels.resize(h.signals.size());
    DecodeAndAppend(master_, sf, targets, hold, h.samples > 0, std::move(seg), true);
  }

  void ReadMultiSegment() {
    const WfdbHeader& m = master_.header;
    const std::string dir = DirName(master_.path);
    // Segment headers, loaded once. A first segment of 0 samples is the layout
    // header of a variable-layout record: it only names the signals.
    std::vector<std::optional<LoadedHeader>> headers(m.segments.size());
    bool variableLayout = false;
    for (size_t i = 0; i < m.segments.size(); ++i) {
      const WfdbSegment& s = m.segments[i];
      if (s.IsNull()) continue;
      if (s.name.find('/') != std::string::npos)
        Fail("line " + std::to_string(s.line) + ": segment name " + Quote(s.name) + " names another folder");
      if (s.samples == 0 && i != 0) continue;  // an empty segment contributes nothing
      try {
        headers[i] = LoadHeader(dir + s.name + ".hea");
      } catch (const RecordingError& e) {
        // Said with where the record names it: the user may never have heard of the file.
        throw RecordingError(e.File(), e.Problem() + " (segment " + Quote(s.name) + ", line " + std::to_string(s.line) +
                                           " of " + master_.label + ")");
      }
      rec_->AddSourceFile(headers[i]->identity);
      const LoadedHeader& sh = *headers[i];
      if (sh.header.segmentCount > 0) throw RecordingError(sh.label, "a segment cannot itself have segments");
      if (i == 0 && s.samples == 0) variableLayout = true;
      const double f = sh.header.frequency;
      if (std::fabs(f - m.frequency) > 1e-9 * m.frequency)
        throw RecordingError(sh.label, "the sample frequency " + detail::FormatNumber(f) +
                                           " differs from the record's " + detail::FormatNumber(m.frequency));
    }

    const LoadedHeader* layout = nullptr;
    for (auto& h : headers) {
      if (h) {
        layout = &*h;
        break;
      }
    }
    if (!layout) Fail("every segment of the record is empty or a gap");
    AddChannels(layout->header, SegmentRates(headers, m, variableLayout, layout->header));
    const size_t nch = layout->header.signals.size();

    int hold = 1;
    for (auto& h : headers)
      if (h) hold = std::max(hold, h->header.MaxSamplesPerFrame());
    const double interval = 1.0 / (m.frequency * hold);

    // After these checks every position below fits in an int32.
    std::optional<int64_t> positions = 0, values = 0;
    for (size_t i = 0; i < m.segments.size(); ++i) {
      const auto segmentPositions = detail::CheckedMul(m.segments[i].samples, hold);
      positions = detail::CheckedAdd(positions, segmentPositions);
      if (!m.segments[i].IsNull())
        values = detail::CheckedAdd(values, detail::CheckedMul(segmentPositions, static_cast<int64_t>(nch)));
      CheckSize(positions, values);
    }

    int64_t position = 0;
    bool afterGap = false;
    for (size_t i = 0; i < m.segments.size(); ++i) {
      const WfdbSegment& s = m.segments[i];
      if (s.IsNull()) {
        // A gap: positions move on, the next segment does not join.
        position += s.samples * hold;
        afterGap = true;
        continue;
      }
      if (!headers[i] || (variableLayout && i == 0)) continue;
      const LoadedHeader& sh = *headers[i];
      if (sh.header.samples > 0 && sh.header.samples != s.samples)
        warnings_.push_back(sh.label + ": gives " + std::to_string(sh.header.samples) + " samples, " +
                            master_.label + " " + std::to_string(s.samples) + "; reading " +
                            std::to_string(s.samples));
      std::vector<ChannelTarget> targets = MapSignals(sh, variableLayout);
      SegmentFiles sf = OpenSignalFiles(sh, s.samples, warnings_);
      AddSources(sf);
      for (const auto& g : sf.groups) formatsUsed_.push_back(g.format);
      Segment seg;
      seg.interval = interval;
      seg.length = sf.frames * hold;
      seg.channels.resize(nch);
      seg.joinsPrevious = !afterGap;
      seg.start = position;
      DecodeAndAppend(sh, sf, targets, hold, sh.header.samples == s.samples, std::move(seg), false);
      position += s.samples * hold;
      afterGap = false;
    }
  }

  // Which recording channel each of a segment's signals feeds, and the factor
  // that brings its unit to the channel's.
  std::vector<ChannelTarget> MapSignals(const LoadedHeader& sh, bool variableLayout) {
    const auto& sigs = sh.header.signals;
    std::vector<ChannelTarget> targets(sigs.size());
    if (!variableLayout && static_cast<int>(sigs.size()) != rec_->ChannelCount())
      throw RecordingError(sh.label, "has " + std::to_string(sigs.size()) + " signals, the record's other segments " +
                                         std::to_string(rec_->ChannelCount()));
    std::vector<bool> used(rec_->ChannelCount(), false);
    for (size_t i = 0; i < sigs.size(); ++i) {
      int c = static_cast<int>(i);
      if (variableLayout) {
        c = -1;
        const std::string name = SignalName(sigs[i], i);
        for (int k = 0; k < rec_->ChannelCount(); ++k) {
          if (!used[k] && rec_->GetChannel(k).name == name) {
            c = k;
            break;
          }
        }
        if (c < 0) {
          warnings_.push_back(sh.label + ": signal " + Quote(name) + " is not in the record's layout; left out");
          continue;
        }
      }
      used[c] = true;
      const Unit segUnit = ParseUnit(sigs[i].units);
      const Unit& chUnit = rec_->GetChannel(c).unit;
      if (segUnit.dimension != chUnit.dimension)
        throw RecordingError(sh.label, "line " + std::to_string(sigs[i].line) + ": signal " +
                                           Quote(SignalName(sigs[i], i)) + " is in " + Quote(sigs[i].units) +
                                           ", which cannot be converted to the record's " +
                                           Quote(rec_->GetChannel(c).unitText));
      targets[i] = {c, segUnit.magnitude / chUnit.magnitude};
    }
    return targets;
  }

  // Decodes a segment's frames and appends them as blocks. When a block holds whole
  // frames, each block's samples are decoded straight into its own arrays, so the
  // samples are never held twice; otherwise the segment is decoded whole and split.
  // `deferred`: when a block holds whole frames, only the checksums (and format 8's
  // running sums) are taken now, and each block's channel is decoded when it is
  // first read.
  void DecodeAndAppend(const LoadedHeader& h, const SegmentFiles& sf, const std::vector<ChannelTarget>& targets,
                       int hold, bool verifyChecksums, Segment seg, bool deferred) {
    std::vector<GroupLayout> layouts = Layouts(h, sf, targets);
    const size_t channels = seg.channels.size();
    // The channels fed by a signal file (a null signal's has no data).
    std::vector<int> kept;
    for (const GroupLayout& layout : layouts)
      for (int c : layout.channels)
        if (c >= 0) kept.push_back(c);
    auto makeRoom = [&](Segment& part) {
      part.channels.assign(channels, {});
      for (int c : kept) part.channels[static_cast<size_t>(c)].resize(static_cast<size_t>(part.length));
    };
    const int64_t block = std::clamp(options_.maxBlockSamples, 1, kMaxBlockSamples);
    const bool wholeFrames = block % hold == 0;
    if (deferred && wholeFrames) {
      bool differences = false;
      for (const GroupLayout& layout : layouts) differences = differences || layout.group.format == 8;
      std::vector<std::vector<std::vector<SignalState>>> blockStarts;
      if (verifyChecksums || differences) {
        SegmentDecoder decoder(h, layouts, hold);
        for (int64_t off = 0; off < seg.length; off += block) {
          if (differences) blockStarts.push_back(decoder.States());
          decoder.Decode(std::min(block, seg.length - off) / hold, nullptr);
        }
        if (verifyChecksums) decoder.VerifyChecksums(options_, *rec_);
      }
      seg.channels.clear();
      seg.fromSource.assign(channels, false);
      for (int c : kept) seg.fromSource[static_cast<size_t>(c)] = true;
      seg.source = std::make_shared<WfdbSource>(std::move(layouts), hold, block, std::move(blockStarts));
      Append(std::move(seg));
      return;
    }
    SegmentDecoder decoder(h, layouts, hold);
    if (seg.length <= block || !wholeFrames) {
      makeRoom(seg);
      decoder.Decode(sf.frames, &seg.channels);
      if (verifyChecksums) decoder.VerifyChecksums(options_, *rec_);
      Append(std::move(seg));
      return;
    }
    // As AppendSegment would refuse the whole segment, before anything is decoded.
    if (rec_->BlockCount() + (seg.length + block - 1) / block > kMaxBlocks)
      Fail("the recording would need more than 32767 blocks");
    const int first = rec_->BlockCount();
    for (int64_t off = 0; off < seg.length; off += block) {
      Segment part;
      part.interval = seg.interval;
      part.length = std::min(block, seg.length - off);
      makeRoom(part);
      decoder.Decode(part.length / hold, &part.channels);
      if (off == 0) {
        part.joinsPrevious = seg.joinsPrevious;
        part.start = seg.start;
        part.startTime = seg.startTime;
      } else {
        // The start time AppendSegment gives a block of a segment appended whole.
        part.startTime = rec_->GetBlock(first).StartTime() + static_cast<double>(off) * seg.interval;
      }
      Append(std::move(part));
    }
    if (verifyChecksums) decoder.VerifyChecksums(options_, *rec_);
  }

  void Append(Segment seg) {
    try {
      rec_->AppendSegment(std::move(seg), options_.maxBlockSamples);
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }

  const OpenOptions& options_;
  LoadedHeader master_;
  std::unique_ptr<Recording> rec_;
  std::vector<std::string> warnings_;
  std::vector<int> formatsUsed_;
};

}  // namespace

std::unique_ptr<Recording> ReadWfdb(const std::string& headerPath, const OpenOptions& options) {
  try {
    return RecordReader(headerPath, options).Read();
  } catch (const std::bad_alloc&) {
    throw RecordingError(BaseName(headerPath), "not enough memory to read the record");
  }
}

}  // namespace kymo::doc

// WFDB signal files, after the signal(5) page of the WFDB Applications Guide.
// Hand-written: Debian packages no WFDB library, and BioSig misreads
// multi-channel format 16 files.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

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
int32_t InvalidValue(int format) {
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

// Sequential decoder of one signal file's sample stream. The caller never asks
// for more samples than SamplesIn() says the bytes hold.
class Decoder {
 public:
  Decoder(int format, const uint8_t* p) : format_(format), p_(p) {}

  int32_t Next() {
    switch (format_) {
      case 8: return static_cast<int8_t>(*p_++);
      case 80: return static_cast<int32_t>(*p_++) - 128;
      case 16: { const int32_t v = static_cast<int16_t>(p_[0] | (p_[1] << 8)); p_ += 2; return v; }
      case 61: { const int32_t v = static_cast<int16_t>((p_[0] << 8) | p_[1]); p_ += 2; return v; }
      case 160: { const int32_t v = (p_[0] | (p_[1] << 8)) - 32768; p_ += 2; return v; }
      case 24: {
        const int32_t v = SignExtend(p_[0] | (p_[1] << 8) | (static_cast<uint32_t>(p_[2]) << 16), 24);
        p_ += 3;
        return v;
      }
      case 32: {
        const uint32_t u = p_[0] | (p_[1] << 8) | (p_[2] << 16) | (static_cast<uint32_t>(p_[3]) << 24);
        p_ += 4;
        return static_cast<int32_t>(u);
      }
      case 212: return Next212();
      case 310: return Next310();
      case 311: return Next311();
      default: return 0;
    }
  }

 private:
  // Two 12-bit samples in three bytes; the middle byte's low nibble belongs to
  // the first, its high nibble to the second.
  int32_t Next212() {
    if (phase_ == 0) {
      phase_ = 1;
      return SignExtend(p_[0] | ((p_[1] & 0x0F) << 8), 12);
    }
    phase_ = 0;
    const int32_t v = SignExtend(p_[2] | ((p_[1] & 0xF0) << 4), 12);
    p_ += 3;
    return v;
  }

  // Three 10-bit samples in two little-endian 16-bit words: bits 1..10 of each
  // word give the first two, their top five bits together the third.
  int32_t Next310() {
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

  // Three 10-bit samples in the low 30 bits of a little-endian 32-bit word.
  int32_t Next311() {
    const uint32_t w = p_[0] | (p_[1] << 8) | (p_[2] << 16) | (static_cast<uint32_t>(p_[3]) << 24);
    const int shift = 10 * phase_;
    if (++phase_ == 3) {
      phase_ = 0;
      p_ += 4;
    }
    return SignExtend((w >> shift) & 0x3FF, 10);
  }

  int format_;
  const uint8_t* p_;
  int phase_ = 0;
};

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
};

LoadedHeader LoadHeader(const std::string& path) {
  LoadedHeader h;
  h.path = path;
  h.label = BaseName(path);
  MappedFile file(path, h.label);
  if (file.Size() > kMaxHeaderBytes)
    throw RecordingError(h.label, "is " + std::to_string(file.Size()) + " bytes long, too long for a WFDB header");
  h.header = ParseWfdbHeader(file.Text(), h.label);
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
  std::vector<std::unique_ptr<MappedFile>> files;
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
  for (const FileGroup& g : sf.groups) {
    CheckSignalFileName(h, g);
    const std::string label = BaseName(g.fileName);
    auto file = std::make_unique<MappedFile>(dir + g.fileName, label);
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
    sf.files.push_back(std::move(file));
  }
  sf.frames = frames == std::numeric_limits<int64_t>::max() ? 0 : frames;
  return sf;
}

struct ChannelTarget {
  int channel = -1;            // recording channel, -1 = not kept
  double factor = 1.0;         // segment unit -> channel unit
};

// Decodes one segment's samples into per-channel arrays of frames * hold values.
void DecodeSegment(const LoadedHeader& h, SegmentFiles& sf, const std::vector<ChannelTarget>& targets, int hold,
                   bool verifyChecksums, const OpenOptions& options, Recording& rec,
                   std::vector<std::vector<float>>& out) {
  const int64_t frames = sf.frames;
  for (size_t gi = 0; gi < sf.groups.size(); ++gi) {
    const FileGroup& g = sf.groups[gi];
    Decoder dec(g.format, sf.files[gi]->Data() + g.byteOffset);
    const int32_t invalid = InvalidValue(g.format);
    const size_t n = g.signals.size();
    std::vector<const WfdbSignal*> sig(n);
    std::vector<float*> dst(n, nullptr);
    std::vector<int64_t> acc(n);
    std::vector<uint32_t> sum(n, 0);
    std::vector<double> scale(n);
    for (size_t k = 0; k < n; ++k) {
      sig[k] = &h.header.signals[g.signals[k]];
      acc[k] = sig[k]->initialValue;
      const ChannelTarget& t = targets[g.signals[k]];
      scale[k] = t.factor / sig[k]->gain;
      if (t.channel >= 0) {
        out[t.channel].assign(static_cast<size_t>(frames * hold), 0.0f);
        dst[k] = out[t.channel].data();
      }
    }
    std::vector<float> frameValues;
    for (int64_t f = 0; f < frames; ++f) {
      for (size_t k = 0; k < n; ++k) {
        const int spf = sig[k]->samplesPerFrame;
        frameValues.resize(spf);
        for (int j = 0; j < spf; ++j) {
          // Format 8 stores first differences: the value is their running sum
          // from the initial value, which a hostile file can push past 32
          // bits (at most 2^31 + 2^31 * 128, so 64 bits always hold it). It
          // has no reserved value.
          int64_t raw = dec.Next();
          if (g.format == 8) raw = acc[k] += raw;
          sum[k] += static_cast<uint32_t>(raw);  // modulo 2^32, as the 16-bit checksum needs
          frameValues[j] = g.format != 8 && raw == invalid
                               ? std::numeric_limits<float>::quiet_NaN()
                               : static_cast<float>((static_cast<double>(raw) - sig[k]->baseline) * scale[k]);
        }
        if (!dst[k]) continue;
        float* o = dst[k] + f * hold;
        if (spf == hold) {
          std::copy(frameValues.begin(), frameValues.end(), o);
        } else {
          // Held: each sample of a slower signal repeats until the next one.
          for (int j = 0; j < hold; ++j) o[j] = frameValues[static_cast<int64_t>(j) * spf / hold];
        }
      }
    }
    if (!verifyChecksums) continue;
    for (size_t k = 0; k < n; ++k) {
      if (!sig[k]->checksum) continue;
      const auto got = static_cast<int16_t>(static_cast<uint16_t>(sum[k] & 0xFFFF));
      if (got == *sig[k]->checksum) continue;
      const std::string problem = "signal " + std::to_string(g.signals[k] + 1) +
                                  (sig[k]->description.empty() ? "" : " (" + sig[k]->description + ")") +
                                  ": the samples add up to checksum " + std::to_string(got) + ", but " + h.label +
                                  " gives " + std::to_string(*sig[k]->checksum) + " (the file may be damaged)";
      if (options.strictChecksums) throw RecordingError(BaseName(g.fileName), problem);
      rec.AddWarning(BaseName(g.fileName) + ": " + problem);
    }
  }
}

std::string SignalName(const WfdbSignal& s, size_t index) {
  return s.description.empty() ? "signal " + std::to_string(index + 1) : s.description;
}

class RecordReader {
 public:
  RecordReader(const std::string& headerPath, const OpenOptions& options)
      : options_(options), master_(LoadHeader(headerPath)) {}

  std::unique_ptr<Recording> Read() {
    rec_ = std::make_unique<Recording>(master_.path);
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

  void AddChannels(const WfdbHeader& h) {
    for (size_t i = 0; i < h.signals.size(); ++i) {
      const WfdbSignal& s = h.signals[i];
      rec_->AddChannel(MakeChannel(SignalName(s, i), s.units, 1.0 / std::fabs(s.gain)));
    }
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

  void ReadSingle() {
    const WfdbHeader& h = master_.header;
    AddChannels(h);
    const int hold = h.MaxSamplesPerFrame();
    if (h.samples > 0) CheckSize(h.samples, hold, h.signals.size());
    SegmentFiles sf = OpenSignalFiles(master_, h.samples, warnings_);
    if (h.samples == 0) CheckSize(sf.frames, hold, h.signals.size());
    for (const auto& g : sf.groups) formatsUsed_.push_back(g.format);
    std::vector<ChannelTarget> targets(h.signals.size());
    for (size_t i = 0; i < targets.size(); ++i) targets[i].channel = static_cast<int>(i);
    Segment seg;
    seg.interval = 1.0 / (h.frequency * hold);
    seg.length = sf.frames * hold;
    seg.channels.resize(h.signals.size());
    DecodeSegment(master_, sf, targets, hold, h.samples > 0, options_, *rec_, seg.channels);
    Append(std::move(seg));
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
      headers[i] = LoadHeader(dir + s.name + ".hea");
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
    AddChannels(layout->header);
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
      for (const auto& g : sf.groups) formatsUsed_.push_back(g.format);
      Segment seg;
      seg.interval = interval;
      seg.length = sf.frames * hold;
      seg.channels.resize(nch);
      seg.joinsPrevious = !afterGap;
      seg.start = position;
      DecodeSegment(sh, sf, targets, hold, sh.header.samples == s.samples, options_, *rec_, seg.channels);
      Append(std::move(seg));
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

// WFDB header (.hea) parsing, after the header(5) page of the WFDB
// Applications Guide: a record line, then one line per signal (or per segment
// in a multi-segment record); '#' comment lines anywhere; CR LF allowed.
#include <algorithm>
#include <array>
#include <limits>

#include "kymo/doc/error.h"
#include "kymo/doc/wfdb.h"
#include "text_util.h"

namespace kymo::doc {

using detail::ParseFinite;
using detail::ParseInt;
using detail::Quote;

namespace {

// ParseFormat refuses a code that is not listed here. A new code also needs its cases in BytesFor,
// SamplesIn, InvalidValue and MakeDecoder of wfdb_reader.cpp.
constexpr std::array<int, 11> kFormats{0, 8, 16, 24, 32, 61, 80, 160, 212, 310, 311};

// Generous limits that keep a hostile header from making us allocate or loop
// without bound; real records stay far below them.
constexpr int64_t kMaxSignals = 4096;
constexpr int64_t kMaxSegments = kMaxBlocks;
constexpr int64_t kMaxSamplesPerFrame = 1 << 20;
// A recording has int32 sample positions, so no count of samples may exceed it.
constexpr int64_t kMaxSamples = std::numeric_limits<int32_t>::max();

// The text is a view into the header given to Parser and must not outlive it. Numbers start at 1
// and count blank and comment lines too, so that messages point at the right line.
struct Line {
  int number;
  std::string_view text;  // without the line end
};

// Whitespace-separated fields, remembering where each starts so that the
// description can be taken as the rest of the line.
struct Fields {
  // items[n] starts at offsets[n] of the split line; both vectors grow together.
  std::vector<std::string_view> items;
  std::vector<size_t> offsets;
};

// Alternately skips blanks and takes a run of other characters, so no field is ever empty: "a  b"
// gives "a" at 0 and "b" at 3, and a line of blanks gives nothing. The fields are views into s.
Fields Split(std::string_view s) {
  Fields f;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && detail::IsBlank(s[i])) ++i;
    if (i >= s.size()) break;
    const size_t start = i;
    while (i < s.size() && !detail::IsBlank(s[i])) ++i;
    f.items.push_back(s.substr(start, i - start));
    f.offsets.push_back(start);
  }
  return f;
}

// Parses one header held in memory. The constructor only cuts the text into lines; Parse then
// reads the record line, whose counts decide how many lines must follow and whether they go to
// ParseSegmentLine or ParseSignalLine. Problems are thrown through Fail, so a caller gets a
// complete header or none.
class Parser {
 public:
  Parser(std::string_view text, const std::string& label) : label_(label) {
    int number = 0;
    size_t pos = 0;
    // With <= the text behind the last line end counts as a line even when empty: "a\n" gives two
    // lines, and empty text gives one. IsContent sorts the empty ones out later.
    while (pos <= text.size()) {
      const size_t nl = text.find('\n', pos);
      std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
      ++number;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back({number, line});
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }
  }

  WfdbHeader Parse() {
    WfdbHeader h;
    size_t i = 0;
    // The first line that is neither empty nor a comment is the record line.
    for (; i < lines_.size(); ++i) {
      if (IsContent(lines_[i])) break;
    }
    if (i == lines_.size()) Fail(0, "the header has no record line (it is empty or holds only comments)");
    // Kept because CheckTotals blames the record line only after the other lines have been read.
    recordLine_ = lines_[i].number;
    ParseRecordLine(lines_[i], h);
    ++i;
    // Announced segments take precedence: after "rec/3 2 250" three segment lines must follow, not
    // two signal lines.
    const int64_t expected = h.segmentCount > 0 ? h.segmentCount : h.signalCount;
    int64_t seen = 0;
    for (; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      if (!IsContent(l)) {
        const std::string_view t = detail::TrimBlanks(l.text);
        // Only comments after the last expected line are kept; earlier ones are dropped. The text
        // is not empty and not content, so its first character is the '#' cut off here.
        if (seen == expected && !t.empty()) h.info.emplace_back(t.substr(1));
        continue;
      }
      if (seen == expected) {
        Fail(l.number, h.segmentCount > 0
                           ? "more segment lines than the " + std::to_string(expected) +
                                 " segments the record line announces"
                           : "more signal lines than the " + std::to_string(expected) +
                                 " signals the record line announces");
      }
      if (h.segmentCount > 0) {
        h.segments.push_back(ParseSegmentLine(l));
      } else {
        h.signals.push_back(ParseSignalLine(l));
      }
      ++seen;
    }
    if (seen < expected) {
      const bool segs = h.segmentCount > 0;
      Fail(0, "the record line announces " + std::to_string(expected) + (segs ? " segments" : " signals") +
                  " but the header has " + std::to_string(seen) + (segs ? " segment line" : " signal line") +
                  (seen == 1 ? "" : "s"));
    }
    // Has to come last, as it needs the samples per frame of all signals and the lengths of all
    // segments.
    CheckTotals(h);
    return h;
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& problem) const {
    throw RecordingError(label_, line > 0 ? "line " + std::to_string(line) + ": " + problem : problem);
  }

  // Each count is capped above; what they multiply or add up to must fit as
  // well (both are at most 2^31 * 2^20, so the products cannot overflow).
  void CheckTotals(const WfdbHeader& h) const {
    // Positions run at the pace of the signal with the most samples per frame: 1000 frames with
    // signals of 1 and 4 samples need 4000 positions. A multi-segment header lists no signals
    // here, so its factor is 1, and the reader checks again with the segments' own factor.
    const int64_t spf = h.MaxSamplesPerFrame();
    if (h.samples * spf > kMaxSamples)
      Fail(recordLine_, std::to_string(h.samples) + " frames of up to " + std::to_string(spf) +
                            " samples make " + std::to_string(h.samples * spf) +
                            " sample positions, more than the 2^31 a recording can have");
    int64_t total = 0;
    for (const WfdbSegment& s : h.segments) {
      total += s.samples;  // each at most 2^31, at most 32767 of them
      if (total > kMaxSamples)
        Fail(s.line, "the segments up to this one hold " + std::to_string(total) +
                         " samples, more than the 2^31 sample positions a recording can have");
    }
  }

  static bool IsContent(const Line& l) {
    const std::string_view t = detail::TrimBlanks(l.text);
    return !t.empty() && t.front() != '#';
  }

  // Fields count by position, and only the name and the number of signals are required. A field
  // left out keeps the value WfdbHeader starts with; time and date are stored as text without a
  // check. The line must have passed IsContent, which guarantees that items[0] exists.
  void ParseRecordLine(const Line& l, WfdbHeader& h) const {
    const Fields f = Split(l.text);
    // name[/segments]
    std::string_view name = f.items[0];
    const size_t slash = name.find('/');
    if (slash != std::string_view::npos) {
      // A slash demands a count: "rec/" and "rec/0" are both refused, so a segment count above 0
      // marks a multi-segment record from here on.
      const auto n = ParseInt(name.substr(slash + 1));
      if (!n || *n < 1 || *n > kMaxSegments)
        Fail(l.number, "the number of segments " + Quote(name.substr(slash + 1)) + " is not a count from 1 to " +
                           std::to_string(kMaxSegments));
      h.segmentCount = static_cast<int>(*n);
      name = name.substr(0, slash);
    }
    // Split gives no empty fields, so only a field such as "/3" can leave the name empty.
    if (name.empty()) Fail(l.number, "the record line has no record name");
    h.recordName = std::string(name);
    if (f.items.size() < 2) Fail(l.number, "the record line has no number of signals");
    const auto nsig = ParseInt(f.items[1]);
    if (!nsig || *nsig < 0 || *nsig > kMaxSignals)
      Fail(l.number, "the number of signals " + Quote(f.items[1]) + " is not a count from 0 to " +
                         std::to_string(kMaxSignals));
    h.signalCount = static_cast<int>(*nsig);
    if (f.items.size() >= 3) ParseFrequency(l.number, f.items[2], h);
    // A count of 0 is accepted: for a single-segment record the reader then takes the length from
    // the signal files.
    if (f.items.size() >= 4) h.samples = SampleCount(l.number, f.items[3], "the number of samples");
    if (f.items.size() >= 5) h.baseTime = std::string(f.items[4]);
    if (f.items.size() >= 6) h.baseDate = std::string(f.items[5]);
  }

  // frequency[/counter frequency[(base counter value)]]
  void ParseFrequency(int line, std::string_view s, WfdbHeader& h) const {
    std::string_view freq = s, counter;
    const size_t slash = s.find('/');
    if (slash != std::string_view::npos) {
      freq = s.substr(0, slash);
      counter = s.substr(slash + 1);
    }
    const auto f = ParseFinite(freq);
    // Zero must be refused too, because the reader divides by the frequency to get the sample
    // interval.
    if (!f || *f <= 0.0)
      Fail(line, "the sample frequency " + Quote(freq) + " is not a positive number");
    h.frequency = *f;
    if (slash == std::string_view::npos) return;
    std::string_view base;
    const size_t paren = counter.find('(');
    if (paren != std::string_view::npos) {
      if (counter.back() != ')') Fail(line, "the base counter value in " + Quote(s) + " lacks its ')'");
      // The ')' found at the end lies behind the '(', so the length cannot wrap below zero. In
      // "100(5)" the '(' is at 3 and the size is 6, which leaves one character, "5".
      base = counter.substr(paren + 1, counter.size() - paren - 2);
      counter = counter.substr(0, paren);
    }
    const auto cf = ParseFinite(counter);
    if (!cf || *cf < 0.0) Fail(line, "the counter frequency " + Quote(counter) + " is not a number");
    h.counterFrequency = *cf;
    if (paren != std::string_view::npos) {
      const auto b = ParseFinite(base);
      if (!b) Fail(line, "the base counter value " + Quote(base) + " is not a number");
      h.baseCounter = *b;
    }
  }

  // A length of 0 is valid: the reader takes a first segment of 0 samples as the layout header and
  // passes over later ones. Fields after the second are ignored.
  WfdbSegment ParseSegmentLine(const Line& l) const {
    const Fields f = Split(l.text);
    if (f.items.size() < 2) Fail(l.number, "a segment line needs a segment name and a number of samples");
    WfdbSegment s;
    s.line = l.number;
    s.name = std::string(f.items[0]);
    s.samples = SampleCount(l.number, f.items[1], "the segment's number of samples");
    return s;
  }

  // The upper limit on what is returned is what keeps the products and sums in CheckTotals within
  // 64 bits.
  int64_t SampleCount(int line, std::string_view s, const char* what) const {
    const auto n = ParseInt(s);
    if (!n || *n < 0) Fail(line, std::string(what) + " " + Quote(s) + " is not a count");
    if (*n > kMaxSamples)
      Fail(line, std::string(what) + " " + Quote(s) + " exceeds the 2^31 sample positions a recording can have");
    return *n;
  }

  // format[xsamples per frame][:skew][+byte offset]
  void ParseFormat(int line, std::string_view s, WfdbSignal& sig) const {
    // The lambdas below share and advance this position, and each optional part is tried once, in
    // a fixed order. "212x2:5+16" gives format 212, 2 samples per frame, skew 5 and byte offset
    // 16. In "16+24x2" reading stops at the 'x', and the test for leftover text at the end refuses
    // the field.
    size_t i = 0;
    // Takes no sign, so the values read through it are never negative. Where no digit follows, the
    // result is empty and ParseInt refuses it.
    auto digits = [&]() {
      const size_t start = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      return s.substr(start, i - start);
    };
    auto number = [&](std::string_view what, int64_t max) {
      const std::string_view d = digits();
      const auto v = ParseInt(d);
      if (!v || *v > max) Fail(line, "cannot read the " + std::string(what) + " in the format field " + Quote(s));
      return *v;
    };
    const std::string_view code = digits();
    const auto fmt = ParseInt(code);
    if (!fmt) Fail(line, "cannot read the format field " + Quote(s));
    if (std::find(kFormats.begin(), kFormats.end(), *fmt) == kFormats.end()) {
      // WFDB 10.7's compressed formats: known, and what to do about them is worth saying.
      if (*fmt == 508 || *fmt == 516 || *fmt == 524)
        Fail(line, "signal format " + std::string(code) +
                       " (FLAC-compressed) is not read: convert the record to format 16 first (with WFDB's xform, "
                       "or rdrecord and wrsamp of the wfdb Python package)");
      Fail(line, "unknown signal format " + std::string(code));
    }
    sig.format = static_cast<int>(*fmt);
    if (i < s.size() && s[i] == 'x') {
      ++i;
      const int64_t spf = number("samples per frame", kMaxSamplesPerFrame);
      // The reader divides by the samples per frame to count the frames in a file, so 0 must not
      // pass.
      if (spf < 1) Fail(line, "the samples per frame in " + Quote(s) + " must be at least 1");
      sig.samplesPerFrame = static_cast<int>(spf);
    }
    if (i < s.size() && s[i] == ':') {
      ++i;
      sig.skew = static_cast<int>(number("skew", std::numeric_limits<int32_t>::max()));
    }
    if (i < s.size() && s[i] == '+') {
      ++i;
      sig.byteOffset = number("byte offset", std::numeric_limits<int64_t>::max() / 2);
    }
    if (i != s.size()) Fail(line, "cannot read the format field " + Quote(s));
  }

  // gain[(baseline)][/units]
  void ParseGain(int line, std::string_view s, WfdbSignal& sig, bool& baselineGiven) const {
    // Cuts the field from its end: "200(-5)/mV" loses the units "mV", then the baseline -5, and
    // 200 remains as the gain. Taking the units off first keeps a '(' inside them from starting a
    // baseline. Only the first '/' separates, so "100/mV/s" has the units "mV/s".
    std::string_view gain = s;
    const size_t slash = s.find('/');
    if (slash != std::string_view::npos) {
      sig.units = std::string(s.substr(slash + 1));
      gain = s.substr(0, slash);
    }
    const size_t paren = gain.find('(');
    if (paren != std::string_view::npos) {
      if (gain.back() != ')') Fail(line, "the baseline in " + Quote(s) + " lacks its ')'");
      const std::string_view b = gain.substr(paren + 1, gain.size() - paren - 2);
      const auto v = ParseInt(b);
      if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        Fail(line, "the baseline " + Quote(b) + " is not an integer");
      sig.baseline = static_cast<int32_t>(*v);
      baselineGiven = true;
      gain = gain.substr(0, paren);
    }
    const auto g = ParseFinite(gain);
    if (!g) Fail(line, "the ADC gain " + Quote(gain) + " is not a number");
    // A zero gain means "uncalibrated"; WFDB then uses its default of 200.
    sig.gainGiven = *g != 0.0;
    // The reader divides by the gain, so it must not stay zero. A negative gain keeps its sign.
    sig.gain = *g != 0.0 ? *g : 200.0;
  }

  // The value is read as 64 bits and compared before the cast, so 3000000000 is refused instead of
  // wrapping to a negative number.
  int32_t Int32Field(int line, std::string_view s, const char* what) const {
    const auto v = ParseInt(s);
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
      Fail(line, std::string("the ") + what + " " + Quote(s) + " is not an integer");
    return static_cast<int32_t>(*v);
  }

  WfdbSignal ParseSignalLine(const Line& l) const {
    const Fields f = Split(l.text);
    if (f.items.size() < 2) Fail(l.number, "a signal line needs at least a file name and a format");
    WfdbSignal sig;
    sig.line = l.number;
    sig.fileName = std::string(f.items[0]);
    ParseFormat(l.number, f.items[1], sig);
    // A missing baseline or initial value falls back to the ADC zero, which stands later in the
    // line than the gain, so these flags postpone the choice until all fields are read.
    bool baselineGiven = false, initialGiven = false;
    if (f.items.size() > 2) ParseGain(l.number, f.items[2], sig, baselineGiven);
    if (f.items.size() > 3) {
      const int32_t r = Int32Field(l.number, f.items[3], "ADC resolution");
      if (r < 0 || r > 32) Fail(l.number, "the ADC resolution " + Quote(f.items[3]) + " is not 0 to 32 bits");
      sig.adcResolution = r;
    }
    if (f.items.size() > 4) sig.adcZero = Int32Field(l.number, f.items[4], "ADC zero");
    if (f.items.size() > 5) {
      sig.initialValue = Int32Field(l.number, f.items[5], "initial value");
      initialGiven = true;
    }
    if (f.items.size() > 6) {
      const int32_t c = Int32Field(l.number, f.items[6], "checksum");
      // Writers store the 16-bit sum either signed or unsigned.
      if (c < -32768 || c > 65535) Fail(l.number, "the checksum " + Quote(f.items[6]) + " is not a 16-bit value");
      // Both spellings end up as the same 16 bits: 65535 and -1 are each stored as -1, the form in
      // which VerifyChecksums compares its own sum.
      sig.checksum = static_cast<int16_t>(static_cast<uint16_t>(c & 0xFFFF));
    }
    if (f.items.size() > 7) {
      const int32_t b = Int32Field(l.number, f.items[7], "block size");
      if (b < 0) Fail(l.number, "the block size " + Quote(f.items[7]) + " is negative");
      sig.blockSize = b;
    }
    // A description may contain blanks, so it is cut from the line itself where the ninth field
    // starts; items[8] would hold just its first word.
    if (f.items.size() > 8) sig.description = std::string(detail::TrimBlanks(l.text.substr(f.offsets[8])));
    // With ADC zero 1024, a gain field "200" gives baseline 1024 but "200(0)" keeps 0, which a
    // plain test for zero could not tell apart.
    if (!baselineGiven) sig.baseline = sig.adcZero;
    // Format 8 starts its running sum from this value, so it affects every decoded sample of such
    // a signal.
    if (!initialGiven) sig.initialValue = sig.adcZero;
    return sig;
  }

  // Borrowed, so the label must outlive the parser; ParseWfdbHeader creates and uses it within one
  // expression.
  const std::string& label_;
  std::vector<Line> lines_;
  int recordLine_ = 0;
};

}  // namespace

bool IsKnownWfdbFormat(int format) {
  return std::find(kFormats.begin(), kFormats.end(), format) != kFormats.end();
}

// Starting at 1 gives a header without signals a factor that callers can still multiply and divide
// by.
int WfdbHeader::MaxSamplesPerFrame() const {
  int m = 1;
  for (const auto& s : signals) m = std::max(m, s.samplesPerFrame);
  return m;
}

WfdbHeader ParseWfdbHeader(std::string_view text, const std::string& fileLabel) {
  return Parser(text, fileLabel).Parse();
}

}  // namespace kymo::doc

// EDF/EDF+/BDF/BDF+ through EDFlib. EDFlib parses and validates the files; the
// little byte-level code here only explains a refusal in words, finds
// the data records' start times in EDF+D files, which this EDFlib (1.23)
// refuses to open: such a file is opened from a copy whose header says plain
// EDF, so that EDFlib hands out the time-keeping annotation signal as
// ordinary samples; and reads the labels and units of a header whose text
// fields hold bytes outside ASCII, which EDFlib refuses too (it is given a
// copy with '_' in their place).
#include <dlfcn.h>
#include <edflib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "kymo/doc/edf.h"
#include "kymo/doc/error.h"
#include "mapped_file.h"
#include "text_util.h"

namespace kymo::doc {

using detail::BaseName;
using detail::MappedFile;
using detail::Quote;

std::string DescribeEdflibError(int code) {
  switch (code) {
    case EDFLIB_MALLOC_ERROR: return "EDFlib ran out of memory while opening the file";
    case EDFLIB_NO_SUCH_FILE_OR_DIRECTORY: return "the file does not exist or cannot be opened";
    case EDFLIB_FILE_CONTAINS_FORMAT_ERRORS:
      return "the file does not follow the EDF/EDF+ or BDF/BDF+ format (EDFlib found an error in its header "
             "or in the time-keeping of its data records)";
    case EDFLIB_MAXFILES_REACHED: return "too many EDF files are open at once";
    case EDFLIB_FILE_READ_ERROR: return "the file could not be read (a read error)";
    case EDFLIB_FILE_ALREADY_OPENED: return "the file is already open";
    case EDFLIB_FILETYPE_ERROR: return "EDFlib cannot tell which kind of EDF or BDF file this is";
    case EDFLIB_FILE_WRITE_ERROR: return "EDFlib could not write the file";
    case EDFLIB_NUMBER_OF_SIGNALS_INVALID:
      return "the number of signals is invalid (EDFlib reads at most " + std::to_string(EDFLIB_MAXSIGNALS) +
             " signals)";
    case EDFLIB_FILE_IS_DISCONTINUOUS: return "the file is discontinuous (EDF+D), which EDFlib does not read";
    case EDFLIB_INVALID_READ_ANNOTS_VALUE: return "EDFlib was asked to read annotations in an unknown way";
    case EDFLIB_ARCH_ERROR: return "EDFlib was built for a machine whose number sizes it cannot work with";
    default: return "EDFlib refused the file (error code " + std::to_string(code) + ")";
  }
}

namespace {

struct Field {
  const char* name;
  size_t width;
  bool text;  // free text, which writers fill with bytes outside ASCII (not a number or a date)
};

constexpr std::array<Field, 10> kMainFields{{
    {"version", 8, false},
    {"patient identification", 80, true},
    {"recording identification", 80, true},
    {"start date", 8, false},
    {"start time", 8, false},
    {"header size", 8, false},
    {"reserved", 44, false},
    {"number of data records", 8, false},
    {"data record duration", 8, false},
    {"number of signals", 4, false},
}};

constexpr size_t kLabelField = 0, kDimensionField = 2;
constexpr std::array<Field, 10> kSignalFields{{
    {"label", 16, true},
    {"transducer type", 80, true},
    {"physical dimension", 8, true},
    {"physical minimum", 8, false},
    {"physical maximum", 8, false},
    {"digital minimum", 8, false},
    {"digital maximum", 8, false},
    {"prefiltering", 80, true},
    {"samples per data record", 8, false},
    {"reserved", 32, true},
}};

std::string Hex(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

std::string_view FieldText(const uint8_t* p, size_t n) {
  return detail::TrimBlanks(std::string_view(reinterpret_cast<const char*>(p), n));
}

bool PrintableAscii(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// First byte outside printable ASCII, or -1.
int BadByte(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!PrintableAscii(p[i])) return static_cast<int>(i);
  return -1;
}

bool IsAnnotationLabel(std::string_view label) {
  return label == "EDF Annotations" || label == "BDF Annotations";
}

}  // namespace

std::string DiagnoseEdfHeader(const uint8_t* data, size_t size) {
  if (size < 256) return "the file is shorter than the 256-byte header every EDF file begins with";
  const bool bdf = data[0] == 0xFF;
  // Main header: offsets of its fields.
  size_t offset = 0;
  std::array<size_t, kMainFields.size()> at{};
  for (size_t f = 0; f < kMainFields.size(); ++f) {
    at[f] = offset;
    const size_t skip = (f == 0 && bdf) ? 1 : 0;  // BDF's version field starts with 0xFF
    const int bad = BadByte(data + offset + skip, kMainFields[f].width - skip);
    if (bad >= 0)
      return "the main header contains a character outside printable ASCII: byte " +
             Hex(data[offset + skip + bad]) + " in the " + kMainFields[f].name + " field";
    offset += kMainFields[f].width;
  }
  const auto ns = detail::ParseInt(FieldText(data + at[9], 4));
  if (!ns || *ns < 1 || *ns > EDFLIB_MAXSIGNALS)
    return "the number of signals " + Quote(FieldText(data + at[9], 4)) + " is not a number from 1 to " +
           std::to_string(EDFLIB_MAXSIGNALS);
  const auto headerBytes = detail::ParseInt(FieldText(data + at[5], 8));
  const int64_t expectedHeader = 256 * (*ns + 1);
  if (!headerBytes || *headerBytes != expectedHeader)
    return "the header size field says " + Quote(FieldText(data + at[5], 8)) + " bytes, but " +
           std::to_string(*ns) + " signals need a header of " + std::to_string(expectedHeader) + " bytes";
  if (size < static_cast<size_t>(expectedHeader))
    return "the file ends inside the signal headers (" + std::to_string(size) + " of " +
           std::to_string(expectedHeader) + " bytes)";
  const auto records = detail::ParseInt(FieldText(data + at[7], 8));
  if (!records || *records < 1)
    return "the number of data records " + Quote(FieldText(data + at[7], 8)) + " is not a positive count";
  const auto duration = detail::ParseFinite(FieldText(data + at[8], 8));
  if (!duration || *duration < 0)
    return "the data record duration " + Quote(FieldText(data + at[8], 8)) + " is not a number of seconds";

  const uint8_t* sh = data + 256;
  const size_t n = static_cast<size_t>(*ns);
  std::vector<std::string> labels(n);
  for (size_t s = 0; s < n; ++s) labels[s] = std::string(FieldText(sh + s * 16, 16));
  auto name = [&](size_t s) {
    return "signal header " + std::to_string(s + 1) +
           (BadByte(sh + s * 16, 16) < 0 && !labels[s].empty() ? " (" + labels[s] + ")" : std::string());
  };
  size_t base = 0;
  std::vector<size_t> fieldAt(kSignalFields.size());
  for (size_t f = 0; f < kSignalFields.size(); ++f) {
    fieldAt[f] = base;
    for (size_t s = 0; s < n; ++s) {
      const uint8_t* p = sh + base + s * kSignalFields[f].width;
      const int bad = BadByte(p, kSignalFields[f].width);
      if (bad >= 0)
        return name(s) + " contains a character outside printable ASCII: byte " + Hex(p[bad]) + " in the " +
               kSignalFields[f].name + " field";
    }
    base += kSignalFields[f].width * n;
  }
  const int64_t digLimit = bdf ? 8388608 : 32768;
  int64_t recordBytes = 0;
  bool hasAnnotations = false;
  for (size_t s = 0; s < n; ++s) {
    auto text = [&](size_t f) { return FieldText(sh + fieldAt[f] + s * kSignalFields[f].width, kSignalFields[f].width); };
    const auto pmin = detail::ParseFinite(text(3)), pmax = detail::ParseFinite(text(4));
    const auto dmin = detail::ParseInt(text(5)), dmax = detail::ParseInt(text(6));
    const auto spr = detail::ParseInt(text(8));
    if (!pmin) return name(s) + ": the physical minimum " + Quote(text(3)) + " is not a number";
    if (!pmax) return name(s) + ": the physical maximum " + Quote(text(4)) + " is not a number";
    if (!dmin || *dmin < -digLimit || *dmin >= digLimit)
      return name(s) + ": the digital minimum " + Quote(text(5)) + " is not an integer in the format's range";
    if (!dmax || *dmax < -digLimit || *dmax >= digLimit)
      return name(s) + ": the digital maximum " + Quote(text(6)) + " is not an integer in the format's range";
    if (*dmax <= *dmin) return name(s) + ": the digital maximum is not above the digital minimum";
    if (*pmax == *pmin) return name(s) + ": the physical minimum and maximum are equal";
    if (!spr || *spr < 1) return name(s) + ": the samples per data record " + Quote(text(8)) + " is not a positive count";
    // Each field has 8 digits, so these cannot overflow; the product below can.
    recordBytes += *spr * (bdf ? 3 : 2);
    if (IsAnnotationLabel(labels[s])) hasAnnotations = true;
  }
  const std::string_view reserved = FieldText(data + at[6], 44);
  const bool plus = reserved.substr(0, 4) == "EDF+" || reserved.substr(0, 4) == "BDF+";
  if (plus && !hasAnnotations)
    return "the header says " + std::string(reserved.substr(0, 5)) + " but no signal is an annotation signal";
  // 640 signals of 99999999 samples in 99999999 records overflow 64 bits.
  const auto expectedSize = detail::CheckedAdd(expectedHeader, detail::CheckedMul(*records, recordBytes));
  if (!expectedSize || static_cast<int64_t>(size) != *expectedSize)
    return "the file holds " + std::to_string(size) + " bytes, but its header describes " +
           (expectedSize ? std::to_string(*expectedSize) : "more than 2^63") + " (" + std::to_string(*records) +
           " data records of " + std::to_string(recordBytes) + " bytes)";
  // EDFlib's own limit on a data record, not the format's.
  const int64_t recordLimit = bdf ? 15 * 1024 * 1024 : 10 * 1024 * 1024;
  if (recordBytes > recordLimit)
    return "a data record holds " + std::to_string(recordBytes) + " bytes, more than the " +
           std::to_string(recordLimit) + " (" + (bdf ? "15" : "10") + " MB) that EDFlib reads in " +
           (bdf ? "a BDF" : "an EDF") + " file";
  const std::string_view date = FieldText(data + at[3], 8), time = FieldText(data + at[4], 8);
  auto dotted = [](std::string_view s) {
    return s.size() == 8 && s[2] == '.' && s[5] == '.' && std::isdigit(static_cast<unsigned char>(s[0])) &&
           std::isdigit(static_cast<unsigned char>(s[1])) && std::isdigit(static_cast<unsigned char>(s[3])) &&
           std::isdigit(static_cast<unsigned char>(s[4])) && std::isdigit(static_cast<unsigned char>(s[6])) &&
           std::isdigit(static_cast<unsigned char>(s[7]));
  };
  if (!dotted(date)) return "the start date " + Quote(date) + " is not in the form dd.mm.yy";
  if (!dotted(time)) return "the start time " + Quote(time) + " is not in the form hh.mm.ss";
  return {};
}

namespace {

// EDFlib, loaded when the first EDF or BDF file is opened: most recordings are
// WFDB or CSV files, and a library loaded at start is paid for by every run.
struct EdfLib {
  decltype(&edfopen_file_readonly) open = nullptr;
  decltype(&edfclose_file) close = nullptr;
  decltype(&edfrewind) rewind = nullptr;
  decltype(&edfread_digital_samples) readDigital = nullptr;
  decltype(&edfread_physical_samples) readPhysical = nullptr;
  std::string error;  // why it cannot be used
};

const EdfLib& Edflib() {
  static const EdfLib lib = [] {
    EdfLib l;
    void* h = ::dlopen(KYMO_EDFLIB_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* why = ::dlerror();
      l.error = why ? why : "dlopen failed";
      return l;
    }
    // Kept loaded: its open files live in the library.
    auto symbol = [&](const char* name) {
      void* f = ::dlsym(h, name);
      if (!f && l.error.empty()) l.error = std::string(KYMO_EDFLIB_SONAME " has no ") + name;
      return f;
    };
    l.open = reinterpret_cast<decltype(l.open)>(symbol("edfopen_file_readonly"));
    l.close = reinterpret_cast<decltype(l.close)>(symbol("edfclose_file"));
    l.rewind = reinterpret_cast<decltype(l.rewind)>(symbol("edfrewind"));
    l.readDigital = reinterpret_cast<decltype(l.readDigital)>(symbol("edfread_digital_samples"));
    l.readPhysical = reinterpret_cast<decltype(l.readPhysical)>(symbol("edfread_physical_samples"));
    return l;
  }();
  return lib;
}

struct EdfHandle {
  int handle = -1;
  ~EdfHandle() {
    if (handle >= 0) Edflib().close(handle);
  }
};

// A copy of the file with its header replaced by `head` (as long as the header or
// shorter; the rest of the file follows as it is), removed again as soon as EDFlib
// holds it open.
class PlainCopy {
 public:
  PlainCopy(const MappedFile& file, const std::string& label, const std::vector<uint8_t>& head) {
    std::string dir;
    try {
      dir = std::filesystem::temp_directory_path().string();
    } catch (const std::exception&) {
      dir = "/tmp";
    }
    std::string templ = dir + "/kymo-edf-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
      throw RecordingError(label, std::string("cannot make a temporary copy of the file for EDFlib: ") +
                                      std::strerror(errno));
    path_ = name.data();
    const uint8_t* p = file.Data();
    bool ok = WriteAll(fd, head.data(), head.size()) && WriteAll(fd, p + head.size(), file.Size() - head.size());
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
      const int e = errno;
      Remove();
      throw RecordingError(label, std::string("cannot make a temporary copy of the file for EDFlib: ") +
                                      std::strerror(e));
    }
  }
  ~PlainCopy() { Remove(); }
  const std::string& Path() const { return path_; }
  void Remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

 private:
  static bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  std::string path_;
};

// Onset in seconds of the time-keeping annotation that begins each data
// record's annotation bytes: "+1.5\x14\x14\0".
std::optional<double> RecordOnset(const std::vector<uint8_t>& bytes) {
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0x14 && bytes[end] != 0x15 && bytes[end] != 0) ++end;
  if (end == 0 || end == bytes.size() || bytes[end] != 0x14) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), end);
  if (text[0] != '+' && text[0] != '-') return std::nullopt;
  return detail::ParseFinite(text);
}

// Where the header's free-text fields hold bytes outside printable ASCII, which EDF does
// not allow and EDFlib refuses, though writers put a degree sign or a micro sign there:
// the main header's identifications, and each signal's label, transducer, physical
// dimension, prefiltering and reserved field. Empty when the header cannot be read that
// far (EDFlib and the diagnosis say what is wrong then).
struct TextBytes {
  std::vector<size_t> offsets;        // the bytes, from the start of the file
  std::vector<bool> label, dimension;  // signals whose label or physical dimension holds one
  size_t headerBytes = 0;
};

TextBytes NonAsciiText(const uint8_t* data, size_t size) {
  TextBytes t;
  if (size < 256) return t;
  const auto ns = detail::ParseInt(FieldText(data + 252, 4));
  if (!ns || *ns < 1 || *ns > EDFLIB_MAXSIGNALS || size < 256 * static_cast<size_t>(*ns + 1)) return t;
  const size_t n = static_cast<size_t>(*ns);
  t.headerBytes = 256 * (n + 1);
  t.label.assign(n, false);
  t.dimension.assign(n, false);
  auto scan = [&](size_t at, size_t width) {
    bool any = false;
    for (size_t i = at; i < at + width; ++i)
      if (!PrintableAscii(data[i])) {
        t.offsets.push_back(i);
        any = true;
      }
    return any;
  };
  size_t base = 0;
  for (const Field& f : kMainFields) {
    if (f.text) scan(base, f.width);
    base += f.width;
  }
  for (size_t f = 0; f < kSignalFields.size(); ++f) {
    const size_t width = kSignalFields[f].width;
    if (kSignalFields[f].text)
      for (size_t s = 0; s < n; ++s) {
        const bool any = scan(base + s * width, width);
        if (f == kLabelField) t.label[s] = any;
        if (f == kDimensionField) t.dimension[s] = any;
      }
    base += width * n;
  }
  return t;
}

class EdfReader {
 public:
  EdfReader(const std::string& path, const OpenOptions& options)
      : path_(path), label_(BaseName(path)), options_(options), file_(path, label_) {}

  std::unique_ptr<Recording> Read() {
    if (file_.Size() < 256) Fail("the file is shorter than the 256-byte header every EDF file begins with");
    const EdfLib& edf = Edflib();
    if (!edf.error.empty())
      Fail("EDF and BDF files are read with EDFlib (" KYMO_EDFLIB_SONAME "), which cannot be loaded: " + edf.error);
    const std::string_view reserved(reinterpret_cast<const char*>(file_.Data()) + 192, 5);
    discontinuous_ = reserved == "EDF+D" || reserved == "BDF+D";
    // EDFlib reads a copy when the file is EDF+D (the copy's header says plain EDF) or
    // has bytes outside ASCII in its text fields (the copy has '_' there; the names and
    // units are read from the file's own header).
    text_ = NonAsciiText(file_.Data(), file_.Size());
    std::optional<PlainCopy> copy;
    std::vector<uint8_t> head;
    if (discontinuous_ || !text_.offsets.empty()) {
      head.assign(file_.Data(), file_.Data() + std::max<size_t>(256, text_.headerBytes));
      // The reserved field (offset 192) names the EDF+ variant.
      if (discontinuous_) std::memset(head.data() + 192, ' ', 5);
      for (const size_t at : text_.offsets) head[at] = '_';
      copy.emplace(file_, label_, head);
    }
    hdr_ = std::make_unique<edf_hdr_struct>();
    EdfHandle h;
    if (edf.open((copy ? copy->Path() : path_).c_str(), hdr_.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS) < 0) {
      const int code = hdr_->filetype;
      std::string why;
      // A file cut short is a read error to EDFlib, as a failing disk would be: the
      // header says which it is.
      if (code == EDFLIB_FILE_CONTAINS_FORMAT_ERRORS || code == EDFLIB_FILE_READ_ERROR)
        // The header EDFlib was given: with the text fields mended, the problem is elsewhere.
        why = text_.offsets.empty() ? DiagnoseEdfHeader(file_.Data(), file_.Size())
                                    : DiagnoseEdfHeader(head.data(), file_.Size());
      Fail("EDFlib refuses the file: " + (why.empty() ? DescribeEdflibError(code) : why));
    }
    h.handle = hdr_->handle;
    if (copy) copy->Remove();  // EDFlib keeps its own descriptor open

    std::string kind = hdr_->filetype == EDFLIB_FILETYPE_BDF || hdr_->filetype == EDFLIB_FILETYPE_BDFPLUS ? "BDF" : "EDF";
    if (discontinuous_) {
      kind += "+D";
    } else if (hdr_->filetype == EDFLIB_FILETYPE_EDFPLUS || hdr_->filetype == EDFLIB_FILETYPE_BDFPLUS) {
      kind += "+C";
    }
    rec_ = std::make_unique<Recording>(path_, kind);
    rec_->AddSourceFile(file_.Identity());

    if (hdr_->datarecord_duration <= 0)
      Fail("the data records have a duration of 0 s, so the samples have no rate");
    // EDFlib's signals are the header's, less its annotation signals unless EDFlib reads
    // them as samples (the plain copy of an EDF+D file).
    std::vector<size_t> inHeader;
    if (!text_.offsets.empty()) {
      const bool hides = hdr_->filetype == EDFLIB_FILETYPE_EDFPLUS || hdr_->filetype == EDFLIB_FILETYPE_BDFPLUS;
      for (size_t s = 0; s < text_.label.size(); ++s)
        if (!hides || !IsAnnotationLabel(FieldText(file_.Data() + 256 + s * 16, 16))) inHeader.push_back(s);
      if (inHeader.size() != static_cast<size_t>(hdr_->edfsignals)) inHeader.clear();
    }
    const size_t n = text_.label.size();
    for (int s = 0; s < hdr_->edfsignals; ++s) {
      const edf_param_struct& p = hdr_->signalparam[s];
      std::string label(detail::TrimBlanks(p.label));
      std::string unit(detail::TrimBlanks(p.physdimension));
      if (!inHeader.empty()) {
        const size_t k = inHeader[static_cast<size_t>(s)];
        const uint8_t* sh = file_.Data() + 256;
        if (text_.label[k]) {
          label = detail::HeaderText(std::string_view(reinterpret_cast<const char*>(sh + k * 16), 16));
          rec_->AddWarning(label_ + ": signal header " + std::to_string(k + 1) +
                           ": the label holds bytes outside printable ASCII, which EDF does not allow: read as '" +
                           label + "'");
        }
        if (text_.dimension[k]) {
          unit = detail::HeaderText(std::string_view(reinterpret_cast<const char*>(sh + 96 * n + k * 8), 8));
          rec_->AddWarning(label_ + ": signal header " + std::to_string(k + 1) + " (" + label +
                           "): the physical dimension holds bytes outside printable ASCII, which EDF does not "
                           "allow: read as '" + unit + "'");
        }
      }
      // EDFlib hides annotation signals itself except in the plain copy of an EDF+D file.
      if (IsAnnotationLabel(label)) {
        if (annotationSignal_ < 0) annotationSignal_ = s;
        continue;
      }
      signals_.push_back(s);
      hold_ = std::max(hold_, p.smp_in_datarecord);
      const double resolution = (p.phys_max - p.phys_min) / (static_cast<double>(p.dig_max) - p.dig_min);
      // A blank label would leave the channel nameless in every list and message: named
      // by its channel number, as kymo lists it.
      if (label.empty()) label = "signal " + std::to_string(rec_->ChannelCount() + 1);
      Channel channel = MakeChannel(label, unit, std::fabs(resolution));
      channel.recordedRate =
          static_cast<double>(p.smp_in_datarecord) * EDFLIB_TIME_DIMENSION / static_cast<double>(hdr_->datarecord_duration);
      rec_->AddChannel(std::move(channel));
    }
    if (signals_.empty()) Fail("the file holds annotations only, no signals");
    records_ = hdr_->datarecords_in_file;
    const double recordSeconds = static_cast<double>(hdr_->datarecord_duration) / EDFLIB_TIME_DIMENSION;
    interval_ = recordSeconds / hold_;
    const int64_t positions = records_ * hold_;
    if (positions > std::numeric_limits<int32_t>::max())
      Fail("the file is too long: " + std::to_string(positions) +
           " samples per channel exceed the 2^31 sample positions a recording can have");
    const int64_t values = positions * static_cast<int64_t>(signals_.size());
    if (values > options_.maxValues)
      Fail("the file is too large: " + std::to_string(values) + " sample values exceed the limit of " +
           std::to_string(options_.maxValues));

    PlanRuns(h.handle, recordSeconds);
    ReadRuns(h.handle);
    return std::move(rec_);
  }

 private:
  [[noreturn]] void Fail(const std::string& problem) const { throw RecordingError(label_, problem); }

  struct Run {
    int64_t firstRecord;
    int64_t records;
    double onset;  // seconds
  };

  // Consecutive data records that follow one another without a gap.
  void PlanRuns(int handle, double recordSeconds) {
    if (!discontinuous_ || annotationSignal_ < 0) {
      runs_.push_back({0, records_, 0.0});
      return;
    }
    const edf_param_struct& a = hdr_->signalparam[annotationSignal_];
    const int spr = a.smp_in_datarecord;
    const bool bdf = hdr_->filetype == EDFLIB_FILETYPE_BDF;
    std::vector<int> digital(spr);
    std::vector<uint8_t> bytes;
    Edflib().rewind(handle, annotationSignal_);
    for (int64_t r = 0; r < records_; ++r) {
      if (Edflib().readDigital(handle, annotationSignal_, spr, digital.data()) != spr)
        Fail("cannot read the annotations of data record " + std::to_string(r + 1));
      bytes.clear();
      for (int v : digital) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        if (bdf) bytes.push_back(static_cast<uint8_t>((v >> 16) & 0xFF));
      }
      const auto onset = RecordOnset(bytes);
      if (!onset) Fail("data record " + std::to_string(r + 1) + " does not begin with its time-keeping annotation");
      if (!runs_.empty()) {
        const Run& last = runs_.back();
        const double expected = last.onset + static_cast<double>(last.records) * recordSeconds;
        if (*onset < expected - interval_ / 2)
          Fail("data record " + std::to_string(r + 1) + " starts at " + detail::FormatNumber(*onset) +
               " s, before the previous one ends");
        if (*onset < expected + interval_ / 2) {
          ++runs_.back().records;
          continue;
        }
      }
      runs_.push_back({r, 1, *onset});
    }
  }

  void ReadRuns(int handle) {
    const int64_t firstOnsetPos = 0;
    std::vector<double> buffer;
    for (const int s : signals_) Edflib().rewind(handle, s);
    for (size_t ri = 0; ri < runs_.size(); ++ri) {
      const Run& run = runs_[ri];
      Segment seg;
      seg.interval = interval_;
      seg.length = run.records * hold_;
      seg.joinsPrevious = ri > 0 ? false : true;
      // The onsets come from the file: one far away must not be rounded to
      // a position outside the recording's int32 positions.
      const double offset = (run.onset - runs_[0].onset) / interval_;
      if (!(offset < static_cast<double>(std::numeric_limits<int32_t>::max())))
        Fail("data record " + std::to_string(run.firstRecord + 1) + " starts at " + detail::FormatNumber(run.onset) +
             " s, beyond the 2^31 sample positions a recording can have");
      seg.start = firstOnsetPos + static_cast<int64_t>(std::llround(offset));
      seg.start = std::max<int64_t>(seg.start, rec_->EndPosition());
      seg.startTime = run.onset - runs_[0].onset;
      seg.channels.resize(signals_.size());
      for (size_t c = 0; c < signals_.size(); ++c) {
        const int s = signals_[c];
        const int spr = hdr_->signalparam[s].smp_in_datarecord;
        std::vector<float>& out = seg.channels[c];
        out.resize(static_cast<size_t>(seg.length));
        // Whole data records at a time, as many as fit in about 64k values.
        const int64_t chunkRecords = std::max<int64_t>(1, 65536 / spr);
        for (int64_t r = 0; r < run.records; r += chunkRecords) {
          const int64_t nrec = std::min(chunkRecords, run.records - r);
          const int want = static_cast<int>(nrec * spr);
          buffer.resize(want);
          if (Edflib().readPhysical(handle, s, want, buffer.data()) != want)
            Fail("cannot read the samples of signal " + std::to_string(s + 1) + " (" + rec_->GetChannel(c).name +
                 ")");
          for (int64_t k = 0; k < nrec; ++k) {
            float* o = out.data() + (r + k) * hold_;
            const double* in = buffer.data() + k * spr;
            if (spr == hold_) {
              for (int j = 0; j < hold_; ++j) o[j] = static_cast<float>(in[j]);
            } else {
              for (int j = 0; j < hold_; ++j) o[j] = static_cast<float>(in[static_cast<int64_t>(j) * spr / hold_]);
            }
          }
        }
      }
      try {
        rec_->AppendSegment(std::move(seg), options_.maxBlockSamples);
      } catch (const std::exception& e) {
        Fail(e.what());
      }
    }
  }

  std::string path_;
  std::string label_;
  const OpenOptions& options_;
  MappedFile file_;
  std::unique_ptr<edf_hdr_struct> hdr_;
  std::unique_ptr<Recording> rec_;
  bool discontinuous_ = false;
  TextBytes text_;
  int annotationSignal_ = -1;
  std::vector<int> signals_;
  int hold_ = 1;
  int64_t records_ = 0;
  double interval_ = 0;
  std::vector<Run> runs_;
};

}  // namespace

std::unique_ptr<Recording> ReadEdf(const std::string& path, const OpenOptions& options) {
  try {
    return EdfReader(path, options).Read();
  } catch (const std::bad_alloc&) {
    throw RecordingError(BaseName(path), "not enough memory to read the file");
  }
}

}  // namespace kymo::doc

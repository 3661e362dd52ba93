// CSV reader. Hand-written: the format is small, and the errors must name the
// line and column of the offending cell, which general CSV libraries do not.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>

#include "kymo/doc/csv.h"
#include "kymo/doc/error.h"
#include "mapped_file.h"
#include "text_util.h"

namespace kymo::doc {

using detail::Quote;

namespace {

// As many channels as a WFDB header may have; stops a hostile row of
// millions of separators before it is held in memory.
constexpr size_t kMaxColumns = 4096;

struct Cell {
  std::string text;
  bool quoted = false;
};

struct Row {
  int line = 0;
  std::vector<Cell> cells;
};

class Tokenizer {
 public:
  Tokenizer(std::string_view text, const std::string& label) : s_(text), label_(label) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") s_.remove_prefix(3);  // UTF-8 byte order mark
  }

  // Skips blank and comment lines; false at the end of the text.
  bool NextRow(char sep, Row& row) {
    for (;;) {
      if (pos_ >= s_.size()) return false;
      const size_t eol = FindLineEnd(pos_);
      const std::string_view line = detail::TrimBlanks(s_.substr(pos_, eol - pos_));
      if (line.empty() || line.front() == '#') {
        Advance(eol);
        continue;
      }
      break;
    }
    row.line = line_;
    row.cells.clear();
    Cell cell;
    for (;;) {
      // Leading blanks of a field.
      while (pos_ < s_.size() && (s_[pos_] == ' ' || (s_[pos_] == '\t' && sep != '\t'))) ++pos_;
      cell = Cell{};
      // '"', or the "'" of the exports of PhysioNet's tools.
      if (pos_ < s_.size() && (s_[pos_] == '"' || s_[pos_] == '\'')) {
        const int startLine = line_;
        const char quote = s_[pos_];
        cell.quoted = true;
        ++pos_;
        for (;;) {
          if (pos_ >= s_.size())
            throw RecordingError(label_, "line " + std::to_string(startLine) + ": a quoted field is not closed");
          const char c = s_[pos_++];
          if (c == quote) {
            if (pos_ < s_.size() && s_[pos_] == quote) {
              cell.text += quote;
              ++pos_;
              continue;
            }
            break;
          }
          if (c == '\n') ++line_;
          cell.text += c;
        }
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\r' || (s_[pos_] == '\t' && sep != '\t'))) {
          if (s_[pos_] == '\r' && (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '\n')) break;
          ++pos_;
        }
        if (pos_ < s_.size() && s_[pos_] != sep && s_[pos_] != '\n')
          throw RecordingError(label_, "line " + std::to_string(line_) + ": text after the closing quote of a field");
      } else {
        const size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != sep && s_[pos_] != '\n') ++pos_;
        cell.text = std::string(detail::TrimBlanks(s_.substr(start, pos_ - start)));
      }
      row.cells.push_back(std::move(cell));
      if (row.cells.size() > kMaxColumns)
        throw RecordingError(label_, "line " + std::to_string(row.line) + ": more than " +
                                         std::to_string(kMaxColumns) + " fields; at most " +
                                         std::to_string(kMaxColumns) + " columns are read");
      if (pos_ < s_.size() && s_[pos_] == sep) {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size()) {  // the line end
        ++pos_;
        ++line_;
      }
      return true;
    }
  }

  // The separator the header line uses: the most frequent of tab, ';' and ','
  // outside quoted fields, a field quoted as NextRow reads it with that separator.
  char GuessSeparator() const {
    size_t p = pos_;
    // Skip blank and comment lines like NextRow does.
    for (;;) {
      if (p >= s_.size()) return ',';
      const size_t eol = FindLineEnd(p);
      const std::string_view line = detail::TrimBlanks(s_.substr(p, eol - p));
      if (!line.empty() && line.front() != '#') break;
      p = eol + 1;
    }
    const size_t tabs = SeparatorsOnLine(p, '\t'), semis = SeparatorsOnLine(p, ';'), commas = SeparatorsOnLine(p, ',');
    if (tabs >= semis && tabs >= commas && tabs > 0) return '\t';
    if (semis >= commas && semis > 0) return ';';
    return ',';
  }

 private:
  // The separators outside quoted fields on the line from p: a quote (either kind)
  // opens a field only at its start, after blanks, and a doubled one stands for itself.
  // 0 when the line cannot be read with that separator (text after a closing quote).
  size_t SeparatorsOnLine(size_t p, char sep) const {
    size_t count = 0;
    bool fieldStart = true;
    while (p < s_.size() && s_[p] != '\n') {
      const char c = s_[p];
      if (fieldStart && (c == ' ' || (c == '\t' && sep != '\t'))) {
        ++p;
        continue;
      }
      if (fieldStart && (c == '"' || c == '\'')) {
        for (++p; p < s_.size(); ++p) {
          if (s_[p] != c) continue;
          if (p + 1 < s_.size() && s_[p + 1] == c) {
            ++p;
            continue;
          }
          break;
        }
        ++p;  // past the closing quote
        while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\r' || (s_[p] == '\t' && sep != '\t'))) ++p;
        if (p < s_.size() && s_[p] != sep && s_[p] != '\n') return 0;
        fieldStart = false;
        continue;
      }
      fieldStart = c == sep;
      count += fieldStart;
      ++p;
    }
    return count;
  }
  size_t FindLineEnd(size_t from) const {
    const size_t nl = s_.find('\n', from);
    return nl == std::string_view::npos ? s_.size() : nl;
  }
  void Advance(size_t eol) {
    pos_ = eol < s_.size() ? eol + 1 : s_.size();
    ++line_;
  }

  std::string_view s_;
  const std::string& label_;
  size_t pos_ = 0;
  int line_ = 1;
};

struct Column {
  std::string name;
  std::string unit;
};

Column SplitHeader(const std::string& text, size_t index) {
  std::string_view t = detail::TrimBlanks(text);
  Column c;
  if (t.size() >= 2 && (t.back() == ')' || t.back() == ']')) {
    const char open = t.back() == ')' ? '(' : '[';
    const size_t at = t.rfind(open);
    if (at != std::string_view::npos) {
      c.unit = std::string(detail::TrimBlanks(t.substr(at + 1, t.size() - at - 2)));
      t = detail::TrimBlanks(t.substr(0, at));
    }
  }
  c.name = t.empty() ? "column " + std::to_string(index + 1) : std::string(t);
  return c;
}

bool IsTimeName(std::string name) {
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name == "time" || name == "t" || name == "seconds" || name == "sec" || name == "s" || name == "elapsed time";
}

// A first column that numbers the samples ("sample #" in PhysioNet's exports): no clock.
bool IsSampleNumberName(std::string name) {
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name == "sample #" || name == "sample" || name == "samples" || name == "sample number" || name == "#";
}

// A unit that gives clock times ("hh:mm:ss.mmm", as PhysioNet's exports label elapsed time).
bool IsClockUnit(std::string_view unit) {
  return unit.find(':') != std::string_view::npos &&
         unit.find_first_not_of("hms:.HMS") == std::string_view::npos;
}

// An elapsed time written as a clock: m:ss[.fff] or h:mm:ss[.fff], in seconds.
std::optional<double> ParseClock(std::string_view text) {
  const size_t first = text.find(':');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  const size_t second = text.find(':', first + 1);
  auto whole = [](std::string_view digits) -> std::optional<double> {
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    return std::stod(std::string(digits));
  };
  const std::string_view last = text.substr((second == std::string_view::npos ? first : second) + 1);
  if (last.size() < 2 || !std::isdigit(static_cast<unsigned char>(last[0])) ||
      !std::isdigit(static_cast<unsigned char>(last[1])) || (last.size() > 2 && last[2] != '.'))
    return std::nullopt;
  const auto seconds = detail::ParseFinite(last);
  if (!seconds || *seconds >= 60.0) return std::nullopt;
  if (second == std::string_view::npos) {
    const auto minutes = whole(text.substr(0, first));
    if (!minutes) return std::nullopt;
    return *minutes * 60.0 + *seconds;
  }
  const auto hours = whole(text.substr(0, first));
  const std::string_view mm = text.substr(first + 1, second - first - 1);
  const auto minutes = mm.size() == 2 ? whole(mm) : std::nullopt;
  if (!hours || !minutes || *minutes >= 60.0) return std::nullopt;
  return *hours * 3600.0 + *minutes * 60.0 + *seconds;
}

// The digits a number is written with after its decimal point or comma (0 for a whole
// number, and for one with an exponent, whose rounding is not read).
int Decimals(const std::string& text) {
  const size_t point = text.find_first_of(".,");
  if (point == std::string::npos || text.find_first_of("eE") != std::string::npos) return 0;
  size_t end = point + 1;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  return static_cast<int>(end - point - 1);
}

std::optional<double> ParseCell(const std::string& text, char sep) {
  if (auto v = detail::ParseDouble(text)) return v;
  if (sep != ',' && std::count(text.begin(), text.end(), ',') == 1 && text.find('.') == std::string::npos) {
    std::string t = text;
    std::replace(t.begin(), t.end(), ',', '.');
    return detail::ParseDouble(t);
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<Recording> ParseCsv(std::string_view text, const std::string& label, const OpenOptions& options,
                                    const std::string& path) {
  auto fail = [&](const std::string& problem) -> RecordingError { return RecordingError(label, problem); };
  auto failAt = [&](int line, const std::string& problem) -> RecordingError {
    return RecordingError(label, "line " + std::to_string(line) + ": " + problem);
  };
  if (text.empty()) throw fail("the file is empty");
  if (text.find('\0') != std::string_view::npos)
    throw fail("holds binary data: it is not a CSV text, nor a WFDB, EDF or BDF recording");
  if (options.rate && (!std::isfinite(*options.rate) || *options.rate <= 0))
    throw fail("the sample rate " + detail::FormatNumber(*options.rate) + " is not a positive number");

  Tokenizer tok(text, label);
  const char sep = tok.GuessSeparator();
  Row header;
  if (!tok.NextRow(sep, header)) throw fail("the file holds no header row, only blank or comment lines");
  const size_t width = header.cells.size();
  bool allNumeric = true;
  for (const auto& c : header.cells) allNumeric = allNumeric && !c.text.empty() && ParseCell(c.text, sep);
  if (allNumeric)
    throw failAt(header.line, "expected a header row of column names, found numbers");
  std::vector<Column> columns;
  for (size_t i = 0; i < width; ++i) columns.push_back(SplitHeader(header.cells[i].text, i));

  // A value of the first column may be a clock time (PhysioNet's elapsed time).
  auto parse = [&](const std::string& cell, size_t column, bool* clock) {
    std::optional<double> v = ParseCell(cell, sep);
    *clock = !v && column == 0 && (v = ParseClock(cell));
    return v;
  };
  Row row;
  bool more = tok.NextRow(sep, row);
  // The units in a row of their own under the names, as PhysioNet's exports give them:
  // a row with as many fields and no number in them.
  if (more && row.cells.size() == width) {
    bool units = false, numbers = false, clock = false;
    for (size_t i = 0; i < width; ++i) {
      if (row.cells[i].text.empty()) continue;
      units = true;
      numbers = numbers || parse(row.cells[i].text, i, &clock);
    }
    if (units && !numbers) {
      for (size_t i = 0; i < width; ++i) {
        const std::string unit(detail::TrimBlanks(row.cells[i].text));
        if (unit.empty()) continue;
        if (!columns[i].unit.empty() && columns[i].unit != unit)
          throw failAt(row.line, "column " + std::to_string(i + 1) + " (" + columns[i].name + "): the unit " +
                                     Quote(unit) + " differs from the header's " + Quote(columns[i].unit));
        columns[i].unit = unit;
      }
      more = tok.NextRow(sep, row);
    }
  }
  const bool clockTime = width > 0 && IsClockUnit(columns[0].unit);
  if (clockTime) columns[0].unit = "s";
  int clockLine = 0;  // the first row whose first value is a clock time

  // Cells, parsed; the time column is kept in double precision.
  std::vector<std::vector<double>> values(width);
  std::vector<int> decimals(width, 0);  // the most any value of the column is written with
  std::vector<int> lines;
  for (; more; more = tok.NextRow(sep, row)) {
    if (row.cells.size() != width)
      throw failAt(row.line, std::to_string(row.cells.size()) + (row.cells.size() == 1 ? " field" : " fields") +
                                 ", but the header has " + std::to_string(width) + " columns");
    for (size_t i = 0; i < width; ++i) {
      const Cell& c = row.cells[i];
      double v = std::numeric_limits<double>::quiet_NaN();
      if (!c.text.empty()) {
        bool clock = false;
        const auto parsed = parse(c.text, i, &clock);
        if (clock && clockLine == 0) clockLine = row.line;
        decimals[i] = std::max(decimals[i], Decimals(c.text));
        if (!parsed)
          throw failAt(row.line, "column " + std::to_string(i + 1) + " (" + columns[i].name + "): " +
                                     Quote(c.text) + " is not a number");
        v = *parsed;
      }
      values[i].push_back(v);
    }
    lines.push_back(row.line);
    if (static_cast<int64_t>(lines.size()) * static_cast<int64_t>(width) > options.maxValues)
      throw fail("the file is too large: more than " + std::to_string(options.maxValues) + " values");
  }
  const size_t rows = lines.size();
  if (rows == 0) throw fail("the file has a header but no rows of samples");
  if (rows > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw fail("the file has more rows than the 2^31 sample positions a recording can have");

  int timeColumn = -1;
  const bool firstNamedTime = width > 0 && IsTimeName(columns[0].name);
  const bool firstNumbersSamples = width > 0 && IsSampleNumberName(columns[0].name);
  double interval = 0.0;
  double firstTime = 0.0;  // the time column's first value, in seconds
  if (options.rate) {
    interval = 1.0 / *options.rate;
    if (firstNamedTime || firstNumbersSamples) timeColumn = 0;  // ignored: the rate given wins
  } else {
    if (firstNumbersSamples)
      throw fail("column 1 (" + columns[0].name + ") numbers the samples, which says nothing of their rate: " +
                 "give the samples per second (--rate)");
    if (firstNamedTime) {
      timeColumn = 0;
    } else if (rows >= 2) {
      for (size_t i = 0; i < width && timeColumn < 0; ++i) {
        // A column in volts that happens to rise is a signal, not the clock.
        const Unit unit = ParseUnit(columns[i].unit);
        if (!unit.dimension.empty() && unit.dimension != "s") continue;
        bool increasing = std::isfinite(values[i][0]);
        for (size_t r = 1; r < rows && increasing; ++r)
          increasing = std::isfinite(values[i][r]) && values[i][r] > values[i][r - 1];
        if (increasing) timeColumn = static_cast<int>(i);
      }
    }
    if (timeColumn < 0)
      throw fail("there is no time column (name the first column time, t or seconds, or give it increasing "
                 "values) and no sample rate was given (--rate)");
    const Unit tu = ParseUnit(columns[timeColumn].unit);
    if (!tu.dimension.empty() && tu.dimension != "s")
      throw failAt(header.line, "the time column's unit " + Quote(columns[timeColumn].unit) +
                                    " is not a unit of time");
    const std::vector<double>& t = values[timeColumn];
    for (size_t r = 0; r < rows; ++r)
      if (!std::isfinite(t[r]))
        throw failAt(lines[r], "the time " + detail::FormatNumber(t[r]) + " is not a number of seconds");
    if (rows < 2) throw fail("one row of samples is not enough to find the sample interval (give --rate)");
    for (size_t r = 1; r < rows; ++r)
      if (!(t[r] > t[r - 1]))
        throw failAt(lines[r], "the time does not increase (" + detail::FormatNumber(t[r]) + " after " +
                                   detail::FormatNumber(t[r - 1]) + ")");
    const double mean = (t[rows - 1] - t[0]) / static_cast<double>(rows - 1);
    // Times written to the millisecond (PhysioNet's exports) step 3, 3, 2 ms at 360 Hz: a
    // step may be off its mean by the rounding of the times as written, besides the 1 %,
    // where that rounding is finer than half a step (whole seconds at 1 Hz are not).
    double written = std::pow(10.0, -decimals[timeColumn]);
    if (written > mean / 2) written = 0.0;
    const double tolerance = std::max(0.01 * mean, written * (1.0 + 1e-9));
    for (size_t r = 1; r < rows; ++r) {
      const double step = t[r] - t[r - 1];
      if (std::fabs(step - mean) > tolerance)
        throw failAt(lines[r], "the time step " + detail::FormatNumber(step * tu.magnitude) +
                                   " s differs from the mean step " + detail::FormatNumber(mean * tu.magnitude) +
                                   " s by more than 1 %" + (written > 0.01 * mean ? " and the times' rounding" : "") +
                                   " (the time column must be evenly spaced)");
    }
    interval = mean * tu.magnitude;
    // Rounded times give a mean step a little off the clock's (360.016 Hz for 5 s at 360
    // Hz to the millisecond). Where every time is the rounding of a whole number of
    // samples a second, that rate is the clock's.
    if (written > 0.0 && rows > 2) {
      const double rate = std::round(1.0 / interval);
      const double step = rate >= 1.0 ? 1.0 / rate / tu.magnitude : 0.0;  // in the column's unit
      bool fits = step > 0.0;
      for (size_t r = 1; r < rows && fits; ++r)
        fits = std::fabs(t[r] - (t[0] + static_cast<double>(r) * step)) <= written * (1.0 + 1e-9);
      if (fits) interval = 1.0 / rate;
    }
    firstTime = t[0] * tu.magnitude;
    if (!(interval > 0) || !std::isfinite(interval)) throw fail("the time column gives no usable sample interval");
  }

  if (clockLine > 0 && timeColumn != 0)
    throw failAt(clockLine, "column 1 (" + columns[0].name + ") holds a clock time, but it is not the time column");

  auto rec = std::make_unique<Recording>(path, "CSV");
  if (options.rate && firstNamedTime)
    rec->AddWarning(label + ": the time column " + Quote(columns[0].name) +
                    " is not used: the sample rate given sets the sample interval");
  Segment seg;
  seg.interval = interval;
  seg.length = static_cast<int64_t>(rows);
  // Times are the file's own, so that a stretch is chosen by the times it shows (a
  // recording's clock cannot run before 0: earlier first times count from 0).
  if (firstTime > 0.0 && std::isfinite(firstTime)) seg.startTime = firstTime;
  for (size_t i = 0; i < width; ++i) {
    if (static_cast<int>(i) == timeColumn) continue;
    Channel channel = MakeChannel(columns[i].name, columns[i].unit);
    channel.recordedRate = 1.0 / interval;
    rec->AddChannel(std::move(channel));
    std::vector<float> v(rows);
    std::transform(values[i].begin(), values[i].end(), v.begin(), [](double d) { return static_cast<float>(d); });
    std::vector<double>().swap(values[i]);
    seg.channels.push_back(std::move(v));
  }
  if (rec->ChannelCount() == 0) throw fail("there are no channel columns besides the time column");
  try {
    rec->AppendSegment(std::move(seg), options.maxBlockSamples);
  } catch (const std::exception& e) {
    throw fail(e.what());
  }
  return rec;
}

std::unique_ptr<Recording> ReadCsv(const std::string& path, const OpenOptions& options) {
  const std::string label = detail::BaseName(path);
  detail::MappedFile file(path, label);
  try {
    std::unique_ptr<Recording> rec = ParseCsv(file.Text(), label, options, path);
    rec->AddSourceFile(file.Identity());
    return rec;
  } catch (const std::bad_alloc&) {
    throw RecordingError(label, "not enough memory to read the file");
  }
}

}  // namespace kymo::doc

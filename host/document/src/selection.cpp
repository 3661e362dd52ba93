#include "kymo/doc/selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "text_util.h"

namespace kymo::doc {

namespace {

// A position for one side, already clamped to the recording; *outside is set when the side
// lay outside it by more than the rounding to a sample.
int64_t ParseSide(std::string_view whole, std::string_view side, bool isEnd, const Recording& rec, bool* outside) {
  auto fail = [&](const std::string& problem) {
    throw std::invalid_argument("selection " + detail::Quote(whole) + ": " + problem);
  };
  side = detail::TrimBlanks(side);
  const int64_t lo = rec.FirstPosition(), hi = rec.EndPosition();
  if (side.empty()) return isEnd ? hi : lo;
  if (side.front() == '#') {
    const auto n = detail::ParseInt(detail::TrimBlanks(side.substr(1)));
    if (!n) fail(detail::Quote(side) + " is not a sample position (#N)");
    if (*n < lo || *n > hi) *outside = true;
    return std::clamp<int64_t>(*n, lo, hi);
  }
  double scale = 1.0;
  if (side.size() > 2 && side.substr(side.size() - 2) == "ms") {
    scale = 1e-3;
    side.remove_suffix(2);
  } else if (side.size() > 1 && side.back() == 's') {
    side.remove_suffix(1);
  }
  const auto t = detail::ParseFinite(detail::TrimBlanks(side));
  if (!t) fail(detail::Quote(side) + " is not a time in seconds");
  const double seconds = *t * scale, half = rec.SampleInterval() / 2;
  if (seconds < rec.TimeOfPosition(int32_t(lo)) - half || seconds > rec.TimeOfPosition(int32_t(hi)) + half) *outside = true;
  return rec.PositionOfTime(seconds);
}

}  // namespace

Selection ParseSelection(std::string_view text, const Recording& recording, bool* clamped) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
    throw std::invalid_argument("selection " + detail::Quote(text) +
                                ": expected FROM:TO in seconds or #N:#M in samples");
  Selection s;
  bool outside = false;
  const int64_t start = ParseSide(text, text.substr(0, colon), false, recording, &outside);
  const int64_t end = ParseSide(text, text.substr(colon + 1), true, recording, &outside);
  if (end < start)
    throw std::invalid_argument("selection " + detail::Quote(text) + ": it ends (position " + std::to_string(end) +
                                ") before it starts (position " + std::to_string(start) + ")");
  // A start in a gap (a time that rounds to the end of the block before it, or a
  // position typed there) begins where the samples do again.
  int64_t first = start;
  if (start < end) {
    const int k = recording.BlockOfSample(static_cast<int32_t>(start));
    if (k >= 0) first = std::min<int64_t>(std::max<int64_t>(start, recording.GetBlock(k).Start()), end);
  }
  s.start = static_cast<int32_t>(first);
  s.end = static_cast<int32_t>(end);
  s.valid = true;
  if (clamped) *clamped = outside;
  return s;
}

void ApplySelection(Recording& recording, SelectionKind kind, std::string_view text) {
  const Selection s = ParseSelection(text, recording);
  recording.SetSelection(kind, s.start, s.end);
}

}  // namespace kymo::doc

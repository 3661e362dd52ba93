/*
 * Holds a recording as ordered blocks on one axis of 32-bit sample positions, and converts between
 * positions, times and blocks. Channels are added first; AppendSegment then cuts each segment into
 * blocks, which may have gaps between them. A block either owns its samples or reads them from a
 * source, one channel at a time, on first use. Position lookups are binary searches that depend on
 * the block order. Changes to channels, blocks and selections raise changes_.
 */
#include "kymo/doc/recording.h"

#include "text_util.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kymo::doc {

Channel MakeChannel(std::string name, std::string unitText, double resolution) {
  // Every reader's labels and units reach the window, menus and terminal as one kind of
  // text, whatever bytes the file holds.
  Channel c;
  c.name = detail::HeaderText(name);
  c.unitText = detail::HeaderText(unitText);
  // Parsed from the cleaned text, so the unit and the text shown for it agree.
  c.unit = ParseUnit(c.unitText);
  c.resolution = resolution;
  return c;
}

// ---- Block ----

bool Block::HasData(int channel) const {
  return channel >= 0 && channel < static_cast<int>(has_.size()) && has_[static_cast<size_t>(channel)];
}

// The caller must have checked HasData, since the index is not tested here. Each channel has its
// own once_flag: threads asking for the same channel wait for one read, while other channels can
// load meanwhile.
std::vector<float>& Block::Read(int channel) const {
  std::vector<float>& v = data_[static_cast<size_t>(channel)];
  if (pending_) {
    std::call_once(pending_->read[static_cast<size_t>(channel)], [&] {
      // Filled apart from v: if the source throws, v stays empty and the flag stays unset, so the
      // next call tries again.
      std::vector<float> samples(static_cast<size_t>(count_));
      pending_->source->Read(channel, pending_->offset, count_, samples.data());
      v = std::move(samples);
    });
  }
  return v;
}

const float* Block::Data(int channel) const { return HasData(channel) ? Read(channel).data() : nullptr; }

// Loads a pending channel before giving write access; its flag is then set, so no later read
// replaces the caller's changes.
float* Block::MutableData(int channel) { return HasData(channel) ? Read(channel).data() : nullptr; }

std::span<const float> Block::Samples(int channel) const {
  if (!HasData(channel)) return {};
  const std::vector<float>& v = Read(channel);
  return {v.data(), v.size()};
}

// ---- Recording ----

Recording::Recording(std::string path, std::string formatName)
    : path_(std::move(path)), formatName_(std::move(formatName)) {}

std::string Recording::FileName() const {
  const size_t slash = path_.find_last_of('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

// Blocks get one entry per channel when they are made, so a channel added later would have no
// place in them. Returns the new channel's index.
int Recording::AddChannel(Channel channel) {
  if (!blocks_.empty()) throw std::logic_error("channels are added before the first block");
  channels_.push_back(std::move(channel));
  ++changes_;
  return ChannelCount() - 1;
}

// Folds only ASCII letters, whatever the locale. To walk through channels with equal names, pass
// the last result plus one as from; -1 means there are no more.
int Recording::FindChannel(std::string_view name, int from) const {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (int i = std::max(from, 0); i < ChannelCount(); ++i) {
    const std::string& n = channels_[i].name;
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(),
                   [&](char a, char b) { return lower(static_cast<unsigned char>(a)) ==
                                                lower(static_cast<unsigned char>(b)); }))
      return i;
  }
  return -1;
}

// The checks all come before blocks_ is touched, so a refused segment leaves the recording
// unchanged. The segment is taken by value so that its samples can be moved out.
void Recording::AppendSegment(Segment segment, int32_t maxBlockSamples) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(segment.interval > 0.0) || !std::isfinite(segment.interval))
    throw std::invalid_argument("the sample interval must be a positive number");
  if (segment.length <= 0) return;  // nothing to hold; the position space does not move
  if (segment.source) {
    if (static_cast<int>(segment.fromSource.size()) != ChannelCount())
      throw std::invalid_argument("a segment needs one entry per channel");
    for (const auto& c : segment.channels)
      if (!c.empty()) throw std::invalid_argument("a segment has either samples or a source, not both");
  } else {
    if (static_cast<int>(segment.channels.size()) != ChannelCount())
      throw std::invalid_argument("a segment needs one entry per channel");
    for (const auto& c : segment.channels)
      if (!c.empty() && static_cast<int64_t>(c.size()) != segment.length)
        throw std::invalid_argument("a channel's samples do not match the segment's length");
  }
  // Zero or a negative size becomes 1, which keeps the division below valid.
  maxBlockSamples = std::clamp(maxBlockSamples, 1, kMaxBlockSamples);

  const int64_t end = EndPosition();
  const bool first = blocks_.empty();
  int64_t start = end;
  // A negative start, or a later segment that joins the previous one, continues at the current
  // end. The first segment may begin at any position from 0.
  if (segment.start >= 0 && (first || !segment.joinsPrevious)) {
    if (!first && segment.start < end)
      throw std::invalid_argument("a segment cannot start before the previous one ends");
    start = segment.start;
  }
  // The end must fit as well: a start of 2147483000 leaves room for 647 samples.
  if (start > std::numeric_limits<int32_t>::max() - segment.length)  // no sum that could overflow
    throw std::length_error("the recording would hold more than 2^31 sample positions");
  // Rounds up: 2500 samples in blocks of 1000 make 3 pieces, the last with 500.
  const int64_t pieces = (segment.length + maxBlockSamples - 1) / maxBlockSamples;
  if (BlockCount() + pieces > kMaxBlocks)
    throw std::length_error("the recording would need more than 32767 blocks");

  // A negative start time asks for one to be worked out. If the last block starts at 2 s with 500
  // samples of 0.002 s, it ends at 3 s; a gap of 250 positions at this segment's 0.002 s gives 3.5
  // s.
  double startTime = segment.startTime;
  if (startTime < 0.0) {
    if (first) {
      startTime = static_cast<double>(start) * segment.interval;
    } else {
      const Block& last = blocks_.back();
      startTime = last.startTime_ + static_cast<double>(last.count_) * last.interval_ +
                  static_cast<double>(start - end) * segment.interval;
    }
  }

  // Room for the new blocks, growing geometrically: a record of thousands of segments
  // appends them one by one, and room for just these would move every block each time.
  if (blocks_.capacity() < blocks_.size() + size_t(pieces))
    blocks_.reserve(std::max(blocks_.size() + size_t(pieces), 2 * blocks_.capacity()));
  for (int64_t off = 0; off < segment.length; off += maxBlockSamples) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(maxBlockSamples, segment.length - off));
    Block b;
    b.start_ = static_cast<int32_t>(start + off);
    b.count_ = n;
    b.interval_ = segment.interval;
    b.startTime_ = startTime + static_cast<double>(off) * segment.interval;
    // Later pieces of one segment always join; the first does so only if the segment says so and a
    // block precedes it.
    b.joinsPrevious_ = off > 0 || (segment.joinsPrevious && !first);
    const size_t channels = static_cast<size_t>(ChannelCount());
    b.data_.resize(channels);
    b.has_.assign(channels, false);
    if (segment.source) {
      b.has_ = segment.fromSource;
      b.pending_ = std::make_unique<Block::Pending>();
      b.pending_->source = segment.source;
      // Counted from the start of the segment, not of the recording, as the source knows only its
      // segment.
      b.pending_->offset = off;
      b.pending_->read = std::make_unique<std::once_flag[]>(channels);
    }
    for (size_t c = 0; c < segment.channels.size() && !segment.source; ++c) {
      auto& src = segment.channels[c];
      if (src.empty()) continue;
      b.has_[c] = true;
      // A single piece takes over the vector without a copy; several pieces each copy their own
      // range.
      if (pieces == 1) {
        b.data_[c] = std::move(src);
      } else {
        b.data_[c].assign(src.begin() + off, src.begin() + off + n);
      }
    }
    blocks_.push_back(std::move(b));
  }
  ++changes_;
}

// With blocks at 0 to 99 and 150 to 199, position 120 gives block 1, as does 250, past the end.
// Only an empty recording gives -1.
int Recording::BlockOfSample(int32_t position) const {
  if (blocks_.empty()) return -1;
  // The first block that ends after the position holds it, or follows the gap it is in.
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), position,
                             [](int32_t p, const Block& b) { return p < b.End(); });
  if (it == blocks_.end()) return BlockCount() - 1;
  return static_cast<int>(it - blocks_.begin());
}

int32_t Recording::FirstPosition() const { return blocks_.empty() ? 0 : blocks_.front().start_; }

int32_t Recording::EndPosition() const { return blocks_.empty() ? 0 : blocks_.back().End(); }

// Gaps are not counted, so this can be less than EndPosition() - FirstPosition().
int64_t Recording::SampleCount() const {
  int64_t n = 0;
  for (const auto& b : blocks_) n += b.count_;
  return n;
}

// The first block's interval; later segments may have another.
double Recording::SampleInterval() const { return blocks_.empty() ? 0.0 : blocks_.front().interval_; }

double Recording::TimeOfPosition(int32_t position) const {
  const int k = BlockOfSample(position);
  if (k < 0) return 0.0;
  const Block& b = blocks_[k];
  // In a gap the difference is negative and the time counts back from the following block; past
  // the end it runs on at the last block's interval. The subtraction is done in 64 bits so it
  // cannot overflow.
  return b.startTime_ + static_cast<double>(static_cast<int64_t>(position) - b.start_) * b.interval_;
}

// The search needs block start times that do not decrease. NaN gives 0, and a time before the
// first block gives its start.
int32_t Recording::PositionOfTime(double seconds) const {
  if (blocks_.empty() || std::isnan(seconds)) return 0;
  // The last block that starts at or before the time.
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), seconds,
                             [](double t, const Block& b) { return t < b.startTime_; });
  if (it == blocks_.begin()) return FirstPosition();
  const Block& b = *(it - 1);
  const double offset = std::round((seconds - b.startTime_) / b.interval_);
  // Take 100 samples of 0.01 s from time 0, then a block at position 150: 0.256 s rounds to 26,
  // 1.0 s gives the block's end, 100, and 1.2 s moves on to 150. Comparing as double first keeps a
  // huge offset out of the cast.
  if (offset <= static_cast<double>(b.count_)) return b.start_ + static_cast<int32_t>(offset);
  return it == blocks_.end() ? EndPosition() : it->start_;
}

const Selection& Recording::GetSelection(SelectionKind kind) const {
  return selections_[kind == SelectionKind::kPrimary ? 0 : 1];
}

// Takes 64-bit positions so that values beyond the 32-bit range are clamped, not wrapped. The
// order of start and end is left to the caller.
void Recording::SetSelection(SelectionKind kind, int64_t start, int64_t end) {
  const int64_t lo = FirstPosition(), hi = EndPosition();
  Selection& s = selections_[kind == SelectionKind::kPrimary ? 0 : 1];
  s.start = static_cast<int32_t>(std::clamp(start, lo, hi));
  s.end = static_cast<int32_t>(std::clamp(end, lo, hi));
  s.valid = true;
  ++changes_;
}

void Recording::SetSelectionSeconds(SelectionKind kind, double from, double to) {
  SetSelection(kind, PositionOfTime(from), PositionOfTime(to));
}

void Recording::ClearSelection(SelectionKind kind) {
  selections_[kind == SelectionKind::kPrimary ? 0 : 1] = Selection{};
  ++changes_;
}

void Recording::AddSourceFile(FileIdentity file) {
  if (std::find(sources_.begin(), sources_.end(), file) == sources_.end()) sources_.push_back(file);
}

// Compares device and inode, so a source is recognised through another path or a link. A path that
// cannot be looked up counts as no source.
bool Recording::IsSourceFile(const std::string& path) const {
  struct stat st{};
  if (sources_.empty() || ::stat(path.c_str(), &st) != 0) return false;
  const FileIdentity file{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return std::find(sources_.begin(), sources_.end(), file) != sources_.end();
}

}  // namespace kymo::doc

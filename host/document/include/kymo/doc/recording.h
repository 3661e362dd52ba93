// Kymo's document model: a recording is a list of channels and a list of
// blocks of float samples, plus the user's two selections.
//
// Positions. Every sample has a global position (int32). Block k starts at or
// after the end of block k-1: a block that joins the previous one starts exactly
// where it ended; a block after a gap in time (an EDF+D discontinuity, a null
// segment of a WFDB multi-segment record) starts later, by the length of the gap
// in sample intervals, and leaves a run of positions that hold no samples. So in
// a recording of one sample rate, position x is always at time x * interval.
// BlockOfSample maps a position in a gap (and any position before the first
// block) to the next block, and a position at or past the end to the last block.
//
// Blocks hold at most kMaxBlockSamples samples per channel because the data
// services hand block sample counts and block numbers out as signed 16-bit
// values; longer stretches are split into consecutive blocks that join.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kymo/doc/units.h"

namespace kymo::doc {

inline constexpr int32_t kMaxBlockSamples = 32767;
// What readers use: a round figure comfortably below the 16-bit limit.
inline constexpr int32_t kDefaultBlockSamples = 32000;
inline constexpr int32_t kMaxBlocks = 32767;

struct Channel {
  std::string name;      // label as in the file ("ii", "MLII", "ECG")
  std::string unitText;  // unit as in the file ("mV", "uV", "" when none)
  Unit unit;             // parsed unitText
  // Physical size of one ADC step in `unit` (1/gain), 0 when not known.
  double resolution = 0.0;
  // Samples per second as recorded, 0 when not known. A channel recorded more slowly than
  // the recording's blocks is held: each value repeated to the blocks' rate.
  double recordedRate = 0.0;
  // The segments of a record give the channel different rates (recordedRate is 0 then).
  bool rateVaries = false;

  // The factor the data services report: the ratio of two channels' factors
  // converts one's values into the other's (mV: 1e-3, µV: 1e-6).
  double ScaleFactor() const { return unit.magnitude; }
};

Channel MakeChannel(std::string name, std::string unitText, double resolution = 0.0);

// Where a segment's samples come from when its reader decodes them only when they are
// first asked for (a display reads two of a record's many channels). Read may be
// called from any thread, at most once for each block and channel.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Writes `count` samples of `channel` (of the recording), from sample `offset` of
  // the segment (a block's start), to out.
  virtual void Read(int channel, int64_t offset, int32_t count, float* out) const = 0;
};

class Block {
 public:
  int32_t Start() const { return start_; }
  int32_t Count() const { return count_; }
  int32_t End() const { return start_ + count_; }
  double Interval() const { return interval_; }
  // Seconds from the beginning of the recording to the block's first sample.
  double StartTime() const { return startTime_; }
  bool JoinsPrevious() const { return joinsPrevious_; }

  bool HasData(int channel) const;
  // Count() floats in the channel's physical unit, contiguous; nullptr when the
  // channel has no data in this block (or is out of range). The pointer stays
  // valid for the life of the recording. Samples from a SampleSource are read on
  // the first call for the channel (which may then throw std::bad_alloc).
  const float* Data(int channel) const;
  float* MutableData(int channel);
  std::span<const float> Samples(int channel) const;

 private:
  friend class Recording;
  // The samples a source has not handed over yet.
  struct Pending {
    std::shared_ptr<const SampleSource> source;
    int64_t offset = 0;                       // of the block in the source's segment
    std::unique_ptr<std::once_flag[]> read;   // per channel
  };
  std::vector<float>& Read(int channel) const;

  int32_t start_ = 0;
  int32_t count_ = 0;
  double interval_ = 0.0;
  double startTime_ = 0.0;
  bool joinsPrevious_ = false;
  std::vector<bool> has_;                         // per channel
  mutable std::vector<std::vector<float>> data_;  // per channel; empty = none (yet)
  std::unique_ptr<Pending> pending_;
};

// A stretch of samples at one rate, as a reader produces it; AppendSegment
// splits it into blocks.
struct Segment {
  double interval = 0.0;  // seconds between samples, > 0
  int64_t length = 0;     // samples per channel
  // One entry per channel of the recording: `length` values, or empty when the
  // channel has no data in this segment.
  std::vector<std::vector<float>> channels;
  // Instead of `channels` (then left empty): the samples read from a source when
  // they are first asked for, for the channels whose entry here is true (one entry
  // per channel).
  std::shared_ptr<const SampleSource> source;
  std::vector<bool> fromSource;
  // Whether the first block continues the previous block's data without a gap.
  bool joinsPrevious = true;
  // For a segment after a gap: where it starts (>= the current end position).
  // Default: at the current end. A joining segment always starts at the end.
  int64_t start = -1;
  // Its start time in seconds; default: derived from the previous block.
  double startTime = -1.0;
};

struct Selection {
  int32_t start = 0;  // first selected position
  int32_t end = 0;    // one past the last: end - start samples are selected
  bool valid = false;
};

enum class SelectionKind { kPrimary, kSecondary };

// A file as the file system knows it, whatever the path or link it was reached by.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

class Recording {
 public:
  explicit Recording(std::string path = {}, std::string formatName = {});
  // Sample data is large and services hold pointers into it: never copied.
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  Recording(Recording&&) = default;
  Recording& operator=(Recording&&) = default;

  const std::string& Path() const { return path_; }
  // The file name without its folder, as messages show it.
  std::string FileName() const;
  // What it was read from: "WFDB format 212", "EDF+C", "CSV", "synthetic ECG".
  const std::string& FormatName() const { return formatName_; }
  void SetFormatName(std::string name) { formatName_ = std::move(name); }

  // ---- channels (numbered from 0 here; the services number from 1) ----
  int ChannelCount() const { return static_cast<int>(channels_.size()); }
  const Channel& GetChannel(int index) const { return channels_.at(index); }
  const std::vector<Channel>& Channels() const { return channels_; }
  // Only before the first block is added.
  int AddChannel(Channel channel);
  // Index of the first channel from `from` on whose name matches, ignoring case; -1
  // when none.
  int FindChannel(std::string_view name, int from = 0) const;

  // ---- blocks ----
  int BlockCount() const { return static_cast<int>(blocks_.size()); }
  const Block& GetBlock(int index) const { return blocks_.at(index); }
  Block& GetMutableBlock(int index) { return blocks_.at(index); }
  const std::vector<Block>& Blocks() const { return blocks_; }
  // Splits the segment into blocks of at most maxBlockSamples (clamped to
  // 1..kMaxBlockSamples) that join one another. Throws std::invalid_argument on
  // a malformed segment, std::length_error past the int32 position range or
  // the 16-bit block count; readers turn both into RecordingError.
  void AppendSegment(Segment segment, int32_t maxBlockSamples = kDefaultBlockSamples);

  // O(log n). -1 only when there are no blocks.
  int BlockOfSample(int32_t position) const;
  // Position of the first block's first sample, 0 when there are no blocks.
  int32_t FirstPosition() const;
  // One past the last block's last sample.
  int32_t EndPosition() const;
  // Samples held per channel, gaps not counted.
  int64_t SampleCount() const;
  // Seconds from the start of the recording; positions in a gap or past the
  // end extrapolate from the block BlockOfSample gives.
  double TimeOfPosition(int32_t position) const;
  // Nearest position; times in a gap give the next block's first position,
  // times outside the recording clamp to FirstPosition()..EndPosition().
  int32_t PositionOfTime(double seconds) const;
  // The first block's interval, 0 when there are no blocks.
  double SampleInterval() const;

  // ---- selections ----
  const Selection& GetSelection(SelectionKind kind) const;
  const Selection& Primary() const { return GetSelection(SelectionKind::kPrimary); }
  const Selection& Secondary() const { return GetSelection(SelectionKind::kSecondary); }
  // Clamps both ends to FirstPosition()..EndPosition(); keeps their order as
  // given (what a reversed selection means is the services' business).
  void SetSelection(SelectionKind kind, int64_t start, int64_t end);
  void SetSelectionSeconds(SelectionKind kind, double from, double to);
  void ClearSelection(SelectionKind kind);

  // ---- change tracking ----
  // Incremented by every change made through this class (selections, blocks,
  // channels) and by NoteChanged, which callers use after editing samples in
  // place through Block::MutableData.
  uint32_t ChangeCount() const { return changes_; }
  void NoteChanged() { ++changes_; }

  // ---- the files it was read from (headers, signal files), so that no output replaces one ----
  void AddSourceFile(FileIdentity file);
  const std::vector<FileIdentity>& SourceFiles() const { return sources_; }
  // Whether `path` names one of them (through any link); false when it names no file.
  bool IsSourceFile(const std::string& path) const;

  // ---- notes from the reader (e.g. a checksum that does not match) ----
  const std::vector<std::string>& Warnings() const { return warnings_; }
  void AddWarning(std::string text) { warnings_.push_back(std::move(text)); }

 private:
  std::string path_;
  std::string formatName_;
  std::vector<Channel> channels_;
  std::vector<Block> blocks_;
  Selection selections_[2];
  uint32_t changes_ = 0;
  std::vector<std::string> warnings_;
  std::vector<FileIdentity> sources_;
};

}  // namespace kymo::doc

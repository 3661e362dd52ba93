// Opening a recording file of any supported kind.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kymo/doc/error.h"
#include "kymo/doc/recording.h"

namespace kymo::doc {

enum class FileKind { kAuto, kWfdb, kEdf, kCsv };

struct OpenOptions {
  FileKind kind = FileKind::kAuto;
  // CSV: samples per second when the file has no time column; with a named
  // time column present the column is then ignored.
  std::optional<double> rate;
  // Longest block; longer stretches become consecutive blocks that join.
  int32_t maxBlockSamples = kDefaultBlockSamples;
  // Refuse records that would hold more float values than this (all channels,
  // after lower-rate channels are held to the highest rate): 512 MB by default.
  int64_t maxValues = int64_t{1} << 27;
  // WFDB: a checksum that does not match is an error instead of a warning.
  bool strictChecksums = false;
};

// The format is chosen by extension and content: NAME.hea, a record name with
// NAME.hea beside it, or NAME.dat with NAME.hea beside it -> WFDB; a file that
// starts with the EDF ("0       ") or BDF (0xFF "BIOSEMI") version field ->
// EDFlib; anything else -> CSV. Throws RecordingError naming the file and the problem.
std::unique_ptr<Recording> OpenRecording(const std::string& path, const OpenOptions& options = {});

// What OpenRecording would use for the path (never kAuto); for a WFDB record
// `headerPath` receives the header's path. Throws RecordingError when the
// path cannot be opened.
FileKind DetectFileKind(const std::string& path, std::string* headerPath = nullptr);

}  // namespace kymo::doc

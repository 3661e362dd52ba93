// WFDB records (PhysioNet): the header (.hea) and its signal files.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kymo/doc/open.h"
#include "kymo/doc/recording.h"

namespace kymo::doc {

// One signal line of the header.
struct WfdbSignal {
  int line = 0;               // line number in the header, for messages
  std::string fileName;       // "~" for a null signal
  int format = 0;             // 0, 8, 16, 24, 32, 61, 80, 160, 212, 310, 311
  int samplesPerFrame = 1;    // the "xN" suffix
  int skew = 0;               // the ":N" suffix (frames); parsed, not applied
  int64_t byteOffset = 0;     // the "+N" suffix: bytes to skip at the start of the file
  double gain = 200.0;        // ADC units per physical unit; a zero or absent gain reads as 200
  bool gainGiven = false;     // false when absent or zero (uncalibrated)
  int32_t baseline = 0;       // the "(N)" after the gain; defaults to adcZero
  std::string units = "mV";   // the "/U" after the gain; defaults to mV
  int adcResolution = 0;      // bits, 0 when absent
  int32_t adcZero = 0;
  int32_t initialValue = 0;   // defaults to adcZero; format 8 starts from it
  std::optional<int16_t> checksum;  // 16-bit sum of all samples of the signal
  int blockSize = 0;
  std::string description;    // the rest of the line: the signal's name

  bool IsNull() const { return format == 0 || fileName == "~"; }
};

// One segment line of a multi-segment record.
struct WfdbSegment {
  int line = 0;
  std::string name;           // "~" for a null segment (a gap)
  int64_t samples = 0;        // frames

  bool IsNull() const { return name == "~"; }
};

struct WfdbHeader {
  std::string recordName;
  int segmentCount = 0;       // 0: an ordinary record; otherwise the "/N" of the record line
  int signalCount = 0;
  double frequency = 250.0;   // frames per second (the WFDB default when absent)
  double counterFrequency = 0.0;
  double baseCounter = 0.0;
  int64_t samples = 0;        // frames per signal; 0 when absent (read what the files hold)
  std::string baseTime;
  std::string baseDate;
  std::vector<WfdbSignal> signals;    // ordinary records
  std::vector<WfdbSegment> segments;  // multi-segment records
  std::vector<std::string> info;      // comment lines after the last signal or segment line

  // Largest samples-per-frame over the signals (1 when there are none).
  int MaxSamplesPerFrame() const;
};

bool IsKnownWfdbFormat(int format);

// Parses header text. Throws RecordingError(fileLabel, "line N: ...") for
// anything it cannot read: unknown format, a sample frequency that is not a
// positive number, a missing signal line, a malformed field.
WfdbHeader ParseWfdbHeader(std::string_view text, const std::string& fileLabel);

// Reads a record from its header file (NAME.hea); signal files and segment
// headers are looked up in the header's folder.
std::unique_ptr<Recording> ReadWfdb(const std::string& headerPath, const OpenOptions& options = {});

}  // namespace kymo::doc

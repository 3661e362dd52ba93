// EDF, EDF+ and BDF, BDF+ files through EDFlib.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kymo/doc/open.h"
#include "kymo/doc/recording.h"

namespace kymo::doc {

// Signals at lower rates are held (each value repeated) to the highest rate;
// annotation signals are left out. An EDF+D (or BDF+D) file's data records
// become blocks that join as long as each record starts where the previous one
// ended; a record after a gap in time starts a block that does not join, the
// gap's length in sample intervals later.
std::unique_ptr<Recording> ReadEdf(const std::string& path, const OpenOptions& options = {});

// A sentence for each error code edfopen_file_readonly reports.
std::string DescribeEdflibError(int code);

// Why a file's header does not follow EDF/EDF+ (or BDF/BDF+): the first problem
// found, as a sentence; empty when the header looks well-formed. Used to say
// in words why EDFlib refused a file with "format errors".
std::string DiagnoseEdfHeader(const uint8_t* data, size_t size);

}  // namespace kymo::doc

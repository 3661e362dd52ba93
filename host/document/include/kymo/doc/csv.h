// Comma-, semicolon- or tab-separated text: a header row of column names, one
// column per channel, and either a time column or a sample rate.
//
// The rules, in order:
//  - Lines starting with '#' and blank lines are skipped. The first other line
//    is the header. The separator is whichever of tab, ';' and ',' occurs most
//    often outside quotes in it (',' when none does). Fields may be quoted with
//    '"' ("" inside a quoted field is one '"'; a quoted field may span lines),
//    or with "'" the same way, as PhysioNet's exports quote them.
//  - A column is named "name (unit)" or "name [unit]"; without a unit the
//    channel is dimensionless. The row after the header may give the units
//    instead (PhysioNet's exports do): a row with as many fields and no number
//    in them. Where the header gives a unit too, the two must agree.
//  - Time: with a sample rate given (OpenOptions::rate) every column is a
//    channel, except a first column named as below, or one that numbers the
//    samples ("sample #", "sample", "#"), which is ignored; without a rate such
//    a sample-number column is an error (it gives no rate).
//    Otherwise the first column is the time column if it is named time, t,
//    seconds, sec, s or elapsed time (any case; its unit may be s, ms, sec or
//    seconds), or else the first column whose values increase strictly from
//    row to row. The first column's values may be clock times, m:ss.fff or
//    h:mm:ss.fff (its unit then "hh:mm:ss.mmm" or none), when it is the time
//    column. Its steps must agree with their mean to within 1 %, or to within
//    the rounding of the times as written (10^-d with d decimals, where that is
//    at most half a step: 360 Hz to the millisecond steps 3, 3, 2 ms): the
//    samples are not resampled. The first sample lies at the column's first
//    time when that is after 0 (a selection in seconds uses the file's times).
//  - Cells: numbers in C notation (with ';' or tab as separator a decimal comma
//    is accepted too); "nan", "inf", "-inf" are kept as such; an empty cell is
//    a missing value, NaN. Anything else is an error naming the line and
//    column. Every row must have as many fields as the header, and no row
//    more than 4096.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "kymo/doc/open.h"
#include "kymo/doc/recording.h"

namespace kymo::doc {

std::unique_ptr<Recording> ReadCsv(const std::string& path, const OpenOptions& options = {});

// The same from text in memory; `label` names it in messages.
std::unique_ptr<Recording> ParseCsv(std::string_view text, const std::string& label,
                                    const OpenOptions& options = {}, const std::string& path = {});

}  // namespace kymo::doc

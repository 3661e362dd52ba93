// Comma-, semicolon- or tab-separated text: a header row of column names, one
// column per channel, and either a time column or a sample rate.
//
// The rules, in order:
//  - Lines starting with '#' and blank lines are skipped. The first other line
//    is the header. The separator is whichever of tab, ';' and ',' occurs most
//    often outside quotes in it (',' when none does). Fields may be quoted with
//    '"' ("" inside a quoted field is one '"'; a quoted field may span lines).
//  - A column is named "name (unit)" or "name [unit]"; without a unit the
//    channel is dimensionless.
//  - Time: with a sample rate given (OpenOptions::rate) every column is a
//    channel, except a first column named as below, which is ignored.
//    Otherwise the first column is the time column if it is named time, t,
//    seconds, sec or s (any case; its unit may be s or ms), or else the first
//    column whose values increase strictly from row to row. Its steps must
//    agree with their mean to within 1 %: the samples are not resampled.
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

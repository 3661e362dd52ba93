// Selections typed by the user: "FROM:TO" in seconds, "#N:#M" in sample positions.
#pragma once
#include <string_view>

#include "kymo/doc/recording.h"

namespace kymo::doc {

// Each side is a time in seconds (optionally ending in "s" or "ms") or "#"
// and a sample position; an empty side means the start or the end of the
// recording. The end is exclusive: "#100:#200" selects 100 samples. Values
// outside the recording are clamped to it, and *clamped (when given) says whether
// either side was (by more than the rounding to a sample). Throws std::invalid_argument with
// a message that quotes the text and says what is wrong (not two sides, not a
// number, ends before it starts).
Selection ParseSelection(std::string_view text, const Recording& recording, bool* clamped = nullptr);

// ParseSelection, then Recording::SetSelection.
void ApplySelection(Recording& recording, SelectionKind kind, std::string_view text);

}  // namespace kymo::doc

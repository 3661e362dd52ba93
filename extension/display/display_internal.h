// Small helpers shared by the display's files.
#pragma once
#include <cmath>
#include <cstdint>
#include <toolbox/MacMemory.h>
#include <toolbox/MacTypes.h>

#include "text/strings.h"
#include "window/local_data.h"

namespace display {

// 16-bit arithmetic: the layout computes every coordinate as QuickDraw does, so sums
// and differences wrap as 16-bit values would.
constexpr int16_t W16(int32_t v) { return static_cast<int16_t>(v); }

// Rounds half away from zero (lround) and clamps to +/-32000, so that no coordinate
// leaves the 16-bit range. The clamp is applied before rounding, which gives the same
// result for every finite value and keeps lround defined; NaN goes to -32000, where
// lround followed by the clamp puts it on this platform.
inline int16_t ClampRound(double v) {
  if (v >= 32000.0) return 32000;
  if (!(v > -32000.0)) return -32000;
  return static_cast<int16_t>(std::lround(v));
}

// lround for offsets that are small by construction (arrow barbs); NaN gives 0.
inline int16_t RoundOffset(double v) {
  if (std::isnan(v)) return 0;
  return ClampRound(v);
}

// Samples of lead k (1..6): NULL when the array is absent or holds fewer than
// sampleCount floats. Valid until the next host call.
inline const float* LeadData(LocalDataType** local, int lead) {
  if (lead < 1 || lead > kLeadCount) return nullptr;
  Handle h = (*local)->leadSamples[lead - 1];
  const int32_t n = (*local)->sampleCount;
  if (!h || !*h || n <= 0) return nullptr;
  if (GetHandleSize(h) < Size(n) * Size(sizeof(float))) return nullptr;
  return reinterpret_cast<const float*>(*h);
}

// The name of lead k: item 4 + k of the label strings.
inline Str255Value LeadName(LocalDataType** local, int lead) { return ListString((*local)->labelStrings, int16_t(4 + lead)); }

inline bool ValidLead(int lead) { return lead >= 1 && lead <= kLeadCount; }

}  // namespace display

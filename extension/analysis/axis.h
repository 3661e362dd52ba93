// Frontal-plane axis arithmetic: the axis formula, lead derivation kernels,
// means and the loop mapping shared by the display and the mouse handling.
// Pure functions on plain values; the handle-level steps are in leads.h.
#pragma once
#include <cstdint>
#include <toolbox/MacTypes.h>

// Leads in the order the whole extension numbers them.
enum : int16_t { kLeadI = 1, kLeadII = 2, kLeadIII = 3, kLeadAVR = 4, kLeadAVL = 5, kLeadAVF = 6 };

// The one value of sqrt(3) used for the axis and the loop, so that both agree bit for bit.
constexpr double kSqrt3 = 1.7320508075688772;

// Angle in degrees, in [-180, 180), of the frontal-plane vector whose projections on
// lead I and lead II are the two values. Division by zero is deliberately not trapped:
// I = +0 gives +/-90, and I = II = 0 gives NaN.
double ComputeAxisAngle(double leadI, double leadII);

// One entry of the lead-derivation table: derived = primary * a/b + secondary * c/d.
struct LeadCoefficient {
  int8_t a, b, c, d;
};
static_assert(sizeof(LeadCoefficient) == 4);

// Entry number for target lead j and input leads p (primary) and s (secondary), all 1..6.
constexpr int LeadCoefficientIndex(int target, int primary, int secondary) {
  return 36 * (target - 1) + 6 * (primary - 1) + (secondary - 1);
}

// out[i] = primary[i] * ka + secondary[i] * kc, in double, stored as float.
void DeriveLeadSamples(const float* primary, const float* secondary, float* out, int32_t count, double ka,
                       double kc);

// Mean of the samples: double sum, (float)(sum / count). Zero samples give NaN as the division says.
float MeanOfSamples(const float* samples, int32_t count);

// Loop coordinates of one sample in lead I units: x to the right (0 degrees), y downwards (+90).
double LoopX(float leadI);
double LoopY(float leadI, float leadII);

// Pixel offset of a sample from the dial centre for the display's scales:
// h = lround(I * scaleX), v = lround((2 II - I) * scaleY) with the bracket formed in float.
struct LoopOffset {
  int32_t h;
  int32_t v;
};
LoopOffset LoopSampleOffset(float leadI, float leadII, double scaleX, double scaleY);

// The sample's point in the dial: centre + offset, clamped to +/-32000 so that wild
// values stay representable in QuickDraw's 16-bit coordinates.
Point LoopSamplePoint(Point center, float leadI, float leadII, double scaleX, double scaleY);

// Direction of travel along the loop from one sample to the next: the axis formula on the
// differences, formed in float.
double LoopDirectionAngle(float previousI, float previousII, float leadI, float leadII);

/*
 * Fills in the derived leads from two input leads, then reduces the sample arrays to one mean per
 * lead and to axis angles. Everything lives in the shared local data block: one float array handle
 * per lead, a sample count, the means and the axes. DeriveLeads reads the primary and secondary
 * arrays, so these must be in place first. ComputeMeanAxis works from the stored means, so
 * ComputeLeadMeans has to run before it, while UpdateCurrentAxis reads the samples directly.
 */
#include "analysis/leads.h"

#include <cstring>

#include "frame/host_services.h"
#include "window/local_data.h"

namespace {

// The input arrays of leads I and II, or NULL; valid until the next host call.
const float* LeadArray(LocalDataType** local, int lead) {
  Handle h = (*local)->leadSamples[lead - 1];
  return h ? reinterpret_cast<const float*>(*h) : nullptr;
}

// Copies one four-byte entry out of the table. Target 3 from leads 1 and 2 is entry 36 * 2 + 0 + 1
// = 73, at byte 292.
LeadCoefficient CoefficientEntry(LocalDataType** local, int target, int primary, int secondary) {
  LeadCoefficient e;
  const auto* table = reinterpret_cast<const uint8_t*>(&(*local)->leadCoefficients);
  std::memcpy(&e, table + 4 * LeadCoefficientIndex(target, primary, secondary), sizeof e);
  return e;
}

}  // namespace

void ReleaseLeadArray(LocalDataType** local, int lead) {
  if (!local) return;
  Handle h = (*local)->leadSamples[lead - 1];
  if (!h) return;
  (*local)->leadSamples[lead - 1] = nullptr;
  HostDisposeHandle(h);
}

// Returns the lead's array sized for count floats, resizing an existing handle or making a new
// one. If the resize fails the old array is released too, so a lead never keeps samples of another
// length.
Handle ObtainLeadArray(LocalDataType** local, int lead, int32_t count) {
  if (!local) return nullptr;
  const int32_t bytes = count * int32_t(sizeof(float));
  Handle h = (*local)->leadSamples[lead - 1];
  if (h) {
    if (HostSetHandleSize(h, bytes) == 0) return h;
    ReleaseLeadArray(local, lead);
    return nullptr;
  }
  h = HostNewDataHandle(bytes);
  (*local)->leadSamples[lead - 1] = h;
  return h;
}

void DeriveLeads(LocalDataType** local) {
  if (!local) return;
  const int primary = (*local)->primaryLead;
  const int secondary = (*local)->secondaryLead;
  if (primary < 1 || primary > kLeadCount || secondary < 1 || secondary > kLeadCount) return;
  for (int j = 1; j <= kLeadCount; ++j) {
    if (j == primary || j == secondary) continue;
    const LeadCoefficient e = CoefficientEntry(local, j, primary, secondary);
    // A zero denominator means no derivation for this combination; dropping the array keeps old
    // samples from passing as current ones.
    if (e.b == 0 || e.d == 0) {
      ReleaseLeadArray(local, j);
      continue;
    }
    const int32_t count = (*local)->sampleCount;
    Handle h = ObtainLeadArray(local, j, count);
    if (!h) continue;
    // No host call from here on: the arrays stay where they are.
    const float* p = LeadArray(local, primary);
    const float* s = LeadArray(local, secondary);
    if (!p || !s) {
      ReleaseLeadArray(local, j);
      continue;
    }
    // Converted before dividing, since 1 / 2 in integers would give 0 rather than 0.5.
    const double ka = double(e.a) / double(e.b);
    const double kc = double(e.c) / double(e.d);
    DeriveLeadSamples(p, s, reinterpret_cast<float*>(*h), count, ka, kc);
  }
}

void ComputeLeadMeans(LocalDataType** local) {
  if (!local) return;
  const int32_t count = (*local)->sampleCount;
  bool missing = false;
  for (int j = 1; j <= kLeadCount; ++j) {
    const float* a = LeadArray(local, j);
    if (!a) continue;
    const float mean = MeanOfSamples(a, count);
    (*local)->leadMean[j - 1] = mean;
    // Only NaN differs from itself.
    missing |= mean != mean;
  }
  if (!missing) return;
  // Missing samples (NaN) would make every mean NaN: the means are then taken over the
  // samples at which every lead is a number, one set of samples for all the leads, so
  // that the mean axis still describes the selection.
  const float* leads[kLeadCount];
  for (int j = 1; j <= kLeadCount; ++j) leads[j - 1] = LeadArray(local, j);
  double sums[kLeadCount] = {};
  int32_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    bool numbers = true;
    // A lead without an array does not veto a sample. With I = {1, NaN, 3} and II = {2, 4, 6} the
    // middle sample is skipped for both, giving means 2 and 4.
    for (const float* a : leads) numbers = numbers && (!a || a[i] == a[i]);
    if (!numbers) continue;
    for (int k = 0; k < kLeadCount; ++k)
      if (leads[k]) sums[k] += double(leads[k][i]);
    ++used;
  }
  for (int k = 0; k < kLeadCount; ++k)
    if (leads[k]) (*local)->leadMean[k] = used > 0 ? float(sums[k] / used) : __builtin_nanf("");
}

void ComputeMeanAxis(LocalDataType** local) {
  if (!local) return;
  if (LeadArray(local, kLeadI) && LeadArray(local, kLeadII))
    (*local)->meanAxis = ComputeAxisAngle((*local)->leadMean[0], (*local)->leadMean[1]);
  else
    (*local)->meanAxis = 0.0;
}

// Returns false and leaves currentAxis as it was when either lead is absent or index is outside
// the samples.
Boolean UpdateCurrentAxis(LocalDataType** local, int32_t index) {
  if (!local) return false;
  const float* leadI = LeadArray(local, kLeadI);
  const float* leadII = LeadArray(local, kLeadII);
  if (!leadI || !leadII || index < 0 || index >= (*local)->sampleCount) return false;
  (*local)->currentAxis = ComputeAxisAngle(leadI[index], leadII[index]);
  return true;
}

// Handle-level steps of the analysis: the lead arrays, derivation of the four leads
// that are not read, the lead means, the mean axis and the axis at the current
// sample. Every operation returns at once for a NULL handle.
#pragma once
#include <cstdint>
#include <toolbox/MacTypes.h>
#include "analysis/axis.h"

struct LocalDataType;

// A lead's sample array with room for count floats: the existing one resized, or a
// new one. NULL when neither can be had (a failed resize gives the old array up).
Handle ObtainLeadArray(LocalDataType** local, int lead, int32_t count);
// Disposes of the lead's array, if it has one, and forgets it.
void ReleaseLeadArray(LocalDataType** local, int lead);

// Fills every lead that is neither input lead from the two input arrays through
// leadCoefficients. A lead whose array cannot be obtained, or whose table entry has a
// zero denominator (no 'cTab' resource), is left without an array.
void DeriveLeads(LocalDataType** local);

// leadMean of every lead that has an array (double sums, stored as float).
void ComputeLeadMeans(LocalDataType** local);

// meanAxis from the means of leads I and II; 0.0 while either array is missing.
void ComputeMeanAxis(LocalDataType** local);

// currentAxis from sample `index` of leads I and II. Returns false, leaving currentAxis
// as it was, when either array is missing or the index lies outside the arrays.
Boolean UpdateCurrentAxis(LocalDataType** local, int32_t index);

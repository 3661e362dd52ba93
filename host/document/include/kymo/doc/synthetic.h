// A synthetic ECG whose frontal-plane axis is known: the six limb leads are
// projections of one heart vector, so they obey Einthoven's and Goldberger's
// relations exactly (up to float rounding):
//   I = |v| cos θ, II = |v| cos(θ − 60°), III = II − I,
//   aVR = −(I + II)/2, aVL = I − II/2, aVF = II − I/2,
// with θ measured from the lead I direction, positive towards aVF.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kymo/doc/recording.h"

namespace kymo::doc {

struct SyntheticEcgOptions {
  double sampleRate = 500.0;  // samples per second
  double duration = 10.0;     // seconds
  double heartRate = 72.0;    // beats per minute, 10 to 200 (the waves of one beat never overlap the next QRS)
  double amplitude = 1.0;     // mV: peak of the QRS loop along its axis
  // Mean direction of each loop, degrees. The QRS loop's mean vector lies at
  // qrsAxis exactly, over the samples of a complex (Beat::qrsStart..qrsEnd).
  double qrsAxis = 60.0;
  double pAxis = 50.0;
  double tAxis = 40.0;
  double pAmplitude = 0.15;   // relative to amplitude
  double tAmplitude = 0.3;    // relative to amplitude
  // Width of each loop across its axis, relative to its length; positive
  // widths turn clockwise on the screen (towards aVF first).
  double loopWidth = 0.35;
  double noise = 0.0;         // mV, standard deviation of white noise on each vector component
  double wander = 0.0;        // mV, amplitude of baseline wander
  double wanderFrequency = 0.3;  // Hz
  uint32_t seed = 1;          // noise generator seed; equal seeds give equal recordings
  // The heart vector keeps the fixed direction qrsAxis throughout (its size
  // follows the P, QRS and T waves over a small positive floor, so it never
  // vanishes): the mean axis of any selection is qrsAxis. Noise and wander
  // then act along that direction only.
  bool ideal = false;
  std::string path;           // the recording's path (empty: none)
};

// Sample positions of one beat's waves; each end is exclusive.
struct Beat {
  int32_t pStart = 0, pEnd = 0;
  int32_t qrsStart = 0, qrsEnd = 0;
  int32_t tStart = 0, tEnd = 0;
};

struct SyntheticEcg {
  std::unique_ptr<Recording> recording;  // channels I, II, III, aVR, aVL, aVF in mV
  std::vector<Beat> beats;               // beats whose QRS complex lies wholly inside
};

// Throws std::invalid_argument for options out of range.
SyntheticEcg GenerateSyntheticEcg(const SyntheticEcgOptions& options = {});

// The six limb leads of a heart vector (x along lead I, y towards aVF), in
// the order I, II, III, aVR, aVL, aVF.
void LimbLeadsOfVector(double x, double y, double leads[6]);

}  // namespace kymo::doc

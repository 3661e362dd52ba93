/*
 * Computes a six-lead limb ECG from a heart vector in the frontal plane. Each beat adds a P, a QRS
 * and a T loop to the x and y traces; baseline wander and noise follow, and each sample is then
 * projected onto the leads. In ideal mode the whole vector is held to the QRS axis. Options are
 * checked before anything is allocated, and the result carries both the recording and the wave
 * limits of its beats.
 */
#include "kymo/doc/synthetic.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace kymo::doc {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Waves of one beat, in seconds from the P onset; the later ones shorten with
// the RR interval as the QT interval does.
struct Timing {
  double pDuration = 0.10;
  double qrsOnset = 0.16;
  double qrsDuration = 0.10;
  double tOnset = 0;
  double tDuration = 0;
};

// At an RR of 0.64 s the root is 0.8, so T starts at 0.34 s and lasts 0.144 s; at 1 s it starts at
// 0.36 s and lasts 0.18 s.
Timing TimingFor(double rr) {
  Timing t;
  const double s = std::sqrt(rr);
  t.tOnset = t.qrsOnset + t.qrsDuration + 0.10 * s;
  t.tDuration = 0.18 * s;
  return t;
}

// Box-Muller on mt19937, whose output sequence the standard fixes, so that a
// seed gives the same recording with every standard library.
class Gaussian {
 public:
  explicit Gaussian(uint32_t seed) : gen_(seed) {}
  // Each pair of draws yields two values; the second is kept for the next call.
  double Next() {
    if (spare_) {
      spare_ = false;
      return saved_;
    }
    // The added half keeps u1 strictly between 0 and 1, so the logarithm is finite. Separate
    // statements fix which draw goes to u1 and which to u2.
    const double u1 = (static_cast<double>(gen_()) + 0.5) / 4294967296.0;
    const double u2 = (static_cast<double>(gen_()) + 0.5) / 4294967296.0;
    const double r = std::sqrt(-2.0 * std::log(u1));
    saved_ = r * std::sin(2 * kPi * u2);
    spare_ = true;
    return r * std::cos(2 * kPi * u2);
  }

 private:
  std::mt19937 gen_;
  bool spare_ = false;
  double saved_ = 0;
};

void Require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(std::string("synthetic ECG: ") + what);
}

}  // namespace

void LimbLeadsOfVector(double x, double y, double leads[6]) {
  const double i = x;
  const double ii = 0.5 * x + (std::sqrt(3.0) / 2.0) * y;
  leads[0] = i;
  leads[1] = ii;
  leads[2] = ii - i;
  leads[3] = -(i + ii) / 2.0;
  leads[4] = i - ii / 2.0;
  leads[5] = ii - i / 2.0;
}

SyntheticEcg GenerateSyntheticEcg(const SyntheticEcgOptions& o) {
  Require(std::isfinite(o.sampleRate) && o.sampleRate >= 10 && o.sampleRate <= 100000,
          "the sample rate must be 10 to 100000 per second");
  Require(std::isfinite(o.duration) && o.duration > 0, "the duration must be a positive number of seconds");
  Require(std::isfinite(o.heartRate) && o.heartRate >= 10 && o.heartRate <= 200,
          "the heart rate must be 10 to 200 beats per minute");
  Require(std::isfinite(o.amplitude) && o.amplitude > 0 && o.amplitude <= 100, "the amplitude must be 0 to 100 mV");
  Require(std::isfinite(o.qrsAxis) && std::isfinite(o.pAxis) && std::isfinite(o.tAxis), "the axes must be numbers");
  Require(std::isfinite(o.pAmplitude) && std::isfinite(o.tAmplitude) && o.pAmplitude >= 0 && o.tAmplitude >= 0,
          "the P and T amplitudes must be positive numbers");
  Require(std::isfinite(o.loopWidth) && std::fabs(o.loopWidth) <= 2, "the loop width must be -2 to 2");
  Require(std::isfinite(o.noise) && o.noise >= 0, "the noise must be a positive number of mV");
  Require(std::isfinite(o.wander) && o.wander >= 0 && std::isfinite(o.wanderFrequency) && o.wanderFrequency >= 0,
          "the baseline wander must be a positive amplitude and frequency");
  const double samplesD = std::round(o.duration * o.sampleRate);
  // The limit is 2^27 values over six leads, or 22369621 per lead, which also keeps the sample
  // indices within the int32_t fields of Beat.
  Require(samplesD >= 2 && samplesD * 6 <= static_cast<double>(int64_t{1} << 27),
          "the recording must hold 2 to 22 million samples per lead");
  const int64_t n = static_cast<int64_t>(samplesD);
  const double fs = o.sampleRate;
  const double rr = 60.0 / o.heartRate;
  const Timing tm = TimingFor(rr);

  std::vector<double> x(n, 0.0), y(n, 0.0);
  auto rad = [](double deg) { return deg * kPi / 180.0; };
  // Lifts the ideal trace between waves: 0.02 mV at an amplitude of 1 mV.
  const double floor = o.ideal ? 0.02 * o.amplitude : 0.0;

  // One loop: along its axis the bell sin^2(pi s), across it a lobe that
  // changes sign half-way; over the samples j = 0..N of a wave the lobe's
  // values cancel in pairs (j and N - j), so the loop's mean vector lies on
  // its axis.
  auto addWave = [&](int64_t onset, int64_t len, double axisDeg, double amp, double width) {
    // (ux, uy) is the unit vector along the axis and (wx, wy) the same turned by 90 degrees.
    const double ux = std::cos(rad(axisDeg)), uy = std::sin(rad(axisDeg));
    const double wx = -uy, wy = ux;
    for (int64_t j = 0; j <= len; ++j) {
      const int64_t k = onset + j;
      // A wave that runs past the end is cut off, not moved.
      if (k < 0 || k >= n) continue;
      const double s = static_cast<double>(j) / static_cast<double>(len);
      const double along = amp * std::pow(std::sin(kPi * s), 2);
      const double across = o.ideal ? 0.0 : amp * width * std::sin(2 * kPi * s) * std::sin(kPi * s);
      // Added, not assigned, because waves can overlap: at 200 beats per minute T starts about
      // 0.315 s after its P, but the next P comes after 0.3 s.
      x[k] += along * ux + across * wx;
      y[k] += along * uy + across * wy;
    }
  };
  // At least 2, so addWave never divides by zero and has a middle sample to carry the peak. At 10
  // samples per second a QRS of 0.10 s would otherwise have length 1, with both its samples at
  // zero.
  auto samples = [&](double seconds) { return std::max<int64_t>(2, std::llround(seconds * fs)); };

  SyntheticEcg out;
  const double firstOnset = 0.1;
  for (int64_t beat = 0;; ++beat) {
    // Computed from the beat number so that rounding does not build up: at 70 beats per minute and
    // 250 samples per second the onsets are 25, 239 and 454.
    const int64_t p0 = std::llround((firstOnset + static_cast<double>(beat) * rr) * fs);
    if (p0 >= n) break;
    const int64_t pLen = samples(tm.pDuration), qLen = samples(tm.qrsDuration), tLen = samples(tm.tDuration);
    const int64_t q0 = p0 + std::llround(tm.qrsOnset * fs);
    const int64_t t0 = p0 + std::llround(tm.tOnset * fs);
    const double pAxis = o.ideal ? o.qrsAxis : o.pAxis, tAxis = o.ideal ? o.qrsAxis : o.tAxis;
    addWave(p0, pLen, pAxis, o.amplitude * o.pAmplitude, o.loopWidth * 0.5);
    addWave(q0, qLen, o.qrsAxis, o.amplitude, o.loopWidth);
    addWave(t0, tLen, tAxis, o.amplitude * o.tAmplitude, o.loopWidth * 0.6);
    // Only a beat whose QRS fits completely is listed, though the part of a cut one that fits is
    // still drawn. Ends are exclusive, hence the + 1 for a wave of len + 1 samples. T limits are
    // held to n, so a T beyond the end is empty.
    if (q0 + qLen + 1 <= n) {
      Beat b;
      b.pStart = static_cast<int32_t>(p0);
      b.pEnd = static_cast<int32_t>(std::min(n, p0 + pLen + 1));
      b.qrsStart = static_cast<int32_t>(q0);
      b.qrsEnd = static_cast<int32_t>(q0 + qLen + 1);
      b.tStart = static_cast<int32_t>(std::min(n, t0));
      b.tEnd = static_cast<int32_t>(std::min(n, t0 + tLen + 1));
      out.beats.push_back(b);
    }
  }

  Gaussian noise(o.seed);
  const double ux = std::cos(rad(o.qrsAxis)), uy = std::sin(rad(o.qrsAxis));
  for (int64_t k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) / fs;
    double dx = 0, dy = 0;
    if (o.wander > 0) {
      dx = o.wander * std::sin(2 * kPi * o.wanderFrequency * t);
      // A different frequency and phase from dx keep the wander from running along one fixed line.
      dy = o.wander * 0.5 * std::sin(2 * kPi * o.wanderFrequency * 0.7 * t + 1.0);
    }
    if (o.noise > 0) {
      // Two draws per sample, x before y; changing the order or number changes the recording a
      // seed gives.
      dx += o.noise * noise.Next();
      dy += o.noise * noise.Next();
    }
    if (o.ideal) {
      // Everything along the fixed direction.
      const double m = x[k] * ux + y[k] * uy + floor + dx;
      x[k] = m * ux;
      y[k] = m * uy;
    } else {
      x[k] += dx;
      y[k] += dy;
    }
  }

  auto rec = std::make_unique<Recording>(o.path, "synthetic ECG");
  static const char* kNames[6] = {"I", "II", "III", "aVR", "aVL", "aVF"};
  // The names must stay in the order in which LimbLeadsOfVector fills its array.
  for (const char* name : kNames) rec->AddChannel(MakeChannel(name, "mV"));
  Segment seg;
  seg.interval = 1.0 / fs;
  seg.length = n;
  seg.channels.assign(6, std::vector<float>(static_cast<size_t>(n)));
  double leads[6];
  for (int64_t k = 0; k < n; ++k) {
    LimbLeadsOfVector(x[k], y[k], leads);
    for (int l = 0; l < 6; ++l) seg.channels[l][k] = static_cast<float>(leads[l]);
  }
  // Handed over as one segment, which AppendSegment may split into blocks; seg must not be used
  // afterwards.
  rec->AppendSegment(std::move(seg));
  out.recording = std::move(rec);
  return out;
}

}  // namespace kymo::doc

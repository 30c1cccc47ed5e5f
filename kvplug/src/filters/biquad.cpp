// The biquad modulator: control steps, coefficients and the per-sample filters.
#include <kvplug/filters/biquad.h>
#include <kvplug/filters/biquadpass.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace KVPlug::Filters {

const double Biquad::acidDecimatorA[12] = {
    -9.189160465218947, 40.1775536968705,   -110.11636661771178, 210.18506612078195,
    -293.8474477190324, 308.16345558359234, -244.06786780384243, 144.81877911392738,
    -62.7706921517242,  18.867762095902137, -3.5327094230551848, 0.3118318927520315};
const double Biquad::acidDecimatorB[13] = {
    0.00013671732099945628, -0.0005553850126560638, 0.0013681887636296387, -0.0022158566490711852,
    0.0028320091007278322,  -0.0029776933151090413, 0.003028362824351499,  -0.0029776933151090413,
    0.002832009100727833,   -0.002215856649071186,  0.0013681887636296393, -0.0005553850126560638,
    0.00013671732099945636};

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

// e^x by its series to the eighth power.
inline float series8(float x) noexcept {
  return 1.0f + x * (40320.0f + x * (20160.0f + x * (6720.0f + x * (1680.0f + x * (336.0f + x * (56.0f + x * (8.0f + x))))))) *
                    2.4801588e-5f;
}
inline float clampf(float x, float lo, float hi) noexcept { return x > hi ? hi : x >= lo ? x : lo; }
inline void store(float (&c)[5], float b0, float b1, float b2, float a1, float a2) noexcept {
  c[0] = b0;
  c[1] = b1;
  c[2] = b2;
  c[3] = a1;
  c[4] = a2;
}
using detail::fastCos;
using detail::fastSin;
using detail::Pair;
using detail::shaped;
using detail::splat;

} // namespace

void Biquad::Modulator::set(const Params& p) noexcept {
  // Another kind or slope needs other coefficients though the cutoff stands: a last cutoff no
  // smoothed one is near has them made at the next step. A pending reset makes them anyway.
  if (!resetPending && (p.type != type || p.poles != poles)) lastCutoff = std::numeric_limits<float>::infinity();
  setBase(p);
  drive = p.drive;
  poles = p.poles;
  type = p.type;
  driveOffset = 0.0f;
}

void Biquad::Modulator::reset(float cutoffMod, float resonanceMod, float driveMod) noexcept {
  std::memset(state, 0, sizeof state);
  std::memset(extra, 0, sizeof extra);
  lastCutoff = cutoffMod;
  lastResonance = resonanceMod;
  lastDrive = driveMod;
  resetPending = true;
}

namespace {

// The kinds whose drive sets a gain (the shelves and the peak), out of sectionCoefficients'
// line: their calls (pow, and sqrt's for a negative input) would have every set save registers
// around them, and most sets are low- and high-passes. Its first three arguments come in the
// registers sectionCoefficients has them in, which then moves none of them on its own way.
[[gnu::noinline]] void gainCoefficients(const Biquad::Type type, const Biquad::Poles poles, float (&c)[5],
                                        const float S, const float C, const float q, const float d) noexcept {
  using Type = Biquad::Type;
  const float s = poles == Biquad::Poles::dB24 ? 0.70711356f : 1.0f;
  const auto alphaOf = [&] { return S / (2.0f * q * s); };
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  switch (type) {
  case Type::LowShelf:
  case Type::HighShelf: {
    const float A = std::pow(10.0f, 0.3f * d);
    const float sigma = clampf(q, 0.0001f, 1.0f);
    const float K = S * std::sqrt(A * ((A + 1.0f / A) / sigma - (A + 1.0f / A) + 2.0f));
    const float Ap = A + 1.0f, Am = A - 1.0f;
    if (type == Type::LowShelf) {
      const float n = 1.0f / (Ap + Am * C + K);
      b0 = A * (Ap - Am * C + K) * n;
      b1 = 2.0f * A * (Am - Ap * C) * n;
      b2 = A * (Ap - Am * C - K) * n;
      a1 = -2.0f * (Am + Ap * C) * n;
      a2 = (Ap + Am * C - K) * n;
    } else {
      const float n = 1.0f / (Ap - Am * C + K);
      b0 = A * (Ap + Am * C + K) * n;
      b1 = -2.0f * A * (Am + Ap * C) * n;
      b2 = A * (Ap + Am * C - K) * n;
      a1 = 2.0f * (Am - Ap * C) * n;
      a2 = (Ap - Am * C - K) * n;
    }
    break;
  }
  case Type::Peak: {
    const float A = std::pow(10.0f, d);
    if (q <= 0.0f) {
      b0 = A * A;
    } else {
      const float alpha = alphaOf();
      const float n = 1.0f / (1.0f + alpha / A);
      b0 = (1.0f + alpha * A) * n;
      b1 = a1 = -2.0f * C * n;
      b2 = (1.0f - alpha * A) * n;
      a2 = (1.0f - alpha / A) * n;
    }
    break;
  }
  default:
    break;
  }
  store(c, b0, b1, b2, a1, a2);
}

} // namespace

void Biquad::Modulator::sectionCoefficients(Type type, Poles poles, double sampleRate, float t, float q, float d,
                                            float (&c)[5]) noexcept {
  const float r = float(44100.0 / sampleRate);
  const float s = poles == Poles::dB24 ? 0.70711356f : 1.0f;
  if ((type == Type::LowPass || type == Type::HighPass) && poles != Poles::dB6) [[likely]]
    return detail::passCoefficients(type == Type::HighPass, r, s, t, q, c);
  const float w = r * t * Pi;
  const float S = fastSin(w), C = fastCos(w);
  // The bandwidth term, made only by the kinds that use it: most calls are low- and high-passes.
  const auto alphaOf = [&] { return S / (2.0f * q * s); };
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  // The passes of 6 dB: the pole follows the rate, so every rate keeps the response the
  // 44.1 kHz one has.
  if (type == Type::LowPass) {
    const float p = series8(-Pi * t * r);
    b0 = 1.0f - p;
    a1 = -p;
  } else if (type == Type::HighPass) {
    const float p = series8(-Pi * (1.0f - t * r));
    b0 = p - 1.0f;
    a1 = p;
  } else switch (type) {
  case Type::BandPass:
    if (q == 0.0f) {
      b0 = 1.0f;
    } else {
      const float alpha = alphaOf();
      const float n = 1.0f / (1.0f + alpha);
      b0 = alpha * n;
      b2 = -alpha * n;
      a1 = -2.0f * C * n;
      a2 = (1.0f - alpha) * n;
    }
    break;
  case Type::Notch:
    if (q != 0.0f) {
      const float alpha = alphaOf();
      const float n = 1.0f / (1.0f + alpha);
      b0 = b2 = n;
      b1 = a1 = -2.0f * C * n;
      a2 = (1.0f - alpha) * n;
    }
    break;
  case Type::LowShelf:
  case Type::HighShelf:
  case Type::Peak:
    gainCoefficients(type, poles, c, S, C, q, d);
    return;
  case Type::AllPass:
    if (q <= 0.0f) {
      b0 = -1.0f;
    } else {
      const float ap = S / (2.0f * q);
      const float n = 1.0f / (1.0f + ap);
      b0 = a2 = (1.0f - ap) * n;
      b1 = a1 = -2.0f * C * n;
      b2 = (1.0f + ap) * n;
    }
    break;
  default:
    break;
  }
  store(c, b0, b1, b2, a1, a2);
}

void Biquad::Modulator::coefficients(double sampleRate, float t, float q, float d) noexcept {
  if (type == Type::Acid) {
    const double fs = sampleRate, period = 1.0 / sampleRate, t2 = 2.0 * double(t);
    const double k = (1.0 - std::exp(-3.0 * double(q))) * 1.0523957;
    const double B = t2 * 1948.9630656454217 * period;
    const double Pk = ((((((B + 7198.6997) * B - 5837.7917) * B - 476.47308) * B + 614.95611) * B + 213.87126) * B +
                       16.998792);
    (void)fs;
    c[0] = float(k * Pk);
    c[1] = float((6.1922189 * B + 0.00045522346) / (16772597.91395508 * period * period * t2 * t2 + 12.358354 * B + 1.0));
    c[2] = float(((Pk / 17.0 - 1.0) * k + 1.0) * (k + 1.0));
    c[3] = float(std::exp(-0.0058904863 + 0.0047123893 * double(d)));
    c[4] = 0.0f;
  } else if (type == Type::Tart) {
    // Both pole terms follow the rate (they were fixed at 44.1 kHz).
    const double r = 44100.0 / sampleRate;
    const double pi = std::numbers::pi;
    const double tr = double(t) * r;
    const double w = pi * tr;
    const double P = pi * pi * tr * tr;
    const double W = 2.0 * w + 1.0;
    const double W2 = W * W;
    const double Dn = 2.0 * P * P - 4.0 * P * W2 + W2 * W2;
    const double i = 1.0 / Dn;
    const double A = (150.0 - 120.0 * double(d)) * pi / 22050.0 * r;
    const double Bh = 1.0 / (A + 2.0);
    const double M = 2.0 * P * P * i;
    const double L = M * 2.0 * Bh;
    const double q20 = 20.0 * double(q);
    // The predictor's four weights and the feedback's gain, once per coefficient set.
    const double coefficients[16] = {1.0 / w, w, P, W, W2, i, M, L, (A - 2.0) * Bh, 2.0 * Bh,
                                     (W2 - 3.0 * P) * W * i, (W2 - 2.0 * P) * w * i, W * P * i, P * w * i,
                                     q20 / (q20 * L + 1.0), 2.0 * (10.0 * double(q) + 1.0)};
    std::memcpy(tart, coefficients, sizeof tart);
  } else {
    sectionCoefficients(type, poles, sampleRate, t, q, d, c);
  }
}

void Biquad::Modulator::process(double sampleRate, float* const* in, float* const* out, std::size_t offset,
                                std::size_t frames, std::size_t step, std::uint8_t channels, const float* cutoffMod,
                                const float* resonanceMod) noexcept {
  run(sampleRate, in, out, offset, frames, step, channels, cutoffMod, resonanceMod, nullptr);
}

void Biquad::Modulator::process(double sampleRate, float* const* in, float* const* out, std::size_t offset,
                                std::size_t frames, std::size_t step, std::uint8_t channels, const float* cutoffMod,
                                const float* resonanceMod, const float* driveMod) noexcept {
  run(sampleRate, in, out, offset, frames, step, channels, cutoffMod, resonanceMod, driveMod);
}

namespace {

// A smoother at most this far from both the value the coefficients were made at and its target
// stays within 0.001 of that value through any number of steps: each step is a convex blend of
// the two, off by rounding that sums to below 2e-5 for values within 1.
constexpr float holdMargin = 0.00095f;

// One sample at pos of C channels (l, r into ol, orr) through S sections, in the gliding order
// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
template <int C, int S, typename T>
[[gnu::always_inline]] inline void glideSample(const float* l, const float* r, float* ol, float* orr,
                                               std::size_t pos, bool shapes, float td, T b0, T b1, T b2, T a1,
                                               T a2, T (&x1)[S], T (&x2)[S], T (&y1)[S], T (&y2)[S]) noexcept {
  T x;
  if constexpr (C == 2) x = shapes ? T{shaped(l[pos], td), shaped(r[pos], td)} : T{l[pos], r[pos]};
  else x = shapes ? shaped(l[pos], td) : l[pos];
  for (int s = 0; s < S; ++s) {
    const T v = b0 * x + b1 * x1[s] + b2 * x2[s] - a1 * y1[s] - a2 * y2[s];
    x2[s] = x1[s];
    x1[s] = x;
    y2[s] = y1[s];
    y1[s] = v;
    x = v;
  }
  if constexpr (C == 2) {
    ol[pos] = x[0];
    orr[pos] = x[1];
  } else {
    ol[pos] = x;
  }
}

// The gliding path of the linear kinds, C channels of S sections: one smoother step per sample
// and new coefficients once they have moved far enough. Most steps move them too little: the
// inner loop runs the filter until a step needs new ones, with smoothers, coefficients and
// state in registers (no call inside it, which would send them all to the stack), and new
// coefficients are made outside it. A stereo pair runs in the lanes of one vector.
template <int C, int S>
void glideRun(Biquad::Modulator& m, double sampleRate, float* const* in, float* const* out, std::size_t from,
              std::size_t to, float tc, float tq, float td, bool driveCounts, bool shapes) noexcept {
  using T = std::conditional_t<C == 2, Pair, float>;
  float sc = m.smoothedCutoff, sq = m.smoothedResonance;
  float lc = m.lastCutoff, lq = m.lastResonance, ld = m.lastDrive;
  float c[5];
  std::memcpy(c, m.c, sizeof c);
  T x1[S], x2[S], y1[S], y2[S];
  detail::loadSections<S>(m.state, x1, x2, y1, y2);
  const float* l = in[0];
  const float* r = in[C - 1];
  float* ol = out[0];
  float* orr = out[C - 1];
  const auto sample = [&](std::size_t pos, T b0, T b1, T b2, T a1, T a2) {
    glideSample<C, S>(l, r, ol, orr, pos, shapes, td, b0, b1, b2, a1, a2, x1, x2, y1, y2);
  };
  std::size_t pos = from;
  while (pos < to) {
    const T b0 = splat<T>(c[0]), b1 = splat<T>(c[1]), b2 = splat<T>(c[2]), a1 = splat<T>(c[3]), a2 = splat<T>(c[4]);
    bool moved = false;
    for (; pos < to; ++pos) {
      sc = 0.99f * sc + 0.01f * tc;
      sq = 0.99f * sq + 0.01f * tq;
      if (std::fabs(sc - lc) > 0.001f || std::fabs(sq - lq) > 0.001f || (driveCounts && std::fabs(td - ld) > 0.001f)) {
        moved = true;
        break;
      }
      sample(pos, b0, b1, b2, a1, a2);
    }
    if (!moved) break;
    // This step's smoothers moved the coefficients: new ones, then its sample.
    Biquad::Modulator::sectionCoefficients(m.type, m.poles, sampleRate, sc, sq, td, c);
    lc = sc;
    lq = sq;
    ld = td;
    sample(pos, splat<T>(c[0]), splat<T>(c[1]), splat<T>(c[2]), splat<T>(c[3]), splat<T>(c[4]));
    ++pos;
  }
  m.smoothedCutoff = sc;
  m.smoothedResonance = sq;
  m.lastCutoff = lc;
  m.lastResonance = lq;
  m.lastDrive = ld;
  std::memcpy(m.c, c, sizeof c);
  detail::storeSections<S>(m.state, x1, x2, y1, y2);
}

// Whether no step of a glide towards these targets can move the coefficients.
inline bool glideHolds(const Biquad::Modulator& m, float tc, float tq, float td, bool driveCounts) noexcept {
  const float sc = m.smoothedCutoff, sq = m.smoothedResonance, lc = m.lastCutoff, lq = m.lastResonance;
  return std::fabs(sc - lc) <= holdMargin && std::fabs(tc - lc) <= holdMargin &&
         std::fabs(sq - lq) <= holdMargin && std::fabs(tq - lq) <= holdMargin && std::fabs(sc) <= 1.0f &&
         std::fabs(tc) <= 1.0f && std::fabs(sq) <= 1.0f && std::fabs(tq) <= 1.0f &&
         !(driveCounts && std::fabs(td - m.lastDrive) > 0.001f);
}

// Glides whose coefficients hold (glideHolds), step after step: the smoothers step, the filter
// runs with the coefficients it has, in the gliding path's order of operations. next(to, tc, tq,
// td) gives the following step's end and targets where it holds as well. The state stays in
// registers from one step to the next: a call per step would store it and load it again on the
// recursion's chain. Returns the end of the last step run.
template <int C, int S, typename Next>
std::size_t heldGlideRun(Biquad::Modulator& m, float* const* in, float* const* out, std::size_t from, std::size_t to,
                         float tc, float tq, float td, bool shapes, Next& next) noexcept {
  using T = std::conditional_t<C == 2, Pair, float>;
  float sc = m.smoothedCutoff, sq = m.smoothedResonance;
  const T b0 = splat<T>(m.c[0]), b1 = splat<T>(m.c[1]), b2 = splat<T>(m.c[2]);
  const T a1 = splat<T>(m.c[3]), a2 = splat<T>(m.c[4]);
  T x1[S], x2[S], y1[S], y2[S];
  detail::loadSections<S>(m.state, x1, x2, y1, y2);
  const float* l = in[0];
  const float* r = in[C - 1];
  float* ol = out[0];
  float* orr = out[C - 1];
  std::size_t pos = from;
  do {
    const float cc = 0.01f * tc, cq = 0.01f * tq;
    for (; pos < to; ++pos) {
      sc = 0.99f * sc + cc;
      sq = 0.99f * sq + cq;
      glideSample<C, S>(l, r, ol, orr, pos, shapes, td, b0, b1, b2, a1, a2, x1, x2, y1, y2);
    }
    // What the next step's tests read.
    m.smoothedCutoff = sc;
    m.smoothedResonance = sq;
  } while (next(to, tc, tq, td));
  detail::storeSections<S>(m.state, x1, x2, y1, y2);
  return to;
}

} // namespace

void Biquad::Modulator::steady(float* const* in, float* const* out, std::size_t from, std::size_t to,
                               std::uint8_t channels, float drive) noexcept {
  if (channels == 2) {
    const float* l = in[0];
    const float* r = in[1];
    float* ol = out[0];
    float* orr = out[1];
    steadyRun<Pair>(
        from, to, drive, [&](std::size_t i) { return Pair{l[i], r[i]}; },
        [&](std::size_t i, Pair y) {
          ol[i] = y[0];
          orr[i] = y[1];
        });
  } else if (channels == 1) {
    const float* x = in[0];
    float* y = out[0];
    steadyRun<float>(
        from, to, drive, [&](std::size_t i) { return x[i]; }, [&](std::size_t i, float v) { y[i] = v; });
  }
}

float Biquad::Modulator::newCutoffAim(float base, float cents, double sampleRate) noexcept {
  aim = detail::cutoffTarget(base, cents, detail::topCutoff(sampleRate));
  aimBase = base;
  aimCents = cents;
  aimRate = sampleRate;
  return aim;
}

void Biquad::Modulator::applyReset(double sampleRate) noexcept {
  if (!resetPending) return;
  const float t = detail::cutoffTarget(cutoff + cutoffOffset, lastCutoff, detail::topCutoff(sampleRate));
  const float q = clampf(resonance + resonanceOffset + lastResonance, 0.0f, 1.0f);
  const float d = drive + driveOffset + lastDrive;  // the first sample's test brings it into range
  smoothedCutoff = t;
  smoothedResonance = q;
  coefficients(sampleRate, t, q, d);
  lastCutoff = t;
  lastResonance = q;
  lastDrive = d;
  resetPending = false;
}

bool Biquad::Modulator::restsAt(float tc, float tq, float td) const noexcept {
  const bool driveCounts = type >= Type::LowShelf;
  return type <= Type::AllPass && 0.99f * smoothedCutoff + 0.01f * tc == smoothedCutoff &&
         0.99f * smoothedResonance + 0.01f * tq == smoothedResonance &&
         std::fabs(smoothedCutoff - lastCutoff) <= 0.001f && std::fabs(smoothedResonance - lastResonance) <= 0.001f &&
         !(driveCounts && std::fabs(td - lastDrive) > 0.001f);
}

std::size_t Biquad::Modulator::settledEnd(std::size_t pos, std::size_t end, std::size_t step, std::size_t& k, float tc,
                                          float tq, float td, const float* cutoffMod, const float* resonanceMod,
                                          const float* driveMod) const noexcept {
  if (!restsAt(tc, tq, td)) return pos;
  // Settled: the same coefficients all through the step, and through the steps after it whose
  // inputs are the same, as they leave it settled.
  std::size_t runEnd = std::min(end, pos + step);
  while (runEnd < end && cutoffMod[k + 1] == cutoffMod[k] && resonanceMod[k + 1] == resonanceMod[k] &&
         (!driveMod || driveMod[k + 1] == driveMod[k])) {
    ++k;
    runEnd = std::min(end, runEnd + step);
  }
  return runEnd;
}

bool Biquad::Modulator::settledRun(double sampleRate, std::size_t frames, std::size_t step, const float* cutoffMod,
                                   const float* resonanceMod, const float* driveMod, float& d) noexcept {
  if (type == Type::Off || type > Type::AllPass || frames == 0) return false;
  applyReset(sampleRate);
  if (step == 0) step = frames;
  const float tc = cutoffAim(cutoff + cutoffOffset, cutoffMod[0], sampleRate);
  const float tq = clampf(resonance + resonanceOffset + resonanceMod[0], 0.0f, 1.0f);
  const float td = clampf(drive + driveOffset + (driveMod ? driveMod[0] : 0.0f), -1.0f, 1.0f);
  if (!restsAt(tc, tq, td)) return false;
  // As settledEnd() runs on: every later step's inputs the same as the first's (== chains as
  // each step compared with the one before it does), tested without a branch per step.
  bool same = true;
  for (std::size_t j = 1, at = step; at < frames; ++j, at += step)
    same &= (cutoffMod[j] == cutoffMod[0]) & (resonanceMod[j] == resonanceMod[0]) & (!driveMod || driveMod[j] == driveMod[0]);
  if (!same) return false;
  d = type <= Type::Notch ? td : 0.0f;
  return true;
}

void Biquad::Modulator::run(double sampleRate, float* const* in, float* const* out, std::size_t offset,
                            std::size_t frames, std::size_t step, std::uint8_t channels, const float* cutoffMod,
                            const float* resonanceMod, const float* driveMod) noexcept {
  if (channels > 2) channels = 2;
  if (type == Type::Off) {
    for (std::uint8_t ch = 0; ch < channels; ++ch)
      if (in[ch] != out[ch]) std::memmove(out[ch] + offset, in[ch] + offset, frames * sizeof(float));
    return;
  }
  const float baseCutoff = cutoff + cutoffOffset;
  const float baseResonance = resonance + resonanceOffset;
  const float baseDrive = drive + driveOffset;

  applyReset(sampleRate);
  if (step == 0) step = frames;

  const std::size_t end = offset + frames;
  const bool driveCounts = type >= Type::LowShelf;
  const bool shapes = type <= Type::Notch;
  const int sections = poles == Poles::dB24 ? 2 : 1;
  for (std::size_t pos = offset, k = 0; pos < end; ++k) {
    const std::size_t blockEnd = std::min(end, pos + step);
    const float tc = cutoffAim(baseCutoff, cutoffMod[k], sampleRate);
    const float tq = clampf(baseResonance + resonanceMod[k], 0.0f, 1.0f);
    const float td = clampf(baseDrive + (driveMod ? driveMod[k] : 0.0f), -1.0f, 1.0f);
    if (const std::size_t runEnd = settledEnd(pos, end, step, k, tc, tq, td, cutoffMod, resonanceMod, driveMod);
        runEnd != pos) {
      steady(in, out, pos, runEnd, channels, shapes ? td : 0.0f);
      pos = runEnd;
      continue;
    }
    if (type <= Type::AllPass && (channels == 1 || channels == 2)) {
      if (glideHolds(*this, tc, tq, td, driveCounts)) {
        // The steps after this one run on in the same held glide while each would be one: not
        // settled, its coefficients holding. Their targets are made as this loop makes them.
        const auto next = [&](std::size_t& to, float& ntc, float& ntq, float& ntd) noexcept {
          if (to >= end) return false;
          const std::size_t j = k + 1;
          const float c1 = cutoffAim(baseCutoff, cutoffMod[j], sampleRate);
          const float q1 = clampf(baseResonance + resonanceMod[j], 0.0f, 1.0f);
          const float d1 = clampf(baseDrive + (driveMod ? driveMod[j] : 0.0f), -1.0f, 1.0f);
          if (restsAt(c1, q1, d1) || !glideHolds(*this, c1, q1, d1, driveCounts)) return false;
          k = j;
          to = std::min(end, to + step);
          ntc = c1;
          ntq = q1;
          ntd = d1;
          return true;
        };
        using Next = decltype(next);
        const auto held = channels == 2 ? (sections == 1 ? &heldGlideRun<2, 1, Next> : &heldGlideRun<2, 2, Next>)
                                        : (sections == 1 ? &heldGlideRun<1, 1, Next> : &heldGlideRun<1, 2, Next>);
        pos = held(*this, in, out, pos, blockEnd, tc, tq, td, shapes, next);
        continue;
      }
      auto glide = channels == 2 ? (sections == 1 ? &glideRun<2, 1> : &glideRun<2, 2>)
                                 : (sections == 1 ? &glideRun<1, 1> : &glideRun<1, 2>);
      glide(*this, sampleRate, in, out, pos, blockEnd, tc, tq, td, driveCounts, shapes);
      pos = blockEnd;
      continue;
    }
    for (; pos < blockEnd; ++pos) {
      smoothedCutoff = 0.99f * smoothedCutoff + 0.01f * tc;
      smoothedResonance = 0.99f * smoothedResonance + 0.01f * tq;
      if (std::fabs(smoothedCutoff - lastCutoff) > 0.001f || std::fabs(smoothedResonance - lastResonance) > 0.001f ||
          (driveCounts && std::fabs(td - lastDrive) > 0.001f)) {
        coefficients(sampleRate, smoothedCutoff, smoothedResonance, td);
        lastCutoff = smoothedCutoff;
        lastResonance = smoothedResonance;
        lastDrive = td;
      }
      for (std::uint8_t ch = 0; ch < channels; ++ch) {
        const float x0 = in[ch][pos];
        float* st = state[ch];
        float y;
        if (type == Type::Acid) {
          const float D = td + 2.0f;
          const float c3h = (1.0f + c[3]) * 0.5f;
          double* w = extra + 12 * ch;
          double dec = 0.0;
          for (int n = 0; n < 4; ++n) {
            float u = st[3];
            u = std::tanh(D * u) / D;
            u = std::tanh(D * u) / D;
            const float fb = c[0] * u;
            st[5] = c3h * (fb - st[4]) + c[3] * st[5];
            st[4] = fb;
            st[0] = st[0] + 2.0f * c[1] * (x0 - st[5] - st[0] + st[1]);
            st[1] = st[1] + c[1] * (st[0] - 2.0f * st[1] + st[2]);
            st[2] = st[2] + c[1] * (st[1] - 2.0f * st[2] + st[3]);
            st[3] = st[3] + c[1] * (st[2] - 2.0f * st[3]);
            double w0 = double(st[3]);
            for (int j = 0; j < 12; ++j) w0 -= acidDecimatorA[j] * w[j];
            dec = acidDecimatorB[0] * w0;
            for (int j = 0; j < 12; ++j) dec += acidDecimatorB[j + 1] * w[j];
            std::memmove(w + 1, w, 11 * sizeof(double));
            w[0] = w0;
          }
          y = 8.0f * c[2] * float(dec);
        } else if (type == Type::Tart) {
          const double iw = tart[0], w = tart[1], W = tart[3];
          const double M = tart[6], L = tart[7], R = tart[8], H = tart[9];
          const double p3 = tart[10], p2 = tart[11], p1 = tart[12], p0 = tart[13], fb = tart[14];
          const double D = double(td) + 2.0;
          const float Df = float(D), invD = float(1.0 / D);
          const double x = x0;
          double yy = 0.0;
          double* z = extra + 12 * ch;
          double &z0 = z[0], &z1 = z[1], &z2 = z[2], &z3 = z[3], &h = z[4];
          const double w2 = 2.0 * w, w4 = 4.0 * w;
          for (int n = 0; n < 2; ++n) {
            const double y0 = z3 * p3 + z2 * p2 + z1 * p1 + z0 * p0;
            const double h0 = y0 * H - h;
            // The limiter's shape needs no double precision; the integrators do.
            float v = float((x * L + h0) * fb);
            v = std::tanh(Df * v) * invD;
            v = std::tanh(Df * v) * invD;
            double e = x - double(v);
            e = e / (std::fabs(e) + 1.0);
            yy = y0 + e * M;
            const double g1 = (yy * W - z3) * iw;
            const double g2 = (g1 * W - yy * w - z2) * iw;
            const double g3 = (g2 * W - g1 * w - z1) * iw;
            z0 = z0 + w4 * (e - g3 + g2);
            z1 = z1 + w2 * (g3 - 2.0 * g2 + g1);
            z2 = z2 + w2 * (g2 - 2.0 * g1 + yy);
            z3 = z3 + w2 * (g1 - 2.0 * yy);
            h = (e * L + h0) * R + yy * H;
          }
          y = float(tart[15] * yy);
        } else {
          float x = shapes ? shaped(x0, td) : x0;
          for (int s = 0; s < sections; ++s) {
            float* z = st + 4 * s;
            const float v = c[0] * x + c[1] * z[0] + c[2] * z[1] - c[3] * z[2] - c[4] * z[3];
            z[1] = z[0];
            z[0] = x;
            z[3] = z[2];
            z[2] = v;
            x = v;
          }
          y = x;
        }
        out[ch][pos] = y;
      }
    }
  }
}

} // namespace KVPlug::Filters

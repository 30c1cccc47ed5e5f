// The state-variable modulator: control steps, coefficients and the per-sample filter.
#include <kvplug/filters/svfltp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace KVPlug::Filters {

namespace {
// Filters one or two channels with a state-variable or one-pole filter while its settings glide. A
// reset only leaves modulation offsets behind, and the next run with an active type turns them
// into starting values, since the sample rate is known there. For each control step the base
// values plus modulation become targets; smoothed values creep towards them per sample, and
// coefficients are remade once those have drifted far enough. When nothing moves, the step goes to
// tighter loops working on a local copy of the same filter state, so both routes must keep
// identical arithmetic.
inline float clampf(float x, float lo, float hi) noexcept { return x > hi ? hi : x >= lo ? x : lo; }
} // namespace

void SvfLTP::Modulator::set(const Params& p) noexcept {
  // Another kind or slope needs other coefficients though the cutoff stands: a last cutoff no
  // smoothed one is near has them made at the next step. A pending reset makes them anyway.
  if (!resetPending && (p.type != type || p.slope != slope)) lastCutoff = std::numeric_limits<float>::infinity();
  // The comparison above needs the old type and slope, so these are overwritten only after it.
  setBase(p);
  type = p.type;
  slope = p.slope;
  drive = p.drive;
}

// Until the next active run, the last values hold modulation offsets (cents for the cutoff), not
// the normalised values they hold afterwards. That run reads them once and then replaces them.
void SvfLTP::Modulator::reset(float cutoffMod, float resonanceMod, float driveMod) noexcept {
  lastCutoff = cutoffMod;
  lastResonance = resonanceMod;
  lastDrive = driveMod;
  resetPending = true;
  std::memset(state, 0, sizeof state);
}

// Other types at 6 dB have no one-pole form here and run as a single state-variable stage.
bool SvfLTP::Modulator::onePole() const noexcept {
  return slope == Slope::dB6 && (type == Type::LowPass || type == Type::HighPass);
}

float SvfLTP::Modulator::integratorGain(double sampleRate, float t) noexcept {
  const float a = float(double(t) * 22050.0 * (1.0 / sampleRate) * std::numbers::pi);
  const float a2 = a * a;
  return a * (1.0f + a2 * (0.31755f + 0.2033f * a2));
}

void SvfLTP::Modulator::coefficients(double sampleRate, float t, float q, float d) noexcept {
  // For the one-pole, m0, m1 and m2 weigh the input, the previous input and the previous output;
  // a1 to a3 stay untouched.
  if (onePole()) {
    // The rate in units of 44.1 kHz, so that every rate keeps the 44.1 kHz response.
    const float r = float(sampleRate / 44100.0);
    const float x = 2.0f * std::numbers::pi_v<float> * t;
    const float n = 1.0f / (x + 2.0f * r);
    if (type == Type::LowPass) {
      // Gain at DC is (m0 + m1) / (1 - m2) = 2xn / 2xn = 1, whatever the cutoff.
      m0 = m1 = x * n;
    } else {
      m0 = 2.0f * r * n;
      // Opposite weights cancel a constant input, so DC is blocked.
      m1 = -m0;
    }
    m2 = (2.0f * r - x) * n;
    return;
  }
  float g = integratorGain(sampleRate, t);
  // Resonance 0 to 1 maps to damping 2 down to 0.01, so full resonance still leaves a little
  // damping.
  const float k = 2.0f - 1.99f * q;
  // Gliding cutoffs recompute every sample; the gain moves only with the drive.
  if (d != powDrive) {
    powDrive = d;
    // Drive -1 to 1 gives A from about 0.25 to 3.98. Bell and shelves apply A * A, thus up to
    // about 15.8, or 24 dB.
    powGain = std::pow(10.0f, 0.6f * d);
  }
  const float A = powGain;
  if (type >= Type::Bell) g = g / std::sqrt(A);
  // Solves the feedback loop within the sample in closed form. With g positive and k at least 0.01
  // the denominator stays above 1.
  a1 = 1.0f / (1.0f + g * (g + k));
  a2 = g * a1;
  a3 = g * a2;
  // Each type is a mix of input, band and low. The high part is x - k * band - low, which gives
  // the HighPass weights directly.
  switch (type) {
  case Type::LowPass: m0 = 0; m1 = 0; m2 = 1; break;
  case Type::HighPass: m0 = 1; m1 = -k; m2 = -1; break;
  case Type::BandPass: m0 = 0; m1 = 1; m2 = 0; break;
  case Type::AllPass: m0 = 1; m1 = -2.0f * k; m2 = 0; break;
  case Type::Notch: m0 = 1; m1 = -k; m2 = 0; break;
  case Type::Peak: m0 = 1; m1 = -k; m2 = -2; break;
  case Type::Bell: m0 = 1; m1 = k * (A * A - 1.0f); m2 = 0; break;
  // At DC the band is 0 and low equals the input, so the low shelf yields 1 + A * A - 1 = A * A,
  // while the high shelf yields 1.
  case Type::LowShelf: m0 = 1; m1 = k * (A - 1.0f); m2 = A * A - 1.0f; break;
  case Type::HighShelf: m0 = A * A; m1 = k * (1.0f - A) * A; m2 = 1.0f - A * A; break;
  default: m0 = 1; m1 = 0; m2 = 0; break;
  }
}

void SvfLTP::Modulator::process(double sampleRate, float* const* in, float* const* out, std::size_t offset,
                                std::size_t frames, std::size_t step, std::uint8_t channels, const float* cutoffMod,
                                const float* resonanceMod) noexcept {
  // A null drive modulation counts as 0 for every control step.
  run(sampleRate, in, out, offset, frames, step, channels, cutoffMod, resonanceMod, nullptr);
}

void SvfLTP::Modulator::process(double sampleRate, float* const* in, float* const* out, std::size_t offset,
                                std::size_t frames, std::size_t step, std::uint8_t channels, const float* cutoffMod,
                                const float* resonanceMod, const float* driveMod) noexcept {
  run(sampleRate, in, out, offset, frames, step, channels, cutoffMod, resonanceMod, driveMod);
}

namespace {

// One two-pole stage. The same equations stand in steadyStereo and in run's per-sample loop;
// changing one alone would make the sound differ between settled and gliding steps.
struct Stage {
  float ic1, ic2;
  inline float tick(float x, float a1, float a2, float a3, float m0, float m1, float m2) noexcept {
    const float diff = x - ic2;
    const float band = a1 * ic1 + a2 * diff;
    const float low = ic2 + a2 * ic1 + a3 * diff;
    // Trapezoidal integrators keep twice the new output minus the old state.
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return m0 * x + m1 * band + m2 * low;
  }
};

// Stages per channel S, channels C, the channels side by side.
template <int S, int C>
void steadyRun(float (&state)[2][4], const float* k, float* const* in, float* const* out, std::size_t from,
               std::size_t to, float d, bool shapes) noexcept {
  // Works on local copies, since a write through out could otherwise alias state and force
  // reloads. They must be stored back after the loop. S may be at most 2, as a channel has four
  // state floats.
  Stage st[C][S];
  for (int ch = 0; ch < C; ++ch)
    for (int s = 0; s < S; ++s) st[ch][s] = {state[ch][2 * s], state[ch][2 * s + 1]};
  for (std::size_t i = from; i < to; ++i) {
    for (int ch = 0; ch < C; ++ch) {
      float x = in[ch][i];
      if (shapes) {
        // Full-scale samples pass unchanged, quieter ones are scaled: x = 0.5 with d = 0.5 gives g
        // = 1.25 and 0.78.
        const float g = 1.0f + d * (1.0f - std::fabs(x));
        x = x * g * g;
      }
      for (int s = 0; s < S; ++s) x = st[ch][s].tick(x, k[0], k[1], k[2], k[3], k[4], k[5]);
      out[ch][i] = x;
    }
  }
  for (int ch = 0; ch < C; ++ch)
    for (int s = 0; s < S; ++s) {
      state[ch][2 * s] = st[ch][s].ic1;
      state[ch][2 * s + 1] = st[ch][s].ic2;
    }
}

// A stereo pair in the lanes of one vector (GCC's generic vectors: SSE on x86-64, NEON on ARM).
using Pair = float __attribute__((vector_size(8)));

template <int S>
void steadyStereo(float (&state)[2][4], const float* k, float* const* in, float* const* out, std::size_t from,
                  std::size_t to, float d, bool shapes) noexcept {
  const Pair a1 = {k[0], k[0]}, a2 = {k[1], k[1]}, a3 = {k[2], k[2]}, m0 = {k[3], k[3]}, m1 = {k[4], k[4]},
             m2 = {k[5], k[5]}, two = {2.0f, 2.0f};
  Pair ic1[S], ic2[S];
  for (int s = 0; s < S; ++s) {
    // Lane 0 is left and lane 1 right, while state is laid out per channel, so loading and storing
    // transpose it.
    ic1[s] = Pair{state[0][2 * s], state[1][2 * s]};
    ic2[s] = Pair{state[0][2 * s + 1], state[1][2 * s + 1]};
  }
  const float* l = in[0];
  const float* r = in[1];
  float* ol = out[0];
  float* orr = out[1];
  for (std::size_t i = from; i < to; ++i) {
    float xl = l[i], xr = r[i];
    if (shapes) {
      const float gl = 1.0f + d * (1.0f - std::fabs(xl)), gr = 1.0f + d * (1.0f - std::fabs(xr));
      xl = xl * gl * gl;
      xr = xr * gr * gr;
    }
    Pair x = {xl, xr};
    for (int s = 0; s < S; ++s) {
      const Pair diff = x - ic2[s];
      const Pair band = a1 * ic1[s] + a2 * diff;
      const Pair low = ic2[s] + a2 * ic1[s] + a3 * diff;
      ic1[s] = two * band - ic1[s];
      ic2[s] = two * low - ic2[s];
      x = m0 * x + m1 * band + m2 * low;
    }
    ol[i] = x[0];
    orr[i] = x[1];
  }
  for (int s = 0; s < S; ++s)
    for (int ch = 0; ch < 2; ++ch) {
      state[ch][2 * s] = ic1[s][ch];
      state[ch][2 * s + 1] = ic2[s][ch];
    }
}

} // namespace

void SvfLTP::Modulator::steady(float* const* in, float* const* out, std::size_t from, std::size_t to,
                               std::uint8_t channels, bool shapes, int stages) noexcept {
  // The order is fixed: the loops read these by index.
  const float k[6] = {a1, a2, a3, m0, m1, m2};
  const float d = smoothedDrive;
  // At zero drive the shaper's gain is exactly 1, so it can be skipped.
  shapes = shapes && d != 0.0f;
  if (channels == 2) {
    if (stages == 1) steadyStereo<1>(state, k, in, out, from, to, d, shapes);
    else steadyStereo<2>(state, k, in, out, from, to, d, shapes);
  } else if (channels == 1) {
    if (stages == 1) steadyRun<1, 1>(state, k, in, out, from, to, d, shapes);
    else steadyRun<2, 1>(state, k, in, out, from, to, d, shapes);
  }
}

void SvfLTP::Modulator::run(double sampleRate, float* const* in, float* const* out, std::size_t offset,
                            std::size_t frames, std::size_t step, std::uint8_t channels, const float* cutoffMod,
                            const float* resonanceMod, const float* driveMod) noexcept {
  // State has room for two channels; further ones are left unwritten.
  if (channels > 2) channels = 2;
  // Returns before the pending reset is handled, so that waits until an active type runs.
  if (type == Type::Off) {
    for (std::uint8_t ch = 0; ch < channels; ++ch)
      if (in[ch] != out[ch]) std::memmove(out[ch] + offset, in[ch] + offset, frames * sizeof(float));
    return;
  }
  const float top = detail::topCutoff(sampleRate);
  const float baseCutoff = cutoff + cutoffOffset;
  const float baseResonance = resonance + resonanceOffset;
  const float baseDrive = drive + driveOffset;
  // Example: a base of 1000 with 1200 cents doubles to 2000, and 2000 / 22050 is about 0.091 if
  // top allows it. A NaN fails both of clampf's comparisons and lands on 20.
  auto cutoffTarget = [&](float cents) { return clampf(baseCutoff * detail::fastOctaves(cents), 20.0f, top) / 22050.0f; };
  const bool single = onePole();

  // Starts the smoothed values at their targets, so nothing glides in from before the reset. The
  // last values must be read as offsets before they are overwritten.
  if (resetPending) {
    const float t = cutoffTarget(lastCutoff);
    const float q = clampf(baseResonance + lastResonance, 0.0f, 1.0f);
    const float d = clampf(baseDrive + lastDrive, -1.0f, 1.0f);
    smoothedCutoff = t;
    smoothedResonance = q;
    smoothedDrive = d;
    coefficients(sampleRate, t, q, d);
    lastCutoff = t;
    lastResonance = q;
    lastDrive = d;
    resetPending = false;
  }
  // Step 0 means one control step for the whole block.
  if (step == 0) step = frames;

  const std::size_t end = offset + frames;
  // These two tests rely on the enum's order: from Bell on, drive is a gain inside the
  // coefficients; up to Peak it shapes the input.
  const bool driveCounts = type >= Type::Bell;
  const bool shapes = type <= Type::Peak;
  const int stages = slope == Slope::dB24 ? 2 : 1;
  // The modulation arrays need one entry per started step: 100 frames in steps of 32 read four,
  // the last for 4 frames.
  for (std::size_t pos = offset, k = 0; pos < end; ++k) {
    const std::size_t blockEnd = std::min(end, pos + step);
    const float tc = cutoffTarget(cutoffMod[k]);
    const float tq = clampf(baseResonance + resonanceMod[k], 0.0f, 1.0f);
    const float td = clampf(baseDrive + (driveMod ? driveMod[k] : 0.0f), -1.0f, 1.0f);
    // Exact equality is meant: the next smoothing move would be lost in rounding, so skipping it
    // changes nothing. The comparisons with the last values also make sure no coefficient update
    // is due, including one forced by set.
    if (!single && 0.99f * smoothedCutoff + 0.01f * tc == smoothedCutoff &&
        0.99f * smoothedResonance + 0.01f * tq == smoothedResonance &&
        0.99f * smoothedDrive + 0.01f * td == smoothedDrive && std::fabs(smoothedCutoff - lastCutoff) <= 1e-5f &&
        std::fabs(smoothedResonance - lastResonance) <= 1e-5f &&
        !(driveCounts && std::fabs(smoothedDrive - lastDrive) > 1e-5f)) {
      // Settled: the same coefficients all through the step, each channel in one run.
      steady(in, out, pos, blockEnd, channels, shapes, stages);
      pos = blockEnd;
      continue;
    }
    for (; pos < blockEnd; ++pos) {
      // Closes 1% of the gap per sample; after 100 samples about 37% of it remains.
      smoothedCutoff = 0.99f * smoothedCutoff + 0.01f * tc;
      if (single) {
        if (std::fabs(smoothedCutoff - lastCutoff) > 1e-5f) {
          coefficients(sampleRate, smoothedCutoff, smoothedResonance, smoothedDrive);
          lastCutoff = smoothedCutoff;
        }
        for (std::uint8_t ch = 0; ch < channels; ++ch) {
          // Here the state holds the previous input and output instead of integrator values.
          float* st = state[ch];
          const float x = in[ch][pos];
          const float y = m0 * x + m1 * st[0] + m2 * st[1];
          st[0] = x;
          st[1] = y;
          out[ch][pos] = y;
        }
        continue;
      }
      smoothedResonance = 0.99f * smoothedResonance + 0.01f * tq;
      smoothedDrive = 0.99f * smoothedDrive + 0.01f * td;
      // Compares with the values of the last update, not the previous sample, so slow drift adds
      // up until it counts. A cutoff change of 1e-5 is about 0.22 Hz.
      if (std::fabs(smoothedCutoff - lastCutoff) > 1e-5f || std::fabs(smoothedResonance - lastResonance) > 1e-5f ||
          (driveCounts && std::fabs(smoothedDrive - lastDrive) > 1e-5f)) {
        coefficients(sampleRate, smoothedCutoff, smoothedResonance, smoothedDrive);
        lastCutoff = smoothedCutoff;
        lastResonance = smoothedResonance;
        lastDrive = smoothedDrive;
      }
      for (std::uint8_t ch = 0; ch < channels; ++ch) {
        const float in0 = in[ch][pos];
        float x = in0;
        if (shapes) {
          const float s = 1.0f + smoothedDrive * (1.0f - std::fabs(in0));
          x = in0 * s * s;
        }
        // A second stage filters the first one's output with the same coefficients.
        for (int s = 0; s < stages; ++s) {
          float& ic1 = state[ch][2 * s];
          float& ic2 = state[ch][2 * s + 1];
          const float diff = x - ic2;
          const float band = a1 * ic1 + a2 * diff;
          const float low = ic2 + a2 * ic1 + a3 * diff;
          ic1 = 2.0f * band - ic1;
          ic2 = 2.0f * low - ic2;
          x = m0 * x + m1 * band + m2 * low;
        }
        out[ch][pos] = x;
      }
    }
  }
}

} // namespace KVPlug::Filters

/*
 * Computes periodic waveforms from a phase in cycles, with polynomial corrections near jumps and
 * corners that soften them against aliasing. init puts a SynthVoice into the play state and turns
 * the start offset into a phase. render then picks the waveform once, runs a loop compiled for it
 * and copies the result to a second channel. Phase, pitch and pulse width stay in the play state,
 * so one render call carries on where the last stopped. The address of synthDeleter marks a state
 * as belonging here; render gives an empty result for others.
 */
#include <kvplug/synth/synthosc.h>

#include "kernelcore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <variant>

namespace KVPlug::Synth {

namespace {

struct SynthVoice {
  float last;
};
struct SynthDeleter final : Oscillator::PlayState::_Deleter {
  void destroy(Oscillator::PlayState&) const noexcept override {}  // a plain value
};
const SynthDeleter synthDeleter;

struct SineTable {
  float v[256];
  SineTable() noexcept {
    for (int i = 0; i < 256; ++i) v[i] = float(std::sin(2 * std::numbers::pi * i / 256.0));
  }
};
const SineTable sineTable;

// A start offset as percent of a cycle.
float percentOf(const StartOffsetValue& o) {
  switch (o.index()) {
  case StartOffset::Time: return std::get<0>(o) * 2.93873588e-37f;
  case StartOffset::Percent: return std::get<1>(o);
  case StartOffset::Phase: return std::get<2>(o);
  case StartOffset::Samples: return 0.0f;
  default: throw std::bad_variant_access();
  }
}

// floor rather than truncation, so negative phases wrap as well: -0.25 gives 0.75.
inline float frac(float x) noexcept { return x - std::floor(x); }
inline float remap(float v, float lo, float hi) noexcept { return lo + (hi - lo) * std::clamp((v + 1.0f) / 2.0f, 0.0f, 1.0f); }

// The table sine of a phase in cycles.
inline float S(float x) noexcept {
  x = std::clamp(x, 0.0f, 1.0f);
  // Goes through 64 bits because a phase of 1 gives 2^32, which then wraps to 0. The top 8 bits
  // pick the table entry and the lower 24 blend towards the next: 0.25 gives entry 64 and no
  // blend.
  const std::uint32_t n = std::uint32_t(std::uint64_t(x * 4294967296.0f));
  const std::uint32_t i = n >> 24;
  const float f = float(n & 0xffffffu) * 0x1p-24f;
  return (1.0f - f) * sineTable.v[i] + f * sineTable.v[(i + 1) & 255];
}

// The corrections of a jump (B2) and of a corner (B3, R, Q) within one increment of it.
struct Shapes {
  float d;
  // t is the phase since the jump and d the phase step per frame. The result is -1 just after the
  // jump and nearly 1 just before it, so a saw passes through 0 there. With d = 0.01 and t = 0.005
  // it is -0.25. A d of 0 enters neither branch, so nothing is divided by it.
  float B2(float t) const noexcept {
    if (t < d) {
      const float u = t / d - 1.0f;
      return -(u * u);
    }
    if (t > 1.0f - d) {
      const float u = (t - 1.0f) / d + 1.0f;
      return u * u;
    }
    return 0.0f;
  }
  // The cube of the corner correction without its factor.
  float C3(float t) const noexcept {
    if (t < d) {
      const float u = t / d - 1.0f;
      return -(u * u * u);
    }
    if (t > 1.0f - d) {
      const float u = (t - 1.0f) / d + 1.0f;
      return u * u * u;
    }
    return 0.0f;
  }
  float B3(float t) const noexcept { return C3(t) / 3.0f; }
  float R(float t) const noexcept { return 2.0943952f * C3(t); }
  float Q(float t) const noexcept {
    if (t < d) {
      const float u = 1.0f - t / d;
      return u * u * u;
    }
    if (t > 1.0f - d) {
      const float u = 1.0f - (1.0f - t) / d;
      return u * u * u;
    }
    return 0.0f;
  }
};

template <OscillatorType W>
inline float waveValue(float phi, float delta, float w) noexcept {
  const Shapes b{delta};
  if constexpr (W == OscillatorType::Sine) {
    return S(phi);
  } else if constexpr (W == OscillatorType::Triangle) {
    // J is the rising part of the cycle, kept off 0 and 1 because both J and 1 - J are divisors.
    // At w = 0 it is 0.5, with the peak at phase 0.25 and the trough at 0.75.
    const float J = remap(w, 0.0001f, 0.9999f);
    float T = 2.0f * phi;
    if (T >= 2.0f - J) T = (T - 2.0f) / J;
    else if (T >= J) T = 1.0f - (T - J) / (1.0f - J);
    else T = T / J;
    return T + delta / (J - J * J) * (b.B3(frac(phi + J / 2.0f)) - b.B3(frac(phi - J / 2.0f + 1.0f)));
  } else if constexpr (W == OscillatorType::Saw) {
    const float L = frac(phi + 0.5f);
    return 2.0f * L - 1.0f - b.B2(L);
  } else if constexpr (W == OscillatorType::IntegratedSaw) {
    const float L = frac(phi + 0.5f);
    const float base = phi >= 0.5f ? (8.0f * phi - 16.0f) * phi + 7.3333335f : 8.0f * phi * phi - 0.6666667f;
    return base - delta * 2.6666667f * b.C3(L);
  } else if constexpr (W == OscillatorType::Square) {
    const float s1 = frac(phi + 0.5f);
    // The square is the difference of two saws, and w shifts the second. At w = 0 the levels are 1
    // and -1 for half a cycle each; at 0.5 they are 0.5 for three quarters and -1.5 for one, so
    // the mean stays 0.
    const float s2 = frac(frac(0.5f * std::clamp(w, -0.999f, 0.999f) + phi + 0.5f) + 0.5f);
    return (2.0f * s1 - 1.0f - b.B2(s1)) - (2.0f * s2 - 1.0f - b.B2(s2));
  } else if constexpr (W == OscillatorType::Rect) {
    // Two shifted squares add up to 2 for 2 * Wd of a cycle round phase 0.25, to -2 for as long
    // round 0.75, and to 0 between.
    const float Wd = 0.25f * remap(w, 0.001f, 0.999f);
    const float p1 = frac(phi + Wd + 0.75f), p2 = frac(phi + Wd + 0.25f);
    const float q1 = frac(phi - Wd + 0.25f), q2 = frac(phi - Wd + 0.75f);
    const float base = (p1 >= 0.5f ? -1.0f : 1.0f) + (q1 >= 0.5f ? -1.0f : 1.0f);
    return base + b.B2(p1) - b.B2(p2) + b.B2(q1) - b.B2(q2);
  } else if constexpr (W == OscillatorType::HalfRectifiedSine) {
    const float base = phi >= 0.5f ? -0.63661975f : 2.0f * S(phi) - 0.63661975f;
    return base + delta * (b.R(phi) + b.R(frac(phi + 0.5f)));
  } else if constexpr (W == OscillatorType::FullRectifiedSine) {
    // One hump 2 sin(pi phi) per cycle without its mean 4 / pi, the cusp at phase 0 rounded
    // like the corners of the half-rectified sine.
    return 2.0f * S(0.5f * phi) - 1.2732395f + delta * b.R(phi);
  } else if constexpr (W == OscillatorType::HalfRectifiedSaw) {
    const float u = remap(w, 0.0f, 1.0f);
    const float J = frac(u + phi + 0.5f);
    const float base = J >= u ? -u : 2.0f * J / u - u;
    // At w = -1 the pulse has no width, and delta / u below would divide by zero.
    if (u == 0.0f) return base;
    const float K = frac(phi + 0.5f);
    return base - b.B2(K) + (delta / u) * (b.B3(J) - b.B3(K));
  } else if constexpr (W == OscillatorType::TrianglePulse) {
    const float u = remap(w, 0.0f, 1.0f);
    // The pulse is u wide and centred on phase 0.25. L starts at its first foot and K at its last;
    // the final term corrects the peak, which bends the other way and twice as much.
    const float L = frac(phi + u / 2.0f + 0.75f);
    const float K = frac(phi - u / 2.0f + 0.75f);
    const float base = L >= u ? -u : (4.0f * L >= 2.0f * u ? 4.0f - 4.0f * L / u - u : 4.0f * L / u - u);
    if (!(u > 0.0f)) return base;
    return base + (2.0f / 3.0f) * (delta / u) * (b.Q(L) + b.Q(K)) - (4.0f / 3.0f) * (delta / u) * b.Q(frac(phi + 0.75f));
  } else if constexpr (W == OscillatorType::Trapezoid) {
    const float K = std::clamp(w, -0.999f, 0.999f);
    float tri = 4.0f * phi;
    if (tri >= 3.0f) tri -= 4.0f;
    else if (tri > 1.0f) tri = 2.0f - tri;
    // A triangle made steeper and clipped: at K = 0.5 the gain is 2 and the top is flat from phase
    // 0.125 to 0.375. The clamp on K keeps the divisor above 0.
    const float g = 1.0f / (1.0f - K);
    const float base = std::clamp(g * tri, -1.0f, 1.0f);
    const float a = phi - K / 4.0f, c = phi + K / 4.0f;
    return base + 2.0f * g * delta *
                      (b.B3(frac(a + 0.25f)) - b.B3(frac(a + 0.75f)) + b.B3(frac(c + 0.25f)) - b.B3(frac(c + 0.75f)));
  } else if constexpr (W == OscillatorType::Ramp) {
    return 1.0f - 2.0f * phi + b.B2(phi);
  } else {
    static_assert(W == OscillatorType::Stairs);
    const float s = remap(w, 0.0f, 1.0f);
    float base;
    // At s = 0.5 the steps are 1, 1/3, -1/3 and -1. The rise at phase 0 is 2 and each of the three
    // falls is 2/3, hence the division by 3 below.
    if (phi < s / 2.0f) base = 4.0f / 3.0f - 2.0f * s / 3.0f;
    else if (phi < 0.5f) base = 2.0f / 3.0f - 2.0f * s / 3.0f;
    else if (phi < (s + 1.0f) / 2.0f) base = -2.0f * s / 3.0f;
    else base = -2.0f / 3.0f - 2.0f * s / 3.0f;
    return base + b.B2(phi) -
           (b.B2(frac(phi + 0.5f)) + b.B2(frac(phi - s / 2.0f + 1.0f)) + b.B2(frac(phi - s / 2.0f + 0.5f))) / 3.0f;
  }
}

// An input holds one value per period, and pitch and pulse width glide to it in a straight line
// over that period. If the frames end within a period the glide stops partway, and the next call
// starts from the value reached.
template <OscillatorType W>
void renderWave(const DSPContext& ctx, float* out, int frames, int period, Oscillator::PlayState& st, short rootScale) noexcept {
  float phi = float(st.position);
  float p = st.inputValues[0];
  float pwm = st.inputValues[1];
  const bool pwmConnected = (st.inputMask & 2) != 0;
  const float* pitchSrc = st.inputBuffers[0];
  const float* pwmSrc = st.inputBuffers[1];
  const float samplePeriod = float(ctx.samplePeriod);
  // Pitch is in cents: with rootScale 1, 6900 gives 440 Hz and 8100 gives 880 Hz.
  const float rootCents = 6900.0f * float(rootScale);
  float last = 0;
  // A pitch glide needs a new power of two every frame: those of a period are computed side
  // by side before the frames, which is what recomputing on every change gives.
  constexpr int Chunk = 64;
  float xs[Chunk] = {}, delta[Chunk];
  // NaN equals nothing, so the first steady period always computes its step, and so does the first
  // one after a glide.
  float computedFor = std::numeric_limits<float>::quiet_NaN(), steady = 0;
  for (int k0 = 0; k0 < frames; k0 += period) {
    const int k1 = std::min(frames, k0 + period);
    const float target = pitchSrc ? *pitchSrc : 0.0f;
    const float slope = (target - p) / float(period);
    float pwmSlope = 0;
    if (pwmConnected) pwmSlope = ((pwmSrc ? *pwmSrc : 0.0f) - pwm) / float(period);
    for (int c0 = k0; c0 < k1; c0 += Chunk) {
      const int m = std::min(Chunk, k1 - c0);
      if (slope == 0.0f) {
        // A steady pitch: one power of two for the whole period.
        if (!(p == computedFor)) {
          computedFor = p;
          steady = 440.0f * detail::pow2((p - rootCents) / 1200.0f) * samplePeriod;
        }
        std::fill_n(delta, m, steady);
      } else {
        for (int j = 0; j < m; ++j) {
          xs[j] = (p - rootCents) / 1200.0f;
          p += slope;
        }
        detail::pow2Batch(xs, delta, m);
        for (int j = 0; j < m; ++j) delta[j] = 440.0f * delta[j] * samplePeriod;
        computedFor = std::numeric_limits<float>::quiet_NaN();
      }
      for (int j = 0; j < m; ++j) {
        last = waveValue<W>(phi, delta[j], pwmConnected ? pwm : 0.0f);
        out[c0 + j] = last;
        pwm += pwmSlope;
        // fmod(x, 1) of a non-negative x, which is exact either way.
        const float x = phi + delta[j];
        phi = x - std::trunc(x);
      }
    }
    // zeroInput is a single shared value, so a pointer to it must stay where it is.
    if (pitchSrc && pitchSrc != &zeroInput) ++pitchSrc;
    if (pwmSrc && pwmSrc != &zeroInput) ++pwmSrc;
  }
  st.position = phi;
  st.inputValues[0] = p;
  st.inputValues[1] = pwm;
  st.as<SynthVoice>().last = last;
}

} // namespace

// A state left by another kind of oscillator is reset first. If the base init returns false and
// the voice is already ours, its last sample is kept, but the phase is set anew each time: 25
// percent becomes 0.25.
bool SynthOscillator::init(const DSPContext& context, PlayState& s, Trigger trigger) const noexcept {
  if (s.deleter != &synthDeleter) s.reset();
  const bool r = Oscillator::init(context, s, trigger);
  if (r || s.deleter != &synthDeleter) s.emplace<SynthVoice>(synthDeleter, SynthVoice{0.0f});
  s.position = double(percentOf(trigger.startOffset) * 0.01f);
  return r;
}

StartOffsetValue SynthOscillator::startOffset(const Trigger&, const StartOffsetValue& a, const StartOffsetValue& b) const {
  const float sum = percentOf(a) + percentOf(b);
  // Offsets add up but do not wrap: 70 and 50 percent give 100.
  return StartOffsetValue(std::in_place_index<1>, std::clamp(sum, 0.0f, 100.0f));
}

RenderResult SynthOscillator::render(const DSPContext& context, float* const* outputs, int offset, int frames,
                                     int blockLength, std::uint8_t channels, PlayState& s, short keyScale) const noexcept {
  if (std::uint8_t(m_waveform) > std::uint8_t(OscillatorType::Stairs) || s.deleter != &synthDeleter) return {};
  const int n = std::min<int>(channels, 2);
  if (frames <= 0 || n == 0) return {std::uint8_t(n), 0};
  // A block length of 0 would divide by zero in the slopes and keep the period loop from
  // advancing.
  const int period = std::max(1, blockLength);
  float* out = outputs[0] + offset;
  switch (m_waveform) {
#define KV_WAVE(W)                                                              \
  case OscillatorType::W: renderWave<OscillatorType::W>(context, out, frames, period, s, keyScale); break;
    KV_WAVE(Sine)
    KV_WAVE(Triangle)
    KV_WAVE(Saw)
    KV_WAVE(IntegratedSaw)
    KV_WAVE(Square)
    KV_WAVE(Rect)
    KV_WAVE(HalfRectifiedSine)
    KV_WAVE(FullRectifiedSine)
    KV_WAVE(HalfRectifiedSaw)
    KV_WAVE(TrianglePulse)
    KV_WAVE(Trapezoid)
    KV_WAVE(Ramp)
    KV_WAVE(Stairs)
#undef KV_WAVE
  }
  for (int c = 1; c < n; ++c) std::memcpy(outputs[c] + offset, out, sizeof(float) * std::size_t(frames));
  return {std::uint8_t(n), frames};
}

namespace {
// Built as the library loads, not at a first note on the audio thread.
const Oscillator::Inputs synthInputs{{"pitch", 0}, {"pwm", 1}};
} // namespace

// The numbers are the indexes renderWave uses for the input values and buffers; pwm, as 1, is also
// bit 2 of the input mask.
const Oscillator::Inputs& SynthOscillator::inputs() const { return synthInputs; }

// The last sample of the latest render, or 0 before any render and for a state that is not ours.
float SynthOscillator::lastSample(const PlayState& state) noexcept {
  return state.deleter == &synthDeleter ? state.as<SynthVoice>().last : 0.0f;
}

} // namespace KVPlug::Synth

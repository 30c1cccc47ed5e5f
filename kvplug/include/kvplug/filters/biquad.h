// The biquad filter: its kinds and slopes as parameters, presets and the editor name them, its
// settings record and its modulator. The linear kinds are cascaded RBJ sections (direct form I,
// two for "24dB"); "Acid" is a four times oversampled ladder with a decimating elliptic
// low-pass, "Tart" a twice oversampled four-pole structure solved per step.
#pragma once

#include <kvplug/filters/modulator.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KVPlug::Filters {

struct Biquad {
  enum class Type : std::uint8_t {
    Off = 0, LowPass, HighPass, BandPass, Notch, LowShelf, HighShelf, Peak, AllPass, Acid, Tart
  };
  // Steepest first.
  enum class Poles : std::uint8_t { dB24 = 0, dB12 = 1, dB6 = 2 };

  // std::out_of_range for a position without a name.
  static std::string_view typeName(std::size_t position);
  static std::string_view polesName(std::size_t position);

  struct Params : ParamsBase {
    float drive = 0.0f;  // -1 to 1: drive, or the gain of the shelves and the peak
    Type type = Type::Off;
    Poles poles = Poles::dB24;
  };

  class Modulator;

  // The decimator of "Acid": a 12th-order elliptic low-pass at four times the rate, a1..a12 of
  // its denominator and b0..b12 of its numerator.
  static const double acidDecimatorA[12];
  static const double acidDecimatorB[13];
};

class Biquad::Modulator : public ModulatorBase {
public:
  using ModulatorBase::process;

  // The parameter update: the record's values, all three offsets cleared.
  void set(const Params& p) noexcept;
  // Clears the filter state; the first block starts from these modulation values (cutoff in
  // cents) without a glide.
  void reset(float cutoffMod, float resonanceMod, float driveMod) noexcept;

  void process(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
               std::size_t step, std::uint8_t channels, const float* cutoffMod,
               const float* resonanceMod) noexcept override;
  // The voice's entry, with a drive value per step as well.
  void process(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
               std::size_t step, std::uint8_t channels, const float* cutoffMod, const float* resonanceMod,
               const float* driveMod) noexcept;

  // The coefficients b0, b1, b2, a1, a2 for a normalised cutoff t (f / 22050), resonance and
  // drive at a sample rate, used as y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (linear kinds);
  // exposed for the tests.
  static void sectionCoefficients(Type type, Poles poles, double sampleRate, float t, float q, float d,
                                  float (&c)[5]) noexcept;

  // What settledRun() reads comes first, beside the base's values: a voice asks it of every
  // slice, often as the first of its filter's memory it touches. The settled run's coefficients
  // and state follow.
  Type type = Type::Off;
  Poles poles = Poles::dB24;
  bool resetPending = false;
  float drive = 0.0f;
  float driveOffset = 0.0f;
  float lastCutoff = 0.0f, lastResonance = 0.0f, lastDrive = 0.0f;
  float smoothedCutoff = 0.0f, smoothedResonance = 0.0f;
  // The last cutoff target made, and what it was made of (base, cents, rate): a voice asks for
  // the same one slice after slice.
  float aimBase = std::numeric_limits<float>::quiet_NaN(), aimCents = 0.0f, aim = 0.0f;
  double aimRate = 0.0;
  float c[5] = {};
  float state[2][8] = {};
  // "Acid": the decimator's stored values, 12 per channel; "Tart": its five states per channel,
  // in double, since its integrators divide by w, tiny at low cutoffs and high rates.
  double extra[24] = {};
  // "Tart": 1/w, w, P, W, W², 1/Dn, M, L, R, H, the predictor's weights of z3..z0, the
  // feedback gain and the output gain.
  double tart[16] = {};

  // Whether process() over frames 0 .. frames - 1 (its other arguments alike) would play them
  // as one settled run: a linear kind, the same coefficients throughout. If so, a pending reset
  // is done (as process() would do it) and `drive` is what steadyRun() shapes the input by.
  bool settledRun(double sampleRate, std::size_t frames, std::size_t step, const float* cutoffMod,
                  const float* resonanceMod, const float* driveMod, float& drive) noexcept;
  // That run over frames from .. to - 1 of a stereo pair (a detail::Pair) or one channel (a
  // float): in(i) gives frame i's input, out(i, y) takes its output, so that a caller's stages
  // around the filter run in its loop, in the shadow of the recursion's latency.
  // Always inlined: out of line, what in and out read through their captures would be loaded
  // again after every store they make.
  template <typename T, typename In, typename Out>
  [[gnu::always_inline]] void steadyRun(std::size_t from, std::size_t to, float drive, In&& in, Out&& out) noexcept;

  // What process() over frames 0 .. frames - 1 in steps of `step` (the form without a drive
  // table) plays, for a linear kind whose drive neither shapes the input nor moves the
  // coefficients: a settled run throughout (as steadyRun() plays it, with no drive), or a glide
  // in which only the smoothers and the coefficients they make change, which a caller may run
  // in its own loop as a voice's lanes do (glideStep()). Other for any other filter. Unless
  // Other, a pending reset is done, aims[k] holds the terms step k's smoothers add (0.01 × its
  // cutoff and resonance targets) and `drive` is what the coefficients are made with.
  // resonanceHolds: every step's resonanceMod has the first one's bits (a caller may know it).
  enum class Plan : std::uint8_t { Other, Settled, Glide };
  Plan stepAims(double sampleRate, std::size_t frames, std::size_t step, const float* cutoffMod,
                 const float* resonanceMod, std::array<float, 2>* aims, float& drive,
                 bool resonanceHolds = false) noexcept;
  // What stepAims makes of the filter's own fields and the rate: while none of them moves, a
  // caller may keep it for later calls' steps (fewAims).
  struct AimInputs {
    float top, cutoff, resonance;
  };
  // stepAims' tests of those fields: false where it plans Other; else a pending reset is done,
  // `in` is made and `drive` set, as stepAims would.
  bool aimInputs(double sampleRate, AimInputs& in, float& drive) noexcept;
  // stepAims over two or three steps (`steps`) of a filter whose inputs aimInputs made.
  Plan fewAims(double sampleRate, std::size_t steps, const AimInputs& in, const float* cutoffMod,
               const float* resonanceMod, std::array<float, 2>* aims, bool resonanceHolds) noexcept;
  // Whether a step of such a glide whose smoothers add these terms rests: process() then plays
  // it as a settled run, in the settled run's order of operations.
  bool restsAtAims(float cc, float cq) const noexcept {
    return 0.99f * smoothedCutoff + cc == smoothedCutoff && 0.99f * smoothedResonance + cq == smoothedResonance &&
           std::fabs(smoothedCutoff - lastCutoff) <= 0.001f && std::fabs(smoothedResonance - lastResonance) <= 0.001f;
  }
  // One step of that glide over frames from .. to - 1 through the caller's loop, as process()
  // plays it (see steadyRun for in and out).
  template <typename T, typename In, typename Out>
  void glideStep(double sampleRate, std::size_t from, std::size_t to, float cc, float cq, float drive, In&& in,
                 Out&& out) noexcept;

private:
  void run(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
           std::size_t step, std::uint8_t channels, const float* cutoffMod, const float* resonanceMod,
           const float* driveMod) noexcept;
  void coefficients(double sampleRate, float t, float q, float d) noexcept;
  // The settled run of one or two channels; a drive of 0 shapes nothing.
  void steady(float* const* in, float* const* out, std::size_t from, std::size_t to, std::uint8_t channels,
              float drive) noexcept;
  // Where the settled run run() plays from pos (at step k, these targets) ends, k moved to its
  // last step; pos when the step glides.
  std::size_t settledEnd(std::size_t pos, std::size_t end, std::size_t step, std::size_t& k, float tc, float tq,
                         float td, const float* cutoffMod, const float* resonanceMod,
                         const float* driveMod) const noexcept;
  void applyReset(double sampleRate) noexcept;
  // The same aim as the last is the common answer, asked step after step inside a held glide:
  // inlined there, it leaves the filter's state in registers.
  float cutoffAim(float base, float cents, double sampleRate) noexcept {
    if (base == aimBase && cents == aimCents && sampleRate == aimRate) [[likely]]
      return aim;
    return newCutoffAim(base, cents, sampleRate);
  }
  float newCutoffAim(float base, float cents, double sampleRate) noexcept;
  // Whether the smoothers rest at these targets and leave the coefficients as they are.
  bool restsAt(float tc, float tq, float td) const noexcept;
  // stepAims' aims from step `from` on, one at a time, a step whose cents are keptCents taking
  // keptAim and one whose resonance input has the bits lastQ taking resonanceTerm; then the
  // kept aim stored, and the plan.
  Plan aimSteps(double sampleRate, std::size_t from, std::size_t steps, const float* cutoffMod,
                const float* resonanceMod, std::array<float, 2>* aims, float baseCutoff, float baseResonance,
                float top, float keptCents, float keptAim, std::uint32_t lastQ, float resonanceTerm,
                bool resonanceHolds) noexcept;
  // Those of four steps or more: the whole fours first, four at a time, then the rest.
  Plan longAims(double sampleRate, std::size_t steps, const float* cutoffMod, const float* resonanceMod,
                std::array<float, 2>* aims, float baseCutoff, float baseResonance, float top, float resonanceTerm,
                bool resonanceHolds) noexcept;
};

namespace detail {

// A stereo pair in the lanes of one vector (GCC's generic vectors: SSE on x86-64, NEON on ARM).
using Pair = float __attribute__((vector_size(8)));

// The cutoff a control step aims at: its modulation (cents) on the base, normalised.
inline float cutoffTarget(float base, float cents, float top) noexcept {
  const float f = base * fastOctaves(cents);
  return (f > top ? top : f >= 20.0f ? f : 20.0f) / 22050.0f;
}

// Four floats, and four 32-bit integers (a comparison's lanes, all bits set where it holds).
using Quad = float __attribute__((vector_size(16)));
using QuadInts = std::int32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Quad splat4(float x) noexcept { return Quad{x, x, x, x}; }

// cutoffTarget of four steps' cents, each lane the same operations in the same order: a step
// aims anew in most slices of a glide, and four at a time cost little more than one.
#if defined(__SSE2__)
// Its constants a whole vector each: GCC makes a known float's four lanes with a load and a
// shuffle every time, where a vector in memory is an operand. The table's address is hidden
// from the optimiser, which would fold the loads back into those splats.
struct alignas(16) AimConstants {
  float scale[4], low[4], high[4], c2[4], c1[4], one[4], floor[4], band[4], hundredth[4];
};
inline constexpr AimConstants aimConstants{{8.3333335e-04f, 8.3333335e-04f, 8.3333335e-04f, 8.3333335e-04f},
                                           {-126.0f, -126.0f, -126.0f, -126.0f},
                                           {127.0f, 127.0f, 127.0f, 127.0f},
                                           {0.33977f, 0.33977f, 0.33977f, 0.33977f},
                                           {0.66023004f, 0.66023004f, 0.66023004f, 0.66023004f},
                                           {1.0f, 1.0f, 1.0f, 1.0f},
                                           {20.0f, 20.0f, 20.0f, 20.0f},
                                           {22050.0f, 22050.0f, 22050.0f, 22050.0f},
                                           {0.01f, 0.01f, 0.01f, 0.01f}};
[[gnu::always_inline]] inline const AimConstants* aimTable() noexcept {
  const AimConstants* k = &aimConstants;
  asm("" : "+r"(k));
  return k;
}
// 0.01 × each lane, the terms a smoother adds for its targets.
[[gnu::always_inline]] inline Quad hundredths(Quad x, const AimConstants* k = aimTable()) noexcept {
  return _mm_mul_ps(_mm_load_ps(k->hundredth), x);
}
// SSE's max and min answer a > b ? a : b and a < b ? a : b, their second operand for a NaN.
[[gnu::always_inline]] inline Quad cutoffTargets(float base, Quad cents, float top,
                                                 const AimConstants* k = aimTable()) noexcept {
  __m128 y = _mm_mul_ps(cents, _mm_load_ps(k->scale));
  y = _mm_max_ps(y, _mm_load_ps(k->low));  // a NaN takes -126, as in fastOctaves
  y = _mm_min_ps(_mm_load_ps(k->high), y);
  __m128i n = _mm_cvttps_epi32(y);
  // -1 where y is below its integer part.
  const __m128 below = _mm_and_ps(_mm_cmplt_ps(y, _mm_setzero_ps()), _mm_cmpneq_ps(_mm_cvtepi32_ps(n), y));
  n = _mm_add_epi32(n, _mm_castps_si128(below));
  const __m128 f = _mm_sub_ps(y, _mm_cvtepi32_ps(n));
  __m128 octaves = _mm_add_ps(_mm_mul_ps(_mm_load_ps(k->c2), f), _mm_load_ps(k->c1));
  octaves = _mm_add_ps(_mm_mul_ps(octaves, f), _mm_load_ps(k->one));
  octaves = _mm_mul_ps(octaves, _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23)));
  const __m128 t = _mm_mul_ps(_mm_set1_ps(base), octaves), ceiling = _mm_set1_ps(top);
  // t >= 20 ? t : 20 is t > 20 ? t : 20 (20 either way where they differ).
  const __m128 over = _mm_cmpgt_ps(t, ceiling), inner = _mm_max_ps(t, _mm_load_ps(k->floor));
  return _mm_div_ps(_mm_or_ps(_mm_and_ps(over, ceiling), _mm_andnot_ps(over, inner)), _mm_load_ps(k->band));
}
#else
[[gnu::always_inline]] inline Quad cutoffTargets(float base, Quad cents, float top) noexcept {
  const Quad low = splat4(-126.0f), high = splat4(127.0f), zero = splat4(0.0f);
  Quad y = cents * splat4(8.3333335e-04f);
  y = y > low ? y : low;  // a NaN fails the test, as in fastOctaves
  y = y > high ? high : y;
  QuadInts n = __builtin_convertvector(y, QuadInts);
  n += (y < zero) & (__builtin_convertvector(n, Quad) != y);  // -1 where y is below its integer part
  const Quad f = y - __builtin_convertvector(n, Quad);
  const Quad octaves =
      ((splat4(0.33977f) * f + splat4(0.66023004f)) * f + splat4(1.0f)) * Quad((n + 127) << 23);
  const Quad t = splat4(base) * octaves, ceiling = splat4(top), floor = splat4(20.0f);
  return (t > ceiling ? ceiling : t >= floor ? t : floor) / splat4(22050.0f);
}
[[gnu::always_inline]] inline Quad hundredths(Quad x) noexcept { return splat4(0.01f) * x; }
#endif

inline float shaped(float in, float d) noexcept {
  const float s = 1.0f + d * (1.0f - std::fabs(in));
  return in * s * s;
}

// S settled direct-form-I sections of one channel (T float) or a stereo pair (T Pair), the
// state as Biquad::Modulator keeps it; each y1 term is added last, so that the recursion's
// chain is one multiply and one subtraction long.
// A coefficient in every lane of one channel (T float) or a stereo pair (T Pair).
template <typename T>
[[gnu::always_inline]] inline T splat(float x) noexcept {
  if constexpr (sizeof(T) == 2 * sizeof(float)) return T{x, x};
  else return x;
}

// The state of S sections as Biquad::Modulator keeps it, into a run's locals and back.
template <int S, typename T>
[[gnu::always_inline]] inline void loadSections(const float (&state)[2][8], T (&x1)[S], T (&x2)[S], T (&y1)[S],
                                                T (&y2)[S]) noexcept {
  constexpr int C = sizeof(T) / sizeof(float);
  const auto lanes = [&](int at) {
    if constexpr (C == 2) return T{state[0][at], state[1][at]};
    else return state[0][at];
  };
  for (int s = 0; s < S; ++s) {
    x1[s] = lanes(4 * s);
    x2[s] = lanes(4 * s + 1);
    y1[s] = lanes(4 * s + 2);
    y2[s] = lanes(4 * s + 3);
  }
}

template <int S, typename T>
[[gnu::always_inline]] inline void storeSections(float (&state)[2][8], const T (&x1)[S], const T (&x2)[S],
                                                 const T (&y1)[S], const T (&y2)[S]) noexcept {
  constexpr int C = sizeof(T) / sizeof(float);
  for (int s = 0; s < S; ++s)
    for (int ch = 0; ch < C; ++ch) {
      const auto lane = [&](const T& x) {
        if constexpr (C == 2) return x[ch];
        else return x;
      };
      state[ch][4 * s] = lane(x1[s]);
      state[ch][4 * s + 1] = lane(x2[s]);
      state[ch][4 * s + 2] = lane(y1[s]);
      state[ch][4 * s + 3] = lane(y2[s]);
    }
}

template <int S, typename T, typename In, typename Out>
[[gnu::always_inline]] inline void steadySections(float (&state)[2][8], const float* c, std::size_t from, std::size_t to, float d,
                           bool shapes, In&& in, Out&& out) noexcept {
  constexpr int C = sizeof(T) / sizeof(float);
  const T b0 = splat<T>(c[0]), b1 = splat<T>(c[1]), b2 = splat<T>(c[2]), a1 = splat<T>(c[3]), a2 = splat<T>(c[4]);
  T x1[S], x2[S], y1[S], y2[S];
  loadSections<S>(state, x1, x2, y1, y2);
  for (std::size_t i = from; i < to; ++i) {
    T v = in(i);
    if (shapes) {
      if constexpr (C == 2) v = T{shaped(v[0], d), shaped(v[1], d)};
      else v = shaped(v, d);
    }
    for (int s = 0; s < S; ++s) {
      const T acc = b0 * v + b1 * x1[s] + b2 * x2[s] - a2 * y2[s];
      const T y = acc - a1 * y1[s];
      x2[s] = x1[s];
      x1[s] = v;
      y2[s] = y1[s];
      y1[s] = y;
      v = y;
    }
    out(i, v);
  }
  storeSections<S>(state, x1, x2, y1, y2);
}

} // namespace detail

// Inlined: a voice asks it of every slice, most often over one or two steps whose count the
// call's constant arguments give.
[[gnu::always_inline]] inline Biquad::Modulator::Plan
Biquad::Modulator::stepAims(double sampleRate, std::size_t frames, std::size_t step, const float* cutoffMod,
                            const float* resonanceMod, std::array<float, 2>* aims, float& d,
                            const bool resonanceHolds) noexcept {
  const auto clamp = [](float x, float lo, float hi) { return x > hi ? hi : x >= lo ? x : lo; };
  if (frames == 0) return Plan::Other;
  AimInputs in;
  if (!aimInputs(sampleRate, in, d)) return Plan::Other;
  if (step == 0) step = frames;
  const std::size_t steps = (frames + step - 1) / step;
  const float resonanceTerm = 0.01f * clamp(in.resonance + resonanceMod[0], 0.0f, 1.0f);
  // A long slice's steps mostly aim anew: four at a time, out of this line.
  if (steps >= 4)
    return longAims(sampleRate, steps, cutoffMod, resonanceMod, aims, in.cutoff, in.resonance, in.top, resonanceTerm,
                    resonanceHolds);
  // A lone step mostly aims where the last did: the kept aim answers it. A kept aim made of
  // another base or rate answers no step: its cents are NaN, which no cents equal.
  if (steps == 1)
    return aimSteps(sampleRate, 0, 1, cutoffMod, resonanceMod, aims, in.cutoff, in.resonance, in.top,
                    in.cutoff == aimBase && sampleRate == aimRate ? aimCents : std::numeric_limits<float>::quiet_NaN(),
                    aim, std::bit_cast<std::uint32_t>(resonanceMod[0]), resonanceTerm, resonanceHolds);
  return fewAims(sampleRate, steps, in, cutoffMod, resonanceMod, aims, resonanceHolds);
}

[[gnu::always_inline]] inline bool Biquad::Modulator::aimInputs(double sampleRate, AimInputs& in, float& d) noexcept {
  const auto clamp = [](float x, float lo, float hi) { return x > hi ? hi : x >= lo ? x : lo; };
  if (type == Type::Off || type > Type::AllPass) return false;
  if (resetPending) applyReset(sampleRate);
  // Without a drive table the drive is one value throughout: it must shape nothing (the
  // kinds up to Notch) and, where it counts, leave the coefficients as they are made. The
  // clamp keeps a zero as it is (either sign) and makes anything else nonzero.
  float td = drive + driveOffset;
  if (type <= Type::Notch) {
    if (td != 0.0f) return false;
  } else {
    td = clamp(td, -1.0f, 1.0f);
    if (std::fabs(td - lastDrive) > 0.001f) return false;
  }
  in.cutoff = cutoff + cutoffOffset;
  in.resonance = resonance + resonanceOffset;
  d = td;
  in.top = detail::topCutoff(sampleRate);
  return true;
}

[[gnu::always_inline]] inline Biquad::Modulator::Plan
Biquad::Modulator::fewAims(double sampleRate, std::size_t steps, const AimInputs& in, const float* cutoffMod,
                           const float* resonanceMod, std::array<float, 2>* aims, const bool resonanceHolds) noexcept {
  const auto clamp = [](float x, float lo, float hi) { return x > hi ? hi : x >= lo ? x : lo; };
  const float baseCutoff = in.cutoff, baseResonance = in.resonance, top = in.top;
  // Two or three steps in one four, each step's terms made from its own inputs, as an aim is a
  // function of its cents alone; the lanes past them, at 0, are not read. Each count has its
  // own line, which loads its steps' inputs and no more.
  using detail::Quad;
  const auto few = [&](auto count) {
    constexpr std::size_t n = decltype(count)::value;
    const auto steps4 = [](const float* x) {
#if defined(__SSE2__)
      // The first two as one 64-bit load: the same lanes in fewer moves than one load each.
      const __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)));
      if constexpr (n > 2) return Quad(_mm_movelh_ps(two, _mm_load_ss(x + 2)));
      else return Quad(two);
#else
      return Quad{x[0], x[1], n > 2 ? x[2] : 0.0f, 0.0f};
#endif
    };
    const Quad targets = detail::cutoffTargets(baseCutoff, steps4(cutoffMod), top);
    const Quad cutoffTerms = detail::hundredths(targets);
    // A resonance that holds makes its one term, only then.
    Quad qTerms;
    if (resonanceHolds) {
      qTerms = detail::splat4(0.01f * clamp(baseResonance + resonanceMod[0], 0.0f, 1.0f));
    } else {
      const Quad zero = detail::splat4(0.0f), one = detail::splat4(1.0f);
      const Quad q = detail::splat4(baseResonance) + steps4(resonanceMod);
      qTerms = detail::splat4(0.01f) * (q > one ? one : q >= zero ? q : zero);
    }
    const Quad lo = __builtin_shufflevector(cutoffTerms, qTerms, 0, 4, 1, 5);
    const Quad hi = __builtin_shufflevector(cutoffTerms, qTerms, 2, 6, 3, 7);
    std::memcpy(&aims[0], &lo, sizeof lo);
    if constexpr (n > 2) std::memcpy(&aims[2], &hi, sizeof(float) * 2);
    aimBase = baseCutoff;
    aimRate = sampleRate;
    aimCents = cutoffMod[n - 1];
    aim = targets[n - 1];
    if (!restsAtAims(aims[0][0], aims[0][1])) return Plan::Glide;
    bool same = true;
    for (std::size_t k = 1; k < n; ++k) same &= aims[k] == aims[0];
    return same ? Plan::Settled : Plan::Glide;
  };
  return steps > 2 ? few(std::integral_constant<std::size_t, 3>{}) : few(std::integral_constant<std::size_t, 2>{});
}

[[gnu::always_inline]] inline Biquad::Modulator::Plan
Biquad::Modulator::aimSteps(double sampleRate, std::size_t from, std::size_t steps, const float* cutoffMod,
                            const float* resonanceMod, std::array<float, 2>* aims, float baseCutoff,
                            float baseResonance, float top, float keptCents, float keptAim, std::uint32_t lastQ,
                            float resonanceTerm, const bool resonanceHolds) noexcept {
  const auto clamp = [](float x, float lo, float hi) { return x > hi ? hi : x >= lo ? x : lo; };
  // Inside a sweep each step aims anew, so the aim, its cents and its term are kept in locals
  // over the steps and stored after them with the base and rate (where the aim was kept, those
  // equal the stored ones). Inside the call an aim is a function of its cents alone, so once
  // made it answers the same cents again (a NaN base or rate stores keys no later call matches).
  float cutoffTerm = 0.01f * keptAim;
  // A row's resonance mostly holds while its cutoff moves: a step whose input has the last
  // one's bits takes its term, and where every step's has, the steps test none.
  const auto run = [&](auto holds) {
    for (std::size_t k = from; k < steps; ++k) {
      const float cents = cutoffMod[k];
      if (cents != keptCents) {
        keptAim = detail::cutoffTarget(baseCutoff, cents, top);
        cutoffTerm = 0.01f * keptAim;
        keptCents = cents;
      }
      if constexpr (!decltype(holds)::value) {
        const std::uint32_t q = std::bit_cast<std::uint32_t>(resonanceMod[k]);
        if (q != lastQ) {
          resonanceTerm = 0.01f * clamp(baseResonance + resonanceMod[k], 0.0f, 1.0f);
          lastQ = q;
        }
      }
      aims[k] = {cutoffTerm, resonanceTerm};
    }
  };
  if (resonanceHolds) run(std::true_type{});
  else run(std::false_type{});
  aimBase = baseCutoff;
  aimRate = sampleRate;
  aimCents = keptCents;
  aim = keptAim;
  // Settled: every step rests where the first does. Steps whose inputs differ but aim alike
  // play as process() would play them, one settled run after another on the same coefficients.
  if (!restsAtAims(aims[0][0], aims[0][1])) return Plan::Glide;
  bool same = true;
  for (std::size_t k = 1; k < steps; ++k) same &= aims[k] == aims[0];
  return same ? Plan::Settled : Plan::Glide;
}

[[gnu::noinline]] inline Biquad::Modulator::Plan
Biquad::Modulator::longAims(double sampleRate, std::size_t steps, const float* cutoffMod, const float* resonanceMod,
                            std::array<float, 2>* aims, float baseCutoff, float baseResonance, float top,
                            float resonanceTerm, const bool resonanceHolds) noexcept {
  // Every step's terms made from its own inputs, the same operations lane by lane; the last
  // one's are then kept for the rest.
  using detail::Quad;
  using detail::splat4;
  const Quad zero = splat4(0.0f), one = splat4(1.0f);
  Quad targets{}, qTerms = splat4(resonanceTerm);
  const std::size_t fours = steps / 4 * 4;
  for (std::size_t k = 0; k < fours; k += 4) {
    Quad cents;
    std::memcpy(&cents, cutoffMod + k, sizeof cents);
    targets = detail::cutoffTargets(baseCutoff, cents, top);
    const Quad cutoffTerms = detail::hundredths(targets);
    if (!resonanceHolds) {
      Quad q;
      std::memcpy(&q, resonanceMod + k, sizeof q);
      q = splat4(baseResonance) + q;
      qTerms = splat4(0.01f) * (q > one ? one : q >= zero ? q : zero);
    }
    const Quad lo = __builtin_shufflevector(cutoffTerms, qTerms, 0, 4, 1, 5);
    const Quad hi = __builtin_shufflevector(cutoffTerms, qTerms, 2, 6, 3, 7);
    std::memcpy(&aims[k], &lo, sizeof lo);
    std::memcpy(&aims[k + 2], &hi, sizeof hi);
  }
  const std::size_t q = resonanceHolds ? 0 : fours - 1;
  return aimSteps(sampleRate, fours, steps, cutoffMod, resonanceMod, aims, baseCutoff, baseResonance, top,
                  cutoffMod[fours - 1], targets[3], std::bit_cast<std::uint32_t>(resonanceMod[q]), qTerms[3],
                  resonanceHolds);
}

template <typename T, typename In, typename Out>
[[gnu::always_inline]] inline void Biquad::Modulator::steadyRun(std::size_t from, std::size_t to, float drive, In&& in, Out&& out) noexcept {
  const bool shapes = drive != 0.0f;  // a drive of 0 shapes nothing
  if (poles == Poles::dB24) detail::steadySections<2, T>(state, c, from, to, drive, shapes, in, out);
  else detail::steadySections<1, T>(state, c, from, to, drive, shapes, in, out);
}

template <typename T, typename In, typename Out>
void Biquad::Modulator::glideStep(double sampleRate, std::size_t from, std::size_t to, float cc, float cq, float d,
                                  In&& in, Out&& out) noexcept {
  if (restsAtAims(cc, cq)) {
    steadyRun<T>(from, to, 0.0f, in, out);
    return;
  }
  const auto run = [&](auto sections) {
    constexpr int S = decltype(sections)::value;
    T x1[S], x2[S], y1[S], y2[S];
    detail::loadSections<S>(state, x1, x2, y1, y2);
    for (std::size_t i = from; i < to; ++i) {
      smoothedCutoff = 0.99f * smoothedCutoff + cc;
      smoothedResonance = 0.99f * smoothedResonance + cq;
      if (std::fabs(smoothedCutoff - lastCutoff) > 0.001f || std::fabs(smoothedResonance - lastResonance) > 0.001f) {
        sectionCoefficients(type, poles, sampleRate, smoothedCutoff, smoothedResonance, d, c);
        lastCutoff = smoothedCutoff;
        lastResonance = smoothedResonance;
        lastDrive = d;
      }
      const T b0 = detail::splat<T>(c[0]), b1 = detail::splat<T>(c[1]), b2 = detail::splat<T>(c[2]);
      const T a1 = detail::splat<T>(c[3]), a2 = detail::splat<T>(c[4]);
      T v = in(i);
      for (int s = 0; s < S; ++s) {
        const T y = b0 * v + b1 * x1[s] + b2 * x2[s] - a1 * y1[s] - a2 * y2[s];
        x2[s] = x1[s];
        x1[s] = v;
        y2[s] = y1[s];
        y1[s] = y;
        v = y;
      }
      out(i, v);
    }
    detail::storeSections<S>(state, x1, x2, y1, y2);
  };
  if (poles == Poles::dB24) run(std::integral_constant<int, 2>{});
  else run(std::integral_constant<int, 1>{});
}

} // namespace KVPlug::Filters

template <>
struct KVPlug::enum_names<KVPlug::Filters::Biquad::Type> {
  static constexpr std::array<std::string_view, 11> names = {"Off",      "LowPass",   "HighPass", "BandPass",
                                                             "Notch",    "LowShelf",  "HighShelf", "Peak",
                                                             "AllPass",  "Acid",      "Tart"};
};

template <>
struct KVPlug::enum_names<KVPlug::Filters::Biquad::Poles> {
  static constexpr std::array<std::string_view, 3> names = {"24dB", "12dB", "6dB"};
};

inline std::string_view KVPlug::Filters::Biquad::typeName(std::size_t position) {
  return enumName(position, enum_names<Type>::names);
}
inline std::string_view KVPlug::Filters::Biquad::polesName(std::size_t position) {
  return enumName(position, enum_names<Poles>::names);
}

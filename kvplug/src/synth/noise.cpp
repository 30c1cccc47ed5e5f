/*
 * Produces noise voices for up to two channels from one 32-bit multiplicative generator per
 * channel. Setup seeds the generators and resets the filters; rendering then writes raw noise to
 * the outputs and, for pink or blue, filters the same range in place. Blue runs the pink filter
 * first and then takes a smoothed copy away. Seeds and filter memory stay in the voice between
 * blocks, so consecutive blocks join without a step, while the seed counter is shared by the
 * voices.
 */
#include <kvplug/synth/noise.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KVPlug::Synth {

std::string_view noiseTypeName(unsigned colour) {
  // Only the low eight bits select the name, so 0x102 gives the same one as 2.
  const unsigned i = colour & 0xffu;
  if (i >= noiseTypeNames.size()) throw std::out_of_range("Invalid noise type");
  return noiseTypeNames[i];
}

// The shift by 33 leaves 31 bits, so the seed lies between 1 and 0x7FFFFFFF and is not negative.
int randomSeed(int& seed) noexcept {
  // SplitMix64 over a shared counter: lock-free, and every caller gets its own value.
  static std::atomic<std::uint64_t> counter{0x5eed5eed5eed5eedULL};
  // fetch_add returns the old count, so the step is added again to get the value this call
  // reserved. Relaxed order is enough, as no other data is published through the counter.
  std::uint64_t z = counter.fetch_add(0x9e3779b97f4a7c15ULL, std::memory_order_relaxed) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  // Odd: a multiplicative generator started from an even seed loses low bits, from 0 is silent.
  seed = int(std::uint32_t(z >> 33) | 1u);
  return seed;
}

void PinkState::clear() noexcept { std::memset(b, 0, sizeof b); }

void BlueState::setup() noexcept {
  pink.clear();
  for (int c = 0; c < 2; ++c) {
    l[c] = 0;
    this->c[c] = Coefficient;
  }
}

namespace {

// One channel or two side by side in the lanes of a register: the same operations per lane.
struct Lanes {
#if defined(__SSE2__)
  __m128 v;
  static Lanes of(float a) noexcept { return {_mm_set1_ps(a)}; }
  static Lanes load(const float* a, const float* b) noexcept { return {_mm_setr_ps(*a, b ? *b : 0.0f, 0.0f, 0.0f)}; }
  void store(float* a, float* b) const noexcept {
    *a = _mm_cvtss_f32(v);
    if (b) *b = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
  }
  friend Lanes operator*(Lanes x, Lanes y) noexcept { return {_mm_mul_ps(x.v, y.v)}; }
  friend Lanes operator+(Lanes x, Lanes y) noexcept { return {_mm_add_ps(x.v, y.v)}; }
  friend Lanes operator-(Lanes x, Lanes y) noexcept { return {_mm_sub_ps(x.v, y.v)}; }
#else
  float v[2];
  static Lanes of(float a) noexcept { return {{a, a}}; }
  static Lanes load(const float* a, const float* b) noexcept { return {{*a, b ? *b : 0.0f}}; }
  void store(float* a, float* b) const noexcept {
    *a = v[0];
    if (b) *b = v[1];
  }
  friend Lanes operator*(Lanes x, Lanes y) noexcept { return {{x.v[0] * y.v[0], x.v[1] * y.v[1]}}; }
  friend Lanes operator+(Lanes x, Lanes y) noexcept { return {{x.v[0] + y.v[0], x.v[1] + y.v[1]}}; }
  friend Lanes operator-(Lanes x, Lanes y) noexcept { return {{x.v[0] - y.v[0], x.v[1] - y.v[1]}}; }
#endif
};

Lanes pair(const float (&b)[2][6], int k, bool two) noexcept {
  const float* second = two ? &b[1][k] : nullptr;
  return Lanes::load(&b[0][k], second);
}

} // namespace

// Sums six one-pole low-pass sections with different decay times, which together make the spectrum
// fall with frequency. Works in place and leaves channels past the second alone.
void pinkFilter(PinkState& st, float* const* buffers, int first, int count, int channels) noexcept {
  const int n = std::min(channels, 2);
  if (n <= 0) return;
  const bool two = n == 2;
  Lanes b0 = pair(st.b, 0, two), b1 = pair(st.b, 1, two), b2 = pair(st.b, 2, two), b3 = pair(st.b, 3, two),
        b4 = pair(st.b, 4, two), b5 = pair(st.b, 5, two);
  const Lanes p5 = Lanes::of(0.25f), g5 = Lanes::of(0.255784f), p4 = Lanes::of(0.62f), g4 = Lanes::of(0.10899f),
              p3 = Lanes::of(0.85f), g3 = Lanes::of(0.090579f), p2 = Lanes::of(0.95f), g2 = Lanes::of(0.048056f),
              p0 = Lanes::of(0.997f), g0 = Lanes::of(0.029591f), p1 = Lanes::of(0.985f), g1 = Lanes::of(0.032534f);
  float* x0 = buffers[0] + first;
  float* x1 = two ? buffers[1] + first : nullptr;
  for (int i = 0; i < count; ++i) {
    const Lanes v = Lanes::load(x0 + i, two ? x1 + i : nullptr);
    // Each section keeps p of its memory and adds g of the input: a steady input of 1 settles b5
    // at 0.255784 / 0.75, about 0.341.
    b5 = p5 * b5 + g5 * v;
    b4 = p4 * b4 + g4 * v;
    b3 = p3 * b3 + g3 * v;
    b2 = p2 * b2 + g2 * v;
    b0 = p0 * b0 + g0 * v;
    b1 = p1 * b1 + g1 * v;
    (((b5 + b4) + b3) + ((b2 + b0) + b1)).store(x0 + i, two ? x1 + i : nullptr);
  }
  // The memories ran in locals and go back for the next block; in mono the second channel's stay
  // as they were.
  const Lanes* all[6] = {&b0, &b1, &b2, &b3, &b4, &b5};
  for (int k = 0; k < 6; ++k) all[k]->store(&st.b[0][k], two ? &st.b[1][k] : nullptr);
}

void blueFilter(BlueState& st, float* const* buffers, int first, int count, int channels) noexcept {
  pinkFilter(st.pink, buffers, first, count, channels);
  const int n = std::min(channels, 2);
  if (n <= 0) return;
  const bool two = n == 2;
  Lanes l = Lanes::load(&st.l[0], two ? &st.l[1] : nullptr);
  const Lanes c = Lanes::load(&st.c[0], two ? &st.c[1] : nullptr);
  const Lanes one = Lanes::of(1.0f), three = Lanes::of(3.0f);
  float* x0 = buffers[0] + first;
  float* x1 = two ? buffers[1] + first : nullptr;
  for (int i = 0; i < count; ++i) {
    const Lanes y = Lanes::load(x0 + i, two ? x1 + i : nullptr);
    // l is updated before the subtraction, so y - l equals c * (y - old l). With c = 0.5, old l =
    // 0 and y = 1, l becomes 0.5 and the output is 1.5.
    l = (one - c) * y + c * l;
    (three * (y - l)).store(x0 + i, two ? x1 + i : nullptr);
  }
  l.store(&st.l[0], two ? &st.l[1] : nullptr);
}

// ---- NoiseOscillator ------------------------------------------------------------------------

namespace {
// The address of the one instance also marks a play state as holding a Voice, which init and
// render test before using the storage.
struct NoiseDeleter final : Oscillator::PlayState::_Deleter {
  void destroy(Oscillator::PlayState&) const noexcept override {}  // plain values only
};
const NoiseDeleter noiseDeleter;
} // namespace

bool NoiseOscillator::init(const DSPContext& context, PlayState& s, Trigger trigger) const noexcept {
  // Nothing of another kind of play is kept.
  if (s.deleter != &noiseDeleter) s.reset();
  const bool r = Oscillator::init(context, s, trigger);
  // A voice that was idle gets fresh seeds and filters. Retriggering a sounding one keeps them, so
  // the noise runs on without a jump.
  if (r || s.deleter != &noiseDeleter) {
    Voice& v = s.emplace<Voice>(noiseDeleter);
    // Must come before the seeds, coefficients and gains, which it would wipe.
    std::memset(&v, 0, sizeof v);
    for (Generator& g : v.generators) randomSeed(g.seed);
    v.pink.clear();
    v.blue.setup();
    for (Generator& g : v.generators) g.gain = 0.5f;
  }
  return r;
}

StartOffsetValue NoiseOscillator::startOffset(const Trigger&, const StartOffsetValue&, const StartOffsetValue&) const {
  return StartOffsetValue(std::in_place_index<0>, 0.0f);
}

RenderResult NoiseOscillator::render(const DSPContext&, float* const* outputs, int offset, int frames, int,
                                     std::uint8_t channels, PlayState& s, short) const noexcept {
  const int n = std::min<int>(channels, 2);
  if (s.deleter != &noiseDeleter || frames <= 0) return {std::uint8_t(n), 0};
  Voice& v = s.as<Voice>();
  for (int c = 0; c < n; ++c) {
    Generator& g = v.generators[c];
    float* out = outputs[c] + offset;
    std::uint32_t seed = std::uint32_t(g.seed);
    const float scale = g.value + g.gain;
    float last = g.last;
    for (int i = 0; i < frames; ++i) {
      // Odd times odd stays odd, so the seed never reaches 0. Unsigned arithmetic is needed
      // because signed overflow is undefined.
      seed *= 16807u;  // wraps in 32 bits
      // Read as signed, the seed maps to -1..1 before scaling: near 0x40000000 it gives about 0.5,
      // and a scale of 0.5 makes that 0.25.
      last = float(std::int32_t(seed)) * 0x1p-31f * scale;
      out[i] = last;
    }
    g.seed = std::int32_t(seed);
    g.last = last;
  }
  if (m_colour == NoiseType::Pink) pinkFilter(v.pink, outputs, offset, frames, n);
  else if (m_colour == NoiseType::Blue) blueFilter(v.blue, outputs, offset, frames, n);
  return {std::uint8_t(n), frames};
}

const Oscillator::Inputs& NoiseOscillator::inputs() const { return noInputs(); }

} // namespace KVPlug::Synth

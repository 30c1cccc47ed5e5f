#include <kvplug/synth/noise.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace KVPlug::Synth {

std::string_view noiseTypeName(unsigned colour) {
  const unsigned i = colour & 0xffu;
  if (i >= noiseTypeNames.size()) throw std::out_of_range("Invalid noise type");
  return noiseTypeNames[i];
}

int randomSeed(int& seed) noexcept {
  // SplitMix64 over a shared counter: lock-free, and every caller gets its own value.
  static std::atomic<std::uint64_t> counter{0x5eed5eed5eed5eedULL};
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

void pinkFilter(PinkState& st, float* const* buffers, int first, int count, int channels) noexcept {
  const int n = std::min(channels, 2);
  for (int ch = 0; ch < n; ++ch) {
    float* x = buffers[ch] + first;
    float b0 = st.b[ch][0], b1 = st.b[ch][1], b2 = st.b[ch][2], b3 = st.b[ch][3], b4 = st.b[ch][4], b5 = st.b[ch][5];
    for (int i = 0; i < count; ++i) {
      const float v = x[i];
      b5 = 0.25f * b5 + 0.255784f * v;
      b4 = 0.62f * b4 + 0.10899f * v;
      b3 = 0.85f * b3 + 0.090579f * v;
      b2 = 0.95f * b2 + 0.048056f * v;
      b0 = 0.997f * b0 + 0.029591f * v;
      b1 = 0.985f * b1 + 0.032534f * v;
      x[i] = ((b5 + b4) + b3) + ((b2 + b0) + b1);
    }
    st.b[ch][0] = b0;
    st.b[ch][1] = b1;
    st.b[ch][2] = b2;
    st.b[ch][3] = b3;
    st.b[ch][4] = b4;
    st.b[ch][5] = b5;
  }
}

void blueFilter(BlueState& st, float* const* buffers, int first, int count, int channels) noexcept {
  pinkFilter(st.pink, buffers, first, count, channels);
  const int n = std::min(channels, 2);
  for (int ch = 0; ch < n; ++ch) {
    float* x = buffers[ch] + first;
    float l = st.l[ch];
    const float c = st.c[ch];
    for (int i = 0; i < count; ++i) {
      const float y = x[i];
      l = (1.0f - c) * y + c * l;
      x[i] = 3.0f * (y - l);
    }
    st.l[ch] = l;
  }
}

// ---- NoiseOscillator ------------------------------------------------------------------------

namespace {
struct NoiseDeleter final : Oscillator::PlayState::_Deleter {
  void destroy(Oscillator::PlayState&) const noexcept override {}  // plain values only
};
const NoiseDeleter noiseDeleter;
} // namespace

bool NoiseOscillator::init(const DSPContext& context, PlayState& s, Trigger trigger) const {
  // Nothing of another kind of play is kept.
  if (s.deleter != &noiseDeleter) s.reset();
  const bool r = Oscillator::init(context, s, trigger);
  if (r || s.deleter != &noiseDeleter) {
    Voice& v = s.emplace<Voice>(noiseDeleter);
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
                                     std::uint8_t channels, PlayState& s, short) const {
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
      seed *= 16807u;  // wraps in 32 bits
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

const Oscillator::Inputs& NoiseOscillator::inputs() const {
  static const Inputs none;
  return none;
}

} // namespace KVPlug::Synth

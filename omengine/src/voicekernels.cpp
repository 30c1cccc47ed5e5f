#include <omengine/voicekernels.h>


#include <cmath>
#include <random>
#include <stdexcept>
#include <variant>

namespace OMEngine {

namespace {

// Block by block: the target first, then per sample one smoother step and f(frame, value).
// The smoother is worked on in a copy: through the reference every step would be stored and
// loaded again, since the buffers f writes might alias it.
template <typename F>
void blocks(Smoother& smoother, const float* perBlock, float base, std::size_t frames, F&& f) noexcept {
  Smoother s = smoother;
  for (std::size_t pos = 0, b = 0; pos < frames; ++b) {
    s.target = base + perBlock[b];
    const std::size_t end = frames - pos < controlBlock ? frames : pos + controlBlock;
    const std::size_t first = pos;
    s.current = settleOver(s.current, 0.99f, 0.01f * s.target, std::int32_t(end - pos),
                           [&](std::int32_t i, float v) { f(first + std::size_t(i), v); });
    pos = end;
  }
  smoother = s;
}

inline void put(float& out, float v, Mix mix) noexcept {
  if (mix == Mix::Add) out += v;
  else out = v;
}

inline float unit(float x) noexcept { return x > 1 ? 1 : x >= 0 ? x : 0; }

} // namespace

float rampSteps(float x, float step, float* out, std::int32_t n) noexcept {
  const std::int32_t m = n < std::int32_t(controlBlock) ? n : std::int32_t(controlBlock);
  if (m <= 0) return x;
  // Value k is right when value k - 1 is and one step leads from it to k; the start is x. With
  // a step other than zero no sum is -0, so equal values are equal bits; NaN fails the
  // comparison, so a ramp that is not finite goes the serial way. Value k - 1 is worked out
  // again by the same expression rather than read back: a load straddling the stores just
  // made would wait for them.
  const float d = (x + step) - x;
  int wrong = int(step == 0);
  for (std::int32_t k = 0; k < m; ++k) {
    const float before = x + float(k) * d, value = x + float(k + 1) * d;
    out[k] = value;
    wrong |= int(!(before + step == value));
  }
  if (wrong) {
    for (std::int32_t k = 0; k < m; ++k) out[k] = x += step;
    return x;
  }
  return out[m - 1];
}

void applyGain(Smoother& s, const float* perBlock, float base, ChannelsAt src, ChannelsAt dst, std::size_t frames,
               Mix mix) noexcept {
  const float* l = src.channels[0] + src.start;
  const float* r = src.count > 1 ? src.channels[1] + src.start : l;
  float* outL = dst.channels[0] + dst.start;
  float* outR = dst.count > 1 ? dst.channels[1] + dst.start : nullptr;
  if (src.count > 1 && !outR) {
    blocks(s, perBlock, base, frames, [&](std::size_t i, float g) { put(outL[i], (l[i] + r[i]) * g * 0.5f, mix); });
  } else if (outR) {
    blocks(s, perBlock, base, frames, [&](std::size_t i, float g) {
      const float a = g * l[i], b = g * r[i];
      put(outL[i], a, mix);
      put(outR[i], b, mix);
    });
  } else {
    blocks(s, perBlock, base, frames, [&](std::size_t i, float g) { put(outL[i], g * l[i], mix); });
  }
}

void copyStepping(Smoother& s, const float* perBlock, float base, ChannelsAt src, ChannelsAt dst,
                  std::size_t frames) noexcept {
  const float* in = src.channels[0] + src.start;
  float* out = dst.channels[0] + dst.start;
  blocks(s, perBlock, base, frames, [&](std::size_t i, float) { out[i] = in[i]; });
}

void applyPan(Smoother& s, const float* perBlock, float base, ChannelsAt src, ChannelsAt dst,
              std::size_t frames) noexcept {
  const float* l = src.channels[0] + src.start;
  const float* r = src.count > 1 ? src.channels[1] + src.start : l;
  float* outL = dst.channels[0] + dst.start;
  float* outR = dst.count > 1 ? dst.channels[1] + dst.start : nullptr;
  if (src.count == 1 && !outR) {
    copyStepping(s, perBlock, base, src, dst, frames);
  } else if (!outR) {
    blocks(s, perBlock, base, frames,
           [&](std::size_t i, float p) { outL[i] = (l[i] * unit(1 - p) + r[i] * unit(1 + p)) * 0.5f; });
  } else {
    blocks(s, perBlock, base, frames, [&](std::size_t i, float p) {
      const float a = l[i] * unit(1 - p), b = r[i] * unit(1 + p);
      outL[i] = a;
      outR[i] = b;
    });
  }
}

void levelScale(const float* in, float gain, float* out, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const float v = gain * in[i];
    out[i] = v > 64 ? 64 : v >= 0 ? v : 0;
  }
}

void levelProduct(const float* a, const float* b, float* out, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void levelSum(const float* a, const float* b, float* out, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void setTargets(Smoother* s, const float* values, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) s[i].target = values[i];
}

KVPlug::StartOffset::Value modulateStart(const KVPlug::StartOffset::Value& start, float m) {
  using V = KVPlug::StartOffset::Value;
  auto lim = [](float x, float hi) { return x > hi ? hi : x >= 0 ? x : 0.0f; };
  switch (start.index()) {
  case 0: return V(std::in_place_index<0>, lim(std::get<0>(start) + m, 100000));
  case 1: return V(std::in_place_index<1>, lim(std::get<1>(start) + m, 100));
  case 2: return V(std::in_place_index<2>, lim(std::get<2>(start) + m, 100));
  case 3: {
    const double t = std::trunc(double(m));
    const auto d = std::isfinite(t) && std::fabs(t) < 2147483648.0 ? std::int32_t(t) : 0;
    return V(std::in_place_index<3>, std::uint32_t(std::get<3>(start) + std::uint32_t(d)));
  }
  default: throw std::bad_variant_access();
  }
}

std::atomic<std::uint32_t>& randomSourceSeed() {
  static std::atomic<std::uint32_t> seed{[] {
    std::random_device rd;
    return std::uint32_t(rd()) | 1u;
  }()};
  return seed;
}

float nextRandom(std::atomic<std::uint32_t>& seed) noexcept {
  const std::uint32_t r = seed.load(std::memory_order_relaxed) * 16807u;
  seed.store(r, std::memory_order_relaxed);
  return float(std::int32_t(r)) * (1.0f / 2147483648.0f);
}

std::array<float*, 4> channelView(std::vector<float>& buffer, std::int64_t stride, std::int64_t offset,
                                  std::size_t first) {
  std::array<float*, 4> out{};
  const auto size = std::int64_t(buffer.size());
  for (std::size_t i = 0; i < 4; ++i) {
    const std::int64_t at = std::int64_t(first + i) * stride + offset;
    if (stride <= 0 || at < 0 || at + stride > size) throw std::out_of_range("buffer");
    out[i] = buffer.data() + at;
  }
  return out;
}

} // namespace OMEngine

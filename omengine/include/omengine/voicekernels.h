// The sample-level stages of a voice: smoothed gain and pan over 32-sample blocks (each block
// with its own modulation value), and the small routines the voice's start and render use.
// Everything here is noexcept and allocates nothing, except the channel view's error.
#pragma once

#include <omengine/curveref.h>

#include <kvplug/param/enumtext.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace OMEngine {

inline constexpr std::size_t controlBlock = 32;

// A one-pole glide towards the target, one step per sample: about 100 samples' time constant.
// A one-pole step x <- a x + c run over n samples with f(i, x) after each. Once a step leaves x
// where it is, it stays there: the rest of the run calls f without stepping, so a settled
// smoother costs no chain of dependent operations, and every value is what stepping gives.
// settleThen hands the settled rest, samples from .. n - 1, to rest(from, x) in one call, so
// that a stage may run it as a plain loop per channel.
template <typename F, typename R>
inline float settleThen(float x, float a, float c, std::int32_t n, F&& f, R&& rest) noexcept {
  std::int32_t i = 0;
  for (; i < n; ++i) {
    const float next = a * x + c;
    if (next == x) break;
    x = next;
    f(i, x);
  }
  if (i < n) rest(i, x);
  return x;
}
template <typename F>
inline float settleOver(float x, float a, float c, std::int32_t n, F&& f) noexcept {
  return settleThen(x, a, c, n, f, [&](std::int32_t from, float v) {
    for (std::int32_t i = from; i < n; ++i) f(i, v);
  });
}

// n steps x <- x + step (n at most controlBlock), each value written to out[0..n); answers the
// last. Every value is the serial sum's own: a ramp x + k × d is tried first and kept only when
// each of its values is one step from the one before, checked side by side, so only a ramp
// that fails that check pays for the chain of dependent additions.
float rampSteps(float x, float step, float* out, std::int32_t n) noexcept;

struct Smoother {
  float current = 0;
  float coefficient = 0.99f;
  float target = 0;
  float step() noexcept { return current = 0.99f * current + 0.01f * target; }
};

// Channels (1 or 2) and the frame at which the stage starts in them.
struct ChannelsAt {
  float* const* channels;
  std::size_t start;
  std::uint8_t count;
};

enum class Mix : std::uint8_t { Write, Add };

// dst = (or +=) gain × src for frames [0, frames), block b gliding towards base + perBlock[b].
// Mono into stereo feeds both sides; stereo into mono is halved.
void applyGain(Smoother& s, const float* perBlock, float base, ChannelsAt src, ChannelsAt dst, std::size_t frames,
               Mix mix) noexcept;
// Copies mono unchanged while the smoother still steps.
void copyStepping(Smoother& s, const float* perBlock, float base, ChannelsAt src, ChannelsAt dst,
                  std::size_t frames) noexcept;
// The balance law: centre leaves both sides at full level, each side falls linearly towards
// the other end. Mono to mono copies.
void applyPan(Smoother& s, const float* perBlock, float base, ChannelsAt src, ChannelsAt dst,
              std::size_t frames) noexcept;

void levelScale(const float* in, float gain, float* out, std::size_t n) noexcept;  // limited to 0..64
void levelProduct(const float* a, const float* b, float* out, std::size_t n) noexcept;
void levelSum(const float* a, const float* b, float* out, std::size_t n) noexcept;
void setTargets(Smoother* s, const float* values, std::size_t n) noexcept;
inline float clamp2(float x) noexcept { return x > 2 ? 2 : x >= -2 ? x : -2; }
inline bool inRange(std::int8_t v, std::int8_t lo, std::int8_t hi) noexcept { return lo <= v && v <= hi; }

// The start moved by m in its own unit; frames take m truncated and are not limited.
// std::bad_variant_access for a start without a value.
KVPlug::StartOffset::Value modulateStart(const KVPlug::StartOffset::Value& start, float m);

namespace detail {
template <typename M>
float readTable(const M& curve, float pos) noexcept {
  constexpr std::size_t mask = M::size - 1;
  if (!(pos >= 0)) pos = 0;
  const float top = float(M::size - 1);
  if (pos > top) pos = top;
  const auto i = std::size_t(pos);
  const float f = pos - float(i);
  const float a = curve.values[i & mask], b = curve.values[(i + 1) & mask];
  return (a + (b - a) * f) / 127.0f;
}
} // namespace detail

// The curve at x (-1..1, or 0..1 for the velocity curve), between neighbouring entries. Inline:
// note starts read a curve for every axis and row.
inline float lookup(const ModCurve& curve, float x) noexcept {
  return detail::readTable(curve, (x + 1) * 0.5f * 255.0f);
}
inline float lookup(const VelocityCurve& curve, float x) noexcept { return detail::readTable(curve, x * 127.0f); }

// The detune in cents of unison voice u of n for a spread (with its modulation) in cents:
// centred, -spread/2 to +spread/2; a single voice plays in tune.
inline float unisonDetune(std::size_t u, std::size_t n, float spread) noexcept {
  return n < 2 ? 0.0f : -spread * 0.5f + float(u) * spread / float(n - 1);
}

// The rotating detune of cyclic unison spread at phase x (one cycle per unit), -0.5..0.5 of
// the spread: a rounded triangle, +0.5 at x = 0, 0 at a quarter, -0.5 at a half.
inline float unisonCycle(double x) noexcept {
  const double y = x - (std::floor(x + 0.25) + 0.25);
  return float((std::fabs(y) - 0.5) * 8.0 * y);
}

// The next value of the shared random source in -1..1.
float nextRandom(std::atomic<std::uint32_t>& seed) noexcept;
// The process-wide seed of the random source (note random values, the Random modulation
// source), drawn once from the system's entropy; the first call may throw what
// std::random_device throws.
std::atomic<std::uint32_t>& randomSourceSeed();

// Four channels of a scratch buffer, `stride` samples apart from `offset`; std::out_of_range
// "buffer" when a channel would leave less than one stride before the buffer's end.
std::array<float*, 4> channelView(std::vector<float>& buffer, std::int64_t stride, std::int64_t offset,
                                  std::size_t first);

} // namespace OMEngine

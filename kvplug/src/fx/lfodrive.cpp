// The effects' LFO.
#include <kvplug/fx/lfodrive.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::FX {

namespace {
constexpr double Cycle = 4294967296.0;
std::uint32_t truncated(double x) noexcept {
  if (!(x > -9.2e18 && x < 9.2e18)) return 0;
  return std::uint32_t(std::uint64_t(std::int64_t(x)));
}
} // namespace

void LfoDrive::start(double sampleRate, float startPhase) noexcept {
  using Modulation::LFO;
  state = LFO::State();
  depthOffset = 0;
  value = 0;
  depth = 0;
  rateOffset = 0;
  table = &LFO::waveTable(LFO::Type::Sinus);
  LFO settings;
  settings.pos = startPhase;
  LFO::Timing timing;
  timing.sampleRate = sampleRate;
  LFO::setRate(state, timing, settings, 1.0f);
  LFO::start(state, timing, settings, {});
}

void LfoDrive::update(double sampleRate, float rate, float newDepth) noexcept {
  const float r = std::clamp(rate, 0.0f, 500.0f);
  depth = newDepth;
  state.phase.scale = Cycle * (1.0 / sampleRate);
  state.phase.increment = truncated(double(r) * state.phase.scale);
  table = &Modulation::LFO::waveTable(Modulation::LFO::Type::Sinus);
  value = current();
}

void LfoDrive::control(float rate, float depthChange) noexcept {
  rateOffset = std::clamp(rate, -500.0f, 500.0f);
  depthOffset = std::clamp(depthChange, -1.0f, 1.0f);
}

float LfoDrive::at(std::uint32_t shift) const noexcept { return current(shift); }

float LfoDrive::current(std::uint32_t shift) const noexcept {
  const std::uint32_t p = state.phase.phase + shift;
  const std::size_t i = p >> 24;
  const float f = float(p & 0xffffffu) * (1.0f / 16777216.0f);
  const auto& t = *table;
  const float v = t[i] + (t[(i + 1) & 255] - t[i]) * f;
  return v * (depth + depthOffset) * state.fadeLevel * state.fadeLevel;
}

float LfoDrive::next() noexcept {
  value = current();
  state.phase.phase += truncated(double(rateOffset) * state.phase.scale) + state.phase.increment;
  if (state.fadeStep > 0) {
    state.fadeLevel += state.fadeStep;
    if (state.fadeLevel >= 1) {
      state.fadeLevel = 1;
      state.fadeStep = 0;
    }
  }
  return value;
}

} // namespace KVPlug::FX

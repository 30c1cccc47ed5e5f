// The effects' LFO.
#include <kvplug/fx/lfodrive.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::FX {

namespace {
// Drives one sine LFO whose phase counts 2^32 to the cycle: start resets it, update sets rate and
// depth, and control stores clamped offsets to both.
constexpr double Cycle = 4294967296.0;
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
  // Example: 1 Hz at 48000 Hz gives an increment of 89478.
  state.phase.increment = truncated(double(r) * state.phase.scale);
  table = &Modulation::LFO::waveTable(Modulation::LFO::Type::Sinus);
  // Taken last, so that the new depth and table are already in place.
  value = current();
}

void LfoDrive::control(float rate, float depthChange) noexcept {
  rateOffset = std::clamp(rate, -500.0f, 500.0f);
  depthOffset = std::clamp(depthChange, -1.0f, 1.0f);
}

} // namespace KVPlug::FX

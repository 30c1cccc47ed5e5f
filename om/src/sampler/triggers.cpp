/*
 * Decides for each audio block whether the sampler records, and computes the channel counts and
 * velocities used around that. Triggers::decide applies the triggers in a fixed order: transport,
 * level, controller, key, then the end frame, so a later one overrides an earlier one. It writes
 * the outcome back to the switches and remembers the last controller and key states to react to
 * changes only.
 */
#include <om/sampler/triggers.h>

#include <algorithm>
#include <cmath>

namespace OM::Sampling {

int recordedChannels(const BusTable& table, std::int32_t bus, bool afterRender, int wanted) noexcept {
  const auto inputs = std::int64_t(table.inputs.size());
  const auto outputs = std::int64_t(table.outputs.size());
  if (bus < 0 || bus >= inputs + outputs) return 0;
  // Buses are numbered inputs first: with 2 inputs and 3 outputs, bus 3 is output 1. Outputs count
  // only after rendering and inputs only before it.
  const bool isOutput = bus >= inputs;
  if (isOutput != afterRender) return 0;
  const int has = isOutput ? table.outputs[std::size_t(bus - inputs)] : table.inputs[std::size_t(bus)];
  return std::clamp(std::min(wanted, has), 0, 2);
}

std::uint8_t noteVelocity(int e, int p, std::int32_t percent) noexcept {
  // Runs from p at 0 percent to e at 100 and rounds up: 0 to 127 at 50 percent is 63.5, so 64.
  const double v = std::ceil(double(p) + double(e - p) * double(percent) / 100.0);
  return std::uint8_t(std::clamp(v, 0.0, 127.0));
}

Decision Triggers::decide(Switches& s, const SamplerPreset& settings, const BlockState& block, std::int64_t position,
                          std::int64_t endFrame) noexcept {
  Decision d;
  if (block.channels <= 0) return d;
  const bool previous = m_active;
  m_active = s.recording;
  if (s.triggerTransport) s.recording = m_active = block.playing;
  d.startingTest = s.test && !previous;
  d.meters = s.listen || s.triggerThreshold || m_active || d.startingTest;

  // Noted before the loop below clears the switch, so the block that fires still reports as armed.
  d.levelArmed = s.triggerThreshold;
  if (s.triggerThreshold && ((!m_active && settings.mode == SamplerPreset::Mode::Record) ||
                             (m_active && settings.mode == SamplerPreset::Mode::MidiGen))) {
    for (int c = 0; c < std::min(block.channels, 2); ++c) {
      if (block.levels[std::size_t(c)] >= settings.threshold) {
        m_active = s.recording = true;
        s.triggerThreshold = false;  // one-shot
        d.levelFired = true;
        break;
      }
    }
  }
  if (s.triggerCC && block.controller >= 0) {
    const bool state = (block.controller & 0x7F) > 63;
    // Only a change acts; a pedal held at 100 does not restart a recording that was stopped by
    // other means.
    if (state != m_lastController) {
      m_lastController = state;
      m_active = s.recording = state;
    }
  }
  if (s.triggerKey && block.hasTriggerKey && block.keyHeld != m_lastKey) {
    m_lastKey = block.keyHeld;
    m_active = s.recording = block.keyHeld;
  }
  // Comes last so that no trigger can carry the recording past its end; 0 means no end is set.
  if (endFrame != 0 && position >= endFrame) m_active = s.recording = false;
  if (!m_active && !d.startingTest) {
    d.stop = previous || m_testRunning;
    return d;
  }
  m_testRunning = d.startingTest;
  d.record = true;
  return d;
}

} // namespace OM::Sampling

// What the sampler decides for one audio block: which channels of which bus it records, whether a
// take runs, starts or ends (by hand, host transport, level, controller or key), and the velocity of
// a generated note. Plain values in and out, so the audio thread runs it without allocating and
// every rule can be checked without a host.
#pragma once

#include <om/presets/samplerpreset.h>

#include <array>
#include <cstdint>
#include <span>

namespace OM::Sampling {

// The channels to record of bus `bus` in a block's phase (false: before the render, for input
// buses; true: after it, for output buses). The table lists the input buses' channel counts, then
// the output buses'. A bus index outside the table records nothing.
struct BusTable {
  std::span<const int> inputs;
  std::span<const int> outputs;
};
int recordedChannels(const BusTable& table, std::int32_t bus, bool afterRender, int wanted) noexcept;

// ⌈p + (e − p) × percent / 100⌉ within 0..127: e the sequence's velocity, p the one last sent for
// the same key in this block (0 if none).
std::uint8_t noteVelocity(int e, int p, std::int32_t percent) noexcept;

struct Switches {
  bool listen = false, triggerThreshold = false, triggerTransport = false, recording = false;
  bool triggerCC = false, triggerKey = false, test = false;
  bool any() const noexcept {
    return listen || triggerThreshold || triggerTransport || recording || triggerCC || triggerKey || test;
  }
};

// What the block shows the triggers.
struct BlockState {
  bool playing = false;       // the host transport
  int controller = -1;        // the trigger controller's value on the trigger channel; -1: none
  bool keyHeld = false;       // the trigger key is down; only read when there is a trigger key
  bool hasTriggerKey = false;
  std::array<float, 2> levels{};  // the meters updated with this block (linear); kept if `meters`
  int channels = 0;               // recorded channels
};

struct Decision {
  bool record = false;        // go on with the block (else return, after a stop if asked)
  bool stop = false;          // call stop: a take or test has just ended
  bool startingTest = false;
  bool meters = false;        // update the meters with this block
  bool levelFired = false;
  bool levelArmed = false;    // the level trigger was on for this block
};

class Triggers {
public:
  // The block's decision; changes the switches and the trigger memory as the triggers fire.
  // `endFrame` 0 means none.
  Decision decide(Switches& s, const SamplerPreset& settings, const BlockState& block, std::int64_t position,
                  std::int64_t endFrame) noexcept;
  // After stop() with every trigger reset.
  void reset() noexcept { m_active = false; m_testRunning = false; }
  bool active() const noexcept { return m_active; }
  bool testRunning() const noexcept { return m_testRunning; }

private:
  bool m_active = false;
  bool m_testRunning = false;
  bool m_lastController = false;
  bool m_lastKey = false;
};

} // namespace OM::Sampling

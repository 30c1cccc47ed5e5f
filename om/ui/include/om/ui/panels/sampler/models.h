// The value models of the sampler editor's controls: each reads one field of the sampler (its
// settings, switches, triggers or meters) and writes it back through the sampler, whose setters
// take the plug-in mutex the audio thread holds for a block, so a block never sees a field half
// written. Settings models are re-read on the editor's events; the switches that the sampler
// changes by itself, and the meters, on the idle ticks after the sampler moved (SamplerPolls).
// UI thread only.
#pragma once

#include <om/sampler/sampler.h>
#include <om/ui/core/editor.h>

#include <kvplug/uix/automated.h>
#include <kvui/models/valuemodel.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace OM::Ui::SamplerModels {

using Number = std::shared_ptr<KVUi::NumberModel>;
using Value = std::shared_ptr<KVUi::ValueModel>;

// Polls its models on an idle tick when the sampler's change count moved since the last.
class SamplerPolls : public KVPlug::BasicPollSource {
public:
  explicit SamplerPolls(const Sampler& sampler) : m_sampler(sampler), m_seen(sampler.changes()) {}
  void tick();

private:
  const Sampler& m_sampler;
  std::uint64_t m_seen;
};

// The mode column: on while Mode is `mode`; on stores it, off changes nothing.
Number mode(const Editor& editor, Sampler& sampler, SamplerPreset::Mode mode);
// Percent 0..100, reset 75; typed text is a whole number limited to the range.
Number velocity(const Editor& editor, Sampler& sampler);
Number rootFromKey(const Editor& editor, Sampler& sampler);

// The key axis (axis 0): keys 0..127 (a stored byte with bit 7 reads 0); the step 1..24 (0
// reads 1, more than 24 reads 24; typed 0 stores 1, typed 25 or more or a negative number 24).
Number keyHigh(const Editor& editor, Sampler& sampler);
Number keyLow(const Editor& editor, Sampler& sampler);
Number keyStep(const Editor& editor, Sampler& sampler);
// The free axes 1 and 2: values 0..127 and their type with its controller.
Number axisHigh(const Editor& editor, Sampler& sampler, std::size_t axis);
Number axisLow(const Editor& editor, Sampler& sampler, std::size_t axis);
Number axisSteps(const Editor& editor, Sampler& sampler, std::size_t axis);
Value axisType(const Editor& editor, Sampler& sampler, std::size_t axis);
// Milliseconds 0..100000.
Number hold(const Editor& editor, Sampler& sampler);
Number release(const Editor& editor, Sampler& sampler);
Number gap(const Editor& editor, Sampler& sampler);

// After recording.
Number layout(const Editor& editor, Sampler& sampler);
Number destination(const Editor& editor, Sampler& sampler);  // "Group" 0, "Program" 1
Number extend(const Editor& editor, Sampler& sampler);
Number loopDetect(const Editor& editor, Sampler& sampler);
Number trim(const Editor& editor, Sampler& sampler);
Number pitchDetect(const Editor& editor, Sampler& sampler);
Number crossfade(const Editor& editor, Sampler& sampler);  // a level 0..1, reset 1
Number mapKey(const Editor& editor, Sampler& sampler, bool high);
Number mapVelocity(const Editor& editor, Sampler& sampler, bool high);
Value namePattern(const Editor& editor, Sampler& sampler);

// Input.
Number bus(const Editor& editor, Sampler& sampler);
// Gains 0..2 (reset 1) on the meters' decibel scale, -60 dB at 0, +6 dB at 100000; the
// threshold's text is in decibels. A meter refuses writes ("read-only value").
Number threshold(const Editor& editor, Sampler& sampler);
Number meter(SamplerPolls& polls, Sampler& sampler, int channel);
// On for NumChannels 1; on stores 1, off 2.
Number mono(const Editor& editor, Sampler& sampler);

// The switches, through the sampler's setters (they throw "Invalid host sample rate: " without a
// host rate). Listen shows on while Listen or the level trigger is on, and writes Listen.
Number listen(const Editor& editor, Sampler& sampler);
Number test(SamplerPolls& polls, Sampler& sampler);
Number triggerThreshold(SamplerPolls& polls, Sampler& sampler);
Number triggerTransport(SamplerPolls& polls, Sampler& sampler);
Number recording(SamplerPolls& polls, Sampler& sampler);
Number triggerCC(const Editor& editor, Sampler& sampler);
Number triggerKey(const Editor& editor, Sampler& sampler);
// The MIDI triggers' channel ("1".."16", "Omni"), controller (0..127) and key (0..127); the
// controller and key are not polled.
Number triggerChannel(const Editor& editor, Sampler& sampler);
Number triggerController(Sampler& sampler);
Number triggerKeyNumber(Sampler& sampler);

} // namespace OM::Ui::SamplerModels

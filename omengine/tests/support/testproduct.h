// A small product over the engine for tests: one channel strip, one layer and one region
// playing a sine made by a synth oscillator, a stereo output bus (0), a stereo FX bus (1) and a channel's controllers.
#pragma once

#include <omengine/voice.h>

#include <kvplug/fx/arpeggiator.h>
#include <kvplug/synth/synthosc.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace OMEngine::Testing {

class TestSource final : public OscillatorSource {
public:
  bool reverse() const override { return false; }
  std::uint8_t oscillatorFlags() const override { return 0; }
  Tuning tuning(Midi::Note, std::size_t) const override { return {root, fine}; }
  // The synth sine plays 440 Hz at pitch 0: key 69 is its root.
  std::int8_t root = 69;
  std::int8_t fine = 0;
};

class TestRegion final : public SourceMapping {
public:
  OscillatorSource& source() override { return src; }
  const SoundParameterOffsets* soundOffsets() const override { return offsets ? &*offsets : nullptr; }
  TestSource src;
  std::optional<SoundParameterOffsets> offsets;
};

class TestLayer final : public Layer {
public:
  SourceMapping* findRegionIf(const std::function<bool(SourceMapping&)>& f) override {
    return f(region) ? &region : nullptr;
  }
  SourceMapping* findRegion(Midi::Note, std::size_t& cursor) override { return cursor++ == 0 ? &region : nullptr; }
  std::size_t regionPosition(const SourceMapping&, Midi::Note) const override { return 0; }
  const Modulation::Entry* modulation() const override { return rows.data(); }
  const SoundParameters* soundParameters() const override { return &sound; }
  void boundsInto(Midi::Bounds& out) const override { out = {{0, 0}, {127, 127}}; }
  bool isMuted() const override { return false; }

  SoundParameters sound;
  std::array<Modulation::Entry, Modulation::matrixSize> rows{};
  TestRegion region;
};

class TestStrip final : public ChannelStrip {
public:
  TestStrip() : ChannelStrip(Midi::Channel(0), 0) {}
  bool isMuted() const override { return muted; }
  bool isReal() const override { return true; }
  const Midi::Bounds* boundsRef() const override { return &range; }
  Layer* forEachLayer(const std::function<bool(Layer&)>& f) override { return f(layer) ? &layer : nullptr; }
  const Midi::Bounds* programBounds() const override { return &range; }
  KVPlug::FX::Arpeggiator& arpeggiator() override { return arp; }
  bool arpeggiatorOn() const override { return false; }
  bool arpeggiatorHold() const override { return false; }

  bool muted = false;
  Midi::Bounds range{{0, 0}, {127, 127}};
  TestLayer layer;
  KVPlug::FX::Arpeggiator arp;
};

class TestProduct final : public Plugin {
public:
  explicit TestProduct(double sampleRate = 48000, std::int32_t block = 8192) {
    context.sampleRate = sampleRate;
    context.samplePeriod = 1.0 / sampleRate;
    context.rateRatio = KVPlug::kReferenceRate / sampleRate;
    context.inverseRateRatio = sampleRate / KVPlug::kReferenceRate;
    maxBlockSize = block;
    for (auto& b : out) b.assign(std::size_t(block), 0.0f);
    ptrs = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
  }

  const KVPlug::Synth::Oscillator* createOscillator(const Playing&, const KVPlug::Synth::Oscillator::Trigger&) override {
    ++created;
    return &sine;
  }
  bool canContinue(const Voice&, const Playing&) const override { return continues; }
  std::uint8_t controller(Midi::Channel, std::uint8_t number) const noexcept override { return controllers[number & 127]; }
  Bus bus(std::int32_t index) noexcept override {
    return index == 0 || index == 1 ? Bus{2, ptrs.data() + 2 * index} : Bus{};
  }
  void voiceStopped(Voice&) noexcept override { ++stopped; }

  // Renders `frames` frames of the voice into cleared buses.
  void renderBlock(Voice& v, std::int32_t frames) {
    for (auto& b : out) std::fill(b.begin(), b.end(), 0.0f);
    v.render(*this, 0, frames);
  }

  KVPlug::Synth::SynthOscillator sine{KVPlug::Synth::OscillatorType::Sine};
  std::array<std::uint8_t, 128> controllers{};
  // Bus 0 left and right, then bus 1.
  std::array<std::vector<float>, 4> out;
  std::array<float*, 4> ptrs{};
  bool continues = false;
  int created = 0;
  int stopped = 0;
};

} // namespace OMEngine::Testing

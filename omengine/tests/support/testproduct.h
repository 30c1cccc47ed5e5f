// A small product over the engine for tests: channel strips (channel, transpose, polyphony
// limit, arpeggiator on or off), each with layers whose regions cover key and velocity ranges
// and play a sine made by a synth oscillator; stereo output buses first (bus 0 is "Out 1"),
// then the six stereo FX buses; six sends over test effects (a gain unit of its own). Its host
// buffers are bound at once, so a voice renders into them without a host.
#pragma once

#include <omengine/plugin.h>

#include <kvplug/fx/arpeggiator.h>
#include <kvplug/synth/synthosc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace OMEngine::Testing {

class TestSource final : public OscillatorSource {
public:
  bool reverse() const override { return false; }
  std::uint8_t oscillatorFlags() const override { return 0; }
  Tuning tuning(Midi::Note, std::size_t) const override { return {root, fine}; }
  bool continues() const override { return continuing; }
  float tempo() const override { return waveTempo; }
  bool continuing = false;
  float waveTempo = 0;
  // The synth sine plays 440 Hz at pitch 0: key 69 is its root.
  std::int8_t root = 69;
  std::int8_t fine = 0;
};

class TestRegion final : public SourceMapping {
public:
  OscillatorSource& source() override { return src; }
  const SoundParameterOffsets* soundOffsets() const override { return offsets ? &*offsets : nullptr; }
  // A fresh offsets object, or none, in place of the one a playing note may hold.
  SoundParameterOffsets& replaceOffsets() {
    offsets.emplace();
    offsetsChanged();
    return *offsets;
  }
  void dropOffsets() {
    offsets.reset();
    offsetsChanged();
  }
  // A crossfade: `fade` over the keys from `fadeBelow` down (none by default), 1 elsewhere.
  float gain(Midi::Note n) const override { return n.key < fadeBelow ? fade : 1.0f; }
  void setFade(int below, float f) noexcept {
    fadeBelow = below;
    fade = f;
    gainChanged();
  }
  bool holds(Midi::Note n) const noexcept {
    return n.key >= range.low.key && n.key <= range.high.key && n.velocity >= range.low.velocity &&
           n.velocity <= range.high.velocity;
  }
  TestSource src;
  std::optional<SoundParameterOffsets> offsets;
  Midi::Bounds range{{0, 0}, {127, 127}};

private:
  int fadeBelow = 0;
  float fade = 1.0f;
};

class TestLayer final : public Layer {
public:
  SourceMapping* findRegionIf(const std::function<bool(SourceMapping&)>& f) override {
    for (std::size_t i = 0; i < regionCount(); ++i)
      if (f(regionAt(i))) return &regionAt(i);
    return nullptr;
  }
  SourceMapping* findRegion(Midi::Note n, std::size_t& cursor) override {
    while (cursor < regionCount()) {
      TestRegion& r = regionAt(cursor++);
      if (r.holds(n)) return &r;
    }
    return nullptr;
  }
  std::size_t regionPosition(const SourceMapping&, Midi::Note) const override { return 0; }
  KeySwitch* switcher() override { return &keySwitch; }
  const Modulation::Entry* modulation() const override { return rows.data(); }
  const SoundParameters* soundParameters() const override { return replacement ? replacement : &sound; }
  const void* soundWord() const override { return word ? &replacement : nullptr; }
  void boundsInto(Midi::Bounds& out) const override { out = bounds; }
  bool isMuted() const override { return muted; }

  // More regions after the first.
  TestRegion& addRegion(Midi::Bounds range) {
    more.push_back(std::make_unique<TestRegion>());
    more.back()->range = range;
    return *more.back();
  }
  std::size_t regionCount() const noexcept { return 1 + more.size(); }
  TestRegion& regionAt(std::size_t i) noexcept { return i == 0 ? region : *more[i - 1]; }

  SoundParameters sound;
  // The sound played instead, as a model's layer takes up another shared one.
  const SoundParameters* replacement = nullptr;
  SoundParameters spare;
  bool word = true;  // false: the layer names no word, its sound asked each time
  std::array<Modulation::Entry, Modulation::matrixSize> rows{};
  TestRegion region;
  KeySwitch keySwitch;  // tested only when enabled
  Midi::Bounds bounds{{0, 0}, {127, 127}};  // what it reports of its regions' ranges
  std::vector<std::unique_ptr<TestRegion>> more;
  bool muted = false;
};

class TestStrip final : public ChannelStrip {
public:
  explicit TestStrip(Midi::Channel c = Midi::Channel(0), std::int32_t out = 0) : ChannelStrip(c, out) {}
  bool isMuted() const override { return mute != KVPlug::Soloable::Muted::False; }
  const KVPlug::Soloable::Muted* muteField() const override { return field ? &mute : nullptr; }
  bool isReal() const override { return real; }
  bool accepts(Midi::Note n) const override {
    return n.key >= range.low.key && n.key <= range.high.key && n.velocity >= range.low.velocity &&
           n.velocity <= range.high.velocity;
  }
  const Midi::Bounds* boundsRef() const override { return &range; }
  Layer* forEachLayer(const std::function<bool(Layer&)>& f) override {
    if (f(layer)) return &layer;
    for (auto& l : more)
      if (f(*l)) return l.get();
    return nullptr;
  }
  const Midi::Bounds* programBounds() const override { return &range; }
  KVPlug::FX::Arpeggiator& arpeggiator() override { return arp; }
  bool arpeggiatorOn() const override { return arpOn; }
  bool arpeggiatorHold() const override { return arpHold; }
  const KVPlug::FX::Arpeggiator::Params* arpParams() const override { return &pattern; }

  TestLayer& addLayer() {
    more.push_back(std::make_unique<TestLayer>());
    return *more.back();
  }

  KVPlug::Soloable::Muted mute = KVPlug::Soloable::Muted::False;
  bool field = true;  // false: the strip names no field, its mute asked each time
  bool real = true;
  bool arpOn = false;
  bool arpHold = false;
  Midi::Bounds range{{0, 0}, {127, 127}};
  TestLayer layer;
  std::vector<std::unique_ptr<TestLayer>> more;
  KVPlug::FX::Arpeggiator arp;
  KVPlug::FX::Arpeggiator::Params pattern;
};

// An effect that multiplies its input by a gain: a send effect whose output is easy to check.
class GainEffect final : public KVPlug::FX::Effect {
public:
  class Processor final : public KVPlug::FX::ProcessorImpl<GainEffect> {
  public:
    using ProcessorImpl::ProcessorImpl;
    void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t,
                 std::uint8_t channels, const float*, const float*) noexcept override {
      for (std::uint8_t c = 0; c < channels; ++c)
        for (std::size_t i = offset; i < offset + frames; ++i) dst[c][i] = effect().gain * src[c][i];
    }
  };
  KVPlug::FX::ProcessorPtr createProcessor(double) override { return KVPlug::FX::ProcessorPtr(new Processor(*this)); }
  float gain = 1.0f;
};

// A unit that holds one effect and has no parameters.
template <class E>
class EffectUnit : public KVPlug::FX::Unit {
public:
  explicit EffectUnit(std::string name) : Unit(0, std::move(name), 0) {}
  KVPlug::FX::Effect& effect() noexcept override { return m_effect; }
  const KVPlug::FX::Effect& effect() const noexcept override { return m_effect; }
  const std::string& paramDescription(std::size_t) const override { throw std::runtime_error("Bad param index"); }

protected:
  KVPlug::VParam& tableParam(std::size_t) override { throw std::invalid_argument("No such param"); }
  E m_effect;
};

class GainUnit final : public EffectUnit<GainEffect> {
public:
  explicit GainUnit(float gain) : EffectUnit("Gain") { m_effect.gain = gain; }
};

inline KVPlug::BusLayout testLayout(int outputs) {
  KVPlug::BusLayout layout;
  layout.inputs.emplace_back("In 1", KVPlug::BusType::Aux, KVPlug::BusMode::Stereo);
  for (int i = 1; i <= outputs; ++i) layout.outputs.emplace_back("Out " + std::to_string(i), KVPlug::BusMode::Stereo);
  for (int i = 1; i <= 6; ++i) layout.internal.emplace_back("FX " + std::to_string(i), KVPlug::BusMode::Stereo);
  return layout;
}

class TestProduct final : public Plugin {
public:
  explicit TestProduct(double sampleRate = 48000, std::int32_t block = 8192, std::uint32_t voices = 8,
                       int outputs = 1)
      : Plugin(1, nullptr, voices, 16384, testLayout(outputs), 128, nullptr,
               Options{Option::MidiInput, Option::MidiChannels}, 0, 0, 0) {
    setSampleRate(sampleRate);
    setMaxBlockSize(block);
    for (AudioPlugin::Bus& b : buses(Output)) b.setActiveChannels(std::nullopt);
    host.assign(std::size_t(2 * outputs), std::vector<float>(std::size_t(block), 0.0f));
    for (auto& v : host) hostPointers.push_back(v.data());
    bindBusBuffers(Output, hostPointers.data(), int(hostPointers.size()));
  }
  // A render given up at a deadline still waits on `held`: it completes here, on the engine's
  // scheduler, rather than being torn down with the promise.
  ~TestProduct() override {
    KVLib::Async::Scheduler::Scope scope(scheduler());
    held.setValue();
    scheduler().run();
  }

  ChannelStrip* forEachChannelStrip(const std::function<bool(ChannelStrip&)>& f) override {
    if (!performance) return nullptr;
    if (f(strip)) return &strip;
    for (auto& s : more)
      if (f(*s)) return s.get();
    return nullptr;
  }
  const KVPlug::Synth::Oscillator* createOscillator(const Playing& p,
                                                    const KVPlug::Synth::Oscillator::Trigger& t) noexcept override {
    ++created;
    lastQuality = t.quality;
    if (otherOscillator && p.strip == otherOscillatorStrip) return otherOscillator;
    return oscillator && (!oscillatorStrip || p.strip == oscillatorStrip) ? oscillator : &sine;
  }
  bool canContinue(const Voice&, const Playing&) const override { return continues; }
  void voiceStopped(Voice&) noexcept override { ++stopped; }
  void oscillatorStarted(Voice& v, KVPlug::Synth::Oscillator::PlayState& s, OscillatorSource& src,
                         bool restart) noexcept override {
    if (onStarted) onStarted(v, s, src, restart);
  }
  bool acceptsNotes() const override { return performance; }
  SendEffect sendEffect(std::uint32_t index) override {
    if (index > 5) throw std::out_of_range("invalid array<T, N> subscript");
    if (!performance) return {};
    return {&sendSettings[index], sendFx[index] ? sendFx[index].get() : nullptr};
  }
  std::optional<XControl> xControl(std::size_t index) const noexcept override {
    if (index >= xcontrolCount) return std::nullopt;
    return xcontrols[index];
  }
  Voice* renderVoices(Voice* from, Voice* stop, int start, int frames, std::uint32_t& sounding,
                      KVLib::Async::Future<>& later) noexcept override {
    // With no hook set, the engine's own run over them all.
    if (failingVoice < 0 && heldVoice < 0 && !onRender && !skipRender && !onDone)
      return Plugin::renderVoices(from, stop, start, frames, sounding, later);
    for (Voice* v = from; v < stop; ++v) {
      Voice& voice = *v;
      if (!voice.isActive()) continue;
      if (voice.index() == failingVoice) {
        later = KVLib::Async::makeFailedFuture<>(std::make_exception_ptr(std::runtime_error("voice failed")));
        return v;
      }
      if (voice.index() == heldVoice) {
        later = held.getFuture();
        return v;
      }
      if (onRender) onRender(voice, start, frames);
      // A ready future, counted by the caller as any voice's.
      if (skipRender) {
        later = KVLib::Async::makeReadyFuture<>();
        return v;
      }
      if (onDone) {
        later = observed(voice.render(*this, start, frames), voice);
        return v;
      }
      if (Plugin::renderVoices(v, v + 1, start, frames, sounding, later) != v + 1) return v;
    }
    return stop;
  }
  KVLib::Async::Future<> observed(KVLib::Async::Future<> render, const Voice& voice) {
    co_await render;
    onDone(voice);
  }

  TestStrip& addStrip(Midi::Channel c = Midi::Channel(0), std::int32_t out = 0) {
    more.push_back(std::make_unique<TestStrip>(c, out));
    return *more.back();
  }
  // A send over a gain unit, routed to `output`.
  void setSend(std::size_t i, float gain, std::int32_t output) {
    sendFx[i] = std::make_unique<FXWrapper>(std::make_shared<GainUnit>(gain));
    sendSettings[i].output = output;
  }
  void setController(std::uint8_t number, std::uint8_t value, std::uint8_t ch = 0) {
    channel(ch).setController(number, value);
  }

  // Channel i of the buses in order: the host's output channels, then the FX buses'.
  std::span<float> out(std::size_t i) {
    if (i < host.size()) return host[i];
    AudioPlugin::Bus& fx = buses(Internal)[(i - host.size()) / 2];
    return {fx.buffers()[(i - host.size()) % 2], std::size_t(context.maxBlockSize)};
  }
  void clearBuses(int frames) {
    for (auto& v : host) std::fill_n(v.begin(), frames, 0.0f);
    for (AudioPlugin::Bus& fx : buses(Internal))
      for (int c = 0; c < fx.channelCount(); ++c) std::fill_n(fx.buffers()[c], frames, 0.0f);
  }
  // Renders `frames` frames of the voice into cleared buses.
  void renderBlock(Voice& v, std::int32_t frames) {
    clearBuses(frames);
    KVLib::Async::Scheduler::Scope scope(scheduler());
    v.render(*this, 0, frames).get();
  }
  // One host block with events, the way a wrapper renders it.
  void block(int frames, const std::vector<MidiEvent>& events = {}) {
    std::lock_guard lock(mutex);
    bindBusBuffers(Output, hostPointers.data(), int(hostPointers.size()));
    if (!events.empty()) handleMidi(events.data(), int(events.size()));
    render(frames, false);
  }

  KVPlug::Synth::SynthOscillator sine{KVPlug::Synth::OscillatorType::Sine};
  // Played in place of the sine when set: by every strip, or by oscillatorStrip alone.
  const KVPlug::Synth::Oscillator* oscillator = nullptr;
  const ChannelStrip* oscillatorStrip = nullptr;
  // A second sound beside it, played by its own strip.
  const KVPlug::Synth::Oscillator* otherOscillator = nullptr;
  const ChannelStrip* otherOscillatorStrip = nullptr;
  TestStrip strip;
  std::vector<std::unique_ptr<TestStrip>> more;
  std::array<SendSettings, 6> sendSettings{};
  std::array<std::unique_ptr<FXWrapper>, 6> sendFx{};
  std::array<XControl, 16> xcontrols{};
  std::size_t xcontrolCount = 16;  // the controls the product has; fewer to test a missing one
  std::vector<std::vector<float>> host;
  std::vector<float*> hostPointers;
  bool performance = true;
  bool continues = false;
  // Counted from the workers too.
  std::atomic<int> created{0};
  std::atomic<int> lastQuality{-1};  // of the last note started
  std::atomic<int> stopped{0};
  std::int64_t failingVoice = -1;
  std::int64_t heldVoice = -1;
  // Voices complete without rendering: what is left is the engine's own cost.
  bool skipRender = false;
  KVLib::Async::Promise<> held;
  // Called as a voice reports a play slot: released (false) or restarted at its wave's end (true).
  std::function<void(Voice&, KVPlug::Synth::Oscillator::PlayState&, OscillatorSource&, bool)> onStarted;
  // Called for every active voice's render; from worker threads too.
  std::function<void(const Voice&, int, int)> onRender;
  // Called as an active voice's render for a slice completes.
  std::function<void(const Voice&)> onDone;
};

inline KVPlug::MidiEvent noteOn(int key, int velocity, int frame = 0, int channel = 0) {
  KVPlug::MidiEvent e(0x90, channel, key, velocity);
  e.frame = frame;
  return e;
}
inline KVPlug::MidiEvent noteOff(int key, int frame = 0, int channel = 0) {
  KVPlug::MidiEvent e(0x80, channel, key, 0);
  e.frame = frame;
  return e;
}

} // namespace OMEngine::Testing

// The effect objects of every unit kind: their settings with the values a new effect starts
// from. The settings are plain fields that the unit's parameters write and the processors read.
#pragma once

#include <kvlib/core/notifications.h>
#include <kvlib/fs/filename.h>
#include <kvplug/fx/effect.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace KVPlug::FX {


class AlienWah : public Effect {
public:
  static constexpr const char* className = "AlienWah";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  float phase = 0.0f;
  float delay = 5.0f;            // ms
  std::int32_t feedback = 50;    // percent
  float rate = 0.5f;             // Hz
};

class AutoPan : public Effect {
public:
  static constexpr const char* className = "AutoPan";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  float rate = 4.0f;
  float width = 1.0f;
};

class Bitcrusher : public Effect {
public:
  static constexpr const char* className = "Bitcrusher";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  Bitcrusher() noexcept { dry = 0.0f; }
  std::int32_t bits = 16;
  float rate = 0.5f;
};

class Chorus : public Effect {
public:
  static constexpr const char* className = "Chorus";
  // One processor for the chorus and the flanger.
  template <typename E>
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  float rate = 0.1f;
  float width = 0.5f;
  float delay = 0.1f;  // fraction of the longest delay
};

class Compressor : public Effect {
public:
  static constexpr const char* className = "Compressor";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  float threshold = 1.0f;  // linear
  float slope = 1.0f;
  float attack = 0.1f;     // ms
  float release = 300.0f;  // ms
  float window = 1.0f;     // ms
  float gain = 1.0f;       // linear
};

class Distortion : public Effect {
public:
  static constexpr const char* className = "Distortion";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  float threshold = 0.5f;
  float feedback = 0.0f;
};

class Equalizer : public Effect {
public:
  static constexpr const char* className = "Equalizer";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  Equalizer() noexcept { dry = 0.0f; }
  float lowGain = 1.0f;
  std::int32_t lowCut = 880;
  float midGain = 1.0f;
  std::int32_t highCut = 5000;
  float highGain = 1.0f;
};

class Flanger : public Chorus {
public:
  static constexpr const char* className = "Flanger";
  ProcessorPtr createProcessor(double sampleRate) override;
  float feedback = 0.5f;
};

class Gloubi : public SimpleEffect<1> {
public:
  static constexpr const char* className = "Gloubi";
  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override;
  float gain = 1.0f;
};

// The two comb and all-pass reverbs keep their settings in this order; their processors work
// on a channel pair.
class ReverbBase : public Effect {
public:
  float roomSize = 0.5f;
  float damp = 0.5f;
  float width = 1.0f;
  std::int32_t lowCut = 20;
  std::int32_t highCut = 20000;
  float predelay = 0.0f;  // ms
};

class Reverb : public ReverbBase {
public:
  static constexpr const char* className = "Reverb";
  ProcessorPtr createProcessor(double sampleRate) override;
};

class Reverb2 : public ReverbBase {
public:
  static constexpr const char* className = "Reverb2";
  ProcessorPtr createProcessor(double sampleRate) override;
};

class Reverb3 : public Effect {
public:
  static constexpr const char* className = "Reverb3";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  float size = 1.0f;
  float predelay = 0.0f;
  float decay = 0.5f;
  float density = 0.5f;
  float damping = 0.0f;
  std::int32_t lowCut = 20;
  float bandwidth = 1.0f;
  float earlyMix = 0.75f;
};

// The impulse's file name as the editor sets it and the loads read it: a load copies the name
// under the lock, the audio thread only compares versions. Shared, so that a load still
// running when its reverb goes has a name to read.
struct ImpulseName {
  mutable std::mutex lock;
  KVLib::FS::Filename name;              // written under the lock
  std::atomic<std::uint64_t> version{0};  // advanced by every change of name
  std::atomic<bool> empty{true};
};

class ConvolutionReverb : public Effect {
public:
  static constexpr const char* className = "ConvolutionReverb";
  class Proc;
  // A processor that loads the impulse now, when the name is set, and again when the name,
  // the length or the host's block size (setBlockInfo) change: on the reverb's loader thread,
  // or in place while rendering offline. Until an impulse is loaded, and after a load failed
  // (a missing or unreadable file), the input passes through unchanged.
  ProcessorPtr createProcessor(double sampleRate) override;

  ConvolutionReverb() : m_name(std::make_shared<ImpulseName>()) {}
  // Settings and impulse name travel; listeners stay with their reverb.
  ConvolutionReverb(const ConvolutionReverb& o)
      : Effect(o), width(o.width), gain(o.gain), predelay(o.predelay), lowCut(o.lowCut), highCut(o.highCut),
        length(o.length), m_name(std::make_shared<ImpulseName>()) {
    setFilename(o.filename());
  }
  ConvolutionReverb& operator=(const ConvolutionReverb& o) {
    Effect::operator=(o);
    width = o.width;
    gain = o.gain;
    predelay = o.predelay;
    lowCut = o.lowCut;
    highCut = o.highCut;
    length = o.length;
    if (this != &o) setFilename(o.filename());
    return *this;
  }

  float width = 1.0f;
  float gain = 0.5f;
  float predelay = 0.0f;
  std::int32_t lowCut = 20;
  std::int32_t highCut = 20000;
  float length = 0.0f;  // base-2 exponent of the length factor

  // Stored when it differs from the name held; the processors load it at their next block.
  void setFilename(KVLib::FS::Filename name);
  // On the editor's thread, which alone sets it.
  const KVLib::FS::Filename& filename() const noexcept { return m_name->name; }
  const std::shared_ptr<ImpulseName>& impulseName() const noexcept { return m_name; }

  // The processors listen here and load the impulse when told; the reverb itself delivers nothing.
  KVLib::Notifications<const ConvolutionReverb&> changes;

private:
  std::shared_ptr<ImpulseName> m_name;
};

class Phaser : public Effect {
public:
  static constexpr const char* className = "Phaser";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  float rate = 0.5f;
  float spread = 0.5f;
  float feedback = 0.5f;
};

class Saturation : public SimpleEffect<1> {
public:
  static constexpr const char* className = "Saturation";
  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override;
  float threshold = 0.5f;
  float gain = 1.0f;
};

class Shine : public Effect {
public:
  static constexpr const char* className = "Shine";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  float level = 0.0f;
};

class SoftSaturation : public SimpleEffect<1> {
public:
  static constexpr const char* className = "SoftSaturation";
  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override;
  float drive = 1.0f;
};

class StereoEnhancer : public Effect {
public:
  static constexpr const char* className = "StereoEnhancer";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  // A channel pair, with or without a processor installed.
  std::uint8_t channels() const noexcept override { return 2; }
  float width = 0.0f;
  float delay = 1.0f;
};

class Tremolo : public Effect {
public:
  static constexpr const char* className = "Tremolo";
  class Proc;
  ProcessorPtr createProcessor(double sampleRate) override;
  float rate = 0.5f;
  float depth = 0.5f;  // linear
};

} // namespace KVPlug::FX

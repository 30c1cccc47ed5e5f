// The effect objects of every unit kind: their settings with the values a new effect starts
// from. The settings are plain fields that the unit's parameters write and the processors read.
// Effects whose processing is not built yet refuse createProcessor with std::logic_error.
#pragma once

#include <kvlib/core/notifications.h>
#include <kvlib/fs/filename.h>
#include <kvplug/fx/effect.h>
#include <kvplug/fx/pending.h>

#include <cstdint>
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

class ConvolutionReverb : public detail::Pending<ConvolutionReverb> {
public:
  static constexpr const char* className = "ConvolutionReverb";

  ConvolutionReverb() = default;
  // Settings and impulse name travel; listeners stay with their reverb.
  ConvolutionReverb(const ConvolutionReverb& o)
      : Pending(o), width(o.width), gain(o.gain), predelay(o.predelay), lowCut(o.lowCut), highCut(o.highCut),
        length(o.length), m_filename(o.m_filename) {}
  ConvolutionReverb& operator=(const ConvolutionReverb& o) {
    Pending::operator=(o);
    width = o.width;
    gain = o.gain;
    predelay = o.predelay;
    lowCut = o.lowCut;
    highCut = o.highCut;
    length = o.length;
    m_filename = o.m_filename;
    return *this;
  }

  float width = 1.0f;
  float gain = 0.5f;
  float predelay = 0.0f;
  std::int32_t lowCut = 20;
  std::int32_t highCut = 20000;
  float length = 0.0f;  // base-2 exponent of the length factor

  // Stored when it differs from the name held; the impulse is loaded by the processors.
  void setFilename(KVLib::FS::Filename name);
  const KVLib::FS::Filename& filename() const noexcept { return m_filename; }

  // The processors listen here for a new impulse; the reverb itself delivers nothing.
  KVLib::Notifications<const ConvolutionReverb&> changes;

private:
  KVLib::FS::Filename m_filename;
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

// The delay effect: its channel modes and where its lengths come from, as parameters and presets
// name them, and its settings with the values a new delay starts from.
#pragma once

#include <kvplug/fx/effect.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/param/typed/beat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVPlug::FX {

class Delay : public Effect {
public:
  static constexpr const char* className = "Delay";
  class Proc;
  // Two lines of the longest echo (96 s) each, committed as the echoes reach them.
  ProcessorPtr createProcessor(double sampleRate) override;
  // The line length at 44100 Hz: the longest beat at 60 beats per minute, at least 3 s.
  static std::size_t lineLength44();
  enum class Mode : std::uint8_t { Mono = 0, Stereo = 1, PingPong = 2 };
  // Lengths from the times, or from the beats at the host's tempo.
  enum class Sync : std::uint8_t { None = 0, Tempo = 1 };

  // std::out_of_range for a position without a name.
  static std::string_view modeName(std::size_t position);
  static std::string_view syncName(std::size_t position);

  Sync sync = Sync::None;
  Mode mode = Mode::Mono;
  float delayL = 1000.0f;  // ms
  float delayR = 1000.0f;
  // A straight sixteenth note.
  BeatTraits::Length beatL = BeatTraits::Length(34);
  BeatTraits::Length beatR = BeatTraits::Length(34);
  float feedback = 0.5f;
  float spread = 0.0f;
  bool split = false;       // each channel its own length
  std::int32_t lowCut = 20;  // Hz
  std::int32_t highCut = 20000;
};

} // namespace KVPlug::FX

template <>
struct KVPlug::enum_names<KVPlug::FX::Delay::Mode> {
  static constexpr std::array<std::string_view, 3> names = {"Mono", "Stereo", "PingPong"};
};

template <>
struct KVPlug::enum_names<KVPlug::FX::Delay::Sync> {
  static constexpr std::array<std::string_view, 2> names = {"None", "Tempo"};
};

inline std::string_view KVPlug::FX::Delay::modeName(std::size_t position) {
  return enumName(position, enum_names<Mode>::names);
}
inline std::string_view KVPlug::FX::Delay::syncName(std::size_t position) {
  return enumName(position, enum_names<Sync>::names);
}

// The state-variable filter (trapezoidal integration): its kinds and slopes as parameters,
// presets and the editor name them (the kinds also read under their older names "LoShelf" and
// "HiShelf"), its settings record and its modulator, with a one-pole mode for the "6dB"
// low-pass and high-pass.
#pragma once

#include <kvplug/filters/modulator.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace KVPlug::Filters {

struct SvfLTP {
  enum class Type : std::uint8_t {
    Off = 0, LowPass, HighPass, BandPass, AllPass, Notch, Peak, Bell, LowShelf, HighShelf
  };
  // Gentlest first, the reverse of the biquad's order.
  enum class Slope : std::uint8_t { dB6 = 0, dB12 = 1, dB24 = 2 };

  // std::out_of_range for a position without a name.
  static std::string_view typeName(std::size_t position);
  static std::string_view slopeName(std::size_t position);

  struct Params : ParamsBase {
    float drive = 0.0f;  // -1 to 1: drive, or the gain of the bell and the shelves
    Type type = Type::Off;
    Slope slope = Slope::dB12;
  };

  class Modulator;
};

class SvfLTP::Modulator : public ModulatorBase {
public:
  using ModulatorBase::process;

  // The parameter update: the record's values; the cutoff and resonance offsets cleared, the
  // drive offset kept.
  void set(const Params& p) noexcept;
  void reset(float cutoffMod, float resonanceMod, float driveMod) noexcept;

  void process(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
               std::size_t step, std::uint8_t channels, const float* cutoffMod,
               const float* resonanceMod) noexcept override;
  void process(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
               std::size_t step, std::uint8_t channels, const float* cutoffMod, const float* resonanceMod,
               const float* driveMod) noexcept;

  // The fast tangent of the integrators for a normalised cutoff t at a sample rate; exposed for
  // the tests, which find the filter's real cutoff from it.
  static float integratorGain(double sampleRate, float t) noexcept;

  float driveOffset = 0.0f;
  float m0 = 0.0f, m1 = 0.0f, m2 = 0.0f;
  float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
  float state[2][4] = {};
  float smoothedCutoff = 0.0f, smoothedResonance = 0.0f, smoothedDrive = 0.0f;
  bool resetPending = false;
  Slope slope = Slope::dB12;
  float drive = 0.0f;
  Type type = Type::Off;
  float lastCutoff = 0.0f, lastResonance = 0.0f, lastDrive = 0.0f;

private:
  float powDrive = 0.0f, powGain = 1.0f;  // 10^(0.6 × drive), kept
  void run(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
           std::size_t step, std::uint8_t channels, const float* cutoffMod, const float* resonanceMod,
           const float* driveMod) noexcept;
  bool onePole() const noexcept;
  void coefficients(double sampleRate, float t, float q, float d) noexcept;
  void steady(float* const* in, float* const* out, std::size_t from, std::size_t to, std::uint8_t channels,
              bool shapes, int stages) noexcept;
};

} // namespace KVPlug::Filters

template <>
struct KVPlug::enum_names<KVPlug::Filters::SvfLTP::Type> {
  static constexpr std::array<std::string_view, 10> names = {"Off",   "LowPass", "HighPass", "BandPass", "AllPass",
                                                             "Notch", "Peak",    "Bell",     "LowShelf", "HighShelf"};

  // One line: a name, exactly, or an older shelf name. std::invalid_argument whose message is
  // the line alone when nothing matches.
  static std::size_t readName(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (line == "LoShelf") return std::size_t(Filters::SvfLTP::Type::LowShelf);
    if (line == "HiShelf") return std::size_t(Filters::SvfLTP::Type::HighShelf);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == line) return i;
    throw std::invalid_argument(line);
  }
};

template <>
struct KVPlug::enum_names<KVPlug::Filters::SvfLTP::Slope> {
  static constexpr std::array<std::string_view, 3> names = {"6dB", "12dB", "24dB"};
};

inline std::string_view KVPlug::Filters::SvfLTP::typeName(std::size_t position) {
  return enumName(position, enum_names<Type>::names);
}
inline std::string_view KVPlug::Filters::SvfLTP::slopeName(std::size_t position) {
  return enumName(position, enum_names<Slope>::names);
}

// The biquad filter: its kinds and slopes as parameters, presets and the editor name them, its
// settings record and its modulator. The linear kinds are cascaded RBJ sections (direct form I,
// two for "24dB"); "Acid" is a four times oversampled ladder with a decimating elliptic
// low-pass, "Tart" a twice oversampled four-pole structure solved per step.
#pragma once

#include <kvplug/filters/modulator.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVPlug::Filters {

struct Biquad {
  enum class Type : std::uint8_t {
    Off = 0, LowPass, HighPass, BandPass, Notch, LowShelf, HighShelf, Peak, AllPass, Acid, Tart
  };
  // Steepest first.
  enum class Poles : std::uint8_t { dB24 = 0, dB12 = 1, dB6 = 2 };

  // std::out_of_range for a position without a name.
  static std::string_view typeName(std::size_t position);
  static std::string_view polesName(std::size_t position);

  struct Params : ParamsBase {
    float drive = 0.0f;  // -1 to 1: drive, or the gain of the shelves and the peak
    Type type = Type::Off;
    Poles poles = Poles::dB24;
  };

  class Modulator;

  // The decimator of "Acid": a 12th-order elliptic low-pass at four times the rate, a1..a12 of
  // its denominator and b0..b12 of its numerator.
  static const double acidDecimatorA[12];
  static const double acidDecimatorB[13];
};

class Biquad::Modulator : public ModulatorBase {
public:
  using ModulatorBase::process;

  // The parameter update: the record's values, all three offsets cleared.
  void set(const Params& p) noexcept;
  // Clears the filter state; the first block starts from these modulation values (cutoff in
  // cents) without a glide.
  void reset(float cutoffMod, float resonanceMod, float driveMod) noexcept;

  void process(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
               std::size_t step, std::uint8_t channels, const float* cutoffMod,
               const float* resonanceMod) noexcept override;
  // The voice's entry, with a drive value per step as well.
  void process(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
               std::size_t step, std::uint8_t channels, const float* cutoffMod, const float* resonanceMod,
               const float* driveMod) noexcept;

  // The coefficients b0, b1, b2, a1, a2 for a normalised cutoff t (f / 22050), resonance and
  // drive at a sample rate, used as y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (linear kinds);
  // exposed for the tests.
  static void sectionCoefficients(Type type, Poles poles, double sampleRate, float t, float q, float d,
                                  float (&c)[5]) noexcept;

  float state[2][8] = {};
  float c[5] = {};
  Type type = Type::Off;
  Poles poles = Poles::dB24;
  float drive = 0.0f;
  float lastCutoff = 0.0f, lastResonance = 0.0f, lastDrive = 0.0f;
  float smoothedCutoff = 0.0f, smoothedResonance = 0.0f;
  bool resetPending = false;
  // "Acid": the decimator's stored values, 12 per channel; "Tart": its five states per channel,
  // in double, since its integrators divide by w, tiny at low cutoffs and high rates.
  double extra[24] = {};
  double tart[10] = {};  // "Tart": 1/w, w, P, W, W², 1/Dn, M, L, R, H
  float driveOffset = 0.0f;

private:
  void run(double sampleRate, float* const* in, float* const* out, std::size_t offset, std::size_t frames,
           std::size_t step, std::uint8_t channels, const float* cutoffMod, const float* resonanceMod,
           const float* driveMod) noexcept;
  void coefficients(double sampleRate, float t, float q, float d) noexcept;
  void steady(float* const* in, float* const* out, std::size_t from, std::size_t to, std::uint8_t channels, float d,
              bool shapes, int sections) noexcept;
};

} // namespace KVPlug::Filters

template <>
struct KVPlug::enum_names<KVPlug::Filters::Biquad::Type> {
  static constexpr std::array<std::string_view, 11> names = {"Off",      "LowPass",   "HighPass", "BandPass",
                                                             "Notch",    "LowShelf",  "HighShelf", "Peak",
                                                             "AllPass",  "Acid",      "Tart"};
};

template <>
struct KVPlug::enum_names<KVPlug::Filters::Biquad::Poles> {
  static constexpr std::array<std::string_view, 3> names = {"24dB", "12dB", "6dB"};
};

inline std::string_view KVPlug::Filters::Biquad::typeName(std::size_t position) {
  return enumName(position, enum_names<Type>::names);
}
inline std::string_view KVPlug::Filters::Biquad::polesName(std::size_t position) {
  return enumName(position, enum_names<Poles>::names);
}

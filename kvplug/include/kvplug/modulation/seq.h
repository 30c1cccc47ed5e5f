// The step sequencer's synchronisation and interpolation modes, as parameters, presets and the
// editor name them.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVPlug::Modulation {

struct Seq {
  // Whether a sync restarts the whole cycle or only the current step.
  enum class SyncMode : std::int32_t { Cycle = 0, Step = 1 };
  enum class StepInterpolation : std::int32_t { Stepped = 0, Smooth = 1 };
  // No steps, or 4 << n steps for n = 1..6 (8 to 256).
  enum class NumSteps : std::uint8_t { Off = 0, Steps8, Steps16, Steps32, Steps64, Steps128, Steps256 };

  // std::out_of_range for a position without a name.
  static std::string_view syncModeName(std::size_t position);
  static std::string_view stepInterpolationName(std::size_t position);
  static std::string_view numStepsName(std::size_t position);
  static constexpr std::size_t stepCount(NumSteps n) noexcept { return n == NumSteps::Off ? 0 : std::size_t(4) << std::size_t(n); }
};

} // namespace KVPlug::Modulation

template <>
struct KVPlug::enum_names<KVPlug::Modulation::Seq::SyncMode> {
  static constexpr std::array<std::string_view, 2> names = {"Cycle", "Step"};
};

template <>
struct KVPlug::enum_names<KVPlug::Modulation::Seq::StepInterpolation> {
  static constexpr std::array<std::string_view, 2> names = {"Stepped", "Smooth"};
};

template <>
struct KVPlug::enum_names<KVPlug::Modulation::Seq::NumSteps> {
  static constexpr std::array<std::string_view, 7> names = {"<off>", "8", "16", "32", "64", "128", "256"};
};

inline std::string_view KVPlug::Modulation::Seq::syncModeName(std::size_t position) {
  return enumName(position, enum_names<SyncMode>::names);
}
inline std::string_view KVPlug::Modulation::Seq::stepInterpolationName(std::size_t position) {
  return enumName(position, enum_names<StepInterpolation>::names);
}
inline std::string_view KVPlug::Modulation::Seq::numStepsName(std::size_t position) {
  return enumName(position, enum_names<NumSteps>::names);
}

// The engine's playback quality setting, which a voice start hands to its oscillator as the
// interpolation level of sample playback.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <istream>
#include <string>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace OMEngine {

// Values equal the interpolation levels of the sample oscillators (none, linear, Hermite,
// windowed sinc of half-width 16, 32, 64 and 128).
enum class Quality : std::uint8_t { Default = 0, Draft = 1, Normal = 2, High = 3, Higher = 4, Offline1 = 5, Offline2 = 6 };

inline constexpr std::array<std::string_view, 7> qualityNames = {"Default", "Draft",     "Normal",   "High",
                                                                 "Higher",  "Offline 1", "Offline 2"};

// std::out_of_range for a value outside the list.
inline std::string_view qualityName(Quality q) {
  const auto i = static_cast<std::size_t>(q);
  if (i >= qualityNames.size()) throw std::out_of_range("Invalid quality");
  return qualityNames[i];
}

// The level an oscillator start uses: values above the list play at the best level.
constexpr std::uint8_t interpolationLevel(Quality q) noexcept {
  return static_cast<std::uint8_t>(q) > 6 ? 6 : static_cast<std::uint8_t>(q);
}

} // namespace OMEngine

template <>
struct KVPlug::enum_names<OMEngine::Quality> {
  static constexpr std::array<std::string_view, 7> names = OMEngine::qualityNames;
  // The interpolation names of older files stand for the same values by position.
  static constexpr std::array<std::string_view, 7> olderNames = {"Default", "Linear", "Hermite", "Sinc16",
                                                                 "Sinc32",  "Sinc64", "Sinc128"};

  // One line: a name or an older name, exactly; std::invalid_argument with the line otherwise.
  static std::size_t readName(std::istream& in) {
    std::string line;
    std::getline(in, line);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == line || olderNames[i] == line) return i;
    throw std::invalid_argument(line);
  }
};

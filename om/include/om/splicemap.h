// The splice-map command's options: which waves it lays out.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace OM {

struct SpliceMapOptions {
  // Held in 32 bits. Slices makes new waves from the slices or ranges of the selected waves;
  // Split cuts each selected wave at the silences of its sound.
  enum class Source : std::int32_t { SelectedWaves = 0, AllWaves = 1, Slices = 2, Split = 3 };
};

} // namespace OM

template <>
struct KVPlug::enum_names<OM::SpliceMapOptions::Source> {
  static constexpr std::array<std::string_view, 4> names = {"Selected waves", "All Waves", "Slices",
                                                            "Split selected wave(s)"};
};

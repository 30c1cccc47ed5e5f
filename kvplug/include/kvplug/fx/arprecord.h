// The stored record of an arpeggiator pattern in the RIFF object store (the engine's stored
// patterns and the pattern's clipboard payload alike), and of the note lengths it steps at.
#pragma once

#include <kvplug/fx/arpeggiator.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/param/typed/beat.h>
#include <kvplug/riff/store.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVPlug::IO {

template <>
struct RiffEnumValues<BeatTraits::Length> {
  static constexpr auto values = [] {
    std::array<BeatTraits::Length, BeatTraits::lengthCount> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<BeatTraits::Length>(i);
    return v;
  }();
};

template <>
struct RiffEnumValues<FX::Arpeggiator::Mode> {
  using Mode = FX::Arpeggiator::Mode;
  static constexpr std::array<Mode, 6> values{Mode::Up,      Mode::Down,   Mode::UpDown,
                                              Mode::UpDown2, Mode::Random, Mode::Poly};
};

// "SIZE", "LOOP", "RATE", "SHFL", "MODE", "LEN", "OCT", "STRM", then one "STEP" per played
// step. Loading puts the k-th "STEP" met into step k; steps without a chunk keep their values.
template <>
struct RiffRecord<FX::Arpeggiator::Params> {
  static void save(RiffStore& store, KVLib::IO::Writer& writer, const FX::Arpeggiator::Params& pattern);
  static void load(RiffStore& store, FX::Arpeggiator::Params& pattern, KVLib::IO::Reader& reader);
};

// "ON", "OCT", "SEMI", "LEN", "VEL".
template <>
struct RiffRecord<FX::Arpeggiator::Step> {
  static void save(RiffStore& store, KVLib::IO::Writer& writer, const FX::Arpeggiator::Step& step);
  static void load(RiffStore& store, FX::Arpeggiator::Step& step, KVLib::IO::Reader& reader);
};

} // namespace KVPlug::IO

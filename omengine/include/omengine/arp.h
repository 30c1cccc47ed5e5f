// The arpeggiator's pattern and the note lengths it steps at, with the stored record of a
// pattern (the arpeggiator clipboard payload).
#pragma once

#include <kvplug/param/enumtext.h>
#include <kvplug/param/typed/beat.h>
#include <kvplug/riff/store.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVPlug {

namespace FX {

class Arpeggiator {
public:
  enum class Mode : std::int32_t { Up = 0, Down = 1, UpDown = 2, UpDown2 = 3, Random = 4, Poly = 5 };
  static std::string_view modeName(std::size_t position);

  static constexpr std::size_t maxSteps = 32;

  struct Step {
    bool on = false;
    std::int8_t octave = 0;    // -2..2
    std::int8_t semitone = 0;  // -11..11
    std::uint8_t length = 1;   // 1..128
    std::int8_t velocity = 0;  // 0..127
  };

  // One pattern; only the first `size` steps play.
  struct Params {
    std::uint8_t size = 1;   // 1..32
    std::uint8_t loop = 0;   // 0..32
    BeatTraits::Length rate{};
    float shuffle = 0;       // 0..1
    Mode mode = Mode::Up;
    float length = 1;        // 0..1
    std::int32_t octave = 0; // 0..4
    float strum = 0;         // 0..1
    std::array<Step, maxSteps> steps{};
  };
};

} // namespace FX
} // namespace KVPlug

template <>
struct KVPlug::enum_names<KVPlug::FX::Arpeggiator::Mode> {
  static constexpr std::array<std::string_view, 6> names = {"Up", "Down", "UpDown", "UpDown2", "Random", "Poly"};
};

inline std::string_view KVPlug::FX::Arpeggiator::modeName(std::size_t position) {
  return enumName(position, enum_names<Mode>::names);
}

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

// Small model objects the typed-parameter tests bind to: a sound with typed fields, a target
// that designates one sound at a time, and an arpeggiator block with eight patterns.
#pragma once

#include <kvplug/filters/paramenums.h>
#include <kvplug/fx/paramenums.h>
#include <kvplug/modulation/paramenums.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/param/typed/vparamimpl.h>
#include <kvplug/soloable.h>
#include <kvplug/synth/paramenums.h>
#include <kvplug/wave/paramenums.h>

#include <array>
#include <cstdint>
#include <type_traits>

namespace TypedTest {

using namespace KVPlug;
namespace T = KVPlug::ParamTypes;

struct Sound {
  T::Level_m1_1 pan;
  T::Gain_0_2_d1 volume;
  T::FreqI_20_20000_d20000 cutoff;
  T::Time_0_100000 glide;
  T::BiquadType filterType;
  StartOffsetParam start;
  // An engine record's plain member, reached as its typed value's storage.
  float rawLevel = 0;
};

// Designates one sound at a time, as the editor's current sound does.
struct SoundTarget {
  virtual ~SoundTarget() = default;
  virtual Sound& current() = 0;
};

struct Selection : SoundTarget {
  Sound* selected = nullptr;
  int calls = 0;
  Sound& current() override {
    ++calls;
    return *selected;
  }
};

inline constexpr auto panOf = [](SoundTarget& t) -> T::Level_m1_1& { return t.current().pan; };
inline constexpr auto cutoffOf = [](SoundTarget& t) -> T::FreqI_20_20000_d20000& { return t.current().cutoff; };
inline constexpr auto startOf = [](SoundTarget& t) -> StartOffsetParam& { return t.current().start; };
inline constexpr auto rawLevelOf = [](SoundTarget& t) -> float& { return t.current().rawLevel; };

struct Pattern {
  std::uint8_t size = 1;
  BeatTraits::Length rate{};
  float shuffle = 0;
  std::int32_t octave = 0;
  float length = 1;
  float strum = 0;
};

struct ArpBlock {
  std::uint8_t current = 0;
  bool on = false;
  bool hold = false;
  std::array<Pattern, 8> patterns{};
};

enum ArpField : std::int32_t { Size = 0, Rate = 1, Shuffle = 2, Octave = 3, Length = 4, Strum = 5 };

} // namespace TypedTest

template <>
struct KVPlug::arp_block_traits<TypedTest::ArpBlock> {
  static TypedTest::Pattern& currentPattern(TypedTest::ArpBlock& b) { return b.patterns[b.current]; }

  template <typename P>
  static decltype(auto) field(TypedTest::Pattern& p, std::int32_t f) {
    using S = typename P::storage_type;
    if constexpr (std::is_same_v<S, float>) {
      return f == TypedTest::Shuffle ? (p.shuffle) : f == TypedTest::Length ? (p.length) : (p.strum);
    } else if constexpr (std::is_same_v<S, BeatTraits::Length>) {
      return (p.rate);
    } else if constexpr (std::is_same_v<S, std::uint8_t>) {
      return (p.size);
    } else {
      return (p.octave);
    }
  }
};

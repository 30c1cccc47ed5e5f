// How automation reaches the fields of the pattern a program slot's arpeggiator plays now: the
// pattern number is limited to the eight patterns there are at every use.
#pragma once

#include <om/model/programslot.h>

#include <kvplug/param/typed/accessors.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace OM {

// The numbers by which parameters name a pattern's fields.
struct ArpField {
  enum : std::int32_t { Size = 0, Rate = 1, Shuffle = 2, Mode = 3, Length = 4, Octave = 5, Strum = 6 };
};

} // namespace OM

template <>
struct KVPlug::arp_block_traits<OM::ProgramSlot> {
  using Pattern = KVPlug::FX::Arpeggiator::Params;

  static Pattern& currentPattern(OM::ProgramSlot& slot) {
    return slot.arpPatterns[std::min<std::size_t>(slot.arpPattern, OM::ProgramSlot::patternCount - 1)];
  }

  template <typename P>
  static decltype(auto) field(Pattern& p, std::int32_t f) {
    using S = typename P::storage_type;
    if constexpr (std::is_same_v<S, float>) {
      return f == OM::ArpField::Shuffle ? (p.shuffle) : f == OM::ArpField::Length ? (p.length) : (p.strum);
    } else if constexpr (std::is_same_v<S, KVPlug::BeatTraits::Length>) {
      return (p.rate);
    } else if constexpr (std::is_same_v<S, std::uint8_t>) {
      return (p.size);
    } else if constexpr (std::is_same_v<S, KVPlug::FX::Arpeggiator::Mode>) {
      return (p.mode);
    } else {
      static_assert(std::is_same_v<S, std::int32_t>);
      return (p.octave);
    }
  }
};

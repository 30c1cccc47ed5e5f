// The sample start offset as a typed value: a time (0 to 100 s), a percentage of the sample, a
// percentage of the root key's cycle, or a number of sample frames.
#pragma once

#include <kvplug/param/enumtext.h>
#include <kvplug/param/typed/variant.h>

#include <cstdint>
#include <istream>
#include <ostream>
#include <type_traits>

namespace KVPlug {

using StartOffsetParam = VariantParam<Time<simple_bounds<float, 0, 100000, 0>>,
                                      Param<float, percent_type, simple_bounds<float, 0, 100, 0>>,
                                      Param<float, eigen_freq_phase_type, simple_bounds<float, 0, 100, 0>>,
                                      Param<std::uint32_t, plain_type, _NoBounds<std::uint32_t>>>;

static_assert(std::is_same_v<StartOffsetParam::storage_type, StartOffset::Value>);

// "~T;250ms", "~%;12.5%", "~p%;3.1%", "~S;1000".
template <>
struct variant_text<StartOffsetParam> {
  static std::ostream& write(std::ostream& out, const StartOffset::Value& v) { return StartOffset::write(out, v); }
  static std::istream& read(std::istream& in, StartOffset::Value& v) { return StartOffset::read(in, v); }
};

} // namespace KVPlug

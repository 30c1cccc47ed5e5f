// The mute and solo switches that program slots and groups share, with the text form of the
// mute state that the file formats store.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/param/typed/values.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace KVPlug {

struct Soloable {
  // BySolo: silenced because something else is soloed. Anything but False is silent.
  enum class Muted : std::uint8_t { False = 0, True = 1, BySolo = 2 };

  Muted mute = Muted::False;
  bool solo = false;
};

// One blank-delimited word, lower-cased: "false"/"0", "true"/"1", "by-solo"/"2".
// std::invalid_argument whose message is the lower-cased word for anything else.
std::istream& operator>>(std::istream& in, Soloable::Muted& mute);
// "false", "true", "by-solo"; std::runtime_error "Unhandled value" for another value.
std::ostream& operator<<(std::ostream& out, Soloable::Muted mute);

} // namespace KVPlug

template <>
struct KVPlug::enum_names<KVPlug::Soloable::Muted> {
  static constexpr std::array<std::string_view, 3> names = {"false", "true", "by-solo"};
  static std::size_t readName(std::istream& in);
};

namespace KVPlug::ParamTypes {
using MuteState = EnumParam<KVLib::enum_sequence<Soloable::Muted, 3>>;
} // namespace KVPlug::ParamTypes

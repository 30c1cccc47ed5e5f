// The values the group table's cells hold: one type per column, built from a plain number
// (clamped, or an enumerator checked against its list), written as the column's text, read back
// from typed text, and stored from whatever Value an editor hands in.
#pragma once

#include <om/model/groupparams.h>
#include <om/params/paramtypes.h>

#include <kvlib/text/lexical.h>
#include <kvplug/fx/chordizer.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/typed/values.h>
#include <kvui/models/value.h>
#include <kvui/types/color.h>
#include <omengine/paramtypes.h>

#include <cmath>
#include <cstdint>
#include <istream>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace OM::Ui::GroupCells {

// A typed value with the column's text as its stream form, so that a Value holding it prints
// that text (a Param alone would print an 8-bit number as a character).
template <class P>
struct Cell : P {
  using param_type = P;
  using storage_type = typename P::storage_type;

  constexpr Cell() noexcept = default;
  constexpr Cell(P p) noexcept : P(p) {}

  // Two NaN gains are the same value, so that storing one twice announces nothing.
  friend bool operator==(const Cell& a, const Cell& b) noexcept {
    if constexpr (std::is_floating_point_v<storage_type>) {
      if (std::isnan(a.value) && std::isnan(b.value)) return true;
    }
    return a.value == b.value;
  }
  friend std::ostream& operator<<(std::ostream& out, const Cell& c) { return P::write(out, c.value); }
};

template <class T, long long Min, long long Max, long long Default>
using Bounds = KVPlug::simple_bounds<T, Min, Max, Default>;

// Linear gain 0..2 shown in dB, default 1.
using Vol = Cell<KVPlug::Param<float, KVPlug::db_type, Bounds<float, 0, 2, 1>>>;
using Pan = Cell<KVPlug::Param<float, KVPlug::level_type, Bounds<float, -1, 1, 0>>>;
using Shift = Cell<KVPlug::Param<std::int8_t, KVPlug::midi_vel_traits, Bounds<std::int8_t, -127, 127, 0>>>;
using Tune = Cell<KVPlug::Param<std::int8_t, KVPlug::midi_vel_traits, Bounds<std::int8_t, -50, 50, 0>>>;
using KeyCents = Cell<KVPlug::Param<std::int32_t, KVPlug::plain_type, Bounds<std::int32_t, -1200, 1200, 0>>>;
using Choke = Cell<KVPlug::Param<std::uint8_t, KVPlug::plain_type, Bounds<std::uint8_t, 0, 127, 0>>>;
using ChokeFade = Cell<KVPlug::Param<std::int32_t, KVPlug::plain_type, Bounds<std::int32_t, 0, 1200, 0>>>;
// Not clamped: the engine plays an output past its buses on the strip's own.
using Out = Cell<OMEngine::ParamTypes::Send>;
using Mode = Cell<OMEngine::ParamTypes::PlayMode>;
using Poly = Cell<OMEngine::ParamTypes::PolyMode>;
using Engine = Cell<OM::ParamTypes::Transposer>;
using Prio = Cell<OMEngine::ParamTypes::NotePrio>;
using Chord = Cell<OMEngine::ParamTypes::Enum<KVPlug::FX::Chordizer::Type, 11>>;
using Quality = Cell<OMEngine::ParamTypes::QualityLevel>;

template <class C>
concept Enumerated = requires { typename C::list_type; };

// From a plain number: clamped to the bounds; an enumerator outside the list throws
// std::out_of_range.
template <class C> C make(typename C::storage_type x) {
  using P = typename C::param_type;
  if constexpr (Enumerated<C>) {
    using L = typename P::list_type;
    const std::size_t p = L::index(x);
    if (p >= P::count) throw std::out_of_range("enumerator outside the list");
    return C(P(L::values[p]));
  } else {
    return C(P(P::limited(x)));
  }
}

template <class C> C defaultCell() {
  if constexpr (Enumerated<C>) return C();
  else return C(typename C::param_type(C::param_type::initial));
}

// Typed text read with the column's reader, the integer base taken from the text ("0x", "0");
// a reader's std::invalid_argument passes through, and a read that takes nothing throws
// KVLib::bad_lexical_cast with the text. Text after a number is ignored.
template <class C> C lexicalCast(const std::string& text) {
  using P = typename C::param_type;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in.unsetf(std::ios_base::basefield);
  typename C::storage_type x{};
  P::read(in, x);
  if (in.fail()) throw KVLib::bad_lexical_cast(text);
  return C(P(x));
}

// The column's own type, its plain number, else its text read by lexicalCast; text that does
// not read gives the default when it is empty and throws otherwise. Nothing is set on a throw.
template <class C, class Set> void store(const KVUi::Value& v, Set&& set) {
  if (const C* c = v.get<C>()) return set(*c);
  if (const auto* p = v.get<typename C::param_type>()) return set(C(*p));
  if (const auto* x = v.get<typename C::storage_type>()) return set(make<C>(*x));
  const std::string text = v.toString();
  C c;
  try {
    c = lexicalCast<C>(text);
  } catch (...) {
    if (!text.empty()) throw;
    c = defaultCell<C>();
  }
  set(c);
}

// The mute, solo and self-choke cells: exactly "true"/"1" or "false"/"0", else
// KVLib::bad_lexical_cast (an empty text too).
inline bool readBool(const KVUi::Value& v) {
  if (const bool* b = v.get<bool>()) return *b;
  return KVLib::lexical_cast<bool>(v.toString());
}

inline std::string readName(const KVUi::Value& v) {
  if (const std::string* s = v.get<std::string>()) return *s;
  return v.toString();
}

// std::invalid_argument with the text when it is no colour.
inline KVUi::Color readColor(const KVUi::Value& v) {
  if (const KVUi::Color* c = v.get<KVUi::Color>()) return *c;
  return KVUi::Color::parse(v.toString());
}

} // namespace OM::Ui::GroupCells

// A Value may hold a bare enumerator of a group setting; its text is the enumerator's name (its
// number when it has none), which is what the column's reader takes back.
namespace OM::Ui::GroupCells::detail {
template <class C> std::ostream& writeEnumerator(std::ostream& out, typename C::storage_type e) {
  using P = typename C::param_type;
  if (P::list_type::index(e) >= P::count) return out << +std::underlying_type_t<decltype(e)>(e);
  return out << P::name(e);
}
} // namespace OM::Ui::GroupCells::detail

namespace OMEngine {
inline std::ostream& operator<<(std::ostream& out, Layer::PlayMode e) {
  return OM::Ui::GroupCells::detail::writeEnumerator<OM::Ui::GroupCells::Mode>(out, e);
}
inline std::ostream& operator<<(std::ostream& out, Layer::PolyMode e) {
  return OM::Ui::GroupCells::detail::writeEnumerator<OM::Ui::GroupCells::Poly>(out, e);
}
inline std::ostream& operator<<(std::ostream& out, Layer::NotePrio e) {
  return OM::Ui::GroupCells::detail::writeEnumerator<OM::Ui::GroupCells::Prio>(out, e);
}
inline std::ostream& operator<<(std::ostream& out, Quality e) {
  return OM::Ui::GroupCells::detail::writeEnumerator<OM::Ui::GroupCells::Quality>(out, e);
}
} // namespace OMEngine

namespace OM {
inline std::ostream& operator<<(std::ostream& out, GroupParams::Transposer e) {
  return OM::Ui::GroupCells::detail::writeEnumerator<OM::Ui::GroupCells::Engine>(out, e);
}
} // namespace OM

namespace KVPlug::FX {
inline std::ostream& operator<<(std::ostream& out, Chordizer::Type e) {
  return OM::Ui::GroupCells::detail::writeEnumerator<OM::Ui::GroupCells::Chord>(out, e);
}
} // namespace KVPlug::FX

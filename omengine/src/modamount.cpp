/*
 * Gives the one float that a modulation amount is stored as the behaviour of a typed parameter
 * chosen by its destination. dispatch turns the destination into a type tag, run builds a
 * temporary value of that type from the float, and the caller's lambda works on it through the
 * generic VParam interface. The Amount methods are thin wrappers over that path; they return false
 * and leave the output alone for a destination that has no type. writeAmount and readAmount are
 * the text side, with their own cases for no destination, start offsets, insert inputs and the
 * voice count.
 */
#include <omengine/modamount.h>

#include <kvlib/text/lexical.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/param/typed/vparamimpl.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace OMEngine::Modulation {

namespace {

namespace T = KVPlug::ParamTypes;
using KVPlug::Range;
using KVPlug::Value;

// A tag that carries no data: it pairs a parameter type with the step count its range is to
// report, so dispatch can hand both to a generic lambda as one argument.
template <typename P, std::int32_t Steps>
struct Type {
  using Param = P;
  static constexpr std::int32_t steps = Steps;
};

using Integer = Type<T::PlainI16, 65535>;
using Cents24000 = Type<T::Cents_m24000_24000, 48000>;
using Cents4800 = Type<T::Cents_m4800_4800, 9600>;
using Cents150 = Type<T::Cents_m150_150, 300>;
using RelLevel = Type<T::RelDb_m1_1, 100>;
using Freq500 = Type<T::Freq_m500_500, 10000>;
using Level2 = Type<T::Level_m2_2, 100>;
using Level1 = Type<T::Level_m1_1, 100>;
using Plain8 = Type<T::Plain_m8_8, 160>;
using Millis = Type<T::Millis_m100000_100000, 2000000>;
using Voices = Type<T::PlainI8_m5_6, 11>;
using StartPercent = Type<T::Percent_m100_100, 2000>;
using StartPhase = Type<T::Phase_m100_100, 2000>;
// 2^32 - 1 steps, as the 32 bits report them.
using StartFrames = Type<T::PlainI_i32, -1>;

// The stored float as the type's value: floats limited (NaN gives the minimum), 32-bit integers
// truncated and limited, the voice count truncated to its low byte and limited, the 16-bit
// integer truncated to its low 16 bits.
template <typename P>
typename P::storage_type fromAmount(float a) {
  using S = typename P::storage_type;
  if constexpr (std::is_floating_point_v<S>) {
    return P::limited(a);
  } else if constexpr (sizeof(S) == 4) {
    // The comparison order handles the odd inputs: NaN fails both tests and gives the minimum, an
    // infinity gives the limit on its side, and S(t) is reached only for a value that fits.
    const double t = std::trunc(double(a));
    return t > double(P::maximum) ? P::maximum : t >= double(P::minimum) ? S(t) : P::minimum;
  } else {
    const double t = std::trunc(double(a));
    // Converting a double outside the 64-bit range is undefined, so NaN, infinities and magnitudes
    // from 9e18 up become 0 before the cast.
    const auto wide = std::isfinite(t) && std::fabs(t) < 9e18 ? std::int64_t(t) : std::int64_t(0);
    // Going through the unsigned type keeps just the low bits: 70000 as 16 bits gives 4464, and
    // 40000 gives -25536. For one byte 300 gives 44, which is then limited.
    const S s = S(std::make_unsigned_t<S>(std::uint64_t(wide)));
    if constexpr (sizeof(S) == 1) return P::limited(s);
    else return s;
  }
}

// The VParam face of a typed value, differing from the base in the reported step count alone. It
// holds the value by reference, so what is set through it lands in the caller's object, which must
// outlive it.
template <typename Ty>
class View final : public KVPlug::_VParamImpl<typename Ty::Param, typename Ty::Param&> {
public:
  using P = typename Ty::Param;
  explicit View(P& p) : KVPlug::_VParamImpl<P, P&>(p, std::string()) {}
  Range range() const override {
    Range r = P::range();
    r.steps = Ty::steps;
    return r;
  }
};

// Runs f(view) on a typed value made from the amount; with `store`, writes it back.
template <typename Ty, typename F>
void run(float& amount, bool store, F&& f) {
  using P = typename Ty::Param;
  // A local copy: the amount stays as it was while f runs, and also if f throws.
  P value(fromAmount<P>(amount));
  View<Ty> view(value);
  f(static_cast<KVPlug::VParam&>(view));
  // The way back is a plain float, so 32-bit integers above 2^24 are rounded: 16777217 is stored
  // as 16777216.
  if (store) amount = float(value.value);
}

// Calls f with the tag for the destination and returns true, or returns false without calling it
// for 0 and for numbers above 45. Callers use only the tag's type, through decltype. `start`
// matters for 23 and 42 alone, whose unit follows the alternative the start offset currently
// holds.
template <typename F>
bool dispatch(Dest dest, const KVPlug::StartOffset::Value* start, F&& f) {
  switch (std::uint8_t(dest)) {
  case 1: case 2: case 4: case 6: f(Plain8{}); return true;
  case 3: case 27: case 28: case 29: case 37: f(RelLevel{}); return true;
  case 5: case 7: case 9: case 11: case 13: case 15: case 17: case 19: case 32: case 35: case 36: case 38:
    f(Level2{});
    return true;
  case 8: case 10: case 12: case 14: case 16: f(Freq500{}); return true;
  case 18: case 24: f(Cents4800{}); return true;
  case 20: case 21: case 39: case 40: f(Millis{}); return true;
  case 22: case 31: case 34: case 44: case 45: f(Level1{}); return true;
  case 23: case 42: {
    // Without a start value the first alternative is assumed. A valueless variant reports an index
    // that would otherwise end in the default case as frames, hence the throw before the switch.
    const std::size_t alt = start ? start->index() : 0;
    if (start && start->valueless_by_exception()) throw std::bad_variant_access();
    switch (alt) {
    case 0: f(Millis{}); break;
    case 1: f(StartPercent{}); break;
    case 2: f(StartPhase{}); break;
    default: f(StartFrames{}); break;
    }
    return true;
  }
  case 25: case 26: f(Integer{}); return true;
  case 30: case 33: f(Cents24000{}); return true;
  case 41: f(Voices{}); return true;
  case 43: f(Cents150{}); return true;
  default: return false;
  }
}

} // namespace

bool Amount::defaultValue(Value& out) const {
  return dispatch(dest, start, [&](auto t) { run<decltype(t)>(value, false, [&](KVPlug::VParam& p) { out = p.defaultValue(); }); });
}

bool Amount::get(Value& out) const {
  return dispatch(dest, start, [&](auto t) { run<decltype(t)>(value, false, [&](KVPlug::VParam& p) { out = p.get(); }); });
}

// The one Amount method that stores: it passes true to run, so the typed value goes back into the
// float after p.set returns.
bool Amount::set(const Value& v) const {
  // A valueless v throws before the amount is touched.
  return dispatch(dest, start, [&](auto t) { run<decltype(t)>(value, true, [&](KVPlug::VParam& p) { p.set(v); }); });
}

bool Amount::range(Range& out) const {
  return dispatch(dest, start, [&](auto t) { run<decltype(t)>(value, false, [&](KVPlug::VParam& p) { out = p.range(); }); });
}

bool Amount::fromNormalized(double x, Value& out) const {
  return dispatch(dest, start,
                  [&](auto t) { run<decltype(t)>(value, false, [&](KVPlug::VParam& p) { out = p.fromNormalized(x); }); });
}

bool Amount::toNormalized(const Value& v, double& out) const {
  return dispatch(dest, start,
                  [&](auto t) { run<decltype(t)>(value, false, [&](KVPlug::VParam& p) { out = p.toNormalized(v); }); });
}

// Parses into `out` only; the stored amount changes when the caller passes the result to set.
bool Amount::read(std::istream& in, Value& out) const {
  return dispatch(dest, start, [&](auto t) { run<decltype(t)>(value, false, [&](KVPlug::VParam& p) { p.read(in, out); }); });
}

bool Amount::write(std::ostream& out, const Value& v) const {
  return dispatch(dest, start, [&](auto t) { run<decltype(t)>(value, false, [&](KVPlug::VParam& p) { p.write(out, v); }); });
}

namespace {

bool isStart(Dest d) { return d == Dest::Start || d == Dest::UnisonStart; }
bool isInsert(Dest d) { return d == Dest::InsertPar1 || d == Dest::InsertPar2; }

[[noreturn]] void unreadable(std::string_view text) { throw KVLib::bad_lexical_cast(std::string(text)); }

// An integer with the base of its prefix.
long long readInteger(std::string_view text) {
  // Base 0 lets the prefix decide: "0x10" is 16, "010" is 8, "10" is ten. Reading stops at the
  // first character that doesn't fit, so "12.7" gives 12, while text without a leading number, or
  // too large for long long, throws.
  std::istringstream in{std::string(text)};
  long long v = 0;
  in >> std::setbase(0) >> v;
  if (in.fail()) unreadable(text);
  return v;
}

} // namespace

void writeAmount(std::ostream& out, Dest dest, float amount) {
  if (dest == Dest::None) {
    out << amount;
  } else if (isStart(dest)) {
    // No start value is at hand here, so start offsets are written as Level1 whatever their unit.
    // readAmount parses them with the same type, and the two must stay paired.
    run<Level1>(amount, false, [&](KVPlug::VParam& p) { p.write(out, p.get()); });
  } else if (isInsert(dest)) {
    out << int(fromAmount<T::PlainI16>(amount));
  } else if (dest == Dest::Unison) {
    // The int cast matters: the one-byte storage would otherwise go out as a character rather than
    // as digits.
    out << int(fromAmount<T::PlainI8_m5_6>(amount));
  } else {
    // Start destinations were handled above, so the null start is never consulted. A destination
    // unknown to dispatch writes nothing.
    dispatch(dest, nullptr, [&](auto t) { run<decltype(t)>(amount, false, [&](KVPlug::VParam& p) { p.write(out, p.get()); }); });
  }
}

float readAmount(Dest dest, std::string_view text) {
  if (dest == Dest::None) {
    std::istringstream in{std::string(text)};
    float v = 0;
    if (!(in >> v)) unreadable(text);
    return v;
  }
  // An unknown destination gives 0 without looking at the text, so unreadable text is no error
  // here.
  if (std::uint8_t(dest) > 45) return 0;
  // Keeps the low 16 bits, as fromAmount does: "65535" gives -1.
  if (isInsert(dest)) return float(std::int16_t(std::uint16_t(std::uint64_t(readInteger(text)))));
  if (dest == Dest::Unison) {
    // The low byte is taken first and limited after, matching fromAmount: "300" becomes 44 and
    // then 6, "255" becomes -1.
    const auto low = std::int8_t(std::uint8_t(std::uint64_t(readInteger(text))));
    return float(low < -5 ? -5 : low > 6 ? 6 : low);
  }
  float result = 0;
  auto parse = [&](auto t) {
    // Only there to give run something to build a view on; the parsed number arrives in v, not
    // here.
    float scratch = 0;
    run<decltype(t)>(scratch, false, [&](KVPlug::VParam& p) {
      std::istringstream in{std::string(text)};
      in >> std::setbase(0);
      Value v;
      // Callers see one exception type for text that can't be read, whether the parameter's reader
      // throws invalid_argument or just fails the stream.
      try {
        p.read(in, v);
      } catch (const std::invalid_argument&) {
        unreadable(text);
      }
      if (in.fail()) unreadable(text);
      result = std::visit([](auto x) { return float(x); }, v);
    });
  };
  if (isStart(dest)) parse(Level1{});
  else dispatch(dest, nullptr, parse);
  return result;
}

} // namespace OMEngine::Modulation

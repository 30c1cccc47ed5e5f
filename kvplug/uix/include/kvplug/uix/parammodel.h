// Number models over one typed parameter (KVPlug::Param, Time, EnumParam) reached through a
// getter and a setter: the integer view that dials, sliders and menus use, the typed value
// that carries the parameter's text, and the reading of typed text. The model keeps no copy:
// every call asks the wrapper again, so a binding always acts on what its getter finds now.
// UI thread only.
#pragma once

#include <kvplug/param/typed/values.h>

#include <kvlib/text/lexical.h>
#include <kvui/models/valuemodel.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ios>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace KVPlug::Uix {

template <typename P>
concept EnumParameter = requires { typename P::list_type; };

// A parameter's value inside a KVUi::Value: equal to the same type's equal value only, printed
// in the parameter's unit.
template <typename P>
struct TypedValue {
  typename P::storage_type value{};
  friend bool operator==(const TypedValue& a, const TypedValue& b) noexcept { return a.value == b.value; }
  friend std::ostream& operator<<(std::ostream& out, const TypedValue& v) { return P::write(out, v.value); }
};

// Integer steps per unit of a float parameter: levels have 10000 over their span (×5000 for
// -1..1), gains 100000 (×50000 for 0..2), everything else (percent, milliseconds, hertz) 100.
template <typename P>
constexpr double integerScale() {
  using T = typename P::storage_type;
  if constexpr (!std::is_floating_point_v<T>) {
    return 1.0;
  } else {
    using Traits = typename P::traits_type;
    constexpr double span = double(P::maximum) - double(P::minimum);
    if constexpr (std::is_same_v<Traits, level_type>) return 10000.0 / span;
    else if constexpr (std::is_same_v<Traits, db_type>) return 100000.0 / span;
    else return 100.0;
  }
}

// The conversions of one parameter type, shared by its models and the panels' own parsers.
template <typename P>
struct ParamModelBase {
  using storage_type = typename P::storage_type;
  static constexpr double scale = integerScale<P>();

  static storage_type limited(storage_type x) {
    if constexpr (EnumParameter<P>) return x;
    else return P::limited(x);
  }

  static std::int64_t toInt(storage_type x) {
    if constexpr (EnumParameter<P>) {
      return std::int64_t(P::list_type::index(x));
    } else if constexpr (std::is_floating_point_v<storage_type>) {
      // Rounded: 0.3 × 5000 must show 1500, not 1499.
      return std::int64_t(std::llround(double(x) * scale));
    } else {
      return std::int64_t(x);
    }
  }

  // n of the integer view as a value: limited to the bounds (unbounded integers keep their low
  // bits); an enumeration position past the list throws std::out_of_range.
  static storage_type fromInt(std::int64_t n) {
    if constexpr (EnumParameter<P>) {
      if (n < 0 || std::uint64_t(n) >= P::count) throw std::out_of_range("invalid array<T, N> subscript");
      return P::list_type::values[std::size_t(n)];
    } else if constexpr (std::is_same_v<storage_type, bool>) {
      return n != 0;
    } else if constexpr (std::is_floating_point_v<storage_type>) {
      return P::limited(storage_type(double(n) / scale));
    } else if constexpr (P::bounded) {
      return storage_type(std::clamp<std::int64_t>(n, std::int64_t(P::minimum), std::int64_t(P::maximum)));
    } else {
      return storage_type(n);
    }
  }

  static std::int64_t minimum() {
    if constexpr (EnumParameter<P>) return 0;
    else return toInt(P::minimum);
  }
  static std::int64_t maximum() {
    if constexpr (EnumParameter<P>) {
      return std::int64_t(P::count) - 1;
    } else if constexpr (std::is_integral_v<storage_type> && std::is_unsigned_v<storage_type> &&
                         sizeof(storage_type) >= sizeof(std::int64_t)) {
      // An unbounded 64-bit count would read as -1, below the minimum, and refuse every number.
      return std::uint64_t(P::maximum) > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : std::int64_t(P::maximum);
    } else {
      return toInt(P::maximum);
    }
  }
  static storage_type initial() {
    if constexpr (EnumParameter<P>) return P::list_type::values[0];
    else return P::initial;
  }

  // Typed text. Enumerations: the whole line, one of the names exactly (std::invalid_argument
  // "Could not match input: " otherwise). Percentages, phases and plain numbers: a bare number,
  // with 0x and a leading 0 for hexadecimal and octal integers, text after it ignored. Times: a
  // number with an optional unit h, m, s or ms in any case (none: milliseconds, so 250 is 250 ms
  // and "1.5s" 1500 ms); any other word is std::invalid_argument "Bad time unit: " and the word.
  // Other units through their own reading (levels: "50" is 50 %, "0,25" the level itself;
  // frequencies: "2.5 kHz"). Limited to the bounds; KVLib::bad_lexical_cast carrying the text
  // when no number starts it.
  static storage_type parseText(const std::string& text) {
    std::istringstream in(withDecimalPoint(text));
    in.unsetf(std::ios::basefield);
    storage_type x = initial();
    if constexpr (EnumParameter<P>) {
      P::read(in, x);
      return x;
    } else if constexpr (!readsBareNumbers()) {
      // The level and gain readers take a word for 0: their text must start with a number.
      if constexpr (std::is_same_v<typename P::traits_type, level_type> || std::is_same_v<typename P::traits_type, db_type>) {
        const auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos || std::string_view("0123456789+-.,").find(text[first]) == std::string_view::npos)
          throw KVLib::bad_lexical_cast(text);
      }
      if constexpr (std::is_same_v<typename P::traits_type, milliseconds_type>) {
        // A wrong unit is told as such: "3 min" must not read as 3 ms or as unreadable text.
        P::read(in, x);
      } else {
        try {
          P::read(in, x);
        } catch (const std::invalid_argument&) {
          throw KVLib::bad_lexical_cast(text);
        }
      }
      if (in.fail()) throw KVLib::bad_lexical_cast(text);
      return limited(x);
    } else if constexpr (std::is_floating_point_v<storage_type>) {
      double d = 0;
      if (!(in >> d)) throw KVLib::bad_lexical_cast(text);
      return P::limited(storage_type(d));
    } else if constexpr (std::is_signed_v<storage_type>) {
      long long n = 0;
      if (!(in >> n)) throw KVLib::bad_lexical_cast(text);
      return fromInt(clampTo(n));
    } else {
      // A minus sign would wrap: unsigned numbers start with a digit.
      if (!text.empty() && text.find_first_not_of(" \t") != std::string::npos &&
          text[text.find_first_not_of(" \t")] == '-')
        throw KVLib::bad_lexical_cast(text);
      unsigned long long n = 0;
      if (!(in >> n)) throw KVLib::bad_lexical_cast(text);
      constexpr auto top = (unsigned long long)std::numeric_limits<storage_type>::max();
      const auto v = storage_type(std::min(n, top));
      if constexpr (P::bounded) return P::limited(v);
      else return v;
    }
  }

  // The value a KVUi::Value stands for: this parameter's typed value as it is, a plain number of
  // the parameter's type or a 64-bit integer of the integer view limited, anything else through
  // its text (empty text: the default).
  static storage_type fromValue(const KVUi::Value& v) {
    if (const auto* t = v.get<TypedValue<P>>()) return t->value;
    if constexpr (!std::is_same_v<storage_type, std::int64_t>) {
      if (const auto* s = v.get<storage_type>()) return limited(*s);
    }
    if (const auto* n = v.get<std::int64_t>()) return fromInt(std::clamp(*n, minimum(), maximum()));
    const std::string text = v.toString();
    if (text.empty()) return initial();
    return parseText(text);
  }

private:
  // A level typed as "0,25" is 0.25: the level's own reader would stop at the comma.
  static std::string withDecimalPoint(const std::string& text) {
    if constexpr (EnumParameter<P>) {
      return text;
    } else if constexpr (std::is_same_v<typename P::traits_type, level_type>) {
      std::string t = text;
      if (const auto comma = t.find(','); comma != std::string::npos) t[comma] = '.';
      return t;
    } else {
      return text;
    }
  }

  static constexpr bool readsBareNumbers() {
    using Traits = typename P::traits_type;
    return std::is_same_v<Traits, percent_type> ||
           std::is_same_v<Traits, eigen_freq_phase_type> || std::is_same_v<Traits, plain_type>;
  }

  static std::int64_t clampTo(long long n) {
    if constexpr (P::bounded) return std::clamp<long long>(n, (long long)P::minimum, (long long)P::maximum);
    else
      return std::clamp<long long>(n, (long long)std::numeric_limits<storage_type>::min(),
                                   (long long)std::numeric_limits<storage_type>::max());
  }
};

// W: get() yields the parameter's storage value, set(value) writes one (and may throw, as a
// read-only wrapper does).
template <typename P, typename W>
class ParamModel : public KVUi::NumberModel {
public:
  using Base = ParamModelBase<P>;
  using storage_type = typename P::storage_type;

  explicit ParamModel(W wrapper) : m_wrapper(std::move(wrapper)) {}

  KVUi::Value value() const override { return KVUi::Value(TypedValue<P>{read()}); }
  KVUi::Value defaultValue() const override { return KVUi::Value(TypedValue<P>{Base::initial()}); }
  // Converted first, so that unreadable text fails before the setter is asked.
  void store(const KVUi::Value& v) override { m_wrapper.set(Base::fromValue(v)); }

  std::int64_t minimum() const override { return Base::minimum(); }
  std::int64_t maximum() const override { return Base::maximum(); }
  std::int64_t defaultNumber() const override { return Base::toInt(Base::initial()); }
  std::int64_t number() const override { return Base::toInt(read()); }
  KVUi::Value valueOf(std::int64_t n) const override { return KVUi::Value(TypedValue<P>{Base::fromInt(n)}); }
  void storeNumber(std::int64_t n) override { m_wrapper.set(Base::fromInt(n)); }
  KVUi::Stepping stepping() const override { return {0, 1}; }

  storage_type read() const { return m_wrapper.get(); }
  const W& wrapper() const noexcept { return m_wrapper; }

private:
  W m_wrapper;
};

// The wrapper of a model that shows a value and refuses every write.
template <typename Get>
struct read_only_wrapper {
  Get get;
  template <typename T> [[noreturn]] void set(const T&) const { throw std::runtime_error("read-only value"); }
};

} // namespace KVPlug::Uix

// The text form of parameter values by unit: each unit trait writes a value to a text stream
// and reads one back. Readers either throw std::invalid_argument naming the text or leave the
// stream failed; the typed parameter clamps whatever they produce.
#pragma once

#include <kvplug/names/enumnames.h>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <istream>
#include <limits>
#include <ostream>
#include <string_view>
#include <type_traits>

namespace KVPlug {

// A linear level or factor, shown as a percentage: 0.5 is "50%".
struct level_type {
  static std::ostream& write(std::ostream& out, float v);
  // "50", "50%" and "50 %" read as 0.5; a number with a decimal mark is the level itself.
  static std::istream& read(std::istream& in, float& v);
};

// A linear gain factor, shown in dB: 0.5 is "-6 dB", 0 is "-inf dB".
struct db_type {
  static std::ostream& write(std::ostream& out, float v);
  static std::istream& read(std::istream& in, float& v);
};

// Hz: "440Hz", "12.3kHz".
struct freq_type {
  static std::ostream& write(std::ostream& out, float v);
  static std::istream& read(std::istream& in, float& v);
  static std::ostream& write(std::ostream& out, std::int32_t v) { return write(out, float(v)); }
  // Truncated toward zero.
  static std::istream& read(std::istream& in, std::int32_t& v);
};

// Milliseconds: "250ms", "1.5s", "2m"; reads the units h, m, s and ms, and "Bad time unit: " for
// any other.
struct time_type {
  static std::ostream& write(std::ostream& out, float ms);
  static std::istream& read(std::istream& in, float& ms);
};

// The unit tag of float millisecond durations.
using milliseconds_type = std::chrono::duration<float, std::milli>;

// Cents: "-12Ct"; reads "50", "50 ct" and semitones as "-1.5 st".
struct pitch_cent_type {
  static std::ostream& write(std::ostream& out, std::int32_t v);
  static std::istream& read(std::istream& in, std::int32_t& v);
};

// "50%" for integers; floats with two significant digits, three from 10 on: "5.6%", "12.3%".
// Reading takes the plain number; a "%" after it stays unread.
struct percent_type {
  static std::ostream& write(std::ostream& out, std::int32_t v);
  static std::ostream& writeFloat(std::ostream& out, float v);
  static std::ostream& write(std::ostream& out, float v) { return writeFloat(out, v); }
  static std::istream& read(std::istream& in, std::int32_t& v) { return in >> v; }
  static std::istream& read(std::istream& in, float& v) { return in >> v; }
};

// A phase in percent, written as a float percentage.
struct eigen_freq_phase_type {
  static std::ostream& write(std::ostream& out, float v) { return percent_type::writeFloat(out, v); }
  static std::istream& read(std::istream& in, float& v) { return in >> v; }
};

// Plain numbers: floating point with three significant digits, integers in decimal (8-bit
// ones as numbers, not characters). Integers read out of their type's range saturate.
struct plain_type {
  template <typename T>
  static std::ostream& write(std::ostream& out, T v) {
    if constexpr (std::is_floating_point_v<T>) {
      out.precision(3);
      return out << v;
    } else if constexpr (std::is_same_v<T, bool>) {
      return out << int(v);
    } else if constexpr (sizeof(T) == 1) {
      return out << int(v);
    } else {
      return out << v;
    }
  }
  template <typename T>
  static std::istream& read(std::istream& in, T& v) {
    if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, bool>) {
      return in >> v;
    } else if constexpr (sizeof(T) < sizeof(long long)) {
      long long x = 0;
      in >> x;
      v = x < (long long)std::numeric_limits<T>::min() ? std::numeric_limits<T>::min()
          : x > (long long)std::numeric_limits<T>::max() ? std::numeric_limits<T>::max()
                                                         : T(x);
      return in;
    } else {
      return in >> v;
    }
  }
};

// A base-2 exponent, shown as the ratio: 0.5 is "1.41".
struct pow2_type {
  static std::ostream& write(std::ostream& out, float v);
  static std::istream& read(std::istream& in, float& v);
};

// "120 BPM"; read as a plain float.
struct tempo_traits {
  static std::ostream& write(std::ostream& out, float v);
  static std::istream& read(std::istream& in, float& v) { return in >> v; }
};

// "true"/"false"; reads those or "1"/"0".
struct bool_traits {
  static std::ostream& write(std::ostream& out, bool v);
  static std::istream& read(std::istream& in, bool& v);
};

// Bytes: "512 ", "1.5 K", "3 G"; never read.
struct mem_traits {
  static std::ostream& write(std::ostream& out, std::uint64_t v);
};

// The unit text of a tag: the tag's own write and read by default. Tags that cannot carry
// them (the millisecond duration) are mapped here.
template <typename Tag>
struct unit_text : Tag {};
template <>
struct unit_text<milliseconds_type> : time_type {};

enum class KnobMode : std::uint8_t { Host = 0, Circular = 1, Linear = 2 };

// "Host", "Circular", "Linear"; std::out_of_range for other positions.
std::string_view knobModeName(std::uint8_t position);

} // namespace KVPlug

// "Host", "Circular", "Linear".
template <>
struct KVPlug::enum_names<KVPlug::KnobMode> {
  static std::string_view name(std::size_t value) { return knobModeName(detail::namedByte(value)); }
};

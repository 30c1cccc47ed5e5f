// The typed keys of preset documents: each kind of value a payload stores, read from and
// written to one INI key in the text its parameter type shows in the editor. A kind is a
// struct with `type`, `parse` (the text to a value: nothing when it does not convert, an
// exception for an error that ends the read) and `text` (the value to its text); payloads of
// upper layers add kinds of their own beside their types.
//
// Numbers are limited in their own, wide domain before they are narrowed, so an out-of-range
// number lands on the nearer bound instead of wrapping ("-1" for a 0..32 key reads 0).
#pragma once

#include <kvlib/settings/inifile.h>
#include <kvlib/text/lexical.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/names/enumnames.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>

namespace KVPlug {

namespace PresetValue {

// A whole number as a stream without a base flag reads it ("0x10" is 16, "010" is 8);
// nothing when no number starts the text.
std::optional<long long> parseInteger(const std::string& text);
std::optional<unsigned long long> parseUnsigned(const std::string& text);
// The velocity reader's value, -128..127 (empty text: 0).
std::optional<long long> parseVelocity(const std::string& text);
// A dB text as a linear factor ("-inf" is 0); nothing when no number starts it.
std::optional<float> parseDb(const std::string& text);
std::string dbText(float v);

template <typename T>
constexpr T clampWide(long long v, long long lo, long long hi) noexcept {
  return T(v < lo ? lo : v > hi ? hi : v);
}

// "true"/"false", "1"/"0" (a first word).
struct Flag {
  using type = bool;
  static std::optional<bool> parse(const std::string& text);
  static std::string text(bool v) { return v ? "true" : "false"; }
};

// Exactly "true" or "1", "false" or "0"; anything else is not a flag.
struct WordFlag {
  using type = bool;
  static std::optional<bool> parse(const std::string& text);
  static std::string text(bool v) { return v ? "true" : "false"; }
};

template <typename T, long long Lo = std::numeric_limits<T>::min(), long long Hi = std::numeric_limits<T>::max()>
struct Integer {
  using type = T;
  static std::optional<T> parse(const std::string& text) {
    const auto v = parseInteger(text);
    if (!v) return std::nullopt;
    return clampWide<T>(*v, Lo, Hi);
  }
  static std::string text(T v) { return std::to_string(v); }
};

using Int = Integer<std::int32_t>;
template <long long Lo, long long Hi>
using SmallSigned = Integer<std::int8_t, Lo, Hi>;
template <long long Lo, long long Hi>
using SmallUnsigned = Integer<std::uint8_t, Lo, Hi>;

struct Count {
  using type = std::uint64_t;
  static std::optional<std::uint64_t> parse(const std::string& text);
  static std::string text(std::uint64_t v) { return std::to_string(v); }
};

// The velocity reader: a decimal number, limited to -128..127, then to Min..127; empty gives 0
// (Min when Min is above it).
template <long long Min = 0>
struct VelocityByte {
  using type = std::uint8_t;
  static std::optional<std::uint8_t> parse(const std::string& text) {
    const auto v = parseVelocity(text);
    if (!v) return std::nullopt;
    return clampWide<std::uint8_t>(*v, Min, 127);
  }
  static std::string text(std::uint8_t v) { return std::to_string(unsigned(v)); }
};

// 0..100 with "%" after the number, which reading ignores.
struct Percent {
  using type = std::int32_t;
  static std::optional<std::int32_t> parse(const std::string& text) {
    const auto v = parseInteger(text);
    if (!v) return std::nullopt;
    return clampWide<std::int32_t>(*v, 0, 100);
  }
  static std::string text(std::int32_t v) { return std::to_string(v) + "%"; }
};

// 0..1 as a whole percentage: "85%" or "85" read 0.85, "0.85" reads itself.
struct Level {
  using type = float;
  static std::optional<float> parse(const std::string& text);
  static std::string text(float v);
};

// A linear factor as dB text, limited to 0..Max; "-inf dB" is 0.
template <int Max>
struct Gain {
  using type = float;
  static std::optional<float> parse(const std::string& text) {
    const auto v = parseDb(text);
    if (!v) return std::nullopt;
    // NaN is no gain.
    return *v > float(Max) ? float(Max) : *v >= 0 ? *v : 0.0f;
  }
  static std::string text(float v) { return dbText(v); }
};

// Milliseconds 0..100000 with a unit ("2m", "1.5s", "250ms"); an unknown unit throws
// std::invalid_argument "Bad time unit: " and the unit.
struct Time {
  using type = float;
  static std::optional<float> parse(const std::string& text);
  static std::string text(float v);
};

// A key 0..127 under the thread's key display settings; a text that is neither a note nor a
// number reads as 0.
struct MidiKey {
  using type = std::uint8_t;
  static std::optional<std::uint8_t> parse(const std::string& text);
  static std::string text(std::uint8_t v);
};

// "1" .. "16", "Omni"; std::invalid_argument "Could not match input: " and the text for others.
struct Channel {
  using type = Midi::Channel;
  static std::optional<Midi::Channel> parse(const std::string& text);
  static std::string text(Midi::Channel v);
};

// A controller by number or name, written by name.
struct Controller {
  using type = std::uint8_t;
  static std::optional<std::uint8_t> parse(const std::string& text);
  static std::string text(std::uint8_t v);
};

// "Midi CC " and a decimal number, kept to its low eight bits; a text without the prefix
// throws std::invalid_argument with the text.
struct PrefixedController {
  using type = std::uint8_t;
  static std::optional<std::uint8_t> parse(const std::string& text);
  static std::string text(std::uint8_t v) { return "Midi CC " + std::to_string(unsigned(v)); }
};

// An output by the product's bus names ("Out 3", "FX 1", older "S 1").
struct Output {
  using type = std::int32_t;
  static std::optional<std::int32_t> parse(const std::string& text);
  static std::string text(std::int32_t v);
};

struct Text {
  using type = std::string;
  static std::optional<std::string> parse(const std::string& text) { return text; }
  static std::string text(const std::string& v) { return v; }
};

// An enumeration by one of its names (its names hook may bring its own reader: numbers, older
// names); writing a value without a name throws KVLib::bad_lexical_cast naming the type.
template <typename E>
struct Enum {
  using type = E;
  static std::optional<E> parse(const std::string& text) {
    std::istringstream in(text);
    E v{};
    readEnum(in, v);
    return v;
  }
  static std::string text(E v) {
    try {
      if constexpr (requires { enum_names<E>::name(std::size_t(0)); })
        return std::string(enum_names<E>::name(std::size_t(v)));
      else
        return std::string(enumName(std::size_t(v), enum_names<E>::names));
    } catch (const std::out_of_range&) {
      throw KVLib::bad_lexical_cast(typeid(E).name());
    }
  }
};

} // namespace PresetValue

// The key's value by its kind: nothing when absent or when its text does not convert.
template <typename Kind>
std::optional<typename Kind::type> iniGet(const KVLib::IniFile& doc, std::string_view section, std::string_view key) {
  const auto text = doc.get(section, key);
  if (!text) return std::nullopt;
  return Kind::parse(*text);
}

template <typename Kind>
typename Kind::type iniGet(const KVLib::IniFile& doc, std::string_view section, std::string_view key,
                           const typename Kind::type& fallback) {
  auto v = iniGet<Kind>(doc, section, key);
  return v ? std::move(*v) : fallback;
}

template <typename Kind>
void iniSet(KVLib::IniFile& doc, const std::string& section, const std::string& key, const typename Kind::type& v) {
  doc.set(section, key, Kind::text(v));
}

// A key with an index: "Token" and 7 is "Token7", -3 is "Token-3"; never padded, no plus sign,
// ASCII digits whatever the locale.
inline std::string indexedKey(std::string_view base, std::int32_t index) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  std::string key(base);
  key.append(digits, end);
  return key;
}

} // namespace KVPlug

// URLs of the synthetic sources.
#include <kvplug/synth/oscurl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace KVPlug::Synth {

namespace {

template <typename E, std::size_t N>
using Table = std::array<std::optional<std::pair<E, KVLib::URL>>, N>;

template <typename E, std::size_t N>
Table<E, N> makeTable(std::string_view scheme, const std::array<std::string_view, N>& names) {
  Table<E, N> table;
  for (std::size_t i = 0; i < N; ++i) {
    const std::string host = std::to_string(i);
    const std::string path = std::string("/").append(KVLib::URL::escape(names[i]));
    KVLib::URL url(KVLib::URL::Parts{{KVLib::URL::Component::scheme, scheme},
                                     {KVLib::URL::Component::host, host},
                                     {KVLib::URL::Component::path, path}});
    // Split now: the components are cached on first use, and the tables are read from
    // several threads without a lock afterwards.
    url.parts();
    if (!table[i]) table[i].emplace(static_cast<E>(i), std::move(url));
  }
  return table;
}

template <typename E, std::size_t N>
const KVLib::URL& lookup(const Table<E, N>& table, E type) {
  const auto i = static_cast<std::size_t>(type);
  if (i >= N || !table[i]) throw std::out_of_range("invalid index");
  return table[i]->second;
}

// What the standard string-to-unsigned conversion in base 10 accepts: blanks, a sign, digits;
// what follows the digits is ignored.
unsigned long long parseHost(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t first = i;
  unsigned long long value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = unsigned(text[i] - '0');
    if (value > (~0ull - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  if (i == first) throw std::invalid_argument("invalid stoull argument");
  if (overflow) throw std::out_of_range("stoull argument out of range");
  return negative ? 0ull - value : value;
}

template <typename E, std::size_t N>
E parse(const KVLib::URL& url, std::string_view scheme, const char* notOurs, const char* badType) {
  if (url.scheme() != scheme) throw std::invalid_argument(notOurs);
  // A number beyond the enumeration is refused here rather than cut to 8 bits, so that no
  // caller builds an oscillator of a type that does not exist.
  const unsigned long long value = parseHost(url.host());
  if (value >= N) throw std::out_of_range(badType);
  return static_cast<E>(value);
}

} // namespace

const KVLib::URL& noiseUrl(NoiseType type) {
  static const auto table = makeTable<NoiseType>("noise", noiseTypeNames);
  return lookup(table, type);
}

const KVLib::URL& builtinUrl(OscillatorType type) {
  static const auto table = makeTable<OscillatorType>("builtin", oscillatorTypeNames);
  return lookup(table, type);
}

NoiseType parseNoiseUrl(const KVLib::URL& url) {
  return parse<NoiseType, noiseTypeNames.size()>(url, "noise", "Not a noise oscillator URL", "Invalid noise type");
}

OscillatorType parseBuiltinUrl(const KVLib::URL& url) {
  return parse<OscillatorType, oscillatorTypeNames.size()>(url, "builtin", "Not a synth oscillator URL",
                                                           "Invalid oscillator type");
}

} // namespace KVPlug::Synth

// Musical note lengths: the 45 lengths "16/1." to "1/128T" that tempo-synchronised rates, the
// arpeggiator and the delay step at, with their durations and rate factors.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace KVPlug {

namespace detail {
struct NoteValue {
  std::uint8_t numerator, denominator;
};
// Fractions of a whole note, each dotted, plain and triplet in turn.
inline constexpr std::array<NoteValue, 15> noteValues = {
    {{16, 1}, {8, 1}, {4, 1}, {2, 1}, {1, 1}, {3, 4}, {2, 3}, {1, 2}, {1, 3}, {1, 4}, {1, 8}, {1, 16}, {1, 32}, {1, 64}, {1, 128}}};
// Quarter-note beats; modifier 0 dotted, 1 plain, 2 triplet.
constexpr double beatsOf(NoteValue v, int modifier) {
  const double plain = 4.0 * v.numerator / v.denominator;
  return modifier == 0 ? plain * 1.5 : modifier == 2 ? plain * 2.0 / 3.0 : plain;
}
} // namespace detail

struct BeatTraits {
  // Positions 0..44 are lengths; 45 is the closing "--", which is no length.
  enum class Length : std::uint8_t {};
  enum Modifier : std::uint8_t { Dotted = 0, Plain = 1, Triplet = 2 };

  struct Row {
    float rateFactor;  // Hz of one cycle per length at 1 beat per minute
    std::uint8_t numerator;
    std::uint8_t denominator;
    std::uint8_t position;
    Modifier modifier;
    std::string_view name;
  };

  static constexpr std::size_t lengthCount = 45;

  static constexpr std::array<std::string_view, lengthCount + 1> names = {
      "16/1.", "16/1",  "16/1T", "8/1.",   "8/1",   "8/1T",   "4/1.",  "4/1",  "4/1T",  "2/1.",  "2/1",  "2/1T",
      "1/1.",  "1/1",   "1/1T",  "3/4.",   "3/4",   "3/4T",   "2/3.",  "2/3",  "2/3T",  "1/2.",  "1/2",  "1/2T",
      "1/3.",  "1/3",   "1/3T",  "1/4.",   "1/4",   "1/4T",   "1/8.",  "1/8",  "1/8T",  "1/16.", "1/16", "1/16T",
      "1/32.", "1/32",  "1/32T", "1/64.",  "1/64",  "1/64T",  "1/128.", "1/128", "1/128T", "--"};

  static constexpr std::array<Row, lengthCount + 1> table = [] {
    std::array<Row, lengthCount + 1> rows{};
    for (std::size_t i = 0; i < lengthCount; ++i) {
      const detail::NoteValue v = detail::noteValues[i / 3];
      const Modifier m = Modifier(i % 3);
      rows[i] = {float(1.0 / (60.0 * detail::beatsOf(v, m))), v.numerator, v.denominator, std::uint8_t(i), m, names[i]};
    }
    rows[lengthCount] = {0.0f, 0, 0, std::uint8_t(lengthCount), Plain, names[lengthCount]};
    return rows;
  }();

  // The length in quarter-note beats; 0 for "--".
  static constexpr double beats(Length l) {
    const std::size_t p = std::size_t(l);
    if (p >= lengthCount) return 0;
    return detail::beatsOf(detail::noteValues[p / 3], int(p % 3));
  }
  // The cycle frequency at a tempo is rateFactor × beats per minute.
  static constexpr float rateFactor(Length l) { return row(std::size_t(l)).rateFactor; }
  // std::out_of_range beyond the closing row.
  static constexpr std::string_view lengthName(std::size_t position) { return row(position).name; }
  static constexpr const Row& row(std::size_t position) {
    if (position > lengthCount) throw std::out_of_range("invalid array<T, N> subscript");
    return table[position];
  }

  // std::out_of_range above "--".
  static constexpr const Row& traits(Length l) { return row(std::size_t(l)); }
  static constexpr std::uint8_t numerator(Length l) { return traits(l).numerator; }
  static constexpr std::uint8_t denominator(Length l) { return traits(l).denominator; }
  // Cycles of the length per quarter-note beat: 1 for "1/4", 0 for "--".
  static constexpr double cyclesPerBeat(Length l) { return double(rateFactor(l)) * 60.0; }
  // Hz at a tempo in beats per minute.
  static constexpr double frequency(Length l, double tempo) { return double(rateFactor(l)) * tempo; }
  // The duration of one cycle; 0 where the frequency is 0.
  static constexpr double periodSeconds(Length l, double tempo) {
    const double f = frequency(l, tempo);
    return f == 0 ? 0 : 1.0 / f;
  }
  static constexpr double periodMs(Length l, double tempo) {
    const double f = frequency(l, tempo);
    return f == 0 ? 0 : 1000.0 / f;
  }
  // periodSeconds × factor, a number of samples at a rate, say.
  static constexpr double periodScaled(Length l, double tempo, double factor) { return periodSeconds(l, tempo) * factor; }
  // The first length with this fraction and modifier; std::invalid_argument "Invalid beat
  // modifiers" for none. "--" (0/0) only when `withEmpty`, as the descending list has it.
  static constexpr Length lengthFromFraction(int numerator, int denominator, int modifier, bool withEmpty = false) {
    const std::size_t n = withEmpty ? lengthCount + 1 : lengthCount;
    for (std::size_t i = 0; i < n; ++i)
      if (table[i].numerator == numerator && table[i].denominator == denominator && table[i].modifier == modifier)
        return Length(i);
    throw std::invalid_argument("Invalid beat modifiers");
  }
};

template <>
struct enum_names<BeatTraits::Length> {
  static constexpr std::array<std::string_view, BeatTraits::lengthCount + 1> names = BeatTraits::names;
};

} // namespace KVPlug

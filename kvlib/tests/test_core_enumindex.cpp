// Enumeration value lists: positions, values and their failure.
#include <kvlib/core/enumindex.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

enum class Mode : std::int32_t { Up = 0, Down, UpDown, UpDown2, Random, Poly };
// No enumerators are named; the fixed underlying type makes every 16-bit number a valid value,
// which the lists below rely on.
enum class Count : std::uint16_t {};

using Modes = KVLib::enum_sequence<Mode, 6>;
// A list whose positions and values differ.
using Sizes = KVLib::enum_index<Count, Count(128), Count(256), Count(512), Count(0)>;

// Turns the outcome into text, so a call that does not throw shows up as a readable mismatch.
// Other exception types pass through and fail the test.
std::string outOfRange(auto f) {
  try {
    f();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "<no exception>";
}

} // namespace

TEST(EnumIndex, PositionsAndValues) {
  // Checked during compilation, which also proves that both lookups work in constant expressions.
  static_assert(Modes::size == 6 && Modes::index(Mode::Poly) == 5 && Modes::value(2) == Mode::UpDown);
  EXPECT_EQ(Sizes::index(Count(512)), 2u);
  EXPECT_EQ(Sizes::index(Count(0)), 3u);
  EXPECT_EQ(Sizes::value(0), Count(128));
  // A value outside the list answers the length, whose value fails.
  EXPECT_EQ(Modes::index(Mode(6)), 6u);
  // The list has four entries, so a missing value answers 4, one past the last position.
  EXPECT_EQ(Sizes::index(Count(1)), 4u);
  EXPECT_EQ(outOfRange([] { Modes::value(6); }), "invalid array<T, N> subscript");
  EXPECT_EQ(outOfRange([] { Sizes::value(Sizes::index(Count(7))); }), "invalid array<T, N> subscript");
}

TEST(EnumIndex, ReversedSequence) {
  using Reversed = KVLib::enum_sequence_reversed<Count, 46>;
  EXPECT_EQ(Reversed::value(0), Count(45));
  EXPECT_EQ(Reversed::value(45), Count(0));
  // The 46 values run from 45 down to 0, so position and value add up to 45: 40 is at 5.
  EXPECT_EQ(Reversed::index(Count(40)), 5u);
}

TEST(EnumIndex, FirstOfEqualEntriesWins) {
  using Twice = KVLib::enum_index<Mode, Mode::Down, Mode::Up, Mode::Down>;
  EXPECT_EQ(Twice::index(Mode::Down), 0u);
}

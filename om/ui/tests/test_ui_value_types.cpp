// The editor's own value types: ranges and defaults, their texts both ways, and how they fail.
#include <om/ui/values/dimensions.h>
#include <om/ui/values/paramtypes.h>
#include <om/ui/values/startmenu.h>

#include <om/presets/wavesort.h>

#include <kvplug/param/typed/vparamimpl.h>

#include "valuetest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVPlug;
namespace T = OM::Ui::ParamTypes;

namespace {

// Ties a parameter to a plain value it refers to rather than owns: a set through param shows up in
// value, which the tests read directly to see what was really stored. value is declared first
// because members are initialised in declaration order and param binds to it.
template <typename P>
struct Bound {
  P value;
  _VParamImpl<P, P&> param{value, ""};
};

using ValueTest::message;
using ValueTest::text;
using ValueTest::u64;
using ValueTest::u8;

// One type: its range, and every position with its text.
struct TypeCase {
  const char* name;
  // The accessors are held as std::function so that types with unrelated template arguments fit
  // into one table and one checking loop.
  std::function<Range()> range;
  std::function<Value()> defaultValue;
  std::function<std::string(const Value&)> write;
  std::function<Value(std::string_view)> read;
  Range expected;
  std::vector<std::pair<Value, const char*>> texts;
  // False for a type whose texts can be written but not read; the loop then skips the reading
  // half, which would throw.
  bool readsBack;
};

// Erases the type: Probe<P>'s static functions become the callables of the row, so P appears just
// here. The initialiser follows the field order of TypeCase, and a field added there must be added
// in the same place here.
template <typename P>
TypeCase typeCase(const char* name, Range expected, std::vector<std::pair<Value, const char*>> texts,
                  bool readsBack = true) {
  using Probe = ValueTest::Probe<P>;
  return {name, Probe::range, Probe::defaultValue, Probe::write, Probe::read, expected, std::move(texts), readsBack};
}

} // namespace

TEST(UiValueTypes, RangesAndTexts) {
  using K = Range::Kind;
  const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  const std::vector<TypeCase> cases = {
      // Unbounded although only four kinds have names; the span reports all 32 bits set.
      typeCase<T::StartKind>("start kind", {u64(0), u64(all), u64(0), -1, K::Integer},
                             {{u64(0), "Time"}, {u64(1), "Percent"}, {u64(2), "Phase Percent"}, {u64(3), "Samples"}},
                             false),
      typeCase<T::EditorSize>("editor size", {u8(0), u8(2), u8(0), 3, K::Enumeration},
                              {{u8(0), "Minimal"}, {u8(1), "Medium"}, {u8(2), "Large"}}),
      typeCase<T::WaveSortLevel>("sort level", {u8(0), u8(6), u8(0), 7, K::Enumeration},
                                 {{u8(0), "None"},
                                  {u8(1), "Root"},
                                  {u8(2), "Peak"},
                                  {u8(3), "RMS"},
                                  {u8(4), "Root (inverse)"},
                                  {u8(5), "Peak (inverse)"},
                                  {u8(6), "RMS (inverse)"}}),
  };
  for (const TypeCase& c : cases) {
    const Range r = c.range();
    EXPECT_EQ(text(r.minimum), text(c.expected.minimum)) << c.name;
    EXPECT_EQ(text(r.maximum), text(c.expected.maximum)) << c.name;
    EXPECT_EQ(text(r.defaultValue), text(c.expected.defaultValue)) << c.name;
    EXPECT_EQ(text(c.defaultValue()), text(c.expected.defaultValue)) << c.name;
    EXPECT_EQ(r.steps, c.expected.steps) << c.name;
    EXPECT_EQ(r.kind, c.expected.kind) << c.name;
    // Positions are checked in both directions where the type allows it: for the sort level, 4
    // must write "Root (inverse)" and that text must read back as 4.
    for (const auto& [position, name] : c.texts) {
      EXPECT_EQ(c.write(position), name) << c.name;
      if (c.readsBack) {
        EXPECT_EQ(c.read(name), position) << c.name << ": " << name;
      }
    }
  }
  // The wrappers add no storage to what they wrap: the two enumerations stay four bytes although
  // their positions travel as u8, and the start kind is a bare 64-bit index.
  static_assert(sizeof(OM::Ui::Dimensions) == 4 && sizeof(T::EditorSize) == 4);
  static_assert(sizeof(OM::WaveSort) == 4 && sizeof(T::WaveSortLevel) == 4);
  static_assert(sizeof(T::StartKind) == 8);
}

// A name and a number are refused alike, so the failure does not depend on the text being a valid
// kind.
TEST(UiValueTypes, StartKindIsWrittenOnly) {
  Bound<T::StartKind> kind;
  EXPECT_EQ(message<std::runtime_error>([&] { kind.param.fromString("Time"); }), "Should not reach");
  EXPECT_EQ(message<std::runtime_error>([&] { kind.param.fromString("0"); }), "Should not reach");
  std::istringstream in("1");
  // Starts at a value other than the "1" in the stream, so a read that stored its result before
  // throwing would show.
  std::uint64_t index = 2;
  EXPECT_THROW(OM::Ui::StartMenu::index_trait::read(in, index), std::runtime_error);
  EXPECT_EQ(index, 2u);

  // Nothing limits the index, but an index past the kinds has no name to show.
  kind.param.set(u64(9));
  // The set is accepted and stores 9 unchanged; the failure comes later, when the text is asked
  // for.
  EXPECT_EQ(kind.value.value, 9u);
  EXPECT_EQ(message<std::out_of_range>([&] { kind.param.toString(kind.param.get()); }), "invalid array<T, N> subscript");
  // The largest index would slip past a bounds check that adds one and wraps to zero.
  EXPECT_THROW(OM::Ui::StartMenu::index_trait::name(std::numeric_limits<std::uint64_t>::max()), std::out_of_range);
  // The name table itself, in kind order.
  const std::string_view names[] = {"Time", "Percent", "Phase Percent", "Samples"};
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(OM::Ui::StartMenu::index_trait::name(i), names[i]);
}

TEST(UiValueTypes, EnumerationsRefuseUnknownTextsAndPositions) {
  Bound<T::EditorSize> size;
  Bound<T::WaveSortLevel> level;
  EXPECT_EQ(message<std::invalid_argument>([&] { size.param.fromString("Small"); }), "Could not match input: Small");
  // Names match exactly: case and blanks count, and only the first line is read.
  EXPECT_EQ(message<std::invalid_argument>([&] { level.param.fromString("root"); }), "Could not match input: root");
  EXPECT_THROW(level.param.fromString("Root "), std::invalid_argument);
  EXPECT_THROW(level.param.fromString("Root(inverse)"), std::invalid_argument);
  // The result is position 5 from the first line; the RMS after the line break, position 3 by
  // itself, has no effect.
  EXPECT_EQ(level.param.fromString("Peak (inverse)\nRMS"), u8(5));

  // A position past the list leaves the value alone.
  level.param.set(u8(3));
  // Seven is the first position past the list, 0 to 6. The value was moved off its default
  // beforehand, so a failed set that reset it to None would be noticed below.
  EXPECT_EQ(message<std::out_of_range>([&] { level.param.set(u8(7)); }), "invalid array<T, N> subscript");
  EXPECT_EQ(level.value.value, OM::WaveSort::RMS);
  EXPECT_THROW(size.param.set(u8(3)), std::out_of_range);
  // Nothing has been set successfully yet, so this is still the initial value.
  EXPECT_EQ(size.value.value, OM::Ui::Dimensions::Minimal);
  size.param.set(u8(2));
  EXPECT_EQ(size.value.value, OM::Ui::Dimensions::Large);
  // With three positions, the middle of the normalized scale lands on the middle one, Medium.
  EXPECT_EQ(size.param.fromNormalized(0.5), u8(1));

  // A plain value outside the list has no position and no name.
  EXPECT_EQ(T::WaveSortLevel::list_type::index(OM::WaveSort(9)), 7u);
  // The index lookup above reports a missing value as 7, the length of the list, and asking for a
  // name there throws.
  EXPECT_THROW(T::WaveSortLevel::name(OM::WaveSort(7)), std::out_of_range);
  // A negative value must fail the same way and not pick some entry of the table.
  EXPECT_THROW(T::EditorSize::name(OM::Ui::Dimensions(-1)), std::out_of_range);
}

// Enumeration values read by name, and the text of the sample start offset.
#include <kvplug/param/enumtext.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {
// The enumerators run from 0 without gaps, because names are looked up by value.
enum class ArpMode : std::uint8_t { Up, Down, UpDown, UpDown2, Random, Poly };
}

// The specialisation has to come before the first readEnum or writeEnum on ArpMode, which would
// otherwise instantiate the primary template.
template <>
struct KVPlug::enum_names<ArpMode> {
  // Entries stand in enumerator order; swapping two would silently change the text of both modes.
  static constexpr std::array<std::string_view, 6> names = {"Up", "Down", "UpDown", "UpDown2", "Random", "Poly"};
};

using namespace KVPlug;

namespace {

template <typename F>
std::string invalidArgument(F f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "<no exception>";
}

ArpMode readMode(const std::string& text) {
  std::istringstream in(text);
  ArpMode m = ArpMode::Up;
  readEnum(in, m);
  return m;
}

// Carries the stream's fail state along with the value, since a failed read can still change the
// value.
struct Offset {
  StartOffset::Value value;
  bool failed;
};

// The default start is alternative 3 holding 7, which no row of the reading table expects, so each
// row proves that the value was replaced.
Offset readOffset(const std::string& text, StartOffset::Value initial = StartOffset::Value(std::in_place_index<3>, 7u)) {
  std::istringstream in(text);
  StartOffset::Value v = initial;
  StartOffset::read(in, v);
  return {v, in.fail()};
}

std::string writeOffset(const StartOffset::Value& v) {
  std::ostringstream out;
  StartOffset::write(out, v);
  return out.str();
}

} // namespace

TEST(EnumText, ReadsWholeLinesByExactName) {
  // "UpDown" is a prefix of "UpDown2", so both are read to show that the whole line is compared.
  EXPECT_EQ(readMode("UpDown"), ArpMode::UpDown);
  EXPECT_EQ(readMode("UpDown2"), ArpMode::UpDown2);
  EXPECT_EQ(readMode("Poly\nUp"), ArpMode::Poly);
  // Case, surrounding blanks and a carriage return all count as differences, and the refused text
  // is appended to the message.
  for (const char* bad : {"updown", "UpDown ", " UpDown", "UpDown\r", "", "Up Down"})
    EXPECT_EQ(invalidArgument([&] { readMode(bad); }), std::string("Could not match input: ") + bad) << bad;
}

TEST(EnumText, WritesByName) {
  std::ostringstream out;
  writeEnum(out, ArpMode::Random);
  EXPECT_EQ(out.str(), "Random");
  // 6 is one past the last name. The cast itself is well defined because the enumeration has a
  // fixed underlying type.
  EXPECT_THROW(writeEnum(out, ArpMode(6)), std::out_of_range);
  for (std::size_t i = 0; i < 6; ++i) {
    // A fresh stream for each mode, as leftover text would make the line unreadable.
    std::ostringstream one;
    writeEnum(one, ArpMode(i));
    EXPECT_EQ(readMode(one.str()), ArpMode(i));
  }
}

TEST(StartOffsetText, Writes) {
  // The alternative's index picks the tag: 0 is a time in milliseconds, 1 is "%", 2 is "p%" and 3
  // is "S". Times of 1500 are printed in seconds.
  EXPECT_EQ(writeOffset(StartOffset::Value(std::in_place_index<0>, 250.f)), "~T;250ms");
  EXPECT_EQ(writeOffset(StartOffset::Value(std::in_place_index<0>, 1500.f)), "~T;1.5s");
  EXPECT_EQ(writeOffset(StartOffset::Value(std::in_place_index<1>, 12.5f)), "~%;12.5%");
  // One decimal is kept, so 3.14 would not survive a round trip; the values used for that below
  // lose nothing.
  EXPECT_EQ(writeOffset(StartOffset::Value(std::in_place_index<2>, 3.14f)), "~p%;3.1%");
  EXPECT_EQ(writeOffset(StartOffset::Value(std::in_place_index<3>, 1000u)), "~S;1000");
  EXPECT_EQ(StartOffset::typeTag(2), "p%");
  EXPECT_THROW(StartOffset::typeTag(4), std::out_of_range);
}

// Text without a tag is a time in milliseconds. Values are limited after the unit is applied: "2m"
// is 120000 and becomes 100000. Rows that fail still switch to the alternative named by the tag,
// or to 0 if none was read, and set it to zero.
TEST(StartOffsetText, Reads) {
  struct Case {
    const char* text;
    std::size_t index;
    // A double holds each 32-bit count exactly, 4294967295 included, which a float would round.
    double value;
    bool failed;
  } cases[] = {
      {"250", 0, 250, false},     {"2 s", 0, 2000, false},    {"200000", 0, 100000, false}, {"-3", 0, 0, false},
      {"~T;1.5s", 0, 1500, false}, {"~T;2m", 0, 100000, false}, {"~%;150", 1, 100, false},    {"~%;12.5%", 1, 12.5, false},
      {"~p%;-5", 2, 0, false},     {"~p%;50", 2, 50, false},    {"~S;44100", 3, 44100, false}, {"~S;-5", 3, 0, false},
      {"~S;4294967295", 3, 4294967295.0, false},
      {"~T", 0, 0, true},          {"~", 0, 0, true},           {"~;5", 0, 0, true},          {"", 0, 0, true},
      {"~%;", 1, 0, true},
  };
  for (const auto& c : cases) {
    Offset r = readOffset(c.text);
    EXPECT_EQ(r.value.index(), c.index) << c.text;
    EXPECT_DOUBLE_EQ(std::visit([](auto x) { return double(x); }, r.value), c.value) << c.text;
    EXPECT_EQ(r.failed, c.failed) << c.text;
  }
  // Round trips through the written form.
  for (const StartOffset::Value& v :
       {StartOffset::Value(std::in_place_index<0>, 250.f), StartOffset::Value(std::in_place_index<1>, 12.5f),
        StartOffset::Value(std::in_place_index<2>, 50.f), StartOffset::Value(std::in_place_index<3>, 123456u)})
    EXPECT_EQ(readOffset(writeOffset(v)).value, v) << writeOffset(v);
}

// Unknown tags and units throw and leave the value alone, unlike the stream failures in the table
// above, which reset it.
TEST(StartOffsetText, FailuresKeepTheValue) {
  const StartOffset::Value before(std::in_place_index<2>, 42.f);
  StartOffset::Value v = before;
  std::istringstream unknown("~X;5");
  EXPECT_EQ(invalidArgument([&] { StartOffset::read(unknown, v); }), "Could not determine type: X");
  EXPECT_EQ(v, before);
  // The 5 converts before the unit is refused, so this shows that nothing is stored until the unit
  // is known.
  std::istringstream badUnit("~T;5 min");
  EXPECT_EQ(invalidArgument([&] { StartOffset::read(badUnit, v); }), "Bad time unit: min");
  std::istringstream untagged("3 hours");
  EXPECT_EQ(invalidArgument([&] { StartOffset::read(untagged, v); }), "Bad time unit: hours");
  EXPECT_EQ(v, before);
}

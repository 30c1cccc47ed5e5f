// Bus selections printed and read by the names of a bus layout, legacy short names included.
#include <kvplug/param/busnames.h>

#include <kvplug/core/audioplugin.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace KVPlug;

namespace {

// The product's layout: one input, twelve outputs, six effect buses.
AudioPlugin::BusLayout productLayout() {
  // The order of the three lists fixes the numbering the tests rely on. As a send, outputs take 0
  // to 11 and effect buses 12 to 17, while inputs have no number there.
  AudioPlugin::BusLayout l;
  l.inputs.emplace_back("In 1", BusMode::Stereo);
  for (int i = 1; i <= 12; ++i) l.outputs.emplace_back("Out " + std::to_string(i), BusMode::Stereo);
  for (int i = 1; i <= 6; ++i) l.internal.emplace_back("FX " + std::to_string(i), BusMode::Stereo);
  return l;
}

// Kept at namespace scope because one test hands its address to setLayout, so it has to outlive
// that call.
const AudioPlugin::BusLayout layout = productLayout();

// Returns the message of the invalid_argument that f throws, or a marker text if f returns
// normally. Other exception types pass through and end the test, so a wrong type can't look like a
// wrong message.
template <typename F>
std::string invalidArgument(F f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "<no exception>";
}

// Starts from 99, which is no bus of this layout, so a read that left v untouched would show up.
std::int32_t readSend(const std::string& text) {
  std::istringstream in(text);
  std::int32_t v = 99;
  BusSelection::read(in, v, layout);
  return v;
}

template <typename W>
std::string written(W write, std::int32_t v) {
  std::ostringstream out;
  write(out, v, layout);
  return out.str();
}

} // namespace

TEST(BusNames, SendsReadByNameAndByLegacyName) {
  // Legacy names map onto the outputs: "S n" gives n / 2, so "S 2" and "S 3" are both 1 and "S 7"
  // is 3. "M n" gives n + 3, so "M 1" is 4. Effect buses follow the twelve outputs, so "FX 6" is
  // 12 + 5 = 17. Reading stops at the line break.
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"--", -1},     {"(ch)", -1},   {"Out 1", 0},    {"Out 12", 11}, {"S 1", 0},      {"S 2", 1},
      {"S 3", 1},     {"S 7", 3},     {"M 1", 4},      {"M 8", 11},    {"Out 2 + 3", 1}, {"Out 2+3", 1},
      {"Out 2 +3", 1}, {"FX6", 17},   {"FX 6", 17},    {"FX1", 12},    {"Out 5\nFX 1", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(readSend(c.text), c.value) << c.text;
  // The message is the refused text itself, unchanged. "M 9" and "S 24" would both come to 12, one
  // past the last output, and must not slide into the effect buses.
  for (const char* bad : {"Out 13", "Out 0", "M 9", "S 24", "FX 7", "FX 0", "out 1", "Out  1", "Out 1 ", "FX 10",
                          "FX", "", "Out 1\r", "Main"})
    EXPECT_EQ(invalidArgument([&] { readSend(bad); }), bad) << bad;
  // A number too large to convert fails with another type than a merely unknown bus such as "Out
  // 13".
  EXPECT_THROW(readSend("Out 99999999999"), std::out_of_range);
  const std::string huge = "Out " + std::string(1000000, '1');
  EXPECT_EQ(invalidArgument([&] { readSend(huge); }), huge);
}

TEST(BusNames, SendsWrite) {
  auto write = [](std::ostream& o, std::int32_t v, const AudioPlugin::BusLayout& l) -> std::ostream& {
    return BusSelection::write(o, v, l);
  };
  EXPECT_EQ(written(write, -1), "--");
  // -7 prints like -1, so it would read back as -1.
  EXPECT_EQ(written(write, -7), "--");
  EXPECT_EQ(written(write, 0), "Out 1");
  EXPECT_EQ(written(write, 11), "Out 12");
  EXPECT_EQ(written(write, 12), "FX 1");
  EXPECT_EQ(written(write, 17), "FX 6");
  EXPECT_THROW(written(write, 18), std::out_of_range);
  // Starts at -1 so that the "--" form is part of the round trip.
  for (int v = -1; v < 18; ++v) EXPECT_EQ(readSend(written(write, v)), v);
}

TEST(BusNames, BusesPutTheInputsFirst) {
  auto write = [](std::ostream& o, std::int32_t v, const AudioPlugin::BusLayout& l) -> std::ostream& {
    return BusSelection::writeBus(o, v, l);
  };
  auto read = [](const std::string& text) {
    std::istringstream in(text);
    std::int32_t v = 99;
    BusSelection::readBus(in, v, layout);
    return v;
  };
  // With one input in front, each send number moves up by one: outputs are 1 to 12 and effect
  // buses 13 to 18.
  EXPECT_EQ(written(write, 0), "In 1");
  EXPECT_EQ(written(write, 1), "Out 1");
  EXPECT_EQ(written(write, 13), "FX 1");
  EXPECT_THROW(written(write, 19), std::out_of_range);
  // Here -1 is refused, whereas a send of -1 prints as "--".
  EXPECT_THROW(written(write, -1), std::out_of_range);
  EXPECT_EQ(read("In 1"), 0);
  EXPECT_EQ(read("Out 1"), 1);
  EXPECT_EQ(read("FX 2"), 14);
  EXPECT_EQ(read("--"), 0);  // inputs - 1
  EXPECT_EQ(invalidArgument([&] { read("In 2"); }), "In 2");
  for (int v = 0; v < 19; ++v) EXPECT_EQ(read(written(write, v)), v);
}

TEST(BusNames, EffectBusesAlone) {
  auto write = [](std::ostream& o, std::int32_t v, const AudioPlugin::BusLayout& l) -> std::ostream& {
    return BusSelection::writeFxBus(o, v, l);
  };
  auto read = [](const std::string& text) {
    std::istringstream in(text);
    std::int32_t v = 99;
    BusSelection::readFxBus(in, v, layout);
    return v;
  };
  EXPECT_EQ(written(write, 0), "FX 1");
  EXPECT_EQ(written(write, 5), "FX 6");
  EXPECT_THROW(written(write, 6), std::out_of_range);
  EXPECT_THROW(written(write, -1), std::out_of_range);
  EXPECT_EQ(read("FX 1"), 0);
  EXPECT_EQ(read("FX6"), 5);
  // The result is the send number less the twelve outputs: "Out 1" gives 0 - 12, and "--" gives -1
  // - 12. Callers have to expect negative values.
  EXPECT_EQ(read("Out 1"), -12);
  EXPECT_EQ(read("--"), -13);
}

TEST(BusNames, TheInstalledLayout) {
  std::ostringstream before;
  // Depends on no layout having been installed earlier in the same process.
  EXPECT_THROW(BusSelection::write(before, 0), std::out_of_range);  // nothing installed yet
  BusSelection::setLayout(&layout);
  std::ostringstream out;
  BusSelection::write(out, 12);
  EXPECT_EQ(out.str(), "FX 1");
  std::istringstream in("M 1");
  std::int32_t v = 0;
  BusSelection::read(in, v);
  EXPECT_EQ(v, 4);
  // The installed layout is shared state, so it is taken out again for later tests. Afterwards
  // layout() still returns an object, with no outputs.
  BusSelection::setLayout(nullptr);
  EXPECT_EQ(BusSelection::layout().outputs.size(), 0u);
}

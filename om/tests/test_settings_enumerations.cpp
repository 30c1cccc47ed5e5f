// The settings' and the mapping options' enumerations as typed values: their positions and
// ranges, the names they write and read, and the numbers "settings.ini" keeps of them.
#include <om/params/paramtypes.h>

#include <kvlib/core/enumindex.h>
#include <kvplug/param/typed/vparamimpl.h>

#include "valuetest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace KVPlug;
namespace T = OM::ParamTypes;
using OM::SettingsBase;

namespace {

using ValueTest::u8;

// One enumeration type turned into closures, so that unrelated types fit one table and one loop.
// The count is the number of positions: the last valid one is count - 1, and count itself is the
// first that must be refused.
struct Row {
  const char* name;
  std::function<Range()> range;
  std::function<Value()> defaultValue;
  std::function<std::string(const Value&)> write;
  std::function<Value(std::string_view)> read;
  std::int32_t count;
  // Positions may be left out, but a row that goes through the loop of RangesAndNames needs at
  // least one pair, because its first name is taken with front().
  std::vector<std::pair<int, const char*>> texts;  // position, name
};

// Bound as a VParam, the way the settings page and the option dialogs bind it.
template <typename P>
Row row(const char* name, std::int32_t count, std::vector<std::pair<int, const char*>> texts) {
  using Probe = ValueTest::Probe<P>;
  // The count and the texts are the test's own expectations and are not asked of P, so a list that
  // grows or shrinks shows up as a difference.
  return {name, Probe::range, Probe::defaultValue, Probe::write, Probe::read, count, std::move(texts)};
}

// Lists of other shapes are only ever editor values: asked through the type itself.
template <typename P>
Row valueRow(const char* name, std::int32_t count, std::vector<std::pair<int, const char*>> texts) {
  // The lambdas capture nothing: P is fixed at compile time, so the closures hold no reference
  // that could outlive its object.
  return {name,
          [] { return P::range(); },
          [] { return P::defaultValue(); },
          [](const Value& v) {
            // writeValue puts its text into a stream; collecting it in a string gives this closure
            // the same signature as the one taken from Probe.
            std::ostringstream out;
            P::writeValue(out, v);
            return out.str();
          },
          [](std::string_view t) {
            // Each call gets a stream of its own, so no failure state or leftover text reaches the
            // next read. What readValue throws passes on to the caller.
            std::istringstream in{std::string(t)};
            Value v;
            P::readValue(in, v);
            return v;
          },
          count,
          std::move(texts)};
}

// Turns a call into text: the message of its std::exception, or a fixed phrase when it returns
// normally. One comparison thus checks both that the call throws and what it says.
template <typename F>
std::string messageOf(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

} // namespace

TEST(SettingsEnumerations, RangesAndNames) {
  // Each row names the type, the length of its list and a sample of its names. The positions given
  // are checked in both directions, from position to name and back.
  const std::vector<Row> rows = {
      row<T::LoadExistingMode>("load existing", 3, {{0, "Ask"}, {1, "Yes"}, {2, "No"}}),
      row<T::LoadOutputsMode>("load outputs", 3, {{1, "Project only"}, {2, "Projects and files"}}),
      row<T::MidiEdit>("MIDI edit", 3, {{0, "Never"}, {1, "On active or MIDI select"}, {2, "Always"}}),
      row<T::PeaksPlacement>("peaks", 3, {{1, "When write protected"}, {2, "Always"}}),
      row<T::NewSampleFormat>("sample format", 5, {{0, "16 bit pcm"}, {2, "32 bit float"}, {4, "24 bit flac"}}),
      row<T::SampleFolderNaming>("sample folder", 3,
                                 {{0, "./ (Same Folder)"}, {1, "./Samples/"}, {2, "./<Program Name>_Samples/"}}),
      row<T::AutoMapAction>("auto-map action", 8, {{0, "Ignore"}, {3, "Set low key"}, {7, "Set name"}}),
      row<T::MatrixGenAction>("matrix action", 4, {{1, "Matrix"}, {2, "X Axis"}, {3, "Y Axis"}}),
      row<T::SamplerDest>("sampler destination", 2, {{0, "Group"}, {1, "Program"}}),
      row<T::SamplerAxisType>("axis type", 4, {{0, "Key"}, {2, "CC"}, {3, "None"}}),
      row<T::SamplerMode>("sampler mode", 3, {{0, "Record"}, {1, "MIDI Gen."}, {2, "Resample"}}),
      row<T::SpliceSource>("splice source", 4, {{1, "All Waves"}, {2, "Slices"}, {3, "Split selected wave(s)"}}),
      valueRow<T::EditorSize>("UI size", 6, {{0, "1024x768"}, {2, "1280x1024"}, {4, "1440x1080"}, {5, "1920x1080"}}),
      valueRow<T::MaxVoices>("voices", 8, {{0, "128"}, {3, "768"}, {5, "1536"}, {7, "4096"}}),
      valueRow<T::TokenSeparator>("separator", 4, {{0, "Space"}, {1, "Underscore"}, {2, "Dash"}, {3, "None"}}),
  };
  for (const Row& r : rows) {
    const Range got = r.range();
    EXPECT_EQ(got.minimum, u8(0)) << r.name;
    // Positions start at 0, so the eight voice counts have the range 0 to 7 and 8 steps.
    EXPECT_EQ(got.maximum, u8(r.count - 1)) << r.name;
    EXPECT_EQ(got.defaultValue, u8(0)) << r.name;
    EXPECT_EQ(got.steps, r.count) << r.name;
    EXPECT_EQ(got.kind, Range::Enumeration) << r.name;
    EXPECT_EQ(r.defaultValue(), u8(0)) << r.name;
    for (const auto& [position, text] : r.texts) {
      EXPECT_EQ(r.write(u8(position)), text) << r.name;
      EXPECT_EQ(r.read(text), u8(position)) << r.name;
    }
    // Names match exactly: case and trailing blanks count, and an empty line is no name.
    const std::string first = r.texts.front().second;
    // For the voices this text is "128 ", refused although its digits would form a number: names
    // are compared as texts.
    EXPECT_THROW(r.read(first + " "), std::invalid_argument) << r.name;
    EXPECT_THROW(r.read(""), std::invalid_argument) << r.name;
    // Takes the first position past the list, for example 8 for the voices, whose last is 7.
    EXPECT_THROW(r.write(u8(r.count)), std::out_of_range) << r.name;
  }
  // Just the read closure is used here, so the count of 0 and the empty list play no part. The
  // message repeats the input as it was given.
  EXPECT_EQ(messageOf([] { row<T::LoadOutputsMode>("", 0, {}).read("projects and files"); }),
            "Could not match input: projects and files");
  EXPECT_EQ(messageOf([] { valueRow<T::EditorSize>("", 0, {}).read("1280X1024"); }),
            "Could not match input: 1280X1024");
}

// The storage widths the settings and model files rely on, checked where they are compiled.
static_assert(sizeof(SettingsBase::LoadExisting) == 4 && sizeof(SettingsBase::LoadOutputs) == 4);
static_assert(sizeof(SettingsBase::MIDIEditMode) == 4 && sizeof(SettingsBase::PeaksInFolder) == 4);
static_assert(sizeof(SettingsBase::SampleFormat) == 4 && sizeof(SettingsBase::UiSize) == 4);
static_assert(sizeof(SettingsBase::VoiceCount) == 4 && sizeof(OM::SampleFolder) == 4);
// The two TokenAction enumerations share a name but not a width: one byte for the auto-mapper,
// four for the matrix generator.
static_assert(sizeof(OM::AutoMapperOptions::TokenAction) == 1 && sizeof(OM::MatrixGenOptions::TokenAction) == 4);
static_assert(sizeof(OM::NameTokenSeparator) == 1 && sizeof(OM::SamplerPreset::Mode) == 1);
static_assert(sizeof(OM::SamplerPreset::Dest) == 4 && sizeof(OM::SamplerPreset::MidiAxis::Type) == 1);
static_assert(sizeof(OM::SpliceMapOptions::Source) == 4);
// The typed values hold exactly their enumerator.
static_assert(sizeof(T::EditorSize) == 4 && sizeof(T::AutoMapAction) == 1 && sizeof(T::TokenSeparator) == 1);

TEST(SettingsEnumerations, UiSizesPackWidthAndHeight) {
  using L = T::EditorSize::list_type;
  // Each number is width * 65536 + height, for example 1024 * 65536 + 768 = 67109632. The order is
  // that of the list, so an index here is also a position.
  const std::int32_t packed[] = {67109632, 83886848, 83887104, 94372864, 94372920, 125830200};
  const std::pair<int, int> sizes[] = {{1024, 768}, {1280, 768}, {1280, 1024}, {1440, 1024}, {1440, 1080}, {1920, 1080}};
  // Must stop the test when it fails: the loop runs to L::size, and both arrays above have six
  // entries.
  ASSERT_EQ(L::size, 6u);
  for (std::size_t i = 0; i < L::size; ++i) {
    const SettingsBase::UiSize s = L::value(i);
    EXPECT_EQ(std::int32_t(s), packed[i]) << i;
    EXPECT_EQ(SettingsBase::uiWidth(s), sizes[i].first) << i;
    EXPECT_EQ(SettingsBase::uiHeight(s), sizes[i].second) << i;
    EXPECT_EQ(T::EditorSize::name(s), std::to_string(sizes[i].first) + "x" + std::to_string(sizes[i].second));
  }
  // In hexadecimal the halves can be read directly: 0x5A0 is 1440 and 0x438 is 1080.
  EXPECT_EQ(std::int32_t(SettingsBase::UiSize::Size1440x1080), 0x5A00438);
  EXPECT_EQ(std::int32_t(SettingsBase::UiSize::Size1920x1080), 0x7800438);
}

TEST(SettingsEnumerations, ValuesOutsideTheList) {
  // A packed size, a voice count or a character that is not listed has the list's length as its
  // position, and that position has no value.
  using Sizes = T::EditorSize::list_type;
  using Voices = T::MaxVoices::list_type;
  using Separators = T::TokenSeparator::list_type;
  // This is 83886880, between the listed 1280x768 (83886848) and 1280x1024 (83887104). The lookup
  // wants an equal value and does not take the nearest.
  const auto size1280x800 = SettingsBase::UiSize(1280 * 65536 + 800);
  EXPECT_EQ(Sizes::index(size1280x800), 6u);
  EXPECT_EQ(Voices::index(SettingsBase::VoiceCount(300)), 8u);
  EXPECT_EQ(Voices::index(SettingsBase::VoiceCount(0)), 8u);
  EXPECT_EQ(Separators::index(OM::NameTokenSeparator('.')), 4u);
  // None is a listed choice with its own position 3, unlike the '.' above, which gets the list's
  // length, 4.
  EXPECT_EQ(Separators::index(OM::NameTokenSeparator::None), 3u);
  EXPECT_EQ(messageOf([] { Sizes::value(6); }), "invalid array<T, N> subscript");
  EXPECT_EQ(messageOf([] { Voices::value(8); }), "invalid array<T, N> subscript");
  // Chains the two steps: index() reports 4 without throwing, and value() is the one that refuses
  // it.
  EXPECT_EQ(messageOf([] { Separators::value(Separators::index(OM::NameTokenSeparator('.'))); }),
            "invalid array<T, N> subscript");
  // Such a value has no name and no position to report.
  EXPECT_THROW(T::EditorSize::name(size1280x800), std::out_of_range);
  // toValue() does not throw here. It hands on position 8, one more than the maximum of 7 that the
  // range reports, so a caller has to expect it.
  EXPECT_EQ(T::MaxVoices::toValue(SettingsBase::VoiceCount(300)), u8(8));
  // A position past the list stores nothing.
  T::MaxVoices voices{SettingsBase::VoiceCount::Voices512};
  // The second template argument is a reference, so the parameter works on the local object and
  // the checks below can look at voices directly.
  _VParamImpl<T::MaxVoices, T::MaxVoices&> p(voices, "");
  // The refusal comes before the store, so the 512 set above is still there afterwards.
  EXPECT_THROW(p.set(u8(8)), std::out_of_range);
  EXPECT_EQ(voices.value, SettingsBase::VoiceCount::Voices512);
  // After a refused position the same parameter still takes a valid one; 7 is the last.
  p.set(u8(7));
  EXPECT_EQ(voices.value, SettingsBase::VoiceCount::Voices4096);
}

TEST(SettingsEnumerations, TokenActionsReadANameOrANumber) {
  // A row either names a position or a message. When the position is set, the message is not
  // looked at.
  struct Case {
    const char* text;
    std::function<Value(std::string_view)> read;
    std::optional<int> position;  // none: refused
    const char* message;
  };
  const auto autoMap = row<T::AutoMapAction>("", 0, {}).read;
  const auto matrix = row<T::MatrixGenAction>("", 0, {}).read;
  // Eight auto-map actions end at position 7 and four matrix actions at 3, so "8" and "4" are the
  // first numbers refused. "7abc" counts as 7, while " 3" is refused, though std::stoi alone would
  // skip the blank. A text that is neither number nor name comes back as the message.
  const std::vector<Case> cases = {
      {"3", autoMap, 3, ""},
      {"Set low key", autoMap, 3, ""},
      {"7abc", autoMap, 7, ""},
      {"8", autoMap, std::nullopt, "invalid array<T, N> subscript"},
      {"99999999999", autoMap, std::nullopt, "stoi argument out of range"},
      {"set low key", autoMap, std::nullopt, "set low key"},
      {" 3", autoMap, std::nullopt, " 3"},
      {"3", matrix, 3, ""},
      {"Y Axis", matrix, 3, ""},
      {"4", matrix, std::nullopt, "invalid array<T, N> subscript"},
      {"Set name", matrix, std::nullopt, "Set name"},
  };
  for (const Case& c : cases) {
    // The message is compared because the exception type would not tell a position past the list
    // from a number too large for an int: both are std::out_of_range.
    if (c.position) EXPECT_EQ(c.read(c.text), u8(*c.position)) << c.text;
    else EXPECT_EQ(messageOf([&] { c.read(c.text); }), c.message) << c.text;
  }
  // The stream form that presets go through takes the same texts.
  std::istringstream in("4");
  OM::AutoMapperOptions::TokenAction a{};
  readEnum(in, a);
  EXPECT_EQ(a, OM::AutoMapperOptions::TokenAction::SetHighKey);
  std::istringstream bad("9");
  EXPECT_THROW(readEnum(bad, a), std::out_of_range);
  // The refused "9" has not touched the variable, which still holds the result of reading "4".
  EXPECT_EQ(a, OM::AutoMapperOptions::TokenAction::SetHighKey);
}

TEST(SettingsEnumerations, SettingsFileNumbers) {
  using Sizes = T::EditorSize::list_type;
  using Voices = T::MaxVoices::list_type;
  using Existing = T::LoadExistingMode::list_type;
  // The file keeps the enumerator's number and not its position: 1280x1024 is at position 2 of the
  // list but is written as its packed size.
  EXPECT_EQ(OM::settingText(SettingsBase::UiSize::Size1280x1024), "83887104");
  EXPECT_EQ(OM::settingText(SettingsBase::VoiceCount::Voices1536), "1536");
  EXPECT_EQ(OM::settingText(OM::SampleFolder::Samples), "1");
  // The separator is written as the character code 95, not as the character itself, although the
  // enumeration is one byte wide.
  EXPECT_EQ(OM::settingText(OM::NameTokenSeparator::Underscore), "95");

  EXPECT_EQ(OM::readSetting<Sizes>("83886848"), SettingsBase::UiSize::Size1280x768);
  EXPECT_EQ(OM::readSetting<Voices>("2048"), SettingsBase::VoiceCount::Voices2048);
  // 300 voices and a size of 1280x800 are not among the choices: the setting keeps its value.
  EXPECT_EQ(OM::readSetting<Voices>("300"), std::nullopt);
  EXPECT_EQ(OM::readSetting<Sizes>(std::to_string(1280 * 65536 + 800)), std::nullopt);
  // Numbers follow the file's rules: base by prefix, blanks before, anything after.
  const std::pair<const char*, std::optional<SettingsBase::LoadExisting>> numbers[] = {
      {"2", SettingsBase::LoadExisting::No},   {" 1", SettingsBase::LoadExisting::Yes},
      {"0x2", SettingsBase::LoadExisting::No}, {"01", SettingsBase::LoadExisting::Yes},
      {"1abc", SettingsBase::LoadExisting::Yes}, {"3", std::nullopt},
      {"-1", std::nullopt},                    {"Yes", std::nullopt},
      {"", std::nullopt},                      {"4294967297", std::nullopt},
  };
  // "4294967297" is 2^32 + 1 and would become 1, a valid choice, if it were cut to 32 bits; it has
  // to be refused instead. "01" is octal and still 1.
  for (const auto& [text, expected] : numbers) EXPECT_EQ(OM::readSetting<Existing>(text), expected) << text;
  // Hexadecimal 0x200 is 512, which is then looked up in the list like a decimal number.
  EXPECT_EQ(OM::readSetting<Voices>("0x200"), SettingsBase::VoiceCount::Voices512);
  // A one-byte enumeration keeps the low eight bits: 256 + 95 is the underscore.
  EXPECT_EQ(OM::readSetting<T::TokenSeparator::list_type>("351"), OM::NameTokenSeparator::Underscore);
}

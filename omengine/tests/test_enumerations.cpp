// The engine's enumerations as typed parameters: list positions, names and text input.
#include <omengine/fxtype.h>
#include <omengine/insert.h>
#include <omengine/paramtypes.h>
#include <omengine/sync.h>

#include <kvlib/core/enumindex.h>
#include <kvplug/core/audioplugin.h>
#include <kvplug/param/typed/vparamimpl.h>

#include "valuetest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVPlug;

namespace {

// An enumeration parameter with positions 0 to N - 1, next to the typed view that edits it. The
// view is bound by reference, so a set() through param shows up in value. Members are initialised
// in the order they are declared, so value must stay ahead of param. A copied Bound would still
// have its view on the original's value.
template <typename E, std::size_t N>
struct Bound {
  using P = EnumParam<KVLib::enum_sequence<E, N>>;
  P value;
  _VParamImpl<P, P&> param{value, ""};
};

using ValueTest::u16;
using ValueTest::u8;

} // namespace

TEST(EngineEnumerations, Sync) {
  Bound<OMEngine::Sync, 4> sync;
  // Positions are spread over 0 to 3, so 0.5 lands on 1.5 and the upper neighbour is expected.
  EXPECT_EQ(sync.param.fromNormalized(0.5), u8(2));
  EXPECT_EQ(sync.param.toString(u8(2)), "Group");
  EXPECT_EQ(sync.param.fromString("Voice"), u8(3));
  EXPECT_EQ(sync.param.range().steps, 4);
  // Writing through the view must reach the bound enumeration itself; position 1 is Key.
  sync.param.set(u8(1));
  EXPECT_EQ(sync.value.value, OMEngine::Sync::Key);
  EXPECT_EQ(OMEngine::toString(OMEngine::Sync::None), "None");
  // With four values, 0 to 3, the number 4 is the first without a name, and the lookup throws for
  // it.
  EXPECT_THROW(OMEngine::toString(OMEngine::Sync(4)), std::out_of_range);
  // Pins the storage size at compile time: a changed underlying type stops the build here.
  static_assert(sizeof(OMEngine::Sync) == 1);
}

TEST(EngineEnumerations, EffectKinds) {
  EXPECT_EQ(OMEngine::fxTypeName(OMEngine::FxType::None), "<none>");
  EXPECT_EQ(OMEngine::fxTypeName(OMEngine::FxType::Reverb), "Reverb");
  EXPECT_EQ(OMEngine::fxTypeName(OMEngine::FxType::Tremolo), "Tremolo");
  // Nineteen kinds take 0 to 18, so 19 is the nearest value that has to be refused.
  EXPECT_THROW(OMEngine::fxTypeName(OMEngine::FxType(19)), std::out_of_range);
  EXPECT_EQ(OMEngine::Insert::typeName(OMEngine::Insert::Type::Phaser), "Phaser");
  EXPECT_EQ(std::int32_t(OMEngine::Insert::Type::Phaser), 10);
  EXPECT_EQ(OMEngine::Insert::typeName(OMEngine::Insert::Type::Bassline), "Bassline");

  Bound<OMEngine::FxType, 19> fx;
  // Effects and inserts number their kinds separately. Bassline is insert 3 but no effect at all,
  // so the effect parameter refuses the name, while Tremolo closes the insert list at 14.
  EXPECT_EQ(fx.param.fromString("CVerb"), u8(13));
  EXPECT_THROW(fx.param.fromString("Bassline"), std::invalid_argument);
  Bound<OMEngine::Insert::Type, 15> insert;
  EXPECT_EQ(insert.param.fromString("Bassline"), u8(3));
  EXPECT_EQ(insert.param.toString(u8(14)), "Tremolo");
  static_assert(sizeof(OMEngine::FxType) == 4 && sizeof(OMEngine::Insert::Type) == 4);
}

TEST(EngineEnumerations, ArpeggiatorMode) {
  using Mode = KVPlug::FX::Arpeggiator::Mode;
  Bound<Mode, 6> mode;
  EXPECT_EQ(mode.param.toString(u8(3)), "UpDown2");
  EXPECT_EQ(mode.param.fromString("Poly"), u8(5));
  // The name lookup takes a plain number here, not a Mode.
  EXPECT_EQ(KVPlug::FX::Arpeggiator::modeName(4), "Random");
  mode.param.set(u8(2));
  EXPECT_EQ(mode.value.value, Mode::UpDown);
}

namespace {

// One row of the table below. Each parameter type is a class of its own, so its probe functions
// are held in std::function, which lets unrelated types share one vector and one loop.
struct EngineCase {
  const char* name;
  std::function<Range()> range;
  std::function<std::string(const Value&)> write;
  std::function<Value(std::string_view)> read;
  // The number of positions; the highest position is expected to be one less.
  std::int32_t count;
  // Counts in two ways: its number must match text, and its variant alternative (8 or 16 bits
  // wide) must be the one the parameter itself uses.
  Value position;
  const char* text;
};

// Takes the probe functions for P and leaves out the type. The name and the text are kept as bare
// pointers, so pass literals or strings that outlive the table.
template <typename P>
EngineCase engineCase(const char* name, std::int32_t count, Value position, const char* text) {
  using Probe = ValueTest::Probe<P>;
  return {name, Probe::range, Probe::write, Probe::read, count, position, text};
}

} // namespace

TEST(EngineEnumerations, ParameterTypes) {
  namespace T = OMEngine::ParamTypes;
  // ModSource appears with u16 positions because its 293 entries do not fit into 8 bits; the other
  // types use u8.
  const std::vector<EngineCase> cases = {
      engineCase<T::QualityLevel>("quality", 7, u8(5), "Offline 1"),
      engineCase<T::Glide>("glide", 2, u8(1), "All"),
      engineCase<T::FilterRouting>("routing", 2, u8(1), "Parallel"),
      engineCase<T::PlayMode>("play mode", 5, u8(2), "Oneshot"),
      engineCase<T::PolyMode>("poly mode", 3, u8(2), "Legato"),
      engineCase<T::NotePrio>("note priority", 3, u8(1), "Lowest"),
      engineCase<T::RoundRobinSource>("round robin", 5, u8(4), "MIDI"),
      engineCase<T::ModDest>("destination", 46, u8(25), "Insert Par 1"),
      engineCase<T::ModDest>("last destination", 46, u8(45), "Unison depth"),
      engineCase<T::ModSource>("source", 293, u16(37), "Bank Select"),
      engineCase<T::ModSource>("controller LSB", 293, u16(69), "Bank Select LSB"),
      engineCase<T::ModSource>("first parameter", 293, u16(165), "Param 000"),
      // Past the reach of an 8-bit position.
      engineCase<T::ModSource>("last parameter", 293, u16(292), "Param 127"),
      engineCase<T::FxKind>("effect", 19, u8(0), "<none>"),
      engineCase<T::InsertType>("insert", 15, u8(3), "Bassline"),
      engineCase<T::SyncMode>("sync", 4, u8(3), "Voice"),
      engineCase<T::ArpMode>("arpeggiator", 6, u8(5), "Poly"),
  };
  for (const EngineCase& c : cases) {
    const Range r = c.range();
    EXPECT_EQ(r.steps, c.count) << c.name;
    EXPECT_EQ(r.kind, Range::Enumeration) << c.name;
    // Compares only which alternative the variant holds, not the value of the minimum.
    EXPECT_EQ(r.minimum.index(), c.position.index()) << c.name;
    // Widening to double lets one line check both widths: 293 sources must give a maximum of 292.
    EXPECT_EQ(std::visit([](auto x) { return double(x); }, r.maximum), double(c.count - 1)) << c.name;
    EXPECT_EQ(c.write(c.position), c.text) << c.name;
    // Variants are equal only if their alternatives match too, so a reader that returns 37 as u8
    // fails for a source.
    EXPECT_EQ(c.read(c.text), c.position) << c.name;
  }
}

TEST(EngineEnumerations, ModulationSourcesAndDestinations) {
  using namespace OMEngine::Modulation;
  namespace T = OMEngine::ParamTypes;
  EXPECT_EQ(sourceName(Source(0)), "--");
  EXPECT_EQ(sourceName(Source(20)), "BPM/R");
  EXPECT_EQ(sourceName(Source(21)), "Ext Ctrl 1");
  EXPECT_EQ(sourceName(Source(36)), "Ext Ctrl 16");
  // Controllers follow the external ones from 37 and parameters start at 165. Controller 32 is
  // therefore source 69 and parameter 127 is source 292, as the table above expects.
  EXPECT_EQ(sourceName(midiCtrlSource(7)), "Main volume");
  EXPECT_EQ(sourceName(midiCtrlSource(127)), "poly mode on");
  EXPECT_EQ(sourceName(paramSource(42)), "Param 042");
  EXPECT_THROW(sourceName(Source(293)), std::out_of_range);
  EXPECT_EQ(destName(Dest::PitchRaw), "Pitch (raw)");
  EXPECT_EQ(std::size_t(Dest::UnisonDepth), 45u);
  EXPECT_THROW(destName(Dest(46)), std::out_of_range);

  T::ModSource source;
  _VParamImpl<T::ModSource, T::ModSource&> p(source, "");
  // Cut to 8 bits, 292 would come back as 36, so this shows the full width is stored.
  p.set(u16(292));
  EXPECT_EQ(std::uint16_t(source.value), 292);
  EXPECT_EQ(p.get(), u16(292));
  EXPECT_EQ(p.fromNormalized(1.0), u16(292));
  // The divisor is the last position, not the count: 146 / 292 is exactly 0.5.
  EXPECT_DOUBLE_EQ(p.toNormalized(u16(146)), 0.5);
  EXPECT_THROW(p.set(u16(293)), std::out_of_range);
  // The refused set() must leave the earlier value in place.
  EXPECT_EQ(std::uint16_t(source.value), 292);
  static_assert(sizeof(Source) == 2 && sizeof(Dest) == 1);
}

TEST(EngineEnumerations, LayerModesAndRoundRobinSources) {
  using OMEngine::Layer;
  EXPECT_EQ(Layer::playModeName(Layer::PlayMode::Release), "Release");
  EXPECT_EQ(Layer::polyModeName(Layer::PolyMode::Mono), "Mono");
  EXPECT_EQ(Layer::notePrioName(Layer::NotePrio::Highest), "Highest");
  EXPECT_EQ(OMEngine::glideModeName(OMEngine::GlideMode::Held), "Held");
  EXPECT_EQ(OMEngine::SoundParameters::filterRouteName(OMEngine::SoundParameters::FilterRoute::Serial), "Serial");
  EXPECT_THROW(Layer::playModeName(Layer::PlayMode(5)), std::out_of_range);

  // The round-robin sources also read in their one-letter forms; anything else fails with the text.
  OMEngine::ParamTypes::RoundRobinSource rr;
  _VParamImpl<OMEngine::ParamTypes::RoundRobinSource, OMEngine::ParamTypes::RoundRobinSource&> p(rr, "");
  // Position 3 is listed under its letter and its full name, so both spellings must give the same
  // result.
  const std::pair<const char*, int> forms[] = {{"-", 0}, {"R", 1}, {"G", 2}, {"P", 3}, {"M", 4}, {"Program", 3}};
  for (const auto& [text, position] : forms) EXPECT_EQ(p.fromString(text), u8(position)) << text;
  try {
    // Names are matched by case. A try block is used because the message is checked too: it must
    // be the rejected text itself.
    p.fromString("midi");
    ADD_FAILURE() << "lower case read";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "midi");
  }
  // The sizes differ between these enumerations, so each is pinned separately.
  static_assert(sizeof(Layer::PlayMode) == 4 && sizeof(Layer::PolyMode) == 4 && sizeof(Layer::NotePrio) == 1);
  static_assert(sizeof(OMEngine::RRSource) == 1 && sizeof(OMEngine::GlideMode) == 1);
  static_assert(sizeof(OMEngine::SoundParameters::FilterRoute) == 4);
}

TEST(EngineEnumerations, BusAndPolyphonyValues) {
  namespace T = OMEngine::ParamTypes;
  AudioPlugin::BusLayout layout;
  layout.inputs.emplace_back("In 1", BusMode::Stereo);
  for (int i = 1; i <= 12; ++i) layout.outputs.emplace_back("Out " + std::to_string(i), BusMode::Stereo);
  for (int i = 1; i <= 6; ++i) layout.internal.emplace_back("FX " + std::to_string(i), BusMode::Stereo);
  // The selection is handed the address of a local object, so it has to be cleared with nullptr
  // before this test returns.
  BusSelection::setLayout(&layout);

  T::Send send;
  _VParamImpl<T::Send, T::Send&> s(send, "");
  EXPECT_EQ(s.toString(Value(-1)), "--");
  // Sends count outputs first and then effect buses, without inputs: twelve outputs take 0 to 11,
  // so FX 1 is 12.
  EXPECT_EQ(s.fromString("FX 1"), Value(12));
  EXPECT_EQ(s.range().steps, -1);
  T::Bus bus;
  _VParamImpl<T::Bus, T::Bus&> b(bus, "");
  // This list starts with the inputs, which moves Out 1 to position 1.
  EXPECT_EQ(b.toString(Value(0)), "In 1");
  EXPECT_EQ(b.fromString("Out 1"), Value(1));
  // Effect buses count from the first; what is no effect bus clamps to it.
  T::FxBus fx;
  _VParamImpl<T::FxBus, T::FxBus&> f(fx, "");
  EXPECT_EQ(f.fromString("FX 3"), Value(2));
  EXPECT_EQ(f.fromString("--"), Value(0));
  EXPECT_EQ(f.range().maximum, Value(6));
  BusSelection::setLayout(nullptr);

  T::Poly poly;
  _VParamImpl<T::Poly, T::Poly&> p(poly, "");
  // Zero is the stored form of no limit. The alternative is named outright because Value equality
  // also compares the type held.
  const Value none(std::in_place_type<std::uint32_t>, 0u);
  EXPECT_EQ(p.fromString("unlimited"), none);
  EXPECT_EQ(p.fromString("-"), none);
  // A hexadecimal prefix is understood, so 0x10 is 16.
  EXPECT_EQ(p.fromString("0x10"), Value(std::in_place_type<std::uint32_t>, 16u));
  EXPECT_THROW(p.fromString("many"), KVLib::bad_lexical_cast);
  EXPECT_EQ(p.range().steps, -1);
  EXPECT_EQ(p.range().maximum, Value(std::in_place_type<std::uint32_t>, 4294967295u));
}

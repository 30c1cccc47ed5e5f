// Performance documents: slots with their strips, sends and arpeggiator patterns, counts held
// to what a slot has, and legacy channels limited.
#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/autocolours.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>

#include "modeltest.h"
#include "testutil.h"

#include <om/automation/mappingkey.h>
#include <om/files/builder.h>
#include <om/io/pathinfo.h>
#include <om/model/soundshape.h>

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace OM;

namespace {

// The handlers on their own, before main and so before the switch is read: documents the
// schemas would refuse still show what the reader makes of them. The schema verdicts are the
// fixtures' and the parser base's tests.
[[maybe_unused]] const int switchedOff = ::setenv("NO_SCHEMA_VALIDATION", "true", 1);

std::string perfDoc(const std::string& createdBy, const std::string& body, const std::string& version = "3.0/") {
  return "<?xml version=\"1.0\"?>\n<om:performance xmlns:om=\"" + std::string(Parser::namespaceBase) + version +
         "performance\" om:created-by=\"" + createdBy + "\" om:name=\"Gig\">" + body + "</om:performance>\n";
}

class PerformanceReader : public KVTest::TempDir {
protected:
  // Turns a load into its error message, so that a test can compare the text directly. A load that
  // succeeds gives "no failure", which can then never equal an expected message.
  std::string failure(const std::string& text) {
    try {
      load(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  // The counter gives each document a new file name, as the bank would answer a second read of the
  // same file with the performance it already holds.
  KVLib::Ref<Performance> load(const std::string& text) {
    const std::string name = "p" + std::to_string(n++) + ".omperf";
    writeFile(name, text);
    Loader loader(KVLib::URL::fromPath(path(name)), bank, {}, *context, {}, *LoadFilter::loadNothing,
                  *FindMissing::findNothing);
    return std::get<2>(loader.loadBase(Bank::Item::Performance));
  }
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  Bank bank;
  int n = 0;
};

} // namespace

TEST_F(PerformanceReader, SlotsSendsAndPatterns) {
  std::string steps;
  // Each step's velocity is its own index, so that the kept steps can be told from the dropped
  // ones.
  for (int i = 0; i < 40; ++i) steps += "<om:step om:velocity=\"" + std::to_string(i) + "\" om:semi=\"-3\"/>";
  const auto p = load(perfDoc("30600", R"(
  <om:slot om:program="missing.omprog" om:channel="Omni" om:name="Keys" om:solo="true" om:mute="by-solo"
           om:id="01234567-89ab-cdef-0123-456789abcdef" om:poly="unlimited" om:quality="High" om:output="--">
    <om:volume om:value="-6"/><om:pan om:value="-50"/><om:transpose om:value="-12"/><om:detune om:value="010"/>
    <om:send om:dest="--" om:level="0" om:pre-fader="true"/><om:send/><om:send/><om:send om:level="-6"/>
    <om:arpeggiator om:enabled="true" om:pattern="9"/>
    <om:pattern om:number="2" om:size="40" om:rate="1/8T" om:mode="Down" om:octave="2">)" + steps + R"(</om:pattern>
  </om:slot>
  <om:slot om:channel="3" om:color="#ff0000"/>)"));
  EXPECT_EQ(p->name(), "Gig");
  ASSERT_EQ(p->slots.size(), 2u);
  const ProgramSlot& a = *p->slots[0];
  // A program that cannot be found does not fail the load: the slot stays and holds the shared
  // empty program.
  EXPECT_EQ(a.program.get(), Program::none());
  EXPECT_EQ(a.channel, Midi::Channel::Omni);
  EXPECT_EQ(a.name, "Keys");
  EXPECT_TRUE(a.solo);
  EXPECT_EQ(a.mute, KVPlug::Soloable::Muted::BySolo);
  EXPECT_EQ(a.id, KVLib::UUID::parse("01234567-89ab-cdef-0123-456789abcdef"));
  // "unlimited" is stored as zero, and the output "--" below as -1.
  EXPECT_EQ(a.poly, 0u);
  EXPECT_EQ(a.quality, OMEngine::Quality::High);
  EXPECT_EQ(a.output, -1);
  // Levels are given in decibels and stored as gain: 10^(-6/20) is about 0.501187. Pan is given in
  // percent, so -50 becomes -0.5.
  EXPECT_NEAR(a.volume, 0.501187f, 1e-5f);
  EXPECT_EQ(a.pan, -0.5f);
  EXPECT_EQ(a.transpose, -12);
  // "010" is read as decimal ten, not as octal eight.
  EXPECT_EQ(a.detune, 10);
  EXPECT_TRUE(a.sends[0].preFader);
  EXPECT_EQ(a.sends[0].dest, -1);
  // 0 dB is a gain of 1. The fourth send asks for -6 dB, so had it overwritten the third, the next
  // check would find about 0.5.
  EXPECT_EQ(a.sends[0].level, 1.f);
  // The fourth send has nowhere to go.
  EXPECT_EQ(a.sends[2].level, 1.f);
  EXPECT_TRUE(a.arpOn);
  // The chosen pattern is limited: 9 becomes 7, the last one. Giving the contents of a pattern
  // that does not exist is an error instead, as the failure test below shows for number 8.
  EXPECT_EQ(a.arpPattern, 7);
  const auto& pattern = a.arpPatterns[2];
  // The document gives 40 steps and a size of 40. Both are held to 32, so the last step is number
  // 31 with velocity 31.
  EXPECT_EQ(pattern.size, 32);
  EXPECT_EQ(pattern.mode, KVPlug::FX::Arpeggiator::Mode::Down);
  EXPECT_EQ(pattern.octave, 2);
  EXPECT_EQ(pattern.steps[31].velocity, 31);
  EXPECT_EQ(pattern.steps[0].semi, -3);
  // Channels count from 1 in a document of this version, so "3" is channel index 2.
  EXPECT_EQ(p->slots[1]->channel, Midi::Channel(2));
  EXPECT_EQ(p->slots[1]->color, KVUi::Color::parse("#ff0000"));
}

TEST_F(PerformanceReader, LegacyChannelsAndFailures) {
  // Older documents count channels from 0; a number beyond the 17 channels is limited.
  const auto p = load(perfDoc("20000", "<om:slot om:channel=\"3\"/><om:slot om:channel=\"40\"/>", "2.0/"));
  // Here the same "3" stays index 3, while 40 lies past the last channel and becomes Omni.
  EXPECT_EQ(p->slots[0]->channel, Midi::Channel(3));
  EXPECT_EQ(p->slots[1]->channel, Midi::Channel::Omni);
  EXPECT_THROW(load(perfDoc("30600", "<om:slot><om:pattern om:number=\"8\"/></om:slot>")), std::out_of_range);
  // Channel names are case-sensitive: "Omni" is accepted above, "omni" is not.
  EXPECT_THROW(load(perfDoc("30600", "<om:slot om:channel=\"omni\"/>")), std::invalid_argument);
}

namespace {

class Planner : public PathInfoImpl {
protected:
  std::string urlReference(const KVLib::URL& url) override { return url.text(); }
};

// Besides making input for the reader, this lets two performances be compared through their
// written text.
template <class T>
std::string write(const T& item) {
  Planner planner;
  KVLib::IO::ByteStream out;
  Builder(planner).store(out, item);
  return std::string(out.data().begin(), out.data().end());
}

// The table's keys are type-erased, so the key is wrapped as a mapping_key before the lookup. An
// empty result means that nothing is bound to that parameter.
std::optional<std::int32_t> bound(const KVPlug::Uix::MappingTable& table, mapping_key key) {
  return table.find(std::any(key));
}

} // namespace

TEST_F(PerformanceReader, EffectsCurvesAndColoursReadBackAsWritten) {
  ModelTest::ProductBuses buses;
  Performance perf;
  perf.setName("Live");
  for (int i = 0; i < 3; ++i) perf.slots.push_back(KVLib::makeRef<ProgramSlot>(unsigned(i), KVLib::Ref<Program>(Program::none()), 0));
  perf.slots[0]->color = KVUi::Color(1, 2, 3);
  perf.slots[1]->velocityCurve = KVLib::makeRef<OMEngine::VelocityCurve>(KVPlug::Modulation::Curve::Shape::Logarithmic3);
  OMEngine::Effect& delay = perf.effects[2];
  // The type comes first, because the parameters looked up by name on the next line are those of
  // the chosen effect.
  delay.setType(OMEngine::FxType::Delay);
  delay.param("Feedback").set(KVPlug::Value(0.25f));
  delay.mute = true;
  delay.bypass = true;
  delay.output = 3;
  perf.effects[5].setType(OMEngine::FxType::Chorus);
  const std::string text = write(perf);
  const auto read = load(text);
  // Writing what was read must give the same text again. That covers all the writer puts out but
  // cannot show what it leaves out, so single values are checked as well.
  EXPECT_EQ(write(*read), text);
  // The writer keeps no effect identifier: the unit and the routing are what comes back.
  EXPECT_TRUE(static_cast<const OMEngine::FXWrapper&>(read->effects[2]) == delay);
  EXPECT_TRUE(read->effects[2].mute);
  EXPECT_TRUE(read->effects[2].bypass);
  EXPECT_EQ(read->effects[2].output, 3);
  EXPECT_EQ(read->effects[5].type(), OMEngine::FxType::Chorus);
  EXPECT_EQ(read->effects[0].type(), OMEngine::FxType::None);
  ASSERT_TRUE(read->slots[1]->velocityCurve);
  EXPECT_EQ(read->slots[1]->velocityCurve->shape, KVPlug::Modulation::Curve::Shape::Logarithmic3);
  EXPECT_FALSE(read->slots[0]->velocityCurve);

  // A slot without a colour takes the one after the previous slot's; a first slot the built-in
  // colour at this thread's cursor, which walks on from one document to the next.
  const std::string doc = perfDoc("30800", R"x(<om:slot/><om:slot om:color="red"/><om:slot/><om:slot om:color="rgb(1,2,3)"/><om:slot/>)x");
  const auto p = load(doc);
  const auto builtin = builtinColours();
  // The cursor's position depends on what this thread loaded before, so the first colour is looked
  // up in the palette instead of being fixed.
  const auto first = std::find(builtin.begin(), builtin.end(), p->slots[0]->color);
  ASSERT_NE(first, builtin.end());
  // The second load must follow the first with no other document between them, since that could
  // move the cursor. After the last built-in colour it wraps round to the first.
  EXPECT_EQ(load(doc)->slots[0]->color, first + 1 == builtin.end() ? builtin.front() : *(first + 1));
  // This slot has no colour of its own and takes the successor of the red slot before it.
  EXPECT_EQ(p->slots[2]->color, KVUi::Color(0, 160, 0));
  EXPECT_EQ(p->slots[4]->color, KVUi::Color(0, 0, 255)) << "a colour in no palette starts it over";
}

TEST_F(PerformanceReader, EffectParametersByNameAndVersion) {
  ModelTest::ProductBuses buses;
  // The bus is fixed at "FX 2", which is index 1 of the effects, since buses are numbered from 1
  // in the document.
  const auto fx = [](const std::string& params, const std::string& attributes = "") {
    return "<om:fx om:bus=\"FX 2\" om:type=\"Delay\"" + attributes + ">" + params + "</om:fx>";
  };
  const auto p = load(perfDoc("30800", fx(R"(<om:param om:name="delay" om:value="250ms"/><om:param om:name="FEEDBACK" om:value="50%"/>)") +
                                             "<om:fx om:bus=\"FX 3\" om:type=\"Delay\"><om:param om:name=\"delay\" om:value=\"1/8\"/></om:fx>"));
  OMEngine::Effect& a = p->effects[1];
  // The plain name "delay" sets both sides at once, and names match whatever their case, as
  // "FEEDBACK" shows.
  EXPECT_EQ(a.param("Delay (L)").toString(a.param("Delay (L)").get()), a.param("Delay (R)").toString(a.param("Delay (R)").get()));
  EXPECT_EQ(std::get<float>(a.param("Delay (L)").get()), 250.f);
  EXPECT_EQ(std::get<float>(a.param("Feedback").get()), 0.5f);
  OMEngine::Effect& b = p->effects[2];
  // The form of the value picks the parameter: "250ms" went to the delay times, whereas "1/8"
  // under the same name goes to the beats of both sides.
  EXPECT_EQ(b.param("Beat (L)").toString(b.param("Beat (L)").get()), "1/8");
  EXPECT_EQ(b.param("Beat (R)").toString(b.param("Beat (R)").get()), "1/8");

  // Older documents gave the mix on the effect; names nothing has are ignored there.
  const auto old = load(perfDoc("29999", fx(R"(<om:param om:name="nothing" om:value="1"/>)", " om:wet=\"0.5\" om:dry=\"0.75\""), "2.0/"));
  // The wet attribute ends up in parameter 0 and the dry one in parameter 1. The unknown parameter
  // beside them did not stop the load.
  EXPECT_EQ(std::get<float>(old->effects[1].param(0).get()), 0.5f);
  EXPECT_EQ(std::get<float>(old->effects[1].param(1).get()), 0.75f);
  // The same unknown name that the older document got away with is an error in a newer one.
  EXPECT_EQ(failure(perfDoc("30800", fx(R"(<om:param om:name="nothing" om:value="1"/>)"))), "No such FX parameter: nothing");
  EXPECT_EQ(failure(perfDoc("30800", "<om:fx om:bus=\"FX 7\" om:type=\"Delay\"/>")),
            "Bad value \"FX 7\" for attribute om:bus of element om:fx, line 2")
      << "six buses";
}

TEST_F(PerformanceReader, BindingsGoIntoThePerformancesMapper) {
  ModelTest::Builder build;
  // The program is written out beside the performance, so that the slot's relative path finds it
  // and a real sound shape exists for the bindings to target.
  auto program = build.program({"Keys", {{"G", "shape", {{"OSC:Saw"}}}}});
  writeFile("keys.omprog", write(*program));
  // The identifier is that of the built shape. The reader has to keep it when it loads
  // keys.omprog, or the Glide binding would find no target.
  const std::string shape = program->soundShapes[0]->id.toString();
  const auto p = load(perfDoc("30800", R"(
  <om:slot om:id="01234567-89ab-cdef-0123-456789abcdef" om:program="keys.omprog">
    <om:volume om:value="0 dB" om:midi-control="Midi CC 7" om:automation="3"/>
    <om:pan om:value="0%" om:midi-control="Midi CC 10"/>
    <om:transpose om:value="0"/>
    <om:send><om:level om:value="0 dB"/></om:send><om:send><om:level om:value="0 dB" om:automation="Param 5"/></om:send>
    <om:midi-control om:pin="Volume" om:source="Midi CC 20"/>
    <om:automation om:pin="Glide" om:target=")" + shape + R"(" om:source="9"/>
    <om:automation om:pin="ArpOn" om:source="11"/>
    <om:automation om:pin="Lfo 1 Rate" om:target="00000000-0000-0000-0000-000000000000" om:source="12"/>
  </om:slot>)"));
  ProgramSlot* slot = p->slots.at(0).get();
  ASSERT_NE(slot->program.get(), Program::none());
  // Bindings are keyed by the address of the loaded object, so the shape must be taken from the
  // slot's program and not from the one built above.
  SoundParams* sound = slot->program->soundShapes.at(0).get();
  const auto& midi = p->mapper.midi();
  const auto& automation = p->mapper.automation();
  EXPECT_EQ(bound(midi, {slot, Mapped::Slot_Volume}), 20) << "the element replaces the attribute's controller 7";
  EXPECT_EQ(bound(automation, {slot, Mapped::Slot_Volume}), 3);
  EXPECT_EQ(bound(midi, {slot, Mapped::Slot_Pan}), 10);
  EXPECT_EQ(bound(automation, {slot, Mapped::Slot_Pan}), std::nullopt);
  EXPECT_EQ(bound(midi, {slot, Mapped::Transpose}), std::nullopt);
  // The second send is number 2 in the parameter's name, and "Param 5" means the same as a plain
  // 5.
  EXPECT_EQ(bound(automation, {slot, Mapped::Slot_Send_Level_2}), 5);
  // With a target the binding goes to that sound shape; without one, as for ArpOn, it goes to the
  // slot itself.
  EXPECT_EQ(bound(automation, {sound, Mapped::Glide}), 9);
  EXPECT_EQ(bound(automation, {slot, Mapped::ArpOn}), 11);
  // The four are volume 3, second send 5, Glide 9 and ArpOn 11.
  EXPECT_EQ(automation.size(), 4u) << "a target that is nowhere is dropped";
  // A binding without a source is an error, unlike one whose target cannot be found. Only the
  // failure is checked, not its message.
  EXPECT_NE(failure(perfDoc("30800", "<om:slot><om:automation om:pin=\"ArpOn\"/></om:slot>")), "no failure");
}

// Program documents: what the builder writes reads back equal, older documents are converted as
// their version meant them, and counts beyond what a sound holds are ignored.
#include "modeltest.h"

#include <om/files/builder.h>
#include <om/files/parser.h>
#include <om/io/pathinfo.h>
#include <om/loader/loader.h>
#include <om/model/program.h>
#include <om/model/wave.h>

#include <kvlib/io/bytestream.h>
#include <omengine/modentry.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <cmath>

using KVLib::URL;
using namespace OM;

namespace {

// The handlers on their own, before main and so before the switch is read: documents the
// schemas would refuse still show what the reader makes of them. The schema verdicts are the
// fixtures' and the parser base's tests.
[[maybe_unused]] const int switchedOff = ::setenv("NO_SCHEMA_VALIDATION", "true", 1);

// Returns a URL's own text as the reference, so a written document names its waves in full and
// does not depend on the directory the test stores it in.
class Planner : public PathInfoImpl {
protected:
  std::string urlReference(const URL& url) override { return url.text(); }
};

// Collects the document in memory and returns its bytes as a string. The same text can then go to
// load(), be searched for attributes, or be compared byte for byte with a second writing.
std::string write(const Program& program) {
  Planner planner;
  KVLib::IO::ByteStream out;
  Builder(planner).store(out, program);
  return std::string(out.data().begin(), out.data().end());
}

std::string programDoc(const std::string& createdBy, const std::string& body, const std::string& version = "3.0/") {
  return "<?xml version=\"1.0\"?>\n<om:program xmlns:om=\"" + std::string(Parser::namespaceBase) + version +
         "program\" om:created-by=\"" + createdBy + "\" om:name=\"P\">" + body + "</om:program>\n";
}

class ProgramReader : public ::testing::Test {
protected:
  // Stores the text as a file and runs it through the real loader. std::get throws if the result
  // holds another kind of item, which fails a test that calls this directly and becomes the
  // returned text in failure().
  KVLib::Ref<Program> load(const std::string& text) {
    // The counter gives each load within a test a new path, so a test reading several documents
    // into the same bank cannot meet an earlier one under the same URL.
    const std::string name = "p" + std::to_string(n++) + ".omprog";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it.
    std::ofstream(build.dir / name, std::ios::binary) << text;
    Loader loader(URL::fromPath((build.dir / name).string()), bank, {}, *build.context, {}, *LoadFilter::loadNothing,
                  *FindMissing::findNothing);
    return std::get<3>(loader.loadBase(Bank::Item::Program));
  }
  // Turns an exception into its text so that messages can be compared. A load that succeeds gives
  // "no failure", so a test that accepts whatever message comes must still rule that text out.
  std::string failure(const std::string& text) {
    try {
      load(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  // Supplies the directory and the context for load(). Members are destroyed in reverse order, so
  // the bank goes before the context its items were loaded with.
  ModelTest::Builder build;
  Bank bank;
  int n = 0;
};

// A gain whose decibel text reads back to the same float.
const float minus6 = std::pow(10.f, -6.f / 20.f);

// One shape with something changed in every part the writer writes.
void editShape(SoundParams& s) {
  using namespace KVPlug::Modulation;
  // Gains are written as decibel text, so the gains changed here use minus6: a value that did not
  // survive the rounding would make the shapes unequal for no interesting reason.
  s.volume = minus6;
  s.pan = -0.25f;
  s.glide = 120;
  s.glideMode = OMEngine::GlideMode::All;
  // The alternative is picked by its index, so the value's type plays no part in which kind of
  // start offset is stored.
  s.start = KVPlug::StartOffset::Value(std::in_place_index<1>, 12.5f);
  s.delay = 30;
  s.velocity = 0.75f;
  s.velocityOffset = 12;
  s.pwm = 0.5f;
  s.unison = 3;
  s.unisonSpread = 25;
  s.unisonCyclicSpread = true;
  s.filterBalance = -0.5f;
  s.filterRouting = OMEngine::SoundParameters::FilterRoute::Parallel;
  s.aeg.time = {10, 200, 300, 400};
  s.aeg.level[1] = minus6;
  // Envelope 0 stays as it was made. If the reader or writer mixed up the envelope numbers, these
  // values would come back in the wrong one.
  s.env[1].time = {5, 600, 70};
  s.env[1].level = {0.f, 0.5f, 0.25f, 0.f};
  s.env[1].amp = minus6;
  s.lfo[0].rate = 3.5f;
  s.lfo[0].type = LFO::Type::Square;
  s.lfo[0].sync = OMEngine::Sync::Voice;
  s.lfo[0].mode = LFO::Mode::Tempo;
  s.lfo[0].depth = -0.5f;
  s.seq[0].steps.steps.values = {1, -2, 3, 0, 5, 6, 7, 8};
  s.seq[0].syncMode = Seq::SyncMode::Step;
  s.seq[0].stepInterpolation = Seq::StepInterpolation::Smooth;
  // Order matters: the step count and the knots are set first, because renderFromSpline() takes no
  // arguments and works from what the object holds at that moment.
  s.seq[2].steps.steps.values.assign(16, 0);
  s.seq[2].steps.spline.knots = {{-1, -1, 0, 0, 1}, {1, 1, 0, 0, 1}};
  s.seq[2].steps.renderFromSpline();
  s.filter1 = {1200, 0.5f, 0.25f, KVPlug::Filters::Biquad::Type::HighPass, KVPlug::Filters::Biquad::Poles::dB6};
  s.filter2.cutoff = 440;
  s.filter2.type = KVPlug::Filters::SvfLTP::Type::Bell;
  s.filter2.slope = KVPlug::Filters::SvfLTP::Slope::dB6;
  // Send 0 is left alone, so this one comes back equal only if its position survives and not just
  // its content.
  s.sends[1] = {2, minus6, true};
  s.insert.setType(OMEngine::Insert::Type::Chorus);
  s.velocityCurve = KVLib::makeRef<OMEngine::VelocityCurve>(Curve::Shape::Exponential2);
  // Rows 0 and 2 are filled and row 1 is left untouched, so the gap between them has to survive
  // the trip as well.
  s.modulation[0] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source(4), OMEngine::Modulation::Dest(18), 700, false);
  s.modulation[0].sourceCurve = KVLib::makeRef<OMEngine::ModCurve>(Curve::Shape::InverseLogarithmic1);
  s.modulation[2] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source(12), OMEngine::Modulation::Dest(38), -0.5f, true);
  s.modulation[2].via = OMEngine::Modulation::Source(16);
  s.modulation[2].amountVia = 0.25f;
  s.modulation[2].additive = true;
}

} // namespace

// Equality is tested in two ways because neither is enough alone. Comparing the two texts covers
// all that is written, but a field the writer dropped would be absent from both; comparing the
// objects afterwards finds that.
TEST_F(ProgramReader, WhatTheBuilderWritesReadsBackEqual) {
  ModelTest::ProductBuses buses;
  // Low and Same both name the sound "warm", so the program has three groups but two shapes:
  // groups 0 and 2 share shape 0, and group 1 has shape 1.
  auto program = build.program({"Pad", {{"Low", "warm", {{"kick:2000", 0, 59}, {"OSC:Saw", 60, 127, 0, 100}}},
                                        {"High", "bright", {{"snare:1500", 36, 72}}},
                                        {"Same", "warm", {{"kick:2000"}}}}});
  program->tag = "strings";
  program->quality = OMEngine::Quality::Higher;
  program->bounds = {{12, 1}, {100, 126}};
  editShape(*program->soundShapes[0]);
  program->soundShapes[1]->seq[1].rate = 2;
  Group& low = *program->groups[0];
  low.volume = minus6;
  low.pan = 0.25f;
  low.coarse = -12;
  low.fine = 7;
  low.scale = 50;
  low.playMode = OMEngine::Layer::PlayMode::Toggle;
  low.polyMode = OMEngine::Layer::PolyMode::Legato;
  low.chokeGroup = 3;
  low.chokeFadeout = 100;
  low.chokeSelf = false;
  low.output = 2;
  low.transposer = GroupParams::Transposer::Timestretch;
  low.chord = KVPlug::FX::Chordizer::Type::Minor;
  low.color = KVUi::Color(10, 20, 30);
  low.mute = KVPlug::Soloable::Muted::BySolo;
  // The key switch is filled first and then handed over with its ownership. The other groups get
  // none, which is checked as a null pointer after reading.
  auto keySwitch = std::make_unique<OMEngine::KeySwitch>();
  keySwitch->enabled = true;
  keySwitch->keyLo = 24;
  keySwitch->keyHi = 35;
  keySwitch->seqLength = 4;
  keySwitch->roundRobinSource = OMEngine::RRSource::Program;
  low.setKeySwitch(std::move(keySwitch));
  Region& region = *low.regions[0];
  region.setFadeLowKey(12);
  region.shift[0] = -3;
  region.tune[0] = 20;
  region.level[0] = minus6;
  region.pan[0] = 0.5f;
  region.setRootKey(48);
  region.mute = true;
  auto offsets = std::make_unique<OMEngine::SoundParameterOffsets>();
  offsets->glide = 20;
  offsets->filter2.cutoff = -100;
  // After the move the local pointer is empty, so the comparison at the end goes through
  // region.offsets().
  region.setOffsets(std::move(offsets));

  const std::string text = write(*program);
  const auto read = load(text);
  // Writing the program that was read must give the first document again, byte for byte, including
  // identifiers, order and number formatting.
  EXPECT_EQ(write(*read), text);

  EXPECT_EQ(read->name(), "Pad");
  EXPECT_EQ(read->tag, "strings");
  EXPECT_EQ(read->quality, OMEngine::Quality::Higher);
  EXPECT_EQ(read->bounds, program->bounds);
  ASSERT_EQ(read->soundShapes.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(*read->soundShapes[i] == *program->soundShapes[i]) << i;
  ASSERT_EQ(read->groups.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Group& a = *read->groups[i];
    const Group& b = *program->groups[i];
    // The casts limit this comparison to the Layer part of a group. What Group adds is compared
    // field by field below, so a new Group field needs a line of its own here.
    EXPECT_TRUE(static_cast<const OMEngine::Layer&>(a) == static_cast<const OMEngine::Layer&>(b)) << i;
    EXPECT_EQ(a.transposer, b.transposer);
    EXPECT_EQ(a.chord, b.chord);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.mute, b.mute);
    // Compares addresses, not content: two equal copies of "warm" would pass an equality test but
    // fail here.
    EXPECT_EQ(a.sound.get(), read->soundShapes[i == 1 ? 1 : 0].get()) << "shared shapes stay shared";
    ASSERT_EQ(a.regions.size(), b.regions.size());
    for (std::size_t r = 0; r < a.regions.size(); ++r) {
      EXPECT_EQ(a.regions[r]->bounds(), b.regions[r]->bounds());
      EXPECT_EQ(a.regions[r]->fade(), b.regions[r]->fade());
      EXPECT_EQ(a.regions[r]->wave()->url(), b.regions[r]->wave()->url());
    }
  }
  const Group& readLow = *read->groups[0];
  ASSERT_NE(readLow.keySwitch(), nullptr);
  EXPECT_TRUE(*readLow.keySwitch() == *low.keySwitch());
  EXPECT_EQ(read->groups[1]->keySwitch(), nullptr);
  const Region& readRegion = *readLow.regions[0];
  EXPECT_TRUE(readRegion.mute);
  EXPECT_EQ(readRegion.shift[0], -3);
  EXPECT_EQ(readRegion.tune[0], 20);
  EXPECT_EQ(readRegion.rootKey(), 48);
  ASSERT_TRUE(readRegion.offsets());
  EXPECT_TRUE(*readRegion.offsets() == *region.offsets());
  // Region 1 was given no offsets, so reading must not create an empty set for it.
  EXPECT_FALSE(readLow.regions[1]->offsets());
  EXPECT_TRUE(readLow.regions[1]->wave()->isBuiltin());
}

// Every pair of a switcher's limits with two different values: each value goes to its own
// attribute and comes back to its own field.
TEST_F(ProgramReader, SwitcherLimitsKeepTheirOwnAttributes) {
  auto program = build.program({"Keys", {{"Low", "warm", {{"kick:2000"}}}}});
  auto keySwitch = std::make_unique<OMEngine::KeySwitch>();
  // Moving the unique_ptr hands over the object without relocating it, so k still refers to the
  // key switch that the group owns when it is compared at the end.
  OMEngine::KeySwitch& k = *keySwitch;
  k.enabled = true;
  k.randLo = 0.25f, k.randHi = 0.75f;
  k.rangeLo = 10, k.rangeHi = 100;
  k.bpmLo = 90, k.bpmHi = 140;
  k.seqLength = 4, k.seqPos = 2;
  k.keyLo = 24, k.keyHi = 35;
  k.keyLoLast = 36, k.keyHiLast = 47;
  k.keyDown = 60, k.keyUp = 62;
  k.keyDefault = 40, k.keyPrev = 38;
  program->groups[0]->setKeySwitch(std::move(keySwitch));
  const std::string text = write(*program);
  // Cuts out the switcher element alone, up to its closing "/>". A matching attribute on another
  // element then cannot satisfy the search below.
  const auto at = text.find("<om:switcher");
  ASSERT_NE(at, std::string::npos);
  const std::string element = text.substr(at, text.find("/>", at) - at);
  // Keys are written as note names with 60 as C4, so the octave is the number divided by 12, less
  // 1. For example 40 is 3 times 12 plus 4, which gives octave 2 and the fourth semitone above C:
  // E2.
  const std::pair<const char*, const char*> attributes[] = {
      {"rand-lo", "0.25"}, {"rand-hi", "0.75"},  {"range-lo", "10"},   {"range-hi", "100"},
      {"bpm-lo", "90"},    {"bpm-hi", "140"},    {"seq-length", "4"},  {"seq-pos", "2"},
      {"key-lo", "C1"},    {"key-hi", "B1"},     {"key-lo-last", "C2"}, {"key-hi-last", "B2"},
      {"key-down", "C4"},  {"key-up", "D4"},     {"key-default", "E2"}, {"key-prev", "D2"},
  };
  // The leading space and the closing quote make the match exact. Without the equals sign and
  // value, "key-lo" would also be found inside "key-lo-last".
  for (const auto& [name, value] : attributes)
    EXPECT_NE(element.find(std::string(" om:") + name + "=\"" + value + "\""), std::string::npos)
        << name << " in " << element;
  const auto read = load(text);
  ASSERT_NE(read->groups.at(0)->keySwitch(), nullptr);
  const OMEngine::KeySwitch& back = *read->groups[0]->keySwitch();
  EXPECT_FLOAT_EQ(back.randLo, 0.25f);
  EXPECT_FLOAT_EQ(back.randHi, 0.75f);
  EXPECT_TRUE(back == k);
}

TEST_F(ProgramReader, ABankLoadsTheProgramsItNames) {
  auto program = build.program({"Keys", {{"G", "s", {{"kick"}}}}});
  // The program is written beside the bank and before it is loaded, because the bank names it by a
  // bare file name that is resolved from the bank's own place.
  std::ofstream(build.dir / "keys.omprog", std::ios::binary) << write(*program);
  std::ofstream(build.dir / "b.ombank", std::ios::binary)
      << "<?xml version=\"1.0\"?>\n<om:bank xmlns:om=\"" << Parser::namespaceBase
      << "3.0/bank\" om:created-by=\"30800\" om:name=\"B\"><om:program om:path=\"keys.omprog\"/></om:bank>\n";
  Loader loader(URL::fromPath((build.dir / "b.ombank").string()), bank, {}, *build.context, {},
                *LoadFilter::loadNothing, *FindMissing::findNothing);
  const auto b = std::get<1>(loader.loadBase(Bank::Item::Bank));
  ASSERT_EQ(b->programs.size(), 1u);
  // One entry in the list does not prove that the program was read. It must also differ from the
  // Program::none() placeholder and carry the name and region from its file.
  EXPECT_NE(b->programs[0].get(), Program::none());
  EXPECT_EQ(b->programs[0]->name(), "Keys");
  ASSERT_EQ(b->programs[0]->groups.size(), 1u);
  EXPECT_EQ(b->programs[0]->groups[0]->regions.size(), 1u);
}

// A 2.x group carries its own sound, in plain numbers.
TEST_F(ProgramReader, OlderGroupsBecomeSoundShapes) {
  // The values are picked to need converting or limiting: a velocity of 2, an LFO depth of -3,
  // step counts of 3 and 5, and splits that give their lowest key but no highest.
  const std::string group = R"(
  <om:group om:name="A" om:amp="0.5" om:glide="0" om:polymode="Mono/P" om:tuning="Normal" om:velocity="2">
    <om:aeg om:attack="10" om:level1="0.5"/>
    <om:lfo1 om:sync="Tempo" om:rate="1/8" om:amp="-3"/>
    <om:seq1 om:values="1, 2,3" om:stepsync="1"/>
    <om:seq2 om:length="5"/>
    <om:filter1 om:freq="1000" om:type="LowPass"/>
    <om:modulation><om:entry om:source="LFO1" om:destination="Filter Freq" om:amount="1000"/></om:modulation>
    <om:split om:key="36" om:wave="builtin://#OSC:Saw"/><om:split om:key="48"/><om:split om:key="60"/>
  </om:group>
  <om:group om:name="B" om:color="#ff0000"/><om:group om:name="C" om:pwm="0.5"/>)";
  const auto p = load(programDoc("20000", group, "2.0/"));
  ASSERT_EQ(p->soundShapes.size(), 3u);
  ASSERT_EQ(p->groups.size(), 3u);
  const std::string base = "group::sound::";
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string name = base + std::to_string(i);
    // An old group has no sound identifier, so one is derived from its index: group 1 takes the
    // UUID of the text "group::sound::1". Changing that text would change the identifiers of older
    // documents on their next reading.
    EXPECT_EQ(p->soundShapes[i]->id, KVLib::UUID::fromName(std::vector<std::uint8_t>(name.begin(), name.end())));
    EXPECT_EQ(p->groups[i]->sound.get(), p->soundShapes[i].get());
  }
  const SoundParams& s = *p->soundShapes[0];
  EXPECT_EQ(s.name, "A");
  // In this older format a plain amp is a linear gain, so 0.5 stays 0.5. In a 3.0 document a plain
  // send level of -6 is read as decibels.
  EXPECT_EQ(s.volume, 0.5f);
  EXPECT_EQ(s.velocity, 1.f) << "limited to the older range";
  // In 2.x documents om:sync can choose the LFO mode, while the sync field is filled from om:trig,
  // as the last check of LegacyThresholds shows.
  EXPECT_EQ(s.lfo[0].mode, KVPlug::Modulation::LFO::Mode::Tempo);
  EXPECT_EQ(s.lfo[0].beat, KVPlug::BeatTraits::Length(31));
  EXPECT_EQ(s.lfo[0].depth, -1.f);
  // Three values give four steps, the added one being zero. In the same way the length of 5 in the
  // second sequencer gives eight steps.
  EXPECT_EQ(s.seq[0].steps.steps.values, (std::vector<std::int8_t>{1, 2, 3, 0}));
  EXPECT_EQ(s.seq[0].syncMode, KVPlug::Modulation::Seq::SyncMode::Step);
  EXPECT_EQ(s.seq[1].steps.steps.values.size(), 8u);
  // 1000 Hz up from the filter's 1000 Hz is an octave.
  EXPECT_EQ(s.modulation[0].amount, 1200.f);
  // Decay 1 follows the first level in documents before 2.1.
  EXPECT_EQ(s.aeg.time[OMEngine::SoundParameters::Aeg::Decay1], 250.f);
  const Group& a = *p->groups[0];
  EXPECT_EQ(a.polyMode, OMEngine::Layer::PolyMode::Mono);
  EXPECT_EQ(a.chokeGroup, 1);
  EXPECT_EQ(a.scale, 100);
  ASSERT_EQ(a.regions.size(), 3u);
  // Each split ends one key below the start of the next, and the last runs to the top: 36 to 47,
  // 48 to 59 and 60 to 127.
  EXPECT_EQ(a.regions[0]->bounds().low.key, 36);
  EXPECT_EQ(a.regions[0]->bounds().high.key, 47);
  EXPECT_EQ(a.regions[1]->bounds().high.key, 59);
  EXPECT_EQ(a.regions[2]->bounds().high.key, 127);
  EXPECT_EQ(a.regions[2]->rootKey(), 60) << "key tracking without a root gives 60";
  // Automatic colours follow the previous group's; the first takes the first.
  EXPECT_EQ(p->groups[1]->color, KVUi::Color(255, 0, 0));
  EXPECT_EQ(p->groups[2]->color.r, 0);
  EXPECT_EQ(p->groups[2]->color.g, 160);
  // The same document read again gives the same identifiers.
  EXPECT_EQ(load(programDoc("20000", group, "2.0/"))->soundShapes[1]->id, p->soundShapes[1]->id);
}

// Each legacy conversion at the last version that has it and the first that does not.
TEST_F(ProgramReader, LegacyThresholds) {
  // One row of the table. The result is fetched as a float so that times, resonances and
  // enumerators can share one comparison.
  struct Case {
    const char* createdBy;
    std::string body;
    std::function<float(const Program&)> value;
    float expected;
  };
  // The explicit return type keeps this a reference into the program instead of a copy. A program
  // without shapes makes at() throw rather than read past the end.
  const auto shape = [](const Program& p) -> const SoundParams& { return *p.soundShapes.at(0); };
  // Up to 20099 the decay is scaled by the drop in level: 2 times (1 - 0.25) gives 1.5. From 20100
  // on the 2 is taken as written.
  const std::string decay = R"(<om:group><om:aeg om:level1="0.25" om:decay1="2"/></om:group>)";
  const std::string resonance = R"(<om:group><om:filter1 om:type="LowShelf" om:res="0.5"/></om:group>)";
  // For a toggled group up to 20199 the release is added to the second decay, 100 + 50 = 150. From
  // 20200 on it stays 100.
  const std::string toggle = R"(<om:group om:playmode="Toggle"><om:aeg om:decay2="100" om:release="50"/></om:group>)";
  const std::string glide = R"(<om:group om:glide="0.5"/>)";
  const std::string switcher = R"(<om:soundshape om:id="01234567-89ab-cdef-0123-456789abcdef"/>
    <om:group om:soundshape="01234567-89ab-cdef-0123-456789abcdef"><om:switcher/></om:group>)";
  // The switcher element names no round-robin source, so this shows the default, which depends on
  // the creator: enumerator 2 at 30099 and 0 at 30100.
  const auto rr = [](const Program& p) { return float(p.groups.at(0)->keySwitch()->roundRobinSource); };
  const std::vector<Case> cases = {
      {"1999", glide, [&](const Program& p) { return shape(p).glide; }, std::exp2(-10.5f) * 0.0027210885f},
      {"20000", glide, [&](const Program& p) { return shape(p).glide; }, 0.5f},
      {"20099", decay, [&](const Program& p) { return shape(p).aeg.time[1]; }, 1.5f},
      {"20100", decay, [&](const Program& p) { return shape(p).aeg.time[1]; }, 2.f},
      {"20199", toggle, [&](const Program& p) { return shape(p).aeg.time[2]; }, 150.f},
      {"20200", toggle, [&](const Program& p) { return shape(p).aeg.time[2]; }, 100.f},
      {"20399", resonance, [&](const Program& p) { return shape(p).filter1.resonance; }, 1.f},
      {"20400", resonance, [&](const Program& p) { return shape(p).filter1.resonance; }, 0.5f},
      {"29999", glide, [&](const Program& p) { return float(shape(p).glideMode); }, 1.f},
      {"30099", switcher, rr, 2.f},
      {"30100", switcher, rr, 0.f},
  };
  // Four-digit creators are the oldest numbering: 1999 is 10999.
  for (const Case& c : cases) {
    // Text comparison orders five-digit numbers correctly, but would put a four-digit one such as
    // 9999 after 30000. The length is therefore tested first.
    const auto p = load(programDoc(c.createdBy, c.body, std::string(c.createdBy).size() < 5 || std::string(c.createdBy) < "30000" ? "2.0/" : "3.0/"));
    SCOPED_TRACE(c.createdBy + (" " + c.body));
    // The tolerance is relative because the first expected glide is about 0.000002, and a fixed
    // 0.0001 would accept zero for it. An expected value of 0 leaves no tolerance and must match
    // exactly.
    EXPECT_NEAR(c.value(*p), c.expected, 1e-4f * std::fabs(c.expected)) << c.createdBy << " " << c.body;
  }
  // Older 3.0 releases wrote one id twice; from 3.0.15 on the first keeps it.
  const std::string twice = R"(<om:soundshape om:id="01234567-89ab-cdef-0123-456789abcdef" om:name="a"/>
    <om:soundshape om:id="01234567-89ab-cdef-0123-456789abcdef" om:name="b"/>)";
  const auto early = load(programDoc("30010", twice));
  EXPECT_NE(early->soundShapes[0]->id, early->soundShapes[1]->id);
  const auto late = load(programDoc("30100", twice));
  EXPECT_EQ(late->soundShapes[0]->id, late->soundShapes[1]->id);
  EXPECT_EQ(failure(programDoc("30000", R"(<om:group><om:lfo1 om:trig="Retrig"/></om:group>)")),
            "Bad value \"Retrig\" for attribute om:trig of element om:lfo1, line 2");
  // A value with a unit names where it stands like a plain number.
  EXPECT_EQ(failure(programDoc("30800", R"(<om:group om:volume="abc dB"/>)")),
            "Bad value \"abc dB\" for attribute om:volume of element om:group, line 2");
  EXPECT_EQ(load(programDoc("20203", R"(<om:group><om:lfo1 om:trig="Continuous"/></om:group>)", "2.0/"))->soundShapes[0]->lfo[0].sync,
            OMEngine::Sync::None);
}

TEST_F(ProgramReader, PresetShapedCurvesAreTheSharedBuiltinOnes) {
  using Shape = KVPlug::Modulation::Curve::Shape;
  // Row 0 names one preset by two spellings, row 1 has a preset with its own flag and a curve made
  // of steps, and row 2 names no curves at all.
  const auto p = load(programDoc("30800", R"(<om:soundshape><om:modulation>
    <om:entry om:source="LFO1" om:destination="Pitch" om:amount="1ct">
      <om:src-curve om:shape="Exponential 2"/><om:via-curve om:shape="Exp2"/></om:entry>
    <om:entry om:source="LFO1" om:destination="Pitch" om:amount="1ct">
      <om:src-curve om:shape="Inverse" om:smooth="false"/><om:via-curve om:steps="1,2"/></om:entry>
    <om:entry om:source="LFO1" om:destination="Pitch" om:amount="1ct"/>
    </om:modulation><om:velocity-curve om:shape="Logarithmic 1"/></om:soundshape>)"));
  const SoundParams& s = *p->soundShapes[0];
  const auto& rows = s.modulation;
  EXPECT_EQ(rows[0].sourceCurve.get(), OMEngine::ModCurve::builtin(2).get());
  EXPECT_EQ(rows[0].viaCurve.get(), OMEngine::ModCurve::builtin(2).get());
  EXPECT_EQ(s.velocityCurve.get(), OMEngine::VelocityCurve::builtin(4).get());
  // The braces copy the rows, but a copied reference still points to the same curve, so comparing
  // addresses works. Row 2 was written without curves, and rows 3 and 15 were not written.
  for (const auto& row : {rows[2], rows[3], rows[15]}) {
    EXPECT_EQ(row.sourceCurve.get(), OMEngine::ModCurve::builtin(0).get());
    EXPECT_EQ(row.viaCurve.get(), OMEngine::ModCurve::builtin(0).get());
  }
  // A flag of its own takes a copy: the shared curve keeps its own.
  const auto inverse = OMEngine::ModCurve::builtin(7);
  ASSERT_NE(rows[1].sourceCurve.get(), inverse.get());
  EXPECT_EQ(rows[1].sourceCurve->shape, Shape::Inverse);
  EXPECT_EQ(rows[1].sourceCurve->smooth, 0);
  // The copy keeps the preset's values and differs in the flag. Setting the flag on the shared
  // curve instead would change it for all its other users.
  EXPECT_EQ(rows[1].sourceCurve->values, inverse->values);
  EXPECT_EQ(inverse->smooth, 1);
  EXPECT_EQ(rows[1].viaCurve->shape, Shape::User);
  // A count of one shows that a curve built from steps belongs to this row and is not kept in a
  // shared table.
  EXPECT_EQ(rows[1].viaCurve->refCount(), 1);
}

TEST_F(ProgramReader, CountsBeyondASoundAreIgnoredAndBadValuesFail) {
  std::string entries;
  // The amount equals the entry's index, so the value found in a row tells which entry filled it.
  for (int i = 0; i < 20; ++i) entries += "<om:entry om:source=\"LFO1\" om:destination=\"Pitch\" om:amount=\"" + std::to_string(i) + "ct\"/>";
  const auto p = load(programDoc("30800", R"(<om:soundshape om:id="01234567-89ab-cdef-0123-456789abcdef">
    <om:send om:level="-6"/><om:send/><om:send/><om:send om:level="-20"/><om:send om:level="-20"/>
    <om:seq1 om:length="1000"/><om:seq2 om:values=")" + [] {
      // The list has 300 values and ends in a separator, so it tests the limit of 256 and a
      // trailing comma together.
      std::string v;
      for (int i = 0; i < 300; ++i) v += "1, ";
      return v;
    }() + R"("/>
    <om:filter1 om:cutoff="5Hz"/>
    <om:modulation>)" + entries + R"(<om:entry om:destination="Filter 1 Freq" om:amount="12st"/></om:modulation>
    <om:velocity-curve om:smooth="false" om:steps="1,2,3"/>
  </om:soundshape>)"));
  const SoundParams& s = *p->soundShapes[0];
  EXPECT_NEAR(s.sends[0].level, 0.501187f, 1e-5f);
  EXPECT_EQ(s.sends[2].level, 1.f);
  EXPECT_EQ(s.seq[0].steps.steps.values.size(), 256u);
  EXPECT_EQ(s.seq[1].steps.steps.values, std::vector<std::int8_t>(256, 1));
  EXPECT_EQ(s.filter1.cutoff, 20);
  // Row 15 holds the sixteenth entry, 15ct. The five entries after it, including the filter one,
  // must not overwrite it.
  EXPECT_EQ(s.modulation[15].amount, 15.f);
  ASSERT_TRUE(s.velocityCurve);
  // Three steps are laid out with a stride of 32 values. The second step, 2, therefore starts at
  // index 32, and with smoothing off index 33 holds 2 as well instead of a blend towards 3.
  EXPECT_EQ(s.velocityCurve->stride(), 32u);
  EXPECT_EQ(s.velocityCurve->values[32], 2);
  EXPECT_EQ(s.velocityCurve->values[33], 2);

  // Far below the filter's frequency there is no pitch: the lowest is taken.
  const auto low = load(programDoc("30000", R"(<om:soundshape><om:filter1 om:cutoff="20"/><om:modulation>
    <om:entry om:destination="Filter 1 Freq" om:amount="-20000"/></om:modulation></om:soundshape>)"));
  // 20 Hz less 20000 Hz is negative and has no logarithm, so 1 Hz is used: 1200 * log2(1/20) is
  // about -5186.3, cut to -5186.
  EXPECT_EQ(low->soundShapes[0]->modulation[0].amount, std::trunc(1200 * std::log2(1.0 / 20)));

  // The message is the required beginning of the error text. An empty one accepts whatever text
  // the failure carries.
  struct Bad {
    std::string body;
    std::string message;
  };
  const std::vector<Bad> bad = {
      {R"(<om:group><om:region><om:bounds om:low-key="60" om:high-key="50"/></om:region></om:group>)",
       "Illegal MIDI bounds: "},
      {R"(<om:group om:soundshape="01234567-89ab-cdef-0123-456789abcdef"><om:region><om:sound-offsets/></om:region></om:group>)",
       "invalid unordered_map<K, T> key"},
      {R"(<om:soundshape><om:velocity-curve om:steps=""/></om:soundshape>)", ""},
      {R"(<om:soundshape><om:lfo1 om:rate="fast"/></om:soundshape>)", "fast"},
      {R"(<om:group><om:region om:matrix="7"/></om:group>)", "No such wave matrix: 7"},
  };
  for (const Bad& b : bad) {
    const std::string what = failure(programDoc("30800", b.body));
    // Needed besides the prefix check, because an empty prefix would also match the text for a
    // successful load.
    EXPECT_NE(what, "no failure") << b.body;
    EXPECT_EQ(what.substr(0, b.message.size()), b.message) << b.body;
  }
}

// Documents as the builder writes them: the frame and a golden empty program, the wave list's
// numbering, the sound-shape forms, each kind well-formed by xmllint, the same bytes each time.
#include "modeltest.h"

#include <om/automation/automation.h>
#include <om/automation/mappingkey.h>
#include <om/files/builder.h>
#include <om/io/pathinfo.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <fstream>
#include <string>

namespace {

// Answers every item by its location's text, and counts what it is asked.
class Planner : public OM::PathInfoImpl {
public:
  // Shows whether a document asked for any reference at all: the empty program must leave it at 0.
  int asked = 0;

protected:
  // Hands the location back unchanged, so a test can build the expected attribute from the same
  // URL text.
  std::string urlReference(const KVLib::URL& url) override {
    ++asked;
    return url.text();
  }
};

// Makes a new builder for each call, so two calls share nothing but the item, the planner and the
// bank. That is what lets the tests write an item twice and compare the bytes. The bank is needed
// just where bindings may point at programs outside their slot.
template <typename Item>
std::string write(const Item& item, Planner& planner, const OM::Bank* bank = nullptr) {
  KVLib::IO::ByteStream out;
  OM::Builder(planner, bank).store(out, item);
  const auto& bytes = out.data();
  return std::string(bytes.begin(), bytes.end());
}

// Moves on by one character after a match, so overlapping matches count too. The end of the
// searched text matters: "<om:wave " with its space does not match "<om:wavematrix ".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// xmllint as the witness that the text is well-formed XML.
bool wellFormed(const std::string& text, const std::filesystem::path& dir) {
  // The same file name is used at each call, so a later check replaces the text of an earlier one.
  const auto file = dir / "doc.xml";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // xmllint opens it.
  std::ofstream(file, std::ios::binary) << text;
  // A missing xmllint also gives a non-zero status, so the check then fails instead of passing
  // unnoticed.
  return std::system(("xmllint --noout '" + file.string() + "' 2>&1").c_str()) == 0;
}

TEST(BuilderDocuments, AnEmptyProgramHasTheWholeFrame) {
  Planner planner;
  OM::Program program;
  program.setName("Empty");
  const std::string text = write(program, planner);
  // The text opens with the three bytes of the UTF-8 byte order mark. The escape \xBF ends there
  // because "<" is no hex digit; a digit or a letter from a to f in its place would be drawn into
  // the escape.
  const std::string want =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<om:program om:name=\"Empty\" om:quality=\"Default\" om:created-by=\"30800\"\n"
      "   xsi:schemaLocation=\"http://www.ombrix.org/ns/3.0/ program\" xmlns:om=\"http://www.ombrix.org/ns/3.0/program\"\n"
      "   xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
      "   <om:bounds om:low-key=\"C-1\" om:low-vel=\"0\" om:high-key=\"G9\" om:high-vel=\"127\"/>\n"
      "</om:program>\n";
  EXPECT_EQ(text, want);
  // Without waves or matrices there is no location to refer to.
  EXPECT_EQ(planner.asked, 0);
}

TEST(BuilderDocuments, WavesAreListedOnceAndNumberedInOneSequenceWithMatrices) {
  ModelTest::Builder build;
  build.matrix({"grid", 2, 1, {"pad", "OSC:Saw"}});
  auto program = build.program({"P",
                                {{"G", "shape",
                                  {{"kick"}, {"kick", 60, 72}, {"OSC:Saw"}, {"matrix:grid"}, {"snare"}, {"<none>"}}}}});
  Planner planner;
  const std::string text = write(*program, planner);
  // Kick and snare: the wave "pad" inside the matrix is not listed in the program's document.
  EXPECT_EQ(count(text, "<om:wave "), 2) << text;
  EXPECT_EQ(count(text, "<om:wavematrix "), 1) << text;
  EXPECT_EQ(count(text, "om:id=\"0\""), 1);
  // Both kick regions point to the single entry with id 0.
  EXPECT_EQ(count(text, "om:wave=\"0\""), 2);
  EXPECT_NE(text.find("om:matrix=\"1\""), std::string::npos);
  EXPECT_NE(text.find("om:id=\"2\""), std::string::npos);
  EXPECT_NE(text.find("om:wave=\"2\""), std::string::npos);
  EXPECT_NE(text.find("om:wave=\"builtin://#"), std::string::npos);
  // The opening bracket has to be escaped in an attribute value, while XML allows the closing one
  // as it is.
  EXPECT_NE(text.find("om:wave=\"&lt;none>\""), std::string::npos);
  EXPECT_EQ(count(text, "<om:soundshape "), 1);
  EXPECT_NE(text.find("om:soundshape=\"" + program->soundShapes[0]->id.toString() + "\""), std::string::npos);
  EXPECT_TRUE(wellFormed(text, build.dir));
  // Numbering starts afresh: the same item gives the same bytes.
  EXPECT_EQ(write(*program, planner), text);
}

TEST(BuilderDocuments, ADefaultSoundShapeWritesOnlyWhatIsAlwaysWritten) {
  ModelTest::Builder build;
  auto program = build.program({"P", {{"G", "plain", {{"kick"}}}}});
  Planner planner;
  const std::string text = write(*program, planner);
  const std::size_t at = text.find("<om:soundshape ");
  // Cuts out the sound shape alone, so that the searches for absent names below are not misled by
  // other elements. Without an opening tag, substr would throw and the test would fail.
  const std::string shape = text.substr(at, text.find("</om:soundshape>") - at);
  // The equals sign keeps similar names apart: "om:unison=" is not satisfied by
  // "om:unison-spread=".
  for (const char* name : {"om:id=", "om:name=", "om:pan=", "om:volume=", "om:glide-mode=", "om:pwm=", "om:unison=",
                           "om:unison-spread=", "om:unison-pan=", "om:unison-depth=", "om:unison-start=",
                           "om:unison-cyclic-spread=", "<om:aeg ", "<om:modulation/>"})
    EXPECT_NE(shape.find(name), std::string::npos) << name;
  // The element names are left open at the end, so "<om:seq" also catches a numbered form such as
  // "<om:seq2". "om:glide=" needs its equals sign, because "om:glide-mode=" is expected to be
  // there.
  for (const char* name : {"om:glide=", "om:delay=", "<om:env", "<om:lfo", "<om:seq", "<om:filter", "<om:insert",
                           "<om:velocity-curve", "om:dest="})
    EXPECT_EQ(shape.find(name), std::string::npos) << name;
  // The sends are written even at their defaults, but without a destination, as the list above
  // requires.
  EXPECT_EQ(count(shape, "<om:send "), 3);
}

TEST(BuilderDocuments, ChangedPartsOfASoundAndRegionOffsetsAreWritten) {
  ModelTest::Builder build;
  auto program = build.program({"P", {{"G", "edited", {{"kick"}}}}});
  OM::SoundParams& shape = *program->soundShapes[0];
  // Index 1 comes out as "seq2": the element names count from one.
  shape.seq[1].rate = 3.0f;
  shape.seq[1].syncMode = KVPlug::Modulation::Seq::SyncMode::Step;
  // Two knots must give two knot elements. The 0.5 of the first is the value looked for below as
  // om:c.
  shape.seq[1].steps.spline.knots = {{0, 0, 0, 0, 0.5f}, {1, 1, 0, 0, 0}};
  // Written as "1.23kHz", so the text holds fewer digits than the model.
  shape.filter2.cutoff = 1234;
  // Entry 2 is set while 0 and 1 stay empty. An entry's place is its index, so the two empty ones
  // are written as "--" placeholders before it, which gives three entries in all.
  shape.modulation[2] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source(1), OMEngine::Modulation::Dest(1),
                                                    0.5f, false);
  auto offsets = std::make_unique<OMEngine::SoundParameterOffsets>();
  offsets->glide = 20;
  // Ownership passes to the region here, so the offsets must be filled in before this line.
  program->groups[0]->regions[0]->setOffsets(std::move(offsets));
  Planner planner;
  const std::string text = write(*program, planner);
  EXPECT_NE(text.find("<om:seq2 "), std::string::npos);
  EXPECT_NE(text.find("om:sync-mode=\"Step\""), std::string::npos);
  EXPECT_EQ(text.find("om:values="), std::string::npos) << "steps come from the spline";
  EXPECT_EQ(count(text, "<om:knot "), 2);
  EXPECT_NE(text.find("om:c=\"0.5\""), std::string::npos);
  EXPECT_NE(text.find("om:cutoff=\"1.23kHz\""), std::string::npos);
  EXPECT_EQ(count(text, "<om:entry "), 3);
  EXPECT_EQ(count(text, "om:source=\"--\" om:destination=\"--\""), 2) << text;
  const std::size_t at = text.find("<om:sound-offsets ");
  // Stops here when the element is missing, since the substr below would throw on npos.
  ASSERT_NE(at, std::string::npos);
  const std::string region = text.substr(at, text.find("</om:sound-offsets>") - at);
  EXPECT_NE(region.find("om:glide=\"20.0ms\""), std::string::npos) << region;
  // Offsets share names such as om:glide with a sound shape but carry no id and, unchanged, no
  // envelope; the three sends are still there.
  EXPECT_EQ(region.find("om:id="), std::string::npos);
  EXPECT_EQ(region.find("<om:aeg"), std::string::npos);
  EXPECT_EQ(count(region, "<om:send "), 3);
  EXPECT_TRUE(wellFormed(text, build.dir));
}

TEST(BuilderDocuments, EveryKindIsWellFormed) {
  // Declared before the builder, so it is destroyed after it and outlives what the builder holds.
  ModelTest::ProductBuses buses;
  ModelTest::Builder build;
  auto matrix = build.matrix({"grid", 2, 2, {"a", "b", "a", "OSC:Saw"}});
  build.program({"P", {{"G", "s", {{"kick"}, {"matrix:grid"}}}}});
  auto bank = build.bank({{"Perf", {{0, "P"}, {1, "<none>"}}}});
  Planner planner;
  const std::string m = write(*matrix, planner);
  // Four cells but two entries: "a" is used twice and listed once, and the oscillator is not
  // listed.
  EXPECT_EQ(count(m, "<om:wave "), 2);
  EXPECT_EQ(count(m, "<om:row "), 2);
  // Rows and columns are not written alike: two rows give two row elements, two columns give a
  // single column element.
  EXPECT_EQ(count(m, "<om:column "), 1);
  EXPECT_EQ(count(m, "<om:cell "), 4);
  EXPECT_TRUE(wellFormed(m, build.dir)) << m;
  auto& perf = *bank->performances[0];
  // Effect index 2 appears as bus "FX 3", counted from one, whereas the arpeggio pattern set at
  // index 3 below keeps om:number 3, counted from zero.
  perf.effects[2].setType(OMEngine::FxType::Delay);
  perf.slots[0]->arpOn = true;
  perf.slots[0]->arpPatterns[3].octave = 2;
  bank->outputs = {KVPlug::BusMode::Stereo, KVPlug::BusMode::Mono};
  bank->automationOffsets[5] = 0.5f;
  const std::string p = write(perf, planner);
  // The effects whose type was not set are left out.
  EXPECT_EQ(count(p, "<om:fx "), 1);
  EXPECT_NE(p.find("om:bus=\"FX 3\""), std::string::npos);
  EXPECT_NE(p.find("om:type=\"Delay\""), std::string::npos);
  EXPECT_EQ(count(p, "<om:param "), 2 * perf.effects[2].paramCount()) << "the effect's list, then the unit's";
  EXPECT_EQ(count(p, "<om:pattern "), 1);
  EXPECT_NE(p.find("om:number=\"3\""), std::string::npos);
  EXPECT_EQ(count(p, "<om:step"), 16u) << "every step of the pattern's size";
  EXPECT_EQ(count(p, "<om:slot "), 2);
  EXPECT_NE(p.find("om:program=\"&lt;none>\""), std::string::npos);
  // Two slots with three sends each. These elements have no attributes and hold a level element
  // instead, unlike the sends of a sound shape, which are searched for with a space after the
  // name.
  EXPECT_EQ(count(p, "<om:send>"), 6);
  EXPECT_EQ(count(p, "<om:level "), 6);
  EXPECT_TRUE(wellFormed(p, build.dir)) << p;
  const std::string b = write(*bank, planner);
  EXPECT_EQ(count(b, "<om:xctrl "), 16);
  EXPECT_EQ(count(b, "om:active=\"true\""), 1);
  EXPECT_EQ(count(b, "<om:output "), 2);
  EXPECT_EQ(count(b, "om:stereo=\"true\""), 1);
  // The offset is written as a percentage and its index as the parameter: 0.5 at index 5 gives 50%
  // and 5.
  EXPECT_NE(b.find("<om:automation om:offset=\"50%\" om:param=\"5\"/>"), std::string::npos) << b;
  EXPECT_EQ(b.find("om:id="), std::string::npos);
  EXPECT_TRUE(wellFormed(b, build.dir)) << b;
}

TEST(BuilderDocuments, AnEffectsFileGoesThroughThePlanner) {
  ModelTest::ProductBuses buses;
  ModelTest::Builder build;
  auto bank = build.bank({{"Perf", {}}});
  auto& fx = bank->performances[0]->effects[1];
  fx.setType(OMEngine::FxType::CVerb);
  const std::string impulse = (build.dir / "impulse hall.wav").string();
  // The unit is fetched after setType, so the text goes to the unit of the chosen type.
  fx.unit()->setTextParam(0, impulse);
  Planner planner;
  const std::string p = write(*bank->performances[0], planner);
  // Expects the path in URL form, made by the same conversion the model's locations use, so this
  // test does not depend on how the space in the name is encoded.
  const std::string expected = "<om:param om:name=\"Filename\" om:value=\"" +
                               KVLib::URL::fromPath(KVLib::FS::Filename(impulse)).text() + "\"/>";
  EXPECT_EQ(count(p, expected), 1u) << p;
  // Both parameter lists as for other effects, plus one element for the file name.
  EXPECT_EQ(count(p, "<om:param "), 2 * fx.paramCount() + 1);
  EXPECT_TRUE(wellFormed(p, build.dir)) << p;
}

TEST(BuilderDocuments, BindingsGoOnTheirParametersAndIntoTheirSlots) {
  ModelTest::ProductBuses buses;
  ModelTest::Builder build;
  // Three cases for a bound sound: Lead sits in the first slot, Pad is in the bank but in no slot,
  // and Stray is in neither.
  auto lead = build.program({"Lead", {{"G", "s", {{"kick"}}}}});
  auto pad = build.program({"Pad", {{"G", "t", {{"kick"}}}}});
  auto stray = build.program({"Stray", {{"G", "u", {{"kick"}}}}});
  auto bank = build.bank({{"Perf", {{0, "Lead"}, {1, "<none>"}}}});
  bank->addProgram(pad);
  pad->setUrl("file:///library/Pad.omprog");
  auto& perf = *bank->performances[0];
  perf.effects[2].setType(OMEngine::FxType::Delay);
  OM::ProgramSlot& slot = *perf.slots[0];
  using OM::Mapped;
  using Target = OM::mapping_key::Target;
  // Enters one binding in the MIDI or the automation table. The parameter is derived from the same
  // key that is stored, so the two cannot disagree. Without a filter the binding is not tied to a
  // slot.
  const auto bind = [&](bool midi, Target target, OM::mapping_key::Key key, std::int32_t source,
                        KVPlug::Uix::Filter filter = {}) {
    const OM::mapping_key k{target, key};
    auto& table = midi ? perf.mapper.midi() : perf.mapper.automation();
    table.assign(std::any(k), source, OM::key_to_parameter(k), std::move(filter));
  };
  bind(true, &slot, Mapped::Slot_Volume, 7);
  // The same parameter is bound in both tables, so its element must show both attributes side by
  // side.
  bind(false, &slot, Mapped::Slot_Volume, 3);
  bind(false, &slot, Mapped::ArpOn, 5);
  bind(false, perf.slots[1].get(), Mapped::ArpRate, 6);
  OM::SoundParams* const s = lead->soundShapes[0].get();
  // The key holds the sound and the parameter but says nothing of a slot. The filter adds the slot
  // and the program, which is how the binding finds its place in the slot's element.
  bind(true, s, Mapped::Filter_1_Cutoff, 74, OM::SlotFilter(&slot, lead.get()));
  bind(true, pad->soundShapes[0].get(), Mapped::Filter_1_Cutoff, 75, OM::SlotFilter(&slot, pad.get()));
  bind(true, stray->soundShapes[0].get(), Mapped::Filter_1_Cutoff, 76, OM::SlotFilter(&slot, stray.get()));
  // An effect's parameter is named by its index instead of a Mapped value.
  bind(false, &perf.effects[2], std::int32_t(0), 9);

  Planner planner;
  const std::string p = write(perf, planner, bank.get());
  // Gives the text of the slot with index i, up to its closing tag. The search runs i + 1 times,
  // each starting one past the last match, so i = 1 stops at the second slot.
  const auto slotText = [&](int i) {
    std::size_t at = 0;
    for (int n = 0; n <= i; ++n) at = p.find("<om:slot ", at + 1);
    return p.substr(at, p.find("</om:slot>", at) - at);
  };
  const std::string first = slotText(0), second = slotText(1);
  EXPECT_NE(first.find("<om:volume om:value=\"0 dB\" om:midi-control=\"Midi CC 7\" om:automation=\"3\"/>"),
            std::string::npos) << first;
  EXPECT_NE(first.find("<om:pan om:value=\"0%\"/>"), std::string::npos) << "unbound: the value alone";
  EXPECT_NE(first.find("<om:automation om:pin=\"ArpOn\" om:source=\"5\"/>"), std::string::npos) << first;
  EXPECT_EQ(first.find("Slot Volume"), std::string::npos) << "volume goes on its element only";
  const std::string id = OM::Builder::idToString(s->id);
  EXPECT_NE(first.find("<om:midi-control om:target=\"" + id +
                       "\" om:pin=\"Filter 1 Cutoff\" om:source=\"Midi CC 74\"/>"),
            std::string::npos)
      << "the slot's own program needs no reference: " << first;
  const std::size_t other = first.find("om:source=\"Midi CC 75\"");
  ASSERT_NE(other, std::string::npos) << first;
  // Compares the whole attribute: 11 characters for the name with its equals sign, the URL's text,
  // and 2 quotes. Searching from the binding's source onwards passes over the slot's own
  // om:program.
  EXPECT_EQ(first.substr(first.find("om:program=", other), 11 + pad->url().text().size() + 2),
            "om:program=\"" + pad->url().text() + "\"")
      << "another program of the bank is named: " << first;
  EXPECT_EQ(p.find("Midi CC 76"), std::string::npos) << "a program outside the bank is left out";
  EXPECT_NE(second.find("<om:automation om:pin=\"ArpRate\" om:source=\"6\"/>"), std::string::npos) << second;
  EXPECT_EQ(second.find("Midi CC"), std::string::npos) << "the first slot's bindings stay in its turn";
  EXPECT_EQ(count(p, "om:automation=\"9\""), 1u) << "on the effect's first param";
  EXPECT_TRUE(wellFormed(p, build.dir)) << p;
  EXPECT_EQ(write(perf, planner, bank.get()), p) << "the same bytes each time";
}

} // namespace

namespace {

// Takes `room` bytes, then fails every write as a full disk would.
class FailingStream : public KVLib::IO::OutStream {
public:
  // The parameter hides the member of the same name, yet room(room) still sets the member from the
  // parameter.
  explicit FailingStream(std::size_t room) : room(room) {}
  std::size_t room;

protected:
  // Takes a block whole or not at all. With room for 10, a block of 4 leaves 6, and a block of 7
  // then throws and leaves the 6 as they were.
  std::size_t rawWrite(const void*, std::size_t n) override {
    if (n > room) throw std::runtime_error("disk full");
    room -= n;
    return n;
  }
  std::int64_t rawSeek(std::int64_t offset, int) override { return offset; }
};

TEST(BuilderDocuments, AFailingStreamFailsTheDocument) {
  ModelTest::Builder build;
  std::vector<ModelTest::Builder::RegionDesc> regions;
  // The regions take turns on three waves, so the length comes from the regions rather than from
  // the wave list.
  for (int i = 0; i < 24; ++i) regions.push_back({"w" + std::to_string(i % 3)});
  auto program = build.program({"P", {{"G", "s", regions}}});
  Planner planner;
  const std::size_t size = write(*program, planner).size();
  ASSERT_GT(size, 4096u) << "the document spans several stream buffers";
  // The limits cover a stream that fails at once, one that fails early, both sides of 2048 bytes,
  // and one that lacks room for just the last byte.
  for (std::size_t room : {std::size_t(0), std::size_t(10), std::size_t(2047), std::size_t(2048), size - 1}) {
    if (room >= size) continue;
    // A new stream for each limit, because writing uses up its room.
    FailingStream out(room);
    // The flush belongs inside the check: bytes still held in a buffer may reach rawWrite only
    // then, as with the last byte at size - 1.
    EXPECT_ANY_THROW({
      OM::Builder(planner).store(out, *program);
      out.flush();
    }) << room;
  }
}

} // namespace

// The hand-written documents under tests/data/documents: what the readers make of them, and the
// schema verdict of each, with xmllint (the resources written out, a wrapper per namespace) as
// the witness.
#include <om/files/parser.h>
#include <om/loader/loader.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include "modeltest.h"
#include "testutil.h"

#include <om/files/builder.h>
#include <om/io/pathinfo.h>
#include <om/model/performance.h>
#include <om/model/programslot.h>

#include <kvlib/io/bytestream.h>

#include <kvlib/io/stream.h>
#include <kvlib/res/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace OM;

namespace {

// Ends in a slash, so that a bare file name can be appended.
const std::string data = std::string(KV_TEST_DATA_DIR) + "/documents/";

// The temporary directory takes the schemas, the wrapper and the generated documents, while the
// hand-written ones are read in place from the data directory. Each test gets fresh banks, so
// nothing loaded by one test can answer a read in another.
class Fixtures : public KVTest::TempDir {
protected:
  // The kind comes from the file's URL and is dereferenced unchecked, so the file must be of a
  // kind the loader knows. The alternatives of the result used below are 1 for a bank, 3 for a
  // program and 4 for a wave matrix; std::get on the wrong one throws and so fails the test.
  LoadResult load(const std::string& file) {
    const KVLib::URL url = KVLib::URL::fromPath(data + file);
    Loader loader(url, bank, {}, *context, {}, *LoadFilter::loadNothing, *FindMissing::findNothing);
    return loader.loadBase(*Loader::fileKind(url));
  }
  // xmllint's verdict on the file against the schemas of the namespace.
  bool xmllint(const std::string& file, const std::string& ns, const std::string& kind) {
    return xmllintAt(data + file, ns, kind);
  }
  // Takes a full path, unlike xmllint above, so that documents in the temporary directory can be
  // judged too. The schemas come from the program's own resources, the same kinds the parser
  // lists, and are written afresh on each call.
  bool xmllintAt(const std::string& file, const std::string& ns, const std::string& kind) {
    // All kinds are written, not just the one asked for, so that a schema that includes another
    // finds it beside itself.
    for (auto k : Parser::schemaKinds) {
      auto in = KVLib::ResourceID("schemas/" + std::string(k) + ".xsd").open();
      std::string text(std::size_t(in->remaining()), '\0');
      // The buffer is sized by what the stream says remains, then cut to what was really read, so
      // no null characters trail the schema text.
      text.resize(in->read(text.data(), text.size()));
      writeFile(std::string(k) + ".xsd", text);
    }
    // An included schema without a target namespace takes on that of the including one. One set of
    // schema files can thus be checked against the namespace of any format version, with only the
    // wrapper changing.
    writeFile("wrapper.xsd", "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                             "targetNamespace=\"" + ns + "\" attributeFormDefault=\"qualified\" "
                             "elementFormDefault=\"qualified\"><xs:include schemaLocation=\"" + kind +
                             ".xsd\"/></xs:schema>\n");
    const std::string cmd = "xmllint --noout --schema '" + path("wrapper.xsd") + "' '" + file + "' 2>/dev/null";
    // Only the exit status counts, and zero means valid. A missing xmllint also gives a nonzero
    // status and would look like an invalid document, which is why the tests probe for the tool
    // first.
    return std::system(cmd.c_str()) == 0;
  }
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  Bank bank;
  // For the tests that generate their documents. In the builder test a local variable named bank
  // hides the member of that name, so the documents are read back into this one, which holds none
  // of the items they were written from.
  Bank bank2;
};

} // namespace

// Each block reads one document and picks the expected alternative of the result, which also
// checks its kind. The last two documents are ones the reader has to refuse.
TEST_F(Fixtures, ReadAsWritten) {
  {
    const auto m = std::get<4>(load("grid-2.0.ommatrix"));
    EXPECT_EQ(m->name(), "Old Grid");
    ASSERT_EQ(m->cells().size(), 4u);
    EXPECT_EQ(m->cell(0, 0).wave()->name(), "OSC:Sine");
    EXPECT_EQ(m->cell(1, 1).wave()->name(), "Noise:White");
    EXPECT_EQ(m->cell(1, 1).pan[0], 0.5f);
    EXPECT_EQ(m->rowThresholds()[1], 100);
    EXPECT_EQ(m->yAxis.roundRobinSource, OMEngine::RRSource::Region);
  }
  {
    const auto m = std::get<4>(load("axes-3.0.ommatrix"));
    // Copied into a vector so that the count and the values are compared in one step.
    EXPECT_EQ(std::vector<std::int8_t>(m->columnThresholds().begin(), m->columnThresholds().end()),
              (std::vector<std::int8_t>{0, 30, 90}));
    EXPECT_EQ(int(m->xAxis.source), 177);
    EXPECT_EQ(m->xAxis.curve->shape, KVPlug::Modulation::Curve::Shape(7));
    EXPECT_EQ(int(m->yAxis.source), 22);
    EXPECT_EQ(m->cell(0, 0).shift[0], 12);
    EXPECT_EQ(m->cell(0, 0).tune[0], -20);
    EXPECT_EQ(m->cell(0, 0).level[0], 0.f);
  }
  {
    const auto b = std::get<1>(load("settings-1.0.ombank"));
    EXPECT_EQ(b->name(), "Settings");
    EXPECT_EQ(b->quality, OMEngine::Quality(5));
    EXPECT_EQ(b->programChangeMode, ProgChangeMode::Off);
    EXPECT_EQ(b->xctrls[0], (XCtrl{11, 10}));
    // Index 2 of a document from before 2.1.1 is automation slot 66.
    EXPECT_EQ(b->automationOffsets[66], 1.f);
    EXPECT_EQ(b->outputs, std::vector<KVPlug::BusMode>{KVPlug::BusMode::Stereo});
  }
  {
    const auto p = std::get<3>(load("group-2.0.omprog"));
    EXPECT_EQ(p->name(), "Old Lead");
    EXPECT_EQ(p->quality, OMEngine::Quality(2));
    ASSERT_EQ(p->groups.size(), 1u);
    const Group& g = *p->groups[0];
    EXPECT_EQ(g.polyMode, OMEngine::Layer::PolyMode::Legato);
    EXPECT_EQ(g.chokeGroup, 1);
    EXPECT_EQ(g.scale, -50);
    ASSERT_EQ(g.regions.size(), 2u);
    // The two regions meet without overlap: the first ends at key 59 and the second starts at key
    // 60.
    EXPECT_EQ(g.regions[0]->bounds().high.key, 59);
    EXPECT_EQ(g.regions[1]->bounds().low.key, 60);
    ASSERT_TRUE(g.sound);
    EXPECT_EQ(g.sound->name, "Lead");
    EXPECT_EQ(g.sound->volume, 0.5f);
    EXPECT_EQ(g.sound->lfo[0].beat, KVPlug::BeatTraits::Length(28));
    EXPECT_EQ(g.sound->filter1.cutoff, 2000);
    EXPECT_EQ(g.sound->glideMode, OMEngine::GlideMode::Held);
  }
  {
    const auto p = std::get<3>(load("shapes-3.0.omprog"));
    EXPECT_EQ(p->tag, "pads");
    EXPECT_EQ(p->bounds, (Midi::Bounds{{24, 1}, {96, 127}}));
    ASSERT_EQ(p->soundShapes.size(), 1u);
    // A reference, not a copy, because its address is compared with the groups' sounds below.
    const SoundParams& s = *p->soundShapes[0];
    EXPECT_EQ(s.pan, -0.25f);
    EXPECT_EQ(s.filter2.cutoff, 1500);
    EXPECT_EQ(s.filter2.slope, KVPlug::Filters::SvfLTP::Slope::dB24);
    EXPECT_EQ(s.modulation[0].amount, 1200.f);
    EXPECT_EQ(s.modulation[0].sourceCurve->shape, KVPlug::Modulation::Curve::Shape(1));
    ASSERT_EQ(p->groups.size(), 2u);
    // Both groups must point at the very object in the program's list. Equal copies would not do,
    // since an edit to the shape has to reach both groups.
    EXPECT_EQ(p->groups[0]->sound.get(), &s);
    EXPECT_EQ(p->groups[1]->sound.get(), &s);
    EXPECT_EQ(p->groups[0]->color, KVUi::Color(1, 2, 3));
    // The second group's colour follows from the first's. As 1, 2, 3 has no successor in a
    // palette, the sequence starts over at blue.
    EXPECT_EQ(p->groups[1]->color, KVUi::Color(0, 0, 255)) << "rgb(1,2,3) is in no palette";
    // The region's offsets are held apart from the shared shape: the cutoff offset is -500 here
    // while the shape's own cutoff stays 1500. They can be absent, hence the check before they are
    // used.
    const auto& offsets = p->groups[0]->regions.at(0)->offsets();
    ASSERT_TRUE(offsets);
    EXPECT_EQ(offsets->glide, 15.f);
    EXPECT_EQ(offsets->filter2.cutoff, -500);
  }
  try {
    load("bad-bounds-3.0.ommatrix");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the bounds printed after it open.
    EXPECT_EQ(std::string(e.what()).rfind("Illegal MIDI bounds: ", 0), 0u) << e.what();
  }
  // std::invalid_argument is no std::runtime_error, so this failure is told apart from the one
  // above.
  EXPECT_THROW(load("bad-version-3.0.ommatrix"), std::runtime_error);
}

// Only xmllint is asked here, not the reader. The bad bounds document is valid to the schema
// although the reader refuses it in the test above: its fault shows only once the values are
// converted. The namespace is spelled out for each file because it must equal the one in the
// document, or a good document would be judged invalid.
TEST_F(Fixtures, SchemaVerdictsAgreeWithXmllint) {
  // Skipped rather than run, because without the tool each document would count as invalid, and
  // the last case would pass for the wrong reason.
  if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint missing";
  const struct { std::string file, ns, kind; bool valid; } cases[] = {
      {"grid-2.0.ommatrix", "http://ombrix.org/ns/2.0/wavematrix", "wavematrix", true},
      {"axes-3.0.ommatrix", "http://www.ombrix.org/ns/3.0/wavematrix", "wavematrix", true},
      {"settings-1.0.ombank", "http://www.ombrix.org/ns/1.0/bank", "bank", true},
      {"bad-bounds-3.0.ommatrix", "http://www.ombrix.org/ns/3.0/wavematrix", "wavematrix", true},
      {"group-2.0.omprog", "http://ombrix.org/ns/2.0/program", "program", true},
      {"shapes-3.0.omprog", "http://www.ombrix.org/ns/3.0/program", "program", true},
      {"bad-version-3.0.ommatrix", "http://www.ombrix.org/ns/3.0/wavematrix", "wavematrix", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(xmllint(c.file, c.ns, c.kind), c.valid);
  }
}

namespace {

// References are written as the full text of their URL, so a document can be built in memory
// before it has a place on disk.
class Planner : public PathInfoImpl {
protected:
  std::string urlReference(const KVLib::URL& url) override { return url.text(); }
};

// Gives the document as text, so that it can be written to a file, checked by xmllint and shown
// when a check fails.
template <class T>
std::string written(const T& item) {
  Planner planner;
  KVLib::IO::ByteStream out;
  Builder(planner).store(out, item);
  return std::string(out.data().begin(), out.data().end());
}

} // namespace

// Every kind as the builder writes it is valid, for xmllint and for the reader, with what the
// writer can give that the format's first schemas refused: a flat spline of one knot, offsets in
// all 128 automation slots, fractions of a percent, non-integer tempo bounds, long sequences.
TEST_F(Fixtures, WhatTheBuilderWritesIsValid) {
  if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint missing";
  // The loads at the end prove something about the schemas only while validation is on. The tests
  // that set NO_SCHEMA_VALIDATION do so before main, so this test cannot share a process with
  // them.
  ASSERT_TRUE(Parser::schemaValidation());
  // Named, so that it lives to the end of the test, across both the writing and the reading back.
  ModelTest::ProductBuses buses;
  ModelTest::Builder build;
  auto matrix = build.matrix({"grid", 2, 2, {"a", "b", "a", "OSC:Saw"}});
  auto program = build.program({"P", {{"G", "s", {{"kick"}, {"OSC:Sine", 60, 127}}}, {"H", "t", {{"snare"}}}}});
  SoundParams& shape = *program->soundShapes[0];
  // The long sequence: 256 steps, none of them zero.
  shape.seq[0].steps.steps.values.assign(256, 3);
  shape.seq[1].steps.steps.values.assign(8, 0);
  shape.seq[1].steps.spline.knots = {{0, 0.5f, 0, 0, 0}};
  // As a percentage this is 12.3456%, which a schema allowing whole percents would refuse.
  shape.filter1.resonance = 0.123456f;
  shape.modulation[0] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source(3), OMEngine::Modulation::Dest(30), 1200, false);
  // Set after the entry has been assigned, since the assignment replaces the whole entry and would
  // take an earlier curve with it.
  shape.modulation[0].sourceCurve = KVLib::makeRef<OMEngine::ModCurve>(KVPlug::Modulation::Curve::Shape::User);
  shape.velocityCurve = KVLib::makeRef<OMEngine::VelocityCurve>(KVPlug::Modulation::Curve::Shape::Exponential1);
  auto keySwitch = std::make_unique<OMEngine::KeySwitch>();
  keySwitch->bpmLo = 92.5f;
  keySwitch->keyLo = 24;
  // The group takes ownership here, so the key switch has to be filled in beforehand; the local
  // pointer is empty afterwards. The same holds for the region's offsets below.
  program->groups[0]->setKeySwitch(std::move(keySwitch));
  auto offsets = std::make_unique<OMEngine::SoundParameterOffsets>();
  offsets->glide = 5;
  program->groups[0]->regions[0]->setOffsets(std::move(offsets));
  auto bank = build.bank({{"Perf", {{0, "P"}, {1, "<none>"}}}});
  bank->addWaveMatrix(matrix);
  for (float& offset : bank->automationOffsets) offset = 0.25f;
  bank->outputs = {KVPlug::BusMode::Stereo, KVPlug::BusMode::Mono};
  // This is the bank's own object, so what is set here is in place both when the performance is
  // written alone and when the bank is.
  Performance& perf = *bank->performances[0];
  perf.effects[1].setType(OMEngine::FxType::Reverb);
  perf.slots[0]->arpOn = true;
  perf.slots[0]->arpPatterns[2].length = 0.333f;
  perf.slots[0]->velocityCurve = KVLib::makeRef<OMEngine::VelocityCurve>(KVPlug::Modulation::Curve::Shape::Inverse);

  const std::string base = std::string(Parser::namespaceBase) + "3.0/";
  // The texts are produced while this table is initialised, so a change to the program, matrix,
  // performance or bank after this point would not reach the documents.
  const struct {
    std::string file, kind, text;
    Bank::Item item;
  } docs[] = {
      {"m.ommatrix", "wavematrix", written(*matrix), Bank::Item::WaveMatrix},
      {"p.omprog", "program", written(*program), Bank::Item::Program},
      {"q.omperf", "performance", written(perf), Bank::Item::Performance},
      {"b.ombank", "bank", written(*bank), Bank::Item::Bank},
  };
  for (const auto& d : docs) {
    SCOPED_TRACE(d.file);
    writeFile(d.file, d.text);
    // The document's text is added to the message, because the file itself lies in a temporary
    // directory.
    EXPECT_TRUE(xmllintAt(path(d.file), base + d.kind, d.kind)) << d.text;
    Loader loader(KVLib::URL::fromPath(path(d.file)), bank2, {}, *context, {}, *LoadFilter::loadNothing,
                  *FindMissing::findNothing);
    EXPECT_NO_THROW(loader.loadBase(d.item));
  }
}

// What the format refuses, xmllint and the reader alike.
TEST_F(Fixtures, InvalidDocumentsFailAsXmllintSays) {
  if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint missing";
  const std::string base = std::string(Parser::namespaceBase) + "3.0/";
  // The kind serves as both the root element's name and the last part of the namespace, so the two
  // cannot disagree.
  const auto doc = [&](const std::string& kind, const std::string& attributes, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<om:" + kind + " xmlns:om=\"" + base + kind + "\" " + attributes + ">" + body +
           "</om:" + kind + ">\n";
  };
  // Used for the counts just at or beyond a limit, such as 16 controllers against 17.
  const auto times = [](int n, const std::string& what) {
    std::string out;
    for (int i = 0; i < n; ++i) out += what;
    return out;
  };
  // Both axes are required, so cases about columns and cells include them to leave the count as
  // the only fault.
  const std::string axes = "<om:xaxis om:source=\"Vel\"/><om:yaxis om:source=\"Key\"/>";
  // Left open on purpose: the cases append their content and close the slot themselves. The "<" of
  // the program name is escaped because XML forbids it raw in an attribute value.
  const std::string slot = "<om:slot om:channel=\"1\" om:program=\"&lt;none>\">";
  // The invalid cases are kept close to a valid one, so that a single fault decides. "no bounds"
  // is the first case without its bounds element, and 17 controllers stands beside 16, which is
  // valid.
  const struct {
    std::string name, kind, text;
    bool valid;
  } cases[] = {
      {"program", "program", doc("program", "om:name=\"p\"", "<om:bounds/>"), true},
      {"no bounds", "program", doc("program", "om:name=\"p\"", ""), false},
      {"group without name", "program", doc("program", "om:name=\"p\"", "<om:bounds/><om:group om:output=\"--\"/>"), false},
      {"region without bounds", "program",
       doc("program", "om:name=\"p\"", "<om:bounds/><om:group om:name=\"g\" om:output=\"--\"><om:region/></om:group>"), false},
      {"pan above 100%", "program",
       doc("program", "om:name=\"p\"", "<om:bounds/><om:group om:name=\"g\" om:output=\"--\" om:pan=\"120%\"/>"), false},
      {"17 controllers", "bank", doc("bank", "", times(17, "<om:xctrl om:ctrl=\"7\"/>")), false},
      {"16 controllers", "bank", doc("bank", "", times(16, "<om:xctrl om:ctrl=\"7\"/>")), true},
      {"7 effects", "performance", doc("performance", "", times(7, "<om:fx om:bus=\"FX 1\" om:type=\"Delay\" om:output=\"--\"/>")), false},
      {"bus 7", "performance", doc("performance", "", "<om:fx om:bus=\"FX 7\" om:type=\"Delay\" om:output=\"--\"/>"), false},
      {"4 sends", "performance", doc("performance", "", slot + times(4, "<om:send/>") + "</om:slot>"), false},
      {"33 steps", "performance",
       doc("performance", "", slot + "<om:arpeggiator><om:pattern>" + times(33, "<om:step/>") + "</om:pattern></om:arpeggiator></om:slot>"), false},
      {"no y axis", "wavematrix", doc("wavematrix", "om:name=\"m\"", "<om:xaxis om:source=\"Vel\"/><om:row om:value=\"0\"><om:cell/></om:row>"), false},
      {"127 columns", "wavematrix",
       doc("wavematrix", "om:name=\"m\"", axes + times(127, "<om:column om:value=\"1\"/>") + "<om:row om:value=\"0\"><om:cell/></om:row>"), false},
      {"128 cells", "wavematrix",
       doc("wavematrix", "om:name=\"m\"", axes + "<om:row om:value=\"0\">" + times(128, "<om:cell/>") + "</om:row>"), false},
      {"a spline without knots", "wavematrix",
       doc("wavematrix", "om:name=\"m\"", "<om:xaxis om:source=\"Vel\"><om:curve><om:spline/></om:curve></om:xaxis><om:yaxis om:source=\"Key\"/><om:row om:value=\"0\"><om:cell/></om:row>"), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own each: the bank would answer a second read of one with the first.
    const std::string file = "doc" + std::to_string(n++) + "." + std::string(c.kind == "program" ? "omprog" : c.kind == "bank" ? "ombank" : c.kind == "performance" ? "omperf" : "ommatrix");
    writeFile(file, c.text);
    EXPECT_EQ(xmllintAt(path(file), base + c.kind, c.kind), c.valid);
    // Any exception counts as a refusal, whatever its message, because only the verdict is
    // compared with xmllint's.
    bool read = true;
    try {
      Loader loader(KVLib::URL::fromPath(path(file)), bank2, {}, *context, {}, *LoadFilter::loadNothing,
                    *FindMissing::findNothing);
      loader.loadBase(*Loader::fileKind(KVLib::URL::fromPath(path(file))));
    } catch (const std::exception&) {
      read = false;
    }
    EXPECT_EQ(read, c.valid);
  }
}

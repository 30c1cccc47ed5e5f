// The hand-written documents under tests/data/documents: what the readers make of them, and the
// schema verdict of each, with xmllint (the resources written out, a wrapper per namespace) as
// the witness.
#include <om/loader.h>
#include <om/parser/base.h>
#include <om/program.h>
#include <om/wave.h>
#include <om/wavematrix.h>

#include "testutil.h"

#include <kvlib/io/stream.h>
#include <kvlib/res/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace OM;

namespace {

const std::string data = std::string(KV_TEST_DATA_DIR) + "/documents/";

class Fixtures : public KVTest::TempDir {
protected:
  LoadResult load(const std::string& file) {
    const KVLib::URL url = KVLib::URL::fromPath(data + file);
    Loader loader(url, bank, {}, *context, {}, *LoadFilter::loadNothing, *FindMissing::findNothing);
    return loader.loadBase(*Loader::fileKind(url));
  }
  // xmllint's verdict on the file against the schemas of the namespace.
  bool xmllint(const std::string& file, const std::string& ns, const std::string& kind) {
    for (auto k : Parser::schemaKinds) {
      auto in = KVLib::ResourceID("schemas/" + std::string(k) + ".xsd").open();
      std::string text(std::size_t(in->remaining()), '\0');
      text.resize(in->read(text.data(), text.size()));
      writeFile(std::string(k) + ".xsd", text);
    }
    writeFile("wrapper.xsd", "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                             "targetNamespace=\"" + ns + "\" attributeFormDefault=\"qualified\" "
                             "elementFormDefault=\"qualified\"><xs:include schemaLocation=\"" + kind +
                             ".xsd\"/></xs:schema>\n");
    const std::string cmd = "xmllint --noout --schema '" + path("wrapper.xsd") + "' '" + data + file + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  Bank bank;
};

} // namespace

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
    const SoundParams& s = *p->soundShapes[0];
    EXPECT_EQ(s.pan, -0.25f);
    EXPECT_EQ(s.filter2.cutoff, 1500);
    EXPECT_EQ(s.filter2.slope, KVPlug::Filters::SvfLTP::Slope::dB24);
    EXPECT_EQ(s.modulation[0].amount, 1200.f);
    EXPECT_EQ(s.modulation[0].sourceCurve->shape, KVPlug::Modulation::Curve::Shape(1));
    ASSERT_EQ(p->groups.size(), 2u);
    EXPECT_EQ(p->groups[0]->sound.get(), &s);
    EXPECT_EQ(p->groups[1]->sound.get(), &s);
    EXPECT_EQ(p->groups[0]->color, KVUi::Color(1, 2, 3));
    EXPECT_EQ(p->groups[1]->color, KVUi::Color(0, 0, 255)) << "rgb(1,2,3) is in no palette";
    const auto& offsets = p->groups[0]->regions.at(0)->offsets();
    ASSERT_TRUE(offsets);
    EXPECT_EQ(offsets->glide, 15.f);
    EXPECT_EQ(offsets->filter2.cutoff, -500);
  }
  try {
    load("bad-bounds-3.0.ommatrix");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Illegal MIDI bounds: ", 0), 0u) << e.what();
  }
  EXPECT_THROW(load("bad-version-3.0.ommatrix"), std::runtime_error);
}

TEST_F(Fixtures, SchemaVerdictsAgreeWithXmllint) {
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

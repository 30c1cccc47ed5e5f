// Documents written and read back through the readers: banks, performances and wave matrices
// come back as the same model and are written again as the same bytes; every written document
// passes xmllint against the shipped schemas in the 3.0 namespace; the hand-made 1.0 and 2.0
// documents, written as 3.0 and read again, give the same model.
#include "modeltest.h"

#include <om/automation/automation.h>
#include <om/automation/mappingkey.h>
#include <om/files/builder.h>
#include <om/files/parser.h>
#include <om/io/pathinfo.h>
#include <om/loader/loader.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/res/resource.h>

#include "filetest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using FileTest::slurp;

namespace {

namespace fs = std::filesystem;

// Every item by its location's text.
class Planner : public OM::PathInfoImpl {
protected:
  // References are full locations, so the reader finds a performance or matrix exactly where
  // save() put it.
  std::string urlReference(const KVLib::URL& url) override { return url.text(); }
};

// Writes without a bank, unlike the binding tests that hand one to the builder.
template <typename Item>
std::string document(const Item& item) {
  Planner planner;
  KVLib::IO::ByteStream out;
  OM::Builder(planner).store(out, item);
  return std::string(out.data().begin(), out.data().end());
}

// Replaces an existing file. The stream is a temporary and closes within the statement, so the
// file can be read as soon as the function returns.
void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// xmllint's verdict on the text against the shipped schemas, wrapped into the 3.0 namespace.
std::string xmllint(const std::string& text, const std::string& kind, const fs::path& dir) {
  // Lays the schemas of all kinds side by side in one directory, where the relative include in the
  // wrapper finds the one it names.
  for (auto k : OM::Parser::schemaKinds) {
    auto in = KVLib::ResourceID("schemas/" + std::string(k) + ".xsd").open();
    std::string schema(std::size_t(in->remaining()), '\0');
    // Trims the string to the bytes really read, so that a short read leaves no zero bytes at the
    // end, which XML does not allow.
    schema.resize(in->read(schema.data(), schema.size()));
    writeFile(dir / (std::string(k) + ".xsd"), schema);
  }
  // The kind serves twice, as the last part of the namespace and as the schema's file name, so it
  // must be spelled as in schemaKinds.
  const std::string ns = std::string(OM::Parser::namespaceBase) + "3.0/" + kind;
  // An included schema without a target namespace takes on that of the schema including it. The
  // wrapper uses this to apply the shipped rules to elements of the 3.0 namespace.
  writeFile(dir / "wrapper.xsd", "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                 "targetNamespace=\"" + ns + "\" attributeFormDefault=\"qualified\" "
                                 "elementFormDefault=\"qualified\"><xs:include schemaLocation=\"" + kind +
                                 ".xsd\"/></xs:schema>\n");
  writeFile(dir / "doc.xml", text);
  // The verdict comes on the error stream, hence the redirection. The echo adds the exit status to
  // the text, so a caller can check both in one string.
  return WaveTest::run("xmllint --noout --schema '" + (dir / "wrapper.xsd").string() + "' '" +
                       (dir / "doc.xml").string() + "' 2>&1; echo rc=$?");
}

// A bank with one matrix and two performances, plus the means to save and load it. Many values are
// moved off their defaults, so that a field lost on the way shows up as a difference.
struct Fixture {
  // The members are built in this order and destroyed in reverse, so the buses outlast the builder
  // and the bank.
  ModelTest::ProductBuses buses;
  ModelTest::Builder build;
  KVLib::Ref<OM::Bank> bank = KVLib::makeRef<OM::Bank>();

  Fixture() {
    auto grid = build.matrix({"Grid", 2, 2, {"kick", "snare", "OSC:Saw", "kick"}});
    // Cells are addressed by column, then row. Pan, level and shift are each changed in a
    // different cell, so mixed-up coordinates would be noticed.
    grid->cell(1, 0).pan[0] = -0.25f;
    grid->cell(0, 1).level[0] = 0.5f;
    grid->cell(1, 1).shift[0] = 7;
    grid->xAxis.source = OMEngine::Modulation::Source(22);
    // at() throws for an unknown name, so this must follow the matrix, which brings the wave in.
    auto& kick = *build.waves.at("kick");
    ModelTest::setSegments(kick, {ModelTest::seg(10, 500, ModelTest::SegMode::Forward, "sus")});
    kick.info().start = 5;
    kick.info().tempo = 99.5f;
    bank->addWaveMatrix(grid);
    auto perf = build.performance({"Perf", {{0, "<none>"}, {3, "<none>"}}});
    // The index is the position in the list above: slots[1] is the second slot described, the one
    // given with 3.
    OM::ProgramSlot& s = *perf->slots[1];
    s.name = "Keys";
    s.volume = 0.5f;
    s.pan = 0.25f;
    s.transpose = -12;
    s.detune = 7;
    s.sends[1].level = 0.25f;
    s.sends[1].dest = 2;
    s.output = 3;
    bank->addPerformance(perf);
    bank->addPerformance(build.performance({"Other", {}}));
    // The second performance is chosen, so that a reader which simply took the first would be
    // caught.
    bank->currentPerformance = bank->performances[1];
    bank->setName("Round");
    bank->quality = OMEngine::Quality(5);
    bank->xctrls[3] = OM::XCtrl{74, -20};
    bank->outputs = {KVPlug::BusMode::Stereo, KVPlug::BusMode::Mono};
    // Saved where the documents name them.
    grid->setUrl(KVLib::URL::fromPath(KVLib::FS::Filename((build.dir / "Grid.ommatrix").string())).text());
    // Locations must be set before save() is called, which writes each item to its own URL.
    // Performances take their file names from their names: "Perf" becomes Perf.omperf.
    for (auto& p : bank->performances)
      p->setUrl(KVLib::URL::fromPath(KVLib::FS::Filename((build.dir / (p->name() + ".omperf")).string())).text());
    bank->setUrl(KVLib::URL::fromPath(KVLib::FS::Filename((build.dir / "Round.ombank").string())).text());
  }

  // Writes matrices, performances and the bank to separate files. Each needs a URL that is a local
  // path. Wave files are not written.
  void save(const OM::Bank& b) {
    for (const auto& m : b.waveMatrices) writeFile(m->url().localPath(), document(*m));
    for (const auto& p : b.performances) writeFile(p->url().localPath(), document(*p));
    writeFile(b.url().localPath(), document(b));
  }

  // Loads into the target bank given by the caller. The result is picked with std::get, index 1
  // for a bank and 4 for a wave matrix, so the index has to match the kind of file.
  OM::LoadResult load(const KVLib::URL& url, OM::Bank& target) {
    OM::Loader loader(url, target, {}, *build.context, {}, *OM::LoadFilter::loadNothing, *OM::FindMissing::findNothing);
    // The kind is dereferenced without a check, so the URL must be of a kind the loader knows.
    return loader.loadBase(*OM::Loader::fileKind(url));
  }
};

// Values compare at the precision they are written with.
std::string db(float gain) { return OM::Builder::dbToString(gain); }
std::string percent(float level) { return OM::Builder::levelToString(level); }

// Compares sizes first and stops on a mismatch, because the cell loops index both matrices with
// the sizes of the first. An ASSERT here leaves this function only; the calling test goes on.
void expectSameMatrix(const OM::WaveMatrix& a, const OM::WaveMatrix& b) {
  EXPECT_EQ(a.name(), b.name());
  ASSERT_EQ(a.columns(), b.columns());
  ASSERT_EQ(a.rows(), b.rows());
  // This form of std::equal reads as many values from the second range as the first one has, so it
  // relies on the equal sizes asserted above.
  EXPECT_TRUE(std::equal(a.columnThresholds().begin(), a.columnThresholds().end(), b.columnThresholds().begin()));
  EXPECT_TRUE(std::equal(a.rowThresholds().begin(), a.rowThresholds().end(), b.rowThresholds().begin()));
  EXPECT_EQ(a.xAxis.source, b.xAxis.source);
  EXPECT_EQ(a.yAxis.source, b.yAxis.source);
  EXPECT_EQ(a.yAxis.roundRobinSource, b.yAxis.roundRobinSource);
  for (std::size_t r = 0; r < a.rows(); ++r)
    for (std::size_t c = 0; c < a.columns(); ++c) {
      // Adds the column and row to each failure below, in the order cell() takes them.
      SCOPED_TRACE(testing::Message() << "cell " << c << "," << r);
      const OM::Mapping& x = a.cell(c, r);
      const OM::Mapping& y = b.cell(c, r);
      // Both waves are dereferenced from here on, so an empty cell ends the comparison.
      ASSERT_TRUE(x.wave() && y.wave());
      EXPECT_EQ(x.wave()->urlText(), y.wave()->urlText());
      EXPECT_EQ(x.wave()->info().start, y.wave()->info().start);
      EXPECT_EQ(x.wave()->info().loops, y.wave()->info().loops);
      // The tempo is a float that went through text, so a few units in the last place are
      // tolerated, while start and loops must match exactly.
      EXPECT_FLOAT_EQ(x.wave()->info().tempo, y.wave()->info().tempo);
      EXPECT_EQ(x.mode(), y.mode());
      // Level and pan are compared as text, shift and tune by value; of these arrays element 0 is
      // looked at.
      EXPECT_EQ(db(x.level[0]), db(y.level[0]));
      EXPECT_EQ(percent(x.pan[0]), percent(y.pan[0]));
      EXPECT_EQ(x.shift[0], y.shift[0]);
      EXPECT_EQ(x.tune[0], y.tune[0]);
      EXPECT_EQ(x.range(), y.range());
    }
}

void expectSameSlot(const OM::ProgramSlot& a, const OM::ProgramSlot& b) {
  SCOPED_TRACE(a.name);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.channel, b.channel);
  EXPECT_EQ(a.output, b.output);
  EXPECT_EQ(a.color, b.color);
  EXPECT_EQ(db(a.volume), db(b.volume));
  EXPECT_EQ(percent(a.pan), percent(b.pan));
  EXPECT_EQ(a.transpose, b.transpose);
  EXPECT_EQ(a.detune, b.detune);
  // Guards the loop, which indexes both lists by the length of the first.
  ASSERT_EQ(a.sends.size(), b.sends.size());
  for (std::size_t i = 0; i < a.sends.size(); ++i) {
    EXPECT_EQ(db(a.sends[i].level), db(b.sends[i].level));
    EXPECT_EQ(a.sends[i].dest, b.sends[i].dest);
    EXPECT_EQ(a.sends[i].preFader, b.sends[i].preFader);
  }
  EXPECT_EQ(a.program.get(), b.program.get()) << "both the empty program";
}

TEST(DocumentRoundTrip, BanksPerformancesAndMatricesComeBackAndAreWrittenAgainAlike) {
  Fixture f;
  f.save(*f.bank);
  // The second save goes to the same files, so the first set is copied aside as the reference for
  // the byte comparison at the end.
  const fs::path first = f.build.dir / "first";
  fs::create_directories(first);
  for (const char* name : {"Grid.ommatrix", "Perf.omperf", "Other.omperf", "Round.ombank"})
    fs::copy_file(f.build.dir / name, first / name);

  OM::Bank target;
  const auto loaded = std::get<1>(f.load(f.bank->url(), target));
  EXPECT_EQ(loaded->name(), "Round");
  // The casts select the comparison of the base part, so its fields are checked at once.
  // Controllers, offsets and outputs are compared on their own below.
  EXPECT_EQ(static_cast<const OM::BankParams&>(*loaded), static_cast<const OM::BankParams&>(*f.bank));
  EXPECT_EQ(loaded->xctrls, f.bank->xctrls);
  EXPECT_EQ(loaded->automationOffsets, f.bank->automationOffsets);
  EXPECT_EQ(loaded->outputs, f.bank->outputs);
  ASSERT_EQ(loaded->waveMatrices.size(), 1u);
  expectSameMatrix(*f.bank->waveMatrices[0], *loaded->waveMatrices[0]);
  ASSERT_EQ(loaded->performances.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& a = *f.bank->performances[i];
    const auto& b = *loaded->performances[i];
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.url(), b.url());
    // Slots are compared in pairs by position, so their number has to agree first.
    ASSERT_EQ(a.slots.size(), b.slots.size());
    for (std::size_t k = 0; k < a.slots.size(); ++k) expectSameSlot(*a.slots[k], *b.slots[k]);
  }
  // Compares identity: the current performance must be the loaded bank's own second one, not an
  // equal copy.
  EXPECT_EQ(loaded->currentPerformance.get(), loaded->performances[1].get());
  EXPECT_EQ(loaded->waves.size(), f.bank->waves.size());

  // Writes from the loaded model, so a value that changed in reading shows up in the bytes even
  // where the comparisons above do not look at it.
  f.save(*loaded);
  for (const char* name : {"Grid.ommatrix", "Perf.omperf", "Other.omperf", "Round.ombank"})
    EXPECT_EQ(slurp(f.build.dir / name), slurp(first / name)) << name << ": written again, the same bytes";
}

TEST(DocumentRoundTrip, AutomationOffsetsComeBack) {
  Fixture f;
  // 0.5 is written as 50% and is exact as a float, so the offset can be compared without a
  // tolerance.
  f.bank->automationOffsets[9] = 0.5f;
  f.save(*f.bank);
  OM::Bank target;
  const auto loaded = std::get<1>(f.load(f.bank->url(), target));
  // The writer gives offsets in percent, as its other levels.
  EXPECT_EQ(loaded->automationOffsets, f.bank->automationOffsets);
}

TEST(DocumentRoundTrip, WrittenDocumentsPassTheSchemas) {
  // The check depends on an outside tool, so its absence skips the test instead of failing it.
  if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint missing";
  Fixture f;
  // Covers a wave, a matrix and an oscillator as region sources, and a group whose shape name is
  // empty. "matrix:Grid" refers to the matrix the fixture built under that name.
  f.build.program({"Lead", {{"G", "s", {{"kick", 0, 60}, {"matrix:Grid", 61, 127}}}, {"H", "", {{"OSC:Saw"}}}}});
  auto program = f.build.programs.at("Lead");
  auto& perf = *f.bank->performances[0];
  perf.effects[0].setType(OMEngine::FxType::Delay);
  perf.effects[4].setType(OMEngine::FxType(2));
  perf.slots[0]->arpOn = true;
  // Bindings on parameters and of a sound and a further slot parameter.
  const auto bind = [&](bool midi, OM::mapping_key key, std::int32_t source, KVPlug::Uix::Filter filter = {}) {
    (midi ? perf.mapper.midi() : perf.mapper.automation()).assign(std::any(key), source, OM::key_to_parameter(key), filter);
  };
  // The four bindings take different forms: on a slot's own parameter, as a pin in the slot, on a
  // sound with a slot filter, and on an effect's parameter by index.
  bind(true, {perf.slots[0].get(), OM::Mapped::Slot_Volume}, 7);
  bind(false, {perf.slots[0].get(), OM::Mapped::ArpRate}, 4);
  bind(true, {program->soundShapes[0].get(), OM::Mapped::Filter_1_Cutoff}, 74, OM::SlotFilter(perf.slots[0].get(), program.get()));
  bind(false, {&perf.effects[0], std::int32_t(1)}, 12);
  const fs::path dir = f.build.dir / "schemas";
  fs::create_directories(dir);
  // Pairs each text with the kind that selects both its schema and its namespace.
  const struct {
    const char* kind;
    std::string text;
  } docs[] = {{"bank", document(*f.bank)},
              {"performance", document(perf)},
              {"wavematrix", document(*f.bank->waveMatrices[0])},
              {"program", document(*program)}};
  for (const auto& d : docs) {
    SCOPED_TRACE(d.kind);
    const std::string verdict = xmllint(d.text, d.kind, dir);
    // Both signs are wanted: the word in the output and the zero exit status.
    EXPECT_NE(verdict.find("validates"), std::string::npos) << verdict << d.text;
    EXPECT_NE(verdict.find("rc=0"), std::string::npos) << verdict;
    if (std::string(d.kind) == "performance") {
      // The cutoff binding is the one that gives such an element, since the volume's binding
      // becomes an attribute. Without this check the schema could pass on a document that left the
      // binding out.
      EXPECT_NE(d.text.find("<om:midi-control "), std::string::npos);
    }
  }
}

// Each old document is loaded, written as 3.0, loaded again and compared. Writing the second model
// must give the same text, so nothing drifts from one pass to the next.
TEST(DocumentRoundTrip, OlderDocumentsWrittenAs30ReadTheSame) {
  Fixture f;
  const std::string data = std::string(KV_TEST_DATA_DIR) + "/documents/";
  {
    OM::Bank target;
    const auto old = std::get<4>(f.load(KVLib::URL::fromPath(KVLib::FS::Filename(data + "grid-2.0.ommatrix")), target));
    const fs::path file = f.build.dir / "grid-3.0.ommatrix";
    const std::string text = document(*old);
    writeFile(file, text);
    EXPECT_NE(text.find("http://www.ombrix.org/ns/3.0/wavematrix"), std::string::npos);
    // A new bank for the second load, so that it cannot pick up items left by the first.
    OM::Bank again;
    const auto back = std::get<4>(f.load(KVLib::URL::fromPath(KVLib::FS::Filename(file.string())), again));
    expectSameMatrix(*old, *back);
    EXPECT_EQ(document(*back), text);
  }
  {
    OM::Bank target;
    // Index 1 here, for a bank; the matrix above was taken with index 4.
    const auto old = std::get<1>(f.load(KVLib::URL::fromPath(KVLib::FS::Filename(data + "settings-1.0.ombank")), target));
    const fs::path file = f.build.dir / "settings-3.0.ombank";
    const std::string text = document(*old);
    writeFile(file, text);
    OM::Bank again;
    const auto back = std::get<1>(f.load(KVLib::URL::fromPath(KVLib::FS::Filename(file.string())), again));
    EXPECT_EQ(back->name(), old->name());
    EXPECT_EQ(static_cast<const OM::BankParams&>(*back), static_cast<const OM::BankParams&>(*old));
    EXPECT_EQ(back->xctrls, old->xctrls);
    EXPECT_EQ(back->automationOffsets, old->automationOffsets);
    EXPECT_EQ(back->outputs, old->outputs);
    EXPECT_EQ(document(*back), text);
  }
}

} // namespace

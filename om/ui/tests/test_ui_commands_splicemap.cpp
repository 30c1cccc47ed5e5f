// The splice map over sox-made waves: splits at silences into matrices, slices mapped as ranges,
// variations as key-switched groups, a new program for an empty slot, a cancel; each run one undo
// step. The matrix runs of a variation are checked as a table of item lists.
#include "editortest.h"
#include "undotest.h"

#include <om/ui/commands/splicemap.h>
#include <om/ui/core/product.h>

#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace OM::Ui;
using ModelTest::seg;
using ModelTest::SegMode;
using Src = OM::SpliceMapOptions::Source;
using Result = OM::SpliceMapOptions::ResultType;

namespace {

const OM::Mapping& mapping(const OM::Region& r) { return r; }

// Answers every report, and cancels at the first one that carries the text.
struct CancelAt : OM::ProcessCallbacks {
  explicit CancelAt(std::string text = {}) : text(std::move(text)) {}
  void progress(const Message& m) override {
    std::string t;
    if (const auto* s = std::get_if<std::string>(&m)) t = *s;
    if (const auto* p = std::get_if<std::pair<std::string, std::string>>(&m)) t = p->first + "|" + p->second;
    seen.push_back(t);
    if (!text.empty() && t.find(text) != std::string::npos) throw OM::AbortProcess();
  }
  std::string text;
  std::vector<std::string> seen;
};

class SpliceMap : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    // Three 0.1 s tones apart by 1 s of silence (the follower's release and hold take 0.76 s).
    const std::string file = (build.dir / "Bursts.wav").string();
    WaveTest::run("sox -n -r 44100 -c 1 -b 16 '" + file + "' synth 0.1 sine 440 pad 0 1.0 repeat 2");
    build.waves["Bursts"] = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), *build.context);
    bursts = build.wave("Bursts");
    kick = build.wave("Kick:4000");
    snare = build.wave("Snare:4000");
    p = build.program({"P", {{"G", "S", {{"Bursts"}, {"Kick"}, {"Snare"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    slot = std::make_unique<SlotEditor>(editor(), bank().currentPerformance->slots[0]);
  }
  void TearDown() override {
    slot.reset();
    Fixture::TearDown();
  }
  OM::Bank& bank() { return plugin->editedBank(); }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  void select(std::vector<std::size_t> indices) {
    slot->waves().clearAndNotify();
    for (std::size_t i : indices) slot->waves().selectAndNotify(i, false);
  }
  std::size_t indexOf(const KVLib::Ref<OM::Wave>& w) {
    const auto& l = bank().waves;
    return std::size_t(std::find(l.begin(), l.end(), w) - l.begin());
  }
  // Runs the splice map as one undo step; undo gives the bank's bytes back, redo the run's.
  void oneStep(const OM::SpliceMapOptions& o, std::optional<KVPlug::Wave::Range> range = std::nullopt) {
    editor().undoQueue().clear();
    const std::string before = UndoTest::writerBytes(bank());
    CancelAt quiet;
    spliceMap(*slot, o, range, &quiet);
    ASSERT_EQ(steps(), 1u);
    const std::string after = UndoTest::writerBytes(bank());
    EXPECT_NE(after, before);
    editor().undo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), before);
    editor().redo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), after);
  }

  KVLib::Ref<OM::Wave> bursts, kick, snare;
  KVLib::Ref<OM::Program> p;
  std::unique_ptr<SlotEditor> slot;
};

TEST_F(SpliceMap, SplitAtSilencesIntoOneMatrix) {
  select({indexOf(bursts)});
  OM::SpliceMapOptions o;
  o.source = Src::Split;
  const std::size_t waves = bank().waves.size(), groups = p->groups.size();
  oneStep(o);
  ASSERT_EQ(bank().waves.size(), waves + 3) << "one new wave per tone";
  std::vector<std::uint32_t> starts;
  for (std::size_t i = waves; i < bank().waves.size(); ++i) {
    const OM::Wave& w = *bank().waves[i];
    const auto* sub = dynamic_cast<const KVPlug::Wave::SubSource*>(w.source().get());
    ASSERT_NE(sub, nullptr) << "a window over the wave's frames, no copy";
    starts.push_back(sub->window().start);
    EXPECT_GE(w.info().frames, 4000u) << i;
    EXPECT_LT(w.info().frames, 48510u) << "less than a tone and its silence";
    EXPECT_EQ(w.name().rfind("Bursts_", 0), 0u) << w.name();
    for (std::size_t k = waves; k < i; ++k) EXPECT_NE(bank().waves[k]->name(), w.name());
  }
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_LT(starts[0], 1500u);
  EXPECT_NEAR(double(starts[1]), 1.1 * 44100, 1500);
  EXPECT_NEAR(double(starts[2]), 2.2 * 44100, 1500);

  ASSERT_EQ(bank().waveMatrices.size(), 1u);
  const OM::WaveMatrix& m = *bank().waveMatrices[0];
  EXPECT_EQ(m.columns(), 1u) << "rootless pieces form one run";
  ASSERT_EQ(m.rows(), 3u);
  for (std::size_t r = 0; r < 3; ++r)
    EXPECT_EQ(std::get<0>(m.cell(0, r).source()).get(), bank().waves[waves + r].get()) << r;
  EXPECT_EQ(m.yAxis.source, OMEngine::Modulation::Source(12));
  EXPECT_EQ(m.name().rfind("Bursts_", 0), 0u) << m.name();

  ASSERT_EQ(p->groups.size(), groups + 1) << "the matrix group joins the slot's program";
  const OM::Group& g = *p->groups.back();
  ASSERT_EQ(g.regions.size(), 1u);
  EXPECT_EQ(std::get<1>(mapping(*g.regions[0]).source()).get(), &m);
  EXPECT_EQ(g.sound, p->soundShapes.front());
  EXPECT_EQ(slot->groups().leadItem(), &g);
  EXPECT_EQ(g.name, "Bursts");
}

TEST_F(SpliceMap, SlicesMappedAsRangesReuseTheirSegments) {
  {
    ProductLock lock(slot->root());
    ModelTest::setSegments(*kick, {seg(0, 1000, SegMode::Slice), seg(500, 900, SegMode::Forward),
                                   seg(1000, 2500, SegMode::Slice), seg(2500, 4000, SegMode::Slice)});
  }
  select({indexOf(kick)});
  OM::SpliceMapOptions o;
  o.source = Src::Slices;
  o.unstored = true;
  o.resultType = Result::KeyswitchControl;
  const std::size_t waves = bank().waves.size(), groups = p->groups.size();
  // The range takes the slices it overlaps: one ending at its start does not count.
  oneStep(o, KVPlug::Wave::Range{1000, 3000});
  EXPECT_EQ(bank().waves.size(), waves) << "ranges make no waves";
  const auto& loops = kick->info().loops;
  ASSERT_EQ(loops.size(), 4u) << "the slices' own segments are reused";
  ASSERT_EQ(p->groups.size(), groups + 1);
  const OM::Group& g = *p->groups.back();
  ASSERT_EQ(g.regions.size(), 2u);
  std::vector<std::size_t> ranges;
  for (const auto& r : g.regions) ranges.push_back(r->range());
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(g.keySwitch(), nullptr) << "one variation";

  // Again, with the whole wave: no duplicate segments.
  spliceMap(*slot, o, std::nullopt, nullptr);
  EXPECT_EQ(kick->info().loops.size(), 4u);
  EXPECT_EQ(p->groups.back()->regions.size(), 3u);
}

TEST_F(SpliceMap, VariationsBecomeKeySwitchedGroups) {
  select({indexOf(bursts), indexOf(kick), indexOf(snare)});
  OM::SpliceMapOptions o;
  o.variations = 3;
  o.resultType = Result::KeyswitchControl;
  const std::size_t groups = p->groups.size();
  oneStep(o);
  ASSERT_EQ(p->groups.size(), groups + 3);
  for (std::size_t v = 0; v < 3; ++v) {
    const OM::Group& g = *p->groups[groups + v];
    ASSERT_EQ(g.regions.size(), 1u) << v;
    ASSERT_NE(g.keySwitch(), nullptr) << v;
    EXPECT_EQ(g.keySwitch()->keyLoLast, 24 + int(v));
    EXPECT_EQ(g.keySwitch()->keyLo, 24);
    EXPECT_EQ(g.keySwitch()->keyHi, 35);
  }
  EXPECT_EQ(std::get<0>(mapping(*p->groups[groups]->regions[0]).source()), bursts);
  EXPECT_EQ(std::get<0>(mapping(*p->groups[groups + 2]->regions[0]).source()), snare);
  EXPECT_EQ(slot->groups().leadItem(), p->groups.back().get());
  EXPECT_EQ(bank().waveMatrices.size(), 0u);
}

TEST_F(SpliceMap, AnEmptySlotGetsANewProgram) {
  {
    ProductLock lock(slot->root());
    bank().currentPerformance->slots[0]->program = KVLib::Ref<OM::Program>(OM::Program::none());
  }
  slot = std::make_unique<SlotEditor>(editor(), bank().currentPerformance->slots[0]);
  ASSERT_EQ(&slot->program(), OM::Program::none());
  select({indexOf(kick)});
  OM::SpliceMapOptions o;
  o.resultType = Result::KeyswitchRoundRobin;
  const std::size_t programs = bank().programs.size();
  oneStep(o);
  ASSERT_EQ(bank().programs.size(), programs + 1);
  OM::Program& made = *bank().programs.back();
  EXPECT_EQ(&slot->program(), &made) << "the slot plays it";
  ASSERT_EQ(made.groups.size(), 1u);
  EXPECT_EQ(made.name(), made.groups[0]->name);
}

TEST_F(SpliceMap, NothingSelectedOrCancelledMergesNothing) {
  OM::SpliceMapOptions o;
  slot->waves().clearAndNotify();
  editor().undoQueue().clear();
  const std::string before = UndoTest::writerBytes(bank());
  spliceMap(*slot, o, std::nullopt, nullptr);
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
  EXPECT_EQ(steps(), 0u) << "no change, no step";

  // Cancelled while mapping: the range segments already added stay in the step, nothing else.
  {
    ProductLock lock(slot->root());
    ModelTest::setSegments(*kick, {seg(0, 1000, SegMode::Slice), seg(1200, 2500, SegMode::Slice)});
  }
  const std::string sliced = UndoTest::writerBytes(bank());
  select({indexOf(kick)});
  o.source = Src::Slices;
  o.unstored = true;
  o.trim = true;
  const std::size_t groups = p->groups.size(), waves = bank().waves.size();
  CancelAt cancel("Building mappings");
  spliceMap(*slot, o, std::nullopt, &cancel);
  EXPECT_EQ(p->groups.size(), groups);
  EXPECT_EQ(bank().waves.size(), waves);
  EXPECT_GT(kick->info().loops.size(), 2u) << "trimmed ranges are new segments";
  ASSERT_EQ(steps(), 1u);
  editor().undo();
  EXPECT_EQ(UndoTest::writerBytes(bank()), sliced);
  // The detail names the range before trimming.
  EXPECT_NE(std::find(cancel.seen.begin(), cancel.seen.end(), "Kick|1200->2500"), cancel.seen.end());
}

TEST(SpliceRuns, ColumnsFollowRootsAndRowsSpread) {
  ModelTest::Builder build;
  std::map<char, KVLib::Ref<OM::Wave>> waves;
  for (char c : std::string("ABCDEF")) waves[c] = build.wave(std::string(1, c));
  struct Case {
    std::string items;  // wave letters
    std::vector<int> roots;
    std::size_t columns, rows;
    std::string cells;  // row by row
  } cases[] = {
      // Spread to four rows (thresholds 0, 31, 63, 95), the old second row (63) keeps only 95.
      {"ABCDEF", {60, 60, 62, 62, 62, 62}, 2, 4, "ACADAEBF"},
      {"ABCDEF", {60, 60, 60, 60, 62, 62}, 2, 4, "AEBFCCDD"},
      {"ABCD", {60, 60, -1, -1}, 1, 4, "ABCD"},
      {"ABC", {-1, -1, -1}, 1, 3, "ABC"},
  };
  for (const Case& c : cases) {
    std::vector<LayoutItem> items;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      LayoutItem it(waves[c.items[i]], LayoutItem::noSegment);
      it.rootKey = c.roots[i] < 0 ? LayoutItem::noRoot : std::uint8_t(c.roots[i]);
      items.push_back(it);
    }
    OM::SpliceMapOptions o;
    SpliceOrigins origins;
    KVLib::Ref<OM::WaveMatrix> matrix;
    placeSpliceRuns(items, 0, o, origins, {}, matrix);
    ASSERT_TRUE(matrix) << c.items;
    ASSERT_EQ(matrix->columns(), c.columns) << c.items;
    ASSERT_EQ(matrix->rows(), c.rows) << c.items;
    std::string cells;
    for (const OM::Mapping& m : matrix->cells()) cells += std::get<0>(m.source())->name();
    EXPECT_EQ(cells, c.cells) << c.items;
    EXPECT_EQ(matrix->name().substr(0, 2), "A_") << "named after the first cell's wave";
  }
}

} // namespace

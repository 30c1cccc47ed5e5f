// The slot editor's wave list commands and what waves describe of themselves, over sox-made
// waves: each is one undo step whose undo gives the bank's bytes back, or none.
#include "editortest.h"
#include "undotest.h"

#include <om/ui/commands/wavelist.h>
#include <om/ui/core/product.h>

#include <om/model/group.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <kvplug/wave/analysis.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace OM::Ui;
using KVPlug::Wave::Range;
using ModelTest::seg;
using ModelTest::SegMode;

namespace {

// Each test runs commands on a slot editor whose bank holds the waves Pad, Kick, Snare and Hat,
// with Kick also in a wave-matrix cell. A test first selects waves, regions or cells, since the
// commands take their targets from the slot's selections, then hands the command to undoable().
// That helper counts undo steps and compares the bank's written bytes before, after, undone and
// redone, leaving the redone state for the checks that follow. It compares the whole length of the
// undo queue, so the queue must be empty before each call.
class WaveListCommands : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    // 300 frames of silence, 1000 of a 440 Hz sine, 200 of silence.
    const std::string padded = (build.dir / "Pad.wav").string();
    // The s suffix makes sox count samples, so the file has 300 + 1000 + 200 = 1500 frames and the
    // sine fills [300, 1300).
    WaveTest::run("sox -r 44100 -c 1 -n -b 16 '" + padded + "' synth 1000s sine 440 pad 300s 200s 2>&1");
    // Registered by name before the program is built, so that the "Pad" region below plays this
    // file.
    build.waves["Pad"] = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(padded), *build.context);
    pad = build.waves["Pad"];
    // "early" lies wholly in the leading silence and "hit" wholly in the sine, so a range such as
    // [300, 500) keeps one and drops the other.
    ModelTest::setSegments(*pad, {seg(0, 100, SegMode::Forward, "early"), seg(350, 450, SegMode::Slice, "hit")});
    m = build.matrix({"M", 1, 1, {"Kick"}});
    p = build.program({"P", {{"G", "S", {{"Pad", 0, 40}, {"Kick", 41, 80}, {"Snare", 81, 100}, {"Hat", 101, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    {
      // The program has no region that plays the matrix, so it is added by hand. The braces
      // release the lock before the slot editor is made.
      ProductLock lock(editor().root());
      plugin->editedBank().addWaveMatrix(m);
    }
    slot = std::make_unique<SlotEditor>(editor(), bank().currentPerformance->slots[0]);
    // Setup must leave no undo steps behind, because steps() counts everything in the queue.
    editor().undoQueue().clear();
    UndoTest::clearCounts(bank());
  }
  void TearDown() override {
    // The slot editor was built on the editor, so it goes before the base fixture takes that down.
    slot.reset();
    Fixture::TearDown();
  }
  OM::Bank& bank() { return plugin->editedBank(); }
  std::vector<std::string> waveNames() {
    std::vector<std::string> out;
    for (const auto& w : bank().waves) out.push_back(w->name());
    return out;
  }
  // Selects from the back so that the first index given is selected last and becomes the lead:
  // select({1, 2, 3}) leads with 1. Listeners hear of the finished selection once; an empty list
  // leaves nothing selected.
  void select(std::vector<std::size_t> indices) {
    slot->waves().clear();
    for (std::size_t k = indices.size(); k-- > 0;) slot->waves().select(indices[k], false);
    slot->waves().notify(true);
  }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  // One step each; undoing them all gives the bytes back.
  template <class F> void undoable(F command, std::size_t expectedSteps = 1) {
    const std::string before = UndoTest::writerBytes(bank());
    command();
    // A fatal assertion leaves only this helper, so the calling test still runs its own checks
    // after a wrong step count.
    ASSERT_EQ(steps(), expectedSteps);
    if (expectedSteps == 0) {
      EXPECT_EQ(UndoTest::writerBytes(bank()), before);
      return;
    }
    const std::string after = UndoTest::writerBytes(bank());
    // Without a real change, the undo comparison below would pass for a command that did nothing.
    EXPECT_NE(after, before);
    for (std::size_t i = 0; i < expectedSteps; ++i) editor().undo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), before);
    for (std::size_t i = 0; i < expectedSteps; ++i) editor().redo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), after);
  }

  std::unique_ptr<SlotEditor> slot;
  KVLib::Ref<OM::Wave> pad;
  KVLib::Ref<OM::WaveMatrix> m;
  KVLib::Ref<OM::Program> p;
};

TEST_F(WaveListCommands, DuplicatesShareTheDataAndTakeTheNextName) {
  ASSERT_EQ(waveNames(), (std::vector<std::string>{"Pad", "Kick", "Snare", "Hat"}));
  select({0});
  undoable([&] {
    duplicateWave(*slot);
    // The first call moved the selection to the new duplicate; Pad is selected again so that the
    // second copy is also made from the original.
    select({0});
    duplicateWave(*slot);
    // Four waves came first, so "Pad (1)" sits at index 4 and "Pad (2)" at 5.
    EXPECT_EQ(&slot->wave(), bank().waves[5].get()) << "the duplicate is selected";
  }, 2);
  EXPECT_EQ(waveNames(), (std::vector<std::string>{"Pad", "Kick", "Snare", "Hat", "Pad (1)", "Pad (2)"}));
  EXPECT_EQ(bank().waves[5]->source(), pad->source());
}

TEST_F(WaveListCommands, ADuplicatedRangeHoldsItsFramesAndSegments) {
  select({0});
  undoable([&] { duplicateRange(*slot, Range{300, 500}); });
  ASSERT_EQ(bank().waves.size(), 5u);
  const OM::Wave& made = *bank().waves[4];
  EXPECT_EQ(made.name(), "Pad (1)");
  EXPECT_EQ(made.info().frames, 200u);
  ASSERT_EQ(made.info().loops.size(), 1u) << "the early loop lies outside";
  EXPECT_EQ(made.info().loops[0].name, "hit");
  // Segments are rebased to the range: 350 - 300 = 50.
  EXPECT_EQ(made.info().loops[0].start, 50u);
  // A copy taken from the wrong offset, such as frames [0, 200), would hold only silence and fail
  // here.
  EXPECT_GT(KVPlug::Wave::Analysis(*made.source()).peak(), 0.9);

  editor().undoQueue().clear();
  select({0});
  // Both segments end before frame 500, at 100 and 450.
  duplicateRange(*slot, Range{500, 600});
  EXPECT_TRUE(bank().waves.back()->info().loops.empty()) << "no segment in the range";
}

TEST_F(WaveListCommands, SortingPutsTheSelectionAsOneBlockAtItsFirstPlace) {
  {
    ProductLock lock(slot->root());
    // Pad 50, Kick 70, Snare 40, Hat 60. Sorting the last three gives Snare, Hat, Kick, while
    // unselected Pad stays first although its root lies between Snare's and Hat's.
    const int roots[] = {50, 70, 40, 60};
    for (std::size_t i = 0; i < 4; ++i) bank().waves[i]->info().rootKey = std::uint8_t(roots[i]);
  }
  select({1, 2, 3});
  OM::WaveSorts byRoot;
  // The root stands at the second level, so an unused first level must be passed over.
  byRoot.order = {OM::WaveSort::None, OM::WaveSort::Root, OM::WaveSort::None};
  undoable([&] { sortWaves(*slot, byRoot); });
  EXPECT_EQ(waveNames(), (std::vector<std::string>{"Pad", "Snare", "Hat", "Kick"}));
  EXPECT_EQ(slot->waves().indices(), (std::set<std::size_t>{1, 2, 3}));
  // The lead follows its wave, not its position: Kick led at index 1 and is now at 3.
  EXPECT_EQ(slot->waves().lead(), 3u);
  editor().undoQueue().clear();
  // With no level set there is no sorter to apply, so no step is made.
  undoable([&] { sortWaves(*slot, OM::WaveSorts{}); }, 0);
}

TEST_F(WaveListCommands, SorterLevelsDecideInTurn) {
  {
    ProductLock lock(slot->root());
    bank().waves[0]->info().rootKey = 40;
    bank().waves[1]->info().rootKey = 60;
    bank().waves[2]->info().rootKey = 60;
  }
  const OM::Wave *low = bank().waves[0].get(), *high = bank().waves[1].get(), *same = bank().waves[2].get();
  EXPECT_FALSE(OM::make_wave_sorter(OM::WaveSorts{}));
  OM::WaveSorts s;
  s.order = {OM::WaveSort::Root, OM::WaveSort::None, OM::WaveSort::None};
  auto byRoot = OM::make_wave_sorter(s);
  EXPECT_TRUE(byRoot(low, high));
  EXPECT_FALSE(byRoot(high, low));
  // Equal roots must answer false in both directions, as a standard sort requires of its
  // comparison.
  EXPECT_FALSE(byRoot(high, same));
  EXPECT_FALSE(byRoot(same, high)) << "equal roots tie both ways";
  s.order = {OM::WaveSort::None, OM::WaveSort::RootInverse, OM::WaveSort::None};
  EXPECT_TRUE(OM::make_wave_sorter(s)(high, low));
  // The root decides first; equal roots go on to the levels (sox dithers, so two sines differ a
  // little): never both ways, never a wave before itself.
  s.order = {OM::WaveSort::Root, OM::WaveSort::Peak, OM::WaveSort::RMS};
  auto three = OM::make_wave_sorter(s);
  EXPECT_TRUE(three(low, high));
  EXPECT_FALSE(three(high, low));
  EXPECT_FALSE(three(high, same) && three(same, high));
  EXPECT_FALSE(three(high, high));
  // Peak alone: the padded wave and a sine by their measured peaks.
  s.order = {OM::WaveSort::Peak, OM::WaveSort::None, OM::WaveSort::None};
  auto byPeak = OM::make_wave_sorter(s);
  const double lowPeak = KVPlug::Wave::Analysis(*low->source()).peak();
  const double highPeak = KVPlug::Wave::Analysis(*high->source()).peak();
  // The expected order comes from measured peaks, because dither makes the exact values
  // unpredictable.
  EXPECT_EQ(byPeak(low, high), lowPeak < highPeak);
  EXPECT_EQ(byPeak(high, low), highPeak < lowPeak);
}

TEST_F(WaveListCommands, RootOverridesOfRegionsAndCellsClear) {
  {
    ProductLock lock(slot->root());
    p->groups[0]->regions[1]->setTuning({30, 5});
    m->cell(0, 0).setTuning({31, 0});
  }
  slot->regions().selectAndNotify(1, true);
  undoable([&] { clearRoots(*slot); });
  EXPECT_FALSE(p->groups[0]->regions[1]->tuningOverride());
  editor().undoQueue().clear();
  slot->matrices().selectItem(m.get(), true);
  slot->matrices().notify(true);
  undoable([&] { clearCellRoots(*slot); });
  EXPECT_FALSE(m->cell(0, 0).tuningOverride().has_value());
  editor().undoQueue().clear();
  // The cell's override is already gone, so a second run has nothing to record.
  undoable([&] { clearCellRoots(*slot); }, 0);
}

TEST_F(WaveListCommands, BoundsPitchAndTheAudiblePart) {
  select({0, 1});
  undoable([&] { detectBounds(*slot); });
  // The sine starts at zero, so the first audible sample may come a little after frame 300.
  EXPECT_NEAR(double(pad->info().start), 300.0, 2.0);
  EXPECT_EQ(pad->info().end, 1300u);
  EXPECT_EQ(pad->info().frames, 1500u) << "the samples stay";
  editor().undoQueue().clear();

  EXPECT_FALSE(hasBounds(*slot));
  {
    ProductLock lock(slot->root());
    // These bounds are separate from the start and end found above. Only one of the two selected
    // waves gets them, which is enough for hasBounds().
    bank().waves[1]->info().bounds = Midi::Bounds{{10, 0}, {20, 127}};
  }
  EXPECT_TRUE(hasBounds(*slot));
  undoable([&] { removeBounds(*slot); });
  EXPECT_FALSE(hasBounds(*slot));
  editor().undoQueue().clear();

  select({1});
  undoable([&] { detectPitch(*slot); });
  // 440 Hz is the A of MIDI note 69.
  EXPECT_EQ(bank().waves[1]->info().rootKey, 69) << "sox's sines are at 440 Hz";
}

TEST_F(WaveListCommands, UnusedWavesLeaveTheBank) {
  select({0});
  duplicateWave(*slot);  // "Pad (1)" plays nowhere
  editor().undoQueue().clear();
  const std::size_t waves = bank().waves.size();
  undoable([&] { deleteUnusedWaves(*slot); });
  EXPECT_EQ(bank().waves.size(), waves - 1);
  EXPECT_EQ(waveNames(), (std::vector<std::string>{"Pad", "Kick", "Snare", "Hat"})) << "Kick plays in a cell too";
  editor().undoQueue().clear();
  // Every wave left is played by a region, so the second run makes no step.
  undoable([&] { deleteUnusedWaves(*slot); }, 0);
}

} // namespace

// The slot editor's commands that rewrite samples, over sox-made waves played by regions of two
// programs and a wave-matrix cell: the data, the segments and every mapping's segment references
// follow; each command is one undo step whose undo gives the bank's bytes and samples back; a
// wave that fails part-way leaves the ones before it processed and refreshed.
#include "editortest.h"
#include "scripted.h"
#include "undotest.h"

#include <om/ui/commands/loopedit.h>
#include <om/ui/commands/mappingedit.h>
#include <om/ui/commands/waveprocess.h>
#include <om/ui/core/product.h>

#include <om/model/group.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <kvplug/wave/analysis.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace OM::Ui;
using ModelTest::seg;
using ModelTest::SegMode;
using KVPlug::Wave::Range;

namespace {

// The tests change wave samples through the slot's commands and check what hangs on them: segment
// positions, the segment indices held by regions and a matrix cell, and undo. The fixture points
// loops, ranges and a release at different segments of A, so a cut or trim must renumber some
// references and clear others to this value. Most checks go through oneStep(), which runs a
// command, expects one named step, then undoes and redoes it. It needs an empty undo queue, so
// tests with several commands clear the queue in between.
constexpr std::size_t none = OM::Mapping::noSegment;

// Measures over the wave's current frame count, so the result stays right after a cut or trim;
// without a range it covers the whole wave.
double peak(const OM::Wave& w, std::optional<Range> r = std::nullopt) {
  KVPlug::Wave::Analysis a(*w.source(), Range{0, w.info().frames});
  return a.peak(r.value_or(Range{0, w.info().frames}));
}

struct Span {
  std::uint32_t start, end;
  // Equality and the stream operator let the test library compare whole lists of spans and print
  // them readably on failure.
  friend bool operator==(const Span&, const Span&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Span& s) { return o << "[" << s.start << "," << s.end << ")"; }
};
std::vector<Span> spans(const OM::Wave& w) {
  std::vector<Span> out;
  for (const auto& s : w.info().loops) out.push_back({s.start, s.end});
  return out;
}

// Waves A (1000 frames, segments A0 [0,50) B [120,180) C [150,300) D [250,400)) and E (2000
// frames), F (500 frames). Program P plays A twice and E once, Q plays A and F; the matrix cell
// (0,0) plays A.
class WaveCommands : public EditorTest::ScriptedFixture<> {
protected:
  void SetUp() override {
    ScriptedFixture::SetUp();
    a = build.wave("A:1000");
    e = build.wave("E:2000");
    ModelTest::setSegments(*a, {seg(0, 50, SegMode::Forward, "a"), seg(120, 180, SegMode::Forward, "b"),
                                seg(150, 300, SegMode::Forward, "c"), seg(250, 400, SegMode::Forward, "d")});
    m = build.matrix({"M", 1, 1, {"A"}});
    // A is played by two regions with different references, so one command must update each on its
    // own; the fourth region plays the matrix.
    p = build.program({"P", {{"G", "S", {{"A", 0, 40}, {"A", 41, 80}, {"E", 81, 127}, {"matrix:M"}}}}});
    q = build.program({"Q", {{"H", "T", {{"A"}, {"F:500"}}}}});
    f = build.wave("F:500");
    install(build.bank({{"Perf", {{0, "P"}, {1, "Q"}}}}));
    slot = std::make_unique<SlotEditor>(editor(), bank().currentPerformance->slots[0]);
    {
      ProductLock lock(slot->root());
      // References are indices into A's segment list: a is 0, b 1, c 2 and d 3. Removing a segment
      // therefore shifts every reference behind it, even where the segment itself did not move.
      region(0).setLoop(1);  // b
      region(1).setLoop(3);  // d
      region(1).setRange(2);  // c
      m->cell(0, 0).setLoop(3);
      // Program Q is not the one in the edited slot, so this reference shows whether a command
      // reaches the whole bank.
      q->groups[0]->regions[0]->setRelease(0);
    }
    editor().undoQueue().clear();
    UndoTest::clearCounts(bank());
  }
  void TearDown() override {
    slot.reset();
    ScriptedFixture::TearDown();
  }
  OM::Bank& bank() { return plugin->editedBank(); }
  OM::Region& region(std::size_t i) { return *p->groups[0]->regions[i]; }
  // Finds each wave by identity in the bank's list and selects backwards, so the first wave given
  // ends up as the lead. A wave that is not in the bank is skipped silently.
  void select(std::vector<KVLib::Ref<OM::Wave>> waves) {
    slot->waves().clear();
    for (std::size_t k = waves.size(); k-- > 0;)
      for (std::size_t i = 0; i < bank().waves.size(); ++i)
        if (bank().waves[i] == waves[k]) slot->waves().select(i, false);
    slot->waves().notify(true);
  }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  // The command is one step; undo gives the bytes and samples back, redo the changed ones.
  template <class F> void oneStep(F command, const char* name = "Edit Wave") {
    const std::string before = UndoTest::writerBytes(bank());
    // Peak and frame count stand for the sample data beside the written bytes. They are read from
    // A alone, whichever wave the command changes.
    const double peakBefore = peak(*a);
    const std::uint32_t framesBefore = a->info().frames;
    command();
    ASSERT_EQ(steps(), 1u);
      // Commands that move segments are named "Edit Segments"; those that only change levels keep
      // the default name.
      EXPECT_EQ(editor().undoQueue().undoActions().front()->name(), name);
    const std::string after = UndoTest::writerBytes(bank());
    const double peakAfter = peak(*a);
    editor().undo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), before);
    EXPECT_EQ(a->info().frames, framesBefore);
    EXPECT_DOUBLE_EQ(peak(*a), peakBefore);
    editor().redo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), after);
    EXPECT_DOUBLE_EQ(peak(*a), peakAfter);
  }

  std::unique_ptr<SlotEditor> slot;
  KVLib::Ref<OM::Wave> a, e, f;
  KVLib::Ref<OM::WaveMatrix> m;
  KVLib::Ref<OM::Program> p, q;
};

TEST_F(WaveCommands, CutMovesSegmentsAndEveryMappingFollows) {
  select({a});
  oneStep([&] { cutWaveRange(*slot, Range{100, 200}); }, "Edit Segments");
  EXPECT_EQ(a->info().frames, 900u);
  EXPECT_EQ(a->info().range().end, 900u);
  // Frames [100, 200) go. Segment c [150, 300) loses its part in the cut and becomes [100, 200); d
  // [250, 400) moves down by 100 to [150, 300); a lies before the cut and stays.
  EXPECT_EQ(spans(*a), (std::vector<Span>{{0, 50}, {100, 200}, {150, 300}}));
  EXPECT_EQ(region(0).loop(), none) << "b was inside the cut";
  EXPECT_EQ(region(1).loop(), 2u) << "d is now at 2";
  EXPECT_EQ(region(1).range(), 1u) << "c is now at 1";
  EXPECT_EQ(m->cell(0, 0).loop(), 2u) << "a matrix cell follows too";
  EXPECT_EQ(q->groups[0]->regions[0]->release(), 0u) << "another program's region follows too";
  EXPECT_TRUE(ui->questions.empty()) << "one wave: no question";
}

TEST_F(WaveCommands, TrimKeepsTheRangeAndRebasesSegments) {
  select({a});
  oneStep([&] { trimWave(*slot, Range{100, 200}); }, "Edit Segments");
  EXPECT_EQ(a->info().frames, 100u);
  // b [120, 180) becomes [20, 80). c [150, 300) is clipped at 200 and becomes [50, 100). a ends
  // before the range and d starts after it, so both go.
  EXPECT_EQ(spans(*a), (std::vector<Span>{{20, 80}, {50, 100}}));
  EXPECT_EQ(region(0).loop(), 0u);
  EXPECT_EQ(region(1).loop(), none);
  // c was at 2 and moves to 1 because only a, in front of it, is gone; d behind it does not count.
  EXPECT_EQ(region(1).range(), 1u);
  EXPECT_EQ(q->groups[0]->regions[0]->release(), none);
}

TEST_F(WaveCommands, TrimToLoopTakesTheLeadSelectedSegment) {
  select({a});
  slot->loops().selectAndNotify(1, true);
  oneStep([&] { trimToLoop(*slot); }, "Edit Segments");
  EXPECT_EQ(a->info().frames, 60u) << "b is [120,180)";
  // Segment a ends at 50, before b starts, so it is dropped and b moves from index 1 to 0.
  EXPECT_EQ(region(0).loop(), 0u) << "the mapping on b now loops the first segment";
}

// With no segment selected the last one is kept: D [250,400); C [150,300) overlaps it and stays,
// cut to its part; every mapping's references follow the renumbering.
TEST_F(WaveCommands, TrimToLoopWithoutASelectedSegmentTakesTheLast) {
  select({a});
  slot->loops().clear();
  ASSERT_TRUE(slot->loops().empty());
  oneStep([&] { trimToLoop(*slot); }, "Edit Segments");
  EXPECT_EQ(a->info().frames, 150u);
  // Positions are rebased by 250: c keeps [250, 300) as [0, 50), and d becomes [0, 150).
  EXPECT_EQ(spans(*a), (std::vector<Span>{{0, 50}, {0, 150}}));
  EXPECT_EQ(region(0).loop(), none) << "b lay before the last segment";
  EXPECT_EQ(region(1).loop(), 1u) << "d is now at 1";
  EXPECT_EQ(region(1).range(), 0u) << "c is now at 0";
  EXPECT_EQ(m->cell(0, 0).loop(), 1u) << "the matrix cell follows d";
  EXPECT_EQ(q->groups[0]->regions[0]->release(), none) << "a is gone";
}

TEST_F(WaveCommands, CutOfTheWholeWaveFailsAndChangesNothing) {
  select({a});
  const std::string before = UndoTest::writerBytes(bank());
  try {
    // The range runs past the 1000 frames, so it covers the whole wave and nothing would be left.
    cutWaveRange(*slot, Range{0, 5000});
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& err) {
    EXPECT_STREQ(err.what(), "Cannot cut whole wave");
  }
  // The error must come before anything is recorded, so that no empty or partial step stays in the
  // queue.
  EXPECT_EQ(steps(), 0u);
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
}

TEST_F(WaveCommands, SeveralWavesAskFirstAndNoMeansNothing) {
  select({a, e});
  WindowServices::Answer no;
  no.button = WindowServices::Answer::no;
  // The answer is queued before the command runs, because the question is asked and answered
  // within the call.
  ui->answers.push_back(no);
  const std::string before = UndoTest::writerBytes(bank());
  trimWave(*slot, Range{0, 10});
  ASSERT_EQ(ui->questions.size(), 1u);
  EXPECT_EQ(ui->questions[0].title, "Trim waves");
  EXPECT_EQ(ui->questions[0].text, "More than one wave selected for trim. Is this really what you want?");
  EXPECT_EQ(steps(), 0u);
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
}

TEST_F(WaveCommands, ProcessingKeepsLengthAndSegments) {
  select({a});
  const auto segments = spans(*a);
  oneStep([&] { boostWave(*slot, 0.25f); });
  // The argument is a linear factor, not a target: the sine peaks near 1, so a factor of 0.25
  // gives about 0.25.
  EXPECT_NEAR(peak(*a), 0.25, 1e-3);
  EXPECT_EQ(spans(*a), segments);
  EXPECT_EQ(region(1).loop(), 3u) << "indices stay";
  editor().undoQueue().clear();
  oneStep([&] { normalizeWave(*slot); });
  EXPECT_NEAR(peak(*a), 1.0, 1e-4);
  editor().undoQueue().clear();
  // A range: the frames outside keep their level.
  oneStep([&] { boostWave(*slot, 0.5f, Range{0, 500}); });
  EXPECT_NEAR(peak(*a, Range{0, 500}), 0.5, 1e-3);
  EXPECT_NEAR(peak(*a, Range{500, 1000}), 1.0, 1e-3);
}

TEST_F(WaveCommands, AWaveThatFailsStopsTheRunAfterTheOnesBefore) {
  select({f, a});  // a is first in the bank's list; f ends before the range does
  const double aPeak = peak(*a), fPeak = peak(*f);
  const auto oldBuffer = region(0).buffer();
  try {
    // Frames [600, 700) exist in A with its 1000 frames but not in F with 500. A is already done
    // when F throws.
    boostWave(*slot, 0.5f, Range{600, 700});
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& err) {
    EXPECT_STREQ(err.what(), "Invalid offset");
  }
  ASSERT_EQ(steps(), 1u) << "a's new data is one step";
  EXPECT_NEAR(peak(*a, Range{600, 700}), 0.5 * aPeak, 1e-3);
  EXPECT_DOUBLE_EQ(peak(*f), fPeak);
  // A region keeps playing the buffer it was given until it is refreshed, so this must happen for
  // A even though the run ended in an error.
  EXPECT_NE(region(0).buffer().get(), oldBuffer.get()) << "a's mappings play the new data";
  editor().undo();
  EXPECT_DOUBLE_EQ(peak(*a), aPeak);
}

TEST_F(WaveCommands, NothingSelectedOrNotEditableDoesNothing) {
  slot->waves().clear();
  slot->waves().notify(true);
  const std::string before = UndoTest::writerBytes(bank());
  // With an empty selection each command returns quietly: no exception, no question, no step.
  normalizeWave(*slot);
  cutWaveRange(*slot);
  trimToLoop(*slot);
  autoTrimWave(*slot);
  EXPECT_EQ(steps(), 0u);
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
}

TEST_F(WaveCommands, NormalizeWavetableGivesEachCycleItsGain) {
  select({e});
  {
    ProductLock lock(slot->root());
    // The first segment's length sets the cycle: 600 frames split E into [0, 600), [600, 1200),
    // [1200, 1800) and a short [1800, 2000).
    ModelTest::setSegments(*e, {seg(0, 600, SegMode::Forward, "cycle")});
  }
  boostWave(*slot, 0.5f, Range{0, 600});
  // Not a wavetable: one gain for the whole wave, the quiet cycle stays quieter.
  normalizeWavetable(*slot);
  EXPECT_NEAR(peak(*e, Range{0, 600}), 0.5, 1e-3);
  EXPECT_NEAR(peak(*e, Range{600, 2000}), 1.0, 1e-3);
  // The first cycle drops from 0.5 to 0.25 and the last to 0.5, so the cycles now need different
  // gains.
  boostWave(*slot, 0.5f, Range{0, 600});
  boostWave(*slot, 0.5f, Range{1800, 2000});
  // The flag alone switches the command from one gain for the wave to one gain per cycle.
  e->info().flags |= KVPlug::Wave::DataInfo::WavetableFlag;
  editor().undoQueue().clear();
  // Only the cycles the range touches: [600, 1200) already peaks at 1, [0, 600) is not touched.
  oneStep([&] { normalizeWavetable(*slot, Range{700, 800}); });
  EXPECT_NEAR(peak(*e, Range{0, 600}), 0.25, 1e-3);
  normalizeWavetable(*slot);
  // Covers the three full cycles; a fourth pass would ask for [1800, 2400), past the end of the
  // wave, so the short cycle is checked separately.
  for (std::uint32_t c = 0; c < 1800; c += 600) EXPECT_NEAR(peak(*e, Range{c, c + 600}), 1.0, 1e-3) << c;
  EXPECT_NEAR(peak(*e, Range{1800, 2000}), 1.0, 1e-3) << "the short last cycle";
}

TEST_F(WaveCommands, AutoTrimDropsTheSilenceAndLeavesNoTemporaryFile) {
  // 300 frames of silence, 1000 of sine, 200 of silence; and a silent wave.
  const std::string padded = (build.dir / "padded.wav").string(), silent = (build.dir / "silent.wav").string();
  WaveTest::run("sox -r 44100 -c 1 -n -b 16 '" + padded + "' synth 1000s sine 440 pad 300s 200s 2>&1");
  WaveTest::run("sox -r 44100 -c 1 -n -b 16 '" + silent + "' trim 0 1000s 2>&1");
  auto w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(padded), *build.context);
  auto quiet = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(silent), *build.context);
  ASSERT_EQ(w->info().frames, 1500u);
  {
    ProductLock lock(slot->root());
    bank().addWave(w);
    bank().addWave(quiet);
  }
  // The waves were added to the bank directly, so the slot's list is set again before anything is
  // selected by index.
  slot->waves().setListAndNotify(&bank().waves);
  select({w, quiet});
  // The temporary files go to a folder of the test's own, which must be empty afterwards.
  const std::filesystem::path tmp = std::filesystem::path(build.dir.string()) / "tmp";
  std::filesystem::create_directories(tmp);
  const char* old = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string previous = old ? old : "";
  setenv("TMPDIR", tmp.string().c_str(), 1);
  autoTrimWave(*slot);
  // An unset variable and an empty one are different states, so the unset case is restored by
  // removing it.
  if (old) setenv("TMPDIR", previous.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(tmp));

  // Two waves were selected, but the run makes a single step.
  ASSERT_EQ(steps(), 1u);
  // A sine starts at 0: its first sample at or above 1e-4 is the one after.
  EXPECT_NEAR(double(w->info().frames), 1000.0, 2.0);
  // Sound within the first three frames shows that the silence was cut from the front and not just
  // from the end.
  EXPECT_GT(peak(*w, Range{0, 3}), 0.0);
  EXPECT_EQ(quiet->info().frames, 1000u) << "a silent wave stays";
  const std::uint32_t trimmed = w->info().frames;
  autoTrimWave(*slot);
  EXPECT_EQ(w->info().frames, trimmed) << "nothing left to trim";
  EXPECT_EQ(steps(), 1u) << "the second run made no step";
  editor().undo();
  EXPECT_EQ(w->info().frames, 1500u);
}

TEST_F(WaveCommands, AReplacementWaveTakesOverTheMappingsOfTheLead) {
  select({a});
  const std::string before = UndoTest::writerBytes(bank());
  // No file answer is queued yet, which the scripted window treats as a cancelled choice.
  loadReplacementWave(*slot);  // the file choice is cancelled
  EXPECT_EQ(steps(), 0u);
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);

  const std::string file = (build.dir / "New.wav").string();
  ModelTest::soxSine(file, 700);
  EditorTest::Scripted::FileAnswer answer;
  answer.paths = std::vector<std::string>{file};
  ui->files.push_back(answer);
  loadReplacementWave(*slot);
  ASSERT_EQ(steps(), 1u);
  // The new wave is found through a region that played A, then compared with the other places that
  // played it.
  const OM::Wave* loaded = region(0).wave();
  EXPECT_NE(loaded, a.get());
  EXPECT_EQ(loaded->info().frames, 700u);
  EXPECT_EQ(m->cell(0, 0).wave(), loaded) << "the cells follow too";
  EXPECT_EQ(q->groups[0]->regions[0]->wave(), loaded);
  for (const auto& w : bank().waves) EXPECT_NE(w.get(), a.get()) << "the replaced wave left the bank";
  editor().undo();
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
}

TEST_F(WaveCommands, FoundLoopsJoinTheSegmentsAsNewLoops) {
  const std::string file = (build.dir / "Long.wav").string();
  ModelTest::soxSine(file, 44100);
  auto w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), *build.context);
  {
    ProductLock lock(slot->root());
    bank().addWave(w);
    // This name is taken on purpose, so the found loop must become "New Loop (1)". The mode None
    // also tells the old segment from the new forward loop.
    ModelTest::setSegments(*w, {seg(0, 100, SegMode::None, "New Loop")});
  }
  slot->waves().setListAndNotify(&bank().waves);
  select({w, a});
  const std::string before = UndoTest::writerBytes(bank());
  findLoop(*slot, Range{0, 44100});
  ASSERT_EQ(steps(), 1u) << "only the lead is searched with a range";
  ASSERT_EQ(w->info().loops.size(), 2u);
  EXPECT_EQ(w->info().loops[1].name, "New Loop (1)");
  EXPECT_EQ(w->info().loops[1].mode, SegMode::Forward);
  // The found loop is appended at index 1 and becomes the selected segment.
  EXPECT_EQ(slot->loops().indices(), (std::set<std::size_t>{1}));
  EXPECT_EQ(a->info().loops.size(), 4u);
  editor().undo();
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
  editor().undoQueue().clear();
  // Without a range the command is not limited to the lead, so the selection is checked
  // afterwards.
  findSingleCycleLoop(*slot, std::nullopt, false);
  EXPECT_EQ(&slot->wave(), w.get()) << "the lead is the lead again";
  ASSERT_FALSE(w->info().loops.empty());
  EXPECT_EQ(w->info().loops.size(), 1u) << "a single cycle found replaces the segments";
}

} // namespace

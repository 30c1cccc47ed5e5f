// The slot editor's mapping commands over a bank whose waves are played by regions of two
// programs and by cells of a wave matrix: every mapping of a changed wave follows, the command
// is one undo step (none when nothing changed), undo gives the bank's bytes back and redo the
// changed ones.
#include "editortest.h"
#include "undotest.h"

#include <om/ui/commands/loopedit.h>
#include <om/ui/commands/mappingedit.h>
#include <om/ui/core/product.h>
#include <om/ui/undo/mappings.h>

#include <om/model/group.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace OM::Ui;
using ModelTest::seg;
using ModelTest::SegMode;

namespace {

// The index of a mapping that points at no segment. It is compared like any other index, so it
// must be tested before being used to reach into a wave's segments.
constexpr std::size_t none = OM::Mapping::noSegment;

// Declared ahead because the callbacks in Row take the fixture, while the fixture derives from an
// interface over Row and needs that type complete.
class MappingEdits;

// One command and what it must do. The test calls prepare, command and check in that order, and
// check once more after the redo, so check has to hold both times. Prepare and check may be left
// empty; the command may not. With steps at 0 the bank's bytes must stay as they were.
struct Row {
  const char* what;
  std::function<void(MappingEdits&, SlotEditor&)> prepare;
  std::function<void(SlotEditor&)> command;
  std::function<void(MappingEdits&, SlotEditor&)> check;
  std::size_t steps;
};

// googletest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.what; }

// Waves A, B, C, D. Program P: regions on A (two), B, C, the matrix; program Q: a region on A.
// Matrix M (2 x 2): A, B, D, A.
class MappingEdits : public EditorTest::Fixture, public ::testing::WithParamInterface<Row> {
public:
  void SetUp() override {
    Fixture::SetUp();
    make();
    // The waves come before the matrix and the programs, which refer to them by name.
    a = build.wave("A");
    b = build.wave("B");
    c = build.wave("C");
    d = build.wave("D");
    // The rows count on these positions. In A, loops are at 1 and 2, a plain range at 0 and a
    // slice at 3. In B, loops are at 1 and 3, plain ranges at 0 and 4 and a slice at 2. C has a
    // slice at 0, a pinned slice at 1 and no loop, and D is given no segments.
    ModelTest::setSegments(*a, {seg(0, 100, SegMode::None, "r0"), seg(100, 200, SegMode::Forward, "l1"),
                                seg(200, 300, SegMode::Forward, "l2"), seg(300, 400, SegMode::Slice, "s3")});
    ModelTest::setSegments(*b, {seg(0, 10, SegMode::None), seg(10, 20, SegMode::Forward),
                                seg(20, 30, SegMode::Slice), seg(30, 40, SegMode::Backward),
                                seg(40, 50, SegMode::None)});
    ModelTest::setSegments(*c, {seg(0, 10, SegMode::Slice), seg(10, 20, SegMode::PinnedSlice)});
    // Listed row by row, so A is at (0, 0) and (1, 1), B at (1, 0) and D at (0, 1).
    m = build.matrix({"M", 2, 2, {"A", "B", "D", "A"}});
    p = build.program({"P", {{"G", "S", {{"A", 0, 31}, {"A", 32, 63}, {"B", 64, 95}, {"C", 96, 110}, {"matrix:M", 111, 127}}}}});
    q = build.program({"Q", {{"H", "T", {{"A"}}}}});
    install(build.bank({{"Perf", {{0, "P"}, {1, "Q"}}}}));
    // A is played by three regions and two cells but counts once, so the bank holds four waves,
    // and an index into its list names exactly one of them.
    ASSERT_EQ(bank().waves.size(), 4u);
    ASSERT_EQ(bank().waveMatrices.size(), 1u);
    slot = std::make_unique<SlotEditor>(editor(), bank().currentPerformance->slots[0]);
  }
  void TearDown() override {
    // The slot editor works through the fixture's editor, so it goes first.
    slot.reset();
    Fixture::TearDown();
  }

  OM::Bank& bank() { return plugin->editedBank(); }
  // Compares references, not names. A wave that is missing is recorded as a failure, and index 0
  // is returned so that the caller can go on.
  std::size_t waveIndex(const KVLib::Ref<OM::Wave>& w) {
    for (std::size_t i = 0; i < bank().waves.size(); ++i)
      if (bank().waves[i] == w) return i;
    ADD_FAILURE() << "not in the bank";
    return 0;
  }
  // The waves selected, the first given the lead.
  void selectWaves(SlotEditor& s, std::vector<KVLib::Ref<OM::Wave>> waves) {
    s.waves().clear();
    // Walks backwards because the last one selected takes the lead: {A, B, C} is selected as C, B,
    // A and leaves A leading. The test before the decrement also ends the loop at once for an
    // empty list, without wrapping below zero.
    for (std::size_t i = waves.size(); i-- > 0;) s.waves().select(waveIndex(waves[i]), false);
    s.waves().notify(true);
  }
  // Same order as for the waves: {3, 1} selects 1 and then 3, which leads. The wave has to be
  // selected before, since these are indices into the lead wave's segments.
  void selectLoops(SlotEditor& s, std::vector<std::size_t> indices) {
    s.loops().clear();
    for (std::size_t i = indices.size(); i-- > 0;) s.loops().select(indices[i], false);
    s.loops().notify(true);
  }
  // Writes to the model directly under the lock and not through a command, so it leaves no undo
  // step. The indices are not compared with the wave's segments here.
  void setIndices(OM::Mapping& mapping, std::size_t range, std::size_t loop, std::size_t release) {
    ProductLock lock(slot->root());
    mapping.setRange(range);
    mapping.setLoop(loop);
    mapping.setRelease(release);
  }
  OM::Region& pr(std::size_t i) { return *p->groups[0]->regions[i]; }
  OM::Region& qr() { return *q->groups[0]->regions[0]; }
  // x is the column and y the row.
  OM::Mapping& cell(std::size_t x, std::size_t y) { return m->cell(x, y); }

  using Fixture::build;
  using Fixture::editor;
  std::unique_ptr<SlotEditor> slot;
  KVLib::Ref<OM::Wave> a, b, c, d;
  KVLib::Ref<OM::WaveMatrix> m;
  KVLib::Ref<OM::Program> p, q;
};

// The three indices are compared as a whole, so a mismatch shows them all. No segment prints as a
// dash: {none, 1, 1} reads "{- 1 1}".
struct Indices {
  std::size_t range, loop, release;
  friend bool operator==(const Indices&, const Indices&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Indices& i) {
    auto n = [](std::size_t v) { return v == none ? std::string("-") : std::to_string(v); };
    return o << "{" << n(i.range) << " " << n(i.loop) << " " << n(i.release) << "}";
  }
};
Indices of(const OM::Mapping& m) { return {m.range(), m.loop(), m.release()}; }

std::vector<std::string> names(const OM::Wave& w) {
  std::vector<std::string> out;
  for (const auto& s : w.info().loops) out.push_back(s.name);
  return out;
}

// The table is built on the first call and kept, so it does not depend on the order in which
// static objects of different files are set up.
const std::vector<Row>& rows() {
  static const std::vector<Row> table{
      {"assign loop: the lead's segment for the lead, the last loop for the others, none without",
       [](MappingEdits& t, SlotEditor& s) {
         t.selectWaves(s, {t.a, t.b, t.c});
         // A leads with l2 at 2, so each mapping of A gets 2 for loop and release, in both
         // programs and in the matrix. B and C have no selected segment of their own and fall back
         // to their last loop, which is 3 for B and none for C.
         t.selectLoops(s, {2});
       },
       assignLoop,
       [](MappingEdits& t, SlotEditor&) {
         EXPECT_EQ(of(t.pr(0)).loop, 2u);
         EXPECT_EQ(of(t.pr(0)).release, 2u);
         EXPECT_EQ(of(t.qr()).loop, 2u) << "another program's region";
         EXPECT_EQ(of(t.cell(1, 1)).loop, 2u) << "a cell of the lead";
         EXPECT_EQ(of(t.pr(2)).loop, 3u) << "B's last loop is backward, at 3";
         EXPECT_EQ(of(t.pr(2)).release, 3u);
         EXPECT_EQ(of(t.cell(1, 0)).loop, 3u);
         EXPECT_EQ(of(t.pr(3)).loop, none) << "C has no loop";
         EXPECT_EQ(of(t.pr(3)).release, none);
         EXPECT_EQ(of(t.cell(0, 1)), (Indices{none, none, none})) << "D is not selected: its cell is untouched";
         EXPECT_TRUE(t.pr(4).isMatrix()) << "the matrix region is never collected";
       },
       1},
      {"assign range: the lead's segment, else the last that is no loop; loops untouched",
       [](MappingEdits& t, SlotEditor& s) {
         t.selectWaves(s, {t.a, t.b, t.c});
         t.selectLoops(s, {2});
       },
       assignRange,
       [](MappingEdits& t, SlotEditor&) {
         // The lead's segment is taken even though l2 is a loop; the rule of skipping loops is for
         // the other waves. Loop and release keep the 1 that the test body gave them.
         EXPECT_EQ(of(t.pr(0)), (Indices{2, 1, 1}));
         // B has three segments that are no loops, at 0, 2 and 4, and the last of them counts.
         EXPECT_EQ(of(t.pr(2)).range, 4u);
         EXPECT_EQ(of(t.pr(3)).range, 1u) << "C's pinned slice is its last";
         EXPECT_EQ(of(t.cell(0, 0)).range, 2u);
       },
       1},
      {"assign loop that each mapping already has: no step",
       [](MappingEdits& t, SlotEditor& s) {
         t.selectWaves(s, {t.a});
         // The test body has already put the loop and release of A's mappings on 1, so assigning
         // l1 finds nothing to change.
         t.selectLoops(s, {1});
       },
       assignLoop, {}, 0},
      {"assign loop with no segment selected: nothing",
       [](MappingEdits& t, SlotEditor& s) {
         t.selectWaves(s, {t.c});
         // A wave is selected but none of its segments, so there is no segment to assign and the
         // command must leave the mappings alone.
         s.loops().clear();
         s.loops().notify(true);
       },
       assignLoop, {}, 0},
      {"delete segments: mappings follow theirs, removed ones point nowhere",
       [](MappingEdits& t, SlotEditor& s) {
         t.selectWaves(s, {t.a});
         t.setIndices(t.pr(0), 0, 2, none);
         t.setIndices(t.pr(1), 3, 1, 1);
         t.setIndices(t.cell(1, 1), 2, 3, 2);
         // With 1 and 3 gone from A, index 0 stays and 2 becomes 1. So {0, 2, none} turns into {0,
         // 1, none}, {3, 1, 1} loses all three, and {2, 3, 2} becomes {1, none, 1}.
         t.selectLoops(s, {3, 1});
       },
       [](SlotEditor& s) {
         // The selection is checked here and not in check, which runs again after the redo. The
         // lead was 3 and two segments remain, so the selection lands on index 1.
         deleteLoops(s);
         EXPECT_EQ(s.loops().indices(), (std::set<std::size_t>{1})) << "the lead, now past the end: the last";
       },
       [](MappingEdits& t, SlotEditor&) {
         EXPECT_EQ(names(*t.a), (std::vector<std::string>{"r0", "l2"}));
         EXPECT_EQ(of(t.pr(0)), (Indices{0, 1, none}));
         EXPECT_EQ(of(t.pr(1)), (Indices{none, none, none}));
         EXPECT_EQ(of(t.cell(1, 1)), (Indices{1, none, 1}));
         EXPECT_EQ(of(t.pr(2)), (Indices{none, 1, 1})) << "B's mappings keep their indices";
       },
       1},
      {"pinned slices stay and keep their mappings",
       [](MappingEdits& t, SlotEditor& s) {
         t.selectWaves(s, {t.c});
         t.setIndices(t.pr(3), 1, none, none);
         // Both segments of C are selected, but only the slice at 0 can go. The pinned one moves
         // from 1 to 0, and the range that pointed at it follows.
         t.selectLoops(s, {0, 1});
       },
       deleteLoops,
       [](MappingEdits& t, SlotEditor&) {
         ASSERT_EQ(t.c->info().loops.size(), 1u);
         EXPECT_EQ(t.c->info().loops[0].mode, SegMode::PinnedSlice);
         EXPECT_EQ(of(t.pr(3)).range, 0u);
       },
       1},
      {"delete all slices selects every slice; the pinned one stays",
       [](MappingEdits& t, SlotEditor& s) { t.selectWaves(s, {t.a}); }, deleteAllSlices,
       [](MappingEdits& t, SlotEditor&) { EXPECT_EQ(names(*t.a), (std::vector<std::string>{"r0", "l1", "l2"})); }, 1},
      {"added segments get unique names at the position, counted without the removed before it",
       [](MappingEdits& t, SlotEditor& s) {
         t.selectWaves(s, {t.a});
         t.selectLoops(s, {0});
       },
       [](SlotEditor& s) {
         // Position 2 counts in the list before the removal. Taking r0 away leaves l1, l2, s3 and
         // lowers it to 1, so the new ones go in at 1 and 2. Both ask for the name l1, which is
         // taken, and become "l1 (1)" and "l1 (2)".
         deleteAndAddLoops(s, {seg(5, 6, SegMode::Forward, "l1"), seg(7, 8, SegMode::Forward, "l1")}, 2);
         EXPECT_EQ(s.loops().indices(), (std::set<std::size_t>{2})) << "the last added";
       },
       [](MappingEdits& t, SlotEditor&) {
         EXPECT_EQ(names(*t.a), (std::vector<std::string>{"l1", "l1 (1)", "l1 (2)", "l2", "s3"}));
         EXPECT_EQ(of(t.pr(0)).loop, 0u) << "l1 moved up to 0";
       },
       1},
      {"delete a wave: its mappings play the none wave, it leaves the list",
       [](MappingEdits& t, SlotEditor& s) { t.selectWaves(s, {t.a, t.b}); }, deleteWave,
       [](MappingEdits& t, SlotEditor& s) {
         // C and D are left of the four. The regions and cells that played A or B stay in place
         // and only change what they play.
         EXPECT_EQ(t.bank().waves.size(), 2u);
         EXPECT_EQ(t.pr(0).wave(), OM::Wave::none());
         EXPECT_EQ(t.qr().wave(), OM::Wave::none());
         EXPECT_EQ(t.cell(0, 0).wave(), OM::Wave::none());
         EXPECT_EQ(t.cell(1, 0).wave(), OM::Wave::none());
         EXPECT_EQ(t.cell(0, 1).wave(), t.d.get());
         EXPECT_EQ(of(t.pr(0)).loop, 1u) << "indices stay";
         EXPECT_EQ(s.waves().size(), 1u);
       },
       1},
      {"replace: every mapping of the others plays the lead; the others stay",
       [](MappingEdits& t, SlotEditor& s) { t.selectWaves(s, {t.d, t.a, t.b}); }, replaceWaves,
       [](MappingEdits& t, SlotEditor&) {
         // D leads, so the mappings of A and B move to it. C was not selected, and its region
         // keeps it.
         EXPECT_EQ(t.pr(0).wave(), t.d.get());
         EXPECT_EQ(t.pr(2).wave(), t.d.get());
         EXPECT_EQ(t.qr().wave(), t.d.get());
         EXPECT_EQ(t.cell(1, 1).wave(), t.d.get());
         EXPECT_EQ(t.pr(3).wave(), t.c.get());
         EXPECT_EQ(t.bank().waves.size(), 4u);
       },
       1},
      {"replace with one wave selected: nothing", [](MappingEdits& t, SlotEditor& s) { t.selectWaves(s, {t.a}); },
       replaceWaves, {}, 0},
      {"bake roots: the override becomes the wave's root; redundant overrides go",
       [](MappingEdits& t, SlotEditor& s) {
         {
           // The lock lives only as long as this block, so it is released before the selection is
           // announced and the command runs.
           ProductLock lock(s.root());
           t.a->info().rootKey = 57;
           t.pr(0).setTuning({60, 0});
           t.pr(1).setTuning({60, 0});
         }
         s.regions().selectAndNotify(0, true);
       },
       bakeRoots,
       [](MappingEdits& t, SlotEditor&) {
         EXPECT_EQ(t.a->info().rootKey, 60);
         // Only region 0 was selected. Its override of 60 replaces the wave's root of 57, which
         // makes the equal override on region 1 redundant, so that one goes too.
         EXPECT_FALSE(t.pr(0).tuningOverride().has_value());
         EXPECT_FALSE(t.pr(1).tuningOverride().has_value());
         EXPECT_EQ(t.qr().rootKey(), 60) << "no override: plays the new root";
       },
       1},
      {"bake cell roots: a selected cell's override becomes its wave's root; a cell without one stays",
       [](MappingEdits& t, SlotEditor& s) {
         {
           // All the roots differ from the override of 62, so each check can tell a baked root
           // from one left alone.
           ProductLock lock(s.root());
           t.b->info().rootKey = 50;
           t.d->info().rootKey = 55;
           t.a->info().rootKey = 48;
           t.cell(1, 0).setTuning({62, 0});
         }
         s.matrices().selectAndNotify(0, true);
         // The cell list is pointed at the matrix before any position in it is selected.
         s.cells().setListAndNotify(t.m.get());
         s.cells().selectAndNotify({1, 0}, true);
         s.cells().selectAndNotify({0, 1}, false);
       },
       bakeCellRoots,
       [](MappingEdits& t, SlotEditor&) {
         EXPECT_EQ(t.b->info().rootKey, 62);
         EXPECT_FALSE(t.cell(1, 0).tuningOverride().has_value());
         EXPECT_EQ(t.cell(1, 0).rootKey(), 62);
         EXPECT_EQ(t.pr(2).rootKey(), 62) << "B's region plays the new root";
         EXPECT_EQ(t.d->info().rootKey, 55) << "D's cell had no override";
         EXPECT_EQ(t.a->info().rootKey, 48) << "A is in no selected cell";
       },
       1},
      {"bake cell roots with no override among the selected cells: no step",
       [](MappingEdits& t, SlotEditor& s) {
         s.matrices().selectAndNotify(0, true);
         s.cells().setListAndNotify(t.m.get());
         // This is D's cell, which never had an override, so there is no root to bake and no step
         // to record.
         s.cells().selectAndNotify({0, 1}, true);
       },
       bakeCellRoots, {}, 0},
  };
  return table;
}

// Runs one row: a known start, the command, then a full undo and redo compared as written bytes.
// Bytes cover what the row's own check does not look at, such as a mapping that was changed but
// not restored.
TEST_P(MappingEdits, IsOneStepWhoseUndoAndRedoSwapTheBank) {
  const Row& row = GetParam();
  SCOPED_TRACE(row.what);
  {
    ProductLock lock(slot->root());
    // These four and the cell at (0, 0) below are all the mappings of A. The row that assigns the
    // loop they already have expects no step, so leaving one out here would make it fail.
    for (OM::Mapping* mapping : {static_cast<OM::Mapping*>(&pr(0)), static_cast<OM::Mapping*>(&pr(1)),
                                 static_cast<OM::Mapping*>(&qr()), &cell(1, 1)})
      mapping->setLoop(1), mapping->setRelease(1);
    cell(0, 0).setLoop(1);
    cell(0, 0).setRelease(1);
  }
  if (row.prepare) row.prepare(*this, *slot);
  // Cleared after prepare, so the count further down holds only what the command itself recorded.
  editor().undoQueue().clear();
  UndoTest::clearCounts(bank());
  const std::string before = UndoTest::writerBytes(bank());
  row.command(*slot);
  if (row.check) row.check(*this, *slot);
  EXPECT_EQ(editor().undoQueue().undoActions().size(), row.steps);
  // Nothing was recorded, so there is no step to undo and the round trip below does not apply.
  if (row.steps == 0) {
    EXPECT_EQ(UndoTest::writerBytes(bank()), before);
    return;
  }
  const std::string after = UndoTest::writerBytes(bank());
  // Without this, a step that changed nothing would pass the undo and redo comparisons.
  EXPECT_NE(after, before);
  editor().undo();
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
  editor().redo();
  EXPECT_EQ(UndoTest::writerBytes(bank()), after);
  // The same checks on the redone model, which must be where the command had left it.
  if (row.check) row.check(*this, *slot);
}

// Only the TEST_P runs once per row. The fixtures derived from MappingEdits below use TEST_F, so
// they have no parameter and must not call GetParam().
INSTANTIATE_TEST_SUITE_P(Rows, MappingEdits, ::testing::ValuesIn(rows()));

// The views: regions in program order, then cells in storage order; a region that plays the
// matrix is not its cells; each walk reads the model of that moment.
class Collect : public MappingEdits {};

TEST_F(Collect, RegionsThenCellsInBankOrder) {
  const OM::Wave* wave = a.get();
  auto views = collect_mappings(*plugin, [wave](const OM::Mapping& x) { return x.wave() == wave; });
  const std::vector<AnyMapping> found = addresses(views);
  // Three regions and two cells play A: two regions in P, one in Q, and the cells (0, 0) and (1,
  // 1). The region on the matrix is not among them, although that matrix plays A.
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(std::get<KVLib::Ref<OM::Region>>(found[0]).get(), &pr(0));
  EXPECT_EQ(std::get<KVLib::Ref<OM::Region>>(found[1]).get(), &pr(1));
  EXPECT_EQ(std::get<KVLib::Ref<OM::Region>>(found[2]).get(), &qr());
  // A cell is held as its matrix and position, not as a pointer to the cell, and is looked up each
  // time it is resolved.
  const CellAt first = std::get<CellAt>(found[3]), second = std::get<CellAt>(found[4]);
  EXPECT_EQ(first.container, m.get());
  EXPECT_EQ(first.key.x, 0);
  EXPECT_EQ(first.key.y, 0);
  EXPECT_EQ(second.key.x, 1);
  EXPECT_EQ(second.key.y, 1);
  // Compares addresses, so resolving has to give the cell in the matrix itself and not a copy.
  EXPECT_EQ(&resolve(found[4]), &m->cell(1, 1));

  // Lazy: the same views see a change made after they were built.
  {
    ProductLock lock(slot->root());
    // The cell that played D now plays A, which takes the count from five to six without building
    // the views again.
    m->cell(0, 1).setWave(a);
  }
  EXPECT_EQ(addresses(views).size(), 6u);
  // None accepted: both views empty.
  auto nothing = collect_mappings(*plugin, [](const OM::Mapping&) { return false; });
  EXPECT_TRUE(addresses(nothing).empty());
  // The none wave's mappings are those that play a matrix or no wave.
  auto noneWave = collect_mappings(*plugin, [](const OM::Mapping& x) { return x.wave() == OM::Wave::none(); });
  const auto placeholders = addresses(noneWave);
  // Only the region on the matrix is found, since its own wave is the none wave; each cell plays a
  // real one.
  ASSERT_EQ(placeholders.size(), 1u);
  EXPECT_EQ(std::get<KVLib::Ref<OM::Region>>(placeholders[0]).get(), &pr(4));
}

TEST_F(Collect, ACellPastItsMatrixIsOutOfRange) {
  // Rows are 0 and 1, so y = 2 lies outside. Making the address checks nothing; the error comes
  // when it is resolved.
  const AnyMapping past = CellAt{m.get(), {0, 2}};
  EXPECT_THROW(resolve(past), std::out_of_range);
  const AnyMapping eleventh = CellAt{m.get(), {1, 0}};
  EXPECT_EQ(&resolve(eleventh), &m->cell(1, 0));
}

// The lead wave's segments: new ones get free names and keep the mappings on theirs.
class LoopEdits : public MappingEdits {
protected:
  void SetUp() override {
    MappingEdits::SetUp();
    selectWaves(*slot, {a});
    // The indices are spread over A's segments, with s3 for the first region and r0 and l2 for the
    // second, so an insertion or removal shows in at least one of them.
    setIndices(pr(0), none, 3, 3);
    setIndices(pr(1), 0, 2, none);
    editor().undoQueue().clear();
    UndoTest::clearCounts(bank());
  }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  // Undo gives the bytes back, redo the changed ones.
  void roundTrip(const std::string& before) {
    const std::string after = UndoTest::writerBytes(bank());
    EXPECT_NE(after, before);
    editor().undo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), before);
    editor().redo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), after);
  }
};

TEST_F(LoopEdits, NewLoopsAndRangesGetFreeNamesWithinThePlayRange) {
  const std::string before = UndoTest::writerBytes(bank());
  // The end of 5000 is cut to 1000, where the play range ends, while the start of 50 is inside and
  // stays.
  newLoop(*slot, KVPlug::Wave::Range{50, 5000});
  newLoop(*slot);
  newRange(*slot, KVPlug::Wave::Range{10, 20});
  EXPECT_EQ(names(*a), (std::vector<std::string>{"r0", "l1", "l2", "s3", "New Loop", "New Loop (1)", "New Range"}));
  const auto& loops = a->info().loops;
  EXPECT_EQ(loops[4].start, 50u);
  EXPECT_EQ(loops[4].end, 1000u) << "limited to the play range";
  EXPECT_EQ(loops[4].mode, SegMode::Forward);
  EXPECT_EQ(loops[6].mode, SegMode::None);
  // Each new segment goes to the end and becomes the only one selected; the third lands at index
  // 6.
  EXPECT_EQ(slot->loops().indices(), (std::set<std::size_t>{6}));
  EXPECT_EQ(steps(), 3u);
  editor().undo();
  editor().undo();
  editor().undo();
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
}

TEST_F(LoopEdits, ADuplicateGoesBehindItsOriginalAndLaterMappingsFollow) {
  selectLoops(*slot, {1});
  const std::string before = UndoTest::writerBytes(bank());
  // The copy of l1 goes in at 2 and becomes the selection. Indices up to 1 stay, and those from 2
  // on rise by one.
  duplicateLoop(*slot);
  EXPECT_EQ(names(*a), (std::vector<std::string>{"r0", "l1", "l1 (1)", "l2", "s3"}));
  EXPECT_EQ(of(pr(0)), (Indices{none, 4, 4})) << "s3 moved to 4";
  EXPECT_EQ(of(pr(1)), (Indices{0, 3, none})) << "l2 moved to 3";
  EXPECT_EQ(slot->loops().indices(), (std::set<std::size_t>{2}));
  EXPECT_EQ(steps(), 1u);
  roundTrip(before);
}

TEST_F(LoopEdits, MergingWidensTheLeadAndMovesTheMappingsOfTheRemovedOne) {
  // Both indices count before the merge. Start and end are those of the lead afterwards, and first
  // and second are the expected indices of the first two regions.
  struct Case {
    std::size_t lead, merged;
    std::vector<std::string> names;
    std::uint32_t start, end;
    Indices first, second;
  };
  // Lead l1 (100 to 200) with s3 (300 to 400) gives 100 to 400, and the region on s3 goes from 3
  // to 1, the lead. With r0 (0 to 100) it gives 0 to 200; the lead itself moves to 0, so a range
  // on 0 stays, l2 goes from 2 to 1 and s3 from 3 to 2.
  const std::vector<Case> cases = {
      {1, 3, {"r0", "l1", "l2"}, 100, 400, {none, 1, 1}, {0, 2, none}},
      {1, 0, {"l1", "l2", "s3"}, 0, 200, {none, 2, 2}, {0, 1, none}},
      {2, 2, {"r0", "l1", "l2", "s3"}, 200, 300, {none, 3, 3}, {0, 2, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.merged);
    selectLoops(*slot, {c.lead});
    const std::string before = UndoTest::writerBytes(bank());
    // A copy, because the merge removes this segment from the list and a reference into it would
    // not survive that.
    const auto merged = a->info().loops[c.merged];
    mergeIntoLoop(*slot, merged);
    EXPECT_EQ(names(*a), c.names);
    // When the removed segment stood before the lead, the lead has moved down by one.
    const auto& lead = a->info().loops[c.lead > c.merged ? c.lead - 1 : c.lead];
    EXPECT_EQ(lead.start, c.start);
    EXPECT_EQ(lead.end, c.end);
    EXPECT_EQ(of(pr(0)), c.first);
    EXPECT_EQ(of(pr(1)), c.second);
    if (c.lead == c.merged) {
      EXPECT_EQ(steps(), 0u) << "merging the lead into itself changes nothing";
      continue;
    }
    EXPECT_EQ(steps(), 1u);
    editor().undo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), before);
    // Drops the undone step as well, so the next case starts with an empty queue on the restored
    // model.
    editor().undoQueue().clear();
  }
}

TEST_F(LoopEdits, DeleteAllLoopsTakesTheFirstOfEachSelectedWave) {
  selectWaves(*slot, {a, b});
  const std::string before = UndoTest::writerBytes(bank());
  deleteAllLoops(*slot);
  // Only the segment at index 0 goes, whatever its kind: r0 from A, and B's first of five, which
  // leaves four. Both waves change within one step.
  EXPECT_EQ(names(*a), (std::vector<std::string>{"l1", "l2", "s3"}));
  EXPECT_EQ(b->info().loops.size(), 4u);
  EXPECT_EQ(&slot->wave(), a.get()) << "the lead is the lead again";
  EXPECT_EQ(of(pr(1)), (Indices{none, 1, none})) << "its range was the removed r0";
  EXPECT_EQ(steps(), 1u);
  roundTrip(before);
}

TEST_F(LoopEdits, TableSettersKeepSegmentsAndWavesInRange) {
  struct Case {
    const char* what;
    std::function<std::uint32_t(SlotEditor&)> set;
    // What the setter returns: the value after limiting, not the one asked for.
    std::uint32_t answer;
  };
  selectLoops(*slot, {1});
  {
    ProductLock lock(slot->root());
    // The cross-fade starts above zero so that its loss can be seen. The play range is narrowed to
    // 50 to 900, inside the data's end of 1000, so the two limits give different answers.
    a->info().loops[1].xfade = 80;
    a->info().start = 50;
    a->info().end = 900;
  }
  const std::vector<Case> cases = {
      {"a start past the end stops at the end", [](SlotEditor& s) { return setLoopStart(s, 250); }, 200},
      {"a start before the play range starts with it", [](SlotEditor& s) { return setLoopStart(s, 10); }, 50},
      {"an end before the start is the start", [](SlotEditor& s) { return setLoopEnd(s, 20); }, 50},
      {"an end past the play range ends with it", [](SlotEditor& s) { return setLoopEnd(s, 5000); }, 900},
      {"a wave end past the data is the data's end", [](SlotEditor& s) { return setWaveEnd(s, 5000); }, 1000},
      {"a wave end before its start is the start", [](SlotEditor& s) { return setWaveEnd(s, 10); }, 50},
      {"a wave start past its end is the end", [](SlotEditor& s) { return setWaveStart(s, 70); }, 50},
  };
  // The cases build on each other, so their order matters. The segment goes from 100 to 200, to
  // 200 to 200, 50 to 200, 50 to 50 and 50 to 900; then the wave's end goes to 1000 and to 50,
  // which is why a start of 70 is answered with 50.
  for (const Case& c : cases) EXPECT_EQ(c.set(*slot), c.answer) << c.what;
  // The segment was empty on the way and has been widened since, but the cross-fade it lost does
  // not come back.
  EXPECT_EQ(a->info().loops[1].xfade, 0u) << "the empty segment lost its cross-fade";
  slot->waves().clear();
  slot->waves().notify(true);
  // With no wave selected there is no lead to set, and the setter throws instead of returning a
  // value.
  EXPECT_THROW(setWaveStart(*slot, 0), std::out_of_range);
}

} // namespace

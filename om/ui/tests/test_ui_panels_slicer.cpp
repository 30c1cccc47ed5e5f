// The slicer over sox-made waves: the slice run a group plays, each scheme's segment list, the
// regions that replace a run, the other mappings kept on their segments, and undo steps that
// restore the written program exactly.
#include "editortest.h"
#include "undotest.h"

#include <om/ui/core/product.h>
#include <om/ui/panels/regions/slicer.h>

#include <om/model/group.h>
#include <om/model/region.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include <string>
#include <vector>

using namespace OM::Ui;
using ModelTest::seg;
using ModelTest::SegMode;

namespace {

using Segments = std::vector<KVPlug::Wave::Segment>;

// Four slices of 1000 frames and a loop at the end of the list.
Segments fourSlicesAndLoop() {
  // The loop comes last although it starts at frame 500, so slices a to d are indices 0 to 3 and
  // the loop is index 4, the number the fixture gives to its looped region.
  return {seg(0, 1000, SegMode::Slice, "a"), seg(1000, 2000, SegMode::Slice, "b"),
          seg(2000, 3000, SegMode::Slice, "c"), seg(3000, 4000, SegMode::Slice, "d"),
          seg(500, 3500, SegMode::Forward, "loop")};
}

// Builds a region on the wave over keys low to high and all velocities. Here `range` is an index
// into the wave's segment list, so it means something only for the list the wave has at that
// moment.
KVLib::Ref<OM::Region> sliceRegion(const KVLib::Ref<OM::Wave>& wave, int low, int high, std::size_t range) {
  // Keys are narrowed to eight signed bits, so callers must keep them within 0 to 127.
  const Midi::Bounds b{{std::int8_t(low), 0}, {std::int8_t(high), 127}};
  return KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, wave), OM::Mapping::Mode::Auto,
                                    std::nullopt, b, range);
}

// One row describes one group: its regions in list order and the length of the run expected from
// it.
struct RunCase {
  const char* what;
  std::vector<std::pair<int, std::size_t>> regions;  // low key (one key wide; 127 stays 127), range index
  std::size_t run;
};

TEST(SlicerRun, FirstAdjacentRunOfSlices) {
  ModelTest::Builder build;
  auto wave = build.wave("Run:8000");
  // Slices 0-2 and 4-6, a loop at 3 between them (the list sorts by start).
  Segments segs;
  // Starts rise with the index, so sorting by start leaves index 3 the loop and the range numbers
  // in the table stay valid.
  for (std::uint32_t i = 0; i < 7; ++i)
    segs.push_back(seg(i * 1000, i * 1000 + 1000, i == 3 ? SegMode::Forward : SegMode::Slice));
  ModelTest::setSegments(*wave, segs);
  // The skipped-slice row also shows that the first run wins, not the longest: range 0 on key 60
  // stands alone, while ranges 2 and 4 on keys 61 and 62 would make two, since just the loop lies
  // between them. In the last-but-one row key 127 is not followed by key 0, so the count stays 1.
  const std::vector<RunCase> cases = {
      {"keys and segments in step", {{60, 0}, {61, 1}, {62, 2}}, 3},
      {"a key gap ends it", {{60, 0}, {61, 1}, {63, 2}}, 2},
      {"a skipped slice ends it", {{60, 0}, {61, 2}, {62, 4}}, 1},
      {"a loop region is skipped", {{50, 3}, {60, 0}, {61, 1}}, 2},
      {"a loop between the slices does not end it", {{60, 2}, {61, 4}, {62, 5}}, 3},
      {"slices past the keyboard all sit on 127", {{126, 0}, {127, 1}, {127, 2}, {127, 4}}, 4},
      {"nothing after 127 but more 127", {{127, 0}, {0, 1}}, 1},
      {"no slices", {{60, 3}}, 0},
  };
  for (const RunCase& c : cases) {
    auto group = KVLib::makeRef<OM::Group>("G");
    // The low key is passed as both bounds, which makes each region one key wide.
    for (auto [low, range] : c.regions) group->regions.push_back(sliceRegion(wave, low, low, range));
    EXPECT_EQ(Slicer::collectSliceRun(wave, group).size(), c.run) << c.what;
  }
}

// Group G plays slices 0 to 3 on keys 60 to 63, a run the slicer replaces; group H holds one
// region on the loop, which must survive each slicing. Tests compare the written bank before and
// after, so a change outside the groups they look at shows up too.
class SlicerApply : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    wave = build.wave("Loop:44100");
    other = build.wave("kick");
    ModelTest::setSegments(*wave, fourSlicesAndLoop());
    p = build.program({"P", {{"G", "S", {}}, {"H", "S", {}}}});
    auto& g = p->groups[0]->regions;
    for (std::size_t i = 0; i < 4; ++i) g.push_back(sliceRegion(wave, 60 + int(i), 60 + int(i), i));
    // A whole-wave region that loops: no slice, it keeps its loop under the loop's new index.
    looped = sliceRegion(wave, 0, 10, 4);
    looped->setLoop(4);
    p->groups[1]->regions.push_back(looped);
    p->markSaved();
    install(build.bank({{"Perf", {{0, "P"}}}}));
    // The slot is taken from the bank's current performance, so the bank has to be installed
    // first.
    slot = std::make_unique<SlotEditor>(editor(), bank().currentPerformance->slots[0]);
    // The slicer works on the slot's current wave; without this selection apply would change
    // nothing.
    slot->waves().selectAndNotify(bankIndex(wave), true);
    // Steps left from the setup are dropped, so steps() counts what the test itself does.
    editor().undoQueue().clear();
  }
  void TearDown() override {
    // The slot editor was built on the fixture's editor, so it must go before the fixture takes
    // that down.
    slot.reset();
    Fixture::TearDown();
  }
  OM::Bank& bank() { return plugin->editedBank(); }
  // A wave that is not in the bank gives waves.size(), one past the last index, which as a
  // selection means no current wave.
  std::size_t bankIndex(const KVLib::Ref<OM::Wave>& w) {
    auto& waves = bank().waves;
    return std::size_t(std::find(waves.begin(), waves.end(), w) - waves.begin());
  }
  std::string bytes() { return UndoTest::writerBytes(bank()); }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  static SliceParams evenly(int n) {
    SliceParams s;
    s.slices = n;
    return s;
  }
  // Low keys of the slice regions of the group, and whether each plays the next slice.
  static std::vector<int> keys(const OM::Group& g) {
    // Regions are taken in list order, not sorted, so comparing the result checks the order of the
    // new regions as well as their keys.
    std::vector<int> out;
    for (const auto& r : g.regions)
      if (r->isSlice()) out.push_back(r->bounds().low.key);
    return out;
  }
  std::size_t slices() {
    std::size_t n = 0;
    for (const auto& s : wave->info().loops) n += s.isSlice();
    return n;
  }
  // The loop is looked up by mode because its index moves whenever the number of slices before it
  // changes.
  std::size_t loopIndex() {
    const auto& l = wave->info().loops;
    for (std::size_t i = 0; i < l.size(); ++i)
      if (l[i].mode == SegMode::Forward) return i;
    return OM::Mapping::noSegment;
  }

  KVLib::Ref<OM::Wave> wave, other;
  KVLib::Ref<OM::Program> p;
  // Kept as a reference to the same object, so a test can see its loop and range renumbered by
  // apply and put back by undo.
  KVLib::Ref<OM::Region> looped;
  std::unique_ptr<SlotEditor> slot;
};

TEST_F(SlicerApply, EachApplyOneStepAndUndoRestoresTheProgram) {
  Slicer slicer(*slot, Slicer::Scheme::Evenly);
  ASSERT_EQ(slicer.groups().size(), 1u) << "only G plays a slice run";
  std::vector<std::string> states{bytes()};
  // From four slices the counts grow to 8 and 16 and then shrink to 3, so regions are both added
  // and taken away. states[0] is the start and states[i] the bank after the i-th apply.
  for (int n : {8, 16, 3}) {
    slicer.apply(evenly(n));
    states.push_back(bytes());
    EXPECT_EQ(slices(), std::size_t(n));
    ASSERT_EQ(p->groups[0]->regions.size(), std::size_t(n)) << n;
    std::vector<int> expected;
    for (int k = 0; k < n; ++k) expected.push_back(60 + k);
    EXPECT_EQ(keys(*p->groups[0]), expected) << "from the first run region's key on";
    for (int k = 0; k < n; ++k) {
      const auto& r = *p->groups[0]->regions[std::size_t(k)];
      // at() throws on an index past the list, so a range left over from the old segment list
      // fails here.
      EXPECT_TRUE(wave->info().loops.at(r.range()).isSlice());
      if (k > 0) {
        // Starts are compared instead of indices, because the loop may sit between two slices and
        // make their indices differ by more than one.
        EXPECT_LT(wave->info().loops.at(p->groups[0]->regions[std::size_t(k) - 1]->range()).start,
                  wave->info().loops.at(r.range()).start);
      }
    }
    EXPECT_EQ(looped->loop(), loopIndex()) << "the loop stays played under its new index";
    EXPECT_EQ(looped->range(), loopIndex());
  }
  EXPECT_EQ(steps(), 3u);
  // Visits 2, 1, 0: the first undo leads back to the state after the second apply, the last to the
  // untouched program.
  for (std::size_t i = 3; i-- > 0;) {
    editor().undo();
    EXPECT_EQ(bytes(), states[i]) << "undo to state " << i;
  }
  EXPECT_EQ(looped->loop(), 4u);
  for (std::size_t i = 1; i <= 3; ++i) {
    editor().redo();
    EXPECT_EQ(bytes(), states[i]) << "redo to state " << i;
  }
}

TEST_F(SlicerApply, ApplyingInsideOneGestureIsOneStepAndTheNextGestureItsOwn) {
  Slicer slicer(*slot, Slicer::Scheme::Evenly);
  const std::string before = bytes();
  {
    // The gesture lasts as long as this object, so the braces decide which applies share an undo
    // step. Eight applies in two blocks must give two steps, and the last count in each block, 9
    // and then 10, is what remains.
    Editor::Edit gesture(*slot, State::All);
    for (int n = 5; n <= 9; ++n) slicer.apply(evenly(n));
  }
  const std::string first = bytes();
  {
    Editor::Edit gesture(*slot, State::All);
    for (int n = 12; n >= 10; --n) slicer.apply(evenly(n));
  }
  EXPECT_EQ(p->groups[0]->regions.size(), 10u);
  EXPECT_EQ(steps(), 2u);
  editor().undo();
  EXPECT_EQ(bytes(), first) << "the second gesture took its own records";
  EXPECT_EQ(p->groups[0]->regions.size(), 9u);
  editor().undo();
  EXPECT_EQ(bytes(), before);
}

TEST_F(SlicerApply, OtherRegionsStayByIdentityAndNewSlicesFollowThem) {
  // Same bounds as the first run region, another wave: not part of the run.
  auto twin = sliceRegion(other, 60, 60, 0);
  auto low = sliceRegion(other, 20, 40, 0);
  {
    // The lists are changed directly, under the lock and without an undo record; the block ends so
    // that the lock is released before the slicer runs.
    ProductLock lock(slot->root());
    auto& g = p->groups[0]->regions;
    g.insert(g.begin(), twin);
    g.push_back(low);
  }
  Slicer slicer(*slot, Slicer::Scheme::Evenly);
  slicer.apply(evenly(4));
  const auto& g = p->groups[0]->regions;
  ASSERT_EQ(g.size(), 6u);
  EXPECT_EQ(g[0], low) << "kept regions in bounds order";
  EXPECT_EQ(g[1], twin) << "the equal-bounds region of another wave stays";
  // Without kept regions the run would start again on key 60. Here the twin ends on 60 and is last
  // in bounds order, so four slices take 61 to 64.
  EXPECT_EQ(keys(*p->groups[0]), (std::vector<int>{61, 62, 63, 64}))
      << "new slices from the key after the last kept region";
  EXPECT_EQ(g[2]->bounds().low.velocity, 0);
  EXPECT_EQ(g[2]->bounds().high.velocity, 127);
}

TEST_F(SlicerApply, SlicesPastTheKeyboardAreReplacedNotAdded) {
  {
    ProductLock lock(slot->root());
    auto& g = p->groups[0]->regions;
    // The run moves to keys 120 to 123, leaving just eight keys from its start to the top of the
    // keyboard.
    for (std::size_t i = 0; i < 4; ++i) g[i]->setBoundsAndFade({{std::int8_t(120 + i), 0}, {std::int8_t(120 + i), 127}});
  }
  const std::string before = bytes();
  Slicer slicer(*slot, Slicer::Scheme::Evenly);
  // Of 200 slices the first eight take keys 120 to 127 and the other 192 share 127. The next pass
  // must see them all as one run: if it stopped at the first 127, 192 old regions would stay and
  // the group would hold 392.
  for (int pass = 0; pass < 3; ++pass) {
    slicer.apply(evenly(200));
    EXPECT_EQ(p->groups[0]->regions.size(), 200u) << "pass " << pass;
  }
  EXPECT_EQ(p->groups[0]->regions.back()->bounds().low.key, 127);
  for (int i = 0; i < 3; ++i) editor().undo();
  EXPECT_EQ(bytes(), before);
}

TEST_F(SlicerApply, EvenlyKeepsPinnedSlicesAndNoSlicesLeavesOneRegion) {
  Segments segs = fourSlicesAndLoop();
  segs[1].mode = SegMode::PinnedSlice;
  {
    ProductLock lock(slot->root());
    wave->info().loops = segs;
  }
  Slicer slicer(*slot, Slicer::Scheme::Evenly);
  // Asking for zero slices removes a, c and d, which are not pinned.
  slicer.apply(evenly(0));
  const auto& l = wave->info().loops;
  ASSERT_EQ(l.size(), 2u) << "the pinned slice and the loop";
  // The order of the new list is not assumed: the loop starts before the pinned slice, at frame
  // 500 against 1000.
  const std::size_t pinned = l[0] == segs[1] ? 0 : 1;
  EXPECT_EQ(l[pinned], segs[1]);
  // The run becomes one region over the one slice left.
  ASSERT_EQ(p->groups[0]->regions.size(), 1u);
  EXPECT_EQ(p->groups[0]->regions[0]->range(), pinned);
  EXPECT_EQ(p->groups[0]->regions[0]->bounds().low.key, 60);
}

TEST_F(SlicerApply, WithoutACurrentWaveNothingChanges) {
  slot->waves().selectAndNotify(bank().waves.size(), true);
  const std::string before = bytes();
  Slicer slicer(*slot, Slicer::Scheme::Evenly);
  EXPECT_EQ(slicer.wave().get(), OM::Wave::none());
  slicer.apply(evenly(8));
  EXPECT_EQ(bytes(), before);
  // An apply that changes nothing must not leave an empty undo step either.
  EXPECT_EQ(steps(), 0u);
}

TEST_F(SlicerApply, GroupsLaidOutLaterAreFoundAndUndone) {
  Segments segs = fourSlicesAndLoop();
  segs[1].mode = SegMode::PinnedSlice;
  {
    ProductLock lock(slot->root());
    wave->info().loops = segs;
    // G is emptied and H has just its loop region, so no group plays a slice run when the slicer
    // is made.
    p->groups[0]->regions.clear();
  }
  Slicer slicer(*slot, Slicer::Scheme::Evenly);
  EXPECT_TRUE(slicer.groups().empty());
  {
    // Laid out after the slicer was made, on the pinned slice that evenly slicing keeps.
    ProductLock lock(slot->root());
    p->groups[1]->regions.push_back(sliceRegion(wave, 30, 30, 1));
  }
  // Taken after the direct change, which has no undo record; undo can lead back to this state but
  // not to the one before it.
  const std::string laidOut = bytes();
  slicer.apply(evenly(6));
  EXPECT_EQ(slicer.groups().size(), 1u);
  const std::vector<int> k = keys(*p->groups[1]);
  // Compared with the wave's own count instead of 6, because the pinned slice stays in the list
  // besides the even ones.
  ASSERT_EQ(k.size(), slices());
  // The new run does not start at key 30, where the replaced region was: the kept region covers 0
  // to 10, so it begins at 11.
  for (std::size_t i = 0; i < k.size(); ++i) EXPECT_EQ(k[i], 11 + int(i)) << "after the kept region's key 10";
  EXPECT_EQ(p->groups[1]->regions[0], looped);
  EXPECT_EQ(steps(), 1u);
  editor().undo();
  EXPECT_EQ(bytes(), laidOut) << "the found group's regions come back too";
}

// Sounding stretches of 0.2 s between silences of 0.5 s, then a wave of silence.
class SlicerSignals : public SlicerApply {
protected:
  // Runs the recipe, which must write name.wav in the test folder, then makes that wave the bank's
  // last and the slot's current one. Both groups are laid out anew on it, with the same slices,
  // keys and loop as in the base fixture.
  KVLib::Ref<OM::Wave> soxWave(const std::string& name, const std::string& recipe) {
    const std::string file = path(name + ".wav");
    WaveTest::run(recipe + " 2>&1");
    auto w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), *build.context);
    {
      ProductLock lock(slot->root());
      bank().waves.push_back(w);
      ModelTest::setSegments(*w, fourSlicesAndLoop());
      p->groups[0]->regions.clear();
      for (std::size_t i = 0; i < 4; ++i) p->groups[0]->regions.push_back(sliceRegion(w, 60 + int(i), 60 + int(i), i));
      // The member now points to the region on the new wave, so later checks of `looped` concern
      // this wave's loop.
      looped = sliceRegion(w, 0, 10, 4);
      looped->setLoop(4);
      p->groups[1]->regions.assign(1, looped);
    }
    // The wave was added to the bank directly, so the slot is told of the new list before the wave
    // is selected by its index.
    slot->notify(State::WaveList, EditorTags::editChange);
    slot->waves().selectAndNotify(bank().waves.size() - 1, true);
    return w;
  }
  // With -n sox reads no input file, so the effect given in `synth` also sets the length: "trim 0
  // 1" makes one second of silence.
  std::string sox(const std::string& out, const std::string& synth) {
    return "sox -r 44100 -c 1 -n -b 16 '" + path(out + ".wav") + "' " + synth;
  }
  // Three tones of 0.2 s, each after 1.5 s of silence: long enough for the envelope's release.
  KVLib::Ref<OM::Wave> bursts() {
    WaveTest::run(sox("tone", "synth 0.2 sine 440") + " 2>&1");
    WaveTest::run(sox("quiet", "trim 0 1.5") + " 2>&1");
    const std::string t = "'" + path("tone.wav") + "' ", q = "'" + path("quiet.wav") + "' ";
    return soxWave("bursts", "sox " + q + t + q + t + q + t + q + "'" + path("bursts.wav") + "'");
  }
  // In frames at 44100 Hz: the first tone follows 1.5 s of silence, 66150 frames, and each further
  // one comes 1.5 s + 0.2 s later, 66150 + 8820 = 74970. The tones start at 66150, 141120 and
  // 216090.
  static constexpr double first = 66150.0, step = 74970.0;
};

TEST_F(SlicerSignals, EnvelopeFindsTheSoundingStretchesAndDropsLoops) {
  auto w = bursts();
  Slicer slicer(*slot, Slicer::Scheme::Envelope);
  slicer.apply(SliceParams{});
  const auto& l = w->info().loops;
  ASSERT_EQ(l.size(), 3u);
  // Each stretch begins 1.7 s after the one before (the envelope's attack blurs the edge by a
  // few milliseconds).
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(l[i].name, std::to_string(i + 1));
    EXPECT_EQ(l[i].mode, SegMode::Slice);
    // 441 frames are 10 ms.
    EXPECT_NEAR(double(l[i].start), first + step * double(i), 441.0) << i;
  }
  EXPECT_EQ(looped->loop(), OM::Mapping::noSegment) << "the loop is gone";
  EXPECT_EQ(keys(*p->groups[0]), (std::vector<int>{60, 61, 62}));
}

TEST_F(SlicerSignals, BeatWithoutBeatsEmptiesTheList) {
  soxWave("silence", sox("silence", "trim 0 1"));
  Slicer slicer(*slot, Slicer::Scheme::Beat);
  const std::string before = bytes();
  slicer.apply(SliceParams{});
  EXPECT_TRUE(slot->waves().leadItem()->info().loops.empty());
  EXPECT_EQ(looped->loop(), OM::Mapping::noSegment);
  ASSERT_EQ(p->groups[0]->regions.size(), 1u) << "a list without slices still gets one region";
  // The range is 0 even though the list is empty, so here it names no existing segment.
  EXPECT_EQ(p->groups[0]->regions[0]->range(), 0u);
  editor().undo();
  EXPECT_EQ(bytes(), before);
}

TEST_F(SlicerSignals, TransientSlicesWhereAubioHearsOnsets) {
  auto w = bursts();
  Slicer slicer(*slot, Slicer::Scheme::Transient);
  slicer.apply(SliceParams{});
  std::vector<std::uint32_t> starts;
  for (const auto& s : w->info().loops)
    if (s.isSlice()) starts.push_back(s.start);
  // The witness: every onset aubio finds has a slice start near it.
  std::istringstream heard(WaveTest::run("aubioonset -i '" + path("bursts.wav") + "' 2>/dev/null"));
  std::size_t onsets = 0;
  for (double seconds; heard >> seconds;) {
    // 2000 frames are about 45 ms, far before the first tone at 1.5 s.
    if (seconds * 44100.0 < 2000.0) continue;  // aubio marks the very start too
    ++onsets;
    const double frame = seconds * 44100.0;
    // 1024 frames are about 23 ms, small against the 1.7 s between tones, so one slice cannot
    // answer for two of them.
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [&](std::uint32_t s) { return std::abs(double(s) - frame) < 1024.0; }))
        << "no slice near aubio's onset at frame " << frame;
  }
  // If aubioonset is missing or prints nothing, the loop above checks nothing; this count makes
  // the test fail then.
  EXPECT_GE(onsets, 3u);
  // The tones' known positions are a second check that does not depend on what aubio reports.
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [&](std::uint32_t s) {
      return std::abs(double(s) - (first + step * k)) < 1024.0;
    })) << "tone " << k;
  EXPECT_EQ(keys(*p->groups[0]).size(), starts.size());
  // Another threshold picks again from the cached detection; the regions follow.
  SliceParams stricter;
  stricter.onsets.threshold = 50.0f;
  slicer.apply(stricter);
  std::size_t left = 0;
  for (const auto& s : w->info().loops) left += s.isSlice();
  EXPECT_LE(left, starts.size());
  // If the stricter threshold leaves no slice, the group still keeps one region, hence the lower
  // limit of 1.
  EXPECT_EQ(p->groups[0]->regions.size(), std::max<std::size_t>(left, 1));
}

} // namespace

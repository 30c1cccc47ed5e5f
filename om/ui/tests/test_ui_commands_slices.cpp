// The slice commands over a sox-made wave: layout on keys into a new group, waves of slices,
// overlap removal that keeps pinned slices, the pin toggle; each one undo step.
#include "editortest.h"
#include "undotest.h"

#include <om/ui/commands/slices.h>
#include <om/ui/core/product.h>

#include <om/model/group.h>
#include <om/model/region.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace OM::Ui;
using ModelTest::seg;
using ModelTest::SegMode;

namespace {

class SliceCommands : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    wave = build.wave("Beat:10000");
    p = build.program({"P", {{"G", "S", {{"Beat"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    slot = std::make_unique<SlotEditor>(editor(), bank().currentPerformance->slots[0]);
    slot->waves().selectAndNotify(0, true);
  }
  void TearDown() override {
    slot.reset();
    Fixture::TearDown();
  }
  OM::Bank& bank() { return plugin->editedBank(); }
  void segments(std::vector<KVPlug::Wave::Segment> s) {
    ProductLock lock(slot->root());
    ModelTest::setSegments(*wave, s);
    slot->loops().setListAndNotify(&wave->info().loops);
  }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  template <class F> void oneStep(F command) {
    editor().undoQueue().clear();
    const std::string before = UndoTest::writerBytes(bank());
    command();
    ASSERT_EQ(steps(), 1u);
    const std::string after = UndoTest::writerBytes(bank());
    EXPECT_NE(after, before);
    editor().undo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), before);
    editor().redo();
    EXPECT_EQ(UndoTest::writerBytes(bank()), after);
  }

  KVLib::Ref<OM::Wave> wave;
  KVLib::Ref<OM::Program> p;
  std::unique_ptr<SlotEditor> slot;
};

TEST_F(SliceCommands, OverlapGoesButPinnedSlicesStay) {
  {
    ProductLock lock(slot->root());
    wave->info().end = 800;
  }
  segments({seg(0, 500, SegMode::Slice), seg(100, 200, SegMode::Forward), seg(400, 900, SegMode::Slice)});
  oneStep([&] { removeSliceOverlap(*slot); });
  const auto& l = wave->info().loops;
  EXPECT_EQ(l[0].end, 400u);
  EXPECT_EQ(l[1].end, 200u) << "a loop is no slice";
  EXPECT_EQ(l[2].end, 800u) << "within the play range";
  segments({seg(0, 500, SegMode::Slice), seg(300, 700, SegMode::PinnedSlice)});
  oneStep([&] { removeSliceOverlap(*slot); });
  EXPECT_EQ(l[0].end, 300u);
  EXPECT_EQ(l[1].end, 700u) << "pinned";
}

TEST_F(SliceCommands, PinToggleAndWavesOfSlices) {
  segments({seg(0, 1000, SegMode::Slice), seg(1000, 3000, SegMode::Slice), seg(0, 10000, SegMode::Forward)});
  slot->loops().selectAndNotify(1, true);
  oneStep([&] { setSlicePinned(*slot, true); });
  EXPECT_EQ(wave->info().loops[1].mode, SegMode::PinnedSlice);
  slot->loops().selectAndNotify(2, true);
  editor().undoQueue().clear();
  setSlicePinned(*slot, true);
  EXPECT_EQ(steps(), 0u) << "a loop cannot be pinned";

  oneStep([&] { slicesToWaves(*slot); });
  ASSERT_EQ(bank().waves.size(), 3u);
  EXPECT_EQ(bank().waves[1]->info().frames, 1000u);
  EXPECT_EQ(bank().waves[2]->info().frames, 2000u);
  EXPECT_EQ(bank().waves[2]->name(), "Beat (2)");
}

TEST_F(SliceCommands, LayoutMakesAGroupOfOneRegionPerSlice) {
  std::vector<KVPlug::Wave::Segment> s;
  for (std::uint32_t i = 0; i < 80; ++i) s.push_back(seg(i * 100, i * 100 + 100, SegMode::Slice));
  s.push_back(seg(0, 8000, SegMode::Forward));
  segments(s);
  oneStep([&] { layoutSlices(*slot); });
  ASSERT_EQ(p->groups.size(), 2u);
  const OM::Group& g = *p->groups[1];
  EXPECT_EQ(g.name, "Beat");
  ASSERT_EQ(g.regions.size(), 80u);
  EXPECT_EQ(g.regions[0]->bounds().low.key, 36) << "80 slices fit from two octaves down";
  EXPECT_EQ(g.regions[79]->bounds().low.key, 115);
  EXPECT_EQ(g.regions[5]->range(), 5u);
  EXPECT_EQ(g.regions[5]->wave(), wave.get());
}

} // namespace

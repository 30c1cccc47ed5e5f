// The slot editor keeps the slot's program, group, sound, region, wave, loop, matrix, cell and
// modulation row consistent: while the user clicks (each choice moves the ones below it) and
// while the model changes under it (the editor's events). Empty selections read as the model's
// placeholders; previews of waves go through the plug-in.
#include "editortest.h"

#include <om/ui/core/product.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::CellSelection;
using OM::Ui::SlotEditor;
namespace Tags = OM::Ui::EditorTags;

namespace {

class Slots : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    loopy = build.wave("loopy");
    ModelTest::setSegments(*loopy, {ModelTest::seg(100, 200, ModelTest::SegMode::None, "once"),
                                    ModelTest::seg(300, 600, ModelTest::SegMode::Forward, "loop")});
    build.matrix({"M", 2, 1, {"c1", "c2"}});
    p = build.program({"P",
                       {{"G0", "S0", {{"kick", 0, 63}, {"loopy", 64, 127}}},
                        {"G1", "S1", {{"matrix:M"}}},
                        {"G2", "", {{"plain"}}}}});
    q = build.program({"Q", {{"Q0", "T1", {{"snare"}}}, {"Q1", "T0", {{"snare"}}}}});
    std::swap(q->soundShapes[0], q->soundShapes[1]);  // group 0 plays the second shape
    install(build.bank({{"Perf", {{0, "P"}, {1, "Q"}}}}));
    calls.clear();
  }
  KVLib::Ref<OM::ProgramSlot> slot(std::size_t i) { return plugin->bank().currentPerformance->slots.at(i); }

  KVLib::Ref<OM::Wave> loopy;
  KVLib::Ref<OM::Program> p, q;
};

TEST_F(Slots, ANewSlotEditorStartsAtGroupZeroAndSoundZero) {
  SlotEditor se(editor(), slot(0));
  EXPECT_EQ(&se.program(), p.get());
  EXPECT_EQ(se.programs().leadItem(), p.get());
  EXPECT_EQ(se.groups().indices(), (std::set<std::size_t>{0}));
  EXPECT_EQ(&se.group(), p->groups[0].get());
  EXPECT_EQ(&se.sound(), p->soundShapes[0].get());
  EXPECT_EQ(se.regions().list(), &p->groups[0]->regions);
  EXPECT_EQ(&se.region(), OM::Region::none()) << "no region yet, the placeholder, never null";
  EXPECT_EQ(&se.wave(), OM::Wave::none());
  EXPECT_EQ(&se.matrix(), OM::WaveMatrix::none());
  EXPECT_EQ(se.cells().cells(), (std::set<CellSelection::Cell>{{0, 0}}));
  EXPECT_EQ(se.modEntries().list(), &p->soundShapes[0]->modulation);
  EXPECT_EQ(editor().slotEditor(), &se);
  EXPECT_EQ(se.get(), p->soundShapes[0].get()) << "automation edits the current sound";
}

TEST_F(Slots, AProgramChangeSelectsSoundZeroWhateverGroupZeroPlays) {
  SlotEditor se(editor(), slot(0));
  se.programs().selectItem(q.get(), true);
  EXPECT_EQ(slot(0)->program.get(), q.get()) << "the slot plays the chosen program";
  EXPECT_EQ(&se.group(), q->groups[0].get());
  EXPECT_EQ(&se.sound(), q->soundShapes[0].get());
  EXPECT_NE(q->groups[0]->sound.get(), q->soundShapes[0].get());
  EXPECT_EQ(editor().undoQueue().size(), 0u) << "assigning the program is no undo step";
  // Choosing the group again moves the sound to the group's own.
  se.groups().selectAndNotify(1, true);
  se.groups().selectAndNotify(0, true);
  EXPECT_EQ(&se.sound(), q->groups[0]->sound.get());
}

TEST_F(Slots, ARegionMovesTheWaveLoopAndMatrix) {
  SlotEditor se(editor(), slot(0));
  se.regions().selectAndNotify(1, true);  // loopy
  EXPECT_EQ(&se.wave(), loopy.get());
  EXPECT_EQ(se.loops().list(), &loopy->info().loops);
  EXPECT_EQ(se.loops().indices(), (std::set<std::size_t>{1})) << "the region's loop";
  se.groups().selectAndNotify(1, true);
  EXPECT_EQ(se.regions().list(), &p->groups[1]->regions);
  se.cells().selectAndNotify({1, 0}, true);
  se.regions().selectAndNotify(0, true);  // plays the matrix
  EXPECT_EQ(&se.matrix(), build.matrices["M"].get());
  EXPECT_EQ(se.cells().cells(), (std::set<CellSelection::Cell>{{0, 0}})) << "a new matrix starts at its first cell";
  EXPECT_EQ(&se.wave(), build.waves["c1"].get()) << "the cell's wave";
  se.cells().selectAndNotify({1, 0}, true);
  EXPECT_EQ(&se.wave(), build.waves["c2"].get());
}

TEST_F(Slots, AGroupMovesTheSoundOnlyToOneInTheList) {
  SlotEditor se(editor(), slot(0));
  se.sounds().selectAndNotify(1, true);
  se.groups().selectAndNotify(2, true);  // no sound of its own
  EXPECT_EQ(&se.sound(), p->soundShapes[1].get()) << "left as it was";
  p->groups[0]->sound = KVLib::makeRef<OM::SoundParams>("stranger");
  se.groups().selectAndNotify(0, true);
  EXPECT_TRUE(se.sounds().empty());
  EXPECT_EQ(&se.sound(), OM::SoundParams::none());
  EXPECT_EQ(se.get(), OM::SoundParams::none());
}

TEST_F(Slots, AWaveWithSegmentsSelectsItsFirstOne) {
  SlotEditor se(editor(), slot(0));
  const auto& waves = plugin->bank().waves;
  auto indexOf = [&](const OM::Wave* w) { return se.waves().indexOf(w); };
  se.waves().selectAndNotify(indexOf(build.waves["plain"].get()), true);
  EXPECT_TRUE(se.loops().empty());
  se.waves().selectAndNotify(indexOf(loopy.get()), true);
  EXPECT_EQ(se.loops().indices(), (std::set<std::size_t>{0}));
  EXPECT_LT(indexOf(loopy.get()), waves.size());
}

TEST_F(Slots, OnlyTheEndOfAnEditResynchronises) {
  SlotEditor se(editor(), slot(0));
  se.waves().selectAndNotify(plugin->bank().waves.size() - 1, true);
  {
    OM::Ui::ProductLock lock(*plugin->editorUi());
    plugin->editedBank().waves.pop_back();
  }
  editor().notify(State::WaveList, Tags::editBegin);
  EXPECT_EQ(se.waves().lead(), plugin->bank().waves.size()) << "a begin changes nothing";
  editor().notify(State::WaveList, Tags::editEnd);
  EXPECT_EQ(se.waves().lead(), plugin->bank().waves.size() - 1) << "the new last wave";
}

TEST_F(Slots, ABankChangeResynchronisesWavesMatricesAndTheProgramInOrder) {
  SlotEditor se(editor(), slot(0));
  se.waves().selectAndNotify(0, true);
  se.matrices().selectAndNotify(0, true);
  std::vector<std::string> order;
  std::vector<KVLib::NotificationBinder::Handle> hs;
  hs.emplace_back(se.waves().listeners().bind([&] { order.push_back("waves"); }));
  hs.emplace_back(se.matrices().listeners().bind([&] { order.push_back("matrices"); }));
  hs.emplace_back(se.programs().listeners().bind([&] { order.push_back("programs"); }));
  hs.emplace_back(se.groups().listeners().bind([&] { order.push_back("groups"); }));
  // The same items in a newly installed bank: the selections start again from the slot's program.
  OM::Bank again = plugin->bank();
  plugin->loadBank(again, true, false);
  EXPECT_EQ(order, (std::vector<std::string>{"waves", "matrices", "programs"}));
  EXPECT_TRUE(se.waves().empty());
  EXPECT_EQ(se.programs().leadItem(), p.get());
}

TEST_F(Slots, TheHostHearsOfTheSlotsUnit) {
  SlotEditor se(editor(), slot(1));
  editor().notify(State::ProgramSlot, Tags::editChange);
  editor().notify(State::RegionList, Tags::editChange);
  EXPECT_EQ(calls.take(), (std::vector<std::string>{"unitProgramChanged 1", "unitProgramListChanged 0"}));
  SlotEditor outside(editor(), KVLib::makeRef<OM::ProgramSlot>(3, p, 0));
  EXPECT_EQ(outside.unit(), -1);
  calls.clear();
  editor().notify(State::ProgramSlot, Tags::editChange);
  EXPECT_EQ(calls.take(), (std::vector<std::string>{"unitProgramChanged 1", "unitProgramChanged -1"}));
}

TEST_F(Slots, APreviewWithoutALoopIndexPlaysTheWholeWave) {
  SlotEditor se(editor(), slot(0));
  se.regions().selectAndNotify(1, true);
  ASSERT_FALSE(se.loops().empty());
  const std::uint32_t before = shared().changeCounter();
  int done = 0;
  se.begin_preview(loopy, [&] { ++done; });
  EXPECT_TRUE(se.previewing());
  EXPECT_EQ(se.previewWave().get(), loopy.get());
  EXPECT_EQ(shared().changeCounter(), before + 1);
  host->block(256);
  host->block(256);
  // 512 frames at 48 kHz of a 44.1 kHz wave: past frame 200, where segment 0 would have ended.
  EXPECT_EQ(plugin->previewPosition(), 512 * 44100 / 48000);
  for (int i = 0; i < 3; ++i) host->block(256);
  tick();
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(se.previewing());
  EXPECT_EQ(se.previewWave().get(), nullptr);
  EXPECT_EQ(shared().changeCounter(), before + 2);
  // With the segment's index, only its range plays.
  se.begin_preview(loopy, {}, std::nullopt, 0);
  host->block(256);
  tick();
  EXPECT_FALSE(se.previewing());
}

} // namespace

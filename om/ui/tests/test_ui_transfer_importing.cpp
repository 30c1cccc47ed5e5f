// Dropped or pasted objects arrive as copies in the receiving bank: what the bank lists is
// reused, the rest is copied in undoable steps; the source is never shared or changed.
#include "editortest.h"

#include <om/ui/transfer/importing.h>

#include <om/ui/core/sloteditor.h>

#include <om/model/bank.h>
#include <om/model/performance.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using OM::Ui::Editor;

template <class T> bool lists(const std::vector<KVLib::Ref<T>>& list, const T* item) {
  for (const auto& r : list)
    if (r.get() == item) return true;
  return false;
}

class Importing : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    program("P");
    build.matrix({"M", 2, 1, {"kick", "snare"}});
    auto bank = build.bank({{"Live", {{0, "P"}}}});
    bank->addWaveMatrix(build.matrices.at("M"));
    install(bank);
    // Objects of another instance: never in this bank.
    other.program({"O", {{"OG", "OS", {{"tom", 0, 127}}}}});
    other.matrix({"OM", 2, 1, {"tom", "hat"}});
  }
  const OM::Bank& bank() { return editor().bank(); }
  OM::Program& ours() { return *bank().programs.at(0); }
  std::size_t steps() { return editor().undoQueue().position(); }
  ModelTest::Builder other;
};

TEST_F(Importing, PlaceholdersStayThemselves) {
  EXPECT_EQ(OM::Ui::importWave(editor(), OM::Wave::none()).get(), OM::Wave::none());
  EXPECT_EQ(OM::Ui::importMatrix(editor(), OM::WaveMatrix::none()).get(), OM::WaveMatrix::none());
  EXPECT_EQ(OM::Ui::importSoundParams(OM::SoundParams::none()).get(), OM::SoundParams::none());
  EXPECT_EQ(OM::Ui::importRegion(editor(), OM::Region::none()).get(), OM::Region::none());
  EXPECT_EQ(OM::Ui::importProgram(editor(), OM::Program::none()).get(), OM::Program::none());
  EXPECT_EQ(OM::Ui::importProgramSlot(editor(), OM::ProgramSlot::none()).get(), OM::ProgramSlot::none());
  OM::Ui::SlotEditor se(editor(), bank().currentPerformance->slots.at(0));
  EXPECT_EQ(OM::Ui::importGroup(se, OM::Group::none()).get(), OM::Group::none());
  EXPECT_TRUE(bank().waves.size() == 2u) << "nothing joined the bank";
}

TEST_F(Importing, AMatrixOfThisBankKeepsItsWavesAnotherOnesGetsNewOnes) {
  OM::WaveMatrix* mine = bank().waveMatrices.at(0).get();
  auto copy = OM::Ui::importMatrix(editor(), mine);
  EXPECT_NE(copy.get(), mine);
  EXPECT_EQ(copy->cells()[0].wave(), mine->cells()[0].wave());

  OM::WaveMatrix* theirs = other.matrices.at("OM").get();
  auto imported = OM::Ui::importMatrix(editor(), theirs);
  for (std::size_t i = 0; i < 2; ++i) {
    OM::Wave* was = theirs->cells()[i].wave();
    OM::Wave* now = imported->cells()[i].wave();
    EXPECT_NE(now, was);
    EXPECT_EQ(now->source(), was->source()) << "the same sample data";
    EXPECT_EQ(now->name(), was->name());
    EXPECT_EQ(now->url(), was->url());
  }
  EXPECT_EQ(bank().waves.size(), 2u) << "importing adds nothing";

  const std::size_t before = steps();
  const OM::Mapping::Source ensured = OM::Ui::ensureMatrix(editor(), theirs);
  EXPECT_TRUE(lists(bank().waveMatrices, std::get<1>(ensured).get()));
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(OM::Ui::ensureMatrix(editor(), mine).index(), 1u);
  EXPECT_EQ(std::get<1>(OM::Ui::ensureMatrix(editor(), mine)).get(), mine) << "listed: itself";
  editor().undo();
  EXPECT_EQ(bank().waveMatrices.size(), 1u);
}

TEST_F(Importing, ARegionOfAnotherInstanceBringsACopyOfItsWaveEachTime) {
  OM::Region* theirs = other.programs.at("O")->groups.at(0)->regions.at(0).get();
  const std::size_t before = steps();
  auto first = OM::Ui::importRegion(editor(), theirs);
  auto second = OM::Ui::importRegion(editor(), theirs);
  EXPECT_EQ(bank().waves.size(), 4u);
  EXPECT_NE(first->wave(), theirs->wave());
  EXPECT_NE(first->wave(), second->wave()) << "the bank lists the copy, not their wave";
  EXPECT_TRUE(lists(bank().waves, first->wave()));
  EXPECT_EQ(steps(), before + 2);

  // A region of this bank plays the bank's own wave.
  OM::Region* mine = ours().groups.at(0)->regions.at(0).get();
  auto again = OM::Ui::importRegion(editor(), mine);
  EXPECT_NE(again.get(), mine);
  EXPECT_EQ(again->wave(), mine->wave());
  EXPECT_EQ(bank().waves.size(), 4u);
}

TEST_F(Importing, ASlotReusesAListedProgramElseBringsAFreshOne) {
  OM::ProgramSlot* mine = bank().currentPerformance->slots.at(0).get();
  auto copy = OM::Ui::importProgramSlot(editor(), mine);
  EXPECT_NE(copy.get(), mine);
  EXPECT_EQ(copy->program.get(), mine->program.get());
  EXPECT_EQ(bank().programs.size(), 1u);

  OM::Program& source = *other.programs.at("O");
  auto theirs = KVLib::makeRef<OM::ProgramSlot>(3, KVLib::Ref<OM::Program>(&source), 0);
  const std::size_t before = steps();
  auto imported = OM::Ui::importProgramSlot(editor(), theirs.get());
  ASSERT_EQ(bank().programs.size(), 2u);
  OM::Program& fresh = *imported->program;
  EXPECT_EQ(bank().programs.at(1).get(), &fresh);
  EXPECT_NE(&fresh, &source);
  ASSERT_EQ(fresh.groups.size(), 1u);
  ASSERT_EQ(fresh.soundShapes.size(), 1u);
  EXPECT_NE(fresh.groups[0].get(), source.groups[0].get());
  EXPECT_NE(fresh.soundShapes[0].get(), source.soundShapes[0].get());
  EXPECT_EQ(fresh.groups[0]->sound.get(), fresh.soundShapes[0].get()) << "the group plays its set's copy";
  EXPECT_NE(fresh.groups[0]->regions[0].get(), source.groups[0]->regions[0].get());
  EXPECT_TRUE(lists(bank().waves, fresh.groups[0]->regions[0]->wave()));

  // Editing the copy leaves the source.
  fresh.groups[0]->name = "edited";
  fresh.soundShapes[0]->name = "edited";
  fresh.groups[0]->regions[0]->setFadeLowKey(20);
  EXPECT_EQ(source.groups[0]->name, "OG");
  EXPECT_EQ(source.soundShapes[0]->name, "OS");
  EXPECT_EQ(imported->channel, theirs->channel);

  editor().undo();
  EXPECT_EQ(bank().programs.size(), 1u);
  EXPECT_LT(steps(), before + 2);
}

TEST_F(Importing, AGroupSharesASetItsProgramListsElseTheListGrows) {
  OM::Ui::SlotEditor se(editor(), bank().currentPerformance->slots.at(0));
  OM::Group* mine = ours().groups.at(0).get();
  auto copy = OM::Ui::importGroup(se, mine);
  EXPECT_EQ(copy->sound.get(), mine->sound.get());
  EXPECT_EQ(ours().soundShapes.size(), 1u);

  OM::Group* theirs = other.programs.at("O")->groups.at(0).get();
  const std::size_t before = steps();
  auto imported = OM::Ui::importGroup(se, theirs);
  ASSERT_EQ(ours().soundShapes.size(), 2u);
  EXPECT_EQ(ours().soundShapes[1].get(), imported->sound.get());
  EXPECT_NE(imported->sound.get(), theirs->sound.get());
  EXPECT_GT(steps(), before);
  editor().undo();
  EXPECT_EQ(ours().soundShapes.size(), 1u);

  // A group without a set gets none.
  auto bare = KVLib::makeRef<OM::Group>("bare");
  bare->sound = nullptr;
  EXPECT_FALSE(OM::Ui::importGroup(se, bare.get())->sound);
}

} // namespace

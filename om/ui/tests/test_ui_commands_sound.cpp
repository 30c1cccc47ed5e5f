// A sound's parameters pasted into another: the copy is made before the plug-in mutex and only
// traded under it, and the selected regions recorded beside it are copied without it, so the
// mutex is held without a single allocation or release; the target keeps its name and
// identifier; one undo step takes it all back.
#include "alloccount.h"
#include "editortest.h"

#include <om/ui/commands/sound.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/region.h>
#include <om/model/program.h>
#include <om/model/soundshape.h>

#include <omengine/insert.h>

#include <memory>
#include <string>

namespace {

using OM::Ui::SlotEditor;

const KVPlug::PluginMutex* g_watched = nullptr;
bool underTheMutex() noexcept { return g_watched && g_watched->heldByThisThread(); }

class SoundPaste : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    build.program({"Keys", {{"A", "S", {{"kick", 0, 63}}}, {"B", "T", {{"snare", 64, 127}}}}});
    install(build.bank({{"P1", {{0, "Keys"}}}}));
    slot = std::make_unique<SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots[0]);
    slot->sounds().selectAndNotify(0, true);
    // The selected regions are recorded beside the sound; one has offsets of its own.
    OM::Group& group = *plugin->editedBank().programs.at(0)->groups.at(0);
    group.regions.at(0)->setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
    slot->groups().selectAndNotify(0, true);
    slot->regions().select(0, false);
    slot->regions().notify(true);
    g_watched = &plugin->mutex;
  }
  void TearDown() override {
    g_watched = nullptr;
    slot.reset();
    Fixture::TearDown();
  }
  static const OMEngine::SoundParameters& values(const OM::SoundParams& s) { return s; }

  std::unique_ptr<SlotEditor> slot;
};

TEST_F(SoundPaste, TradesUnderTheMutexWithoutMakingOrFreeingAnythingAndIsOneStep) {
  OM::SoundParams& target = slot->sound();
  // What the paste replaces owns memory: an insert unit of its own.
  target.insert.setType(OMEngine::Insert::Type::Flanger);
  const OM::SoundParams before = target;
  OM::SoundParams from("from");
  from.volume = 0.25f;
  from.pan = -0.5f;
  from.aeg.time[0] = 12.0f;
  from.filter1.cutoff = 800;
  from.insert.setType(OMEngine::Insert::Type::Chorus);
  from.modulation[0] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source::Velocity,
                                                   OMEngine::Modulation::Dest::Pitch, 0.5f, false);
  const std::size_t steps = slot->undoQueue().size();

  AllocationCount::start(AllocationCount::Threads::All, underTheMutex);
  OM::Ui::pasteSoundParameters(*slot, target, from);
  AllocationCount::stop(AllocationCount::Threads::All);
  EXPECT_EQ(AllocationCount::allocations.load(), 0) << "made under the mutex";
  EXPECT_EQ(AllocationCount::frees.load(), 0) << "released under the mutex";

  EXPECT_EQ(values(target), values(from));
  EXPECT_EQ(target.modulation, from.modulation);
  EXPECT_EQ(target.name, before.name) << "the sound keeps its name";
  EXPECT_EQ(target.id, before.id) << "and its identifier";
  EXPECT_EQ(from.insert.type(), OMEngine::Insert::Type::Chorus) << "the source is left as it was";
  ASSERT_EQ(slot->undoQueue().size(), steps + 1) << "one step";

  slot->undo();
  EXPECT_EQ(values(target), values(before));
  EXPECT_EQ(target.modulation, before.modulation);
  slot->redo();
  EXPECT_EQ(values(target), values(from));

  // A sound pasted into itself: nothing, no step.
  OM::Ui::pasteSoundParameters(*slot, target, target);
  EXPECT_EQ(slot->undoQueue().size(), steps + 1);
}

} // namespace

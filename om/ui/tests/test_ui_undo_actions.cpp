// The undo actions one by one: labels, failures that must change nothing, the cases the
// snapshots must get right, and automation's assignments as undo steps.
#include "editortest.h"
#include "undotest.h"

#include <om/ui/core/product.h>
#include <om/ui/undo/copyitems.h>
#include <om/ui/undo/copylist.h>
#include <om/ui/undo/mappings.h>
#include <om/ui/undo/snapshots.h>

#include <om/automation/automation.h>
#include <om/automation/automationkeys.h>
#include <om/automation/mappingkey.h>

#include <system_error>

namespace {

using OM::Ui::State;
using EditorTest::Editor;

class UndoActions : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    // Streamed from disk, a buffer starts where the region's range does: the checks show.
    build.context->threshold = 256;
    ModelTest::setSegments(*build.wave("w1:2000"), {ModelTest::seg(0, 500, ModelTest::SegMode::Forward, "a"),
                                                    ModelTest::seg(500, 1500, ModelTest::SegMode::Forward, "b")});
    build.program({"P", {{"G1", "S1", {{"w1", 0, 63, 0, 127, OM::Mapping::Mode::DFD}, {"w1", 64, 127, 0, 127, OM::Mapping::Mode::DFD}}}, {"G2", "S2", {{"w2:2000", 0, 127}}}}});
    build.programs.at("P")->groups[0]->regions[0]->setRange(0);
    build.programs.at("P")->groups[0]->regions[0]->sourceChanged();
    auto bank = build.bank({{"Perf", {{0, "P"}}}});
    install(bank);
    UndoTest::clearCounts(bank_());
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), bank_().currentPerformance->slots[0]);
  }
  void TearDown() override {
    slot.reset();
    Fixture::TearDown();
  }

  OM::Bank& bank_() { return plugin->editedBank(); }
  OM::Program& program() { return slot->program(); }
  OM::Group& group(std::size_t i) { return *program().groups.at(i); }
  std::string bytes() { return UndoTest::writerBytes(bank_()); }
  KVUi::Undo::Queue& queue() { return editor().undoQueue(); }

  template <class F> void edit(State s, F change, Editor* on = nullptr) {
    Editor::Edit e(on ? *on : *slot, s);
    OM::Ui::ProductLock lock(slot->root());
    change();
  }
  void selectGroups(std::initializer_list<std::size_t> indices) {
    slot->groups().clearAndNotify();
    for (std::size_t i : indices) slot->groups().selectAndNotify(i, false);
  }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
};

// The names in the undo menu, one per kind of action.
TEST_F(UndoActions, LabelsOfEveryAction) {
  using namespace OM::Ui;
  auto& b = bank_();
  auto& p = program();
  auto items = [&](auto tag, auto acc) {
    using T = decltype(tag);
    using Acc = decltype(acc);
    std::vector<Acc> empty;
    return CopyItems<T, Acc>(*slot, State::All, empty.begin(), empty.end()).name();
  };
  sharedState(editor()).effectSelection().selectAndNotify(0, true);
  const std::vector<KVLib::Ref<OM::Group>> noGroups;
  const std::pair<std::string, std::string> cases[] = {
      {items(OM::BankParams{}, (OM::BankParams*)nullptr), "Edit BankParams"},
      {items(OM::SettingsBase{}, (OM::SettingsBase*)nullptr), "Edit SettingsBase"},
      {items(OM::XCtrl{}, (OM::XCtrl*)nullptr), "Edit XControl"},
      {items(KVUi::Color{}, (KVUi::Color*)nullptr), "Edit Color"},
      {items(float{}, (float*)nullptr), "Edit simple_bounds<float,0,1,0> >"},
      {items(ItemName<OM::Group>{}, KVLib::Ref<OM::Group>{}), "Edit Group>"},
      {items(ItemName<OM::SoundParams>{}, KVLib::Ref<OM::SoundParams>{}), "Edit SoundParams>"},
      {items(GroupParamsImpl{}, KVLib::Ref<OM::Group>{}), "Edit GroupParamsImpl"},
      {items(KeySwitchValue{}, KVLib::Ref<OM::Group>{}), "Edit KeySwitch> >"},
      {items(KVPlug::Wave::DataInfo{}, InfoWrapper{}), "Edit DataInfo"},
      {items(KVPlug::Wave::Info{}, InfoWrapper{}), "Edit Info"},
      {items(KVPlug::Wave::Segment{}, SegmentAt{}), "Edit Segment"},
      {CopyList<KVLib::Ref<OM::Performance>, OM::Bank>(editor(), State::All, b.performances, b).name(), "Edit Performances"},
      {CopyList<KVLib::Ref<OM::ProgramSlot>, OM::Performance>::label(), "Edit ProgramSlots"},
      {CopyList<KVLib::Ref<OM::Program>, OM::Bank>::label(), "Edit Programs"},
      {CopyList<KVLib::Ref<OM::Wave>, OM::Bank>::label(), "Edit Waves"},
      {CopyList<KVLib::Ref<OM::WaveMatrix>, OM::Bank>::label(), "Edit WaveMatrixs"},
      {CopyList<KVLib::Ref<OM::Place>, OM::Settings>::label(), "Edit Places"},
      {CopyList<KVLib::Ref<OM::Group>, OM::Program>(*slot, State::All, p.groups, p).name(), "Edit Groups"},
      {CopyList<KVLib::Ref<OM::SoundParams>, OM::Program>::label(), "Edit SoundParamss"},
      {CopyList<KVLib::Ref<OM::Region>, OM::Group>::label(), "Edit Regions"},
      {CopyList<KVPlug::Wave::Segment, OM::Wave>::label(), "Edit Segments"},
      {items(OM::Mapping{}, AnyMapping{}), "Edit Mapping"},
      {CopyItems<OM::Group, KVLib::Ref<OM::Group>>(*slot, State::All, noGroups.begin(), noGroups.end()).name(), "Edit Group"},
      {items(std::vector<KVLib::Ref<OM::Region>>{}, (std::vector<KVLib::Ref<OM::Region>>*)nullptr), "Edit Regions"},
      {items(OM::Group::Regions{}, RegionListAt{}), "Edit Regions"},
      {CopyArp(*slot).name(), "Arpeggiator settings"},
      {CopyEffectParams(editor()).name(), "Effect parameters"},
      {CopyMappings(editor()).name(), "Automation Mapping"},
      {CopyModEntry(*slot, State::SoundModulation, *p.soundShapes[0]).name(), "Modulation parameters"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  // The whole-item kinds, through an edit each.
  const struct {
    State state;
    std::function<void()> change;
    std::string want;
  } steps[] = {
      {State::ProgramSlot, [&] { slot->slot().name += "x"; }, "Edit ProgramSlot"},
      {State::Program, [&] { program().bounds.high.key = 100; }, "Edit Program"},
      {State::RegionMapping, [&] { slot->region().setLowKey(5); }, "Edit Region"},
      {State::Wave, [&] { slot->wave().setName("renamed"); }, "Edit Wave"},
      {State::SoundParams, [&] { slot->sound().volume = 0.25f; }, "Edit SoundParameters"},
  };
  slot->programs().selectAndNotify(0, true);
  selectGroups({0});
  slot->regions().selectAndNotify(0, true);
  slot->waves().selectAndNotify(0, true);
  slot->sounds().selectAndNotify(0, true);
  for (const auto& [state, change, want] : steps) {
    const std::size_t before = queue().size();
    edit(state, change);
    EXPECT_EQ(queue().size(), before + 1) << want;
    EXPECT_EQ(queue().undoName(), want);
  }
}

// Whole groups and region lists, recorded by the commands that replace them, swap back.
TEST_F(UndoActions, WholeGroupsAndRegionListsSwapBack) {
  using namespace OM::Ui;
  const std::string before = bytes();
  {
    Editor::Edit e(*slot, State::All);
    const std::vector<KVLib::Ref<OM::Group>> groups{program().groups[0]};
    addNew<CopyItems<OM::Group, KVLib::Ref<OM::Group>>>(*slot, *slot, State::All, groups.begin(), groups.end());
    std::vector<std::vector<KVLib::Ref<OM::Region>>*> lists{&group(1).regions};
    addNew<CopyItems<std::vector<KVLib::Ref<OM::Region>>, std::vector<KVLib::Ref<OM::Region>>*>>(
        *slot, *slot, State::All, lists.begin(), lists.end());
    ProductLock lock(slot->root());
    group(0).name = "renamed";
    group(0).regions.pop_back();
    group(1).regions.push_back(group(1).regions.front());
  }
  ASSERT_EQ(queue().size(), 1u);
  const std::string after = bytes();
  EXPECT_NE(after, before);
  editor().undo();
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(group(0).regions.size(), 2u);
  editor().redo();
  EXPECT_EQ(bytes(), after);
  // Nothing changed: no step.
  queue().clear();
  {
    Editor::Edit e(*slot, State::All);
    std::vector<std::vector<KVLib::Ref<OM::Region>>*> lists{&group(1).regions};
    addNew<CopyItems<std::vector<KVLib::Ref<OM::Region>>, std::vector<KVLib::Ref<OM::Region>>*>>(
        *slot, *slot, State::All, lists.begin(), lists.end());
  }
  EXPECT_EQ(queue().size(), 0u);
}

// The region-list record holds its groups: undone after the group left the program (and every
// other holder let go) it writes into the group's own list, not freed memory; the regions that
// leave a list stop sounding; an unchanged list is no step.
TEST_F(UndoActions, RegionListRecordHoldsItsGroups) {
  using namespace OM::Ui;
  OM::Wave& w2 = *build.waves.at("w2");
  auto playing = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < plugin->voiceTable().size(); ++i) n += plugin->isVoicePlaying(i, &w2);
    return n;
  };
  KVLib::Ref<OM::Region> kept = group(1).regions[0];
  auto fresh = KVLib::makeRef<OM::Region>(*group(0).regions[0]);
  host->block(64, {KVPlug::MidiEvent(0x90, 0, 60, 100)});
  ASSERT_GT(playing(), 0u);
  {
    Editor::Edit e(*slot, State::All);
    const std::vector<RegionListAt> lists{{program().groups[1]}};
    addNew<RegionListRecord>(*slot, *slot, State::RegionList, lists.begin(), lists.end());
    ProductLock lock(slot->root());
    group(1).regions = {fresh};
  }
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue().undoName(), "Edit Regions");
  EXPECT_EQ(playing(), 0u);
  host->block(64, {KVPlug::MidiEvent(0x80, 0, 60, 0)});
  KVLib::WeakRef<OM::Group> weak(program().groups[1].get());
  {
    // The group leaves the program outside the undo queue: the record is its last holder.
    ProductLock lock(slot->root());
    program().groups.pop_back();
  }
  ASSERT_FALSE(weak.expired());
  editor().undo();
  ASSERT_FALSE(weak.expired());
  ASSERT_EQ(weak.lock()->regions.size(), 1u);
  EXPECT_EQ(weak.lock()->regions[0].get(), kept.get());
  editor().redo();
  EXPECT_EQ(weak.lock()->regions[0].get(), fresh.get());
  queue().clear();
  EXPECT_TRUE(weak.expired());
  {
    Editor::Edit e(*slot, State::All);
    const std::vector<RegionListAt> lists{{program().groups[0]}};
    addNew<RegionListRecord>(*slot, *slot, State::RegionList, lists.begin(), lists.end());
  }
  EXPECT_EQ(queue().size(), 0u);
}

// A failing undo or redo changes nothing and leaves the step where it was.
TEST_F(UndoActions, FailuresChangeNothing) {
  selectGroups({0, 1});
  edit(State::GroupName, [&] {
    group(0).name = "A";
    group(1).name = "B";
  });
  edit(State::GroupList, [&] { std::reverse(program().groups.begin(), program().groups.end()); });
  edit(State::Arpeggiator, [&] { slot->slot().arpOn = true; });
  slot->sounds().selectAndNotify(0, true);
  edit(State::SoundModulation, [&] { program().soundShapes[0]->modulation[3].amount = 0.5f; });
  // Two actions in one step: a failure in the second takes the first back.
  slot->regions().selectAndNotify(0, true);
  slot->sounds().selectAndNotify(0, true);
  edit(State::SoundParams, [&] {
    slot->region().setLowKey(3);
    slot->sound().volume = 0.5f;
  });
  struct Fault {
    const char* what;
    std::function<void()> inject;
  };
  const Fault faults[] = {
      {"first entry", [] { OM::Ui::UndoLock::failEntry(0); }},
      {"second entry", [] { OM::Ui::UndoLock::failEntry(1); }},
      {"deadlock", [] { OM::Ui::UndoLock::refuseNext(std::errc::resource_deadlock_would_occur); }},
      {"recursion limit", [] { OM::Ui::UndoLock::refuseNext(std::errc::resource_unavailable_try_again); }},
  };
  ASSERT_EQ(queue().size(), 5u);
  for (int step = 0; step < 5; ++step) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(f.what) + " at step " + std::to_string(step));
      const std::string before = bytes();
      const auto readings = UndoTest::modifiedReadings(bank_());
      const std::size_t position = queue().position();
      f.inject();
      bool failed = false;
      try {
        editor().undo();
      } catch (const KVUi::Undo::AbortUndo&) {
        failed = true;
      }
      OM::Ui::UndoLock::failEntry(-1);
      OM::Ui::UndoLock::refuseNext(std::errc::resource_deadlock_would_occur, 0);
      if (failed) {
        EXPECT_EQ(queue().position(), position);
        EXPECT_EQ(bytes(), before);
        EXPECT_EQ(UndoTest::modifiedReadings(bank_()), readings);
      } else {
        // The fault found nothing to refuse (an action with one entry): it undid; redo puts it
        // back for the next fault.
        EXPECT_EQ(queue().position(), position - 1);
        editor().redo();
      }
    }
    editor().undo();
  }
  EXPECT_FALSE(queue().canUndo());
}

TEST_F(UndoActions, EdgeCases) {
  // A change of case is a change; the same name again is none.
  selectGroups({0});
  edit(State::GroupName, [&] { group(0).name = "g1"; });
  EXPECT_EQ(queue().size(), 1u);
  edit(State::GroupName, [&] { group(0).name = "g1"; });
  EXPECT_EQ(queue().size(), 1u);
  // Only the renamed one of two selected groups is recorded and touched.
  selectGroups({0, 1});
  const std::int32_t untouched = group(0).modCount();
  edit(State::GroupName, [&] { group(1).name = "Two"; });
  EXPECT_EQ(group(0).modCount(), untouched);
  editor().undo();
  EXPECT_EQ(group(1).name, "G2");
  EXPECT_EQ(group(0).name, "g1");
  editor().redo();

  // Nothing selected: the row states record nothing, and the gesture goes on.
  slot->sounds().clearAndNotify();
  slot->waves().clearAndNotify();
  for (State s : {State::SoundModulation, State::ModEntry, State::SegmentList}) {
    const std::size_t before = queue().size();
    EXPECT_NO_THROW(edit(s, [] {}));
    EXPECT_EQ(queue().size(), before);
  }

  // Two empty key switches are equal; an empty and a set one differ.
  edit(State::KeySwitch, [&] { group(0).setKeySwitch(nullptr); });
  const std::size_t before = queue().size();
  edit(State::KeySwitch, [&] { group(0).setKeySwitch(std::make_unique<OMEngine::KeySwitch>()); });
  EXPECT_EQ(queue().size(), before + 1);
  editor().undo();
  EXPECT_EQ(group(0).keySwitch(), nullptr);
  editor().redo();
  ASSERT_NE(group(0).keySwitch(), nullptr);

  // The performance list and the current performance go back together.
  auto second = KVLib::makeRef<OM::Performance>();
  OM::Performance* first = bank_().currentPerformance.get();
  edit(State::PerformanceList, [&] {
    bank_().performances.push_back(second);
    bank_().currentPerformance = second;
  }, &editor());
  EXPECT_EQ(queue().undoName(), "Edit Performances");
  editor().undo();
  EXPECT_EQ(bank_().performances.size(), 1u);
  EXPECT_EQ(bank_().currentPerformance.get(), first);
  editor().redo();
  EXPECT_EQ(bank_().currentPerformance.get(), second.get());
  editor().undo();

  // 128 automation values and 16 controllers, all of them in one step each.
  edit(State::AutoParams, [&] { bank_().automationOffsets.fill(0.5f); }, &editor());
  edit(State::ExternalControllers, [&] { for (auto& x : bank_().xctrls) x.ctrl = 7; }, &editor());
  editor().undo();
  editor().undo();
  for (float v : bank_().automationOffsets) EXPECT_EQ(v, 0.0f);
  for (const auto& x : bank_().xctrls) EXPECT_EQ(x.ctrl, 0);
}

// Counters travel with every step: a parent that was never changed reads as unchanged after the
// undo; one that was saved before reads as modified, as its pair at the start was {changes, 0}.
TEST_F(UndoActions, ParentCountersOfListSteps) {
  const struct {
    int changes;
    bool modifiedAfterUndo;
  } cases[] = {{0, false}, {3, true}};
  for (const auto& c : cases) {
    program().setCounts(c.changes, c.changes);
    edit(State::GroupList, [&] { program().groups.pop_back(); });
    EXPECT_TRUE(program().KVLib::ModCounted::isModified());
    editor().undo();
    EXPECT_EQ(program().KVLib::ModCounted::isModified(), c.modifiedAfterUndo) << c.changes;
    EXPECT_EQ(program().groups.size(), 2u);
    editor().redo();
    EXPECT_EQ(program().modCount(), c.changes + 1);
    EXPECT_EQ(program().savedCount(), c.changes);
    editor().undo();
  }
}

// A list step moves the slot editor's selection to what came back, and leaves another slot's
// editor alone.
TEST_F(UndoActions, SelectionFollowsListSteps) {
  selectGroups({0});
  edit(State::GroupList, [&] { program().groups.push_back(KVLib::makeRef<OM::Group>("G3")); });
  editor().undo();
  EXPECT_EQ(slot->groups().lead(), 1u);
  editor().redo();
  EXPECT_EQ(slot->groups().lead(), 2u);
  // Removing the middle one and undoing selects it again.
  edit(State::GroupList, [&] { program().groups.erase(program().groups.begin() + 1); });
  selectGroups({0});
  editor().undo();
  EXPECT_EQ(slot->groups().lead(), 1u);
  EXPECT_EQ(group(1).name, "G2");
}

// A moved segment re-derives exactly the mappings that play it as their range, at the commit and
// at every undo and redo; a change of its name re-derives none.
TEST_F(UndoActions, SegmentChecksRederiveTheMappingsThatUseIt) {
  OM::Region& ranged = *group(0).regions[0];
  OM::Region& plain = *group(0).regions[1];
  OM::Wave& wave = *bank_().waves.at(0);
  slot->waves().selectAndNotify(0, true);
  auto* loops = const_cast<std::vector<KVPlug::Wave::Segment>*>(slot->loops().list());
  ASSERT_EQ(loops, &wave.info().loops);
  slot->loops().selectAndNotify(0, true);
  const auto* rangedBefore = ranged.buffer().get();
  const auto* plainBefore = plain.buffer().get();
  edit(State::Segment, [&] { (*loops)[0].name = "renamed"; });
  EXPECT_EQ(ranged.buffer().get(), rangedBefore);
  edit(State::Segment, [&] { (*loops)[0].start = 100; });
  ASSERT_TRUE(ranged.buffer());
  EXPECT_EQ(ranged.buffer()->range().start, 100u);
  EXPECT_EQ(plain.buffer().get(), plainBefore);
  editor().undo();
  EXPECT_EQ(ranged.buffer()->range().start, 0u);
  editor().redo();
  EXPECT_EQ(ranged.buffer()->range().start, 100u);
  EXPECT_EQ(plain.buffer().get(), plainBefore);
}

// A selection that points past its list fails the begin of the edit after the actions before it
// were made: they go with the failed gesture, nothing leaks, and the next gesture records.
TEST_F(UndoActions, FactoryFailingMidStateLeavesNoStep) {
  selectGroups({0, 1});
  program().groups.pop_back();  // behind the selection's back: no event re-binds it
  EXPECT_THROW({ Editor::Edit e(*slot, State::RegionList); }, std::out_of_range);
  EXPECT_FALSE(queue().canUndo());
  selectGroups({0});
  edit(State::RegionList, [&] { group(0).regions.pop_back(); });
  EXPECT_EQ(queue().undoName(), "Edit Regions");
  editor().undo();
  EXPECT_EQ(group(0).regions.size(), 2u);
}

// A step that added A and removed B: B's voices stop at the commit; the undo takes A out and
// brings B back; the redo takes B out again and leaves the list and counters as before the undo.
TEST_F(UndoActions, ListStepStopsTheVoicesOfWhatLeft) {
  OM::Wave& w2 = *build.waves.at("w2");
  auto playing = [&](const OM::Wave& w) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < plugin->voiceTable().size(); ++i) n += plugin->isVoicePlaying(i, &w);
    return n;
  };
  host->block(64, {KVPlug::MidiEvent(0x90, 0, 60, 100)});
  ASSERT_GT(playing(w2), 0u);
  OM::Group& g2 = group(1);
  KVLib::Ref<OM::Region> b = g2.regions[0];
  auto a = KVLib::makeRef<OM::Region>(*group(0).regions[1]);
  selectGroups({1});
  edit(State::RegionList, [&] { g2.regions = {a}; });
  EXPECT_EQ(playing(w2), 0u);
  const std::int32_t changes = g2.modCount();
  editor().undo();
  ASSERT_EQ(g2.regions.size(), 1u);
  EXPECT_EQ(g2.regions[0].get(), b.get());
  editor().redo();
  ASSERT_EQ(g2.regions.size(), 1u);
  EXPECT_EQ(g2.regions[0].get(), a.get());
  EXPECT_EQ(g2.modCount(), changes);
}

// A region's wave replaced and the edit undone: the voice that played the replaced wave stops,
// so when the step that holds the wave's last reference goes (a new edit drops the redo branch,
// or the oldest step leaves a full queue), no voice reads the freed wave (ASan shows it).
TEST_F(UndoActions, StepHoldingAPlayedWaveGoesAfterItsVoicesStop) {
  enum class Drop { NewEdit, Overflow };
  for (const Drop drop : {Drop::NewEdit, Drop::Overflow}) {
    SCOPED_TRACE(int(drop));
    queue().clear();
    OM::Group& g2 = group(1);
    OM::Region& region = *g2.regions[0];
    const OM::Wave* played = nullptr;
    {
      // Only the model holds the new wave.
      KVLib::Ref<OM::Wave> fresh = build.wave("fresh" + std::to_string(int(drop)) + ":2000");
      build.waves.erase("fresh" + std::to_string(int(drop)));
      played = fresh.get();
      selectGroups({1});
      slot->regions().selectAndNotify(0, true);
      edit(State::RegionMapping, [&] { region.setSource(OM::Mapping::Source(std::in_place_index<0>, fresh)); });
    }
    ASSERT_EQ(region.wave(), played);
    host->block(64, {KVPlug::MidiEvent(0x90, 0, 60, 100)});
    std::size_t playing = 0;
    for (std::size_t i = 0; i < plugin->voiceTable().size(); ++i) playing += plugin->isVoicePlaying(i, played);
    ASSERT_GT(playing, 0u);
    if (drop == Drop::NewEdit) {
      editor().undo();
      ASSERT_NE(region.wave(), played);
      for (std::size_t i = 0; i < plugin->voiceTable().size(); ++i) EXPECT_FALSE(plugin->isVoicePlaying(i, played));
      edit(State::RegionMapping, [&] { region.setLowKey(std::int8_t(region.bounds().low.key == 0 ? 12 : 0)); });
    } else {
      // The step after the replacing one puts the old wave back; the replacing step then leaves
      // the full queue and the one after it holds the new wave's last reference, until it goes too.
      for (std::size_t n = 0; n <= queue().limit() + 1; ++n) {
        if (n == 0) edit(State::RegionMapping, [&] { region.setSource(OM::Mapping::Source(std::in_place_index<0>, build.wave("w2"))); });
        else edit(State::RegionMapping, [&] { region.setLowKey(std::int8_t(n % 2 ? 12 : 0)); });
      }
    }
    host->block(64);
    host->block(64, {KVPlug::MidiEvent(0x80, 0, 60, 0)});
  }
}

// A whole program whose edit took a played group out: the group's voices stop at once, so the
// queue cleared (the step held the group's last reference) leaves no voice on a freed group.
TEST_F(UndoActions, WholeProgramStepStopsTheVoicesOfGroupsThatLeft) {
  OM::Wave& w2 = *build.waves.at("w2");
  auto playing = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < plugin->voiceTable().size(); ++i) n += plugin->isVoicePlaying(i, &w2);
    return n;
  };
  host->block(64, {KVPlug::MidiEvent(0x90, 0, 60, 100)});
  ASSERT_GT(playing(), 0u);
  edit(State::Program, [&] { program().groups.pop_back(); });
  ASSERT_EQ(queue().size(), 1u);
  ASSERT_EQ(program().groups.size(), 1u);
  EXPECT_EQ(playing(), 0u);
  queue().clear();
  host->block(64);
  host->block(64, {KVPlug::MidiEvent(0x80, 0, 60, 0)});
}

// A whole group or a region list whose edit took a played region out: the region's voices stop
// at once, so the queue cleared (the step held the region's last reference) leaves no voice on a
// freed region (ASan shows it).
TEST_F(UndoActions, WholeGroupAndRegionListStepsStopTheVoicesOfRegionsThatLeft) {
  using namespace OM::Ui;
  OM::Wave& w2 = *build.waves.at("w2");
  auto playing = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < plugin->voiceTable().size(); ++i) n += plugin->isVoicePlaying(i, &w2);
    return n;
  };
  // A copy to lay out again; the played regions are held by the model alone.
  const KVLib::Ref<OM::Region> spare = KVLib::makeRef<OM::Region>(*group(1).regions[0]);
  for (const bool wholeGroup : {true, false}) {
    SCOPED_TRACE(wholeGroup);
    queue().clear();
    if (group(1).regions.empty()) {
      ProductLock lock(slot->root());
      group(1).regions.push_back(KVLib::makeRef<OM::Region>(*spare));
    }
    host->block(64, {KVPlug::MidiEvent(0x90, 0, 60, 100)});
    ASSERT_GT(playing(), 0u);
    {
      Editor::Edit e(*slot, State::All);
      if (wholeGroup) {
        const std::vector<KVLib::Ref<OM::Group>> groups{program().groups[1]};
        addNew<CopyItems<OM::Group, KVLib::Ref<OM::Group>>>(*slot, *slot, State::All, groups.begin(), groups.end());
      } else {
        std::vector<std::vector<KVLib::Ref<OM::Region>>*> lists{&group(1).regions};
        addNew<CopyItems<std::vector<KVLib::Ref<OM::Region>>, std::vector<KVLib::Ref<OM::Region>>*>>(
            *slot, *slot, State::All, lists.begin(), lists.end());
      }
      ProductLock lock(slot->root());
      group(1).regions.clear();
    }
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(playing(), 0u);
    queue().clear();
    host->block(64);
    host->block(64, {KVPlug::MidiEvent(0x80, 0, 60, 0)});
  }
}

// An assignment from automation is one step; undo takes the mapper back, redo the assignment.
TEST_F(UndoActions, AutomationAssignmentIsOneStep) {
  OM::Automation& automation = editor().automation();
  const std::any key = OM::mapping_key{program().soundShapes[0].get(), OM::Mapped::Filter_1_Resonance};
  const std::size_t before = queue().size();
  automation.assign(key, KVPlug::Uix::Source(std::in_place_index<1>, Midi::Ctrl(7)), automation.parameterFor(key), {});
  ASSERT_EQ(queue().size(), before + 1);
  EXPECT_EQ(queue().undoName(), "Automation Mapping");
  auto& mapper = bank_().currentPerformance->mapper;
  const std::size_t assigned = mapper.midi().size() + mapper.automation().size();
  EXPECT_GT(assigned, 0u);
  editor().undo();
  EXPECT_EQ(mapper.midi().size() + mapper.automation().size(), 0u);
  editor().redo();
  EXPECT_EQ(mapper.midi().size() + mapper.automation().size(), assigned);

  // A learn: the control listens, the host's next automation slot is assigned on the idle tick,
  // one step.
  const std::any pan = OM::mapping_key{program().soundShapes[0].get(), OM::Mapped::Pan};
  bool heard = false;
  automation.listen(pan, {}, [&](KVPlug::Uix::Source s) {
    heard = true;
    automation.assign(pan, s, automation.parameterFor(pan), {});
  });
  ASSERT_TRUE(automation.isListening());
  plugin->setParameterNormalized(12, 0.5);
  ASSERT_TRUE(automation.isListening());
  automation.idle();
  ASSERT_TRUE(heard);
  ASSERT_EQ(queue().size(), before + 2);
  EXPECT_EQ(queue().undoName(), "Automation Mapping");
  const std::size_t learned = mapper.midi().size() + mapper.automation().size();
  EXPECT_EQ(learned, assigned + 1);
  editor().undo();
  EXPECT_EQ(mapper.midi().size() + mapper.automation().size(), assigned);
  editor().redo();
  EXPECT_EQ(mapper.midi().size() + mapper.automation().size(), learned);
}

} // namespace

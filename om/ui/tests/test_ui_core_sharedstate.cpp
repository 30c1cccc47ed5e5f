// The editing state every editor of a plug-in object shares: handles that share it, the log list
// of the setup page, the idle tick's polling and its reaction to program switches from outside,
// bank installations and what they announce, the current slot editor and the slot selection.
#include "editortest.h"

#include <kvplug/uix/automated.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace EditorTest;
namespace Tags = OM::Ui::EditorTags;

namespace {

// The fixture's editor has one shared state, and the tests change it from several sides: through
// other handles, the logger, the plug-in's bank or the idle tick. They then compare the events,
// selections and lists that result. Ticks do their work only while the window is active, so the
// order of setActive() and tick() matters in these tests. This model counts its polls, to show how
// often a move of the shared counter reaches the models.
struct CountingModel : KVPlug::PolledModel {
  void poll() override { ++polls; }
  int polls = 0;
};

class SharedState : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
  }
  // Numbers the records from 0, so a text such as "r380" tells which record survived.
  void logInfo(int n, const std::string& prefix = "r") {
    for (int i = 0; i < n; ++i) plugin->logger().log(KVLib::Logger::INFO, "{}{}", prefix, i);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& e : shared().log()) out.push_back(e.text);
    return out;
  }
};

TEST_F(SharedState, HandlesMadeFromOneAnotherShareOneState) {
  Editor a(editor());
  Editor b(a);
  EXPECT_TRUE(b.sharesStateWith(editor()));
  // Begun on one handle and asked of another, which only works if the edit counts live in the
  // shared state.
  a.beginEdit(State::WaveList);
  EXPECT_TRUE(b.isEditing(State::WaveList));
  a.endEdit(State::WaveList);
  Editor moved(std::move(b));
  EXPECT_TRUE(moved.sharesStateWith(editor()));
  // Copies and moves still lead back to the editor they were first made from, not to the handle
  // they were copied from.
  EXPECT_EQ(&moved.rootEditor(), &editor());
}

TEST_F(SharedState, TheLogListKeepsTheLatestInfoRecords) {
  plugin->logger().setLevel(KVLib::Logger::TRACE);
  logInfo(500);
  plugin->logger().log(KVLib::Logger::WARN, "warned");
  plugin->logger().log(KVLib::Logger::ERROR, "failed");
  editor().setActive(true);
  tick();
  const std::vector<std::string> kept = lines();
  // The list keeps 120 records, so of r0 to r499 the first one left is r380. The warning and the
  // error came last and are still not in it.
  ASSERT_EQ(kept.size(), 120u);
  EXPECT_EQ(kept.front(), "r380");
  EXPECT_EQ(kept.back(), "r499");
  const std::optional<std::string> text = editor().logText();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(0, 12), "[INFO] r380\n");
  EXPECT_FALSE(editor().logText()) << "the text comes once after each change";
  editor().clearLog();
  // An empty text, not a missing one: clearing is a change that the page has to be told about.
  EXPECT_EQ(editor().logText(), std::string());
}

TEST_F(SharedState, NewRecordsPushTheOldestOut) {
  plugin->logger().setLevel(KVLib::Logger::TRACE);
  editor().setActive(true);
  // The two batches arrive on separate ticks. Together they are 150 records, so the limit of 120
  // drops the 30 oldest and leaves old30 in front.
  logInfo(100, "old");
  tick();
  logInfo(50, "new");
  tick();
  const std::vector<std::string> kept = lines();
  ASSERT_EQ(kept.size(), 120u);
  EXPECT_EQ(kept.front(), "old30");
  EXPECT_EQ(kept.back(), "new49");
}

TEST_F(SharedState, RecordsWaitWhileTheWindowIsClosed) {
  plugin->logger().setLevel(KVLib::Logger::TRACE);
  // The records stay in the logger while the window is closed, and the first tick after opening
  // takes all three in.
  logInfo(3);
  tick();
  EXPECT_TRUE(lines().empty()) << "no idle tick without a window";
  editor().setActive(true);
  tick();
  EXPECT_EQ(lines().size(), 3u);
}

TEST_F(SharedState, ModelsArePolledOncePerMoveOfTheCounter) {
  CountingModel model;
  editor().pollSource().add(&model);
  shared().touch();
  tick();
  EXPECT_EQ(model.polls, 0) << "closed: nothing polled";
  editor().setActive(true);
  EXPECT_EQ(model.polls, 1) << "opening polls at once";
  tick(3);
  EXPECT_EQ(model.polls, 2) << "the counter moved once while closed: one poll";
  // Two moves before the next tick still make one poll, and the second tick finds the counter
  // unmoved.
  shared().touch();
  shared().touch();
  tick(2);
  EXPECT_EQ(model.polls, 3);
  // The poll source holds a plain pointer to this local, so it has to be removed before the
  // function returns.
  editor().pollSource().remove(&model);
}

TEST_F(SharedState, ManySwitchesFromOutsideMakeOneResynchronisation) {
  program("A");
  install(build.bank({{"P1", {{0, "A"}}}, {"P2", {{0, "A"}}}}));
  editor().setActive(true);
  Recorder r(editor());
  // The five requests and the program switch only raise a flag, and the one tick below answers
  // them all together.
  for (int i = 0; i < 5; ++i) editor().setExternalChange();
  plugin->setProgram(1);  // the host's switch raises the flag too
  tick();
  const std::vector<std::string> seen = r.take();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "EDITCHNG 33"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "EDITCHNG 31"), 1) << "the active performance changed";
  EXPECT_EQ(shared().performanceSelection().leadItem(), plugin->bank().performances[1].get());
  // The flag was taken down by the first tick, so the second has nothing to announce.
  tick();
  EXPECT_TRUE(r.take().empty());
}

TEST_F(SharedState, InstallingABankAnnouncesTheListsThatChanged) {
  program("A");
  build.program({"B", {{"G", "S", {{"hat"}}}}});
  install(build.bank({{"P1", {{0, "A"}}}}));
  Recorder r(editor());
  // The copy refers to the same items, so installing it leaves every list as it was and only the
  // general event is sent.
  OM::Bank same = plugin->bank();
  plugin->loadBank(same, true, false);
  EXPECT_EQ(r.take(), (std::vector<std::string>{"EDITCHNG 33"})) << "the same items in the same order";
  OM::Bank more = plugin->bank();
  // Only the wave list differs from the installed bank, which adds a single event to the general
  // one.
  more.waves.push_back(build.wave("extra"));
  plugin->loadBank(more, true, false);
  EXPECT_EQ(r.take(), (std::vector<std::string>{"EDITCHNG 33", "EDITCHNG 28"}));
  install(build.bank({{"Other", {{0, "B"}}}}));
  EXPECT_EQ(r.take(), (std::vector<std::string>{"EDITCHNG 33", "EDITCHNG 28", "EDITCHNG 24", "EDITCHNG 22",
                                                "EDITCHNG 31"}));
}

TEST_F(SharedState, TheSharedSelectionsFollowTheActivePerformance) {
  program("A");
  install(build.bank({{"P1", {{0, "A"}, {1, "A"}}}, {"P2", {{0, "A"}}}}));
  // Constructing a slot editor makes it the current one, and the slot selection moves to its slot
  // 1.
  OM::Ui::SlotEditor se(editor(), plugin->bank().currentPerformance->slots[1]);
  EXPECT_EQ(shared().slotSelection().lead(), 1u);
  EXPECT_EQ(shared().performanceSelection().leadItem(), plugin->bank().performances[0].get());
  // Choosing another performance in the editor makes it the plug-in's.
  shared().performanceSelection().selectAndNotify(1, true);
  EXPECT_EQ(plugin->bank().currentPerformance.get(), plugin->bank().performances[1].get());
  EXPECT_EQ(editor().slotEditor(), nullptr) << "no slot editor of another performance stays current";
  EXPECT_TRUE(shared().slotSelection().empty());
  // The selection must now refer to the new performance's slots, or its indexes would be applied
  // to the old one.
  EXPECT_EQ(shared().slotSelection().list(), &plugin->bank().currentPerformance->slots);
}

TEST_F(SharedState, MakingNoSlotEditorCurrentAlwaysClearsTheSlotSelection) {
  program("A");
  install(build.bank({{"P1", {{0, "A"}}}}));
  std::vector<OM::Ui::SlotEditor*> told;
  KVLib::NotificationBinder::Handle h(shared().slotEditorNotifications().bind([&](OM::Ui::SlotEditor* s) { told.push_back(s); }));
  int slotSelected = 0;
  KVLib::NotificationBinder::Handle root(plugin->editorUi()->slotSelected.bind([&] { ++slotSelected; }));
  {
    // The constructor makes this editor current and the destructor makes none current, so leaving
    // the block sends the second notice.
    OM::Ui::SlotEditor se(editor(), plugin->bank().currentPerformance->slots[0]);
    EXPECT_EQ(plugin->automationEditor()->slotEditor(), &se) << "automation sees the current slot editor";
    shared().setSlotEditor(&se);
    EXPECT_EQ(told.size(), 1u) << "the current one again sends nothing";
  }
  // The editor is gone by now, so its recorded address is compared only with itself. The check is
  // really that there are two entries and that the last is null.
  EXPECT_EQ(told, (std::vector<OM::Ui::SlotEditor*>{told.front(), nullptr}));
  EXPECT_EQ(slotSelected, 2);
  EXPECT_TRUE(shared().slotSelection().empty());
  // No editor is current already, so a second clearing sends nothing.
  shared().setSlotEditor(nullptr);
  EXPECT_EQ(told.size(), 2u);
}

TEST_F(SharedState, ReplacingABankClearsTheHistoryAndMergingKeepsIt) {
  program("A");
  install(build.bank({{"P1", {{0, "A"}}}}));
  // A step that does nothing, there only to be kept or dropped.
  editor().undoQueue().push("x", [] {}, [] {});
  OM::Bank merged;
  merged.programs.push_back(program("Z"));
  // Merging adds to the bank, so Z joins A for two programs, and the earlier step can still be
  // undone.
  editor().replaceBank(merged, false);
  EXPECT_EQ(editor().undoQueue().size(), 1u);
  EXPECT_EQ(plugin->bank().programs.size(), 2u);
  editor().replaceBank(OM::Bank(), true, false);
  EXPECT_EQ(editor().undoQueue().size(), 0u);
}

TEST_F(SharedState, OutputsOfAReplacingBankFollowTheSetting) {
  using LO = OM::SettingsBase::LoadOutputs;
  program("A");
  for (LO setting : {LO::Never, LO::ProjectOnly, LO::ProjectsAndFiles}) {
    plugin->settings().loadOutputs = setting;
    OM::Bank b = *build.bank({{"P1", {{0, "A"}}}});
    b.outputs = {KVPlug::BusMode::Mono};
    editor().replaceBank(b, true);
    // The incoming bank has one output, and it is taken over only under ProjectsAndFiles. For this
    // replacement ProjectOnly acts like Never.
    EXPECT_EQ(plugin->bank().outputs.size(), setting == LO::ProjectsAndFiles ? 1u : 0u) << int(setting);
  }
}

TEST_F(SharedState, AnEmptyReplacingBankTakesTheSettingsDefaults) {
  plugin->settings().useBankSelect = true;
  plugin->settings().externalControllers[3] = {74, 10};
  plugin->settings().automationOffsets[5] = 0.25f;
  // The incoming bank is empty, so its bank select, controllers and automation offsets must come
  // from the settings prepared above.
  editor().replaceBank(OM::Bank(), true, true);
  EXPECT_TRUE(plugin->bank().useBankSelect);
  EXPECT_EQ(plugin->bank().xctrls[3].ctrl, 74);
  EXPECT_EQ(plugin->bank().automationOffsets[5], 0.25f);
  EXPECT_EQ(plugin->bank().performances.size(), 1u) << "auto-created items";
}

TEST_F(SharedState, AutomationEditsAreEditsOfTheSharedState) {
  Recorder r(editor());
  plugin->automationEditor()->beginAutomationEdit();
  EXPECT_TRUE(editor().isEditing(State::AutomationMapping));
  plugin->automationEditor()->endAutomationEdit();
  // Event tags are eight characters wide, so "EDITEND" is padded and two blanks stand before the
  // number. The change is announced last, once the edit has ended.
  EXPECT_EQ(r.take(), (std::vector<std::string>{"BEFOUNAC 19", "EDITBEGI 19", "EDITEND  19", "EDITCHNG 19"}));
}

} // namespace

// The load commands over scripted dialogs: what each loads and where the first loaded item goes,
// the "Preview" box remembered only after a confirmed dialog, the preview given back after the
// dialog, and cancelled or failing loads that change nothing.
#include "editortest.h"
#include "scripted.h"

#include <om/ui/commands/load.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/undo/lambdaaction.h>

#include <om/files/saver.h>
#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <kvplug/core/exceptions.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace EditorTest;
using namespace OM::Ui;

namespace {

// Filled through the handler that SetUp installs. It sits at namespace scope, so the handler's
// lambda needs no capture, and it outlives each test, which is why SetUp empties it.
std::vector<std::string> reports;

class Load : public ScriptedFixture<> {
protected:
  void SetUp() override {
    ScriptedFixture::SetUp();
    // The bank description names the program, so P has to be built before the bank that refers to
    // it.
    program("P");
    install(build.bank({{"one", {{0, "P"}}}}));
    reports.clear();
    // The earlier handler is kept for TearDown. Each report becomes one "title: message" entry, so
    // the size of the list is the number of failures reported.
    oldHandler = KVPlug::setExceptionHandler([](const std::string& t, const std::string& m) { reports.push_back(t + ": " + m); });
    ModelTest::soxSine(path("hat.wav"), 500);
    writeFile("broken.wav", "RIFF\x10\0\0\0WAVEjunk");
  }
  void TearDown() override {
    // The handler goes back before the base fixture is torn down, so nothing reported from there
    // on lands in the list of a finished test.
    KVPlug::setExceptionHandler(oldHandler);
    ScriptedFixture::TearDown();
  }
  // Queues the reply to one dialog, so it has to be called before the command that opens it. No
  // value for the paths is a cancelled dialog, while an empty list is a confirmed one without a
  // file; the tests depend on that difference.
  void answer(std::optional<std::vector<std::string>> paths, std::optional<bool> preview = std::nullopt) {
    ui->files.push_back({std::move(paths), preview, std::nullopt, {}});
  }
  OM::Region& region(std::size_t i) { return *editor().bank().programs.at(0)->groups.at(0)->regions.at(i); }
  // Only the group is selected here. Each test picks its own regions afterwards, and a test that
  // picks none runs the command without a selected region.
  std::unique_ptr<SlotEditor> slotEditor() {
    auto se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    se->groups().select(0, true);
    return se;
  }
  std::size_t waves() { return editor().bank().waves.size(); }
  std::size_t steps() { return editor().undoQueue().position(); }

  KVPlug::ExceptionHandler oldHandler = nullptr;
};

TEST_F(Load, AWaveGoesToEverySelectedRegion) {
  auto se = slotEditor();
  // The flag false adds to the selection, while true starts it afresh, so after these two calls
  // both regions are selected.
  se->regions().select(0, false);
  se->regions().select(1, false);
  answer(std::vector<std::string>{path("hat.wav")});
  loadRegion(*se);
  ASSERT_EQ(ui->requests.size(), 1u);
  EXPECT_EQ(ui->requests[0].folder, build.waves.at("kick")->folder()) << "the lead region's folder";
  EXPECT_EQ(ui->requests[0].types.front(), "Wave Files");
  // One dialog offers waves and matrices alike; what becomes of the chosen file depends on what it
  // holds, as the next test shows with a matrix.
  EXPECT_EQ(ui->requests[0].types.back(), "Wave Matrix Files");
  EXPECT_EQ(region(0).wave()->name(), "hat");
  EXPECT_EQ(region(1).wave()->name(), "hat");
}

TEST_F(Load, AMatrixThroughLoadRegionBecomesTheRegionsSource) {
  auto m = build.matrix({"M", 2, 1, {"kick", "snare"}});
  const std::string file = path("M.ommatrix");
  OM::Saver saver(editor().settings(), {});
  // The kind of item is picked by index, not by type: the tests here use 0 for a bank, 1 for a
  // performance, 2 for a program and 4 for a matrix. A change in the order of the alternatives has
  // to be followed in each of these calls.
  saver.save(OM::Saver::Item(std::in_place_index<4>, m.get()), KVLib::FS::Filename(file));
  auto se = slotEditor();
  // Only region 1 is selected, which leaves region 0 as the control that must keep its wave.
  se->regions().select(1, true);
  answer(std::vector<std::string>{file});
  loadRegion(*se);
  ASSERT_NE(region(1).matrix(), OM::WaveMatrix::none());
  EXPECT_EQ(region(1).matrix()->name(), "M");
  EXPECT_EQ(region(0).wave()->name(), "kick");
}

TEST_F(Load, CancelledOrFailingLoadsChangeNothing) {
  struct Row {
    std::string name;
    std::optional<std::vector<std::string>> paths;
    bool reported;
  };
  const std::vector<Row> rows{
      {"cancel", std::nullopt, false},
      {"no path", std::vector<std::string>{}, false},
      {"broken file", std::vector<std::string>{path("broken.wav")}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto se = slotEditor();
    se->regions().select(0, true);
    reports.clear();
    // Both counts are taken after the selection is made, so a difference can only come from the
    // load itself.
    const std::size_t before = steps(), bankWaves = waves();
    answer(r.paths);
    loadRegion(*se);
    EXPECT_EQ(region(0).wave()->name(), "kick");
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(waves(), bankWaves);
    // Leaving the dialog without a file is no error and stays silent. Only the file that was
    // chosen and could not be read gives a report, and exactly one.
    EXPECT_EQ(reports.size(), r.reported ? 1u : 0u);
    EXPECT_EQ(editor().preview().mode(), 0) << "the preview follows nothing after the dialog";
  }
  auto se = slotEditor();
  se->cells();
  answer(std::vector<std::string>{path("broken.wav")});
  EXPECT_ANY_THROW(loadCell(*se)) << "load cell lets the failure pass on";
}

TEST_F(Load, ThePreviewBoxIsRememberedAfterAConfirmedDialogOnly) {
  // A reference to the live setting, so each check below reads what the last command left. It goes
  // true, true after the cancel, false after the confirmed dialog, false after the failed cell
  // load, and true after the failed region load.
  bool& setting = editor().settings().previewWaves;
  setting = true;
  auto se = slotEditor();
  answer(std::nullopt, false);  // unticked, cancelled
  loadRegion(*se);
  EXPECT_TRUE(setting);
  answer(std::vector<std::string>{}, false);  // unticked, confirmed without a file
  loadRegion(*se);
  EXPECT_FALSE(setting);
  // Cancelled and without a word on the box: this dialog is opened only to read how the request
  // presents the setting.
  answer(std::nullopt);
  loadCell(*se);
  ASSERT_EQ(ui->requests.size(), 3u);
  EXPECT_EQ(ui->requests[2].previewAtOpen, std::optional<bool>(false)) << "load cell shares the setting";
  EXPECT_EQ(ui->requests[2].controls, 11u);
  // The same answer is given to both commands, and load cell has to come first. After load region
  // the setting would already be true, and the check for false could no longer show that load cell
  // left it alone.
  answer(std::vector<std::string>{path("broken.wav")}, true);
  EXPECT_ANY_THROW(loadCell(*se));
  EXPECT_FALSE(setting) << "a failure in load cell skips the write-back";
  answer(std::vector<std::string>{path("broken.wav")}, true);
  loadRegion(*se);
  EXPECT_TRUE(setting) << "load region writes it back after a reported failure";
}

TEST_F(Load, ProgramsPerformancesAndWavesGoWhereTheCommandAims) {
  // A program file and a bank file of the current bank, saved first.
  const std::string prog = path("Q.omprog");
  auto q = program("Q");
  OM::Saver saver(editor().settings(), {});
  saver.save(OM::Saver::Item(std::in_place_index<2>, q.get()), KVLib::FS::Filename(prog));
  auto se = slotEditor();
  answer(std::vector<std::string>{prog});
  loadProgram(*se);
  EXPECT_EQ(se->slot().program->name(), "Q");
  EXPECT_EQ(ui->requests.back().controls, 10u);
  EXPECT_TRUE(ui->requests.back().playback);

  answer(std::vector<std::string>{path("hat.wav"), path("hat.wav")});
  // Counted after the program load, so whatever that load added to the bank is not taken for one
  // of these waves.
  const std::size_t bankWaves = waves();
  loadWaves(*se);
  EXPECT_TRUE(ui->requests.back().multiple);
  // The same path was chosen twice, yet the bank grows by one wave, not two.
  EXPECT_EQ(waves(), bankWaves + 1);
  EXPECT_EQ(region(0).wave()->name(), "kick") << "load waves maps nothing";

  // An editor over the none slot: the command has no slot to put the program in.
  SlotEditor none(editor(), KVLib::Ref<OM::ProgramSlot>(OM::ProgramSlot::none()));
  const std::string prog2 = path("R.omprog");
  auto r = program("R");
  saver.save(OM::Saver::Item(std::in_place_index<2>, r.get()), KVLib::FS::Filename(prog2));
  answer(std::vector<std::string>{prog2});
  loadProgram(none);
  // The none slot must go on holding the none program, so the load may not assign to it.
  EXPECT_EQ(none.slot().program.get(), OM::Program::none());
  EXPECT_EQ(editor().bank().programs.back()->name(), "R") << "the program still joins the bank";
}

} // namespace

namespace {

TEST_F(Load, CellsPerformancesMatricesAndBanks) {
  // Cells are stored row by row, at index x + 2 * y: (0, 0) is kick at 0, (1, 0) snare at 1, (0,
  // 1) kick at 2 and (1, 1) snare at 3.
  auto m = build.matrix({"M", 2, 2, {"kick", "snare", "kick", "snare"}});
  const std::string matrixFile = path("N.ommatrix");
  const std::string perfFile = path("Live.omperf");
  const std::string bankFile = path("Whole.ombank");
  {
    OM::Saver saver(editor().settings(), {});
    auto n = build.matrix({"N", 1, 1, {"kick"}});
    saver.save(OM::Saver::Item(std::in_place_index<4>, n.get()), KVLib::FS::Filename(matrixFile));
    auto b = build.bank({{"Live", {{0, "P"}}}});
    saver.save(OM::Saver::Item(std::in_place_index<1>, b->performances.at(0).get()), KVLib::FS::Filename(perfFile));
    saver.save(OM::Saver::Item(std::in_place_index<0>, b.get()), KVLib::FS::Filename(bankFile));
  }
  {
    // The matrix is added to a copy of the bank, which is then loaded. The checks below read m
    // directly, so they depend on the loaded bank sharing that matrix instead of cloning it.
    OM::Bank withMatrix = editor().bank();
    withMatrix.addWaveMatrix(m);
    plugin->loadBank(withMatrix, true, false);
  }
  auto se = slotEditor();

  // No cell selected: the wave only joins the bank.
  const std::size_t bankWaves = waves();
  answer(std::vector<std::string>{path("hat.wav")});
  loadCell(*se);
  EXPECT_EQ(waves(), bankWaves + 1);

  // The matrix is selected and announced before its cells, because a cell position means something
  // only within a matrix.
  se->matrices().select(0, true);
  se->matrices().notify(true);
  se->cells().selectAndNotify({1, 0}, true);
  se->cells().selectAndNotify({0, 1}, false);
  answer(std::vector<std::string>{path("hat.wav")});
  loadCell(*se);
  // The selected positions (1, 0) and (0, 1) are indices 1 and 2; indices 0 and 3 were not
  // selected and keep their waves.
  EXPECT_EQ(m->cells()[1].wave()->name(), "hat");
  EXPECT_EQ(m->cells()[2].wave()->name(), "hat");
  EXPECT_EQ(m->cells()[0].wave()->name(), "kick");
  EXPECT_EQ(m->cells()[3].wave()->name(), "snare");
  // One step: its undo gives the cells their waves back (the wave joined the bank the load before).
  const std::size_t withHat = waves();
  editor().undo();
  EXPECT_EQ(m->cells()[1].wave()->name(), "snare");
  EXPECT_EQ(m->cells()[2].wave()->name(), "kick");
  EXPECT_EQ(waves(), withHat);
  editor().redo();
  EXPECT_EQ(m->cells()[1].wave()->name(), "hat");
  EXPECT_EQ(m->cells()[2].wave()->name(), "hat");

  answer(std::vector<std::string>{matrixFile});
  loadMatrix(*se);
  // The lead is compared with none before it serves as an index, since at() would throw for it.
  ASSERT_NE(se->matrices().lead(), se->matrices().none);
  EXPECT_EQ(editor().bank().waveMatrices.at(se->matrices().lead())->name(), "N");

  answer(std::vector<std::string>{perfFile});
  loadPerformance(editor());
  // The performance selection belongs to the shared state and not to a slot editor, which is why
  // the command needs the editor alone.
  const auto& selected = shared().performanceSelection();
  ASSERT_NE(selected.lead(), selected.none);
  EXPECT_EQ(editor().bank().performances.at(selected.lead())->name(), "Live");

  // The slot editor works on a slot of the bank about to be replaced, so it is dropped before the
  // load.
  se.reset();
  answer(std::vector<std::string>{bankFile});
  loadBank(editor());
  EXPECT_EQ(editor().bank().name(), "Whole") << "a bank replaces the plug-in's";
  // A bank load is no undo step, and the steps recorded on the former bank are gone with it.
  EXPECT_EQ(editor().undoQueue().size(), 0u);
}

TEST_F(Load, NothingDuringAnUndo) {
  auto se = slotEditor();
  Editor& e = editor();
  // Shows that the callback was reached. Without it, an empty request list could also mean that
  // the undo never ran the commands.
  bool ran = false;
  e.execute(std::make_unique<OM::Ui::LambdaAction>("probe", std::nullopt, [] {}, [&] {
    ran = true;
    // The answer is queued all the same, so a dialog that did open would have a file to load and
    // the wave count would give it away.
    answer(std::vector<std::string>{path("hat.wav")});
    loadWaves(*se);
    loadBank(e);
  }));
  const std::size_t bankWaves = waves();
  e.undo();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(ui->requests.empty()) << "no dialog opens";
  EXPECT_EQ(waves(), bankWaves);
}

} // namespace

namespace {

// The browsed file is selected in the preview while the box is ticked; unticking drops it.
struct Browsing : Scripted {
  std::optional<std::vector<std::string>> chooseFiles(const FileRequest& r) override {
    if (r.playback && r.previewState) {
      *r.previewState = true;
      // The same file is announced twice with only the box changed between, so the difference in
      // the preview comes from the box alone. The results are stored here because the preview is
      // given back once the dialog returns.
      r.playback->selectionChanged(file);
      seenWhileTicked = preview->url();
      *r.previewState = false;
      r.playback->selectionChanged(file);
      seenWhileUnticked = preview->url();
      modeWhileOpen = preview->mode();
    }
    // The dialog ends as cancelled, so the test sees the preview without any load.
    return std::nullopt;
  }
  std::string file;
  OM::Ui::Preview* preview = nullptr;
  std::optional<KVLib::URL> seenWhileTicked, seenWhileUnticked;
  // Starts at a value that neither expected mode has, so a dialog that was never reached cannot
  // pass the check.
  int modeWhileOpen = -1;
};

TEST_F(Load, TheDialogsSelectionIsPreviewedWhileTheBoxIsTicked) {
  auto owned = std::make_unique<Browsing>();
  // The object is handed over below, and this reference stays usable because the window services
  // keep it alive during the test.
  Browsing& b = *owned;
  b.file = path("hat.wav");
  b.preview = &editor().preview();
  shared().setWindowServices(std::move(owned));
  // The scripted services this pointed to have just been replaced, so the pointer must not be used
  // any more.
  ui = nullptr;
  const bool wasEnabled = editor().preview().enabled();
  auto se = slotEditor();
  se->regions().select(0, true);
  loadRegion(*se);
  ASSERT_TRUE(b.seenWhileTicked);
  EXPECT_EQ(b.seenWhileTicked->text(), KVLib::URL::fromPath(b.file).text());
  EXPECT_FALSE(b.seenWhileUnticked) << "unticking stops the preview at once";
  EXPECT_EQ(b.modeWhileOpen, 2) << "the selected regions";
  EXPECT_EQ(editor().preview().mode(), 0);
  EXPECT_EQ(editor().preview().enabled(), wasEnabled);
}

} // namespace

namespace {

// The matrix shrinks while the dialog is open: the stale cell is found before anything changes,
// the error passes on, and every edit is closed.
TEST_F(Load, ACellOutsideItsMatrixChangesNothing) {
  auto m = build.matrix({"M", 2, 2, {"kick", "snare", "kick", "snare"}});
  {
    OM::Bank withMatrix = editor().bank();
    withMatrix.addWaveMatrix(m);
    plugin->loadBank(withMatrix, true, false);
  }
  auto se = slotEditor();
  se->matrices().select(0, true);
  se->matrices().notify(true);
  se->cells().selectAndNotify({0, 0}, true);
  se->cells().selectAndNotify({1, 1}, false);
  // The selection holds (0, 0) and (1, 1) when the dialog opens. With 2 x 1 cells left, y = 1 is
  // out of range while (0, 0) is still there, so a command that wrote cell by cell would have
  // changed the first before failing on the second.
  ui->onChoose = [&](const WindowServices::FileRequest&) { m->resize(2, 1); };
  answer(std::vector<std::string>{path("hat.wav")});
  EXPECT_THROW(loadCell(*se), std::out_of_range);
  EXPECT_EQ(m->cells()[0].wave()->name(), "kick") << "the cell inside was not changed either";
  // Both are checked because an edit left open by the exception would outlast the command and
  // stand in the way of the next one.
  EXPECT_FALSE(editor().isEditing());
  EXPECT_TRUE(editor().canEdit());
}

} // namespace

// Saving an item: silently over its own file only when nothing about that file changed since the
// item read or wrote it, else through the save dialog; the "Copy Content" choice remembered per
// type; 'EDITCHNG' for the item's state and for Saved whatever happened.
#include "editortest.h"
#include "scripted.h"

#include "filetest.h"

#include <om/ui/commands/filegroups.h>
#include <om/ui/commands/head.h>
#include <om/ui/commands/save.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/wave.h>

#include <kvlib/fs/file.h>
#include <kvplug/core/exceptions.h>


#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace EditorTest;
using namespace OM::Ui;

namespace {

class Save : public ScriptedFixture<> {
protected:
  void SetUp() override {
    ScriptedFixture::SetUp();
    prog = program("P");
    install(build.bank({{"one", {{0, "P"}}}}));
    // The first program only served to build the bank. From here prog is the one in the editor's
    // own bank, so that renames and saves in the tests act on what the editor holds.
    prog = editor().bank().programs.at(0);
  }
  void answer(const std::string& path, std::optional<bool> copy = std::nullopt) {
    // The copy value stands for the user setting the "Copy Content" box; left out, the box stays
    // as the dialog opened it.
    ui->files.push_back({std::vector<std::string>{path}, std::nullopt, copy, {}});
  }
  // Saved once through the dialog, so that the program owns an unchanged file.
  std::string savedOnce() {
    const std::string file = path("P.omprog");
    answer(file);
    // Asks for the dialog even when the program has a file, so each call brings the location back
    // to P.omprog, also after a row that moved it elsewhere.
    EXPECT_TRUE(saveItem(editor(), programSaveTypes(), *prog, true, nullptr));
    // Drops the request made by this save, so the tests count just their own.
    ui->requests.clear();
    return file;
  }

  KVLib::Ref<OM::Program> prog;
};

TEST_F(Save, ADialogUnlessTheOwnFileIsUnchanged) {
  struct Row {
    std::string name;
    std::function<void(const std::string& file)> change;
    bool saveAs;
    bool dialog;
  };
  // Each row makes one change between two saves. The time row sets the clock back an hour at an
  // unchanged size, so a check for "newer than" would miss it. In the last row the file exists and
  // is a true copy, and the extension alone, which isn't a program's, has to bring up the dialog.
  const Row rows[] = {
      {"unchanged", [](const std::string&) {}, false, false},
      {"save as", [](const std::string&) {}, true, true},
      {"size changed", [](const std::string& f) { std::ofstream(f, std::ios::app) << "<!-- -->"; }, false, true},
      {"time changed",
       [](const std::string& f) {
         std::filesystem::last_write_time(f, std::filesystem::last_write_time(f) - std::chrono::hours(1));
       },
       false, true},
      {"renamed", [this](const std::string&) { prog->setName("Renamed"); }, false, true},
      {"wrong extension",
       [this](const std::string&) {
         const std::string other = path("P.omperf");
         std::filesystem::copy_file(path("P.omprog"), other, std::filesystem::copy_options::overwrite_existing);
         prog->setLocation(KVLib::FS::Filename(other));
       },
       false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = savedOnce();
    r.change(file);
    // Read after the row's change, so the check for a cancelled dialog compares with the altered
    // file, not with the one first saved.
    const std::string before = FileTest::slurp(file);
    ui->files.clear();  // a dialog that opens is cancelled
    Recorder events(editor());
    const bool written = saveItem(editor(), programSaveTypes(), *prog, r.saveAs, nullptr);
    // The request count shows whether the dialog opened; as nothing answers it, a row with a
    // dialog also has to return false.
    EXPECT_EQ(ui->requests.size(), r.dialog ? 1u : 0u);
    EXPECT_EQ(written, !r.dialog);
    if (r.dialog) {
      EXPECT_EQ(ui->requests[0].fileName, prog->name()) << "the item's name is proposed";
      EXPECT_EQ(ui->requests[0].mode, WindowServices::Save);
      EXPECT_EQ(ui->requests[0].types, (std::vector<std::string>{"Program Files"}));
      EXPECT_EQ(FileTest::slurp(file), before) << "a cancelled dialog writes nothing";
    }
    EXPECT_EQ(events.take(), (std::vector<std::string>{"EDITCHNG 2", "EDITCHNG 39"}));
    // Undoes the rename row, so that the next row starts from the same name.
    prog->setName("P");
  }
}

TEST_F(Save, NeverSavedOpensTheDialogAndWritesWhereChosen) {
  const std::string file = path("chosen.omprog");
  answer(file);
  // Save as is not asked for here: the dialog opens because the program has no file yet.
  EXPECT_TRUE(saveItem(editor(), programSaveTypes(), *prog, false, nullptr));
  ASSERT_EQ(ui->requests.size(), 1u);
  EXPECT_EQ(ui->requests[0].filter, "Program Files");
  EXPECT_NE(FileTest::slurp(file).find("<om:program"), std::string::npos);
  EXPECT_EQ(prog->locationText().str(), file);
}

TEST_F(Save, CopyContentIsRememberedOnlyAfterAConfirmedDialog) {
  // A reference into the live settings, so every check below reads the value as it is at that
  // moment.
  bool& remembered = editor().settings().programSaveCopyContent;
  remembered = false;
  SlotEditor slotEditor(editor(), plugin->bank().currentPerformance->slots.at(0));
  // No path in the first field means cancel, while the third says that the box was ticked.
  ui->files.push_back({std::nullopt, std::nullopt, true, {}});  // ticked, then cancelled
  EXPECT_FALSE(saveProgram(slotEditor, true));
  EXPECT_FALSE(remembered);
  answer(path("P.omprog"), true);
  EXPECT_TRUE(saveProgram(slotEditor, true));
  EXPECT_TRUE(remembered);
  ASSERT_EQ(ui->requests.size(), 2u);
  EXPECT_EQ(ui->requests[1].controls, std::uint32_t(WindowServices::CopyContent));
  // Still false on the second dialog: the tick from the cancelled one wasn't carried over.
  EXPECT_EQ(ui->requests[1].copyContentAtOpen, std::optional<bool>(false));
  answer(path("P2.omprog"));
  saveProgram(slotEditor, true);
  // The box opens ticked now, because the save before it was confirmed with the tick.
  EXPECT_EQ(ui->requests[2].copyContentAtOpen, std::optional<bool>(true));
}

TEST_F(Save, AWaveHasNoCopyContentBoxAndItsOwnFileIsWrittenSilently) {
  // This wave comes with a file of its own on disk, so a plain save is silent at once, unlike that
  // of the program above, which first needs a location.
  OM::Wave& kick = *build.waves.at("kick");
  const std::string own = kick.locationText().str();
  ASSERT_TRUE(std::filesystem::exists(own));
  Recorder events(editor());
  EXPECT_TRUE(saveItem(editor(), saveableWaveFileFilter(), kick, false, nullptr));
  EXPECT_TRUE(ui->requests.empty());
  EXPECT_EQ(events.take(), (std::vector<std::string>{"EDITCHNG 12", "EDITCHNG 39"}));

  const std::string copy = path("copy.flac");
  answer(copy);
  EXPECT_TRUE(saveItem(editor(), saveableWaveFileFilter(), kick, true, nullptr));
  ASSERT_EQ(ui->requests.size(), 1u);
  EXPECT_EQ(ui->requests[0].controls, 0u);
  EXPECT_FALSE(ui->requests[0].copyContentAtOpen);
  EXPECT_EQ(ui->requests[0].types.at(0), "Wave Files");
  EXPECT_EQ(ui->requests[0].types.at(1), "FLAC Files");
  // A FLAC stream begins with these four bytes, so the wave was really encoded in the chosen
  // format and not merely copied under a new extension.
  EXPECT_EQ(FileTest::slurp(copy).substr(0, 4), "fLaC");
}

TEST_F(Save, TheEntriesSaveTheirItems) {
  ui->files.clear();
  // Nothing is queued, so the dialog opens and is cancelled: the result is false, yet the request
  // is recorded and can be checked.
  EXPECT_FALSE(savePerformance(editor(), false));
  ASSERT_EQ(ui->requests.size(), 1u);
  EXPECT_EQ(ui->requests[0].fileName, editor().activePerformance().name());
  EXPECT_EQ(ui->requests[0].types, (std::vector<std::string>{"Performance Files"}));

  const std::string bank = path("B.ombank");
  answer(bank);
  EXPECT_TRUE(saveBank(editor(), false));
  ui->requests.clear();
  // The save before it gave the bank a location and left the file unchanged, so no dialog is
  // needed.
  EXPECT_TRUE(saveBank(editor(), false)) << "the second plain save is silent";
  EXPECT_TRUE(ui->requests.empty());
  // The one queued answer was used up by the first save, so this dialog is cancelled.
  EXPECT_FALSE(saveBank(editor(), true)) << "save as always asks; cancelled here";
  EXPECT_EQ(ui->requests.size(), 1u);
}

TEST_F(Save, AFailureIsReportedAndAnsweredFalse) {
  // Static, so that the handler's lambda can reach it without a capture. It outlives the test,
  // hence the clear for a repeated run.
  static std::vector<std::string> reports;
  reports.clear();
  const auto old = KVPlug::setExceptionHandler([](const std::string& t, const std::string&) { reports.push_back(t); });
  // A plain file stands where the chosen path needs a folder, so the dialog is confirmed and the
  // write itself fails.
  writeFile("plain", "not a folder");
  answer((dir / "plain" / "P.omprog").string());
  Recorder events(editor());
  const bool written = saveItem(editor(), programSaveTypes(), *prog, true, nullptr);
  // The earlier handler is put back right after the save, before the checks.
  KVPlug::setExceptionHandler(old);
  EXPECT_FALSE(written);
  EXPECT_EQ(reports, (std::vector<std::string>{"Warning"}));
  EXPECT_EQ(events.take(), (std::vector<std::string>{"EDITCHNG 2", "EDITCHNG 39"}));
}

TEST_F(Save, WithoutAnActivePerformanceTheNonePerformanceIsOffered) {
  // An empty bank has no performance to make active. The editor then answers with the shared
  // none() object, which the next line checks by address, and saving offers that object's name.
  editor().replaceBank(OM::Bank(), true, false);
  ASSERT_EQ(&editor().activePerformance(), OM::Performance::none());
  EXPECT_FALSE(savePerformance(editor(), false));
  ASSERT_EQ(ui->requests.size(), 1u);
  EXPECT_EQ(ui->requests[0].fileName, OM::Performance::none()->name());
}

} // namespace

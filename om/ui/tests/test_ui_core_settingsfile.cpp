// "Reload settings" and "Save settings" against a real "settings.ini" in a temporary folder,
// read back by Python's configparser; and the choices of the thread and buffer lists.
#include <om/ui/core/settingsfile.h>

#include <om/settings/settings.h>

#include "editortest.h"
#include "inireader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace EditorTest;

// The tests change the live bank, the settings in memory or the file on disk, run a save or a
// reload, and check that the other sides followed. ini() reads the file with a separate parser, so
// an error shared by the program's own writer and reader cannot cancel itself out.
class SettingsFile : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
  }
  OM::Settings& settings() { return editor().settings(); }
  OM::Bank& bank() { return plugin->editedBank(); }
  std::string file() { return settings().file().str(); }

  // section/key values as configparser reads the file, one "section|key=value" a line.
  std::string ini(const std::string& wanted) { return iniValues(file(), wanted, dir.string()); }
};

// The first four values are set only on the bank and the undo size only in the settings. Saving
// must therefore copy the bank's values into the settings before it writes the file.
TEST_F(SettingsFile, SaveWritesTheBanksLiveValuesWithEverySetting) {
  bank().programChangeMode = OM::ProgChangeMode::Off;
  bank().useBankSelect = false;
  bank().xctrls[3] = {7, -5};
  bank().automationOffsets[9] = 0.5f;
  settings().undoQueueSize = 17;  // an edit on the page
  OM::Ui::saveSettings(editor());
  EXPECT_EQ(settings().programChangeMode, OM::ProgChangeMode::Off);
  // Array indexes go into the key names unshifted, so xctrls[3] becomes XCtrl3 and XCtrlOffset3.
  // AutoParam8 was not set and must have no entry at all.
  EXPECT_EQ(ini("Settings|programChangeMode,Settings|useBankSelect,Settings|undoQueueSize,"
                "External Controllers|XCtrl3,External Controllers|XCtrlOffset3,"
                "AssignableAutomation Parameters|AutoParam9,AssignableAutomation Parameters|AutoParam8"),
            "Settings|programChangeMode=2\nSettings|useBankSelect=false\nSettings|undoQueueSize=17\n"
            "External Controllers|XCtrl3=7\nExternal Controllers|XCtrlOffset3=-5\n"
            "AssignableAutomation Parameters|AutoParam9=0.5\nAssignableAutomation Parameters|AutoParam8=<none>\n");
}

TEST_F(SettingsFile, ReloadTakesTheFileIntoTheSettingsAndTheBankAndAnnouncesIt) {
  {  // another instance saves over the file
    // Opened on the same directory, so its save replaces the very file the editor's settings use.
    OM::Settings other(KVLib::FS::Filename(std::string(settings().file().directory())));
    other.undoQueueSize = 42;
    other.programChangeMode = OM::ProgChangeMode::Program;
    other.externalControllers[5].controller = 11;
    other.automationOffsets[2] = 0.25f;
    other.save();
  }
  // A value that differs from the 42 in the file, so the check after the reload proves that the
  // file won.
  settings().undoQueueSize = 3;
  Recorder events(editor());
  OM::Ui::reloadSettings(editor());
  EXPECT_EQ(settings().undoQueueSize, 42);
  EXPECT_EQ(bank().programChangeMode, OM::ProgChangeMode::Program);
  EXPECT_EQ(bank().xctrls[5].ctrl, 11);
  EXPECT_EQ(bank().automationOffsets[2], 0.25f);
  // One event covers the whole reload, however many settings and bank values it changed.
  EXPECT_EQ(events.take(), std::vector<std::string>{"EDITCHNG 32"});

  std::remove(file().c_str());
  // A directory in place of the file makes reading fail whatever rights the test runs with.
  std::filesystem::create_directory(file());  // unreadable as a file: nothing changes
  settings().undoQueueSize = 4;
  EXPECT_ANY_THROW(OM::Ui::reloadSettings(editor()));
  EXPECT_EQ(settings().undoQueueSize, 4);
  EXPECT_TRUE(events.take().empty());
  std::filesystem::remove(file());
}

TEST(SettingsChoices, OnlyListedCountsAndSizesAreSelected) {
  const auto threads = OM::Ui::processingThreadChoices();
  // The standard lets hardware_concurrency() return 0. The list is then empty, a case the row with
  // 0 choices below covers.
  ASSERT_EQ(threads.size(), std::size_t(std::thread::hardware_concurrency()));
  for (std::size_t i = 0; i < threads.size(); ++i) EXPECT_EQ(threads[i], i + 1);
  using OM::Ui::noChoice;
  struct Count {
    std::uint32_t stored;
    std::size_t choices, entry;
  };
  // The entry is the stored count less one, as long as the count is listed: with 8 choices, 3
  // gives entry 2 and 8 gives 7. A stored 0 must not wrap around to a huge index.
  for (const Count& c : {Count{3, 8, 2}, Count{1, 8, 0}, Count{8, 8, 7}, Count{9, 8, noChoice}, Count{0, 8, noChoice},
                         Count{1, 0, noChoice}, Count{0xFFFFFFFF, 8, noChoice}})
    EXPECT_EQ(OM::Ui::processingThreadChoice(c.stored, c.choices), c.entry) << c.stored;
  EXPECT_EQ(OM::Ui::processingThreadsAt(2), 3u);
  // The way back from entry to count is capped at 128 threads, so entry 500 does not give 501.
  EXPECT_EQ(OM::Ui::processingThreadsAt(500), 128u);

  struct Size {
    std::uint64_t stored;
    std::size_t entry;
  };
  // Sizes must match exactly and are not rounded: 5000 lies between entries 0 and 1 and selects
  // neither.
  for (const Size& s : {Size{4096, 0}, Size{8192, 1}, Size{16384, 3}, Size{5000, noChoice}, Size{0, noChoice},
                        Size{20480, noChoice}})
    EXPECT_EQ(OM::Ui::dfdBufferChoice(s.stored), s.entry) << s.stored;
}

} // namespace

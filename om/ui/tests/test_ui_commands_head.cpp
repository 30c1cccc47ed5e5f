// The head panel's commands without an edit: the MIDI panic stops what sounds and resets the
// round-robin counters without an undo step; the manual and other documents go to xdg-open as
// one argument each, no shell between (a fake xdg-open on PATH records what it got).
#include "editortest.h"

#include <om/ui/commands/head.h>

#include <kvplug/core/exceptions.h>

#include <om/ui/core/loading.h>
#include <om/ui/core/process.h>

#include <om/files/saver.h>
#include <om/library/library.h>
#include <om/model/group.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

using namespace EditorTest;
using namespace OM::Ui;

namespace {

class HeadCommands : public Fixture {
protected:
  // Asks every engine voice in turn, since a note may land on any of them.
  bool anyVoicePlays(const OM::Wave* wave) {
    for (std::size_t v = 0; v < OM::Ombrix::engineVoices; ++v)
      if (plugin->isVoicePlaying(v, wave)) return true;
    return false;
  }
};

TEST_F(HeadCommands, PanicStopsEveryVoiceAndResetsCountersWithoutAStep) {
  make();
  program("P");
  install(build.bank({{"one", {{0, "P"}}}}));
  const OM::Wave* kick = build.waves.at("kick").get();
  // Two note-ons in one processed block. The assertion after it makes sure that the panic has
  // something to stop.
  host->block(64, {KVTest::midi(0x90, 0, 30, 100, 0), KVTest::midi(0x90, 0, 90, 100, 0)});
  ASSERT_TRUE(anyVoicePlays(kick));
  const OM::Bank& bank = editor().bank();
  OM::Program& p = *bank.programs.at(0);
  // Set by hand to values other than zero, so that the zeros found later can come only from the
  // panic.
  p.roundRobin = 3;
  p.groups.at(0)->triggerCounter = 4;
  for (const auto& r : p.groups.at(0)->regions) r->triggerCounter = 5;
  const std::size_t steps = editor().undoQueue().size();

  panic(editor());

  // Asked before another block is processed: the panic itself must have stopped the voices, not
  // the next run of the engine.
  EXPECT_FALSE(anyVoicePlays(kick));
  EXPECT_FALSE(anyVoicePlays(build.waves.at("snare").get()));
  EXPECT_EQ(p.roundRobin, 0);
  EXPECT_EQ(p.groups.at(0)->triggerCounter, 0);
  for (const auto& r : p.groups.at(0)->regions) EXPECT_EQ(r->triggerCounter, 0);
  EXPECT_EQ(editor().undoQueue().size(), steps);
  // An empty block more, to show that no stopped voice comes back.
  host->block(64, {});
  EXPECT_FALSE(anyVoicePlays(kick));
}

// A fake xdg-open that writes its argument count and arguments, one a line, to "argv".
class Opener : public HeadCommands {
protected:
  void SetUp() override {
    HeadCommands::SetUp();
    const std::filesystem::path bin = dir / "bin";
    std::filesystem::create_directory(bin);
    // The first line written is the argument count, so a path split in two would show there. The
    // temporary stream closes at the end of the statement, so the script is complete before it is
    // run. Exit code 3 is a value the test can recognise in the future.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << (dir / "argv").string()
                                    << "'\nexit 3\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const char* old = std::getenv("PATH");
    // Copied at once, because the pointer from getenv may not survive the setenv below.
    oldPath = old ? old : "";
    // The fake's folder goes in front, so it wins over an installed xdg-open and the other tools
    // stay reachable.
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    make();
  }
  void TearDown() override {
    // The environment belongs to the whole process, so later tests would otherwise still search
    // the fake's folder.
    setenv("PATH", oldPath.c_str(), 1);
    HeadCommands::TearDown();
  }
  // Gives an empty list when the fake did not run, so the comparison fails and shows it.
  std::vector<std::string> recorded() {
    std::ifstream in(dir / "argv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string oldPath;
};

TEST_F(Opener, APathIsOneArgumentWithoutAShell) {
  // Spaces and a semicolon: a shell would split this path and take its rest for a second command.
  const std::string path = (dir / "my docs; rm -rf x" / "a b.pdf").string();
  std::future<int> done = openWithDesktop(path);
  ASSERT_TRUE(done.valid());
  // Waiting for the exit code also makes sure that the record is fully written before it is read.
  EXPECT_EQ(done.get(), 3);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"1", path}));
}

TEST_F(Opener, ARelativeNameIsNeverAnOption) {
  // The name is made absolute against the current folder, so what arrives starts with a slash and
  // cannot be taken for a switch.
  std::future<int> done = openWithDesktop("--help");
  ASSERT_TRUE(done.valid());
  done.get();
  EXPECT_EQ(recorded(), (std::vector<std::string>{"1", (std::filesystem::current_path() / "--help").string()}));
}

TEST_F(Opener, TheManualOfTheInstallFolder) {
  std::future<int> done = openManual(editor());
  ASSERT_TRUE(done.valid());
  done.get();
  const std::vector<std::string> argv = recorded();
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[1], std::filesystem::absolute((plugin->installFolder() / "OMBRIX User Manual.pdf").str()).string());
}

TEST_F(Opener, NoOpenerIsReportedAsAWarning) {
  // The search path is now one folder that does not exist, so no opener can be found. TearDown
  // puts the saved path back.
  setenv("PATH", (dir / "nothing").c_str(), 1);
  // Static, so that the handler can reach it without a capture. It is cleared because it outlives
  // one run of the test.
  static std::vector<std::string> reports;
  reports.clear();
  const auto old = KVPlug::setExceptionHandler(
      [](const std::string& title, const std::string& message) { reports.push_back(title + ": " + message); });
  std::future<int> done = openWithDesktop("/x.pdf");
  // Put back before the checks, so that a failing one cannot leave this handler installed.
  KVPlug::setExceptionHandler(old);
  // With no process started there is no future to wait for; a caller must ask valid() before
  // get().
  EXPECT_FALSE(done.valid());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Warning: ", 0), 0u) << reports[0];
}

} // namespace

namespace {

// The library's scans load through the plug-in's loader: a program's waves are recorded with it.
TEST_F(HeadCommands, ScanToLibraryRecordsAProgramWithItsWaves) {
  make();
  const std::shared_ptr<OM::Library> library = editor().library();
  if (!library) GTEST_SKIP() << "no library database here";
  const std::filesystem::path folder = dir / "lib";
  std::filesystem::create_directory(folder);
  auto p = program("P");
  const std::string file = (folder / "P.omprog").string();
  // The item is a variant whose alternative is named by its position. The program is written
  // straight to disk and is in no bank, so what the library knows of it comes from the scan.
  OM::Saver(editor().settings(), {}).save(OM::Saver::Item(std::in_place_index<2>, p.get()), KVLib::FS::Filename(file));
  scanToLibrary(editor(), {KVLib::URL::fromPath(folder.string())});
  // The lookup takes the text of the program's URL and the wave's bare file name, and gives the
  // wave's full location.
  const std::optional<KVLib::URL> kick = library->findSample(KVLib::URL::fromPath(file).text(), "kick.wav");
  ASSERT_TRUE(kick);
  EXPECT_EQ(kick->text(), build.waves.at("kick")->url().text());
  rescanLibrary(editor());
  EXPECT_TRUE(library->findSample(KVLib::URL::fromPath(file).text(), "snare.wav"));
  // The find-missing dialog's lookup: what the library knows, and nothing for what it does not.
  const std::optional<KVLib::URL> found = OM::Ui::findInLibrary(editor(), KVLib::URL::fromPath(file).text(), "kick.wav");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text(), kick->text());
  EXPECT_FALSE(OM::Ui::findInLibrary(editor(), KVLib::URL::fromPath(file).text(), "gone.wav"));
  EXPECT_FALSE(OM::Ui::findInLibrary(editor(), KVLib::URL::fromPath((folder / "other.omprog").string()).text(), "kick.wav"));
}

// Abort is pressed on the progress screen as soon as it shows.
struct AbortAtOnce : OM::Ui::WindowServices {
  struct Screen : ProgressScreen {
    void setLabel(const std::string&) override {}
    void setTitle(const std::string&) override {}
    // Counts the call, then reports the abort, so the first look at the screen already ends the
    // scan.
    int pump() override { return ++pumps, 1; }
  };
  // Static because the screen belongs to the scan and is gone by the time the test reads the
  // count.
  inline static int pumps = 0;
  std::unique_ptr<ProgressScreen> progressScreen(const std::string&, std::uint64_t) override {
    return std::make_unique<Screen>();
  }
};

TEST_F(HeadCommands, AnAbortedScanEndsQuietly) {
  make();
  if (!editor().library()) GTEST_SKIP() << "no library database here";
  std::filesystem::create_directory(dir / "lib");
  ModelTest::soxSine((dir / "lib" / "a.wav").string(), 100);
  auto t = std::chrono::steady_clock::now();
  // Each reading of the clock moves it on by a second, so the scan seems slow without any waiting.
  // The function holds a reference to the local t and must be taken out before the test ends.
  OM::Ui::Process::setClock([&t] { return t += std::chrono::seconds(1); });
  editor().settings().useLoadStoreProgress = true;
  shared().setWindowServices(std::make_unique<AbortAtOnce>());
  static int reported = 0;
  reported = 0;
  const auto old = KVPlug::setExceptionHandler([](const std::string&, const std::string&) { ++reported; });
  // An abort is no failure: it must neither throw out of the command nor reach the exception
  // handler.
  EXPECT_NO_THROW(scanToLibrary(editor(), {KVLib::URL::fromPath((dir / "lib").string())}));
  EXPECT_NO_THROW(rescanLibrary(editor()));
  KVPlug::setExceptionHandler(old);
  OM::Ui::Process::setClock({});
  shared().setWindowServices(nullptr);
  EXPECT_EQ(reported, 0);
  EXPECT_GE(AbortAtOnce::pumps, 1) << "the scan reached the screen (and the rescan found nothing indexed)";
}

} // namespace

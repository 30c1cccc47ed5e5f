// The progress of long loads and saves: a screen only after 800 ms (and the setting), labels at
// most once per interval, an abort raised from the step that saw it and from later ones; a load
// that is aborted installs nothing. A manual clock stands in for the steady one.
#include "editortest.h"

#include <om/ui/core/loading.h>
#include <om/ui/core/process.h>
#include <om/ui/core/windowservices.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::Process;
using OM::Ui::WindowServices;
using namespace std::chrono_literals;

namespace {

// Window services that open no window and write what a process asks of them into one log. The
// screens keep a reference to this object and write into it even from their destructor, so it must
// outlive them.
struct Screens : WindowServices {
  struct Screen : ProgressScreen {
    explicit Screen(Screens& owner) : owner(owner) {}
    ~Screen() override { owner.log.push_back("close"); }
    void setLabel(const std::string& text) override { owner.log.push_back("label " + text); }
    void setTitle(const std::string& title) override { owner.log.push_back("title " + title); }
    int pump() override {
      owner.log.push_back("pump");
      // 2 makes the process take the step as aborted, as the abort tests below rely on; 0 lets it
      // go on.
      return owner.abortOnPump ? 2 : 0;
    }
    Screens& owner;
  };
  std::unique_ptr<ProgressScreen> progressScreen(const std::string& title, std::uint64_t interval) override {
    log.push_back("open " + title + " " + std::to_string(interval));
    return std::make_unique<Screen>(*this);
  }
  std::vector<std::string> log;
  bool abortOnPump = false;
};

class Progress : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    auto owned = std::make_unique<Screens>();
    // The plain pointer has to be taken before the move, which leaves `owned` null. The shared
    // object owns the screens from then on.
    screens = owned.get();
    shared().setWindowServices(std::move(owned));
    Process::setClock([this] { return now; });
  }
  void TearDown() override {
    // The clock outlives a single process and its lambda holds this fixture, so it is taken out
    // before the fixture goes.
    Process::setClock({});
    Fixture::TearDown();
  }
  void at(std::chrono::milliseconds t) { now = start + t; }
  // Empties the log as it returns it, so each check sees just the entries since the one before.
  std::vector<std::string> take() { return std::exchange(screens->log, {}); }

  Screens* screens = nullptr;
  const std::chrono::steady_clock::time_point start{};
  std::chrono::steady_clock::time_point now{};
};

TEST_F(Progress, TheScreenOpensAfter800msAndShowsAStepPerInterval) {
  // Built while `now` still equals `start`, so the times given to at() are the age of the process.
  Process process(editor(), false);
  // The limit is strict: a step at exactly 800 ms still opens nothing, one at 801 ms does.
  for (auto t : {0ms, 400ms, 800ms}) {
    at(t);
    process.progress(std::string("early"));
  }
  EXPECT_TRUE(take().empty()) << "a quick load shows nothing";
  at(801ms);
  process.progress(std::string("first"));
  EXPECT_EQ(take(), (std::vector<std::string>{"open Loading content 30"})) << "opened with an empty label";
  at(830ms);
  // The interval counts from the opening at 801 ms: 29 ms later is too soon, 30 ms later (831) is
  // shown, and so is 861, 30 ms after that. The skipped label is dropped, not shown later.
  process.progress(std::string("too soon"));
  EXPECT_TRUE(take().empty());
  at(831ms);
  const KVLib::URL spaced("file:///tmp/My%20Samples/a.wav");
  // A URL is shown with its escapes decoded, so %20 becomes a space; a pair is joined with a
  // colon.
  process.progress(std::cref(spaced));
  at(861ms);
  process.progress(std::make_pair(std::string("Wave"), std::string("kick")));
  EXPECT_EQ(take(), (std::vector<std::string>{"label file:///tmp/My Samples/a.wav", "pump", "label Wave: kick", "pump"}));
  // A title does not wait for the interval: the clock still stands at 861 ms, the time of the last
  // label.
  process.setTitle("Saving");
  EXPECT_EQ(take(), (std::vector<std::string>{"title Saving"}));
  EXPECT_TRUE(process.screenShown());
}

TEST_F(Progress, TheSettingOffShowsNothingUnlessShownAtOnce) {
  editor().settings().useLoadStoreProgress = false;
  {
    Process process(editor(), true);
    at(5000ms);
    process.progress(std::string("late"));
    EXPECT_FALSE(process.screenShown());
  }
  EXPECT_TRUE(take().empty()) << "no window, no close";
  // The setting is still off here, yet the constructor itself opens the screen, before a first
  // step.
  Process shown(editor(), "Splice mapper", true, 1);
  EXPECT_EQ(take(), (std::vector<std::string>{"open Splice mapper 1"}));
}

TEST_F(Progress, AnAbortIsRaisedByTheStepThatSawItAndLaterOnes) {
  Process process(editor(), false);
  at(900ms);
  process.progress(std::string("opens"));
  screens->abortOnPump = true;
  at(1000ms);
  EXPECT_THROW(process.progress(std::string("pumps")), OM::AbortProcess);
  EXPECT_TRUE(process.aborted());
  screens->abortOnPump = false;
  at(1010ms);
  // Only 10 ms after the step that pumped, this one returns before it looks at the abort. At 1100
  // ms the interval has passed and it throws, although pump() answers 0 again: the process
  // remembers the abort.
  EXPECT_NO_THROW(process.progress(std::string("within the interval")));
  at(1100ms);
  EXPECT_THROW(process.progress(std::string("again")), OM::AbortProcess);
}

TEST_F(Progress, AnAbortedLoadInstallsNothing) {
  std::vector<KVLib::URL> files;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    ModelTest::soxSine(path(name), 300);
    files.push_back(KVLib::URL::fromPath(path(name)));
  }
  const std::size_t waves = plugin->bank().waves.size();
  // Every step is a second later: the screen opens at the first, the next one pumps.
  Process::setClock([this] { return now += 1s; });
  screens->abortOnPump = true;
  EXPECT_FALSE(OM::Ui::loadFiles(editor(), files, {}));
  EXPECT_EQ(plugin->bank().waves.size(), waves);
  EXPECT_FALSE(editor().isEditing()) << "the edit ended";
  EXPECT_TRUE(editor().canEdit());
  const auto log = take();
  // An assertion, not an expectation, because front() and back() may not be called on an empty
  // log.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "open Loading content 30");
  EXPECT_EQ(log.back(), "close");

  // Without the abort the same load adds the waves.
  screens->abortOnPump = false;
  // The same editor and files are used again, which also shows that the aborted load left nothing
  // behind that blocks the next one.
  EXPECT_TRUE(OM::Ui::loadFiles(editor(), files, {}));
  EXPECT_EQ(plugin->bank().waves.size(), waves + 3);
}

} // namespace

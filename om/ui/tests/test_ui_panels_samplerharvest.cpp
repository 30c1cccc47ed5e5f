// Finished takes brought into the bank: nothing without a result, waves appended and the first
// selected, layouts into new or reused groups and programs, the key-range stretch, the progress
// screen's abort, failures reported, and a take recorded from the plug-in's output end to end.
#include "scripted.h"
#include "undotest.h"

#include <om/ui/commands/newitems.h>
#include <om/ui/core/product.h>
#include <om/ui/core/wavecontext.h>
#include <om/ui/panels/sampler/harvest.h>

#include <om/sampler/journal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace OM::Ui;
using OM::SamplerPreset;
using OM::Sampling::Result;

namespace {

// Ticks a SamplerHarvest by hand: a test puts a finished result into next with offer(), calls
// onIdle(), then checks the bank, the slot's selection and the undo queue. The source exchanges
// next for an empty future, so a result is handed over at most once. The processor set up here
// answers at once with the waves unchanged; tests of the progress screen replace the harvest with
// one whose processor runs on a worker thread. The harvest works on the slot and the slot on the
// editor, so they are built in that order and dropped in reverse.
class Harvest : public EditorTest::ScriptedFixture<> {
protected:
  void SetUp() override {
    ScriptedFixture::SetUp();
    install(build.bank({}));
    slot = std::make_unique<SlotEditor>(editor(), KVLib::Ref<OM::ProgramSlot>());
    // The waves as they come: post-processing has tests of its own.
    harvest = std::make_unique<SamplerHarvest>(*slot, SamplerHarvest::Source([this] { return std::exchange(next, {}); }),
                                               [](Result r, std::shared_ptr<OM::Sampling::ProgressCounter>) {
                                                 std::promise<SampledWaves> p;
                                                 p.set_value(r.waves);
                                                 return p.get_future();
                                               });
    // Starts the queue empty, so that steps() counts only what a test does itself.
    editor().undoQueue().clear();
  }
  void TearDown() override {
    harvest.reset();
    slot.reset();
    ScriptedFixture::TearDown();
  }
  OM::Bank& bank() { return plugin->editedBank(); }
  // A finished result of `n` fresh waves named w0, w1, ..., on keys 36 + 12 i with their own bounds.
  void offer(SamplerPreset settings, std::size_t n) {
    Result r;
    r.settings = std::move(settings);
    for (std::size_t i = 0; i < n; ++i) {
      auto w = build.wave("w" + std::to_string(i) + ":500");
      // Neighbouring ranges without gaps: w0 gets 36..47, w1 48..59, w2 60..71. Keep n at 7 or
      // less, since an eighth wave would need a high key of 131, which does not fit the int8_t.
      const auto key = std::int8_t(36 + 12 * i);
      w->info().rootKey = std::uint8_t(key);
      w->info().bounds = Midi::Bounds{{key, 0}, {std::int8_t(key + 11), 127}};
      r.waves.push_back(w);
    }
    // The shared state outlives the local promise, so next is ready at once and the first onIdle()
    // can take the result.
    std::promise<Result> p;
    p.set_value(std::move(r));
    next = p.get_future();
  }
  std::vector<std::string> bankNames() {
    std::vector<std::string> out;
    for (const auto& w : bank().waves) out.push_back(w->name());
    return out;
  }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }

  // Without a shared state until offer() fills it; that is how the source says there is no take.
  std::future<Result> next;
  std::unique_ptr<SlotEditor> slot;
  std::unique_ptr<SamplerHarvest> harvest;
};

// The source returns an invalid future on each of the three ticks. Calling get() on it would be an
// error, so the harvest has to recognise it before it opens a progress screen or an undo step.
TEST_F(Harvest, WithoutAResultATickChangesNothing) {
  for (int i = 0; i < 3; ++i) harvest->onIdle();
  EXPECT_TRUE(bank().waves.empty());
  EXPECT_EQ(steps(), 0u);
  EXPECT_TRUE(ui->progressTitles.empty());
}

TEST_F(Harvest, WithoutLayoutTheWavesAreAppendedAndTheFirstSelected) {
  {
    // The scope gives the lock back before the harvest runs.
    ProductLock lock(slot->root());
    // Added directly rather than by a command, so it leaves no undo step. It takes index 0, which
    // puts the first harvested wave at index 1, the lead expected below.
    bank().addWave(build.wave("old"));
  }
  offer(SamplerPreset{}, 3);
  harvest->onIdle();
  EXPECT_EQ(bankNames(), (std::vector<std::string>{"old", "w0", "w1", "w2"}));
  EXPECT_EQ(slot->waves().size(), 1u);
  EXPECT_EQ(slot->waves().lead(), 1u);
  EXPECT_TRUE(slot->program().groups.empty());
  EXPECT_EQ(steps(), 1u);
  // All three waves belong to one step: a single undo removes them together and leaves the older
  // wave.
  editor().undo();
  EXPECT_EQ(bankNames(), (std::vector<std::string>{"old"}));
  harvest->onIdle();  // handed over once
  EXPECT_EQ(bank().waves.size(), 1u);
}

// The containers a layout makes: a group named from the pattern before its first brace, a
// program when asked for and the current one is in use, the commands' default names without a
// name.
TEST_F(Harvest, LayoutsMakeNamedGroupsAndPrograms) {
  struct Case {
    const char* what;
    const char* pattern;
    SamplerPreset::Dest destination;
    bool programInUse;
    const char* group;
    std::size_t programs;  // in the bank afterwards
  };
  // The text before the first brace loses its trailing space, so "Take {S} {R}" gives "Take". With
  // nothing before the brace the name is empty and the command's default stays.
  const Case cases[] = {
      {"a group named before the braces", "Take {S} {R}", SamplerPreset::Dest::Group, false, "Take", 1},
      {"the pattern starts with a brace", "{S} take", SamplerPreset::Dest::Group, false, "New Group", 1},
      {"a program in use gets a new one", "Pad {R}", SamplerPreset::Dest::Program, true, "Pad", 2},
      {"an empty program is filled", "Pad {R}", SamplerPreset::Dest::Program, false, "Pad", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh bank. The framework has already called SetUp() and will call
    // TearDown() at the end, so tearing down first keeps the calls paired.
    TearDown();
    SetUp();
    newProgram(*slot, "Used");
    // The name alone decides here: neither variant has groups, yet the program still called "Used"
    // counts as in use and a second one is made, while the unnamed one is filled.
    if (!c.programInUse) slot->program().setName(std::string());  // unnamed, no groups, no shapes
    SamplerPreset s;
    s.layout = true;
    s.nameTemplate = c.pattern;
    s.destination = c.destination;
    offer(s, 3);
    harvest->onIdle();
    EXPECT_EQ(bank().programs.size(), c.programs);
    const OM::Group& g = slot->group();
    // group() returns a reference even when there is no group, so absence shows only in the
    // address.
    ASSERT_NE(&g, OM::Group::none());
    EXPECT_EQ(g.name, c.group);
    ASSERT_EQ(g.regions.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(g.regions[i]->bounds().low.key, 36 + 12 * int(i));
      EXPECT_EQ(g.regions[i]->bounds().high.key, 47 + 12 * int(i));
    }
    EXPECT_EQ(slot->regions().size(), 1u);
    EXPECT_EQ(slot->regions().lead(), 0u);
    EXPECT_EQ(bank().waves.size(), 3u);
  }
}

// A group in use gets a new one, which takes the regions selected then (the new-group command's
// rule): here the first take's region.
TEST_F(Harvest, AGroupWithRegionsIsNotFilled) {
  SamplerPreset s;
  s.layout = true;
  s.nameTemplate = "A {S}";
  offer(s, 1);
  harvest->onIdle();
  s.nameTemplate = "B {S}";
  offer(s, 2);
  harvest->onIdle();
  const auto& groups = slot->program().groups;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->name, "A");
  EXPECT_EQ(groups[0]->regions.size(), 0u);
  EXPECT_EQ(groups[1]->name, "B");
  // One region moved from A plus two new ones. Indexes 0 and 1 both start at key 36, the moved one
  // first; index 2 is the second new wave at 48.
  ASSERT_EQ(groups[1]->regions.size(), 3u);
  EXPECT_EQ(groups[1]->regions[0]->bounds().low.key, 36);  // A's, moved with the selection
  EXPECT_EQ(groups[1]->regions[2]->bounds().low.key, 48);
  EXPECT_EQ(&slot->group(), groups[1].get());
}

// Only the outer edges move: 36..47 becomes 0..47 and 72..83 becomes 72..127, while the inner
// borders at 48 and 71 stay. The fade has to follow the bounds on the stretched side, so it is
// checked as well.
TEST_F(Harvest, ExtendStretchesTheOuterRegionsToTheProgramsKeys) {
  SamplerPreset s;
  s.layout = true;
  s.extend = true;
  offer(s, 4);  // keys 36..83
  harvest->onIdle();
  const auto& r = slot->group().regions;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]->bounds().low.key, 0);
  EXPECT_EQ(r[0]->fade().low.key, 0);
  EXPECT_EQ(r[0]->bounds().high.key, 47);
  EXPECT_EQ(r[1]->bounds().low.key, 48);
  EXPECT_EQ(r[2]->bounds().high.key, 71);
  EXPECT_EQ(r[3]->bounds().low.key, 72);
  EXPECT_EQ(r[3]->bounds().high.key, 127);
  EXPECT_EQ(r[3]->fade().high.key, 127);
}

// Calls the stretch directly on loose regions. Each region that shares the lowest low key goes
// down to 0, and each that shares the highest high key goes up to 127, so stacked layers stay
// aligned. A single region is both lowest and highest, and an empty list must be accepted.
TEST_F(Harvest, ExtendToKeyRangeTakesEveryRegionOnTheOuterKeys) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> keys;
    std::vector<std::pair<int, int>> after;
  };
  const Case cases[] = {
      {"two velocity layers at each end", {{36, 47}, {36, 47}, {48, 59}, {60, 72}, {60, 72}},
       {{0, 47}, {0, 47}, {48, 59}, {60, 127}, {60, 127}}},
      {"one region takes both ends", {{40, 50}}, {{0, 127}}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<KVLib::Ref<OM::Region>> regions;
    for (auto [lo, hi] : c.keys) {
      auto r = KVLib::makeRef<OM::Region>();
      r->setHighKey(std::int8_t(hi));
      r->setLowKey(std::int8_t(lo));
      regions.push_back(r);
    }
    extendToKeyRange(regions, 0, 127);
    std::vector<std::pair<int, int>> after;
    for (const auto& r : regions) after.emplace_back(r->bounds().low.key, r->bounds().high.key);
    EXPECT_EQ(after, c.after) << c.what;
  }
}

// The worker loops until its own copy of the result reads as aborted, so the test also shows that
// an abort made on the harvest's side reaches the copy given to the processor.
TEST_F(Harvest, AnAbortedPostProcessingAddsNothingAndStopsTheWorker) {
  ui->showProgress = true;
  ui->abortProgress = true;
  std::atomic<bool> stopped{false};
  harvest = std::make_unique<SamplerHarvest>(
      *slot, SamplerHarvest::Source([this] { return std::exchange(next, {}); }),
      [&](Result r, std::shared_ptr<OM::Sampling::ProgressCounter>) {
        return std::async(std::launch::async, [r = std::move(r), &stopped] {
          while (!r.isAborted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          stopped = true;
          return r.waves;
        });
      });
  SamplerPreset s;
  s.layout = true;
  offer(s, 2);
  harvest->onIdle();
  EXPECT_EQ(ui->progressTitles.front(), "Processing");
  EXPECT_EQ(ui->screensClosed, 1);
  EXPECT_TRUE(bank().waves.empty());
  EXPECT_TRUE(slot->program().groups.empty());
  EXPECT_EQ(steps(), 0u);
  // The worker writes to the local variable stopped by reference, and the harvest is a member that
  // outlives this function, so it has to be dropped before the test returns.
  harvest.reset();  // waits for the worker, which saw the abort
  EXPECT_TRUE(stopped);
}

// The worker reports one wave and then blocks until that count is on the screen. The harvest
// therefore has to refresh the label while the processing still runs, not just after it.
TEST_F(Harvest, ProgressShowsTheCountOfFinishedWaves) {
  ui->showProgress = true;
  std::promise<void> go;
  // Shared, because the worker's lambda keeps its own copy and a plain future cannot be copied.
  std::shared_future<void> gate = go.get_future().share();
  harvest = std::make_unique<SamplerHarvest>(
      *slot, SamplerHarvest::Source([this] { return std::exchange(next, {}); }),
      [&](Result r, std::shared_ptr<OM::Sampling::ProgressCounter> counter) {
        return std::async(std::launch::async, [r = std::move(r), counter, gate] {
          counter->store(1);
          gate.wait();
          return r.waves;
        });
      });
  offer(SamplerPreset{}, 3);
  // The worker ends once the screen has shown its count.
  bool released = false;
  ui->onProgressLabel = [&](const std::string& label) {
    // The same label may come again on a later refresh, and a second set_value() on the promise
    // would throw.
    if (!released && label == "Post-processing wave: 1/3...") {
      released = true;
      go.set_value();
    }
  };
  harvest->onIdle();
  EXPECT_TRUE(released);
  EXPECT_EQ(bank().waves.size(), 3u);
  ASSERT_FALSE(ui->progressLabels.empty());
  // Searched for in the whole list, since other labels may follow it.
  EXPECT_NE(std::find(ui->progressLabels.begin(), ui->progressLabels.end(), "Post-processing wave: 1/3..."),
            ui->progressLabels.end())
      << ui->progressLabels.back();
}

// get() rethrows the exception stored in the future. The tick has to catch it and stay usable,
// which the second offer() proves.
TEST_F(Harvest, AFailedTakeIsReportedAndTheNextOneStillComes) {
  std::promise<Result> p;
  p.set_exception(std::make_exception_ptr(std::runtime_error("Could not create temp file: x")));
  next = p.get_future();
  EXPECT_NO_THROW(harvest->onIdle());
  EXPECT_TRUE(bank().waves.empty());
  offer(SamplerPreset{}, 1);
  harvest->onIdle();
  EXPECT_EQ(bank().waves.size(), 1u);
}

// The sampler records the plug-in's own output by hand; its take comes into the bank as one
// named wave of the recorded length.
TEST_F(Harvest, ARecordedTakeReachesTheBank) {
  auto sampler = std::make_shared<OM::Sampler>(
      *plugin, OM::Sampling::Journal::recordingsFolder(KVLib::FS::Filename(dir.string())));
  sampler->setTakeTask(slot->waveContext(), OM::TakeTaskOptions{});
  sampler->editSettings([&](SamplerPreset& s) {
    // Bus indexes run through the inputs first: with 2 inputs, 0 and 1 are inputs and 2 is the
    // first output.
    s.bus = plugin->busCount(KVPlug::AudioPlugin::Input);  // the first output
    s.nameTemplate = "Out {S}";
  });
  SamplerHarvest fromSampler(*slot, sampler);
  sampler->setRecording(true);
  for (int i = 0; i < 3; ++i) host->block(256);
  sampler->setRecording(false);
  // The switch takes effect at the next block, which ends the take and is not recorded itself: 3 *
  // 256 = 768 frames are expected, not 1024.
  host->block(256);
  // The take may need several ticks to arrive. The loop stops at the first wave and gives up after
  // 5000 rounds, so a lost take fails the assertion below instead of hanging.
  for (int i = 0; i < 5000 && bank().waves.empty(); ++i) {
    sampler->idle();
    fromSampler.onIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(bank().waves.size(), 1u);
  EXPECT_EQ(bank().waves[0]->name(), "Out 001");
  EXPECT_TRUE(bank().waves[0]->url().empty());
  EXPECT_EQ(ModelTest::soxFramesOf(*bank().waves[0], (dir / "out.wav").string()), 3 * 256);
}

} // namespace

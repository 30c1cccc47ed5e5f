// Previews of browsed files: a wave file loaded in the background and installed for the time
// being as the source of the selected region, taken back by the next file, by stop and before
// every undo or redo; only the latest selection is installed.
#include "editortest.h"

#include <om/ui/core/backgroundloader.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/product.h>

#include <om/files/saver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace EditorTest;
using OM::Ui::Preview;
using OM::Ui::SlotEditor;
namespace Tags = OM::Ui::EditorTags;

namespace {

// Swaps a region's mapping with the one it was given: an edit of the region's wave.
class MappingAction : public Editor::Action {
public:
  MappingAction(OM::EditorRoot& root, OM::Region& region, OM::Mapping to)
      : m_root(root), m_region(region), m_other(std::move(to)) {}
  void redo() override { swap(); }
  void undo() override { swap(); }
  std::string name() const override { return "Change wave"; }
  void notify(Editor& editor) override { editor.notify(State::RegionMapping, Tags::editChange); }

private:
  void swap() {
    OM::Mapping now(m_region);
    OM::Ui::ProductLock lock(m_root);
    static_cast<OM::Mapping&>(m_region) = std::move(m_other);
    m_other = std::move(now);
  }
  OM::EditorRoot& m_root;
  OM::Region& m_region;
  OM::Mapping m_other;
};

class Previews : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    p = program("P");
    install(build.bank({{"Perf", {{0, "P"}}}}));
    editor().settings().autoplayWavesInBrowser = false;
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    se->regions().selectAndNotify(0, true);
    preview().setEnabled(true);
    preview().setMode(2);
    events = preview().source().addListener(
        [this](const Preview::Event& e) { seen.push_back(describe(e.tag, State::All).substr(0, 8)); });
  }
  void TearDown() override {
    events.reset();
    se.reset();
    Fixture::TearDown();
  }
  Preview& preview() { return editor().preview(); }
  OM::Region& region() { return *p->groups[0]->regions[0]; }
  // A sox wave of its own beside the bank's, not in the bank.
  KVLib::URL file(const std::string& name, std::uint32_t frames = 500) {
    ModelTest::soxSine(path(name), frames);
    return KVLib::URL::fromPath(path(name));
  }
  bool inBank(const KVLib::URL& url) {
    for (const auto& w : plugin->bank().waves)
      if (w->url() == url) return true;
    return false;
  }

  KVLib::Ref<OM::Program> p;
  std::unique_ptr<SlotEditor> se;
  KVLib::NotificationBinder::Handle events;
  std::vector<std::string> seen;
};

TEST_F(Previews, AWaveIsInstalledInTheRegionAndTakenBack) {
  ASSERT_EQ(std::get<OM::Mapping*>(preview().target()), &region());
  OM::Wave* const kick = region().wave();
  const std::size_t waves = plugin->bank().waves.size();
  const KVLib::URL url = file("new.wav");
  EXPECT_TRUE(preview().select(url));
  EXPECT_FALSE(preview().previewing()) << "not before the load came back";
  drainTasks();
  ASSERT_TRUE(preview().previewing());
  EXPECT_EQ(region().wave()->url(), url);
  EXPECT_TRUE(inBank(url));
  EXPECT_EQ(editor().undoQueue().size(), 0u) << "a preview is no undo step";

  preview().stop();
  EXPECT_FALSE(preview().previewing());
  EXPECT_EQ(region().wave(), kick);
  EXPECT_EQ(plugin->bank().waves.size(), waves);
  EXPECT_FALSE(inBank(url));
  EXPECT_EQ(seen.back(), "PRELEND ");
}

TEST_F(Previews, OnlyTheLatestSelectionIsInstalled) {
  const KVLib::URL first = file("first.wav"), second = file("second.wav", 700);
  preview().select(first);
  preview().select(second);
  drainTasks();
  ASSERT_TRUE(preview().previewing());
  EXPECT_EQ(region().wave()->url(), second);
  EXPECT_FALSE(inBank(first)) << "the older delivery was dropped";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "PRELBEGI"), 1);
  // Selecting nothing takes the preview back.
  EXPECT_FALSE(preview().select(std::optional<KVLib::URL>()));
  EXPECT_FALSE(preview().previewing());
  EXPECT_FALSE(inBank(second));
}

TEST_F(Previews, AnEditTakesThePreviewBackFirst) {
  OM::Wave* const kick = region().wave();
  preview().select(file("new.wav"));
  drainTasks();
  ASSERT_TRUE(preview().previewing());
  {
    Editor::Edit edit(*se, State::GroupName);
    EXPECT_FALSE(preview().previewing());
    EXPECT_EQ(region().wave(), kick) << "the edit sees the model without the preview";
  }
}

// An undo step under a preview: the step's snapshot is swapped in only after the preview gave
// the region back, so neither the step nor the preview's own restore undoes the other.
TEST_F(Previews, UndoAndRedoTakeThePreviewBackFirst) {
  OM::Wave* const kick = region().wave();
  OM::Mapping toSnare(region());
  toSnare.setWave(build.waves["snare"]);
  editor().execute(std::make_unique<MappingAction>(*plugin->editorUi(), region(), std::move(toSnare)));
  ASSERT_EQ(region().wave(), build.waves["snare"].get());
  ASSERT_EQ(editor().undoQueue().size(), 1u);

  struct Case {
    const char* how;
    void (*step)(Editor&);
    OM::Wave* expected;
  };
  const Case cases[] = {
      {"the handle's undo", [](Editor& e) { e.undo(); }, kick},
      {"the handle's redo", [](Editor& e) { e.redo(); }, build.waves["snare"].get()},
      {"the queue's undo (the window's command)", [](Editor& e) { e.undoQueue().undo(); }, kick},
      {"the queue's redo", [](Editor& e) { e.undoQueue().redo(); }, build.waves["snare"].get()},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const KVLib::URL url = file("preview" + std::to_string(n++) + ".wav");
    preview().select(url);
    drainTasks();
    ASSERT_TRUE(preview().previewing());
    ASSERT_EQ(region().wave()->url(), url);
    c.step(editor());
    EXPECT_FALSE(preview().previewing());
    EXPECT_EQ(region().wave(), c.expected);
    EXPECT_FALSE(inBank(url));
    preview().select(std::optional<KVLib::URL>());
  }
}

TEST_F(Previews, AFileThatDoesNotLoadInstallsNothing) {
  writeFile("broken.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
  const KVLib::URL url = KVLib::URL::fromPath(path("broken.wav"));
  std::vector<KVLib::URL> delivered;
  auto h = editor().backgroundLoader().addListener(
      [&](const OM::LoadResult&, const KVLib::URL& u) { delivered.push_back(u); });
  preview().select(url);
  drainTasks();
  EXPECT_TRUE(delivered.empty());
  EXPECT_FALSE(preview().previewing());
  EXPECT_EQ(region().wave()->url(), build.waves["kick"]->url());
}

// Loading for good: the previewed objects are reused, not read again; otherwise the file loads
// anew; where the target takes no wave the wave only joins the bank.
TEST_F(Previews, LoadingThePreviewedFileKeepsItsObjects) {
  const KVLib::URL url = file("new.wav");
  preview().select(url);
  drainTasks();
  ASSERT_TRUE(preview().previewing());
  const KVLib::Ref<OM::Wave> previewed = std::get<KVLib::Ref<OM::Wave>>(preview().item());
  Recorder events(editor());
  preview().load(url);
  EXPECT_FALSE(preview().previewing());
  EXPECT_EQ(region().wave(), previewed.get()) << "the same object, for good";
  EXPECT_TRUE(inBank(url));
  const auto seen = events.take();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "EDITBEGI 11"), seen.end()) << "an edit of the region's mapping";

  // Once more, with nothing installed: read from the file again.
  const KVLib::URL other = file("other.wav");
  preview().select(std::optional<KVLib::URL>());
  preview().load(other);
  ASSERT_NE(region().wave(), nullptr);
  EXPECT_EQ(region().wave()->url(), other);
  EXPECT_NE(region().wave(), previewed.get());
}

TEST_F(Previews, AWaveForASlotTargetOnlyJoinsTheBank) {
  OM::Wave* const kick = region().wave();
  preview().setMode(1);
  const KVLib::URL url = file("new.wav");
  preview().load(url);
  EXPECT_TRUE(inBank(url));
  EXPECT_EQ(region().wave(), kick);
}

// A program file previewed with the slot as the target: the slot plays it for the time being, with
// no undo step; selecting nothing gives the slot its program back and the bank its list.
TEST_F(Previews, AProgramIsPlayedByTheSlotForTheTimeBeing) {
  const std::string file = path("Q.omprog");
  OM::Saver(editor().settings(), {}).save(OM::Saver::Item(std::in_place_index<2>, program("Q").get()),
                                          KVLib::FS::Filename(file));
  preview().setMode(1);
  ASSERT_TRUE(std::holds_alternative<OM::ProgramSlot*>(preview().target()));
  const std::vector<KVLib::Ref<OM::Program>> programs = plugin->bank().programs;
  EXPECT_TRUE(preview().select(KVLib::URL::fromPath(file)));
  drainTasks();
  ASSERT_TRUE(preview().previewing());
  EXPECT_EQ(se->slot().program->name(), "Q");
  EXPECT_EQ(se->programs().leadItem(), se->slot().program.get()) << "the slot editor's choice";
  EXPECT_EQ(plugin->bank().programs.size(), programs.size() + 1);
  EXPECT_EQ(editor().undoQueue().size(), 0u) << "a preview is no undo step";
  EXPECT_EQ(seen.back(), "PRELBEGI");

  EXPECT_FALSE(preview().select(std::optional<KVLib::URL>()));
  EXPECT_FALSE(preview().previewing());
  EXPECT_EQ(se->slot().program.get(), p.get());
  EXPECT_EQ(plugin->bank().programs, programs);
}

// With auto-play on, a wave selected is heard by itself once it arrives, from its first frame,
// without being installed; play(start) plays it again from that frame; selecting nothing stops it.
TEST_F(Previews, AutoPlayAuditionsTheSelectedWaveAndPlayStartsAtTheFrameAsked) {
  preview().setEnabled(false);
  editor().settings().autoplayWavesInBrowser = true;
  const KVLib::URL url = file("heard.wav", 8000);
  EXPECT_TRUE(preview().select(url));
  EXPECT_FALSE(preview().isPlaying()) << "not before the load came back";
  drainTasks();
  ASSERT_TRUE(preview().isPlaying());
  ASSERT_NE(plugin->previewedWave(), nullptr);
  EXPECT_EQ(plugin->previewedWave()->url(), url);
  EXPECT_FALSE(preview().previewing()) << "heard, not installed";
  host->block(256);
  const std::int64_t fromStart = plugin->previewPosition();
  EXPECT_GT(fromStart, 0);
  EXPECT_LE(fromStart, 256);
  const auto& out = host->outputs();
  EXPECT_TRUE(std::any_of(out[0].begin(), out[0].begin() + 256, [](float v) { return std::abs(v) > 1e-3f; }))
      << "heard on Out 1";

  preview().play(5000);
  EXPECT_TRUE(preview().isPlaying());
  host->block(256);
  EXPECT_GT(plugin->previewPosition(), 5000);
  EXPECT_LE(plugin->previewPosition(), 5000 + 256);

  preview().select(std::optional<KVLib::URL>());
  EXPECT_FALSE(preview().isPlaying());
  EXPECT_EQ(plugin->previewedWave(), nullptr);
}

// Beginning an edit takes the preview back; edits of the list a mode follows also switch that
// mode off, other edits leave it on.
TEST_F(Previews, EditsOfTheFollowedListSwitchTheModeOff) {
  const struct {
    int mode;
    State state;
    int after;
  } cases[] = {
      {1, State::SlotList, 0},   {1, State::ProgramList, 0}, {1, State::RegionList, 1},
      {2, State::RegionList, 0}, {2, State::WaveMatrix, 2},  {2, State::GroupName, 2},
      {3, State::WaveMatrix, 0}, {3, State::RegionList, 3},  {2, State::All, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " state " << int(c.state));
    preview().setMode(c.mode);
    ASSERT_EQ(preview().mode(), c.mode);
    { Editor::Edit edit(*se, c.state); }
    EXPECT_EQ(preview().mode(), c.after);
  }
}

// An instance with no performance yet: the file opened for a slot makes the performance and one
// slot playing it, and one undo takes back all of it.
class FirstLoad : public Fixture {};

TEST_F(FirstLoad, AProgramOpenedIntoAnEmptyInstanceMakesOneSlotUndoneInOneStep) {
  make();
  ASSERT_TRUE(plugin->bank().performances.empty());
  ModelTest::soxSine(path("c4.wav"), 4800);
  writeFile("tones.sfz", "<region> sample=c4.wav lokey=0 hikey=127 pitch_keycenter=60\n");
  const std::size_t programs = plugin->bank().programs.size();
  editor().preview().setMode(1);
  editor().preview().load(KVLib::URL::fromPath(path("tones.sfz")));
  ASSERT_EQ(plugin->bank().performances.size(), 1u);
  const auto& slots = plugin->bank().performances.front()->slots;
  ASSERT_EQ(slots.size(), 1u) << "one slot, not a second beside the one the load made";
  EXPECT_EQ(slots[0]->program->name(), "tones");
  ASSERT_TRUE(editor().undoQueue().canUndo());
  editor().undo();
  EXPECT_TRUE(plugin->bank().performances.empty()) << "the performance the load made is taken back";
  EXPECT_EQ(plugin->bank().programs.size(), programs);
  editor().redo();
  ASSERT_EQ(plugin->bank().performances.size(), 1u);
  EXPECT_EQ(plugin->bank().performances.front()->slots.size(), 1u);
}

} // namespace
// The slot's mode follows its regions too: a file loaded for good into the region it found is
// an edit of the selected regions, which one undo gives back.
TEST_F(Previews, ALoadIntoARegionTheSlotsModeFoundIsUndoneWithOneStep) {
  OM::Wave* const kick = region().wave();
  preview().setMode(1);
  se->regions().clearAndNotify();
  se->regions().selectAndNotify(0, true);
  ASSERT_EQ(std::get<OM::Mapping*>(preview().target()), static_cast<OM::Mapping*>(&region()));
  const KVLib::URL url = file("new.wav");
  Recorder events(editor());
  preview().load(url);
  ASSERT_EQ(region().wave()->url(), url);
  const auto seen = events.take();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "EDITBEGI 11"), seen.end()) << "an edit of the region's mapping";
  EXPECT_EQ(editor().undoQueue().undoActions().size(), 1u);
  editor().undo();
  EXPECT_EQ(region().wave(), kick);
}

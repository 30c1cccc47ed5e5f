// The preview player of the sample panels: its settings, what it plays for regions, matrix
// regions and waves, the target it reports while a preview sounds, and P held on a view.
#include "editortest.h"

#include <om/ui/core/sloteditor.h>
#include <om/ui/widgets/autoplayer.h>

#include <om/model/region.h>
#include <om/model/wavematrix.h>
#include <om/settings/settings.h>

#include <kvui/components/component.h>
#include <kvui/components/events.h>
#include <kvui/models/valuemodel.h>
#include <kvui/widgets/button.h>

#include <gtest/gtest.h>

namespace {

using OM::Ui::AutoPlayer;

class AutoPlayerTest : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    ModelTest::setSegments(*build.wave("w1:4000"), {ModelTest::seg(0, 500, ModelTest::SegMode::Forward, "a"),
                                                    ModelTest::seg(1000, 1500, ModelTest::SegMode::Slice, "b")});
    build.wave("w2:4000");
    build.program({"P", {{"G", "S", {{"w1", 0, 63}, {"w2", 64, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots[0]);
    slot->programs().selectAndNotify(0, true);
    slot->groups().selectAndNotify(0, true);
  }
  void TearDown() override {
    players.clear();
    slot.reset();
    Fixture::TearDown();
  }
  AutoPlayer& player(AutoPlayer::Kind kind) {
    players.push_back(std::make_shared<AutoPlayer>(*slot, kind));
    return *players.back();
  }
  OM::Region& region(std::size_t i) { return *slot->group().regions.at(i); }
  const OM::Wave* previewed() { return plugin->previewedWave().get(); }
  // Plays the preview out and lets the idle tick see its end.
  void playOut() {
    for (int i = 0; i < 40; ++i) host->block(256);
    tick(3);
  }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
  std::vector<std::shared_ptr<AutoPlayer>> players;
};

TEST_F(AutoPlayerTest, SettingsOfEachKindReadAndWritten) {
  OM::Settings& s = editor().settings();
  const struct {
    AutoPlayer::Kind kind;
    bool OM::Settings::*autoPlay;
    bool OM::Settings::*loop;
  } cases[] = {
      {AutoPlayer::Regions, &OM::Settings::autoplayMappingSamples, &OM::Settings::loopMappingSamples},
      {AutoPlayer::Cells, &OM::Settings::autoplayMatrixSamples, &OM::Settings::loopMatrixSamples},
      {AutoPlayer::WaveKind, &OM::Settings::autoplayWaveEditorSamples, &OM::Settings::loopWaveEditorSamples},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    s.autoplayMappingSamples = s.autoplayMatrixSamples = s.autoplayWaveEditorSamples = false;
    s.loopMappingSamples = s.loopMatrixSamples = s.loopWaveEditorSamples = false;
    s.*c.autoPlay = true;
    AutoPlayer& p = player(c.kind);
    EXPECT_TRUE(p.autoPlay());
    EXPECT_FALSE(p.loop());
    p.setAutoPlay(false);
    p.setLoop(true);
    EXPECT_FALSE(s.*c.autoPlay);
    EXPECT_TRUE(s.*c.loop);
    // Only the kind's own fields move.
    int on = s.loopMappingSamples + s.loopMatrixSamples + s.loopWaveEditorSamples + s.autoplayMappingSamples +
             s.autoplayMatrixSamples + s.autoplayWaveEditorSamples;
    EXPECT_EQ(on, 1);
  }
}

TEST_F(AutoPlayerTest, PlaysTheLeadRegionUntilStoppedOrEnded) {
  AutoPlayer& p = player(AutoPlayer::Regions);
  EXPECT_FALSE(p.setPlaying(true)) << "no region selected";
  slot->regions().selectAndNotify(1, true);
  EXPECT_TRUE(p.setPlaying(true));
  EXPECT_EQ(p.playing(), AutoPlayer::Target(static_cast<const OM::Mapping*>(&region(1))));
  EXPECT_EQ(previewed(), build.waves.at("w2").get());
  EXPECT_TRUE(p.setPlaying(true)) << "already playing: nothing happens";
  EXPECT_FALSE(p.setPlaying(false));
  EXPECT_FALSE(p.isPlaying());
  EXPECT_EQ(previewed(), nullptr);
  // Ended by itself: the target clears.
  ASSERT_TRUE(p.setPlaying(true));
  playOut();
  EXPECT_FALSE(p.isPlaying());
}

// A preview started while another sounds: the target names what sounds now, and the end of the
// earlier one does not clear it.
TEST_F(AutoPlayerTest, SecondPreviewAtOnceKeepsItsTarget) {
  editor().settings().autoplayWaveEditorSamples = true;
  AutoPlayer& p = player(AutoPlayer::WaveKind);
  slot->waves().selectAndNotify(0, true);
  ASSERT_TRUE(p.setPlaying(true));
  const OM::Wave* first = &slot->wave();
  EXPECT_EQ(p.playing(), AutoPlayer::Target(first));
  const OM::Wave* second = first == build.waves.at("w1").get() ? build.waves.at("w2").get() : build.waves.at("w1").get();
  p.selectWave(second);
  EXPECT_EQ(p.playing(), AutoPlayer::Target(second));
  EXPECT_EQ(previewed(), second);
  // Click-started: the next click only stops, the one after plays again.
  p.selectWave(first);
  EXPECT_FALSE(p.isPlaying());
  p.selectWave(first);
  EXPECT_EQ(p.playing(), AutoPlayer::Target(first));
  // What cannot sound stops instead.
  p.selectWave(nullptr);
  EXPECT_FALSE(p.isPlaying());
  p.selectWave(OM::Wave::none());
  EXPECT_FALSE(p.isPlaying());
  EXPECT_EQ(previewed(), nullptr);
}

TEST_F(AutoPlayerTest, ClicksPlayOnlyWithAutoPlay) {
  editor().settings().autoplayMappingSamples = false;
  AutoPlayer& p = player(AutoPlayer::Regions);
  p.selectMapping(&region(0));
  EXPECT_FALSE(p.isPlaying());
  p.setAutoPlay(true);
  p.selectMapping(&region(0));
  EXPECT_EQ(p.playing(), AutoPlayer::Target(static_cast<const OM::Mapping*>(&region(0))));
  p.selectMapping(nullptr);
  EXPECT_FALSE(p.isPlaying());
}

TEST_F(AutoPlayerTest, MatrixRegionPlaysItsFirstCellWithTheRegionsGainAndPan) {
  AutoPlayer& p = player(AutoPlayer::Regions);
  auto matrix = KVLib::makeRef<OM::WaveMatrix>();
  matrix->resize(1, 1);
  matrix->cells()[0].setSource(OM::Mapping::Source(std::in_place_index<0>, build.waves.at("w1")));
  region(0).setSource(OM::Mapping::Source(std::in_place_index<1>, matrix));
  region(0).pan[0] = 0.5f;
  region(0).level[0] = 0.5f;
  p.setAutoPlay(true);
  p.selectMapping(&region(0));
  EXPECT_EQ(p.playing(), AutoPlayer::Target(static_cast<const OM::Mapping*>(&region(0))));
  EXPECT_EQ(previewed(), build.waves.at("w1").get());
  EXPECT_FLOAT_EQ(plugin->previewer().gain, 0.5f);
  EXPECT_FLOAT_EQ(plugin->previewer().pan, 0.5f);
  // An empty matrix plays nothing.
  p.selectMapping(nullptr);
  region(0).setSource(OM::Mapping::Source(std::in_place_index<1>, KVLib::makeRef<OM::WaveMatrix>()));
  p.selectMapping(&region(0));
  EXPECT_FALSE(p.isPlaying());
}

// The buttons: play shows the preview (also once it ended by itself, at the next poll) and
// switches it; auto and loop write the settings.
TEST_F(AutoPlayerTest, ButtonsFollowThePreviewAndWriteTheSettings) {
  editor().settings().autoplayMappingSamples = false;
  editor().settings().loopMappingSamples = false;
  AutoPlayer& p = player(AutoPlayer::Regions);
  slot->regions().selectAndNotify(0, true);
  // What the button's model writes through to the player's model.
  auto model = [](const KVLib::Ref<KVUi::Component>& c) { return static_cast<KVUi::Button&>(*c).model().get(); };
  auto set = [&](const KVLib::Ref<KVUi::Component>& c, bool on) { model(c)->setValue(KVUi::Value(on)); };
  const auto play = p.playButton();
  const auto autoB = p.autoButton();
  const auto loopB = p.loopButton();
  int changes = 0;
  auto reg = model(play)->addListener([&](const KVUi::ValueModelEvent&) { ++changes; });
  set(play, true);
  EXPECT_TRUE(p.isPlaying());
  const int started = changes;
  EXPECT_GE(started, 1);
  playOut();
  // Models are polled while the editor window is open.
  editor().setActive(true);
  slot->pollSource().poll();
  EXPECT_EQ(model(play)->value(), KVUi::Value(false));
  EXPECT_FALSE(p.isPlaying());
  EXPECT_GT(changes, started) << "the poll shows the end";
  set(play, true);
  set(play, false);
  EXPECT_FALSE(p.isPlaying());
  set(autoB, true);
  set(loopB, true);
  EXPECT_TRUE(editor().settings().autoplayMappingSamples);
  EXPECT_TRUE(editor().settings().loopMappingSamples);
  set(autoB, false);
  EXPECT_FALSE(editor().settings().autoplayMappingSamples);
  EXPECT_TRUE(p.loop());
}

// P plays while held: a second press while playing does nothing, the release stops.
TEST_F(AutoPlayerTest, KeyHeldPlaysReleaseStops) {
  AutoPlayer& p = player(AutoPlayer::Regions);
  slot->regions().selectAndNotify(0, true);
  auto view = KVLib::makeRef<KVUi::Component>();
  p.keyPressed(*view, {});
  ASSERT_TRUE(p.isPlaying());
  p.keyPressed(*view, {});
  EXPECT_TRUE(p.isPlaying());
  KVUi::KeyEvent e;
  e.tag = KVUi::KeyEvent::Up;
  e.key.character = 'Q';
  view->keyEvents().notify(e);
  EXPECT_TRUE(p.isPlaying()) << "another key's release";
  e.key.character = 'P';
  view->keyEvents().notify(e);
  EXPECT_FALSE(p.isPlaying());
  // The listener went with the release: a later release of P stops nothing.
  ASSERT_TRUE(p.setPlaying(true));
  view->keyEvents().notify(e);
  EXPECT_TRUE(p.isPlaying());
}

} // namespace

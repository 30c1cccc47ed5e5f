// The sampler editor page on the headless plug-in: every control's id, saved with the editor's
// state; the generator enabled only in the generating modes; a take recorded by hand reaching the
// bank through the page's idle tick.
#include "paneltest.h"

#include <om/ui/panels/sampler/samplereditor.h>

#include <kvplug/uix/presetbrowser.h>
#include <kvui/widgets/prefixcelleditor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace OM::Ui;
using OM::SamplerPreset;

namespace {

class SamplerPage : public EditorTest::WidgetFixture {
protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    editor().setActive(true);
    install(build.bank({}));
    slot = std::make_unique<SlotEditor>(editor(), KVLib::Ref<OM::ProgramSlot>());
    page = KVLib::makeRef<SamplerEditor>(*slot);
  }
  void TearDown() override {
    page.reset();
    slot.reset();
    WidgetFixture::TearDown();
  }
  std::unique_ptr<SlotEditor> slot;
  KVLib::Ref<SamplerEditor> page;
};

TEST_F(SamplerPage, EveryControlCarriesItsSavedId) {
  const char* ids[] = {"MOD0", "MOD1", "MOD2", "RFNO", "GAX0", "GAX1", "GHIK", "GHI0", "GHI1", "GHOL", "GLOK",
                       "GLO0", "GLO1", "GREL", "GSTK", "GST0", "GST1", "GGAP", "ALAY", "LDST", "AEXT", "ALOP",
                       "CLOP", "ATRM", "AHIK", "AHIV", "APIT", "ALOK", "ALOV", "INBU", "THRS", "MONO", "LIST",
                       "TTRG", "TTRA", "MCHN", "TMCC", "TKEY"};
  for (const char* id : ids) {
    const char (&four)[5] = *reinterpret_cast<const char (*)[5]>(id);
    KVUi::Component* c = page->control(SamplerEditor::fourCC(four));
    ASSERT_NE(c, nullptr) << id;
    EXPECT_NE(c->flags() & KVUi::Component::SavesViewState, 0u) << id;
  }
  // The controller and key menus: three letters and a zero byte.
  EXPECT_NE(page->control(std::uint32_t('M') << 24 | std::uint32_t('C') << 16 | std::uint32_t('C') << 8), nullptr);
  EXPECT_NE(page->control(std::uint32_t('K') << 24 | std::uint32_t('E') << 16 | std::uint32_t('Y') << 8), nullptr);
}

TEST_F(SamplerPage, TheGeneratorIsEnabledOnlyInTheGeneratingModes) {
  const auto& generator = page->generatorControls();
  ASSERT_EQ(generator.size(), 17u);  // the velocity slider and the generator block without its labels
  const auto allEnabled = [&](bool on) {
    return std::all_of(generator.begin(), generator.end(), [on](KVUi::Component* c) { return c->isEnabled() == on; });
  };
  EXPECT_TRUE(allEnabled(false));
  EXPECT_TRUE(page->control(SamplerEditor::fourCC("ALAY"))->isEnabled());
  struct Case {
    SamplerPreset::Mode mode;
    bool enabled;
  };
  for (const Case c : {Case{SamplerPreset::Mode::MidiGen, true}, Case{SamplerPreset::Mode::Record, false},
                       Case{SamplerPreset::Mode::Resample, true}}) {
    page->sampler().setMode(c.mode);
    editor().pollSource().poll();
    EXPECT_TRUE(allEnabled(c.enabled)) << int(c.mode);
  }
}

TEST_F(SamplerPage, ATakeReachesTheBankOnTheIdleTick) {
  page->sampler().editSettings([&](SamplerPreset& s) {
    s.bus = plugin->busCount(KVPlug::AudioPlugin::Input);
    s.nameTemplate = "Page {S}";
  });
  page->sampler().setRecording(true);
  host->block(256);
  host->block(256);
  page->sampler().setRecording(false);
  host->block(256);
  for (int i = 0; i < 5000 && plugin->bank().waves.empty(); ++i) {
    page->idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(plugin->bank().waves.size(), 1u);
  EXPECT_EQ(plugin->bank().waves[0]->name(), "Page 001");
  EXPECT_EQ(plugin->bank().waves[0]->info().frames, 512u);
}

TEST_F(SamplerPage, APresetReplacesTheSettingsButNotTheSwitchesOrTriggers) {
  page->sampler().setTriggerChannel(5);
  page->sampler().setListen(true);
  SamplerPreset preset;
  preset.nameTemplate = "Preset {S}";
  preset.hold = 40;
  preset.mode = SamplerPreset::Mode::Resample;
  page->applyPreset(preset);
  EXPECT_EQ(page->sampler().settings(), preset);
  EXPECT_EQ(page->sampler().triggerChannel(), 5);
  EXPECT_TRUE(page->sampler().listen());
  // The controls follow on the next idle tick: the generator is enabled now.
  tick();
  EXPECT_TRUE(page->generatorControls().front()->isEnabled());
  EXPECT_EQ(editor().undoQueue().undoActions().size(), 0u) << "the sampler's settings make no undo step";
}

// The preset bar marks the chosen row while the sampler's settings differ from its preset: a
// preset saved from the settings is unmarked, a setting changed marks it, and choosing the row
// again brings the preset back and takes the mark away.
TEST_F(SamplerPage, ThePresetRowIsMarkedWhileTheSettingsDifferFromIt) {
  auto* bar = EditorTest::findIn<KVPlug::Uix::PresetBrowser>(*page);
  ASSERT_NE(bar, nullptr);
  auto marked = [&](std::uint64_t row) {
    bar->cellEditor().cellComponent(bar->dropdown(), bar->wrapper()->listModel()->valueAt(row), row, false);
    return bar->cellEditor().field().modified();
  };
  auto press = [](KVUi::Button& b) { b.setSelected(!b.isSelected()); };
  page->sampler().editSettings([](SamplerPreset& s) { s.hold = 40; });
  press(bar->createButton());
  const std::uint64_t row = bar->selection().lead();
  ASSERT_NE(row, KVUi::NoRow);
  press(bar->saveButton());
  EXPECT_FALSE(marked(row)) << "saved from the settings";
  page->sampler().editSettings([](SamplerPreset& s) { s.hold = 41; });
  EXPECT_TRUE(marked(row)) << "a setting changed";
  bar->selection().clear();
  bar->selection().select(row, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(page->sampler().settings().hold, 40);
  EXPECT_FALSE(marked(row)) << "the preset chosen again";
}

} // namespace

namespace {

// The listen toggle shows listening on while the level trigger is armed; that showing must not
// switch listening itself on, or disarming would leave the sampler listening.
TEST_F(SamplerPage, ShowingListeningWhileArmedDoesNotSwitchItOn) {
  OM::Sampler& s = page->sampler();
  s.setTriggerThreshold(true);
  page->idle();
  editor().pollSource().poll();
  EXPECT_FALSE(s.listen());
  s.setTriggerThreshold(false);
  page->idle();
  editor().pollSource().poll();
  EXPECT_FALSE(s.listen());
  EXPECT_FALSE(s.registered()) << "every switch off: the sampler stops listening";
}

} // namespace

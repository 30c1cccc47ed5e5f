// The sound editor's bindings over a real program: two groups, three regions. A selection-wide
// control shows the lead region's value in effect, writes the sound so that the lead region
// shows what was entered, or, from a gesture begun with Alt, the offsets of every selected
// region (Alt with Ctrl: zeros); the overlay shows the sound's own value and refuses writes.
#include "editortest.h"

#include <om/ui/core/soundbindings.h>

#include <kvplug/param/typed/catalogue.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::SlotEditor;
using OM::Ui::SoundBindings;
namespace T = KVPlug::ParamTypes;
using Offsets = OMEngine::SoundParameterOffsets;
using Sound = OMEngine::SoundParameters;

namespace {

float& balance(Sound& s) { return s.filterBalance; }
float& balanceOffset(Offsets& o) { return o.filterBalance; }
std::int32_t& cutoff(Sound& s) { return s.filter1.cutoff; }
std::int32_t& cutoffOffset(Offsets& o) { return o.filter1.cutoff; }

class Bindings : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    p = build.program({"P", {{"G0", "S0", {{"kick", 0, 40}, {"snare", 41, 80}, {"hat", 81, 127}}}, {"G1", "S1", {{"tom"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    b = std::make_unique<SoundBindings>(*se);
  }
  void TearDown() override {
    b.reset();
    se.reset();
    Fixture::TearDown();
  }
  OM::Region& region(std::size_t i) { return *p->groups[0]->regions.at(i); }
  Sound& sound() { return *p->soundShapes[0]; }
  void select(std::initializer_list<std::size_t> indices) {
    se->regions().selectAndNotify(*indices.begin(), true);
    for (std::size_t i : indices) se->regions().selectAndNotify(i, false);
    // The lead is the first given.
    se->regions().selectAndNotify(*indices.begin(), false);
  }
  Offsets& withOffsets(std::size_t i) {
    region(i).setOffsets(std::make_unique<Offsets>());
    return *region(i).offsets();
  }
  std::optional<float> balanceOf(std::size_t i) {
    if (!region(i).offsets()) return std::nullopt;
    return region(i).offsets()->filterBalance;
  }

  KVLib::Ref<OM::Program> p;
  std::unique_ptr<SlotEditor> se;
  std::unique_ptr<SoundBindings> b;
};

TEST_F(Bindings, ASelectionWideWriteFollowsAltCtrlAndTheSelection) {
  // Region 2 ("hat") starts with a record whose balance offset is 0.1.
  struct Case {
    const char* name;
    std::vector<std::size_t> selected;
    bool alt, ctrl;
    float entered;
    float sound;                                 // the sound's balance after the write
    std::optional<float> offsets[3];             // the regions' balance offsets after it
    float shown;                                 // what the edited model shows then
  };
  const std::vector<Case> cases = {
      {"plain, nothing selected", {}, false, false, 0.5f, 0.5f, {std::nullopt, std::nullopt, 0.1f}, 0.5f},
      {"plain, lead without record", {0}, false, false, 0.5f, 0.5f, {std::nullopt, std::nullopt, 0.1f}, 0.5f},
      {"plain, lead with offset 0.1", {2}, false, false, 0.5f, 0.4f, {std::nullopt, std::nullopt, 0.1f}, 0.5f},
      {"alt, nothing selected: as without", {}, true, false, 0.5f, 0.5f, {std::nullopt, std::nullopt, 0.1f}, 0.5f},
      {"alt, two regions", {0, 1}, true, false, 0.5f, 0.2f, {0.3f, 0.3f, 0.1f}, 0.5f},
      {"alt, one of them with a record", {2, 0}, true, false, 0.5f, 0.2f, {0.3f, std::nullopt, 0.3f}, 0.5f},
      {"alt, the sound's value: no record made", {2, 0}, true, false, 0.2f, 0.2f, {std::nullopt, std::nullopt, 0.0f}, 0.2f},
      {"alt+ctrl: records zeroed, none made", {0, 2}, true, true, 0.9f, 0.2f, {std::nullopt, std::nullopt, 0.0f}, 0.2f},
  };
  auto models = b->owrap<T::Level_m1_1>(&balance, &balanceOffset);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t i = 0; i < 3; ++i) region(i).setOffsets(nullptr);
    withOffsets(2).filterBalance = 0.1f;
    sound().filterBalance = 0.2f;
    se->regions().selectAndNotify(99, true);  // none
    ASSERT_TRUE(se->regions().empty());
    if (!c.selected.empty()) {
      se->regions().selectAndNotify(c.selected[0], true);
      for (std::size_t i : c.selected) se->regions().selectAndNotify(i, false);
      se->regions().selectAndNotify(c.selected[0], false);
    }
    b->offsetEdit = c.alt;
    b->offsetReset = c.ctrl;
    const auto before = sound().modCount();
    models.value->setNumber(std::lround(c.entered * 5000));
    b->offsetEdit = b->offsetReset = false;
    EXPECT_FLOAT_EQ(sound().filterBalance, c.sound);
    EXPECT_EQ(sound().modCount() != before, c.sound != 0.2f) << "a sound write counts a change";
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(balanceOf(i).has_value(), c.offsets[i].has_value());
      if (c.offsets[i]) {
        EXPECT_NEAR(*balanceOf(i), *c.offsets[i], 1e-6);
      }
    }
    EXPECT_EQ(models.value->number(), std::lround(c.shown * 5000));
    EXPECT_EQ(models.overlay->number(), std::lround(c.sound * 5000));
  }
}

TEST_F(Bindings, EffectiveValuesAndTheInverseWriteStayWithinTheBounds) {
  auto bal = b->owrap<T::Level_m1_1>(&balance, &balanceOffset);
  auto cut = b->owrap<T::FreqI_20_20000_d20000>(&cutoff, &cutoffOffset);
  withOffsets(0).filterBalance = 0.3f;
  region(0).offsets()->filter1.cutoff = 500;
  select({0});
  sound().filter1.cutoff = 20000;
  EXPECT_EQ(cut.value->number(), 20000) << "20000 + 500 limited";
  EXPECT_EQ(cut.value->value(), cut.overlay->value()) << "no overlay shows";
  sound().filter1.cutoff = 1000;
  EXPECT_EQ(cut.value->number(), 1500);
  EXPECT_EQ(cut.overlay->number(), 1000);

  // No Alt, offset 0.3: 0.5 writes 0.2, -1 writes -1 (limited from -1.3).
  bal.value->setNumber(2500);
  EXPECT_FLOAT_EQ(sound().filterBalance, 0.2f);
  bal.value->setNumber(-5000);
  EXPECT_FLOAT_EQ(sound().filterBalance, -1.0f);
  EXPECT_EQ(bal.value->number(), std::lround(-0.7 * 5000)) << "-1 + 0.3";
  // Region 1 selected alone: its value shows at once (no record: the sound's).
  select({1});
  EXPECT_EQ(bal.value->number(), -5000);
}

TEST_F(Bindings, AStaleRegionIndexFailsTheWholeEditBeforeAnythingIsWritten) {
  auto models = b->owrap<T::Level_m1_1>(&balance, &balanceOffset);
  select({0, 2});
  // The list shrinks behind the selection's back: index 2 is past it now.
  auto hat = p->groups[0]->regions.back();
  p->groups[0]->regions.pop_back();
  b->offsetEdit = true;
  EXPECT_THROW(models.value->setNumber(2500), std::out_of_range);
  EXPECT_FALSE(region(0).offsets()) << "the first region got nothing";
  EXPECT_FLOAT_EQ(sound().filterBalance, 0.0f);
  p->groups[0]->regions.push_back(hat);
}

TEST_F(Bindings, TheOverlayRefusesWritesAndHearsOfSoundWrites) {
  auto models = b->owrap<T::Level_m1_1>(&balance, &balanceOffset);
  EXPECT_THROW(models.overlay->setNumber(100), std::runtime_error);
  EXPECT_THROW(models.overlay->setValue(KVUi::Value(std::string("0.5"))), std::runtime_error);
  EXPECT_FLOAT_EQ(sound().filterBalance, 0.0f);
  int heard = 0;
  auto handle = models.overlay->addChangeListener([&](const KVUi::ValueModelEvent&) { ++heard; });
  models.value->setNumber(1000);
  EXPECT_EQ(heard, 1);
  // Its own poll does not announce the same change again.
  b->poll();
  EXPECT_EQ(heard, 1);
}

TEST_F(Bindings, TextAndPollingThroughTheCurrentSoundBinding) {
  auto cut = b->wrap<T::FreqI_20_20000_d20000>(&cutoff);
  std::vector<std::int64_t> seen;
  auto handle = cut->addChangeListener([&](const KVUi::ValueModelEvent&) { seen.push_back(cut->number()); });
  cut->setValue(KVUi::Value(std::string("1000")));
  EXPECT_EQ(sound().filter1.cutoff, 1000);
  cut->setValue(KVUi::Value(std::string("")));
  EXPECT_EQ(sound().filter1.cutoff, 20000) << "empty text: the default";
  EXPECT_THROW(cut->setValue(KVUi::Value(std::string("abc"))), KVLib::bad_lexical_cast);
  EXPECT_EQ(sound().filter1.cutoff, 20000);
  // Automation writes behind the model's back: the next poll tells, once.
  sound().filter1.cutoff = 440;
  b->poll();
  b->poll();
  EXPECT_EQ((std::vector<std::int64_t>{1000, 20000, 440}), seen);
  // Another sound selected: the model reads it at the next poll.
  se->groups().selectAndNotify(1, true);
  p->soundShapes[1]->filter1.cutoff = 880;
  b->poll();
  EXPECT_EQ(seen.back(), 880);
  // A region's own write never touches the other group's sound.
  EXPECT_EQ(sound().filter1.cutoff, 440);
}

} // namespace

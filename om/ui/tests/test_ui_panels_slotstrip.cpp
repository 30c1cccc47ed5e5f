// The slot strip over a slot of a real program: each control edits its slot field (the dial and
// the text slider of one value share it), a gesture is one undo step that brings the whole slot
// back, mute and solo follow the solo rule without undo steps, and the volume set in the strip
// is what the slot plays at.
#include "paneltest.h"

#include <om/ui/core/product.h>
#include <om/ui/panels/slotpanel/slotstrip.h>

#include <om/automation/mappingkey.h>
#include <om/model/performance.h>

#include <kvplug/uix/labeled.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/fader.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using OM::Ui::SlotEditor2;
using Muted = KVPlug::Soloable::Muted;

class SlotStrip : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    program("P");
    program("Q");
    install(build.bank({{"Perf", {{0, "P"}, {1, "Q"}, {2, "P"}}}}));
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), perf().slots[0]);
    strip = KVLib::makeRef<SlotEditor2>(*slot, KVLib::makeRef<KVUi::Panel>(), KVLib::Ref<KVUi::TransferHandler>());
    editor().undoQueue().clear();
  }
  void TearDown() override {
    strip = nullptr;
    slot.reset();
    Fixture::TearDown();
  }
  OM::Performance& perf() { return *plugin->bank().currentPerformance; }
  OM::ProgramSlot& s() { return slot->slot(); }
  KVUi::Undo::Queue& queue() { return editor().undoQueue(); }
  template <class W> W* control(const char* id) { return dynamic_cast<W*>(strip->control(id)); }

  // The energy of a held note on the slot's channel over a quarter second.
  double energy() {
    host->block(256, {KVTest::midi(0x90, 0, 30, 100, 0)});
    double e = 0;
    for (int frame = 256; frame < 12000; frame += 256) {
      host->block(256);
      for (const auto& channel : host->outputs()) for (float v : channel) e += double(v) * v;
    }
    host->block(256, {KVTest::midi(0x80, 0, 30, 0, 0)});
    for (int i = 0; i < 40; ++i) host->block(256);
    return e;
  }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
  KVLib::Ref<SlotEditor2> strip;
};

// Each control reaches its own field, in the units the slot keeps.
TEST_F(SlotStrip, ControlsWriteTheirFields) {
  struct Case {
    const char* id;
    std::int64_t number;
    std::function<double()> field;
    double expected;
  };
  const std::vector<Case> cases = {
      {"slot-volume", 25000, [&] { return double(s().volume); }, 0.5},
      {"slot-volume-dial", 75000, [&] { return double(s().volume); }, 1.5},
      {"slot-pan", -2500, [&] { return double(s().pan); }, -0.5},
      {"slot-pan-dial", 5000, [&] { return double(s().pan); }, 1.0},
      {"slot-transpose", -12, [&] { return double(s().transpose); }, -12},
      {"slot-tune", 33, [&] { return double(s().detune); }, 33},
      {"slot-poly", 16, [&] { return double(s().poly); }, 16},
      {"slot-channel", 16, [&] { return double(int(s().channel)); }, 16},
      {"slot-quality", 3, [&] { return double(int(s().quality)); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    KVUi::Component* w = strip->control(c.id);
    ASSERT_NE(w, nullptr);
    std::shared_ptr<KVUi::ValueModel> m;
    if (auto* d = dynamic_cast<KVUi::Dial*>(w)) m = d->model();
    else if (auto* t = dynamic_cast<KVUi::TextSlider*>(w)) m = t->model();
    else if (auto* menu = dynamic_cast<KVUi::Menu*>(w)) m = menu->model();
    auto* n = dynamic_cast<KVUi::NumberModel*>(m.get());
    ASSERT_NE(n, nullptr);
    n->setNumber(c.number);
    EXPECT_NEAR(c.field(), c.expected, 1e-4);
  }
  // The channel reads as its menu shows it, and the polyphony stops at the voices allowed.
  auto* channel = control<KVUi::Menu>("slot-channel");
  EXPECT_EQ(channel->model()->value().toString(), "Omni");
  auto* poly = dynamic_cast<KVUi::NumberModel*>(control<KVUi::TextSlider>("slot-poly")->model().get());
  EXPECT_EQ(poly->maximum(), std::int64_t(editor().settings().numVoices));
  EXPECT_EQ(poly->valueOf(0).toString(), "-");
  // Each send's level, fader and destination reach that send alone.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    auto* fader = dynamic_cast<KVUi::Fader*>(strip->sendControl("send-level", 2 * k + 1));
    ASSERT_NE(fader, nullptr);
    fader->model()->setNumber(10000 * (k + 1));
    EXPECT_NEAR(s().sends[std::size_t(k)].level, 0.2f * float(k + 1), 1e-4);
    auto* dest = dynamic_cast<KVUi::Menu*>(strip->sendControl("send-dest", k));
    ASSERT_NE(dest, nullptr);
    dynamic_cast<KVUi::NumberModel&>(*dest->model()).setNumber(k);
    EXPECT_EQ(s().sends[std::size_t(k)].dest, k);
  }
}

// A gesture is one step, whatever it touched of the slot; undo brings the slot back whole.
// Mute and solo add no step.
TEST_F(SlotStrip, AGestureIsOneStepAndMuteAndSoloNone) {
  auto* dial = control<KVUi::Dial>("slot-volume-dial");
  auto* slider = control<KVUi::TextSlider>("slot-volume");
  ASSERT_TRUE(dial && slider);
  dial->beginEdit();
  dial->model()->setNumber(20000);
  dial->model()->setNumber(30000);
  control<KVUi::TextSlider>("slot-pan")->model()->setValue(KVUi::Value(std::string("-40")));
  dial->endEdit();
  EXPECT_NEAR(s().volume, 0.6f, 1e-4);
  EXPECT_NEAR(s().pan, -0.4f, 1e-4);
  EXPECT_EQ(queue().position(), 1u);
  // The slider over the same model shows the dial's value.
  EXPECT_EQ(slider->model()->value(), dial->model()->value());
  control<KVUi::Button>("mute")->model()->setValue(KVUi::Value(true));
  control<KVUi::Button>("solo")->model()->setValue(KVUi::Value(true));
  EXPECT_EQ(s().mute, Muted::False) << "solo plays the slot";
  EXPECT_TRUE(s().solo);
  EXPECT_EQ(perf().slots[1]->mute, Muted::BySolo);
  EXPECT_EQ(queue().position(), 1u);
  control<KVUi::Button>("solo")->model()->setValue(KVUi::Value(false));
  EXPECT_EQ(perf().slots[1]->mute, Muted::False);
  editor().undo();
  EXPECT_FLOAT_EQ(s().volume, 1.0f);
  EXPECT_FLOAT_EQ(s().pan, 0.0f);
}

// The solo rule over three slots; the user's mute (1) is never touched.
TEST_F(SlotStrip, SoloRule) {
  OM::ProgramSlot& a = *perf().slots[0];
  OM::ProgramSlot& b = *perf().slots[1];
  OM::ProgramSlot& c = *perf().slots[2];
  SlotEditor2::setMute(editor(), c, true);
  struct Step {
    OM::ProgramSlot* slot;
    bool on;
    Muted a, b, c;
  };
  const Step steps[] = {
      {&a, true, Muted::False, Muted::BySolo, Muted::True},
      {&b, true, Muted::False, Muted::False, Muted::True},
      {&a, false, Muted::BySolo, Muted::False, Muted::True},
      {&b, false, Muted::False, Muted::False, Muted::True},
      {&b, false, Muted::False, Muted::False, Muted::True},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    SlotEditor2::setSolo(editor(), *steps[i].slot, steps[i].on);
    EXPECT_EQ(a.mute, steps[i].a);
    EXPECT_EQ(b.mute, steps[i].b);
    EXPECT_EQ(c.mute, steps[i].c);
  }
  // Muted by another's solo shows muted; switched off, it plays though the other stays soloed.
  SlotEditor2::setSolo(editor(), b, true);
  auto mute = control<KVUi::Button>("mute")->model();
  // The models are polled while the editor's window is open.
  editor().setActive(true);
  slot->pollSource().poll();
  EXPECT_TRUE(mute->value().cast<bool>()) << "shown on the next poll";
  mute->setValue(KVUi::Value(false));
  EXPECT_EQ(a.mute, Muted::False);
  EXPECT_TRUE(b.solo);
}

// Host automation of the slot's volume and pan shows in the strip on the next poll, without an
// undo step; the dial and the slider of one value both hear it.
TEST_F(SlotStrip, HostAutomationShowsOnTheNextPollWithoutAStep) {
  std::vector<std::string> seen;
  auto* volumeDial = control<KVUi::Dial>("slot-volume-dial");
  auto* panSlider = control<KVUi::TextSlider>("slot-pan");
  auto h1 = volumeDial->model()->addChangeListener([&](const KVUi::ValueModelEvent&) { seen.push_back("volume"); });
  auto h2 = panSlider->model()->addChangeListener([&](const KVUi::ValueModelEvent&) { seen.push_back("pan"); });
  for (auto [key, at] : {std::pair{OM::Mapped::Slot_Volume, 0.25}, std::pair{OM::Mapped::Slot_Pan, 0.0}}) {
    auto param = OM::key_to_parameter(OM::mapping_key{&s(), key});
    ASSERT_TRUE(param);
    OM::Ui::ProductLock lock(slot->root());
    param->set(param->fromNormalized(at));
  }
  EXPECT_LT(s().volume, 1.0f);
  EXPECT_FLOAT_EQ(s().pan, -1.0f);
  EXPECT_TRUE(seen.empty()) << "nothing before the tick";
  editor().setActive(true);
  slot->pollSource().poll();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"pan", "volume"}));
  EXPECT_EQ(control<KVUi::TextSlider>("slot-volume")->model()->value(), volumeDial->model()->value());
  EXPECT_EQ(queue().position(), 0u);
}

// The volume set in the strip is what the slot plays at; undo plays as before, bit for bit.
TEST_F(SlotStrip, VolumeIsHeardAndUndoRendersAsBefore) {
  // Only slot 0 plays channel 0. The first note after start-up begins differently: one is played
  // before the renders compared.
  energy();
  const double full = energy();
  ASSERT_GT(full, 0.0);
  const double again = energy();
  ASSERT_DOUBLE_EQ(full, again) << "the render is not repeatable";
  auto* dial = control<KVUi::Dial>("slot-volume-dial");
  dial->beginEdit();
  dial->model()->setNumber(25000);  // a gain of 0.5
  dial->endEdit();
  const double half = energy();
  // Energy goes with the square of the gain: -6.02 dB.
  EXPECT_NEAR(10 * std::log10(half / full), 20 * std::log10(0.5), 0.05);
  editor().undo();
  EXPECT_DOUBLE_EQ(energy(), full);
}

// Delete, with or without Control, takes the selected slot out of the performance, in one step.
TEST_F(SlotStrip, SlotMenuAndDeleteKey) {
  std::vector<std::string> captions;
  for (const auto& item : strip->slotMenu()->items()) captions.push_back(item->caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"New program", "Load program", "Save program", "Save program as",
                                                "Duplicate program slot", "Delete program slot", "New program slot"}));
  // "Save program" only for a program with changes; the others always.
  const auto& items = strip->slotMenu()->items();
  slot->program().markSaved();
  EXPECT_FALSE(items[2]->enabledTest && items[2]->enabledTest()) << "an unchanged program";
  slot->program().touch();
  ASSERT_TRUE(items[2]->enabledTest);
  EXPECT_TRUE(items[2]->enabledTest());
  for (std::size_t i : {0u, 1u, 3u, 4u, 5u, 6u}) EXPECT_FALSE(items[i]->enabledTest) << i;
  shared().slotSelection().setListAndSelectIndex(&perf().slots, 1);
  OM::ProgramSlot* second = perf().slots[1].get();
  OM::ProgramSlot* third = perf().slots[2].get();
  strip->slotMenu()->items()[5]->action();
  ASSERT_EQ(perf().slots.size(), 2u);
  EXPECT_EQ(perf().slots[1].get(), third);
  EXPECT_EQ(queue().position(), 1u);
  editor().undo();
  ASSERT_EQ(perf().slots.size(), 3u);
  EXPECT_EQ(perf().slots[1].get(), second);
}

} // namespace

// The slot strip over a slot of a real program: each control edits its slot field (the dial and
// the text slider of one value share it), a gesture is one undo step that brings the whole slot
// back, mute and solo follow the solo rule without undo steps, and the volume set in the strip
// is what the slot plays at.
#include "paneltest.h"

#include <om/ui/commands/items.h>
#include <om/ui/core/product.h>
#include <om/ui/core/preview.h>
#include <om/ui/widgets/iconview.h>
#include <om/ui/panels/slotpanel/programspinner.h>
#include <om/ui/panels/slotpanel/slotstrip.h>

#include <om/automation/mappingkey.h>
#include <om/model/performance.h>

#include <kvplug/uix/labeled.h>
#include <kvui/components/events.h>
#include <kvui/graphics/graphics.h>
#include <kvui/components/frame.h>
#include <kvui/loop/timer.h>
#include <kvplug/uix/flavours.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/colorswatch.h>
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
  // The first control of the id that is a W (a dial and its slider share one id).
  template <class W> W* control(const char* id) {
    for (std::size_t n = 0; KVUi::Component* c = strip->control(id, n); ++n)
      if (auto* w = dynamic_cast<W*>(c)) return w;
    return nullptr;
  }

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
      {"slot-volume", 75000, [&] { return double(s().volume); }, 1.5},
      {"slot-pan", -2500, [&] { return double(s().pan); }, -0.5},
      {"slot-pan", 5000, [&] { return double(s().pan); }, 1.0},
      {"transpose", -12, [&] { return double(s().transpose); }, -12},
      {"detune", 33, [&] { return double(s().detune); }, 33},
      {"poly", 16, [&] { return double(s().poly); }, 16},
      {"channel", 16, [&] { return double(int(s().channel)); }, 16},
      {"quality", 3, [&] { return double(int(s().quality)); }, 3},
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
  auto* channel = control<KVUi::Menu>("channel");
  EXPECT_EQ(channel->model()->value().toString(), "Omni");
  auto* poly = dynamic_cast<KVUi::NumberModel*>(control<KVUi::TextSlider>("poly")->model().get());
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
  auto* dial = control<KVUi::Dial>("slot-volume");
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
  auto* volumeDial = control<KVUi::Dial>("slot-volume");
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
  auto* dial = control<KVUi::Dial>("slot-volume");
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
  EXPECT_EQ(captions, (std::vector<std::string>{"New program", "Load program", "Save program", "Save program as", "",
                                                "Open folder", "", "Duplicate program", "Delete program", "",
                                                "Duplicate program slot", "Delete program slot", "", "New program slot"}));
  // "Save program" only for a program with changes; the slot items always.
  const auto& items = strip->slotMenu()->items();
  slot->program().markSaved();
  EXPECT_FALSE(items[2]->enabledTest && items[2]->enabledTest()) << "an unchanged program";
  slot->program().touch();
  ASSERT_TRUE(items[2]->enabledTest);
  EXPECT_TRUE(items[2]->enabledTest());
  for (std::size_t i : {0u, 1u, 3u, 10u, 11u, 13u}) EXPECT_FALSE(items[i]->enabledTest) << i;
  shared().slotSelection().setListAndSelectIndex(&perf().slots, 1);
  OM::ProgramSlot* second = perf().slots[1].get();
  OM::ProgramSlot* third = perf().slots[2].get();
  strip->slotMenu()->items()[11]->action();
  ASSERT_EQ(perf().slots.size(), 2u);
  EXPECT_EQ(perf().slots[1].get(), third);
  EXPECT_EQ(queue().position(), 1u);
  editor().undo();
  ASSERT_EQ(perf().slots.size(), 3u);
  EXPECT_EQ(perf().slots[1].get(), second);
}

// The program commands need a program: over a slot without one, the buttons and menu items that
// act on it are off ("Save program as" stays on in the menu); over a program, "Save program" and
// its button follow the program's changes at the next edit.
TEST_F(SlotStrip, ProgramCommandsNeedAProgram) {
  perf().slots[1]->program = KVLib::Ref<OM::Program>(OM::Program::none());
  auto bare = std::make_unique<OM::Ui::SlotEditor>(editor(), perf().slots[1]);
  auto empty = KVLib::makeRef<SlotEditor2>(*bare, KVLib::makeRef<KVUi::Panel>(), KVLib::Ref<KVUi::TransferHandler>());
  slot->program().markSaved();
  struct Case {
    SlotEditor2* strip;
    const char* what;
    bool duplicate, saveAs, remove, save, openFolder;
  };
  const Case cases[] = {
      {empty.get(), "no program", false, false, false, false, false},
      {strip.get(), "a saved program without a file", true, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto on = [&](const char* id) { return c.strip->control(id) && c.strip->control(id)->isEnabled(); };
    EXPECT_EQ(on("duplicate"), c.duplicate);
    EXPECT_EQ(on("save-as"), c.saveAs);
    EXPECT_EQ(on("delete"), c.remove);
    EXPECT_EQ(on("save"), c.save);
    EXPECT_TRUE(on("new") && on("load"));
    const auto& items = c.strip->slotMenu()->items();
    auto enabled = [&](std::size_t i) { return !items[i]->enabledTest || items[i]->enabledTest(); };
    EXPECT_EQ(enabled(2), c.save);
    EXPECT_TRUE(enabled(3)) << "Save program as";
    EXPECT_EQ(enabled(5), c.openFolder);
    EXPECT_EQ(enabled(7), c.duplicate);
    EXPECT_EQ(enabled(8), c.remove);
  }
  // A change to keep shows on "save" after the edit that made it.
  {
    OM::Ui::Editor::Edit edit(*slot, OM::Ui::State::Program);
    slot->program().touch();
  }
  EXPECT_TRUE(strip->control("save")->isEnabled());
  // With a file the folder can be opened: the file panel is told the program's location.
  slot->program().setUrl("file:///tmp/p.ompr");
  std::vector<std::string> told;
  KVLib::NotificationBinder::Handle h = editor().urlNotifications().bind([&](const KVLib::URL& u) { told.push_back(std::string(u.text())); });
  const auto& items = strip->slotMenu()->items();
  ASSERT_TRUE(items[5]->enabledTest());
  items[5]->action();
  EXPECT_EQ(told, (std::vector<std::string>{"file:///tmp/p.ompr"}));
  // The commands over no program change nothing.
  const std::size_t programs = editor().bank().programs.size();
  empty->slotMenu()->items()[7]->action();
  empty->slotMenu()->items()[8]->action();
  EXPECT_EQ(editor().bank().programs.size(), programs);
  empty = nullptr;
  bare.reset();
}

// Duplicate program gives the slot a copy to play, delete takes the slot's program out of the
// bank; each is one step and undo brings the program back to the slot.
TEST_F(SlotStrip, DuplicateAndDeleteProgram) {
  OM::Program* before = &slot->program();
  const std::size_t programs = editor().bank().programs.size();
  struct Case {
    const char* button;
    std::size_t count;
    bool samePlayed;
  };
  const Case cases[] = {{"duplicate", programs + 1, false}, {"delete", programs - 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    queue().clear();
    auto* b = control<KVUi::Button>(c.button);
    ASSERT_NE(b, nullptr);
    b->setSelected(true);
    EXPECT_EQ(editor().bank().programs.size(), c.count);
    EXPECT_EQ(&slot->program() == before, c.samePlayed);
    EXPECT_EQ(queue().position(), 1u);
    editor().undo();
    EXPECT_EQ(editor().bank().programs.size(), programs);
    EXPECT_EQ(&slot->program(), before);
  }
}

// The MIDI light follows the notes held on the slot's channel, on the light's own tick; it
// never writes.
TEST_F(SlotStrip, ActivityLightFollowsHeldNotes) {
  auto* light = dynamic_cast<KVUi::MovieBitmap*>(strip->control("active"));
  ASSERT_NE(light, nullptr);
  auto lit = [&] {
    light->idle();
    return light->model()->number();
  };
  struct Step {
    std::vector<KVPlug::MidiEvent> events;
    int channel;
    std::int64_t expected;
  };
  const Step steps[] = {
      {{}, 0, 0},
      {{KVTest::midi(0x90, 0, 60, 100, 0)}, 0, 10000},
      {{}, 1, 0},
      {{KVTest::midi(0x90, 1, 62, 100, 0)}, 1, 10000},
      {{KVTest::midi(0x80, 0, 60, 0, 0), KVTest::midi(0x80, 1, 62, 0, 0)}, 1, 0},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    s().channel = Midi::Channel(steps[i].channel);
    host->block(64, steps[i].events);
    EXPECT_EQ(lit(), steps[i].expected);
  }
  try {
    light->model()->setNumber(10000);
    ADD_FAILURE() << "the light took a value";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "read-only value");
  }
}

// The swatch shows and sets the slot's colour; a pick is one step of the slot.
TEST_F(SlotStrip, ColorSwatchEditsTheSlotColor) {
  auto* swatch = dynamic_cast<KVUi::ColorSwatch*>(strip->control("color"));
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(swatch->color(), s().color);
  const KVUi::Color red(255, 0, 0, 255);
  swatch->beginEdit();
  swatch->setColor(red);
  swatch->endEdit();
  EXPECT_EQ(s().color, red);
  EXPECT_EQ(queue().position(), 1u);
  editor().undo();
  EXPECT_EQ(s().color, (KVUi::Color{0, 0, 255, 255}));
}

// Wheel notches on the volume dial through a frame's dispatch: notches closer than 800 ms
// apart are one step, whatever their count; a gap of 800 ms or more starts another. Undo of
// every step gives the start value back.
TEST_F(SlotStrip, WheelBurstsAreOneStepEach) {
  auto frame = KVLib::makeRef<KVUi::Frame>();
  frame->add(KVLib::Ref<KVUi::Component>(strip.get()));
  auto* dial = control<KVUi::Dial>("slot-volume");
  ASSERT_NE(dial, nullptr);
  // Without a skin a dial has no size: it gets one in a corner that nothing else covers.
  dial->setBounds({3900, 2900, 3940, 2940});
  for (KVUi::Component* c = dial->parent(); c && c != frame.get(); c = c->parent()) c->setBounds({0, 0, 4000, 3000});
  frame->setBounds({0, 0, 4000, 3000});
  const KVUi::Point at{3920, 2920};
  ASSERT_EQ(frame->componentAt(at), dial);
  struct Case {
    const char* what;
    std::vector<std::uint64_t> gaps;  // before each notch after the first
    std::size_t steps;
  };
  const Case cases[] = {
      {"five notches within 800 ms", {150, 150, 150, 150}, 1},
      {"two notches 1 s apart", {1000}, 2},
      {"799 ms apart", {799}, 1},
      {"801 ms apart", {801}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue().clear();
    const std::int64_t start = dial->model()->number();
    auto notch = [&] {
      KVUi::MouseWheelEvent e;
      e.tag = KVUi::MouseWheelEvent::Vertical;
      e.delta = -1;
      e.point = at;
      frame->dispatchMouseWheelEvent(e);
    };
    notch();
    for (std::uint64_t gap : c.gaps) {
      KVUi::Timer::advanceClock(gap);
      notch();
    }
    EXPECT_LT(dial->model()->number(), start) << "the notches reached the dial";
    KVUi::Timer::advanceClock(900);
    EXPECT_EQ(queue().position(), c.steps);
    for (std::size_t i = 0; i < c.steps; ++i) editor().undo();
    EXPECT_EQ(dial->model()->number(), start);
  }
  frame->removeAll();
}

// The program drop-down's models: rows are the bank's programs by name; a pick gives the slot
// that program in one step; a rename is one step of the program.
TEST_F(SlotStrip, ProgramListPicksAndRenames) {
  OM::Ui::ProgramListModel list(*slot);
  OM::Ui::ProgramSelectionModel selection(*slot);
  const auto& programs = editor().bank().programs;
  ASSERT_EQ(list.size(), programs.size());
  std::uint64_t p = KVUi::NoRow, q = KVUi::NoRow;
  for (std::uint64_t i = 0; i < list.size(); ++i) {
    const std::string name = list.valueAt(i).toString();
    EXPECT_EQ(name, programs[i]->name());
    if (name == "P") p = i;
    if (name == "Q") q = i;
  }
  ASSERT_NE(p, KVUi::NoRow);
  ASSERT_NE(q, KVUi::NoRow);
  EXPECT_THROW(list.valueAt(list.size()), std::out_of_range);
  EXPECT_EQ(selection.lead(), p);
  int selections = 0;
  auto h = selection.addListener([&](const KVUi::ListSelectionEvent&) { ++selections; });
  selection.select(q, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(s().program.get(), programs[q].get());
  EXPECT_EQ(selection.lead(), q);
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(queue().position(), 1u);
  selection.select(q, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(queue().position(), 1u) << "the same pick again is no step";
  editor().undo();
  EXPECT_EQ(s().program.get(), programs[p].get());
  EXPECT_EQ(selection.lead(), p);
  // A rename tells the lead row after the edit.
  std::vector<std::uint64_t> rows;
  auto r = list.addListener([&](const KVUi::ListModelEvent& e) {
    if (e.tag == KVUi::ListChangedTag) rows.push_back(e.index);
  });
  queue().clear();
  list.setValue(KVUi::Value(std::string("Lead")), p);
  EXPECT_EQ(programs[p]->name(), "Lead");
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [&](std::uint64_t r) { return r == p; }));
  EXPECT_EQ(queue().position(), 1u);
  editor().undo();
  EXPECT_EQ(programs[p]->name(), "P");
  EXPECT_THROW(list.setValue(KVUi::Value(std::string("X")), list.size()), std::out_of_range);
}

// The preview's frame over the drop-down shows only while the preview follows the current slot
// and this strip's slot is the current one.
TEST_F(SlotStrip, ProgramDropDownFramesThePreviewOfItsSlot) {
  OM::Ui::ProgramSpinner* spinner = nullptr;
  std::function<void(KVUi::Component&)> find = [&](KVUi::Component& c) {
    for (const auto& k : c.children()) {
      if (!spinner) spinner = dynamic_cast<OM::Ui::ProgramSpinner*>(k.get());
      find(*k);
    }
  };
  find(*strip);
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(spinner->id(), 1);
  auto paint = [&] {
    spinner->setBounds({0, 0, 200, 24});
    KVUi::Graphics g(200, 24, 0, KVUi::Point(1, 1));
    KVUi::Graphics::DrawScope draw(g);
    spinner->paintAll(g);
    return spinner->previewShown();
  };
  auto other = std::make_unique<OM::Ui::SlotEditor>(editor(), perf().slots[1]);
  struct Case {
    const char* what;
    int mode;
    bool current;
    bool shown;
  };
  const Case cases[] = {
      {"preview off", 0, true, false},
      {"the current slot", 1, true, true},
      {"another slot is current", 1, false, false},
      {"the selected region", 2, true, false},
  };
  editor().preview().setEnabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mode == 0) editor().preview().setEnabled(false);
    else {
      editor().preview().setEnabled(true);
      editor().preview().setMode(c.mode);
    }
    (c.current ? *slot : *other).makeCurrent();
    EXPECT_EQ(paint(), c.shown);
  }
  slot->makeCurrent();
  other.reset();
}

// The strip's grid: each placed control in its cell with its span and alignment; the settings
// after the spacer follow it in order, left to right.
TEST_F(SlotStrip, ControlsSitInTheirGridCells) {
  auto* grid = dynamic_cast<KVUi::GridBagLayout2*>(strip->layout().get());
  ASSERT_NE(grid, nullptr);
  struct Case {
    KVUi::Component* control;
    const char* what;
    int x, y, w, h, align;
  };
  const Case cases[] = {
      {strip->control("slot-volume"), "volume dial", 23, 0, 1, 2, 0x12},
      {strip->control("slot-pan"), "pan dial", 24, 0, 1, 2, 0x12},
      {strip->slotMenu().get(), "slot menu", 1, 1, 1, 1, 0x90},
      {strip->control("new"), "new", 2, 1, 1, 1, 0x90},
      {strip->control("delete"), "delete", 7, 1, 1, 1, 0x90},
      {strip->control("color"), "colour", 15, 1, 1, 1, 0x14},
      {strip->control("active"), "light", 18, 1, 1, 1, 0x90},
      {strip->control("solo"), "solo", 21, 1, 1, 1, 0x90},
      {strip->control("slot-name"), "name", 0, 2, 1, 1, 0x12},
      {strip->control("slot-volume", 1), "volume slider", 23, 2, 1, 1, 0x12},
      {strip->sendControl("send-pre-fader", 2), "third send's pre-fader", 25, 2, 1, 1, 0x12},
      {strip->sendControl("send-dest", 1), "second send's destination", 28, 1, 1, 1, 0x12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.control, nullptr);
    const KVUi::GridBagContraints* at = grid->constraintsOf(c.control);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->gridx, c.x);
    EXPECT_EQ(at->gridy, c.y);
    EXPECT_EQ(at->gridwidth, c.w);
    EXPECT_EQ(at->gridheight, c.h);
    EXPECT_EQ(at->alignment, c.align);
  }
  // Laid out, the settings run left to right between the delete button and the colour.
  strip->setBounds({0, 0, 2000, 200});
  strip->pack();
  std::vector<double> xs;
  for (const char* id : {"delete", "quality", "poly", "transpose", "detune", "color", "channel", "active", "output", "mute"}) {
    ASSERT_NE(strip->control(id), nullptr) << id;
    xs.push_back(strip->control(id)->bounds().x1);
  }
  EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
  EXPECT_LT(strip->control("slot-name")->bounds().x1, strip->control("new")->bounds().x1);
}

// A single picture file dropped on the icon button is the program's icon, one step "Assign
// Icon"; other drops are refused there. The button is off while the slot has no program.
TEST_F(SlotStrip, APictureDroppedOnTheIconButtonIsTheProgramsIcon) {
  OM::Ui::IconView* button = nullptr;
  std::function<void(KVUi::Component&)> find = [&](KVUi::Component& c) {
    for (const auto& k : c.children()) {
      if (!button) button = dynamic_cast<OM::Ui::IconView*>(k.get());
      find(*k);
    }
  };
  find(*strip);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->transferHandler(), nullptr);
  EXPECT_TRUE(button->isEnabled());
  using Urls = std::vector<KVLib::URL>;
  struct Case {
    const char* what;
    Urls urls;
    KVUi::Transfer answer;
  };
  const Case cases[] = {
      {"one png", {KVLib::URL("file:///nowhere/pad.png")}, KVUi::Transfer::Copy},
      {"one JPG", {KVLib::URL("file:///nowhere/Pad.JPG")}, KVUi::Transfer::Copy},
      {"two pictures", {KVLib::URL("file:///nowhere/a.png"), KVLib::URL("file:///nowhere/b.png")}, KVUi::Transfer::None},
      {"a sample", {KVLib::URL("file:///nowhere/kick.wav")}, KVUi::Transfer::None},
      {"not a file", {KVLib::URL("http://example.com/pad.png")}, KVUi::Transfer::None},
      {"a folder named like a picture", {KVLib::URL("file:///nowhere/x.png/pad")}, KVUi::Transfer::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue().clear();
    KVUi::SimpleSelection<Urls> files(KVPlug::Uix::URLListFlavour::instance(), c.urls);
    KVUi::TransferSupport support;
    support.component = button;
    support.transferable = &files;
    support.dragging = true;
    EXPECT_EQ(button->transferHandler()->canImport(support), c.answer);
    if (c.answer == KVUi::Transfer::None) continue;
    EXPECT_EQ(button->transferHandler()->import(support), c.answer);
    ASSERT_TRUE(slot->program().icon);
    EXPECT_EQ(slot->program().icon->url().text(), c.urls[0].text());
    EXPECT_EQ(queue().position(), 1u);
    editor().undo();
    EXPECT_FALSE(slot->program().icon);
  }
  // Over a slot without a program the button is off.
  perf().slots[1]->program = KVLib::Ref<OM::Program>(OM::Program::none());
  auto bare = std::make_unique<OM::Ui::SlotEditor>(editor(), perf().slots[1]);
  OM::Ui::IconView off(*bare, 0, &OM::Ui::assignIcon);
  EXPECT_FALSE(off.isEnabled());
}

} // namespace

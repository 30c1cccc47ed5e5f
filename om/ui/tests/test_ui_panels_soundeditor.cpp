// The sound editor over a real program (two groups, three regions), in a frame without a
// window: its sections and their state ids, the filter pages' controls, texts and writes, the
// routing switch that makes no undo step, and a dial gesture that is one undo step of the sound
// edit state.
#include "soundeditortest.h"
#include "fonttest.h"  // the leak checker's fontconfig rule
#include "soundvoices.h"

#include <om/ui/core/product.h>
#include <om/automation/mappingkey.h>
#include <om/ui/panels/soundeditor/filterpanel.h>
#include <om/ui/panels/soundeditor/fxpanel.h>
#include <om/ui/panels/soundeditor/unisonpanel.h>
#include <om/ui/widgets/menus.h>

#include <kvplug/uix/vparammodel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>

#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/foldingpane.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/tabbedpane.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using OM::Ui::SoundEditor;
using Sound = OMEngine::SoundParameters;

class SoundEditorPanel : public EditorTest::SoundEditorFixture {
protected:
  SoundEditor::FilterPanel& filter(std::size_t i) {
    return dynamic_cast<SoundEditor::FilterPanel&>(*ed->filterTabs()->page(i));
  }
  // The texts of a panel's labels, in child order.
  static std::vector<std::string> captions(const KVUi::Component& c) {
    std::vector<std::string> out;
    for (const auto& child : c.children())
      if (auto* l = dynamic_cast<KVUi::Label*>(child.get())) out.push_back(l->text());
    return out;
  }
  static std::string labelOf(const KVUi::Button* b) {
    auto* l = b ? dynamic_cast<const KVUi::Label*>(b->content()) : nullptr;
    return l ? l->text() : std::string("?");
  }
  static bool saves(const KVUi::Component& c) { return (c.flags() & KVUi::Component::SavesViewState) != 0; }
  static std::vector<std::string> items(const KVUi::Menu& m) {
    std::vector<std::string> out;
    for (const auto& item : m.items()) out.push_back(item->caption());
    return out;
  }
  template <class W>
  static std::vector<W*> all(const KVUi::Component& c) {
    std::vector<W*> out;
    for (const auto& child : c.children())
      if (auto* w = dynamic_cast<W*>(child.get())) out.push_back(w);
    return out;
  }

};

TEST_F(SoundEditorPanel, SectionsTabsAndTheirStateIds) {
  std::vector<std::string> titles;
  std::vector<int> ids;
  for (const auto& child : ed->children()) {
    if (auto* f = dynamic_cast<KVUi::FoldingPane*>(child.get())) {
      titles.push_back(captions(*f->header()).at(0));
      ids.push_back(f->id());
      EXPECT_TRUE(saves(*f)) << titles.back();
    }
  }
  EXPECT_EQ((std::vector<std::string>{"Amp/Pitch", "Filter/FX/Send", "LFO", "ENV", "Modulation"}), titles);
  EXPECT_EQ((std::vector<int>{SoundEditor::aegId, SoundEditor::filtId, SoundEditor::lfoId, SoundEditor::envId,
                              SoundEditor::modId}),
            ids);
  EXPECT_EQ(SoundEditor::aegId, 0x41454700);
  EXPECT_EQ(SoundEditor::modpId, 0x4D4F4450);
  auto tabTitles = [](KVUi::TabbedPane* t) {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < t->tabCount(); ++i) out.push_back(labelOf(t->tabButton(i).get()));
    return out;
  };
  EXPECT_EQ((std::vector<std::string>{"BiQ", "SVF", "FX", "Uni"}), tabTitles(ed->filterTabs()));
  EXPECT_EQ((std::vector<std::string>{"LFO 1", "LFO 2"}), tabTitles(ed->lfoTabs()));
  EXPECT_EQ((std::vector<std::string>{"ENV 1", "ENV 2", "SEQ 1", "SEQ 2", "SEQ 3"}), tabTitles(ed->envTabs()));
  for (auto* t : {ed->filterTabs(), ed->lfoTabs(), ed->envTabs()}) EXPECT_TRUE(saves(*t));
  EXPECT_EQ(ed->filterTabs()->id(), SoundEditor::fitaId);
  EXPECT_EQ(ed->lfoTabs()->id(), SoundEditor::lftaId);
  EXPECT_EQ(ed->envTabs()->id(), SoundEditor::entaId);
  KVUi::Component* modPage = ed->findDescendant(SoundEditor::modpId);
  ASSERT_NE(modPage, nullptr);
  EXPECT_TRUE(saves(*modPage));
}

TEST_F(SoundEditorPanel, FoldsAndTabsSurviveASaveAndRestoreOfTheViewState) {
  auto sections = all<KVUi::FoldingPane>(*ed);
  ASSERT_EQ(sections.size(), 5u);
  sections[0]->setExpanded(false);  // Amp/Pitch folded
  sections[4]->setExpanded(false);  // Modulation folded
  ed->filterTabs()->setSelectedIndex(3);
  ed->envTabs()->setSelectedIndex(4);
  const std::vector<std::uint8_t> state = ed->saveTreeState();

  auto fresh = KVLib::makeRef<SoundEditor>(*se);
  fresh->restoreTreeState(state);
  std::vector<bool> expanded;
  for (auto* f : all<KVUi::FoldingPane>(*fresh)) expanded.push_back(f->isExpanded());
  EXPECT_EQ((std::vector<bool>{false, true, true, true, false}), expanded);
  EXPECT_EQ(fresh->filterTabs()->selectedIndex(), 3u);
  EXPECT_EQ(fresh->lfoTabs()->selectedIndex(), 0u);
  EXPECT_EQ(fresh->envTabs()->selectedIndex(), 4u);
}

TEST_F(SoundEditorPanel, TheTwoFilterPagesDifferOnlyWhereTheyShould) {
  auto& f1 = filter(0);
  auto& f2 = filter(1);
  EXPECT_EQ((std::vector<std::string>{"Cutoff", "Res/BW", "Type", "Slope", "Drive"}), captions(f1));
  EXPECT_EQ((std::vector<std::string>{"Cutoff", "Res", "Type", "Slope", "Drive"}), captions(f2));
  auto sliders1 = all<OM::Ui::OvPainter<KVUi::TextSlider>>(f1);
  auto sliders2 = all<OM::Ui::OvPainter<KVUi::TextSlider>>(f2);
  ASSERT_EQ(sliders1.size(), 3u);
  ASSERT_EQ(sliders2.size(), 3u);
  EXPECT_EQ(std::get<std::string>(sliders1[1]->tooltipValue()), SoundEditor::FilterPanel::resonanceTip);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(sliders2[1]->tooltipValue()));
  auto menus1 = all<KVUi::Menu>(f1);
  auto menus2 = all<KVUi::Menu>(f2);
  ASSERT_EQ(menus1.size(), 2u);
  ASSERT_EQ(menus2.size(), 2u);
  EXPECT_EQ(items(*menus1[0]).size(), 11u);
  EXPECT_EQ(items(*menus1[0]).front(), "Off");
  EXPECT_EQ(items(*menus1[0]).back(), "Tart");
  EXPECT_EQ(items(*menus2[0]).size(), 10u);
  EXPECT_EQ(items(*menus2[0]).back(), "HighShelf");
  EXPECT_EQ((std::vector<std::string>{"24dB", "12dB", "6dB"}), items(*menus1[1]));
  EXPECT_EQ((std::vector<std::string>{"6dB", "12dB", "24dB"}), items(*menus2[1]));
  EXPECT_EQ(f1.slope->value().toString(), "24dB");
  EXPECT_EQ(all<OM::Ui::OvDial>(f1).size(), 3u);
}

TEST_F(SoundEditorPanel, FilterTextsAndWrites) {
  auto& f1 = filter(0);
  auto& f2 = filter(1);
  struct Case {
    const char* name;
    std::shared_ptr<KVUi::NumberModel> model;
    std::string text;
    std::function<bool()> holds;
  };
  const std::vector<Case> cases = {
      {"resonance 150", f1.resonance.value, "150", [&] { return sound().filter1.resonance == 1.0f; }},
      {"resonance 0,25", f1.resonance.value, "0,25", [&] { return sound().filter1.resonance == 0.25f; }},
      {"drive -150", f1.drive.value, "-150", [&] { return sound().filter1.drive == -1.0f; }},
      {"cutoff 25 kHz", f1.cutoff.value, "25 kHz", [&] { return sound().filter1.cutoff == 20000; }},
      {"cutoff 2.5 kHz", f2.cutoff.value, "2.5 kHz", [&] { return sound().filter2.cutoff == 2500; }},
      {"older shelf name", f2.type, "HiShelf",
       [&] { return sound().filter2.type == KVPlug::Filters::SvfLTP::Type::HighShelf; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.model->setValue(KVUi::Value(c.text));
    EXPECT_TRUE(c.holds());
  }
  EXPECT_EQ(f1.resonance.value->value().toString(), "25%");
  try {
    f1.type->setValue(KVUi::Value(std::string("HiShelf")));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Could not match input: HiShelf");
  }
  try {
    f2.type->setValue(KVUi::Value(std::string("Shelf")));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Shelf") << "filter 2's type error is the text alone";
  }

  // 19500 on the sound, +1000 on the lead region: 20000 shown, 19500 as the overlay.
  sound().filter1.cutoff = 19500;
  auto& hat = *p->groups[0]->regions[2];
  hat.setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
  hat.offsets()->filter1.cutoff = 1000;
  se->regions().selectAndNotify(2, true);
  se->regions().selectAndNotify(0, false);
  se->regions().selectAndNotify(2, false);
  EXPECT_EQ(f1.cutoff.value->value().toString(), "20kHz");
  EXPECT_EQ(f1.cutoff.overlay->value().toString(), "19.5kHz");
  f1.cutoff.value->setValue(KVUi::Value(std::string("15000")));
  EXPECT_EQ(sound().filter1.cutoff, 14000);
  ed->offsetEdit = true;
  f1.cutoff.value->setValue(KVUi::Value(std::string("15000")));
  ed->offsetEdit = false;
  EXPECT_EQ(sound().filter1.cutoff, 14000);
  EXPECT_EQ(hat.offsets()->filter1.cutoff, 1000) << "15000 - 14000";
  ASSERT_TRUE(p->groups[0]->regions[0]->offsets());
  EXPECT_EQ(p->groups[0]->regions[0]->offsets()->filter1.cutoff, 1000);
  // Type and slope never go to the regions.
  ed->offsetEdit = true;
  f1.type->setNumber(2);
  ed->offsetEdit = false;
  EXPECT_EQ(sound().filter1.type, KVPlug::Filters::Biquad::Type(2));
}

TEST_F(SoundEditorPanel, ADialGestureIsOneSoundEditAndTheRoutingSwitchIsNone) {
  frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<Fixed>());
  frame->setBounds({0, 0, 400, 300});
  auto dials = all<OM::Ui::OvDial>(filter(0));
  ASSERT_FALSE(dials.empty());
  // The cutoff dial alone in the frame, where a drag reaches it.
  KVLib::Ref<KVUi::Component> cutoff(dials[0]);
  filter(0).remove(dials[0], false);
  frame->add(std::move(cutoff));
  dials[0]->setBounds({0, 0, 40, 40});
  auto mouse = [&](std::uint64_t tag, KVUi::Point at, std::uint16_t state) {
    KVUi::MouseEvent e;
    e.source = frame.get();
    e.tag = tag;
    e.point = at;
    e.state = state;
    e.button = 1;
    frame->dispatchMouseEvent(e);
  };
  const auto countBefore = sound().modCount();
  mouse(KVUi::MouseEvent::Pressed, {20, 20}, KVUi::ButtonState::Left);
  mouse(KVUi::MouseEvent::Dragged, {20, 40}, KVUi::ButtonState::Left);
  mouse(KVUi::MouseEvent::Dragged, {20, 80}, KVUi::ButtonState::Left);
  mouse(KVUi::MouseEvent::Released, {20, 80}, 0);
  EXPECT_LT(sound().filter1.cutoff, 20000) << "dragged down from 20 kHz";
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  EXPECT_NE(sound().modCount(), countBefore);
  EXPECT_FALSE(ed->offsetEdit);
  editor().undo();
  EXPECT_EQ(sound().filter1.cutoff, 20000);

  // The routing switch writes straight through its model: no step, no count.
  editor().undoQueue().clear();
  const auto count = sound().modCount();
  ed->routingModel()->setNumber(1);
  EXPECT_EQ(sound().filterRouting, Sound::FilterRoute::Parallel);
  EXPECT_EQ(editor().undoQueue().position(), 0u);
  EXPECT_EQ(sound().modCount(), count + 1) << "only the store's own count";
}

TEST_F(SoundEditorPanel, SelectingAnotherRegionShowsItsValueAtOnce) {
  auto& bal = ed->balanceModels();
  auto& snare = *p->groups[0]->regions[1];
  snare.setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
  snare.offsets()->filterBalance = 0.5f;
  std::vector<std::int64_t> seen;
  auto handle = bal.value->addChangeListener([&](const KVUi::ValueModelEvent&) { seen.push_back(bal.value->number()); });
  se->regions().selectAndNotify(1, true);
  EXPECT_EQ((std::vector<std::int64_t>{2500}), seen) << "without waiting for a tick";
  // Host automation of a key shows on the next poll, with no undo step.
  sound().filterBalance = -0.5f;
  ed->poll();
  EXPECT_EQ(seen.back(), 0);
  EXPECT_EQ(editor().undoQueue().position(), 0u);
}

TEST_F(SoundEditorPanel, HostAutomationOfTheFilterKeysShowsAtTheNextPollWithoutAnUndoStep) {
  auto& f1 = filter(0);
  auto& f2 = filter(1);
  std::vector<std::string> seen;
  auto h1 = f1.cutoff.value->addChangeListener([&](const KVUi::ValueModelEvent&) { seen.push_back("f1 " + f1.cutoff.value->value().toString()); });
  auto h2 = f2.cutoff.value->addChangeListener([&](const KVUi::ValueModelEvent&) { seen.push_back("f2 " + f2.cutoff.value->value().toString()); });
  // The host parameters of keys 8 and 13, following whichever sound the slot editor shows.
  for (auto key : {OM::Mapped::Filter_1_Cutoff, OM::Mapped::Filter_2_Cutoff}) {
    auto param = OM::key_to_parameter(ed->keyOf(key));
    OM::Ui::ProductLock lock(se->root());
    param->set(param->fromNormalized(0.0));
  }
  EXPECT_EQ(sound().filter1.cutoff, 20);
  EXPECT_EQ(sound().filter2.cutoff, 20);
  EXPECT_TRUE(seen.empty()) << "nothing before the tick";
  ed->poll();
  std::sort(seen.begin(), seen.end());  // the models poll in no fixed order
  EXPECT_EQ((std::vector<std::string>{"f1 20Hz", "f2 20Hz"}), seen);
  EXPECT_EQ(editor().undoQueue().position(), 0u);
}

// ---- sends and insert ------------------------------------------------------------------------

class FxPage : public SoundEditorPanel {
protected:
  SoundEditor::FxPanel& fx() { return dynamic_cast<SoundEditor::FxPanel&>(*ed->filterTabs()->page(2)); }
  // Voices of the given sound (group 1's sound plays the same keys).
  int activeVoices(const OMEngine::SoundParameters* of) { return EditorTest::voicesOf(*plugin, of); }
  int activeVoices() { return activeVoices(&sound()); }
  void play(int key) {
    std::vector<KVPlug::MidiEvent> on{KVTest::midi(0x90, 0, key, 100, 0)};
    host->block(256, on);
    host->block(256);
  }
};

TEST_F(FxPage, AnInsertTypeChangeStopsTheSoundsVoicesAndShowsTheNewParameters) {
  auto& page = fx();
  play(20);
  ASSERT_GT(activeVoices(), 0);
  ASSERT_EQ(static_cast<const OMEngine::SoundParameters*>(p->groups[0]->sound.get()), &sound());
  ASSERT_EQ(&se->sound(), &sound());
  // The type already set: nothing happens.
  page.insertType->setNumber(0);
  EXPECT_GT(activeVoices(), 0);
  const auto chorus = std::int64_t(OMEngine::Insert::Type::Chorus);
  page.insertType->setNumber(chorus);
  EXPECT_EQ(sound().insert.type(), OMEngine::Insert::Type::Chorus);
  host->block(256);
  EXPECT_EQ(activeVoices(), 0) << "the sound's voices stopped";
  EXPECT_EQ(activeVoices(p->soundShapes[1].get()), 1) << "the other group's sound plays on";
  ASSERT_GE(sound().insert.paramCount(), 2u);
  for (std::size_t j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    auto& param = sound().insert.param(j);
    EXPECT_EQ(page.insertParam[j]->number(), KVPlug::Uix::toInt(param.get(), std::uint32_t(param.range().steps)));
    EXPECT_EQ(page.insertParam[j]->maximum(),
              KVPlug::Uix::toInt(param.range().maximum, std::uint32_t(param.range().steps)));
  }
  EXPECT_EQ(page.insertType->value().toString(), "Chorus");
  // The parameters write the new insert, under the mutex, counted on the sound.
  const auto count = sound().modCount();
  page.insertParam[0]->setNumber(page.insertParam[0]->maximum());
  EXPECT_EQ(page.insertParam[0]->number(), page.insertParam[0]->maximum());
  EXPECT_GT(sound().modCount(), count);
  host->block(256);  // renders with the chorus
}

TEST_F(FxPage, SendsWriteTheSoundEvenWithAltAndDestinationsTakeNone) {
  auto& page = fx();
  auto& kick = *p->groups[0]->regions[0];
  kick.setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>());
  kick.offsets()->sendLevel[0] = 0.5f;
  se->regions().selectAndNotify(0, true);
  se->regions().selectAndNotify(1, false);
  se->regions().selectAndNotify(0, false);
  // Lead offset 0.5, new level 0.2: the sound's 0 (from -0.3), the slider 0.5.
  page.level[0].value->setNumber(std::lround(0.2 * 50000));
  EXPECT_FLOAT_EQ(sound().sends[0].level, 0.0f);
  EXPECT_EQ(page.level[0].value->number(), 25000);
  // Alt plays no part for sends (the flags are only set for selection-wide controls; even set,
  // the level slider's gesture never reads them) — the offsets stay.
  EXPECT_FLOAT_EQ(kick.offsets()->sendLevel[0], 0.5f);
  EXPECT_FALSE(p->groups[0]->regions[1]->offsets());

  page.destination[1]->setValue(KVUi::Value(std::string("--")));
  EXPECT_EQ(sound().sends[1].dest, -1);
  page.preFader[2]->setNumber(1);
  EXPECT_TRUE(sound().sends[2].preFader);
  EXPECT_THROW(page.insertType->storeNumber(15), std::out_of_range) << "15 is past the list";
  EXPECT_EQ(sound().insert.type(), OMEngine::Insert::Type::None);
}

// ---- unison ----------------------------------------------------------------------------------

class UnisonPage : public SoundEditorPanel {
protected:
  SoundEditor::UnisonPanel& uni() { return dynamic_cast<SoundEditor::UnisonPanel&>(*ed->filterTabs()->page(3)); }
  // What the engine plays for a region: the sound with the region's offsets applied.
  Sound played(std::size_t i) {
    Sound s = sound();
    if (region(i).offsets()) s.applyOffsets(*region(i).offsets());
    return s;
  }
  using Start = OMEngine::detail::Start;
};

TEST_F(UnisonPage, TheVoiceCountsSignedDeltaReachesTheEngine) {
  auto& page = uni();
  sound().unison = 4;
  offsets(0).unison = std::uint8_t(std::int8_t(-2));
  select(0, 1);
  EXPECT_EQ(page.voices.value->number(), 2);
  EXPECT_EQ(page.voices.overlay->number(), 4);
  // Alt: 3 for both regions is a delta of -1 on each.
  ed->offsetEdit = true;
  page.voices.value->setNumber(3);
  ed->offsetEdit = false;
  EXPECT_EQ(played(0).unison, 3);
  EXPECT_EQ(played(1).unison, 3);
  EXPECT_EQ(sound().unison, 4);
  // Without Alt: 6 on the lead region (delta -1) writes 7, limited to 6.
  page.voices.value->setNumber(6);
  EXPECT_EQ(sound().unison, 6);
  EXPECT_EQ(page.voices.value->number(), 5);
}

TEST_F(UnisonPage, AStartOffsetKeepsItsSignAndTheKindMenuResetsTheStart) {
  auto& page = uni();
  sound().unisonStart = Start(std::in_place_index<0>, 100.0f);
  offsets(0).unisonStart = Start(std::in_place_index<0>, 50.0f);
  select(0, 1);
  EXPECT_EQ(page.start.value->value().toString(), "150ms");
  EXPECT_EQ(page.start.overlay->value().toString(), "100ms");
  // Alt, 80 ms for both: each region starts 20 ms before the sound.
  ed->offsetEdit = true;
  page.start.value->setValue(KVUi::Value(std::string("80")));
  ed->offsetEdit = false;
  EXPECT_EQ(region(0).offsets()->unisonStart, Start(std::in_place_index<0>, -20.0f));
  EXPECT_EQ(region(1).offsets()->unisonStart, Start(std::in_place_index<0>, -20.0f));
  EXPECT_EQ(played(1).unisonStart, Start(std::in_place_index<0>, 80.0f));
  EXPECT_EQ(page.start.value->value().toString(), "80.0ms");
  // Without Alt: 30 ms on the lead region writes 50 on the sound.
  page.start.value->setValue(KVUi::Value(std::string("30")));
  EXPECT_EQ(sound().unisonStart, Start(std::in_place_index<0>, 50.0f));
  // Alt and Ctrl: the offsets go back to none.
  ed->offsetEdit = ed->offsetReset = true;
  page.start.value->setNumber(page.start.value->number() + 100);
  ed->offsetEdit = ed->offsetReset = false;
  EXPECT_EQ(region(0).offsets()->unisonStart, Start(std::in_place_index<0>, 0.0f));

  // The kind menu's choice: the start becomes 0 of that kind; the dial follows.
  page.startKind->setValue(KVUi::Value(OM::Ui::StartValue{std::uint64_t(3)}));
  EXPECT_EQ(sound().unisonStart, Start(std::in_place_index<3>, 0u));
  EXPECT_EQ(page.start.overlay->maximum(), 4294967295ll);
  try {
    page.startKind->storeNumber(4);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Index out of range");
  }
  EXPECT_EQ(sound().unisonStart, Start(std::in_place_index<3>, 0u));
  EXPECT_THROW(page.start.overlay->setNumber(5), std::runtime_error);
}

TEST_F(UnisonPage, TextsAndTheSpreadSwitch) {
  auto& page = uni();
  struct Case {
    std::shared_ptr<KVUi::NumberModel> model;
    const char* text;
    std::function<bool()> holds;
  };
  const std::vector<Case> cases = {
      {page.voices.value, "9", [&] { return sound().unison == 6; }},
      {page.spread.value, "50", [&] { return sound().unisonSpread == 50; }},
      {page.spread.value, "1 st", [&] { return sound().unisonSpread == 100; }},
      {page.pan.value, "25", [&] { return sound().unisonPan == 0.25f; }},
      {page.depth.value, "0,5", [&] { return sound().unisonDepth == 0.5f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.model->setValue(KVUi::Value(std::string(c.text)));
    EXPECT_TRUE(c.holds());
  }
  ed->offsetEdit = true;
  page.cyclicSpread->setNumber(1);
  ed->offsetEdit = false;
  EXPECT_TRUE(sound().unisonCyclicSpread);
}

} // namespace

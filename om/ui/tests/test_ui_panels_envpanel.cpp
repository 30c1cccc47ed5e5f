// The amplitude and free envelope pages over a real program (two groups, three regions), in a
// frame without a window: typed texts and their stores, the time curve, the fixed peak, the
// selection-wide writes (and a stale selection that writes nothing), read-only overlays, a drag
// of an envelope point as one undo step, host automation of the second envelope's keys, and the
// start offset read in its kind.
#include "soundeditortest.h"
#include "fonttest.h"  // the leak checker's fontconfig rule

#include <om/ui/core/product.h>
#include <om/automation/mappingkey.h>
#include <om/ui/panels/soundeditor/envpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>
#include <om/ui/widgets/curvebutton.h>
#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/ovdial.h>

#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/graphics.h>
#include <kvui/widgets/foldingpane.h>
#include <kvui/widgets/tabbedpane.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using OM::Ui::SoundEditor;
using Sound = OMEngine::SoundParameters;

template <class T>
T* findIn(KVUi::Component& c) {
  if (auto* t = dynamic_cast<T*>(&c)) return t;
  for (const auto& child : c.children())
    if (auto* t = findIn<T>(*child)) return t;
  return nullptr;
}

class EnvelopePage : public EditorTest::SoundEditorFixture {
protected:
  SoundEditor::AegPanel& aeg() {
    auto* a = findIn<SoundEditor::AegPanel>(*ed);
    if (!a) throw std::logic_error("no amp envelope page");
    return *a;
  }
  SoundEditor::EnvPanel& env(std::size_t e) { return dynamic_cast<SoundEditor::EnvPanel&>(*ed->envTabs()->page(e)); }
  static void typeInto(const std::shared_ptr<KVUi::NumberModel>& m, const std::string& text) { m->setValue(KVUi::Value(text)); }
};

TEST_F(EnvelopePage, TypedTextsStoreTheirValues) {
  auto& a = aeg();
  auto& e1 = env(1);
  struct Case {
    const char* name;
    std::shared_ptr<KVUi::NumberModel> model;
    std::string text;
    std::function<float()> field;
    float expected;
  };
  const std::vector<Case> cases = {
      {"milliseconds", a.attack.value, "250", [&] { return sound().aeg.time[Sound::Aeg::Attack]; }, 250.0f},
      {"clamped time", e1.time[2].value, "200000", [&] { return sound().env[1].time[2]; }, 100000.0f},
      {"seconds", a.attack.value, "1.5s", [&] { return sound().aeg.time[Sound::Aeg::Attack]; }, 1500.0f},
      {"spaced seconds", e1.time[0].value, "2 s", [&] { return sound().env[1].time[0]; }, 2000.0f},
      {"minutes", a.release.value, "1.5m", [&] { return sound().aeg.time[Sound::Aeg::Release]; }, 90000.0f},
      {"level percent", a.pan, "50", [&] { return sound().pan; }, 0.5f},
      {"one percent", a.pan, "1", [&] { return sound().pan; }, 0.01f},
      {"level itself", a.pan, "1.0", [&] { return sound().pan; }, 1.0f},
      {"fraction", e1.level[0].value, "0.5", [&] { return sound().env[1].level[0]; }, 0.5f},
      {"separate percent", e1.level[1].value, "50 %", [&] { return sound().env[1].level[1]; }, 0.5f},
      {"negative percent", e1.level[3].value, "-25%", [&] { return sound().env[1].level[3]; }, -0.25f},
      {"empty pan", a.pan, "", [&] { return sound().pan; }, 0.0f},
      {"empty volume", a.volume, "", [&] { return sound().volume; }, 1.0f},
      {"-inf", a.sustain.value, "-INF", [&] { return sound().aeg.level[Sound::Aeg::Sustain]; }, 0.0f},
      {"gain clamped", a.level2.value, "+3", [&] { return sound().aeg.level[Sound::Aeg::Level2]; }, 1.0f},
      {"curve", a.decay2Curve, "-50", [&] { return sound().aeg.curve[Sound::Aeg::Decay2]; }, -0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    typeInto(c.model, c.text);
    EXPECT_FLOAT_EQ(c.field(), c.expected);
  }
  typeInto(a.sustain.value, "-6");
  EXPECT_NEAR(sound().aeg.level[Sound::Aeg::Sustain], 0.501f, 0.001f);

  // Rejected texts leave the sound as it was.
  const Sound before = sound();
  try {
    typeInto(a.glideMode, "held");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Could not match input: held");
  }
  EXPECT_TRUE(sound() == before);
  try {
    typeInto(a.attack.value, "3 min");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Bad time unit: min");
  }
  EXPECT_TRUE(sound() == before);
  typeInto(a.glideMode, "All");
  EXPECT_EQ(sound().glideMode, OMEngine::GlideMode::All);
}

TEST_F(EnvelopePage, TimesShowInTheirUnitsAndRunOnTheCurve) {
  auto& a = aeg();
  struct Case {
    float ms;
    const char* text;
    std::int64_t position;
  };
  // The curve: position = 10^7 × (ms / 100000)^(1/5).
  const Case cases[] = {{0.0f, "0ms", 0}, {12.34f, "12.3ms", 1652963}, {250.0f, "250ms", 3017088},
                        {1500.0f, "1.5s", 4317360}, {100000.0f, "1.67m", 10000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sound().aeg.time[Sound::Aeg::Attack] = c.ms;
    EXPECT_EQ(a.attack.value->value().toString(), c.text);
    EXPECT_NEAR(double(a.attack.value->number()), double(c.position), 2.0);
  }
  // Half of the travel is about 3 % of the longest time.
  a.decay1.value->setNumber(5000000);
  EXPECT_NEAR(sound().aeg.time[Sound::Aeg::Decay1], 3125.0f, 1.0f);
}

// A position handed to valueOf is the time's own (milliseconds x 100), never a dial position:
// what it reads equals the text the model shows once the sound holds that time.
TEST_F(EnvelopePage, TimesAtAPositionReadTheLinearTime) {
  auto& a = aeg();
  auto& e = env(0);
  struct Model {
    const char* name;
    std::shared_ptr<KVUi::NumberModel> model;
    float* field;
  } models[] = {{"attack", a.attack.value, &sound().aeg.time[Sound::Aeg::Attack]},
                {"release", a.release.value, &sound().aeg.time[Sound::Aeg::Release]},
                {"glide", a.glide.value, &sound().glide},
                {"delay", a.delay.value, &sound().delay},
                {"env time", e.time[1].value, &sound().env[0].time[1]},
                {"overlay", a.decay2.overlay, &sound().aeg.time[Sound::Aeg::Decay2]}};
  const std::int64_t positions[] = {0, 1234, 25000, 150000, 10000000};
  for (const Model& m : models) {
    for (std::int64_t p : positions) {
      SCOPED_TRACE(std::string(m.name) + " " + std::to_string(p));
      *m.field = 7.0f;
      const std::string read = m.model->valueOf(p).toString();
      EXPECT_EQ(*m.field, 7.0f) << "valueOf changes nothing";
      *m.field = float(p) / 100.0f;
      EXPECT_EQ(read, m.model->value().toString());
    }
  }
  EXPECT_EQ(a.attack.value->valueOf(25000).toString(), "250ms");
}

// The kind model takes numbers as it takes values: 0..3 make a start of that kind, a number past
// them fails as the value does and leaves the start.
TEST_F(EnvelopePage, TheStartKindTakesNumbers) {
  auto& a = aeg();
  using Start = OMEngine::detail::Start;
  for (std::int64_t kind : {2, 0, 3, 1}) {
    a.startKind->setNumber(kind);
    EXPECT_EQ(std::int64_t(sound().start.index()), kind);
    EXPECT_EQ(a.startKind->number(), kind);
  }
  EXPECT_GE(a.startKind->maximum(), 3);
  EXPECT_THROW(a.startKind->setNumber(4), std::invalid_argument);
  EXPECT_THROW(a.startKind->setValue(KVUi::Value(OM::Ui::StartValue{4})), std::invalid_argument);
  EXPECT_EQ(sound().start, Start(std::in_place_index<1>, 0.0f));
}

// Key 23 ("AEG_Level_1") drives the peak level, as hosts have stored it; the "Level 2" dial
// edits the level after decay 1 and so forwards none of its gestures to key 23's host slot.
TEST_F(EnvelopePage, TheLevelTwoDialAutomatesNoOtherParameter) {
  auto& a = aeg();
  using M = OM::Mapped;
  const std::pair<M, std::int32_t> assigned[] = {{M::AEG_Attack, 1}, {M::AEG_Level_1, 2}};
  for (const auto& [key, hostSlot] : assigned)
    editor().automation().assign(std::any(ed->keyOf(key)), hostSlot, OM::key_to_parameter(ed->keyOf(key)), {});
  std::vector<OM::Ui::OvDial*> dials;
  std::function<void(KVUi::Component&)> collect = [&](KVUi::Component& c) {
    if (auto* d = dynamic_cast<OM::Ui::OvDial*>(&c)) dials.push_back(d);
    for (const auto& child : c.children()) collect(*child);
  };
  collect(a);
  auto dialOf = [&](const std::shared_ptr<KVUi::NumberModel>& m) {
    auto it = std::find_if(dials.begin(), dials.end(), [&](OM::Ui::OvDial* d) { return d->model() == m; });
    return it == dials.end() ? nullptr : *it;
  };
  struct Case {
    const char* name;
    std::shared_ptr<KVUi::NumberModel> model;
    bool forwarded;
  } cases[] = {{"attack", a.attack.value, true}, {"level 2", a.level2.value, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OM::Ui::OvDial* d = dialOf(c.model);
    ASSERT_NE(d, nullptr);
    calls.take();
    d->beginEdit();
    d->model()->setNumber(d->model()->number() / 2);
    d->endEdit();
    const auto lines = calls.take();
    const bool began = std::any_of(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("beginEdit", 0) == 0; });
    EXPECT_EQ(began, c.forwarded);
  }
  // The host's key 23 writes the peak; level 2 stays.
  const float level2 = sound().aeg.level[Sound::Aeg::Level2];
  {
    auto param = OM::key_to_parameter(ed->keyOf(M::AEG_Level_1));
    OM::Ui::ProductLock lock(se->root());
    param->set(param->fromNormalized(0.25));
  }
  EXPECT_LT(sound().aeg.level[Sound::Aeg::Level1], 1.0f);
  EXPECT_EQ(sound().aeg.level[Sound::Aeg::Level2], level2);
}

TEST_F(EnvelopePage, ThePeakStaysFullAndTheViewUsesTheDialsModels) {
  auto& a = aeg();
  ASSERT_EQ(a.points.size(), 5u);
  EXPECT_EQ(a.points[1].level, a.peak);
  a.peak->setNumber(40);
  EXPECT_EQ(a.peak->number(), 100);
  EXPECT_EQ(a.points[0].time, a.attack.value);
  EXPECT_EQ(a.overlayPoints[0].time, a.attack.overlay);
  EXPECT_EQ(a.points[3].curve, a.overlayPoints[3].curve) << "curves are the sound's alone";
  EXPECT_FALSE(a.points[4].level || a.points[4].time || a.points[4].curve);
  ASSERT_NE(a.view(), nullptr);
  EXPECT_EQ(a.view()->points(), a.points);

  auto& e = env(0);
  ASSERT_EQ(e.points.size(), 4u);
  EXPECT_EQ(e.points[3].level, e.level[3].value);
  EXPECT_FALSE(e.points[3].time);
  EXPECT_EQ(e.view()->points(), e.points);
}

TEST_F(EnvelopePage, LeadRegionOffsetsShowLimitedAndOverlaysAreReadOnly) {
  auto& a = aeg();
  auto& e = env(0);
  sound().env[0].level[2] = 0.8f;
  offsets(0).env[0].level[2] = 0.5f;
  sound().velocityOffset = 100;
  offsets(0).velocityOffset = 50;
  select(0, 1);
  EXPECT_EQ(e.level[2].value->value().toString(), "100%");
  EXPECT_EQ(e.level[2].overlay->value().toString(), "80%");
  EXPECT_EQ(a.velocityOffset.value->number(), 127);

  const Sound before = sound();
  const auto offsetsBefore = offsets(0);
  for (const auto& m : {a.attack.overlay, a.sustain.overlay, e.level[2].overlay, e.time[0].overlay}) {
    try {
      typeInto(m, "");
      ADD_FAILURE();
    } catch (const std::runtime_error& err) {
      EXPECT_STREQ(err.what(), "read-only value");
    }
  }
  EXPECT_THROW(a.attack.overlay->setNumber(5000000), std::runtime_error);
  EXPECT_TRUE(sound() == before);
  EXPECT_TRUE(offsets(0) == offsetsBefore);
}

TEST_F(EnvelopePage, AltWritesTheSelectedRegionsAndAStaleSelectionWritesNothing) {
  auto& e = env(1);
  select(0, 2);
  ed->offsetEdit = true;
  typeInto(e.time[1].value, "700");
  ed->offsetEdit = false;
  EXPECT_FLOAT_EQ(sound().env[1].time[1], 500.0f) << "the sound keeps its own";
  EXPECT_FLOAT_EQ(offsets(0).env[1].time[1], 200.0f);
  EXPECT_FLOAT_EQ(offsets(2).env[1].time[1], 200.0f);
  EXPECT_FALSE(region(1).offsets());
  // Alt and Ctrl: back to none.
  ed->offsetEdit = ed->offsetReset = true;
  typeInto(e.time[1].value, "900");
  ed->offsetEdit = ed->offsetReset = false;
  EXPECT_FLOAT_EQ(offsets(0).env[1].time[1], 0.0f);
  EXPECT_FLOAT_EQ(offsets(2).env[1].time[1], 0.0f);

  // A region gone behind the selection's back: the first index must not be written either.
  offsets(0).env[1].level[0] = 0.25f;
  auto gone = p->groups[0]->regions.back();
  p->groups[0]->regions.pop_back();
  ed->offsetEdit = true;
  EXPECT_THROW(typeInto(e.level[0].value, "0.5"), std::out_of_range);
  ed->offsetEdit = false;
  EXPECT_FLOAT_EQ(offsets(0).env[1].level[0], 0.25f);
  p->groups[0]->regions.push_back(gone);
}

TEST_F(EnvelopePage, DraggingTheAttackPointIsOneUndoStep) {
  auto& a = aeg();
  auto* view = a.view();
  frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<Fixed>());
  frame->setBounds({0, 0, 400, 150});
  KVLib::Ref<KVUi::Component> owned(view);
  a.remove(view, false);
  frame->add(std::move(owned));
  view->setBounds({0, 0, 400, 150});
  KVUi::Graphics g(400, 150, 0, KVUi::Point(1, 1));
  view->paintComponent(g);
  ASSERT_EQ(view->positions().size(), 5u);
  const KVUi::Point peak = view->positions()[1];
  auto mouse = [&](std::uint64_t tag, KVUi::Point at, std::uint16_t state) {
    KVUi::MouseEvent e;
    e.source = frame.get();
    e.tag = tag;
    e.point = at;
    e.state = state;
    e.button = 1;
    frame->dispatchMouseEvent(e);
  };
  const float before = sound().aeg.time[Sound::Aeg::Attack];
  const float peakLevel = sound().aeg.level[Sound::Aeg::Level1];
  mouse(KVUi::MouseEvent::Pressed, peak, KVUi::ButtonState::Left);
  mouse(KVUi::MouseEvent::Dragged, {peak.x + 20, peak.y + 30}, KVUi::ButtonState::Left);
  mouse(KVUi::MouseEvent::Dragged, {peak.x + 40, peak.y + 30}, KVUi::ButtonState::Left);
  mouse(KVUi::MouseEvent::Released, {peak.x + 40, peak.y + 30}, 0);
  EXPECT_GT(sound().aeg.time[Sound::Aeg::Attack], before);
  EXPECT_EQ(sound().aeg.level[Sound::Aeg::Level1], peakLevel) << "the peak stays full";
  EXPECT_EQ(a.attack.value->number(), a.attack.overlay->number()) << "the dial's model is the point's";
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  editor().undo();
  EXPECT_EQ(sound().aeg.time[Sound::Aeg::Attack], before);
}

TEST_F(EnvelopePage, HostAutomationOfTheSecondEnvelopeShowsAtTheNextPollWithoutAnUndoStep) {
  auto& e = env(1);
  int seen = 0;
  auto handle = e.amp.value->addChangeListener([&](const KVUi::ValueModelEvent&) { ++seen; });
  {
    auto param = OM::key_to_parameter(ed->keyOf(OM::Mapped::Env_2_Amp));
    OM::Ui::ProductLock lock(se->root());
    param->set(param->fromNormalized(0.0));
  }
  EXPECT_EQ(sound().env[1].amp, 0.0f);
  EXPECT_EQ(sound().env[0].amp, 1.0f);
  EXPECT_EQ(seen, 0);
  ed->poll();
  EXPECT_EQ(seen, 1);
  ed->poll();
  EXPECT_EQ(seen, 1) << "nothing new, nothing told";
  EXPECT_EQ(editor().undoQueue().position(), 0u);
  EXPECT_EQ(int(OM::Mapped::Env_2_Amp), 40);
}

TEST_F(EnvelopePage, TheStartReadsTypedTextInItsKind) {
  auto& a = aeg();
  using Start = OMEngine::detail::Start;
  struct Case {
    std::uint64_t kind;
    const char* text;
    Start expected;
  };
  const Case cases[] = {
      {1, "50", Start(std::in_place_index<1>, 50.0f)},
      {3, "0x10", Start(std::in_place_index<3>, 16u)},
      {0, "250", Start(std::in_place_index<0>, 250.0f)},
      {2, "25", Start(std::in_place_index<2>, 25.0f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    a.startKind->setValue(KVUi::Value(OM::Ui::StartValue{c.kind}));
    EXPECT_EQ(sound().start.index(), c.kind) << "the kind menu makes a start of 0 of its kind";
    typeInto(a.start.value, c.text);
    EXPECT_EQ(sound().start, c.expected);
  }
  EXPECT_EQ(sound().unisonStart, Start()) << "the unison start is another field";
  EXPECT_THROW(a.startKind->storeNumber(4), std::invalid_argument);
  EXPECT_EQ(sound().start, Start(std::in_place_index<2>, 25.0f));
}

TEST_F(EnvelopePage, TheSoundsOwnEnvelopeShowsBehindWhileTheLeadRegionOffsetsIt) {
  auto& e = env(0);
  auto* view = e.view();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->children().empty()) << "the ghost takes no input: it is no child";
  EXPECT_FALSE(view->ghost().isEnabled());
  view->setBounds({0, 0, 400, 150});
  auto paint = [&] {
    KVUi::Graphics g(400, 150, 0, KVUi::Point(1, 1));
    view->paintComponent(g);
  };
  paint();
  EXPECT_FALSE(view->ghostShown()) << "no offsets: one envelope";

  sound().env[0].level[2] = 0.2f;
  offsets(0).env[0].level[2] = 0.5f;
  select(0, 1);
  ed->poll();
  EXPECT_TRUE(view->ghostShown());
  paint();
  const auto& own = view->positions();
  const auto& ghost = view->ghost().positions();
  ASSERT_EQ(ghost.size(), own.size());
  for (std::size_t i = 0; i < own.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(ghost[i].x, own[i].x) << "laid out like the view";
    if (i == 2) {
      EXPECT_GT(ghost[i].y, own[i].y) << "the sound's lower level sits lower";
    } else {
      EXPECT_DOUBLE_EQ(ghost[i].y, own[i].y);
    }
  }
  // The amplitude page offers the sound's velocity curve beside the start kind.
  EXPECT_NE(dynamic_cast<OM::Ui::ModCurveButton<OM::SoundParams>*>(aeg().velocityCurveButton()), nullptr);
}

} // namespace

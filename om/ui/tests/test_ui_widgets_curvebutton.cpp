// The curve buttons over the product's owners: every change from the editor one undo step of the
// owner's state (a drag one step), the preset row's enabling, loads, marks and copies, the
// picture's refresh, and the style ids and stores of the curve kinds.
#include <om/ui/widgets/curvebutton.h>

#include <kvplug/uix/views/seqview.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/menu.h>

#include "curveslot.h"
#include "fonttest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using EditorTest::State;
using OMEngine::VelocityCurve;
using Shape = KVPlug::Modulation::Curve::Shape;
using SlotButton = OM::Ui::ModCurveButton<OM::ProgramSlot>;

class CurveButton : public CurveTest::SlotFixtureOn<EditorTest::PanelFixture> {
protected:
  void SetUp() override {
    SlotFixtureOn::SetUp();
    curve() = VelocityCurve::builtin(0);
  }

  KVLib::Ref<VelocityCurve>& curve() { return slot->slot().velocityCurve; }
  OM::Ui::CurveGetter<VelocityCurve> getter() {
    return [this]() -> KVLib::Ref<VelocityCurve>& { return curve(); };
  }
  // A new editor, as a press of the button makes it.
  KVLib::Ref<KVPlug::Uix::ModCurveEditor> open(bool allowNone = false) {
    auto get = getter();
    return SlotButton::factory(*slot, get, [get](const OM::Ui::CurveChange<VelocityCurve>& c) { c(get()); },
                               allowNone)();
  }
  static KVPlug::Uix::PresetBrowser& presetRow(KVPlug::Uix::ModCurveEditor& e) {
    auto* row = dynamic_cast<KVPlug::Uix::PresetBrowser*>(e.children().back().get());
    if (!row) throw std::logic_error("no preset row");
    return *row;
  }
  static void choose(KVPlug::Uix::ModCurveEditor& e, const char* shape) {
    e.shapeMenu()->model()->setValue(KVUi::Value(std::string(shape)));
  }
  static void press(KVUi::Button& b) { b.setSelected(!b.isSelected()); }
  std::size_t steps() { return editor().undoQueue().size(); }
};

// Each change made outside a gesture is a step of its own, undone alone; a drag is one step.
TEST_F(CurveButton, ChangesAreUndoStepsOfTheOwner) {
  auto e = open();
  auto& seq = *e->sequence();
  struct Change { const char* name; std::function<void()> act; Shape shape; };
  const Change changes[] = {
      {"a preset shape", [&] { choose(*e, "Inverse Exponential 2"); }, Shape::InverseExponential2},
      {"User keeps the table", [&] { choose(*e, "User"); }, Shape::User},
      {"the step count", [&] { seq.size(16); }, Shape::User},
      {"one step", [&] { seq.set_value(2, 0.25); }, Shape::User},
      {"spline mode", [&] { seq.make_spline(true); }, Shape::User},
  };
  std::vector<KVLib::Ref<VelocityCurve>> before;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    before.push_back(curve());
    const std::size_t n = steps();
    c.act();
    EXPECT_EQ(steps(), n + 1);
    EXPECT_EQ(curve()->shape, c.shape);
    EXPECT_FALSE(OMEngine::sameCurve(curve(), before.back()));
  }
  EXPECT_EQ(curve()->values[0], VelocityCurve::builtin(9)->values[127]);  // the inverse's table, kept
  for (std::size_t k = before.size(); k-- > 0;) {
    editor().undo();
    EXPECT_TRUE(OMEngine::sameCurve(curve(), before[k])) << changes[k].name;
  }
  EXPECT_EQ(curve().get(), VelocityCurve::builtin(0).get());

  // A drag: begin, many changes, knot edits among them, end.
  choose(*e, "User");
  seq.make_spline(true);
  const auto start = curve();
  const std::size_t n = steps();
  KVPlug::Uix::SeqView& view = *e->stepView();
  view.beginEdit();
  for (int i = 1; i <= 5; ++i) seq.move_knot(0, 0, 0.1f * float(i), 0);
  seq.insert_knot(1, 0.5f, 0.9f, 0);
  view.endEdit();
  EXPECT_EQ(steps(), n + 1);
  EXPECT_EQ(seq.knot_count(), 3u);
  editor().undo();
  EXPECT_TRUE(OMEngine::sameCurve(curve(), start));
}

// The peak of a held note's first blocks; then all sound off, so the next note starts afresh (a
// key struck again while it still sounds glides from its former level).
float notePeak(KVTest::HeadlessHost& host, int velocity) {
  float peak = 0;
  for (int b = 0; b < 8; ++b) {
    if (b == 0) host.block(256, {KVTest::midi(0x90, 0, 60, velocity, 0)});
    else host.block(256);
    for (const auto& ch : host.outputs())
      for (float x : ch) peak = std::max(peak, std::abs(x));
  }
  host.block(256, {KVTest::midi(0x80, 0, 60, 0, 0), KVTest::midi(0xB0, 0, 120, 0, 0)});
  for (int b = 0; b < 4; ++b) host.block(256);
  return peak;
}

// The slot's velocity curve chosen in the editor plays at once, and its undo plays as before.
TEST_F(CurveButton, VelocityCurvePlays) {
  const float soft = notePeak(*host, 20), hard = notePeak(*host, 120);
  ASSERT_GT(soft, 0.0f);
  ASSERT_GT(hard, soft);
  auto e = open();
  const std::size_t n = steps();
  choose(*e, "Inverse Exponential 2");
  EXPECT_EQ(steps(), n + 1);
  const float softAfter = notePeak(*host, 20), hardAfter = notePeak(*host, 120);
  EXPECT_GT(softAfter, hardAfter);
  editor().undo();
  EXPECT_EQ(notePeak(*host, 20), soft);
  EXPECT_EQ(notePeak(*host, 120), hard);
}

TEST_F(CurveButton, NoCurveIsOfferedOnlyWithTheFlag) {
  for (bool allow : {false, true}) {
    auto e = open(allow);
    bool inherit = false;
    for (const auto& item : e->shapeMenu()->items()) inherit |= item->caption() == "Inherit";
    EXPECT_EQ(inherit, allow);
  }
}

TEST_F(CurveButton, PresetRowFollowsTheCurveAndLoadsCopies) {
  auto e = open();
  auto& row = presetRow(*e);
  auto enabledChildren = [&] {
    std::size_t n = 0;
    for (const auto& c : row.children()) n += c->isEnabled();
    return n;
  };
  ASSERT_GE(row.children().size(), 4u);  // spacer, list, buttons
  EXPECT_EQ(enabledChildren(), 0u);
  choose(*e, "User");
  EXPECT_EQ(enabledChildren(), row.children().size());

  // Save: the preset holds a copy, which later edits leave alone.
  e->sequence()->set_value(5, 0.75);
  const KVLib::Ref<VelocityCurve> saved = KVLib::makeRef<VelocityCurve>(*curve());
  const std::size_t beforeCreate = steps();
  press(row.createButton());
  ASSERT_EQ(row.wrapper()->presets().size(), 1u);
  EXPECT_EQ(steps(), beforeCreate + 1);  // the new preset, and no load of the same curve
  const KVPlug::Preset& preset = *row.wrapper()->preset(0);
  const auto& stored = std::any_cast<const KVLib::Ref<VelocityCurve>&>(preset.value());
  EXPECT_NE(stored.get(), curve().get());
  // The row's mark: compared with the curve while selected, else only the preset's own state;
  // a preset not written yet is always marked.
  auto marked = [&] {
    row.cellEditor().cellComponent(row.dropdown(), KVUi::Value(std::string("p")), 0, false);
    return row.cellEditor().field().modified();
  };
  EXPECT_TRUE(marked());
  press(row.saveButton());
  EXPECT_FALSE(marked());
  e->sequence()->set_value(5, 0.125);
  EXPECT_TRUE(OMEngine::sameCurve(stored, saved));
  EXPECT_TRUE(marked());

  // Picking the row loads it into the curve, as one step.
  row.selection().clear();
  EXPECT_FALSE(marked());
  const std::size_t beforeLoad = steps();
  row.selection().select(0, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(steps(), beforeLoad + 1);
  EXPECT_TRUE(OMEngine::sameCurve(curve(), saved));
  EXPECT_NE(curve().get(), stored.get());  // a copy, never the preset's own
  EXPECT_FALSE(marked());
  editor().undo();
  EXPECT_EQ(curve()->values[5], std::int8_t(int(0.125 * 127)));
}

// The picture follows the owner's curve on the editor's poll: a User curve changed in place shows,
// a replacement by an equal curve does not.
TEST_F(CurveButton, FacePollsTheOwnersCurve) {
  editor().setActive(true);  // the editor polls only while its window is open
  auto button = KVLib::makeRef<SlotButton>(*slot, getter(), false);
  EXPECT_EQ(button->KVUi::StyleSelector::id(), "curve");
  auto* label = dynamic_cast<KVPlug::Uix::ModCurveLabel*>(button->content());
  ASSERT_NE(label, nullptr);
  auto draw = [&] {
    label->setBounds({0, 0, 40, 20});
    KVUi::Graphics g(40, 20, 0, KVUi::Point(1, 1));
    label->paintComponent(g);
    return label->hasPicture();
  };
  ASSERT_TRUE(draw());
  struct Case { const char* name; std::function<void()> change; bool redrawn; };
  const Case cases[] = {
      {"nothing changed", [] {}, false},
      {"another preset shape", [&] { curve() = VelocityCurve::builtin(3); }, true},
      {"an equal private copy", [&] {
         curve() = KVLib::makeRef<VelocityCurve>(*curve());
         curve()->shape = Shape::User;
       }, true},
      {"an equal copy of that", [&] { curve() = KVLib::makeRef<VelocityCurve>(*curve()); }, false},
      {"a point changed in place", [&] { curve()->values[10] = 99; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(draw());
    c.change();
    editor().pollSource().poll();
    EXPECT_EQ(!label->hasPicture(), c.redrawn);
  }
}

// What the picture and the preset marks call a change.
TEST(CurveButtonKinds, CurvesDifferByStepWidthToo) {
  auto a = KVLib::makeRef<VelocityCurve>(*VelocityCurve::builtin(0));
  a->shape = Shape::User;
  auto b = KVLib::makeRef<VelocityCurve>(*a);
  EXPECT_TRUE(OMEngine::sameCurve(a, b));
  b->setStride(8);
  EXPECT_FALSE(OMEngine::sameCurve(a, b));
  EXPECT_FALSE(OMEngine::sameCurve(a, KVLib::Ref<VelocityCurve>()));
}

TEST(CurveButtonKinds, StyleIdsAndStates) {
  using ModEntryButton = OM::Ui::ModCurveButton<OMEngine::Modulation::Entry>;
  using MatrixButton = OM::Ui::ModCurveButton<OM::WaveMatrix>;
  using SoundButton = OM::Ui::ModCurveButton<OM::SoundParams>;
  using SettingsButton = OM::Ui::ModCurveButton<OM::Settings>;
  static_assert(std::is_same_v<OM::Ui::CurveOwner<OM::WaveMatrix>::Mapping, OMEngine::ModCurve>);
  static_assert(std::is_same_v<OM::Ui::CurveOwner<OM::Settings>::Mapping, OMEngine::VelocityCurve>);
  EXPECT_EQ(ModEntryButton::state, State::ModEntry);
  EXPECT_EQ(MatrixButton::state, State::WaveMatrix);
  EXPECT_EQ(SoundButton::state, State::SoundParams);
  EXPECT_EQ(SlotButton::state, State::ProgramSlot);
  EXPECT_EQ(SettingsButton::state, State::Settings);
  EXPECT_STREQ(OM::Ui::CurveOwner<OM::WaveMatrix>::styleId, "mod-curve");
  EXPECT_STREQ(OM::Ui::CurveOwner<OM::SoundParams>::styleId, "curve");
}

} // namespace

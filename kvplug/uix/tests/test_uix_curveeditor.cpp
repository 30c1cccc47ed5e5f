// The curve editor without a window: which controls a built-in, a user and a spline curve offer,
// the menus' items, the controls writing through the sequence, and the models following changes
// made elsewhere.
#include <kvplug/uix/views/curveeditor.h>
#include <kvplug/uix/views/seqview.h>

#include <kvui/widgets/button.h>
#include <kvui/widgets/menu.h>

#include "controltest.h"
#include "fonttest.h"

#include <gtest/gtest.h>

using namespace KVUiTest;
using KVPlug::Modulation::Curve;
using KVPlug::Uix::CurveShape;
using KVPlug::Uix::MappingSequence;
using KVPlug::Uix::ModCurveEditor;

namespace {

using CurveEditorTest = FontTest;
using ModCurve = Curve::Mapping<char, 256, -1, 1>;
using VelocityCurve = Curve::Mapping<char, 128, 0, 1>;

template <class M> struct Edited {
  explicit Edited(KVLib::Ref<M> start, KVPlug::BasicPollSource* poll = nullptr, bool inherit = false)
      : curve(std::move(start)) {
    auto seq = std::make_unique<MappingSequence<M>>([this] { return curve; }, [this](KVLib::Ref<M> c) { curve = c; });
    editor = KVLib::makeRef<ModCurveEditor>(
        std::move(seq), poll, [this](ModCurveEditor&, KVPlug::Uix::CurveCondition& c) { userCurve = c.value(), ++hooked; },
        [this](ModCurveEditor&, KVUi::Component* c) { decorated.push_back(c); }, inherit);
  }
  // Enabled: steps menu, smooth, both rotates; the step view's mouse input.
  std::vector<bool> offered() const {
    return {editor->stepsMenu()->isEnabled(), editor->smoothToggle()->isEnabled(),
            editor->rotateLeftButton()->isEnabled(), editor->rotateRightButton()->isEnabled(),
            editor->stepView()->acceptsMouse()};
  }
  void click(KVUi::Button& b) {
    mouse(b, KVUi::MouseEvent::Pressed, {1, 1}, 1, KVUi::ButtonState::Left);
    mouse(b, KVUi::MouseEvent::Released, {1, 1}, 1, 0);
  }
  KVLib::Ref<M> curve;
  KVLib::Ref<ModCurveEditor> editor;
  std::vector<KVUi::Component*> decorated;
  bool userCurve = false;
  int hooked = 0;
};

TEST_F(CurveEditorTest, ControlsFollowTheCurveKind) {
  Edited<ModCurve> e(ModCurve::builtin(0));
  const std::vector<bool> none(5, false), all(5, true), noRotate = {true, true, false, false, true};
  EXPECT_EQ(e.offered(), none);
  EXPECT_TRUE(e.editor->shapeMenu()->isEnabled());
  EXPECT_TRUE(e.editor->splineToggle()->isEnabled());
  EXPECT_TRUE(e.editor->closeButton()->isEnabled());
  EXPECT_FALSE(e.editor->closeButton()->isFocusable());
  EXPECT_EQ(e.hooked, 1);
  EXPECT_FALSE(e.userCurve);
  // Each control but the close button, and the step view, went to the widget hook.
  EXPECT_EQ(e.decorated.size(), 7u);
  EXPECT_EQ(e.decorated.back(), e.editor->stepView());

  // "User" in the shape menu offers everything at once.
  e.editor->shapeMenu()->model()->setValue(KVUi::Value(std::string("User")));
  EXPECT_EQ(e.curve->shape, Curve::Shape::User);
  EXPECT_EQ(e.offered(), all);
  // The spline toggle takes the rotations away, and gives them back.
  e.editor->splineToggle()->setSelected(true);
  EXPECT_TRUE(!e.curve->spline.knots.empty());
  EXPECT_EQ(e.offered(), noRotate);
  e.editor->splineToggle()->setSelected(false);
  EXPECT_EQ(e.offered(), all);
}

TEST_F(CurveEditorTest, MenuItems) {
  struct Case { bool velocity, inherit; std::size_t shapes, counts; std::string last; std::int64_t top; };
  for (const Case& k : {Case{false, false, 15, 6, "User", 256}, Case{false, true, 16, 6, "Inherit", 256},
                       Case{true, false, 15, 5, "User", 128}}) {
    KVLib::Ref<ModCurveEditor> ed;
    if (k.velocity) {
      Edited<VelocityCurve> e(VelocityCurve::builtin(0), nullptr, k.inherit);
      ed = e.editor;
    } else {
      Edited<ModCurve> e(ModCurve::builtin(0), nullptr, k.inherit);
      ed = e.editor;
    }
    const auto& shapes = ed->shapeMenu()->items();
    ASSERT_EQ(shapes.size(), k.shapes);
    EXPECT_EQ(shapes.front()->caption(), "Linear");
    EXPECT_EQ(shapes.back()->caption(), k.last);
    const auto& counts = ed->stepsMenu()->items();
    ASSERT_EQ(counts.size(), k.counts);
    EXPECT_EQ(counts.front()->caption(), "8");
    EXPECT_EQ(counts.back()->value, KVUi::Value(k.top));
  }
}

TEST_F(CurveEditorTest, ControlsWriteThroughTheSequence) {
  auto user = KVLib::makeRef<ModCurve>(Curve::Shape::User);
  for (std::size_t i = 0; i < 256; ++i) user->values[i] = std::int8_t(int(i / 16));
  user->setStride(16);
  Edited<ModCurve> e(user);
  // Without a poll source the other controls follow at once.
  e.editor->stepsMenu()->model()->setValue(KVUi::Value(std::int64_t(8)));
  EXPECT_EQ(e.curve->stride(), 32u);
  EXPECT_EQ(e.editor->stepView()->sequence()->size(), 8u);
  const auto before = e.curve->values;
  e.click(*e.editor->rotateLeftButton());
  EXPECT_EQ(e.curve->values[0], before[32]);
  e.click(*e.editor->rotateRightButton());
  EXPECT_EQ(e.curve->values, before);
  e.editor->smoothToggle()->setSelected(false);
  EXPECT_EQ(e.curve->smooth, 0);
  // Turned into a preset by the menu: built in again.
  e.editor->shapeMenu()->model()->setValue(KVUi::Value(std::string("Exponential 2")));
  EXPECT_EQ(e.curve.get(), ModCurve::builtin(2).get());
  EXPECT_FALSE(e.editor->stepsMenu()->isEnabled());
}

TEST_F(CurveEditorTest, AGivenPollSourceBringsOutsideChanges) {
  KVPlug::BasicPollSource poll;
  Edited<ModCurve> e(ModCurve::builtin(0), &poll);
  std::vector<std::string> seen;
  auto reg = e.editor->shapeMenu()->model()->addChangeListener(
      [&](const KVUi::ValueModelEvent& ev) { seen.push_back(ev.value ? ev.value->toString() : ""); });
  e.curve = ModCurve::builtin(5);  // an undo, elsewhere
  EXPECT_TRUE(seen.empty());
  poll.poll();
  EXPECT_EQ(seen, (std::vector<std::string>{"Logarithmic 2"}));
  poll.poll();  // unchanged: no event
  EXPECT_EQ(seen.size(), 1u);
  // The close button outside a running loop.
  try {
    e.click(*e.editor->closeButton());
    ADD_FAILURE();
  } catch (const std::runtime_error& x) {
    EXPECT_STREQ(x.what(), "Not active");
  }
}

} // namespace

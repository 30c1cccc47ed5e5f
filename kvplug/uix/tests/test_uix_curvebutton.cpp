// The curve button and dial without a window: which clicks ask for the editor, the dial's
// layout, and the shape label's read-only model. (The pop-up itself runs under Xvfb in
// test_uix_curvebuttonx11.)
#include <kvplug/uix/views/curvebutton.h>
#include <kvplug/uix/views/curveeditor.h>

#include "controltest.h"
#include "fonttest.h"

#include <gtest/gtest.h>

using namespace KVUiTest;
using KVPlug::Uix::CurveShape;
using KVPlug::Uix::ModCurveButton;
using KVPlug::Uix::ModCurveDial;
using KVPlug::Uix::ModCurveEditor;
using KVUi::MouseEvent;

namespace {

using CurveButtonTest = FontTest;

// A factory that only counts: it stops the opening by throwing.
struct Asked : std::runtime_error {
  Asked() : std::runtime_error("asked") {}
};
// The factory keeps a reference to n, so the counter must outlive whatever holds the factory. The
// lambda names its return type because a body that only throws would deduce void, which the
// factory type cannot take.
KVPlug::Uix::CurveEditorFactory counting(int& n) {
  return [&n]() -> KVLib::Ref<ModCurveEditor> {
    ++n;
    throw Asked();
  };
}

// A content of natural size 10 × 10.
KVLib::Ref<KVUi::Component> picture() {
  auto c = KVLib::makeRef<KVUi::Component>();
  c->setBackground(KVLib::makeRef<Sized>(10, 10));
  return c;
}

TEST_F(CurveButtonTest, ButtonOpensOnItsAction) {
  int asked = 0;
  auto b = KVLib::makeRef<ModCurveButton>(picture(), counting(asked), false, KVUi::StyleFlags{0x100000});
  b->setBounds({0, 0, 20, 20});
  // The press stands outside EXPECT_THROW: the action belongs to the release, and an Asked thrown
  // here would fail the test.
  mouse(*b, MouseEvent::Pressed, {5, 5}, 1, KVUi::ButtonState::Left);
  EXPECT_THROW(mouse(*b, MouseEvent::Released, {5, 5}, 1, 0), Asked);
  EXPECT_EQ(asked, 1);

  // An empty factory is accepted at construction and fails only when the click calls it, as an
  // empty std::function does.
  auto empty = KVLib::makeRef<ModCurveButton>(picture(), KVPlug::Uix::CurveEditorFactory(), false,
                                              KVUi::StyleFlags{0x100000});
  empty->setBounds({0, 0, 20, 20});
  mouse(*empty, MouseEvent::Pressed, {5, 5}, 1, KVUi::ButtonState::Left);
  EXPECT_THROW(mouse(*empty, MouseEvent::Released, {5, 5}, 1, 0), std::bad_function_call);
}

TEST_F(CurveButtonTest, DialOpensOnALeftDoubleClickOfThePicture) {
  int asked = 0;
  auto model = testModel(0, 100, 50);
  auto d = KVLib::makeRef<ModCurveDial>(picture(), model, counting(asked), false, KVUi::StyleFlags{});
  d->setBounds({0, 0, 40, 40});
  d->pack();
  EXPECT_EQ(d->dial().bounds(), KVUi::Rect(0, 0, 40, 40));
  // The picture keeps its natural size in the middle of the dial: (40 - 10) / 2 = 15 on both axes.
  EXPECT_EQ(d->content().bounds(), KVUi::Rect(15, 15, 25, 25));
  EXPECT_EQ(d->model(), model);
  EXPECT_EQ(d->minimalSize(), d->dial().minimalSize());

  struct Case { std::uint8_t button; std::uint16_t state; int asked; };
  const Case cases[] = {
      {1, KVUi::ButtonState::Left, 0},                                      // a single click
      {3, KVUi::ButtonState::Right | KVUi::ButtonState::DoubleClick, 0},    // a right double click
      {1, KVUi::ButtonState::Left | KVUi::ButtonState::DoubleClick, 1},
  };
  for (const auto& k : cases) {
    asked = 0;
    // An opening arrives here as Asked, which is swallowed so that the counter decides; any other
    // exception still fails the test.
    try {
      mouse(d->content(), MouseEvent::Clicked, {5, 5}, k.button, k.state);
    } catch (const Asked&) {
    }
    EXPECT_EQ(asked, k.asked) << int(k.button) << " " << k.state;
  }
  // Without a factory the picture is not even listened to.
  auto plain = KVLib::makeRef<ModCurveDial>(picture(), model, KVPlug::Uix::CurveEditorFactory(), false, KVUi::StyleFlags{});
  // Had the dial listened, calling the empty factory would throw std::bad_function_call and fail
  // the test, so a plain return is the check.
  mouse(plain->content(), MouseEvent::Clicked, {5, 5}, 1, KVUi::ButtonState::Left | KVUi::ButtonState::DoubleClick);
}

TEST_F(CurveButtonTest, TheShapeLabelIsReadOnlyAndPolled) {
  int asked = 0;
  CurveShape shape = CurveShape(3);
  KVPlug::BasicPollSource poll;
  // The label's model reads shape through the lambda, so shape and poll are declared before the
  // button and outlive it.
  auto b = KVLib::makeRef<ModCurveButton>([&] { return shape; }, counting(asked), &poll, false, KVUi::StyleFlags{});
  auto* label = dynamic_cast<KVUi::Label*>(b->content());
  ASSERT_TRUE(label);
  auto model = std::dynamic_pointer_cast<KVUi::NumberModel>(label->model());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->number(), 3);
  EXPECT_EQ(model->minimum(), -1);
  EXPECT_EQ(model->maximum(), 14);
  int changes = 0;
  auto reg = model->addChangeListener([&](const KVUi::ValueModelEvent&) { ++changes; });
  // Two polls after one change, from 3 to -1, must give one event: a poll that finds the same
  // value again stays silent.
  shape = CurveShape(-1);
  poll.poll();
  poll.poll();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(model->number(), -1);
  try {
    model->setNumber(4);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "read-only value");
  }
}

} // namespace

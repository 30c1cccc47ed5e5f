// The step view without a window: painting steps (lines across skipped steps, quarters with
// Control, an anchored line with Shift), knots moved, inserted, removed and bent with the wheel,
// the gestures it reports, and the playback positions it polls.
#include <kvplug/uix/views/seqview.h>

#include <kvui/graphics/graphics.h>

#include "controltest.h"
#include "tagname.h"

#include <gtest/gtest.h>

using namespace KVUiTest;
using KVPlug::Modulation::Curve;
using KVPlug::Uix::MappingSequence;
using KVPlug::Uix::SeqView;
using KVUi::MouseEvent;
using KVUi::Point;

namespace {

constexpr std::uint16_t Left = KVUi::ButtonState::Left, Right = KVUi::ButtonState::Right;
constexpr std::uint16_t Shift = KVUi::ButtonState::Shift, Control = KVUi::ButtonState::Control;
using VelocityCurve = Curve::Mapping<char, 128, 0, 1>;

// Bounds 84 × 104 with the padding (2, 2): the content is 80 × 100 from (2, 2).
template <class Owner> struct View {
  template <class... A> explicit View(A&&... a) : view(KVLib::makeRef<SeqView>(std::forward<A>(a)...)) {
    view->setBounds({0, 0, 84, 104});
    reg = widgetEvents(*view).addListener([this](const KVUi::Event::Object<KVUi::Component>& e) { log.push_back(tagName(e.tag)); });
  }
  void paint() {
    KVUi::Graphics g(84, 104, 0, Point(1, 1));
    view->paintComponent(g);
  }
  KVLib::Ref<SeqView> view;
  Strings log;
  KVUi::Event::Registration reg;
};

// An unsigned 8-step curve (0..1) the view draws on.
struct Velocity {
  KVLib::Ref<VelocityCurve> curve = [] {
    auto c = KVLib::makeRef<VelocityCurve>(Curve::Shape::User);
    c->setStride(16);
    c->smooth = 0;
    return c;
  }();
  std::shared_ptr<MappingSequence<VelocityCurve>> seq = std::make_shared<MappingSequence<VelocityCurve>>(
      [this] { return curve; }, [this](KVLib::Ref<VelocityCurve> c) { curve = std::move(c); });
};

// The x of step i of 8 over the content width (index = round(7 × dx / 80)).
double stepX(int i) { return 2 + 80.0 * i / 7; }

TEST(SeqView, PaintingSteps) {
  {
    SCOPED_TRACE("a press at the very left sets step 0");
    Velocity v;
    View<Velocity> w(v.seq);
    mouse(*w.view, MouseEvent::Pressed, {2, 27}, 1, Left);
    mouse(*w.view, MouseEvent::Released, {2, 27}, 1, 0);
    EXPECT_NEAR(v.seq->value(0), 0.75, 0.5 / 127);
    EXPECT_EQ(w.log, (Strings{"EDITBEGI", "EDITEND "}));
  }
  {
    SCOPED_TRACE("a fast drag from step 1 to step 6 fills 2 to 5 on the line");
    Velocity v;
    View<Velocity> w(v.seq);
    mouse(*w.view, MouseEvent::Pressed, {stepX(1), 82}, 1, Left);  // 0.2
    mouse(*w.view, MouseEvent::Dragged, {stepX(6), 22}, 0, Left);  // 0.8
    mouse(*w.view, MouseEvent::Released, {stepX(6), 22}, 1, 0);
    for (int i = 1; i <= 6; ++i) EXPECT_NEAR(v.seq->value(std::size_t(i)), 0.2 + (i - 1) * 0.12, 0.6 / 127) << i;
    EXPECT_EQ(v.seq->value(0), 0);
    EXPECT_EQ(v.seq->value(7), 0);
  }
  {
    SCOPED_TRACE("Shift keeps the press as the anchor");
    Velocity v;
    View<Velocity> w(v.seq);
    mouse(*w.view, MouseEvent::Pressed, {stepX(0), 2}, 1, Left);           // 1
    mouse(*w.view, MouseEvent::Dragged, {stepX(4), 102}, 0, Left | Shift);  // 0, a line from step 0
    mouse(*w.view, MouseEvent::Dragged, {stepX(2), 102}, 0, Left | Shift);  // back: from step 0 again
    mouse(*w.view, MouseEvent::Released, {stepX(2), 102}, 1, 0);
    EXPECT_NEAR(v.seq->value(1), 0.5, 0.5 / 127);
    EXPECT_EQ(v.seq->value(2), 0);
    EXPECT_NEAR(v.seq->value(3), 0.25, 0.5 / 127);  // from the first line
  }
  {
    SCOPED_TRACE("outside the content: clamped");
    Velocity v;
    View<Velocity> w(v.seq);
    mouse(*w.view, MouseEvent::Pressed, {500, -40}, 1, Left);
    EXPECT_EQ(v.seq->value(7), 1);
  }
}

TEST(SeqView, ControlQuantisesAndTheSequencerTruncates) {
  // A signed step sequencer: e = 50 around the middle (y = 52).
  struct Case { double y; std::int8_t stored; };
  const Case cases[] = {{22, 63}, {2, 127}, {52, 0}, {80, -63}, {102, -127}, {40, 31}};
  for (const auto& k : cases) {
    Curve::Sequence params;
    params.steps.values.assign(8, 0);
    View<int> w(params);
    mouse(*w.view, MouseEvent::Pressed, {stepX(3), k.y}, 1, Left | Control);
    mouse(*w.view, MouseEvent::Released, {stepX(3), k.y}, 1, 0);
    EXPECT_EQ(params.steps.values[3], k.stored) << k.y;
  }
}

TEST(SeqView, WithoutStepsNothingHappens) {
  Curve::Sequence params;
  View<int> w(params);
  mouse(*w.view, MouseEvent::Pressed, {20, 20}, 1, Left);
  mouse(*w.view, MouseEvent::Released, {20, 20}, 1, 0);
  EXPECT_TRUE(w.log.empty());
  w.paint();
  EXPECT_EQ(w.view->computeMinimalSize(), KVUi::Size(2 * 256 + 4, 127 + 4));
}

TEST(SeqView, Knots) {
  Curve::Sequence params;
  params.steps.values.assign(8, 0);
  params.setSplineMode(true);  // knots at (-1, 0) and (1, 0)
  View<int> w(params);
  auto& seq = *w.view->sequence();
  EXPECT_EQ(w.view->knotPoint(0), Point(2, 52));

  // Right clicks on the end knots remove nothing.
  for (Point p : {Point(2, 52), Point(82, 52)}) {
    mouse(*w.view, MouseEvent::Pressed, p, 3, Right);
    mouse(*w.view, MouseEvent::Released, p, 3, 0);
  }
  EXPECT_EQ(seq.knot_count(), 2u);
  EXPECT_EQ(w.log, (Strings{"EDITBEGI", "EDITEND ", "EDITBEGI", "EDITEND "}));

  // A left press away from the knots inserts one there, and the drag moves it.
  mouse(*w.view, MouseEvent::Pressed, {42, 27}, 1, Left);
  ASSERT_EQ(seq.knot_count(), 3u);
  EXPECT_EQ(seq.knot(1).x, 0);
  EXPECT_EQ(seq.knot(1).y, 0.5f);
  mouse(*w.view, MouseEvent::Dragged, {62, 77}, 0, Left);
  mouse(*w.view, MouseEvent::Released, {62, 77}, 1, 0);
  EXPECT_EQ(seq.knot(1).x, 0.5f);
  EXPECT_EQ(seq.knot(1).y, -0.5f);
  EXPECT_EQ(w.view->selectedKnot(), 1u);
  // The steps are the knots' rendering: the last step near the knot at 0.5.
  EXPECT_LT(params.steps.values[6], 0);

  // The wheel bends the selected knot by 0.1 a notch, up to 1; Control resets it.
  w.log.clear();
  struct Turn { double delta; std::uint16_t mods; float expect; };
  for (const Turn t : {Turn{1, 0, 0.1f}, Turn{30, 0, 1}, Turn{1, 0, 1}, Turn{-3, Control, 0}}) {
    EXPECT_TRUE(wheel(*w.view, t.delta, t.mods));
    EXPECT_FLOAT_EQ(seq.knot(1).continuity, t.expect);
  }
  EXPECT_EQ(w.log, (Strings{"EDITBEGI", "EDITEND ", "EDITBEGI", "EDITEND ", "EDITBEGI", "EDITEND "}));

  // A right click on the inner knot removes it.
  const Point k = w.view->knotPoint(1);
  mouse(*w.view, MouseEvent::Pressed, k, 3, Right);
  EXPECT_EQ(seq.knot_count(), 2u);
  EXPECT_FALSE(w.view->selectedKnot());
  EXPECT_FALSE(w.view->editing());
  // Without a selection the wheel is the parent's.
  EXPECT_FALSE(wheel(*w.view, 1));
  w.paint();
}

TEST(SeqView, RightClickInStepModeIsIgnored) {
  Curve::Sequence params;
  params.steps.values.assign(8, 0);
  View<int> w(params);
  mouse(*w.view, MouseEvent::Pressed, {20, 20}, 3, Right);
  EXPECT_TRUE(w.log.empty());
  EXPECT_EQ(params.steps.values, std::vector<std::int8_t>(8, 0));
}

TEST(SeqView, PlaybackPositions) {
  Curve::Sequence params;
  params.steps.values.assign(8, 0);
  SeqView::Positions next;
  auto root = KVLib::makeRef<KVUi::Component>();
  // Counts what the polls ask to be painted again.
  struct Counting : SeqView {
    using SeqView::SeqView;
    void repaint() override {
      ++repaints;
      SeqView::repaint();
    }
    int repaints = 0;
  };
  auto* view = static_cast<Counting*>(root->add(KVLib::makeRef<Counting>(params, 128, [&] { return next; })));
  view->idle();  // detached: the source is not read
  next = 0.25f;
  view->idle();
  EXPECT_TRUE(view->positions().empty());
  root->setRootFrame(fakeFrame());
  struct Step { SeqView::Positions p; std::vector<float> expect; int repaints; };
  const Step steps[] = {
      {0.25f, {0.25f}, 1},
      {0.25f, {0.25f}, 0},  // the same position again: nothing to paint
      {std::vector<float>{0.1f, 0.6f}, {0.1f, 0.6f}, 1},
      {std::vector<float>{0.1f, 0.6f}, {0.1f, 0.6f}, 0},
      {std::monostate{}, {}, 1},
      {std::monostate{}, {}, 0},
  };
  for (const auto& s : steps) {
    next = s.p;
    view->repaints = 0;
    view->idle();
    EXPECT_EQ(view->positions(), s.expect);
    EXPECT_EQ(view->repaints, s.repaints);
  }
  root->setRootFrame(nullptr);
}

} // namespace

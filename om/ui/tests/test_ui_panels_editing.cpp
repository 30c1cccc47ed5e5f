// The gesture state of the panels: one gesture is one undo step, a burst of wheel steps on one
// widget is one step committed 800 ms after its last step or at the first thing that happens
// elsewhere in the frame or the editor. Two dials in a frame without a window, over the slot's
// arpeggiator pattern and on switch, and the editor's undo queue.
#include "editortest.h"

#include <om/ui/core/product.h>
#include <om/ui/panels/editing.h>

#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/models/valuemodel.h>
#include <kvui/widgets/dial.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using OM::Ui::State;
using OM::Ui::StatefulEditing;

// Children keep the bounds they are given.
struct Fixed : KVUi::Layout {
  Fixed() : Layout(0, 0, {}) {}
  void layout(const KVUi::Rect&, const Children&) override {}
  KVUi::Size minimalSize(const Children&) override { return {}; }
  KVUi::Size preferredSize(const Children&) override { return {}; }
};

struct Controller : OM::Ui::WidgetController<OM::ProgramSlot, OM::Ui::SlotEditor> {
  using WidgetController::WidgetController;
};

class PanelEditing : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    program("P");
    install(build.bank({{"Perf", {{0, "P"}}}}));
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots[0]);
    rebuild();
  }
  // A fresh frame and controller over a slot at pattern 0 and an empty undo queue.
  void rebuild() {
    controller.reset();
    frame = nullptr;
    {
      OM::Ui::ProductLock lock(slot->root());
      slot->slot().arpPattern = 0;
      slot->slot().arpOn = false;
    }
    editor().undoQueue().clear();
    frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<Fixed>());
    frame->setBounds({0, 0, 300, 100});
    controller = std::make_unique<Controller>(*slot);
    a = addDial(0, [this](std::int64_t v) { slot->slot().arpPattern = std::uint8_t(v); },
                [this] { return std::int64_t(slot->slot().arpPattern); });
    b = addDial(100, [this](std::int64_t v) { slot->slot().arpOn = v != 0; },
                [this] { return std::int64_t(slot->slot().arpOn); });
  }
  void TearDown() override {
    controller.reset();
    frame = nullptr;
    slot.reset();
    Fixture::TearDown();
  }

  KVUi::Dial* addDial(double x, std::function<void(std::int64_t)> set, std::function<std::int64_t()> get) {
    auto model = KVUi::make_number_model(std::move(get), [this, set](std::int64_t v) {
      OM::Ui::ProductLock lock(slot->root());
      set(v);
    }, 0, x == 0 ? 7 : 1);
    auto* d = static_cast<KVUi::Dial*>(frame->add(KVLib::makeRef<KVUi::Dial>(model)));
    d->setBounds({x, 0, x + 40, 40});
    controller->watch(*d, State::Arpeggiator);
    return d;
  }

  // One notch up over the dial, through the frame's dispatch.
  void wheel(KVUi::Dial* d, double delta = 1) {
    KVUi::MouseWheelEvent e;
    e.tag = KVUi::MouseWheelEvent::Vertical;
    e.delta = delta;
    e.point = {d->bounds().x1 + 20, 20};
    frame->dispatchMouseWheelEvent(e);
  }
  void mouse(std::uint64_t tag, KVUi::Point p, std::uint16_t state) {
    KVUi::MouseEvent e;
    e.source = frame.get();
    e.tag = tag;
    e.point = p;
    e.state = state;
    e.button = 1;
    frame->dispatchMouseEvent(e);
  }
  void drag(KVUi::Dial* d, double dy) {
    const KVUi::Point at{d->bounds().x1 + 20, 20};
    mouse(KVUi::MouseEvent::Pressed, at, KVUi::ButtonState::Left);
    mouse(KVUi::MouseEvent::Dragged, {at.x, at.y - dy}, KVUi::ButtonState::Left);
    mouse(KVUi::MouseEvent::Released, {at.x, at.y - dy}, 0);
    mouse(KVUi::MouseEvent::Clicked, {at.x, at.y - dy}, 0);
  }
  void key(std::uint64_t tag, std::uint8_t special) {
    KVUi::KeyEvent e;
    e.tag = tag;
    e.key.special = special;
    frame->dispatchKeyEvent(e);
  }
  std::size_t steps() { return editor().undoQueue().position(); }
  int pattern() const { return slot->slot().arpPattern; }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
  KVLib::Ref<KVUi::Frame> frame;
  std::unique_ptr<Controller> controller;
  KVUi::Dial* a = nullptr;
  KVUi::Dial* b = nullptr;
};

// Wheel bursts: gaps below 800 ms keep one scope open, the close comes 800 ms after the last
// step, and a gap past it starts a second step.
TEST_F(PanelEditing, WheelBurstsAndTheirClose) {
  const struct {
    const char* what;
    std::vector<std::uint64_t> gaps;  // before each notch after the first
    std::size_t stepsAfter;
  } cases[] = {
      {"five notches 700 ms apart", {700, 700, 700, 700}, 1},
      {"two notches 799 ms apart", {799}, 1},
      {"two notches 801 ms apart", {801}, 2},
      {"two notches 1 s apart", {1000}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rebuild();
    wheel(a);
    for (std::uint64_t gap : c.gaps) {
      KVUi::Timer::advanceClock(gap);
      wheel(a);
    }
    EXPECT_EQ(pattern(), int(c.gaps.size() + 1));
    EXPECT_TRUE(controller->editing().isEditing());
    KVUi::Timer::advanceClock(799);
    EXPECT_TRUE(controller->editing().isEditing());
    KVUi::Timer::advanceClock(2);
    EXPECT_FALSE(controller->editing().isEditing());
    EXPECT_EQ(steps(), c.stepsAfter);
    // Undo takes back the last step only: a burst as a whole.
    editor().undo();
    EXPECT_EQ(pattern(), c.stepsAfter == 1 ? 0 : int(c.gaps.size()));
  }
}

// What ends a pending wheel close before its time, and what leaves it pending. The burst is
// always one step of its own; the second gesture, if any, another.
TEST_F(PanelEditing, WhatEndsAPendingClose) {
  const struct {
    const char* what;
    std::function<void()> act;
    bool ends;
    std::size_t steps;  // after act and the timer
  } cases[] = {
      {"a wheel step on the other dial", [&] { wheel(b); }, true, 2},
      {"a drag of the same dial", [&] { drag(a, 100); }, true, 2},
      {"a press elsewhere in the frame", [&] { mouse(KVUi::MouseEvent::Pressed, {250, 80}, KVUi::ButtonState::Left); mouse(KVUi::MouseEvent::Released, {250, 80}, 0); mouse(KVUi::MouseEvent::Clicked, {250, 80}, 0); }, true, 1},
      {"a move over the other dial", [&] { mouse(KVUi::MouseEvent::Moved, {120, 20}, 0); }, false, 1},
      {"another edit in the editor", [&] { OM::Ui::Editor::Edit e(*slot, State::ProgramSlot); OM::Ui::ProductLock lock(slot->root()); slot->slot().name += "x"; }, true, 2},
      {"the frame deactivated", [&] { frame->setActive(true); frame->setActive(false); }, true, 1},
      {"another component attached", [&] { frame->add(KVLib::makeRef<KVUi::Component>()); }, false, 1},
      {"the edited dial detached", [&] { frame->remove(a, true); }, true, 1},
      {"the focus moved to the other dial", [&] { b->requestFocus(); }, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rebuild();
    wheel(a);
    wheel(a);
    ASSERT_TRUE(controller->editing().isEditing());
    c.act();
    if (c.ends) {
      // The burst is committed before anything of the act's own gesture.
      ASSERT_GE(steps(), 1u);
    } else {
      EXPECT_TRUE(controller->editing().isEditing());
      EXPECT_EQ(steps(), 0u);
    }
    KVUi::Timer::advanceClock(801);
    EXPECT_FALSE(controller->editing().isEditing());
    EXPECT_EQ(steps(), c.steps);
    // The oldest step is the whole burst.
    while (editor().undoQueue().canUndo()) editor().undo();
    EXPECT_EQ(pattern(), 0);
  }
}

// Undo chosen while the close is pending takes back the whole burst.
TEST_F(PanelEditing, UndoWhilePendingTakesTheBurst) {
  for (int i = 0; i < 3; ++i) wheel(a);
  ASSERT_EQ(pattern(), 3);
  editor().undo();
  EXPECT_FALSE(controller->editing().isEditing());
  EXPECT_EQ(pattern(), 0);
  EXPECT_EQ(editor().undoQueue().size(), 1u);
  EXPECT_EQ(steps(), 0u);
}

// Drags and keyboard steps end at once: each is a step of its own.
TEST_F(PanelEditing, DragsAndKeysAreStepsOfTheirOwn) {
  frame->setActive(true);
  a->requestFocus();
  for (int i = 0; i < 2; ++i) {
    key(KVUi::KeyEvent::Down, KVUi::Keys::Up);
    key(KVUi::KeyEvent::Up, KVUi::Keys::Up);
    EXPECT_FALSE(controller->editing().isEditing());
  }
  EXPECT_EQ(pattern(), 2);
  EXPECT_EQ(steps(), 2u);
  drag(a, 100);
  EXPECT_FALSE(controller->editing().isEditing());
  EXPECT_GT(pattern(), 2);
  EXPECT_EQ(steps(), 3u);
  editor().undo();
  EXPECT_EQ(pattern(), 2);
}

// The controller going away mid-burst commits the burst; events without a pending edit, and
// other tags, change nothing.
TEST_F(PanelEditing, DestructionCommitsAndStrayEventsAreIgnored) {
  wheel(a);
  wheel(a);
  controller.reset();
  EXPECT_EQ(steps(), 1u);
  // The timer is gone with it: nothing fires later.
  KVUi::Timer::advanceClock(1000);
  EXPECT_EQ(steps(), 1u);

  StatefulEditing editing;
  EditorTest::Recorder seen(*slot);
  for (std::uint64_t tag : {KVUi::Tags::editChange, KVUi::Tags::editEnd, KVUi::Event::tag("EDITEDIT"), KVUi::Event::tag("VALUCHNG")})
    editing.handleEvent(*slot, a, tag, State::Arpeggiator);
  EXPECT_FALSE(editing.isEditing());
  EXPECT_TRUE(seen.take().empty());
  // An open gesture reports its changes as 'EDITEDIT' of its state.
  editing.handleEvent(*slot, a, KVUi::Tags::editBegin, State::Arpeggiator);
  seen.take();
  editing.handleEvent(*slot, a, KVUi::Tags::editChange, State::Arpeggiator);
  EXPECT_EQ(seen.take(), (std::vector<std::string>{EditorTest::describe(KVUi::Event::tag("EDITEDIT"), State::Arpeggiator)}));
}

} // namespace

// The value controls in a real frame under Xvfb, input through XTEST: the frame routes presses,
// drags, wheel notches and keys to them as it does for a user, and every gesture reaches the
// listeners as one bracketed edit.
#include <kvui/models/simplemodel.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/colorswatch.h>
#include <kvui/debug/debugger.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/radiobutton.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/fader.h>
#include <kvui/widgets/picklist.h>
#include <kvui/widgets/spinner.h>
#include <kvui/widgets/textslider.h>

#include "controltest.h"
#include "controlx11.h"

#include <algorithm>
#include <sstream>

using namespace KVUi;
using namespace KVUiTest;

namespace {

using ControlsX11 = ControlWindow;

bool ends(const Strings& log, const char* last) { return !log.empty() && log.back() == last; }

TEST_F(ControlsX11, DialDragsInBothModesWheelKeysAndControlClick) {
  auto m = testModel(0, 127, 64, 30);
  auto* d = place(KVLib::makeRef<Dial>(m), Rect(20, 20, 120, 120));
  d->setMode(Dial::Mode::Linear);
  EventLog log(*d, m.get());
  open();

  // Linear: 10 up and 10 right from 64, in as many motion steps as the server makes.
  moveTo({70, 70});
  press();
  moveTo({75, 65});
  moveTo({80, 60});
  release();
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); })) << ::testing::PrintToString(log.log);
  EXPECT_EQ(m->number(), 77);
  EXPECT_EQ(frame->focusOwner(), d);  // the press gave it the focus
  Strings got = log.take();
  EXPECT_EQ(got.front(), "EDITBEGI");
  EXPECT_EQ(std::count(got.begin(), got.end(), "EDITBEGI"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "EDITEND "), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "EDITCHNG"),
            std::count_if(got.begin(), got.end(), [](const std::string& s) { return s.rfind("VALUCHNG", 0) == 0; }));

  // Circular: the top centre is the middle, the gap right of the bottom the maximum.
  d->setMode(Dial::Mode::Circular);
  moveTo({72, 28});  // just right of the top: 51 percent
  press();
  ASSERT_TRUE(pumpUntil([&] { return m->number() == 65; }));
  moveTo({76, 116});
  release();
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  EXPECT_EQ(m->number(), 127);
  log.take();

  // Wheel: two notches down (button 5), one up.
  moveTo({70, 70});
  for (int b : {5, 5, 4}) {
    press(b);
    release(b);
  }
  ASSERT_TRUE(pumpUntil([&] { return std::count(log.log.begin(), log.log.end(), "EDITEND ") == 3; }));
  EXPECT_EQ(m->number(), 126);
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "EDITCHNG", "VALUCHNG 126", "EDITEND ", "EDITBEGI", "EDITCHNG",
                                 "VALUCHNG 125", "EDITEND ", "EDITBEGI", "EDITCHNG", "VALUCHNG 126", "EDITEND "}));

  // Keys: Down twice while held as one gesture, ended by the release.
  hold("Down", true);
  settle();
  hold("Down", false);
  tap("Left");
  ASSERT_TRUE(pumpUntil([&] { return std::count(log.log.begin(), log.log.end(), "EDITEND ") == 2; }))
      << ::testing::PrintToString(log.log);
  EXPECT_EQ(m->number(), 124);
  log.take();

  // Control+click resets to the default inside the press.
  hold("Control_L", true);
  click({70, 70});
  hold("Control_L", false);
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  settle();
  EXPECT_EQ(m->number(), 30);
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "EDITCHNG", "VALUCHNG 30", "EDITEND "}));
}

TEST_F(ControlsX11, TextSliderDragWheelAndTypedValue) {
  auto m = testModel(0, 1000, 500, 100);
  auto* s = place(KVLib::makeRef<TextSlider>(m, 5), Rect(20, 20, 100, 40));
  auto* other = place(KVLib::makeRef<Dial>(testModel(0, 10, 0)), Rect(200, 20, 240, 60));
  EventLog log(*s, m.get());
  open();

  // Ten units up in one motion: two steps; then five down: one back.
  moveTo({60, 30});
  press();
  moveTo({60, 20});
  ASSERT_TRUE(pumpUntil([&] { return m->number() == 502; })) << m->number();
  moveTo({60, 25});
  ASSERT_TRUE(pumpUntil([&] { return m->number() == 501; })) << m->number();
  release();
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  EXPECT_EQ(frame->focusOwner(), s);
  EXPECT_EQ(s->text(), "501");
  log.take();

  // Wheel with Shift: tens.
  hold("Shift_L", true);
  press(4);
  release(4);
  hold("Shift_L", false);
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  EXPECT_EQ(m->number(), 511);
  log.take();

  // Typed over and committed by Return, which gives the focus up.
  ASSERT_TRUE(s->textEditing());
  tap("End");
  for (int i = 0; i < 3; ++i) tap("BackSpace");
  tap("4");
  tap("2");
  tap("Return");
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); })) << ::testing::PrintToString(log.log);
  EXPECT_EQ(m->number(), 42);
  EXPECT_NE(frame->focusOwner(), s);
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "EDITCHNG", "VALUCHNG 42", "EDITEND "}));

  // A click elsewhere ends typing too, committing what was typed.
  click({60, 30});
  ASSERT_TRUE(pumpUntil([&] { return frame->focusOwner() == s; }));
  tap("End");
  tap("7");
  click({220, 40});
  ASSERT_TRUE(pumpUntil([&] { return frame->focusOwner() == other; }));
  settle();
  EXPECT_EQ(m->number(), 427);
}

// The popup is up, active and holding the pointer: input sent now reaches it.
bool popupReady(Dropdown& d) { return d.isPopupVisible() && d.popup().isActive() && d.popup().platformFrame()->pointerGrabbed(); }

std::vector<Value> items(int n) {
  std::vector<Value> v;
  for (int i = 0; i < n; ++i) v.emplace_back(std::string("Item ") + std::to_string(i));
  return v;
}

TEST_F(ControlsX11, DropdownPopupChosenByClickKeysAndDismissedOutside) {
  auto* d = place(KVLib::makeRef<Dropdown>(items(3), 10, StyleFlags{Dropdown::ReadOnly}), Rect(20, 20, 170, 44));
  auto* big = place(KVLib::makeRef<Dropdown>(items(20), 10, StyleFlags{Dropdown::ReadOnly}), Rect(200, 20, 300, 44));
  EventLog log(*d, static_cast<ValueModel*>(nullptr));
  int opened = 0;
  Event::Registration openReg = d->popup().addListener(Tags::frameOpen, [&](const FrameEvent&) { ++opened; });
  open();

  // The first press on the unfocused drop-down opens the popup once; a click on a row chooses it.
  Rect popupBounds;
  Script choose({{[&] { return popupReady(*d); },
                  [&] {
                    popupBounds = Rect(d->popup().position(), d->popup().bounds().size());
                    const Rect row = d->list().cellBounds(2);
                    const Point p = onScreen(d->list(), row.center());
                    moveToScreen(p);
                    press();
                    release();
                  }}},
                [d] { d->closePopup(); });
  click({60, 32});
  ASSERT_TRUE(pumpUntil([&] { return choose.done() && !d->isPopupVisible(); }));
  ASSERT_FALSE(choose.bailed());
  settle();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(d->selectionModel()->lead(), 2u);
  EXPECT_EQ(d->text(), "Item 2");
  EXPECT_FALSE(d->closedByDeactivation());
  // Directly under the drop-down, left-aligned, at least as wide.
  EXPECT_NEAR(popupBounds.x1, 20 + 20, 1);
  EXPECT_NEAR(popupBounds.y1, 30 + 44, 1);
  EXPECT_GE(popupBounds.width(), 150);
  EXPECT_EQ(d->list().minimumRows(), 3u);
  EXPECT_EQ(std::count(log.log.begin(), log.log.end(), "EDITBEGI"), std::count(log.log.begin(), log.log.end(), "EDITEND "));
  log.take();

  // Arrow keys in the popup move the selection; Escape keeps it and gives the focus back.
  Script keys({{[&] { return popupReady(*d); }, [&] { tap("Up"); }},
               {[&] { return d->selectionModel()->lead() == 1; }, [&] { tap("Escape"); }}},
              [d] { d->closePopup(); });
  click({60, 32});
  ASSERT_TRUE(pumpUntil([&] { return keys.done() && !d->isPopupVisible(); }));
  ASSERT_FALSE(keys.bailed());
  settle();
  EXPECT_EQ(d->selectionModel()->lead(), 1u);
  EXPECT_EQ(frame->focusOwner(), d);

  // Twenty items: six rows and a scroll bar; a click outside dismisses it.
  double bigHeight = 0;
  Script outside({{[&] { return popupReady(*big); },
                   [&] {
                     bigHeight = big->popup().bounds().height();
                     click({350, 250});
                   }}},
                 [big] { big->closePopup(); });
  click({250, 32});
  ASSERT_TRUE(pumpUntil([&] { return outside.done() && !big->isPopupVisible(); }));
  ASSERT_FALSE(outside.bailed());
  settle();
  EXPECT_EQ(big->list().minimumRows(), 6u);
  EXPECT_GT(bigHeight, popupBounds.height() * 1.5);
  EXPECT_TRUE(big->closedByDeactivation());
  EXPECT_TRUE(big->selectionModel()->isEmpty());
}

TEST_F(ControlsX11, SpinnerButtonsWheelAndKeys) {
  auto number = testModel(0, 100, 50);
  auto* s = place(KVLib::makeRef<Spinner>(make_spinner_model(number), 4), Rect(20, 20, 120, 44));
  EventLog log(*s, static_cast<NumberModel*>(number.get()));
  open();
  s->pack();
  const Rect up = s->upButton()->bounds().translated(s->bounds().topLeft());
  const Rect down = s->downButton()->bounds().translated(s->bounds().topLeft());
  click(up.center());
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); })) << ::testing::PrintToString(log.log);
  EXPECT_EQ(number->number(), 51);
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "VALUCHNG 51", "EDITCHNG", "EDITEND "}));
  click(down.center());
  click(down.center());
  ASSERT_TRUE(pumpUntil([&] { return number->number() == 49 && ends(log.log, "EDITEND "); }));
  log.take();

  // The wheel over the editor: towards the user (button 5) steps up.
  moveTo({40, 32});
  press(5);
  release(5);
  ASSERT_TRUE(pumpUntil([&] { return number->number() == 50; }));
  // Up and Down keys while the editor has the focus.
  click({40, 32});
  ASSERT_TRUE(pumpUntil([&] { return frame->focusOwner() == s->editor(); }));
  tap("Up");
  tap("Up");
  tap("Down");
  ASSERT_TRUE(pumpUntil([&] { return std::count(log.log.begin(), log.log.end(), "VALUCHNG 51") == 2; }))
      << ::testing::PrintToString(log.log);
  settle();
  EXPECT_EQ(number->number(), 51);
}

TEST_F(ControlsX11, CheckboxTogglesAndRadioGroupIsExclusive) {
  auto* c = place(KVLib::makeRef<Checkbox>("Loop", 0, StyleFlags{}), Rect(20, 20, 120, 40));
  auto group = KVLib::makeRef<ButtonGroup>(std::make_shared<SimpleModel<Value>>());
  std::vector<Radiobutton*> radios;
  for (int i = 0; i < 3; ++i) {
    radios.push_back(place(KVLib::makeRef<Radiobutton>("R" + std::to_string(i), 0, StyleFlags{}), Rect(20, 60 + 25 * i, 120, 80 + 25 * i)));
    radios.back()->setGroup(group, Value(std::int64_t(i)));
  }
  EventLog log(*c, c->model().get());
  open();
  click({40, 30});
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  EXPECT_TRUE(c->isSelected());
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "EDITCHNG", "VALUCHNG true", "EDITEND "}));
  click({40, 30});
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  EXPECT_FALSE(c->isSelected());

  for (int i : {2, 0, 0, 1}) {
    click({40, 70.0 + 25 * i});
    ASSERT_TRUE(pumpUntil([&] { return radios[std::size_t(i)]->isSelected(); })) << i;
    settle(20);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(radios[std::size_t(j)]->isSelected(), i == j) << i << " " << j;
  }
  EXPECT_EQ(group->model()->value(), Value(std::int64_t(1)));
}

TEST_F(ControlsX11, FaderHandleDraggedAndWheel) {
  auto m = testModel(0, 100, 0);
  auto* f = place(KVLib::makeRef<Fader>(m, StyleFlags{Fader::Horizontal}), Rect(20, 20, 220, 40));
  EventLog log(*f, m.get());
  open();
  const Rect h = f->handleRect();
  moveTo(h.center());
  press();
  moveTo({h.center().x + 50, h.center().y});
  moveTo({400, h.center().y});  // past the end
  release();
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); })) << ::testing::PrintToString(log.log);
  EXPECT_EQ(m->number(), 100);
  EXPECT_EQ(log.log.front(), "EDITBEGI");
  log.take();
  moveTo({100, 30});
  press(5);
  release(5);
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  EXPECT_EQ(m->number(), 99);
}

TEST_F(ControlsX11, PickListDoubleClickAndButtons) {
  auto* p = place(KVLib::makeRef<PickList>(std::vector<Value>{Value(std::string("a")), Value(std::string("b"))},
                                           std::vector<Value>{Value(std::string("x")), Value(std::string("y"))}, 8),
                  Rect(20, 20, 380, 220));
  EventLog log(*p, static_cast<ValueModel*>(nullptr));
  open();
  p->pack();
  settle();
  // A double-click on "y" moves it to the top of the left list.
  const Point y = onScreen(p->rightList(), p->rightList().cellBounds(1).center());
  moveToScreen(y);
  press();
  release();
  press();
  release();
  ASSERT_TRUE(pumpUntil([&] { return p->left().size() == 3; })) << ::testing::PrintToString(log.log);
  settle();
  EXPECT_EQ(p->left()[0].toString(), "y");
  EXPECT_EQ(p->leftList().selectionModel()->selectedIndices(), std::vector<std::uint64_t>{0});
  // ">>" moves everything right.
  Button& all = p->button(1);
  click(all.pointToRoot(all.bounds().center()));
  ASSERT_TRUE(pumpUntil([&] { return p->left().empty(); }));
  ASSERT_EQ(p->right().size(), 4u);
  EXPECT_EQ(p->right()[0].toString(), "y");
  EXPECT_EQ(p->right()[3].toString(), "x");
  EXPECT_EQ(std::count(log.log.begin(), log.log.end(), "EDITBEGI"), std::count(log.log.begin(), log.log.end(), "EDITEND "));
}

TEST_F(ControlsX11, ColorSwatchPicksThroughTheDialog) {
  auto* s = place(KVLib::makeRef<ColorSwatch>(), Rect(20, 20, 40, 40));
  auto* other = place(KVLib::makeRef<Dial>(testModel(0, 10, 0)), Rect(100, 20, 140, 60));
  s->setColor(Color(10, 20, 30, 40));
  EventLog log(*s, s->model().get());
  open();
  // The press gives the swatch the focus, which opens the dialog: a hex colour typed, confirmed.
  // Keys go out once the dialog shows and has the focus, not after a count of ticks that a busy
  // machine may spend before it shows (the keys would reach the frame instead).
  const auto dialogUp = [this] {
    xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(server->host, xcb_get_input_focus(server->host), nullptr);
    const xcb_window_t w = f ? f->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(f);
    return w != XCB_WINDOW_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != server->screen->root &&
           w != xcb_window_t(frame->nativeHandle()) && server->viewable(w);
  };
  std::vector<Script::Step> steps{{dialogUp, [] {}}};
  for (const char* k : {"1", "a", "2", "b", "3", "c", "Return"}) steps.push_back({[] { return true; }, [this, k] { tap(k); }});
  Script typeHex(std::move(steps));
  click({30, 30});
  ASSERT_TRUE(pumpUntil([&] { return typeHex.done() && ends(log.log, "EDITEND "); }, 6000)) << ::testing::PrintToString(log.log);
  EXPECT_EQ(s->color(), Color(0x1a, 0x2b, 0x3c, 255));
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "EDITCHNG", "VALUCHNG rgb(26,43,60)", "EDITEND "}));

  // The same colour again: the gesture without a change. The server may read this test's
  // requests before the product's: until it has destroyed the dialog, which lies over the
  // frame, the dialog's window takes the press meant for the dial.
  ASSERT_TRUE(pumpUntil([&] { return !dialogUp(); }, 6000));
  click({120, 40});
  ASSERT_TRUE(pumpUntil([&] { return frame->focusOwner() == other; }, 6000));
  Script confirm({{dialogUp, [] {}}, {[] { return true; }, [this] { tap("Return"); }}});
  click({30, 30});
  ASSERT_TRUE(pumpUntil([&] { return confirm.done() && ends(log.log, "EDITEND "); }, 6000)) << ::testing::PrintToString(log.log);
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "EDITEND "}));
}

TEST_F(ControlsX11, InspectorPicksAComponentByPointerAndClosesWithItsFrame) {
  auto m = testModel(0, 100, 50);
  auto* f = place(KVLib::makeRef<Fader>(m, StyleFlags{Fader::Horizontal}), Rect(20, 20, 220, 40));
  auto* d = place(KVLib::makeRef<Dial>(testModel(0, 10, 5)), Rect(240, 20, 280, 60));
  open();
  auto inspector = KVLib::makeRef<Debugger>(frame.get());
  inspector->open();
  settle();
  ASSERT_TRUE(inspector->isOpen());
  // The root row and its children: the frame, then what it holds.
  inspector->tree().expandPath(Debugger::pathOf(frame.get()));
  std::vector<std::string> rows;
  for (const auto& r : inspector->tree().rows()) {
    std::ostringstream os;
    os << **r.path->value().get<const Component*>();
    rows.push_back(os.str());
  }
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], "{fader.ui-fader}");
  EXPECT_EQ(rows[2], "{dial.ui-dial}");

  // Find mode: moving over the fader highlights it, the press selects it and is kept from it.
  inspector->findButton().setSelected(true);
  moveTo({100, 30});
  ASSERT_TRUE(pumpUntil([&] { return inspector->painter().component() == f; }));
  // The row of the component under the pointer is marked, drawn with the hover look.
  EXPECT_EQ(*inspector->tree().markedPath()->value().get<const Component*>(), f);
  press();
  release();
  ASSERT_TRUE(pumpUntil([&] { return !inspector->findButton().isSelected(); }));
  settle();
  const TreePath lead = inspector->tree().treeSelection()->leadSelectionPath();
  ASSERT_TRUE(lead);
  EXPECT_EQ(*lead->value().get<const Component*>(), f);
  EXPECT_FALSE(f->editing());
  EXPECT_EQ(m->number(), 50);  // the press did not reach the fader
  EXPECT_EQ(inspector->painter().component(), nullptr);  // show mode is off
  EXPECT_EQ(inspector->report().text().rfind("fader.ui-fader", 0), 0u);
  // After find mode the fader hears presses again.
  click({40, 30});
  (void)d;
  // Closing the inspected frame closes the inspector.
  frame->close();
  settle();
  EXPECT_FALSE(inspector->isOpen());
}

TEST_F(ControlsX11, DropdownNearTheScreenBottomOpensAbove) {
  // The frame reaches down to 20 units above the screen's bottom (800).
  auto* d = place(KVLib::makeRef<Dropdown>(items(20), 10, StyleFlags{Dropdown::ReadOnly}), Rect(20, 700, 170, 724));
  open({400, 750});
  Rect popupBounds;
  Script look({{[&] { return popupReady(*d); },
                [&] {
                  popupBounds = Rect(d->popup().position(), d->popup().bounds().size());
                  tap("Escape");
                }}},
              [d] { d->closePopup(); });
  click({60, 712});
  ASSERT_TRUE(pumpUntil([&] { return look.done() && !d->isPopupVisible(); }));
  ASSERT_FALSE(look.bailed());
  EXPECT_NEAR(popupBounds.y2, 30 + 700, 1);
  EXPECT_NEAR(popupBounds.x1, 20 + 20, 1);
}

} // namespace

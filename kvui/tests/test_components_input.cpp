/*
 * Sends events straight into components, with no window, and checks who receives them. Widgets
 * write the handlers that run into a log, so the tests can see whether an event was accepted, in
 * which order listeners and handlers ran, and where a handled event stopped. The later tests use
 * small trees to follow shortcuts from the focus owner upwards and to find the component under a
 * point.
 */
#include <kvui/components/component.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KVUi;
using KVLib::Ref;

namespace {

using Log = std::vector<std::string>;

class Widget : public Component {
public:
  Widget(int id, Log* log) : Component(id), m_log(log) {}
  void mousePressed(MouseEvent&) override { note("pressed"); }
  void mouseReleased(MouseEvent&) override { note("released"); }
  void mouseClicked(MouseEvent&) override { note("clicked"); }
  void mouseEntered(MouseEvent&) override { note("entered"); }
  void keyPressed(KeyEvent&) override { note("keyPressed"); }
  void keyTyped(KeyEvent&) override { note("keyTyped"); }
  void keyReleased(KeyEvent&) override { note("keyReleased"); }
  void textInput(InputEvent&) override { note("text"); }
  void mouseWheelMoved(MouseWheelEvent& e) override {
    note("wheel " + std::to_string(int(e.point.x)));
  }
  void repaint() override { note("repaint"); }

private:
  void note(const std::string& s) { m_log->push_back(s + ":" + std::to_string(id())); }
  Log* m_log;
};

// A background with a hover appearance.
class Hover : public Background {
public:
  void paintRect(Graphics&, const Rect&, std::uint32_t, std::uint8_t) const override {}
  std::string describe() const override { return "hover"; }
  std::uint8_t stretch() const override { return 0; }
  // Claims states 0 and 1, which is what makes the widget repaint when the mouse enters.
  bool handlesState(std::uint8_t s) const override { return s <= 1; }
};

MouseEvent mouse(std::uint64_t tag, Point p = {}) {
  MouseEvent e;
  e.tag = tag;
  e.point = p;
  return e;
}

TEST(ComponentInput, MouseAcceptanceAndListenerOrder) {
  Log log;
  Widget w(1, &log);
  auto e = mouse(MouseEvent::Pressed);
  w.processMouseEvent(e);
  EXPECT_TRUE(log.empty());  // no listener, no override: not even the handler runs
  EXPECT_FALSE(w.acceptsMouse());
  w.setMouseOverride(true);
  w.processMouseEvent(e);
  EXPECT_EQ(log, (Log{"pressed:1"}));
  log.clear();

  // Handles presses but not releases, so one listener shows both outcomes.
  auto first = w.mouseEvents().addListener([&](const MouseEvent& m) {
    log.push_back("first");
    if (m.tag == MouseEvent::Pressed) m.handled = true;
  });
  auto second = w.mouseEvents().addListener([&](const MouseEvent&) { log.push_back("second"); });
  // Withdraws the override, so acceptance now rests on the listeners alone.
  w.setMouseOverride(std::nullopt);
  EXPECT_TRUE(w.acceptsMouse());
  auto p = mouse(MouseEvent::Pressed);
  w.processMouseEvent(p);
  auto r = mouse(MouseEvent::Released);
  w.processMouseEvent(r);
  // A handled event still reaches the second listener but not the widget's own handler, so
  // "pressed:1" is missing. The release is not handled, and the handler runs after both listeners.
  EXPECT_EQ(log, (Log{"first", "second", "first", "second", "released:1"}));
  log.clear();
  // Invisible: dropped before the listeners.
  w.setVisible(false);
  log.clear();
  w.processMouseEvent(r);
  EXPECT_TRUE(log.empty());
}

TEST(ComponentInput, HoverRepaint) {
  Log log;
  Widget w(1, &log);
  w.setMouseOverride(true);
  w.setBackground(KVLib::makeRef<Hover>());
  log.clear();
  auto e = mouse(MouseEvent::Entered);
  w.processMouseEvent(e);
  // The repaint is requested before the handler runs.
  EXPECT_EQ(log, (Log{"repaint:1", "entered:1"}));
}

TEST(ComponentInput, KeyInputAndWheelHandlers) {
  Log log;
  Widget w(1, &log);
  EXPECT_FALSE(w.acceptsKeys());
  int handler = 0;
  // Any address will do here: the test needs a handler that is not null and never calls it.
  w.setKeyHandler(&handler);
  EXPECT_TRUE(w.acceptsKeys());
  // The fourth tag matches no handler and must leave no entry.
  for (auto t : {KeyEvent::Down, KeyEvent::Input, KeyEvent::Up, Event::tag("KEY OTHR")}) {
    KeyEvent k;
    k.tag = t;
    w.processKeyEvent(k);
  }
  InputEvent in;
  in.text = U"ä";
  w.processInputEvent(in);
  auto reg = w.inputEvents().addListener([](const InputEvent& e) { e.handled = true; });
  EXPECT_TRUE(w.acceptsInput());
  w.processInputEvent(in);
  // The two input events leave one "text:1" between them, as the listener marks the second one
  // handled.
  EXPECT_EQ(log, (Log{"keyPressed:1", "keyTyped:1", "keyReleased:1", "text:1"}));
  // Wheel: enabled and accepting.
  w.setWheelOverride(true);
  EXPECT_TRUE(w.acceptsMouseWheel());
  // Being disabled outweighs the override that is still set.
  w.setEnabled(false);
  EXPECT_FALSE(w.acceptsMouseWheel());
}

TEST(ComponentInput, KeyedBindings) {
  Log log;
  auto root = KVLib::makeRef<Widget>(1, &log);
  auto* panel = root->add(KVLib::makeRef<Widget>(2, &log));
  auto* control = panel->add(KVLib::makeRef<Widget>(3, &log));
  KeyCode ctrlS{'S', 0, ButtonState::Control};
  // Logs the binding's name with the id of the component passed to the callback, which shows who
  // that is.
  auto bind = [&](Component* c, const char* name, int kind) {
    c->addKeyedListener(ctrlS, [&log, name](Component* f) { log.push_back(std::string(name) + ":" + std::to_string(f->id())); }, kind);
  };
  bind(panel, "panel", 1);
  bind(root.get(), "root", 1);
  bind(root.get(), "root again", 1);  // the first binding stays
  KeyEvent e;
  e.tag = KeyEvent::Down;
  e.key = ctrlS;
  Component::dispatchShortcut(control, e);
  EXPECT_TRUE(e.handled);
  // The walk climbs from 3, and the bindings on 2 and 1 both run: the first one does not end it.
  // Each is given the focus owner, 3, not the component that holds the binding.
  EXPECT_EQ(log, (Log{"panel:3", "root:3"}));
  log.clear();
  // Own binding of the focus owner wins and ends the walk.
  bind(control, "own", 0);
  KeyEvent e2 = e;
  // The copy was taken after dispatch and is already marked handled, so the mark is cleared first.
  e2.handled = false;
  Component::dispatchShortcut(control, e2);
  EXPECT_EQ(log, (Log{"own:3"}));
  // Another stroke: nothing, not consumed.
  KeyEvent e3;
  e3.key = KeyCode{'S', 0, 0};
  Component::dispatchShortcut(control, e3);
  EXPECT_FALSE(e3.handled);
  // Kinds 0 and 1 are used above; 2 is refused with an exception.
  EXPECT_THROW(control->addKeyedListener(ctrlS, [](Component*) {}, 2), std::out_of_range);
}

TEST(ComponentInput, HitTests) {
  Log log;
  auto root = KVLib::makeRef<Widget>(1, &log);
  // Points are given in the space of the root's parent, while the children's bounds are relative
  // to the root. The point 175 becomes 75, which lies in both 0 to 100 and 50 to 150.
  root->setBounds({100, 100, 300, 300});
  auto* a = root->add(KVLib::makeRef<Widget>(2, &log));
  auto* b = root->add(KVLib::makeRef<Widget>(3, &log));
  a->setBounds({0, 0, 100, 100});
  b->setBounds({50, 50, 150, 150});
  auto* inner = a->add(KVLib::makeRef<Widget>(4, &log));
  inner->setBounds({10, 10, 20, 20});
  struct Case { Point p; int child; int deepest; };
  Case cases[] = {
      {{175, 175}, 3, 3},  // the overlap: the later child
      {{115, 115}, 2, 4},  // into the grandchild, in the child's local space
      {{100, 100}, 2, 2},  // top-left edge included
      {{249, 249}, 3, 3},
      {{250, 250}, 0, 0},  // bottom-right edge excluded
      {{299, 299}, 0, 0},
  };
  for (auto& k : cases) {
    Component* c = root->childAt(k.p);
    Component* d = root->deepestAt(k.p);
    // An id of 0 stands for no component. The point 299 lies inside the root but on no child, and
    // even deepestAt then returns null instead of the root.
    EXPECT_EQ(c ? c->id() : 0, k.child) << k.p;
    EXPECT_EQ(d ? d->id() : 0, k.deepest) << k.p;
  }
  b->setVisible(false);
  // A hidden component no longer covers the one beneath it.
  EXPECT_EQ(root->childAt({175, 175})->id(), 2);
  EXPECT_EQ(root->deepestAt({175, 175})->id(), 2);
}

} // namespace

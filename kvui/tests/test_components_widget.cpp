/*
 * Checks which events a widget sends while it is edited, and in which order. A gesture is a begin,
 * some changes and an end, with editing() still true while the end is sent; a change outside a
 * gesture gets its own begin and end. Recorder listens to a widget and logs each event together
 * with that flag. The last test covers an event sent down a component tree.
 */
#include <kvui/components/layouts.h>
#include <kvui/components/widget.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace KVUi;

namespace {

using Log = std::vector<std::string>;
using W = Widget<>;

// A tag holds eight characters, the first in the highest byte, so a shorter name is filled up with
// a space, as in "EDITEND ".
std::string name(std::uint64_t t) {
  std::string s;
  for (int i = 7; i >= 0; --i) s += char((t >> (8 * i)) & 0xFF);
  return s;
}

// Every widget event as its tag, "+" when the listener saw the editing flag set.
struct Recorder {
  // The listener keeps this and w, so a Recorder must stay in place and not be copied. reg is
  // declared last so that seen and onEvent exist before it and are destroyed after it.
  explicit Recorder(W& w)
      : reg(w.addListener([this, &w](const Event::Object<Component>& e) {
          seen.push_back(name(e.tag) + (w.editing() ? "+" : ""));
          EXPECT_EQ(e.source, &w);
          if (onEvent) onEvent(e);
        })) {}
  Log seen;
  std::function<void(const Event::Object<Component>&)> onEvent;
  Event::Registration reg;
};

TEST(WidgetGestures, EventOrders) {
  struct Case { const char* name; bool editingBefore; std::function<void(W&)> op; Log events; bool editingAfter; };
  Case cases[] = {
      {"begin", false, [](W& w) { w.beginEdit(); }, {"EDITBEGI+"}, true},
      {"begin while editing", true, [](W& w) { w.beginEdit(); }, {"EDITEND +", "EDITBEGI+"}, true},
      {"end idle", false, [](W& w) { w.endEdit(); }, {}, false},
      {"end", true, [](W& w) { w.endEdit(); }, {"EDITEND +"}, false},
      {"change alone", false, [](W& w) { w.fireChange(); }, {"EDITBEGI+", "EDITCHNG+", "EDITEND +"}, false},
      {"change in a gesture", true, [](W& w) { w.fireChange(); }, {"EDITCHNG+"}, true},
      {"scope alone", false, [](W& w) { W::EditScope s(w); w.fireChange(); }, {"EDITBEGI+", "EDITCHNG+", "EDITEND +"}, false},
      {"scope in a gesture", true, [](W& w) { W::EditScope s(w); }, {}, true},
  };
  for (auto& k : cases) {
    W w;
    if (k.editingBefore) w.beginEdit();
    // Registered after the preparing beginEdit, whose event would otherwise be in the log.
    Recorder r(w);
    k.op(w);
    EXPECT_EQ(r.seen, k.events) << k.name;
    EXPECT_EQ(w.editing(), k.editingAfter) << k.name;
  }
}

TEST(WidgetGestures, ListenersEndingOrThrowing) {
  W w;
  Recorder r(w);
  r.onEvent = [&](const Event::Object<Component>& e) {
    // Ends the gesture that fireChange opened itself; fireChange must then not send a second end.
    if (e.tag == Tags::editChange) w.endEdit();
  };
  w.fireChange();
  EXPECT_EQ(r.seen, (Log{"EDITBEGI+", "EDITCHNG+", "EDITEND +"}));
  EXPECT_FALSE(w.editing());

  r.seen.clear();
  r.onEvent = [](const Event::Object<Component>& e) {
    if (e.tag == Tags::editChange) throw std::runtime_error("listener");
  };
  // The exception reaches the caller, but the end event is sent first.
  EXPECT_THROW(w.fireChange(), std::runtime_error);
  EXPECT_EQ(r.seen, (Log{"EDITBEGI+", "EDITCHNG+", "EDITEND +"}));
  EXPECT_FALSE(w.editing());

  // A scope whose end fails: logged, the gesture still ends.
  r.seen.clear();
  r.onEvent = [](const Event::Object<Component>& e) {
    if (e.tag == Tags::editEnd) throw std::runtime_error("end");
  };
  { W::EditScope s(w); }
  EXPECT_EQ(r.seen, (Log{"EDITBEGI+", "EDITEND +"}));
  EXPECT_FALSE(w.editing());
}


TEST(WidgetGestures, OnALayoutComponent) {
  Widget<LayoutComponent> pane(nullptr, 3);
  int events = 0;
  // Listens to one tag, so the begin and end around the change are not counted.
  auto reg = pane.addListener(Tags::editChange, [&](const Event::Object<Component>&) { ++events; });
  pane.fireChange();
  EXPECT_EQ(events, 1);
  EXPECT_EQ(pane.stretch(), 3);
}

TEST(WidgetGestures, NotifyDescendantsOncePreOrder) {
  Log seen;
  struct Noted : Component {
    Noted(int id, Log* l) : Component(id), log(l) {}
    void notify(const Event::Object<Component>& e) override {
      log->push_back(std::to_string(id()));
      // Calls the base as well, so an event that the base also passed down would show up twice in
      // the log.
      Component::notify(e);
    }
    Log* log;
  };
  auto menu = KVLib::makeRef<Noted>(1, &seen);
  auto* a = menu->add(KVLib::makeRef<Noted>(2, &seen));
  a->add(KVLib::makeRef<Noted>(3, &seen));
  menu->add(KVLib::makeRef<Noted>(4, &seen));
  seen.clear();
  Event::Object<Component> e{menu.get(), Event::tag("LABLVALU")};
  notifyDescendants(*menu, e);
  // The starting component, 1, is not notified; 3 comes before 4 because a's subtree is finished
  // first.
  EXPECT_EQ(seen, (Log{"2", "3", "4"}));
}

} // namespace

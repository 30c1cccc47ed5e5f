#include <kvui/widgets/menu.h>
#include <kvui/widgets/popupmenu.h>

#include "drawtest.h"
#include "fonttest.h"
#include "widgettest.h"

#include <stdexcept>

using namespace KVUi;
using namespace KVUiTest;

namespace {

using Item = Menu::Item;
using ItemRef = Menu::ItemRef;

ItemRef item(const std::string& text, int id = 0) { return KVLib::makeRef<Item>(Value(text), id); }
ItemRef separator() { return KVLib::makeRef<Item>(std::initializer_list<Item::Flag>{Item::Separator}); }
ItemRef submenu(std::vector<ItemRef> items, const std::string& text) {
  auto i = KVLib::makeRef<Item>(items);
  i->value = Value(text);
  return i;
}

// Answers each opening with the next scripted identifier (none: dismissed) and keeps the popup.
struct Presenter : MenuPresenter {
  Presenter() { previous = install(this); }
  ~Presenter() override { install(previous); }
  std::optional<int> track(Frame*, const Point& at, const PopupMenu& menu) override {
    ++opened;
    where = at;
    captured = flatten(menu);
    // The popup lives only while it is tracked: keep what the tests look at.
    captions.clear();
    breaks.clear();
    for (auto& e : menu.entries) {
      captions.push_back(e.caption);
      breaks.push_back(e.columnBreak);
    }
    MenuView view(menu);
    rects.clear();
    for (std::size_t i = 0; i < menu.entries.size(); ++i) rects.push_back(view.entryRect(i));
    if (script.empty()) return std::nullopt;
    auto r = script.front();
    script.erase(script.begin());
    return r;
  }
  // "caption#id" per entry, "|" before a column break, "-" for separators, flags as letters.
  static std::string flatten(const PopupMenu& m) {
    std::string s = "[";
    for (auto& e : m.entries) {
      if (s.size() > 1) s += ",";
      if (e.columnBreak) s += "|";
      if (e.separator) {
        s += "-";
        continue;
      }
      s += e.caption + "#" + std::to_string(e.identifier);
      if (e.checked) s += "c";
      if (e.disabled) s += "d";
      if (e.grayed) s += "g";
      if (e.icon) s += "i";
      if (e.submenu) s += flatten(*e.submenu);
    }
    return s + "]";
  }
  MenuPresenter* previous;
  std::vector<std::optional<int>> script;
  int opened = 0;
  Point where;
  std::vector<std::string> captions;
  std::vector<bool> breaks;
  std::vector<Rect> rects;
  std::string captured;
};

struct MenuTest : FontTest {
  static std::string shown(Menu& m) { return static_cast<Label*>(m.label())->text(); }
  static void press(Menu& m, std::uint8_t button = 1) {
    MouseEvent e;
    e.source = &m;
    e.tag = MouseEvent::Pressed;
    e.button = button;
    m.processMouseEvent(e);
  }
};

TEST_F(MenuTest, ItemsAndTheirFlags) {
  Item i(Value(std::string("A")), 7, {Item::Disabled, Item::Grayed});
  EXPECT_TRUE(i.has(Item::Disabled));
  EXPECT_TRUE(i.has(Item::Grayed));
  EXPECT_FALSE(i.has(Item::Selected));
  EXPECT_EQ(i.flags.to_ulong(), 0b0011u);  // Grayed in bit 0, Disabled in bit 1
  EXPECT_THROW(i.has(Item::Flag(5)), std::out_of_range);
  EXPECT_THROW(i.set(Item::Flag(0)), std::out_of_range);
  int ran = 0;
  i.setAction([&] { ++ran; }).setEnabledTest([] { return false; });
  Item copy(i);
  copy.action();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(copy.id, 7);
  EXPECT_EQ(copy.caption(), "A");
  EXPECT_FALSE(copy.enabledTest());
}

TEST_F(MenuTest, IdentifierBlocksCaptionsAndColumnBreaks) {
  Presenter p;
  Graphics pixels(8, 8, 0, Point(1, 1));
  KVLib::Ref<Bitmap> icon = pixels.toBitmap();
  auto sub = submenu({item("x"), item("y"), item("z")}, "Sub");
  sub->submenu->items()[2]->icon = icon;
  auto m = KVLib::makeRef<Menu>(Menu::Items{item("A"), sub}, 0, 0);
  m->setRootFrame(fakeFrame());
  p.script = {4};
  EXPECT_TRUE(m->showPopup());
  EXPECT_EQ(p.captured, "[A#0,Sub#1[x#2,y#3,z#4i]]");
  EXPECT_EQ(m->selectedItem(false), sub->submenu->items()[2].get());
  EXPECT_EQ(m->itemForIdentifier(1), m->items()[1].get());
  EXPECT_EQ(m->itemForIdentifier(5), nullptr);

  auto withSeparator = KVLib::makeRef<Menu>(Menu::Items{separator(), item("A")}, 0, 0);
  withSeparator->setRootFrame(fakeFrame());
  withSeparator->showPopup();
  EXPECT_EQ(p.captured, "[-,A#1]");

  Menu::Items twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(item("e"));
  auto numbered = KVLib::makeRef<Menu>(twelve, 0, 0);
  numbered->setNumberWidth(2);
  numbered->setRootFrame(fakeFrame());
  numbered->showPopup();
  EXPECT_EQ(p.captions[0], "00: e");
  EXPECT_EQ(p.captions[11], "11: e");

  Menu::Items many;
  for (int i = 0; i < 25; ++i) many.push_back(item(std::to_string(i)));
  auto columns = KVLib::makeRef<Menu>(many, 0, 0);
  columns->setColumnLength(10);
  columns->setRootFrame(fakeFrame());
  columns->showPopup();
  std::vector<std::size_t> breaks;
  for (std::size_t i = 0; i < p.breaks.size(); ++i)
    if (p.breaks[i]) breaks.push_back(i);
  EXPECT_EQ(breaks, (std::vector<std::size_t>{10, 20}));
  EXPECT_EQ(p.rects[10].x1, p.rects[0].x2);
  EXPECT_EQ(p.rects[10].y1, 0);
  EXPECT_EQ(p.rects[24].x1, p.rects[20].x1);
  EXPECT_EQ(p.rects[9].y2, p.rects[19].y2);
}

TEST_F(MenuTest, GreyDisabledAndCheckedStates) {
  Presenter p;
  int asked = 0;
  auto tested = item("T");
  tested->setEnabledTest([&] { return ++asked, false; });
  auto grey = KVLib::makeRef<Item>(Value(std::string("G")), 0, std::initializer_list<Item::Flag>{Item::Grayed});
  auto m = KVLib::makeRef<Menu>(Menu::Items{tested, grey, item("S")}, 0, StyleFlags::Toggle);
  m->setRootFrame(fakeFrame());
  m->select(m->items()[2].get());
  m->showPopup();
  EXPECT_EQ(p.captured, "[T#0d,G#1g,S#2c]");
  EXPECT_EQ(asked, 1);
  // The menu's own selection is checked without the flag too.
  m->items()[2]->set(Item::Selected, false);
  m->showPopup();
  EXPECT_EQ(p.captured, "[T#0d,G#1g,S#2c]");
  EXPECT_EQ(asked, 2);
  // Without Toggle or MultiSelect no check marks.
  auto plain = KVLib::makeRef<Menu>(Menu::Items{item("S")}, 0, 0);
  plain->setRootFrame(fakeFrame());
  plain->select(plain->items()[0].get());
  plain->showPopup();
  EXPECT_EQ(p.captured, "[S#0]");
}

TEST_F(MenuTest, ChoosingRunsOneGestureThenTheAction) {
  Presenter p;
  auto model = std::make_shared<Holder>(Value(std::string("B")));
  std::vector<std::string> log;
  auto a = item("A");
  a->setAction([&] { log.push_back("action"); });
  auto m = KVLib::makeRef<Menu>(model, Menu::Items{a, item("B")}, 0, 0);
  m->setRootFrame(fakeFrame());
  EXPECT_EQ(shown(*m), "B");
  auto w = m->addListener([&](const Event::Object<Component>& e) { log.push_back(tagName(e.tag)); });
  auto v = model->addChangeListener([&](const ValueModelEvent& e) { log.push_back("model " + e.value->toString()); });
  p.script = {0};
  EXPECT_TRUE(m->showPopup());
  EXPECT_EQ(log, (std::vector<std::string>{"EDITBEGI", "model A", "EDITCHNG", "EDITEND ", "action"}));
  EXPECT_EQ(shown(*m), "A");
  EXPECT_EQ(m->selectedItem(), m->items()[0].get());
}

TEST_F(MenuTest, ModelValuesAndTheLabel) {
  auto model = std::make_shared<Holder>(Value(std::string("none")));
  auto m = KVLib::makeRef<Menu>(model, Menu::Items{item("A"), item("B")}, 0, 0);
  m->setRootFrame(fakeFrame());
  EXPECT_EQ(shown(*m), "--");
  EXPECT_EQ(m->selectedItem(), nullptr);
  model->setValue(Value(std::string("B")));
  EXPECT_EQ(shown(*m), "B");
  m->setEnabled(false);
  EXPECT_EQ(shown(*m), "--");
  m->setEnabled(true);
  EXPECT_EQ(shown(*m), "B");
  model->setValue(Value(std::string("Z")));
  EXPECT_EQ(shown(*m), "--");
  EXPECT_EQ(m->selectedItem(), nullptr);
  // A value only a separator matches selects nothing and throws nothing.
  auto withSep = KVLib::makeRef<Menu>(model, Menu::Items{separator(), item("A")}, 0, 0);
  withSep->setRootFrame(fakeFrame());
  EXPECT_NO_THROW(model->setValue(Value()));
  EXPECT_EQ(withSep->selectedItem(), nullptr);
}

TEST_F(MenuTest, SelectionRules) {
  int selects = 0;
  struct Counter : Label {
    using Label::Label;
    int* n = nullptr;
    void notify(const Event::Object<Component>& e) override {
      if (e.tag == Tags::labelValue) ++*n;
      Label::notify(e);
    }
  };
  auto counting = KVLib::makeRef<Counter>(std::string(), 0, 0);
  counting->n = &selects;
  auto m2 = KVLib::makeRef<Menu>(Menu::Items{item("A"), item("B"), separator(), submenu({item("x")}, "S")},
                                 KVLib::Ref<Component>(counting), 0);
  EXPECT_TRUE(m2->select(m2->items()[0].get()));
  EXPECT_EQ(selects, 1);
  // Again: the selection is cleared first, so it changes and is shown again.
  EXPECT_TRUE(m2->select(m2->items()[0].get()));
  EXPECT_EQ(selects, 2);
  EXPECT_THROW(
      try { m2->select(m2->items()[2].get()); } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Non selectable menu item");
        throw;
      },
      std::invalid_argument);
  EXPECT_EQ(m2->selectedItem(), nullptr);
  EXPECT_THROW(m2->select(m2->items()[3].get()), std::invalid_argument);
  Item* x = m2->items()[3]->submenu->items()[0].get();
  EXPECT_TRUE(m2->select(x));
  EXPECT_EQ(m2->selectedItem(false), x);
  EXPECT_TRUE(x->has(Item::Selected));

  auto multi = KVLib::makeRef<Menu>(Menu::Items{item("A"), item("B")}, 0, StyleFlags::MultiSelect);
  multi->select(multi->items()[0].get());
  multi->select(multi->items()[1].get());
  EXPECT_TRUE(multi->items()[0]->has(Item::Selected));
  EXPECT_TRUE(multi->items()[1]->has(Item::Selected));
  multi->select(multi->items()[1].get());
  EXPECT_FALSE(multi->items()[1]->has(Item::Selected));
  EXPECT_EQ(multi->selectedItem(), nullptr);
  multi->select(multi->items()[1].get(), true);  // extend clears the others
  EXPECT_FALSE(multi->items()[0]->has(Item::Selected));
}

TEST_F(MenuTest, PressThatClosedThePopupDoesNotReopenIt) {
  Presenter p;
  auto m = KVLib::makeRef<Menu>(Menu::Items{item("A")}, 0, 0);
  m->setRootFrame(fakeFrame());
  m->setBounds({10, 20, 90, 40});
  press(*m);
  EXPECT_EQ(p.opened, 1);
  EXPECT_EQ(p.where, Point(10, 40));
  EXPECT_TRUE(m->popupClosed());
  press(*m);
  EXPECT_EQ(p.opened, 1);
  press(*m);
  EXPECT_EQ(p.opened, 2);
  press(*m, 3);  // the right button opens only with IconRight
  m->focusLost();
  press(*m);
  EXPECT_EQ(p.opened, 3);
  auto right = KVLib::makeRef<Menu>(Menu::Items{item("A")}, 0, StyleFlags::IconRight);
  right->setRootFrame(fakeFrame());
  press(*right, 1);
  press(*right, 3);
  EXPECT_EQ(p.opened, 4);
}

TEST_F(MenuTest, LookupsByIdValueAndText) {
  auto deep = submenu({item("d", 5), item("e", 6)}, "S");
  auto m = KVLib::makeRef<Menu>(Menu::Items{item("a", 1), deep, item("f", 5)}, 0, 0);
  EXPECT_EQ(m->itemById(5), deep->submenu->items()[0].get());
  EXPECT_EQ(m->itemById(9), nullptr);
  m->remove(6);
  EXPECT_EQ(deep->submenu->items().size(), 1u);

  Menu::Items numbers;
  for (std::int64_t i = 1; i <= 3; ++i) numbers.push_back(KVLib::makeRef<Item>(Value(i)));
  auto n = KVLib::makeRef<Menu>(numbers, 0, 0);
  EXPECT_FALSE(n->findItem(Value(std::string("2")), false));
  EXPECT_EQ(n->findItem(Value(std::string("2")), true).get(), n->items()[1].get());
  EXPECT_EQ(n->findItem(Value(std::int64_t(2)), false).get(), n->items()[1].get());
  EXPECT_EQ(n->firstOf([](Item*) -> Item* { return nullptr; }), nullptr);
  auto empty = KVLib::makeRef<Menu>(0u);
  int calls = 0;
  EXPECT_EQ(empty->firstOf([&](Item* i) { return ++calls, i; }), nullptr);
  EXPECT_EQ(calls, 0);
  // An empty value finds the first empty entry at any depth.
  auto holes = KVLib::makeRef<Menu>(Menu::Items{item("a"), submenu({item("b"), KVLib::makeRef<Item>()}, "S")}, 0, 0);
  EXPECT_EQ(holes->findByValue(Value()), holes->items()[1]->submenu->items()[1].get());
}

TEST_F(MenuTest, NoPresenterMeansNoMenu) {
  auto m = KVLib::makeRef<Menu>(Menu::Items{item("A")}, 0, 0);
  m->setRootFrame(fakeFrame());
  EXPECT_THROW(
      try { m->showPopup(); } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not create menu");
        throw;
      },
      std::runtime_error);
  EXPECT_EQ(m->selectedItem(), nullptr);
  Presenter p;
  // A menu inside its own submenu cannot be built either.
  auto self = KVLib::makeRef<Menu>(Menu::Items{item("A")}, 0, 0);
  self->addSubmenu(self, Value(std::string("loop")));
  self->setRootFrame(fakeFrame());
  EXPECT_THROW(self->showPopup(), std::runtime_error);
  EXPECT_EQ(p.opened, 0);
  self->removeAll();  // breaks the cycle of references
}

TEST_F(MenuTest, LabelValueReachesEveryDescendantOnce) {
  struct Seen : Component {
    std::vector<int>* order;
    Seen(int id, std::vector<int>* o) : Component(id), order(o) {}
    void notify(const Event::Object<Component>& e) override {
      if (e.tag == Tags::labelValue) order->push_back(id());
      Component::notify(e);
    }
  };
  std::vector<int> order;
  auto top = KVLib::makeRef<Seen>(1, &order);
  top->add(KVLib::makeRef<Seen>(2, &order));
  top->add(KVLib::makeRef<Seen>(3, &order));
  auto m = KVLib::makeRef<Menu>(KVLib::Ref<Component>(top), 0u);
  m->select(nullptr);
  MenuSelectEvent e;
  e.source = m.get();
  e.tag = Tags::menuSelect;
  m->notify(e);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The tracker alone: [A, -, B(disabled), Sub[x, y], C]
struct TrackerTest : ::testing::Test {
  TrackerTest() {
    auto add = [](PopupMenu& m, const char* c, int id) -> PopupMenu::Entry& {
      PopupMenu::Entry e;
      e.caption = c;
      e.identifier = id;
      m.entries.push_back(std::move(e));
      return m.entries.back();
    };
    add(root, "A", 0);
    add(root, "-", 0).separator = true;
    add(root, "B", 2).disabled = true;
    auto& s = add(root, "Sub", 3);
    s.submenu = std::make_unique<PopupMenu>();
    add(*s.submenu, "x", 5);
    add(*s.submenu, "y", 6);
    add(root, "C", 4);
  }
  PopupMenu root;
};

TEST_F(TrackerTest, KeysSkipAndNest) {
  using K = MenuTracker::Key;
  MenuTracker t(root);
  t.key(K::down);
  EXPECT_EQ(t.levels()[0].highlighted, 0u);
  t.key(K::down);  // past the separator and the disabled entry
  EXPECT_EQ(t.levels()[0].highlighted, 3u);
  t.key(K::right);
  ASSERT_EQ(t.levels().size(), 2u);
  EXPECT_EQ(t.levels()[1].highlighted, 0u);
  t.key(K::up);  // wraps
  EXPECT_EQ(t.levels()[1].highlighted, 1u);
  t.key(K::left);
  EXPECT_EQ(t.levels().size(), 1u);
  t.key(K::down);
  t.key(K::down);  // wraps to A
  EXPECT_EQ(t.levels()[0].highlighted, 0u);
  t.key(K::enter);
  EXPECT_TRUE(t.done());
  EXPECT_EQ(t.chosen(), 0);

  MenuTracker esc(root);
  esc.key(K::up);
  EXPECT_EQ(esc.levels()[0].highlighted, 4u);
  esc.key(K::up);
  esc.key(K::enter);  // on the submenu: opens it
  EXPECT_EQ(esc.levels().size(), 2u);
  esc.key(K::escape);
  EXPECT_FALSE(esc.done());
  esc.key(K::escape);
  EXPECT_TRUE(esc.done());
  EXPECT_FALSE(esc.chosen());
}

TEST_F(TrackerTest, PointerHoverReleaseAndOutsidePress) {
  MenuTracker t(root);
  t.hover(0, 2);  // disabled: no highlight
  EXPECT_FALSE(t.levels()[0].highlighted);
  t.hover(0, 3);
  t.rested(MenuTracker::hoverDelayMs - 1);
  EXPECT_EQ(t.levels().size(), 1u);
  t.rested(1);
  ASSERT_EQ(t.levels().size(), 2u);
  t.hover(1, 1);
  t.hover(0, 3);  // back on the opener: the submenu stays
  EXPECT_EQ(t.levels().size(), 2u);
  t.release(0, 3);  // a submenu entry is not chosen
  EXPECT_FALSE(t.done());
  t.hover(0, 4);  // another entry closes it
  EXPECT_EQ(t.levels().size(), 1u);
  t.release(0, 2);  // disabled
  EXPECT_FALSE(t.done());
  t.release(0, 4);
  EXPECT_EQ(t.chosen(), 4);

  MenuTracker out(root);
  out.pressOutside();
  EXPECT_TRUE(out.done());
  EXPECT_FALSE(out.chosen());
  // Submenus open to the left when the desktop has no room on the right.
  const Rect desktop(0, 0, 1000, 800);
  EXPECT_EQ(MenuTracker::placeSubmenu({100, 50, 200, 72}, {150, 100}, desktop), Point(200, 50));
  EXPECT_EQ(MenuTracker::placeSubmenu({800, 750, 950, 772}, {150, 100}, desktop), Point(650, 700));
}

TEST_F(MenuTest, ViewPaintsTheHighlightAndGreyText) {
  PopupMenu m;
  for (const char* c : {"One", "Two"}) {
    PopupMenu::Entry e;
    e.caption = c;
    m.entries.push_back(std::move(e));
  }
  m.entries[1].grayed = true;
  MenuView v(m);
  Graphics g(v.size(), 0, Point(1, 1));
  {
    Graphics::DrawScope d(g);
    v.paint(g, 0);
  }
  const Rect r0 = v.entryRect(0);
  auto bg = at(g, r0.x2 - 2, r0.y1 + 2);
  EXPECT_EQ(bg.b, 204);  // highlight blue
  auto plain = at(g, v.entryRect(1).x2 - 2, v.entryRect(1).y1 + 2);
  EXPECT_EQ(plain.b, 246);
  EXPECT_EQ(v.entryAt({r0.x1 + 1, r0.y1 + 1}), 0u);
  EXPECT_FALSE(v.entryAt({-1, -1}));
}

} // namespace

namespace {

TEST_F(MenuTest, KeysAndFocusOpenThePopup) {
  Presenter p;
  auto m = KVLib::makeRef<Menu>(Menu::Items{item("A")}, 0, StyleFlags::PopupOnFocus);
  m->setRootFrame(fakeFrame());
  EXPECT_TRUE(m->isFocusable());
  for (std::uint8_t special : {std::uint8_t(4), std::uint8_t(19)}) {
    KeyEvent e;
    e.source = m.get();
    e.tag = KeyEvent::Down;
    e.key.special = special;
    Component::dispatchShortcut(m.get(), e);
    EXPECT_TRUE(e.handled);
  }
  EXPECT_EQ(p.opened, 2);
  m->focusGained();
  EXPECT_EQ(p.opened, 3);
  // ReadOnly: passive, no keys.
  auto passive = KVLib::makeRef<Menu>(Menu::Items{item("A")}, 0, StyleFlags::ReadOnly);
  passive->setRootFrame(fakeFrame());
  EXPECT_FALSE(passive->isFocusable());
  KeyEvent e;
  e.source = passive.get();
  e.tag = KeyEvent::Down;
  e.key.special = 4;
  Component::dispatchShortcut(passive.get(), e);
  EXPECT_FALSE(e.handled);
  EXPECT_EQ(p.opened, 3);
  // Detached menus open nothing.
  auto loose = KVLib::makeRef<Menu>(Menu::Items{item("A")}, 0, 0);
  EXPECT_FALSE(loose->showPopup());
  EXPECT_EQ(p.opened, 3);
}

} // namespace

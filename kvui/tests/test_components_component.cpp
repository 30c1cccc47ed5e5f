/*
 * Tests what a component tree does when it is built, changed, laid out and taken apart. Probes
 * write the hooks they receive into one shared log, and many tests compare that log as a whole,
 * which fixes the order of the calls as well as their number. The fixture builds the same six
 * probes for each test and then clears the log, so that it holds just what the operation under
 * test causes. Tests that attach the tree to the fake frame detach it again before they end.
 */
#include <kvui/components/component.h>
#include <kvui/components/frame.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace KVUi;
using KVLib::Ref;

namespace {

using Log = std::vector<std::string>;

// Records the hooks of the tree operations as "name:id[:other]".
class Probe : public Component {
public:
  Probe(int id, Log* log) : Component(id), m_log(log) {}
  ~Probe() override = default;
  void resized() override { note("resized"); }
  void addedTo(Component* p) override { note("addedTo", p); }
  void removedFrom(Component* p) override { note("removedFrom", p); }
  void onAttached(Component* p) override { note("attached", p); }
  void onDetached(Component* p) override { note("detached", p); }
  void childAdded(Component* c, const std::any&) override { note("childAdded", c); }
  void childRemoving(Component* c, std::size_t) override { note("childRemoving", c); }
  void doPack() override { note("doPack"); }
  void repaint() override { note("repaint"); }
  void scrollRectToVisible(const Rect&) override { note("scroll"); }
  // Counts its calls, which lets a test tell a cached size from one computed anew.
  Size computeMinimalSize() override { ++computed; return {10, 5}; }
  int computed = 0;

private:
  // A null log silences the probe. The other id is left out when there is no other component, so
  // attaching the root reads "attached:1" and attaching its child "attached:2:1".
  void note(const char* what, Component* other = nullptr) {
    if (!m_log) return;
    std::string s = std::string(what) + ":" + std::to_string(id());
    if (other) s += ":" + std::to_string(other->id());
    m_log->push_back(s);
  }
  Log* m_log;
};

// A frame that is never opened: the trees under test only borrow its hooks.
Frame* fakeFrame() {
  // Created on the first call and never deleted. Every call returns the same pointer, so tests can
  // compare a component's frame with it.
  static Frame* const frame = new Frame();
  return frame;
}

struct ComponentTree : ::testing::Test {
  // 1 ( 2 ( 4 5 ) 3 ( 6 ) )
  Log log;
  // Declared after the log and therefore destroyed before it, so probes can still write to the log
  // while the tree goes down. The raw pointers below own nothing and are valid only while
  // something holds their probes.
  Ref<Probe> root = KVLib::makeRef<Probe>(1, &log);
  Probe* p2 = nullptr;
  Probe* p3 = nullptr;
  Probe* p4 = nullptr;
  Probe* p5 = nullptr;
  Probe* p6 = nullptr;
  void SetUp() override {
    // add returns the inserted component as a Component pointer; the cast down is valid because
    // the object was made as a Probe.
    p2 = static_cast<Probe*>(root->add(KVLib::makeRef<Probe>(2, &log)));
    p3 = static_cast<Probe*>(root->add(KVLib::makeRef<Probe>(3, &log)));
    p4 = static_cast<Probe*>(p2->add(KVLib::makeRef<Probe>(4, &log)));
    p5 = static_cast<Probe*>(p2->add(KVLib::makeRef<Probe>(5, &log)));
    p6 = static_cast<Probe*>(p3->add(KVLib::makeRef<Probe>(6, &log)));
    // Drops the entries made by building the tree.
    log.clear();
  }
  std::vector<int> ids(const Component* c) const {
    std::vector<int> v;
    for (auto& k : c->children()) v.push_back(k->id());
    return v;
  }
};

TEST(Component, Defaults) {
  Component c(7);
  EXPECT_EQ(c.flags(), 0xC21u);
  EXPECT_EQ(c.nameOf(), "component");
  EXPECT_EQ(c.id(), 7);
  EXPECT_EQ(c.dragButton(), 1);
  EXPECT_EQ(c.opacity(), 1.0f);
  EXPECT_FALSE(c.hasChildren());
  EXPECT_EQ(c.firstChild(), nullptr);
  // No background: 0 x 0 both ways.
  EXPECT_EQ(c.minimalSize(), Size());
  EXPECT_EQ(c.preferredSize(), Size());
}

// The adjustment is limited to -128 to 127 and lives in bits 12 to 19 of the flags. The low twelve
// bits must keep their defaults and nothing may appear from bit 20 up, so a stored -1 must not
// spread its sign into the higher bits.
TEST(Component, WeightAdjustClampsAndKeepsOtherBits) {
  struct Case { int in; int stored; };
  for (Case k : {Case{200, 127}, Case{-500, -128}, Case{-1, -1}, Case{5, 5}, Case{0, 0}}) {
    Component c;
    c.setWeightAdjust(k.in);
    EXPECT_EQ(c.weightAdjust(), k.stored) << k.in;
    EXPECT_EQ(c.flags() & 0xFFFu, 0xC21u) << k.in;
    EXPECT_EQ(c.flags() >> 20, 0u) << k.in;
  }
}

TEST(Component, PrintsSelector) {
  Component c;
  c.setStyleType("pane");
  c.addStyleClass("ui-pane");
  std::ostringstream os;
  os << c;
  EXPECT_EQ(os.str(), "{pane.ui-pane}");
  c.setStyleId("main");
  // Setting the classes replaces the earlier "ui-pane", and the repeated "wide" is kept once.
  c.setStyleClasses({"wide", "wide"});
  os.str("");
  os << c;
  EXPECT_EQ(os.str(), "{pane#main.wide}");
}

TEST_F(ComponentTree, InsertRefusals) {
  Component other;
  EXPECT_THROW(root->add(Ref<Component>()), std::invalid_argument);
  try {
    root->addBefore(KVLib::makeRef<Probe>(9, &log), &other, true);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "not child component");
  }
  EXPECT_EQ(ids(root.get()), (std::vector<int>{2, 3}));
  // A cycle: an ancestor inserted below its descendant.
  EXPECT_THROW(p4->add(Ref<Component>(root)), std::invalid_argument);
  EXPECT_THROW(p2->add(Ref<Component>(p2)), std::invalid_argument);
  // A refused insertion leaves the tree as it was: 4 still belongs to 2.
  EXPECT_EQ(p4->parent(), p2);
  // An attached component cannot join a second parent.
  root->setRootFrame(fakeFrame());
  auto other2 = KVLib::makeRef<Probe>(8, nullptr);
  try {
    other2->add(Ref<Component>(p4));
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "bad component");
  }
  root->setRootFrame(nullptr);
}

TEST_F(ComponentTree, InsertOrderAndHooks) {
  // The new child goes in front of 3, so the order is 2, 9, 3. The child hears of its parent
  // before the parent hears of the child, and no attach hook runs because the tree has no frame.
  auto* n = root->addBefore(KVLib::makeRef<Probe>(9, &log), p3, false);
  EXPECT_EQ(ids(root.get()), (std::vector<int>{2, 9, 3}));
  EXPECT_EQ(n->parent(), root.get());
  EXPECT_EQ(log, (Log{"addedTo:9:1", "childAdded:1:9"}));
}

TEST_F(ComponentTree, DetachedReinsertionMovesTheChild) {
  p3->add(Ref<Component>(p4));
  EXPECT_EQ(ids(p2), (std::vector<int>{5}));
  EXPECT_EQ(ids(p3), (std::vector<int>{6, 4}));
  EXPECT_EQ(p4->parent(), p3);
  // The old parent is told while the child is leaving, and the removal is complete before the
  // insertion begins.
  EXPECT_EQ(log, (Log{"childRemoving:2:4", "removedFrom:4:2", "addedTo:4:3", "childAdded:3:4"}));
  // Within the same parent: moved before its sibling.
  p3->addBefore(Ref<Component>(p4), p6, false);
  EXPECT_EQ(ids(p3), (std::vector<int>{4, 6}));
}

TEST_F(ComponentTree, AttachParentsFirstDetachChildrenFirst) {
  root->setRootFrame(fakeFrame());
  EXPECT_TRUE(p6->isAttached());
  EXPECT_EQ(p6->frame(), fakeFrame());
  EXPECT_EQ(log, (Log{"attached:1", "attached:2:1", "attached:4:2", "attached:5:2", "attached:3:1", "attached:6:3"}));
  log.clear();
  // Keeps 2 and the children below it alive after the tree lets go of them.
  Ref<Component> keep(p2);
  root->remove(p2, false);
  // The parent is notified first. Then the subtree detaches from the leaves up, 4 and 5 before 2,
  // and removedFrom comes last, when the whole subtree has lost its frame.
  EXPECT_EQ(log, (Log{"childRemoving:1:2", "detached:4:2", "detached:5:2", "detached:2:1", "removedFrom:2:1"}));
  root->setRootFrame(nullptr);
}

TEST_F(ComponentTree, RemoveAllAndRemove) {
  Ref<Component> keep2(p2);
  root->setRootFrame(fakeFrame());
  log.clear();
  root->remove(p3, true);
  EXPECT_EQ(std::count(log.begin(), log.end(), "repaint:1"), 0);
  root->removeAll();
  EXPECT_FALSE(root->hasChildren());
  EXPECT_EQ(keep2->parent(), nullptr);
  EXPECT_FALSE(keep2->isAttached());
  // The raw p4 is still valid here because keep2 holds 2, and 2 keeps its own children when it is
  // removed from the root.
  EXPECT_FALSE(p4->isAttached());
  EXPECT_EQ(log.back(), "repaint:1");
  root->setRootFrame(nullptr);
}

TEST_F(ComponentTree, Replace) {
  // The replacement takes the place of 2, giving 9, 3 rather than 3, 9. The test holds no
  // reference to 2, so p2 is not used after this.
  auto* n = root->replace(KVLib::makeRef<Probe>(9, &log), p2);
  EXPECT_EQ(ids(root.get()), (std::vector<int>{9, 3}));
  EXPECT_EQ(n->parent(), root.get());
  // With null as the component to replace, the new one is appended.
  EXPECT_EQ(root->replace(KVLib::makeRef<Probe>(10, &log), nullptr)->id(), 10);
  EXPECT_EQ(ids(root.get()), (std::vector<int>{9, 3, 10}));
  Component stranger;
  EXPECT_THROW(root->replace(KVLib::makeRef<Probe>(11, &log), &stranger), std::invalid_argument);
  EXPECT_THROW(root->replace(Ref<Component>(), p3), std::invalid_argument);
}

TEST_F(ComponentTree, FindAndAncestry) {
  EXPECT_EQ(root->find(1), root.get());
  // findDescendant leaves out the component it starts from, while find includes it; findChild
  // looks at direct children only.
  EXPECT_EQ(root->findDescendant(1), nullptr);
  EXPECT_EQ(root->find(6), p6);
  EXPECT_EQ(root->findChild(6), nullptr);
  EXPECT_EQ(root->findChild(3), p3);
  EXPECT_TRUE(isInside(p4, root.get()));
  EXPECT_TRUE(isInside(p4, p4));
  EXPECT_FALSE(isInside(p4, p3));
  EXPECT_FALSE(isInside(p4, nullptr));
  EXPECT_TRUE(isAncestorOf(p2, p5));
  EXPECT_FALSE(isAncestorOf(nullptr, p5));
  EXPECT_FALSE(isAncestorOf(p5, p2));
}

TEST_F(ComponentTree, FocusOrder) {
  for (Probe* p : {p2, p4, p5, p6}) p->setFocusable(true);
  // Leaves 4, 5 and 6 as the stops. Components 1 and 3 were never made focusable, so the walk
  // passes through them without stopping.
  p2->setFocusable(false);
  struct Case { Component* from; bool backward; Component* to; };
  Case cases[] = {
      {p4, false, p5}, {p5, false, p6},  // up to the grandparent, on to the next subtree
      {p6, false, p4},                    // wraps to the first
      {p4, true, p6},                     // wraps to the last
      {p6, true, p5}, {p5, true, p4},
      {root.get(), false, p4}, {root.get(), true, p6},
  };
  for (auto& k : cases) EXPECT_EQ(k.from->nextFocus(k.backward), k.to) << k.from->id() << k.backward;
  // A component is tried before its children, in both directions; its children are then skipped.
  p2->setFocusable(true);
  EXPECT_EQ(p6->nextFocus(false), p2);
  // Going back from 3 reaches its sibling 2 first and stops there, without looking at 4 and 5
  // below it.
  EXPECT_EQ(p3->nextFocus(true), p2);
  // Disabled or not traversable: passed over.
  p2->setEnabled(false);
  p4->setFocusTraversable(false);
  // The search wraps from 6 to the start. The disabled 2 is passed over but its children are still
  // tried: 4 is not traversable, so 5 is found.
  EXPECT_EQ(p6->nextFocus(false), p5);
  EXPECT_TRUE(p6->focusNext(false));
  for (Probe* p : {p2, p4, p5, p6}) p->setFocusable(false);
  // With no candidate left the result is null, not the starting component.
  EXPECT_EQ(p6->nextFocus(false), nullptr);
  EXPECT_FALSE(p6->focusNext(false));
}

TEST_F(ComponentTree, BoundsPackingAndSizeNotices) {
  // A detached component packs inside setBounds; the parent hears of the change.
  p4->setBounds({0, 0, 10, 10});
  EXPECT_EQ(log, (Log{"resized:4", "doPack:4"}));
  EXPECT_TRUE(p4->isPacked());
  log.clear();
  // Same rectangle: nothing.
  p4->setBounds({0, 0, 10, 10});
  EXPECT_TRUE(log.empty());
  // Only moved: stays packed, no new pack.
  p4->setBounds({5, 5, 15, 15});
  // The rectangle moved by 5 in both directions but is still 10 x 10, so the layout stays valid.
  EXPECT_EQ(log, (Log{"resized:4"}));
  EXPECT_TRUE(p4->isPacked());
  log.clear();
  // Attached: resizing clears the packed bit and waits for painting.
  root->setRootFrame(fakeFrame());
  log.clear();
  // 2 has to be packed before the child is resized, or there would be no packed state for the
  // notice to clear. The hooks this causes are dropped from the log.
  p2->pack();
  log.clear();
  p4->setBounds({5, 5, 25, 25}, false);
  EXPECT_FALSE(p4->isPacked());
  // The parent was packed: it recomputes and repaints.
  EXPECT_EQ(log, (Log{"resized:4", "repaint:2"}));
  EXPECT_FALSE(p2->isPacked());
  root->setRootFrame(nullptr);
}

TEST_F(ComponentTree, PendingScrollWaitsForVisibility) {
  class Scrolling : public Probe {
  public:
    using Probe::Probe;
    // Makes the protected flag reachable for the test.
    void pend() { setFlag(ScrollPending, true); }
  };
  auto* s = static_cast<Scrolling*>(p2->add(KVLib::makeRef<Scrolling>(9, &log)));
  s->pend();
  s->setVisible(false);
  log.clear();
  // The rectangle is still the empty one, yet the call looks at the pending scroll. While the
  // component is hidden nothing is sent and the flag stays set.
  s->setBounds({}, false);
  EXPECT_TRUE(log.empty());
  s->setVisible(true);
  log.clear();
  s->setBounds({}, false);
  // The request goes to the parent, 2, and clears the flag, so the same call stays silent the next
  // time.
  EXPECT_EQ(log, (Log{"scroll:2"}));
  log.clear();
  s->setBounds({}, false);
  EXPECT_TRUE(log.empty());
}

TEST_F(ComponentTree, RecomputeClimbsToTheRoot) {
  // Packs the path from 1 down to 4 and fills the size caches, so that the recompute has something
  // to invalidate at each level.
  for (Probe* p : {root.get(), p2, p4}) {
    p->pack();
    p->minimalSize();
  }
  int before = root->computed;
  log.clear();
  p4->send(Tags::recompute);
  EXPECT_FALSE(root->isPacked());
  EXPECT_FALSE(p2->isPacked());
  // Both ancestors lose their packed state, but a single repaint is asked for, at the root.
  EXPECT_EQ(log, (Log{"repaint:1"}));
  root->minimalSize();
  EXPECT_EQ(root->computed, before + 1);
  // Cached until the next recompute.
  root->minimalSize();
  EXPECT_EQ(root->computed, before + 1);
}

TEST_F(ComponentTree, StateChangesNotifyOnlyOnChange) {
  p4->setEnabled(true);
  p4->setVisible(true);
  EXPECT_TRUE(log.empty());
  p4->setEnabled(false);
  EXPECT_EQ(log, (Log{"repaint:4"}));
  log.clear();
  p4->setVisible(false);
  // Hiding 4 ends with a repaint of the root, whereas disabling it repainted 4 itself.
  EXPECT_EQ(log.back(), "repaint:1");
}

TEST(Component, DestructionDismantlesChildrenKeptElsewhere) {
  Log log;
  auto root = KVLib::makeRef<Probe>(1, &log);
  Ref<Component> child(root->add(KVLib::makeRef<Probe>(2, nullptr)));
  Ref<Component> grandchild(child->add(KVLib::makeRef<Probe>(3, nullptr)));
  // Drops the last reference to the root. The child is still held by the test, but it is cut from
  // its parent and loses its own children too, so the grandchild ends up without a parent.
  root = nullptr;
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_FALSE(child->hasChildren());
  EXPECT_EQ(grandchild->parent(), nullptr);
  EXPECT_FALSE(child->isAttached());
}

TEST(Component, AttachmentsReleasedInOrder) {
  Log log;
  struct Noting : Binding {
    Noting(Log* l, std::string n) : log(l), name(std::move(n)) {}
    void attach(Component*, std::size_t entry) override { log->push_back("attach " + name + std::to_string(entry)); }
    void release(Component*) noexcept override { log->push_back("release " + name); }
    Log* log;
    std::string name;
  };
  {
    Component c;
    c.addBinding(KVLib::makeRef<Noting>(&log, "a"));
    // The pointer is null, but a shared_ptr made with a deleter runs it when the last owner goes,
    // which makes the release visible in the log.
    c.keepAlive(std::shared_ptr<void>(nullptr, [&](void*) { log.push_back("kept"); }));
    c.addBinding(KVLib::makeRef<Noting>(&log, "b"));
  }
  // Bindings and kept objects share one numbering: the kept object takes entry 1, so b is attached
  // as 2. They are released in the order they were added, not in reverse.
  EXPECT_EQ(log, (Log{"attach a0", "attach b2", "release a", "kept", "release b"}));
}

TEST(Component, Tooltips) {
  Component c;
  c.setBounds({1, 2, 3, 4});
  Rect anchor;
  EXPECT_EQ(c.tooltip({}, anchor), "");
  c.setTooltip(std::string("Cutoff"));
  EXPECT_EQ(c.tooltip({}, anchor), "Cutoff");
  // The anchor handed back is the component's own bounds.
  EXPECT_EQ(anchor, Rect(1, 2, 3, 4));
}

} // namespace

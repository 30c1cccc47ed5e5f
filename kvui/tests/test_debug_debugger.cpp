// The component inspector without a window: its tree model over a component tree, the expansion
// memory, the guide-line painter and the style report's text and attribute ranges.
#include <kvui/debug/debugger.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/fader.h>

#include "controltest.h"
#include "fonttest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

using DebuggerTest = FontTest;

// A small tree: frame holds a and b, and a holds c. The three plain pointers are good only as long
// as frame keeps the tree alive.
struct Inspected {
  Inspected() : frame(KVLib::makeRef<Frame>()) {
    a = frame->add(KVLib::makeRef<Component>(1));
    b = frame->add(KVLib::makeRef<Fader>(testModel(0, 10, 5)));
    c = a->add(KVLib::makeRef<Component>(3));
    frame->setBounds({0, 0, 200, 100});
    a->setBounds({10, 10, 60, 60});
    c->setBounds({5, 5, 15, 25});
  }
  KVLib::Ref<Frame> frame;
  Component *a, *b, *c;
};

// Tree values hold a const Component*, hence the casts where a test builds one from a Component*.
const Component* of(const Value& v) { return *v.get<const Component*>(); }

TEST_F(DebuggerTest, ModelWalksTheComponentTree) {
  Inspected t;
  Debugger::Model m(t.frame.get());
  EXPECT_EQ(of(m.root()), t.frame.get());
  EXPECT_EQ(m.childCount(m.root()), 2u);
  EXPECT_EQ(of(m.child(m.root(), 1)), t.b);
  EXPECT_EQ(m.indexOfChild(m.root(), Value(static_cast<const Component*>(t.b))), 1u);
  // c is a grandchild, so it is not found; the answer for that is the largest uint64_t.
  EXPECT_EQ(m.indexOfChild(m.root(), Value(static_cast<const Component*>(t.c))), std::uint64_t(-1));
  EXPECT_TRUE(m.isLeaf(Value(static_cast<const Component*>(t.c))));
  EXPECT_FALSE(m.isEditable(nullptr));
  // A value that holds no component is refused, not treated as a node without children.
  EXPECT_THROW(m.childCount(Value(std::int64_t(1))), std::bad_cast);
  try {
    m.child(m.root(), 2);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  const TreePath p = Debugger::pathOf(t.c);
  ASSERT_TRUE(p);
  // The path runs frame, a, c, so two steps up from c is the frame.
  EXPECT_EQ(p->depth(), 3u);
  EXPECT_EQ(of(p->parent()->parent()->value()), t.frame.get());
  EXPECT_FALSE(Debugger::pathOf(nullptr));

  Debugger::Expanded x;
  EXPECT_FALSE(x.isExpanded(p));
  x.setExpanded(p->parent(), true);
  x.setExpanded(p, false);
  EXPECT_TRUE(x.isExpanded(Debugger::pathOf(t.a)));  // by component, not by path object
  EXPECT_FALSE(x.isExpanded(p));
  EXPECT_FALSE(x.isExpanded(nullptr));
  // A path around a plain number has no component to remember, so it throws.
  EXPECT_THROW(x.setExpanded(TreePathElem::make({Value(1)}), true), std::bad_cast);
}

TEST_F(DebuggerTest, PainterDrawsGuidesAcrossTheFrame) {
  Inspected t;
  Debugger::Painter p(t.frame.get());
  p.setComponent(t.c);
  Graphics g(200, 100, 0, Point(1, 1));
  {
    Graphics::DrawScope d(g);
    // Starts fully transparent, so inkBox finds the guide lines alone.
    g.clear(Color(0, 0, 0, 0));
    p.paintOverlay(g, Rect(0, 0, 200, 100), *t.frame);
  }
  // c is at (15, 15)-(25, 35) in the frame: lines run the whole width and height.
  const Rect ink = inkBox(g);
  EXPECT_LE(ink.x1, 1);
  EXPECT_GE(ink.x2, 199);
  EXPECT_LE(ink.y1, 1);
  EXPECT_GE(ink.y2, 99);
  EXPECT_EQ(p.pen().brush->color(), Color(255, 0, 255));
  p.setComponent(nullptr);
  EXPECT_EQ(p.component(), nullptr);
}

TEST_F(DebuggerTest, ReportTextAndRanges) {
  Inspected t;
  // The details are filled in by hand, so the expected text does not depend on what a skin
  // contains.
  Skin::Details first;
  first.selector = "fader.ui-fader";
  Skin::RuleDetails rule;
  rule.source = "builtin.skin";
  rule.line = 12;
  rule.selector = "fader";
  // position stands here twice and background once, while properties lists position alone as
  // taken; the range checks below rest on this text.
  rule.text = "fader { position: 2/2; background: x; position: 3/3; }";
  rule.properties = {"position"};
  first.rules.push_back(rule);
  // The same text with a selector that does not occur in it, so no selector can be marked there.
  Skin::RuleDetails other = rule;
  other.selector = "nowhere";
  first.rules.push_back(other);
  first.defaults[0].emplace("font", "normal 11");
  // The index into defaults picks the state: 0 is written as *, 3 as *:over:active.
  first.defaults[3].emplace("frame", "1");
  first.defaults[3].emplace("frame", "2");
  Skin::Details second;
  second.selector = ".ui-fader-handle";
  // Turned off so that the report has a state of each kind: the mark before visible differs from
  // the one before enabled.
  t.b->setVisible(false);
  const Debugger::Styled r = Debugger::reportFor(*t.b, {first, second});
  const std::string& s = r.text;
  EXPECT_EQ(s.rfind("fader.ui-fader\n\n", 0), 0u);
  EXPECT_NE(s.find("\xC3\xBE enabled\n"), std::string::npos);
  EXPECT_NE(s.find("\xC3\xBD visible\n"), std::string::npos);
  EXPECT_NE(s.find("\n\nbuiltin.skin:12\n\nfader { position"), std::string::npos);
  EXPECT_NE(s.find("\n<component defaults>\n\n* {\n   font: normal 11;\n}\n"), std::string::npos);
  EXPECT_NE(s.find("\n*:over:active {\n   frame:"), std::string::npos);
  EXPECT_NE(s.find("\n\n\xC3\x98.ui-fader-handle\n"), std::string::npos);
  // Finds the nth mention of the text, counted from 0, and answers the attribute of a range that
  // covers exactly that mention. 0 means there is none; if several ranges match, the last one
  // counts.
  auto attributeAt = [&](const std::string& what, std::size_t nth = 0) {
    std::size_t at = s.find(what);
    for (std::size_t i = 0; i < nth; ++i) at = s.find(what, at + 1);
    int found = 0;
    for (const auto& x : r.ranges)
      if (x.begin == at && x.end == at + what.size()) found = x.attribute;
    return found;
  };
  EXPECT_EQ(attributeAt("fader.ui-fader"), 5);
  EXPECT_EQ(attributeAt("builtin.skin:12"), 3);
  EXPECT_EQ(attributeAt("position", 0), 7);    // taken: the first mention only
  EXPECT_EQ(attributeAt("background", 0), 4);  // not taken
  EXPECT_EQ(attributeAt("position", 1), 4);
  EXPECT_EQ(attributeAt("visible"), 2);
  // The selector of the first rule is marked; the second's is not in its text.
  int selectors = 0;
  for (const auto& x : r.ranges) selectors += x.attribute == 6 && s.substr(x.begin, x.end - x.begin) == "fader";
  EXPECT_EQ(selectors, 1);
}

TEST_F(DebuggerTest, SelectionBuildsTheReportAndShowModeHighlights) {
  Inspected t;
  auto d = KVLib::makeRef<Debugger>(t.frame.get());
  EXPECT_EQ(d->report().text(), "");
  // Set before the selection, because the report is built when the selection changes.
  t.frame->setSkin(LookAndFeel::skin());
  d->showButton().setSelected(true);
  EXPECT_EQ(d->painter().component(), nullptr);  // nothing selected: nothing highlighted
  const TreePath b = Debugger::pathOf(t.b);
  // Opens the frame's row first, so that b is showing in the tree when it is selected.
  d->tree().expandPath(b->parent());
  d->tree().selectPath(b, ListSelectionModel::Replace);
  // The show button is already on, so the painter follows the new selection without another click.
  EXPECT_EQ(d->painter().component(), t.b);
  EXPECT_EQ(d->report().text().rfind("fader.ui-fader", 0), 0u) << d->report().text();
  // Clearing the selection must empty the report again, not leave the last one standing.
  d->tree().treeSelection()->clearSelection();
  EXPECT_EQ(d->report().text(), "");
  d->showButton().setSelected(false);
  EXPECT_EQ(d->painter().component(), nullptr);
}

} // namespace

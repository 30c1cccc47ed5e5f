/*
 * Checks what a label shows, how large it wants to be and what it paints, using models and icons
 * of known content and size. Changes to a model reach the label through its listener and may lead
 * to a new layout, a dropped icon or an edit event. The later tests also cover what labels share
 * with other value widgets: binding, saved state and gestures. No test needs a real window; where
 * a frame matters, a fake one is set and taken away again.
 */
#include <kvui/widgets/label.h>

#include "fonttest.h"
#include "widgettest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

using LabelTest = FontTest;

// Counts its own re-layout requests.
struct CountingLabel : Label {
  using Label::Label;
  // Passes each event on after counting, so the label behaves as usual. Anything sent while the
  // base class is being constructed is not counted, as this override is not yet in force then.
  void notify(const Event::Object<Component>& e) override {
    if (e.tag == Tags::recompute) ++recomputes;
    Label::notify(e);
  }
  int recomputes = 0;
};

TEST_F(LabelTest, ConstructionAndText) {
  auto m = std::make_shared<Holder>(Value(std::string("Volume")));
  Label fromModel(m, 0, 0);
  EXPECT_EQ(fromModel.text(), "Volume");
  // The model still has its text; the flag keeps the label from taking it.
  Label noText(m, 0, StyleFlags::NoText);
  EXPECT_EQ(noText.text(), "");
  Label plain("Caption", 0, 0);
  EXPECT_EQ(plain.text(), "Caption");
  EXPECT_FALSE(plain.acceptsMouse());
  std::ostringstream os;
  os << plain;
  EXPECT_NE(os.str().find("label"), std::string::npos);
  EXPECT_NE(os.str().find("ui-label"), std::string::npos);
}

TEST_F(LabelTest, ModelChangesAskForRelayoutOnlyWhenTheSizeMoves) {
  struct Case {
    const char* name;
    std::uint64_t width;
    std::uint32_t flags;
    int recomputes;
    std::string text;
  };
  // From "a" to fourteen digits the text grows, so a label that follows it asks once. With a fixed
  // width of 8, or with NoText, the size does not depend on the text and no request may come.
  Case cases[] = {
      {"follows the text", 0, 0, 1, "12345678901234"},
      {"fixed width", 8, 0, 0, "12345678901234"},
      {"NoText", 0, StyleFlags::NoText, 0, ""},
  };
  for (auto& k : cases) {
    auto m = std::make_shared<Holder>(Value(std::string("a")));
    CountingLabel l(m, k.width, k.flags);
    m->setValue(Value(std::string("12345678901234")));
    EXPECT_EQ(l.recomputes, k.recomputes) << k.name;
    EXPECT_EQ(l.text(), k.text) << k.name;
    // Digits of equal width: the size stays, no new request.
    m->setValue(Value(std::string("98765432109876")));
    EXPECT_EQ(l.recomputes, k.recomputes) << k.name;
  }
}

TEST_F(LabelTest, MenuValueShowsAnIconThatTheNextModelChangeDrops) {
  auto m = std::make_shared<Holder>(Value(std::string("x")));
  Label l(m, 0, 0);
  auto icon = KVLib::makeRef<Sized>(16, 16);
  Value shown(std::string("Chosen"));
  LabelValueEvent e;
  e.tag = Tags::labelValue;
  // The event carries only a pointer, so the value has to live until notify returns.
  e.value = &shown;
  e.icon = icon;
  l.notify(e);
  EXPECT_EQ(l.text(), "Chosen");
  EXPECT_EQ(l.icon(), icon.get());
  // The shown value and icon last only until here: the model's next change puts its own text back
  // and clears the icon.
  m->setValue(Value(std::string("y")));
  EXPECT_EQ(l.icon(), nullptr);
  EXPECT_EQ(l.text(), "y");
  // The skin's icon comes back when the code's goes.
  auto skin = KVLib::makeRef<Sized>(8, 8);
  // The skin's icon and the code's are held separately. The code's wins while it is set, and
  // setting it to null uncovers the skin's.
  l.setStyleIcon(skin);
  l.setIcon(icon);
  EXPECT_EQ(l.icon(), icon.get());
  l.setIcon(nullptr);
  EXPECT_EQ(l.icon(), skin.get());
}

TEST_F(LabelTest, IconFrameFollowsTheNumber) {
  auto n = numberModel(0, 100, 0);
  Label l(n, KVLib::makeRef<Sized>(16, 16, 5), 0, 0);
  struct Case {
    std::int64_t number;
    std::uint32_t frame;
  };
  // Five frames are numbered 0 to 4, and the number is scaled to them and rounded: 12 gives 0.48
  // and so frame 0, 13 gives 0.52 and so frame 1.
  for (Case k : {Case{0, 0}, Case{100, 4}, Case{50, 2}, Case{12, 0}, Case{13, 1}}) {
    n->setNumber(k.number);
    // A number model change drops the code's icon; give it back.
    l.setIcon(KVLib::makeRef<Sized>(16, 16, 5));
    EXPECT_EQ(l.iconFrame(), k.frame) << k.number;
  }
}

TEST_F(LabelTest, IconPlacementCutsTheTextRectangle) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    Rect text, icon;
  };
  // Bounds 0,0,100,40; icon 16 x 16; insets 3.
  Case cases[] = {
      {"left by default", 0, {19, 0, 100, 40}, {3, 3, 19, 37}},
      {"two placement bits mean left", StyleFlags::IconTop | StyleFlags::IconRight, {19, 0, 100, 40}, {3, 3, 19, 37}},
      {"right", StyleFlags::IconRight, {0, 0, 81, 40}, {81, 3, 97, 37}},
      {"top", StyleFlags::IconTop, {0, 19, 100, 40}, {3, 3, 97, 19}},
      {"bottom", StyleFlags::IconBottom, {0, 0, 100, 21}, {3, 21, 97, 37}},
  };
  // On the right the icon begins at 100 - 3 - 16 = 81 and the text ends there; at the bottom it is
  // 40 - 3 - 16 = 21. Across that direction the icon fills the label between the insets, 3 to 37
  // or 3 to 97.
  for (auto& k : cases) {
    Label l("Text", KVLib::makeRef<Sized>(16, 16), 0, k.flags);
    l.setBounds({0, 0, 100, 40});
    Rect t, i;
    l.contentRects(t, i);
    EXPECT_EQ(t, k.text) << k.name;
    EXPECT_EQ(i, k.icon) << k.name;
  }
}

TEST_F(LabelTest, MinimalSizesWithIcons) {
  Label text("Text", 0, 0);
  const Size t = text.minimalSize();
  Label side("Text", KVLib::makeRef<Sized>(16, 30), 0, 0);
  // The icon with its insets takes 16 + 2 * 3 = 22 by 30 + 2 * 3 = 36. Side by side, text and icon
  // share one inset, hence the - 3, and the icon decides the height.
  EXPECT_EQ(side.minimalSize(), Size(t.w + 22 - 3, 36));
  Label stacked("Text", KVLib::makeRef<Sized>(16, 30), 0, StyleFlags::IconBottom);
  // Stacked, the heights add up less the shared inset, and the wider of the two decides the width.
  EXPECT_EQ(stacked.minimalSize(), Size(std::max(t.w, 22.0), t.h + 36 - 3));
  Label iconOnly("", KVLib::makeRef<Sized>(16, 30), 0, 0);
  // Empty text leaves only its two insets, 6, so the icon's 22 wins and no shared inset is taken
  // off.
  EXPECT_EQ(iconOnly.minimalSize(), Size(std::max(22.0, 6.0), 36));
  EXPECT_EQ(Label("x", 0, StyleFlags::ShrinkToFit).stretch(), 0);
  EXPECT_EQ(Label("x", 0, StyleFlags::Vertical).stretch(), 2);
  EXPECT_EQ(Label("x", 0, 0).stretch(), 1);
}

// Text wider than the label's room ends in an ellipsis there and is its whole text to a tooltip;
// a label of a fixed width shrinks its text instead, and one high enough wraps it whole.
TEST_F(LabelTest, TextTooWideIsCutAndToldWhole) {
  struct Case {
    const char* name;
    std::uint64_t textWidth;
    Rect bounds;
    bool cut;
  } cases[] = {
      {"too narrow", 0, {0, 0, 30, 20}, true},
      {"wide enough", 0, {0, 0, 200, 20}, false},
      {"fixed width shrinks", 3, {0, 0, 30, 20}, false},
      {"high enough to wrap", 0, {0, 0, 80, 80}, false},
  };
  for (const Case& k : cases) {
    Label l("Resample at once", k.textWidth, 0);
    l.setBounds(k.bounds);
    // The surface is as large as the label. The questions come after the paint, so they concern
    // the text as fitted to these bounds.
    Graphics g(k.bounds.size(), 0, Point(1, 1));
    {
      Graphics::DrawScope d(g);
      l.paintComponent(g);
    }
    EXPECT_EQ(l.isCut(), k.cut) << k.name;
    Rect anchor;
    EXPECT_EQ(l.cutText({5, 5}, anchor), k.cut ? "Resample at once" : "") << k.name;
    // Without a tooltip of its own the label offers the cut text as its tip, and nothing when the
    // text fits.
    EXPECT_EQ(l.tooltip({5, 5}, anchor), k.cut ? "Resample at once" : "")
        << k.name << ": the tip without one of its own";
    if (k.cut) {
      EXPECT_EQ(anchor, l.bounds()) << k.name;
    }
  }
  // A tooltip of its own stays the tip.
  Label own("Resample at once", 0, 0);
  own.setTooltip(std::string("Engine"));
  own.setBounds({0, 0, 30, 20});
  Graphics g(30, 20, 0, Point(1, 1));
  {
    Graphics::DrawScope d(g);
    own.paintComponent(g);
  }
  Rect anchor;
  // At 30 wide this text is cut too, as in the first case above, yet the label's own tip comes
  // first.
  EXPECT_EQ(own.tooltip({5, 5}, anchor), "Engine");
}

// A widget whose state is hover.
struct Hovered : Widget<> {
  std::uint8_t paintState() override { return 1; }
};

TEST_F(LabelTest, PaintsInTheStateOfTheWidgetAbove) {
  auto outer = KVLib::makeRef<Hovered>();
  outer->setBounds({0, 0, 100, 40});
  auto bg = KVLib::makeRef<Sized>(10, 10);
  auto* l = static_cast<Label*>(static_cast<Component&>(*outer).add(KVLib::makeRef<Label>("Text", 0, 0)));
  l->setBackground(bg);
  l->setBounds({0, 0, 100, 40});
  EXPECT_EQ(l->visualState(), 0); // detached: its own
  // Within a frame the label takes the state of the widget above it, here hover, so both are drawn
  // alike.
  outer->setRootFrame(fakeFrame());
  EXPECT_EQ(l->visualState(), 1);
  Graphics g(100, 40, 0, Point(1, 1));
  {
    Graphics::DrawScope d(g);
    l->paintComponent(g);
  }
  ASSERT_EQ(bg->painted.size(), 1u);
  // The inherited state also has to reach the background's painting, not just the label's answer.
  EXPECT_EQ(bg->painted[0].state, 1);
  outer->setRootFrame(nullptr);
}

TEST_F(LabelTest, ValueWidgetsBindAndSaveTheirModel) {
  auto m = std::make_shared<Holder>(Value(std::string("abc")));
  Label l(0);
  // Without a model there is nothing to save, and restoring is harmless: the bytes are dropped.
  EXPECT_FALSE(l.saveState().has_value());
  l.restoreState({'x'});
  l.setModel(m);
  // Setting the same model again must not register the label twice, or each change would be
  // handled twice.
  l.setModel(m);
  EXPECT_EQ(m->size(), 1u);
  EXPECT_EQ(*l.saveState(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  l.restoreState({'x', 'y'});
  EXPECT_EQ(m->value().toString(), "xy");

  using NumberWidget = ValueModelWidget<Component, NumberModel>;
  auto n = numberModel(-100, 100000, -2);
  NumberWidget w(n);
  // Numbers are saved as eight bytes in two's complement, lowest first, so -2 is 0xFE followed by
  // seven times 0xFF.
  EXPECT_EQ(*w.saveState(), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Fewer than eight bytes change nothing.
  w.restoreState({1, 2, 3});
  EXPECT_EQ(n->number(), -2);
  // 0x10 + 0x27 * 256 = 16 + 9984 = 10000; the ninth byte is ignored.
  w.restoreState({0x10, 0x27, 0, 0, 0, 0, 0, 0, 9});
  EXPECT_EQ(n->number(), 10000);
}

TEST_F(LabelTest, ModelChangesDuringAGestureAreWidgetChanges) {
  auto m = std::make_shared<Holder>(Value(std::string("a")));
  Label l(m, 0, 0);
  std::vector<std::string> seen;
  auto reg = l.addListener([&](const Event::Object<Component>& e) { seen.push_back(tagName(e.tag)); });
  m->setValue(Value(std::string("b")));
  EXPECT_TRUE(seen.empty());
  l.beginEdit();
  // The same kind of change as before, but inside a gesture, so listeners now hear of it as an
  // edit.
  m->setValue(Value(std::string("c")));
  EXPECT_EQ(seen, (std::vector<std::string>{"EDITBEGI", "EDITCHNG"}));
  // Detached from its frame mid-gesture, the gesture ends once.
  auto root = KVLib::makeRef<Component>();
  auto* child = static_cast<Label*>(root->add(KVLib::makeRef<Label>(m, 0, 0)));
  std::vector<std::string> childSeen;
  auto reg2 = child->addListener([&](const Event::Object<Component>& e) { childSeen.push_back(tagName(e.tag)); });
  root->setRootFrame(fakeFrame());
  child->beginEdit();
  // Holds the child past its removal, since its state is still read afterwards.
  KVLib::Ref<Component> keep(child);
  root->remove(child, true);
  // The value did not change during this gesture, so there is only its beginning and the one end
  // that leaving the frame brings.
  EXPECT_EQ(childSeen, (std::vector<std::string>{"EDITBEGI", "EDITEND "}));
  EXPECT_FALSE(child->editing());
  root->setRootFrame(nullptr);
}

} // namespace

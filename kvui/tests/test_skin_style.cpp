// The style a component receives: readers over parsed rules, fonts from the context's cache,
// composed backgrounds, the traversal to sub-elements, and the skin walk with its stamps.
#include <kvui/components/component.h>
#include <kvui/skin/lookup.h>
#include <kvui/skin/style.h>

#include "fonttest.h"

#include <kvui/components/frame.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace KVUi;

namespace {

// Runs a probe with its own style, and counts how often it was styled.
struct Probe : Component {
  // A null class or id is skipped, so a probe can be made that matches by its type alone. A
  // non-null id without a class needs nullptr in the middle, as the panel in the font cache test
  // does.
  Probe(const char* type, const char* cls = nullptr, const char* id = nullptr) {
    setStyleType(type);
    if (cls) addStyleClass(cls);
    if (id) setStyleId(id);
  }
  // Runs inside applyStyle, so the Style is read while the skin is still walking. The lambdas set
  // here capture locals by reference and must not be called once those locals are gone.
  std::function<void(const Style&)> read;
  int styled = 0;
  // The count goes up first, so a read that throws is still counted. The base class runs before
  // read, so the component already has its own weight and background when the hook looks at the
  // style.
  void applyStyle(const Style& s) override {
    ++styled;
    Component::applyStyle(s);
    if (read) read(s);
  }
};

KVLib::Ref<Skin> skinOf(const char* text) {
  KVLib::Ref<Skin> skin(new Skin(std::string("test.skin")));
  skin->parse(std::string_view(text), false);
  return skin;
}

// Applies the skin to a lone probe and hands its style to f.
template <typename F>
void withStyle(const char* text, Probe& p, F&& f) {
  // The skin is local and ends with this call, so f must do its checks inside the callback and
  // keep no reference to the Style.
  auto skin = skinOf(text);
  p.read = [&](const Style& s) { f(s); };
  skin->apply(p, nullptr, true);
  // The hook refers to f, which may be a temporary of the caller, so it is dropped before
  // returning. A later application to the same probe would otherwise call into a dead lambda.
  p.read = nullptr;
}

class SkinStyle : public KVUiTest::FontTest {};

} // namespace

TEST_F(SkinStyle, ColourReadersTakeTheBrushColour) {
  Probe p("x", "a");
  withStyle(".a { frame: red; fill: linear-gradient(top, bottom, red, blue); font: blue; }", p, [](const Style& s) {
    Color c(0, 0, 0);
    // The plain colour reader answers from frame, while the fill and font readers below answer
    // from their own properties. Black differs from the red of the rule, so the value is stored
    // and true comes back.
    EXPECT_TRUE(s.color(c, Color(0, 0, 0)));
    EXPECT_EQ(c, Color(255, 0, 0));
    // The flag is compared with its earlier value and not with false, because the read above may
    // already have raised it.
    const bool before = s.changed();
    EXPECT_FALSE(s.color(c, Color(0, 0, 0)));   // same value: no change reported
    EXPECT_EQ(s.changed(), before);
    EXPECT_EQ(s.fillColorValue(Color(0, 0, 0)), Color(255, 255, 255));   // a gradient's colour is white
    EXPECT_EQ(s.fontColorValue(Color(0, 0, 0)), Color(0, 0, 255));
    // The default passed in is empty, so a brush that is not null can only have come from the fill
    // rule.
    EXPECT_FALSE(s.fillBrushValue({}).get() == nullptr);
  });
}

TEST_F(SkinStyle, PlainReaders) {
  Probe p("x", "a");
  withStyle(".a { style: shift; position: right bottom 2/3 7; weight: 4; frame: 3 dashed; }\n"
            ".a:over { frame: 5; }",
            p, [](const Style& s) {
              // The word shift adds its bit to the flags of the default instead of replacing them:
              // 0x1 with 0x8000 gives 0x8001.
              StyleFlags f{0x1};
              EXPECT_TRUE(s.styleFlags(f, StyleFlags{0x1}));
              EXPECT_EQ(f.flags, 0x8001u);
              TextAlignment ta{1, 1};
              EXPECT_TRUE(s.textAlign(ta, TextAlignment{1, 1}));
              EXPECT_EQ(ta.vertical, 2);
              EXPECT_EQ(ta.horizontal, 2);
              // Both start values differ from the expected 2, so a reader that wrote only one half
              // of the pair would be noticed. The vertical value comes first in this form.
              std::uint8_t v = 1, h = 3;
              EXPECT_TRUE(s.textAlign(v, h));
              EXPECT_EQ(v, 2);
              EXPECT_EQ(h, 2);
              EXPECT_EQ(s.horizontalTextAlign(0), 2);
              EXPECT_EQ(s.verticalTextAlign(0), 2);
              // The tokens of position are told apart by their form: 2/3 is a point and becomes
              // the inset, the bare 7 becomes the spacing, and the words give the alignment.
              EXPECT_EQ(s.insetValue(Point(0, 0)).x, 2);
              EXPECT_EQ(s.insetValue(Point(0, 0)).y, 3);
              EXPECT_EQ(s.spacingValue(1.0), 7);
              EXPECT_EQ(s.weightValue(0), 4);
              EXPECT_EQ(s.lineWidthValue(1.0), 3);
              EXPECT_EQ(s.lineWidthValue(1.0, 1), 5);   // the over rule answers the over state only
              // dashed without lengths of its own still gives a pattern of two entries, one dash
              // and one gap. The default line style is passed only for the case that no rule
              // answers.
              EXPECT_EQ(s.lineStyleValue(LineStyle()).dashes.size(), 2u);
              const Pen pen = s.pen(Pen::defaultPen());
              EXPECT_EQ(pen.width, 3);
              // A state the reader does not know throws. It does not fall back to the default of
              // 1.0 or to the normal state.
              EXPECT_THROW(s.lineWidthValue(1.0, 3), std::out_of_range);
            });
}

TEST_F(SkinStyle, StyleFlagsWithoutRuleKeepTheDefault) {
  Probe p("x", "b");
  withStyle(".a { style: shift; }", p, [](const Style& s) {
    StyleFlags f{0x1};
    EXPECT_FALSE(s.styleFlags(f, StyleFlags{0x1}));
    EXPECT_EQ(f.flags, 0x1u);
    // No rule: the pair stays and nothing is reported.
    std::uint8_t v = 1, h = 3;
    EXPECT_FALSE(s.textAlign(v, h));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(s.horizontalTextAlign(3), 3);
  });
}

TEST_F(SkinStyle, RelativeFontSizesAndTheFontCache) {
  // The rules cover a size for everything, a relative size that holds only below one id, an
  // absolute size, a family list whose first name does not exist, and a family that does not exist
  // at all.
  auto skin = skinOf("* { font: inherit 12 white; }\n#perf-vu-panel .ui-label { font: -2; }\n"
                     ".big { font: 20; }\n.alt { font: \"NoSuchFamily|DejaVu Sans\" 12; }\n"
                     ".gone { font: \"NoSuchFamily\" 13; }");
  KVLib::Ref<Probe> root(new Probe("pane"));
  // add hands back a plain pointer to the child while the root keeps it alive, so root must
  // outlive panel, inside, outside and big.
  auto* panel = static_cast<Probe*>(root->add(KVLib::Ref<Component>(new Probe("pane", nullptr, "perf-vu-panel"))));
  auto* inside = static_cast<Probe*>(panel->add(KVLib::Ref<Component>(new Probe("label", "ui-label"))));
  auto* outside = static_cast<Probe*>(root->add(KVLib::Ref<Component>(new Probe("label", "ui-label"))));
  auto* big = static_cast<Probe*>(root->add(KVLib::Ref<Component>(new Probe("label", "big"))));
  KVLib::Ref<Font> fi, fo, fb;
  inside->read = [&](const Style& s) { s.font(fi, {}); };
  outside->read = [&](const Style& s) { s.font(fo, {}); };
  big->read = [&](const Style& s) { s.font(fb, {}); };
  skin->apply(*root, nullptr, true);
  ASSERT_TRUE(fi && fo && fb);
  // The relative -2 is taken from the 12 of the * rule, so 12 - 2 = 10. The label outside the
  // panel has the same class but misses the id above it and stays at 12, and the 20 has no sign
  // and simply replaces the 12.
  EXPECT_EQ(fi->size(), 10);
  EXPECT_EQ(fo->size(), 12);
  EXPECT_EQ(fb->size(), 20);
  // A reference into the skin's own context, so the counters read further down show what the later
  // applications did.
  auto& ctx = *skin->context();
  EXPECT_EQ(ctx.fontLoads, 1u);   // one face; the other sizes are derived from it
  EXPECT_EQ(ctx.fontFails, 0u);
  EXPECT_EQ(ctx.font("", 12, 0, {}).get(), fo.get());   // equal requests share one font

  KVLib::Ref<Probe> alt(new Probe("x", "alt")), gone(new Probe("x", "gone"));
  KVLib::Ref<Font> fa, fg;
  alt->read = [&](const Style& s) { s.font(fa, {}); };
  gone->read = [&](const Style& s) { s.font(fg, {}); };
  skin->apply(*alt, nullptr, true);
  // The names between the bars are tried in order: NoSuchFamily accounts for the one failure, then
  // DejaVu Sans supplies the face checked below.
  EXPECT_EQ(ctx.fontLoads, 2u);
  EXPECT_EQ(ctx.fontFails, 1u);
  ASSERT_TRUE(fa);
  EXPECT_EQ(fa->face(), "DejaVu Sans");
  skin->apply(*gone, nullptr, true);
  EXPECT_EQ(ctx.fontFails, 1u);   // counters restart with each application
  ASSERT_TRUE(fg);
  EXPECT_EQ(fg->size(), 13);   // the system font at the requested size
}

TEST_F(SkinStyle, BackgroundComposition) {
  auto skin = skinOf(".plain { background: red; }\n"
                     ".framed { background: outline linear-gradient(top, bottom, red, blue); frame: 1 white; }\n"
                     ".zero { background: outline red; frame: 0; }\n"
                     ".round { border-radius: 2; }\n"
                     ".sized { background: 3/3 none; }\n"
                     ".layered { background: layer red blue outline; frame: 1 black; }\n"
                     ".over { background: red; }\n.over:over { background: blue; }");
  // All states, or with 256 the normal state alone (each state's chain is built anew).
  auto read = [&](const char* cls, std::uint16_t state = 0) {
    // Each call uses a new probe, so an object that two calls have in common must come from the
    // skin's caches and not from an earlier styling of the same component.
    KVLib::Ref<Probe> p(new Probe("x", cls));
    KVLib::Ref<Background> b;
    p->read = [&](const Style& s) { s.background(b, {}, state); };
    skin->apply(*p, nullptr, true);
    return b;
  };
  auto plain = read("plain");
  ASSERT_TRUE(plain);
  EXPECT_NE(dynamic_cast<SolidColor*>(plain.get()), nullptr);   // one object for all states, no mapper

  auto framed = read("framed");
  EXPECT_NE(dynamic_cast<FrameBackground*>(framed.get()), nullptr);
  EXPECT_EQ(read("framed").get(), framed.get());   // from the frame-background cache
  // A frame of width 0 draws nothing, so the background is not wrapped in a frame even though the
  // rule asks for an outline.
  EXPECT_EQ(dynamic_cast<FrameBackground*>(read("zero").get()), nullptr);

  KVLib::Ref<Probe> rp(new Probe("x", "round"));
  KVLib::Ref<Background> round;
  rp->read = [&](const Style& s) { s.background(round, {}, 256); };
  skin->apply(*rp, nullptr, true);
  // The rule sets only a radius and no background, and that alone is enough to get the rounded
  // wrapper.
  ASSERT_NE(dynamic_cast<RoundedBackground*>(round.get()), nullptr);
  // A single number counts for both directions, so 2 is kept as the point 2/2.
  EXPECT_EQ(round->styleProperties().at("border-radius"), "2.000000/2.000000");
  // Every face of one look is one object, so that they share their kept pictures.
  KVLib::Ref<Probe> other(new Probe("x", "round"));
  KVLib::Ref<Background> again;
  other->read = [&](const Style& s) { s.background(again, {}, 256); };
  skin->apply(*other, nullptr, true);
  EXPECT_EQ(again.get(), round.get()) << "from the rounded-background cache";

  // Each state gets its own wrapper: read the normal state alone.
  KVLib::Ref<Probe> sp(new Probe("x", "sized"));
  KVLib::Ref<Background> sized;
  sp->read = [&](const Style& s) { s.background(sized, {}, 256); };
  skin->apply(*sp, nullptr, true);
  ASSERT_NE(dynamic_cast<SizedBackground*>(sized.get()), nullptr);
  // The size 3/3 is a lower bound and the word none gives no picture, so the wrapper alone must
  // provide the preferred size.
  EXPECT_GE(sized->preferredSize().w, 3);
  EXPECT_GE(sized->preferredSize().h, 3);

  auto layered = read("layered", 256);
  // The frame is the outermost object, around the layers, so the cast finds it without looking
  // further inside.
  EXPECT_NE(dynamic_cast<FrameBackground*>(layered.get()), nullptr);
  EXPECT_NE(read("layered", 256).get(), layered.get());   // a layered base is framed anew

  auto over = read("over");
  // The over state has another colour than the normal one, so one object cannot serve all states
  // and a mapper has to choose between them.
  EXPECT_NE(dynamic_cast<BackgroundMapper*>(over.get()), nullptr);
  KVLib::Ref<Probe> p(new Probe("x", "over"));
  KVLib::Ref<Background> single;
  // 256 asks for one state alone and the added 1 names the over state, so the result is the blue
  // background itself and no mapper around it.
  p->read = [&](const Style& s) { s.background(single, {}, 256 + 1); };
  skin->apply(*p, nullptr, true);
  EXPECT_EQ(single->color(), Color(0, 0, 255));
}

TEST_F(SkinStyle, ComponentTakesItsBackgroundAndWeight) {
  auto skin = skinOf(".a { background: red; weight: 3; }");
  KVLib::Ref<Probe> a(new Probe("x", "a")), b(new Probe("x", "b"));
  skin->apply(*a, nullptr, true);
  // No read hook is set on these probes, so whatever arrives here was put in place by
  // Component::applyStyle.
  ASSERT_TRUE(a->background());
  EXPECT_EQ(a->weight(), 3);
  EXPECT_FALSE(a->flags() & Component::NoBackground);
  skin->apply(*b, nullptr, true);
  EXPECT_EQ(b->styled, 0);   // nothing matched it
}

TEST_F(SkinStyle, SubElementsAndChildren) {
  auto skin = skinOf(".a { weight: 1; }\n.a .focus { frame: 2; }\n.a .sub { weight: 7; }\n.a<.kid { weight: 9; }");
  KVLib::Ref<Probe> a(new Probe("x", "a"));
  KVLib::Ref<Probe> kid(new Probe("y", "kid"));
  double width = 0;
  int subWeight = 0, kidWeight = 0;
  a->read = [&](const Style& s) {
    // The class of a sub-element can be given as one string, as here, or as a list of names, as in
    // the next call. Neither needs a real component: the element is matched as if it stood below
    // a.
    s.element([&](const Style& e) { e.lineWidth(width, 1.0); }, "", "", "focus");
    s.element([&](const Style& e) { e.weight(subWeight, 0); }, "", "", std::vector<std::string>{"sub"});
    // kid was never added to a, so the rule for a child matches only because the style stands in
    // as its parent. with lends the matched style to the callback, while child goes on to style
    // the component itself.
    s.with([&](const Style& k) { k.weight(kidWeight, 0); }, *kid);
    s.child(*kid);
  };
  skin->apply(*a, nullptr, true);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(subWeight, 7);
  EXPECT_EQ(kidWeight, 9);
  EXPECT_EQ(kid->weight(), 9);
  // One styling, from child. The call to with read the same rules but did not run applyStyle on
  // kid.
  EXPECT_EQ(kid->styled, 1);
  EXPECT_EQ(kid->skinStamp(), 0u);   // styled through child: no stamp
}

TEST_F(SkinStyle, SelectorPathsAndStamps) {
  // The .panel rule sets a weight of 0, which changes nothing visible, but it makes a rule touch
  // the root, so that the root keeps a stamp. Without it the second unforced walk below would
  // style everything again.
  auto skin = skinOf(".panel { weight: 0; }\n.panel .pane .label { weight: 1; }\n.label { weight: 2; }\n.pane:first-child:last-child { weight: 5; }");
  KVLib::Ref<Probe> panel(new Probe("panel", "panel"));
  auto* pane = static_cast<Probe*>(panel->add(KVLib::Ref<Component>(new Probe("pane", "pane"))));
  auto* label = static_cast<Probe*>(pane->add(KVLib::Ref<Component>(new Probe("label", "label"))));

  const auto path = Skin::buildSelectorPath(pane);
  // The path runs from the root down to the component itself, so panel is entry 0 and pane entry
  // 1. As the only child, pane is both the first and the last one.
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(StyleNames::text(StyleNames::TypeTable, path[0].type()), "panel");
  EXPECT_EQ(path[1].pseudo() & (FirstChild | LastChild), FirstChild | LastChild);
  EXPECT_TRUE(Skin::buildSelectorPath(nullptr).empty());

  // The second argument gives the parent to match below. The selector with three classes wins with
  // 1, although the plain .label rule with 2 stands later in the text.
  skin->apply(*label, pane, false);
  EXPECT_EQ(label->weight(), 1);   // matched below panel and pane
  // The label is still inside the pane, but without a root frame a null parent is taken as no
  // parent. The last argument must be true, or the stamp left by the call above would end the walk
  // at once.
  skin->apply(*label, nullptr, true);
  EXPECT_EQ(label->weight(), 2);   // matched as a root
  EXPECT_TRUE(skin->isApplied(*label, *label));

  skin->apply(*panel, nullptr, false);
  EXPECT_EQ(pane->weight(), 5);
  // Taken after the first walk of the panel, so that the two checks below count only what the
  // repeated calls add: nothing without force, and exactly one styling with it.
  const int before = label->styled;
  skin->apply(*panel, nullptr, false);   // stamped already: nothing happens
  EXPECT_EQ(label->styled, before);
  skin->apply(*panel, nullptr, true);
  EXPECT_EQ(label->styled, before + 1);

  // A root no rule touched keeps no stamp, so every application walks it again.
  KVLib::Ref<Probe> loose(new Probe("loose"));
  auto* inner = static_cast<Probe*>(loose->add(KVLib::Ref<Component>(new Probe("label", "label"))));
  skin->apply(*loose, nullptr, false);
  skin->apply(*loose, nullptr, false);
  EXPECT_EQ(inner->styled, 2);
  EXPECT_EQ(loose->skinStamp(), 0u);

  KVLib::Ref<Skin> other(new Skin(*skin));   // a new handle has a new stamp
  EXPECT_FALSE(other->isApplied(*panel, *panel));
}

namespace {
// A frame that is never opened: only its address and hooks are used.
Frame* frameA() {
  // Created on first use and never deleted, so each call gives the same address and no destructor
  // of a frame runs at the end of the program.
  static Frame* const frame = new Frame();
  return frame;
}
// The hook is a plain function that cannot capture anything, so the current owner is passed to it
// through this variable. A test that sets it has to clear it again.
Component* g_owner = nullptr;
Component* ownerOf(const Frame* f) { return f == frameA() ? g_owner : nullptr; }
} // namespace

TEST_F(SkinStyle, PopupsMatchBelowTheirOwner) {
  // The weight tells which way the match went: 6 needs the editor above the popup, reached through
  // the frame's owner, and 1 would mean that the chain ended at the popup.
  auto skin = skinOf(".mod-editor .item { weight: 6; }\n.item { weight: 1; }");
  KVLib::Ref<Probe> editor(new Probe("pane", "mod-editor"));
  auto* button = static_cast<Probe*>(editor->add(KVLib::Ref<Component>(new Probe("button"))));
  KVLib::Ref<Probe> popup(new Probe("pane"));
  auto* item = static_cast<Probe*>(popup->add(KVLib::Ref<Component>(new Probe("x", "item"))));
  // The root frame is what the owner hook is asked about, so without it the path would stop at the
  // popup and never reach the button or the editor.
  popup->setRootFrame(frameA());
  g_owner = button;
  Skin::setFrameOwner(ownerOf);
  skin->apply(*item, nullptr, true);   // attached: matched below its parent, the popup root
  EXPECT_EQ(item->weight(), 6);
  EXPECT_EQ(Skin::buildSelectorPath(popup.get()).size(), 3u);   // editor, button, popup

  // A frame owned by a component inside it: the chain is cut, nothing hangs.
  g_owner = item;
  // Each pass round the loop adds two components, item and popup. There is the first pass and then
  // one for each permitted hop to an owner, which makes 2 * (maxOwnerHops + 1) entries.
  EXPECT_EQ(Skin::buildSelectorPath(item).size(), 2u * (Skin::maxOwnerHops + 1));
  // The hook is shared by all skins, so it is removed before the popup and the editor go away.
  // Left in place, it would hand a dangling owner to later tests that use the same frame.
  Skin::setFrameOwner(nullptr);
  g_owner = nullptr;
  popup->setRootFrame(nullptr);
}

TEST_F(SkinStyle, PerStateTablesOverTheReaders) {
  Probe p("x", "a");
  withStyle(".a { frame: red; }\n.a:active { frame: blue; }", p, [](const Style& s) {
    StateMap<Color> defaults;
    // Only the normal state gets a default. Both rules name a colour, so this black must not show
    // up in any of the states checked below.
    defaults[PsuedoClass(0)] = Color(0, 0, 0);
    const auto colors = makeStates<Color>(
        [&](Color& out, const Color& def, std::uint16_t st) { return s.color(out, def, st); }, defaults, false);
    EXPECT_EQ(colors.at(PsuedoClass(0)), Color(255, 0, 0));
    // No rule names the over state, so it takes the red of the normal rule. The active state has a
    // rule of its own and gets blue.
    EXPECT_EQ(colors.at(Over), Color(255, 0, 0));
    EXPECT_EQ(colors.at(Active), Color(0, 0, 255));
  });
}

namespace {
// Both bars carry the same type name and no class, so only the axis passed to UseStyleFlags can
// decide which of the two bar rules matches.
struct Bar : Probe, UseStyleFlags {
  explicit Bar(std::uint32_t axis) : Probe("bar"), UseStyleFlags(axis) {}
};
} // namespace

TEST_F(SkinStyle, AxisPseudoClassesAndAThrowingComponent) {
  auto skin = skinOf("bar:horizontal { weight: 1; }\nbar:vertical { weight: 2; }\n.boom { weight: 3; }\n.after { weight: 4; }");
  KVLib::Ref<Probe> root(new Probe("pane"));
  auto* h = static_cast<Probe*>(root->add(KVLib::Ref<Component>(new Bar(UseStyleFlags::Horizontal))));
  auto* v = static_cast<Probe*>(root->add(KVLib::Ref<Component>(new Bar(UseStyleFlags::Vertical))));
  auto* boom = static_cast<Probe*>(v->add(KVLib::Ref<Component>(new Probe("x", "boom"))));
  auto* after = static_cast<Probe*>(root->add(KVLib::Ref<Component>(new Probe("x", "after"))));
  boom->read = [](const Style&) { throw std::runtime_error("boom"); };
  // The walk styles a parent before its children and siblings in order: h, v, boom. The first two
  // therefore have their weights when the exception leaves apply, which does not swallow it.
  EXPECT_THROW(skin->apply(*root, nullptr, true), std::runtime_error);
  EXPECT_EQ(h->weight(), 1);
  EXPECT_EQ(v->weight(), 2);
  EXPECT_EQ(after->weight(), 0);   // the walk ended at the throw
  boom->read = nullptr;
  // The same skin and the same tree are used again, so this also shows that the aborted walk left
  // nothing behind that would block the next one.
  skin->apply(*root, nullptr, true);
  EXPECT_EQ(boom->weight(), 3);
  EXPECT_EQ(after->weight(), 4);
  EXPECT_EQ(Skin::buildSelectorPath(boom).size(), 3u);
}

TEST_F(SkinStyle, FontFilesAreReadLikeSkinSources) {
  const std::string font = std::string(KVUI_TEST_FONTS) + "/DejaVuSans-Bold.ttf";
  // The process id in the name keeps two runs in the same build directory from meeting at one
  // path.
  const std::string fifo = std::string(KV_TEST_BINARY_DIR) + "/style_font_fifo_" + std::to_string(getpid());
  // Opening a fifo for reading waits until someone writes to it, and /dev/zero never ends. A
  // reader that did not refuse both beforehand would hang here instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Quoted, so that the "//" of the scheme is no comment.
  const std::string text = ".f { font: url(\"file://" + font + "\") 15; }\n.z { font: url(\"file:///dev/zero\") 9; }\n"
                           ".p { font: url(\"file://" + fifo + "\") 9; }";
  auto skin = skinOf(text.c_str());
  auto read = [&](const char* cls) {
    KVLib::Ref<Probe> p(new Probe("x", cls));
    KVLib::Ref<Font> f;
    p->read = [&](const Style& s) { s.font(f, {}); };
    skin->apply(*p, nullptr, true);
    return f;
  };
  auto f = read("f");
  ASSERT_TRUE(f);
  // The face is the family name stored in the font, which has no Bold in it, and not the name of
  // the file.
  EXPECT_EQ(f->face(), "DejaVu Sans");
  EXPECT_EQ(f->size(), 15);
  EXPECT_EQ(skin->context()->fontLoads, 1u);
  for (const char* cls : {"z", "p"}) {
    try {
      read(cls);
      ADD_FAILURE() << cls;
    } catch (const std::runtime_error& e) {
      // rfind with position 0 can match only at the very start, so this checks the beginning of
      // the message and leaves the path after it open.
      EXPECT_EQ(std::string(e.what()).rfind("Not a file: ", 0), 0u) << e.what();
    }
  }
  unlink(fifo.c_str());
}

// A frame's scale need not be the system's: a scale change finds the skin's images again at the
// skin's new scale, as a skin parsed at that scale would have found them.
TEST_F(SkinStyle, AScaleChangeFindsTheImagesAtTheSkinsScale) {
  const std::string dir = std::string(KV_TEST_BINARY_DIR) + "/style_scaled_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  for (int n : {1, 2}) {
    // The pictures are 3x3 and 6x6 pixels. Shown at scales 1 and 2 both come to 3x3 units, which
    // is why the preferred size below stays the same.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3 * n, 3 * n);
    const std::string name = dir + (n == 1 ? "/pic.png" : "/pic@2x.png");
    EXPECT_EQ(cairo_surface_write_to_png(s, name.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
  }
  const auto saved = systemDpiScale();
  // Fixed at 1 so that the result does not depend on the machine. It stays at 1 while the skin
  // goes to 2, so the larger picture can be found only through the skin's own scale.
  systemDpiScale() = {1, 1};
  const std::string text = ".pic { background: url(\"file://" + dir + "/pic@?x.png\"); }";
  auto skin = skinOf(text.c_str());
  KVLib::Ref<Probe> p(new Probe("x", "pic"));
  KVLib::Ref<Background> b;
  p->read = [&](const Style& s) { s.background(b, {}); };
  skin->apply(*p, nullptr, true);
  // A plain pointer into the object that b keeps alive. The loop below does not apply the skin
  // again, so setScale has to update this very bitmap in place.
  auto* bitmap = dynamic_cast<Bitmap*>(b.get());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->scale(), 1u);
  // Going up, down and up again shows that the step back to 1 works too, and that a scale used
  // before is still found.
  for (double scale : {2.0, 1.0, 2.0}) {
    skin->setScale(Point(scale, scale));
    EXPECT_EQ(bitmap->scale(), std::uint32_t(scale)) << "at skin scale " << scale;
    EXPECT_EQ(bitmap->preferredSize(), Size(3, 3)) << "at skin scale " << scale;
  }
  systemDpiScale() = saved;
  // rmdir removes only an empty directory, so the two pictures have to go first.
  for (const char* f : {"/pic.png", "/pic@2x.png"}) unlink((dir + f).c_str());
  rmdir(dir.c_str());
}

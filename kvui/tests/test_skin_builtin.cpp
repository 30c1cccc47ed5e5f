// The built-in look and feel: its text and variables, what each standard style type reads from it,
// and its code-drawn backgrounds and icons against pycairo drawings of the same geometry.
#include <kvui/components/component.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/lookup.h>
#include <kvui/skin/style.h>

#include "drawtest.h"
#include "fonttest.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KVUi;
using LF = LookAndFeel::Impl;

namespace {

class Builtin : public KVUiTest::FontTest {};

// A component with a chosen style type, classes and id that hands its Style to read whenever
// styles are applied, so a test sees what a widget of that kind would get.
struct Node : Component {
  Node(const char* type, std::vector<std::string> classes = {}, const char* id = nullptr) {
    setStyleType(type);
    if (!classes.empty()) setStyleClasses(classes);
    if (id) setStyleId(id);
  }
  // Set by a test before it applies the skin. The Style is meant for use during the call, so what
  // is needed later has to be copied out.
  std::function<void(const Style&)> read;
  void applyStyle(const Style& s) override {
    Component::applyStyle(s);
    if (read) read(s);
  }
};

// The parent takes the child through a Ref, and the pointer returned is a plain one, usable only
// while the tree is alive.
Node* add(Component& parent, Node* child) { return static_cast<Node*>(parent.add(KVLib::Ref<Component>(child))); }

// Looks a background up in the built-in skin under its full name, with the '#'. An unknown name
// gives a null Ref, so callers that use the result directly need a name that exists.
KVLib::Ref<Background> named(const char* name) {
  const auto& table = LookAndFeel::skin()->context()->backgrounds;
  auto it = table.find(name);
  return it == table.end() ? KVLib::Ref<Background>() : it->second;
}

} // namespace

TEST_F(Builtin, TextParsesIntoOneSkinPerDrawingResources) {
  auto skin = LookAndFeel::skin();
  EXPECT_EQ(skin->name(), "builtin.skin");
  // An exact count: adding a rule to the built-in text or dropping one means changing this number
  // as well.
  EXPECT_EQ(skin->context()->rules.size(), 92u);
  EXPECT_TRUE(skin->context()->imports.empty());
  // A second call returns the same object, not a skin parsed again.
  EXPECT_EQ(LookAndFeel::skin().get(), skin.get());
  EXPECT_NE(dynamic_cast<LookAndFeel::Impl*>(skin.get()), nullptr);
  // "@default" imports it once, however often it is named.
  KVLib::Ref<Skin> user(new Skin(std::string("user.skin")));
  user->parse(std::string_view("@import \"@default\";\n@import \"@default\";\n.x { weight: 1; }"), false);
  ASSERT_EQ(user->context()->imports.size(), 1u);
  // The import is the shared built-in skin itself, not a copy of it.
  EXPECT_EQ(user->context()->imports[0].get(), skin.get());
}

TEST(BuiltinAnchor, ANewDrawingResourceMakesANewSkin) {
  KVUiTest::pinFonts();
  // Both Refs outlive the first anchor, so the old skin and background stay allocated and their
  // addresses cannot be used again for new objects. The pointer comparisons below depend on that.
  KVLib::Ref<Skin> first;
  KVLib::Ref<Background> button;
  {
    // The first drawing resource ends with this block; the anchor after it starts another, which
    // has to come with a skin of its own.
    UiResourceAchor anchor;
    first = LookAndFeel::skin();
    button = first->context()->backgrounds.at("#button_background");
  }
  UiResourceAchor anchor;
  auto second = LookAndFeel::skin();
  EXPECT_NE(second.get(), first.get());
  EXPECT_NE(second->context()->backgrounds.at("#button_background").get(), button.get());
  EXPECT_TRUE(button);   // a background outlives the skin it came from
}

TEST(BuiltinText, Variables) {
  // Values are compared as the raw text that gets pasted into rules, blanks included:
  // "rgb(61,123,173)1px solid" has none after the colour.
  const struct {
    const char* name;
    const char* value;
  } expected[] = {
      {"#frame_background", "rgb(240,240,240)"},
      {"#frame_line_color", "rgba(100,140,175,0.364706)"},
      {"#disabled_overlay", "rgba(160,160,160,0.247059)"},
      {"#scrollbar_color", "rgb(194,195,201)"},
      {"#scrollbar_active_color", "rgb(118,118,118)"},
      {"#scrollbar_line_attributes", "solid 8.000000px"},
      {"#scrollbar_inset", "3.000000/3.000000"},
      {"#scroller_spacing", "3.000000"},
      {"#scroller_background", "rgb(240,240,240)"},
      {"#tab_color", "rgb(220, 220, 220)"},
      {"#tab_over_color", "rgb(230, 230, 230)"},
      {"#tab_active_color", "rgb(240,240,240)"},
      {"#tabbed_pane_color", "rgb(194,195,201)"},
      {"#text_select_color", "rgba(178,224,249,0.356863)"},
      {"#list_line_attributes", "rgb(227,237,246) 1px solid"},
      {"#list_background_active", "rgba(178,224,249,0.6)"},
      {"#list_background_over", "rgba(178,224,249,0.356863)"},
      {"#fader_frame", "rgb(60,127,177) 1px solid"},
      {"#fader_background", "rgb(194,195,201) outline 10/10"},
      {"#fader_handle_frame", "rgb(61,123,173)1px solid"},
      {"#fader_handle_background", "rgb(240,240,240) 8/8 outline"},
      {"#fader_handle_background_active", "rgb(228,244,252) outline"},
      {"#table_header_background", "rgb(240,240,240)"},
      {"#file_icon_size", "16.000000/16.000000"},
  };
  const auto& vars = LookAndFeel::defaultVariables();
  // The size is checked on its own, as the table above lists fewer entries than there are
  // variables.
  EXPECT_EQ(vars.size(), 26u);
  for (const auto& e : expected) {
    auto it = std::find_if(vars.begin(), vars.end(), [&](const auto& v) { return v.first == e.name; });
    // Stops the test here, since the next line reads through the iterator.
    ASSERT_NE(it, vars.end()) << e.name;
    EXPECT_EQ(it->second, e.value) << e.name;
  }
}

TEST(BuiltinText, Substitution) {
  const LookAndFeel::Items none;
  // Only names of variables are replaced. Ids and background names such as #button_background pass
  // through unchanged, and a name is taken whole: #file stays as it is, while #file_icon_size
  // beside it becomes its value. A name may end at a blank or a semicolon, and blanks and line
  // breaks around it are kept.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"button#ui-debugger-find<label<icon { }", "button#ui-debugger-find<label<icon { }"},
      {"x { background: #tab_color; }", "x { background: rgb(220, 220, 220); }"},
      {"x { background: #button_background; }", "x { background: #button_background; }"},
      {"x { background: #file #file_icon_size; }", "x { background: #file 16.000000/16.000000; }"},
      {"x { frame: #scrollbar_color #scrollbar_line_attributes; }", "x { frame: rgb(194,195,201) solid 8.000000px; }"},
      {"x {\n\tframe:\n#fader_handle_frame;}", "x {\n\tframe:\nrgb(61,123,173)1px solid;}"},
  };
  for (const auto& c : cases) EXPECT_EQ(LookAndFeel::substitute(c.in, none), c.out);
  LookAndFeel::Items items;
  // A variable given by the caller wins over the built-in one of the same name, which would have
  // given rgb(220, 220, 220).
  items.variables["#tab_color"] = "blue";
  EXPECT_EQ(LookAndFeel::substitute(" #tab_color", items), " blue");
}

TEST_F(Builtin, AFrameWithoutABlankAfterTheColourReadsLikeOneWithIt) {
  KVLib::Ref<Skin> a(new Skin(std::string("a"))), b(new Skin(std::string("b")));
  a->parse(std::string_view(".x { frame: rgb(61,123,173)1px solid; }"), false);
  b->parse(std::string_view(".x { frame: rgb(61,123,173) 1px solid; }"), false);
  Pen pa, pb;
  // Each skin styles a short-lived node whose read copies the pen out, so the two pens can be
  // compared after both nodes are gone.
  for (auto [skin, pen] : {std::pair{a.get(), &pa}, std::pair{b.get(), &pb}}) {
    KVLib::Ref<Node> n(new Node("n", {"x"}));
    n->read = [pen](const Style& s) { *pen = s.pen(Pen::defaultPen()); };
    skin->apply(*n, nullptr, true);
  }
  EXPECT_EQ(pa.brush->color(), Color(61, 123, 173));
  EXPECT_EQ(pa.brush->color(), pb.brush->color());
  EXPECT_EQ(pa.width, pb.width);
  EXPECT_EQ(pa.style, pb.style);
}

// What the standard style types read from the built-in skin, as widgets read it.
TEST_F(Builtin, StandardTypesGetTheirLook) {
  // Rules can depend on the parents, so the nodes are nested the way widgets would be: the icon
  // sits in a ui-file pane, the meter in a vumeter. This Ref holds the root; the other pointers
  // are borrowed from the tree.
  KVLib::Ref<Node> frame(new Node("frame"));
  auto* pane = add(*frame, new Node("pane", {"ui-pane"}));
  auto* button = add(*pane, new Node("button", {"ui-button"}));
  auto* label = add(*button, new Node("label", {"ui-label"}));
  auto* scrollbar = add(*pane, new Node("scrollbar"));
  auto* tabs = add(*pane, new Node("tabbedpane"));
  auto* tab = add(*tabs, new Node("pane", {"ui-tab"}));
  auto* dial = add(*pane, new Node("dial", {"small"}));
  auto* file = add(*pane, new Node("pane", {"ui-file"}));
  auto* icon = add(*file, new Node("icon"));
  auto* menu = add(*frame, new Node("pane", {"ui-menu-popup"}));
  auto* item = add(*menu, new Node("pane", {"ui-item", "ui-disabled"}));
  auto* meter = add(*add(*pane, new Node("vumeter")), new Node("pane", {"meter"}));

  // The starting values, and the defaults passed with each read below, are ones the skin does not
  // use, such as -1 and Color(1, 2, 3). One of them left in a result means that no rule answered.
  struct Read {
    Point inset{-1, -1};
    double spacing = -1;
    Align align;
    KVLib::Ref<Font> font;
    Color frameColor, frameOver, fontColor;
    double frameWidth = -1;
    KVLib::Ref<Background> background, normalBackground;
    double focusWidth = -1;
  };
  std::unordered_map<Component*, Read> got;
  // tabs, file and menu are left out: they are in the tree only as parents for the rules to match.
  for (Node* n : {frame.get(), pane, button, label, scrollbar, tab, dial, icon, item, meter})
    n->read = [n, &got](const Style& s) {
      Read& r = got[n];
      s.inset(r.inset, Point(-1, -1));
      s.spacing(r.spacing, -1);
      s.alignment(r.align, Align{});
      s.font(r.font, {});
      s.fontColor(r.fontColor, Color(1, 2, 3));
      s.color(r.frameColor, Color(1, 2, 3));
      // The same colour asked for state 1, over, which the scrollbar answers with a darker grey
      // than its normal one.
      s.color(r.frameOver, Color(1, 2, 3), 1);
      s.lineWidth(r.frameWidth, -1);
      s.background(r.background, {});
      // With 256 the normal state's own background comes back. The plain read above may give a
      // mapper that picks by state, as it does for the tab.
      s.background(r.normalBackground, {}, 256);
      // Reads from the nested element "focus"; focusWidth keeps -1 if the callback is not run.
      s.element([&](const Style& f) { f.lineWidth(r.focusWidth, -1); }, "", "", "focus");
    };
  // Calls applyStyle through the whole tree before it returns, so got is filled by the next line.
  LookAndFeel::apply(*frame, nullptr, true);

  EXPECT_EQ(got[frame.get()].background->color(), Color(240, 240, 240));
  EXPECT_EQ(got[frame.get()].focusWidth, 1);
  const Read& p = got[pane];
  EXPECT_EQ(p.spacing, 4);
  EXPECT_EQ(p.inset.x, 4);
  EXPECT_EQ(p.align.flags, Align::Center | Align::Middle);
  ASSERT_TRUE(p.font);
  EXPECT_EQ(p.font->size(), 11);
  EXPECT_EQ(p.fontColor, Color(0, 0, 0));
  // Compared by address: the style hands out the skin's own object.
  EXPECT_EQ(got[button].background.get(), named("#button_background").get());
  EXPECT_EQ(got[label].inset.x, 3);
  EXPECT_EQ(got[label].inset.y, 4);
  EXPECT_EQ(got[scrollbar].frameColor, Color(194, 195, 201));
  EXPECT_EQ(got[scrollbar].frameOver, Color(118, 118, 118));
  EXPECT_EQ(got[scrollbar].frameWidth, 8);
  EXPECT_EQ(got[scrollbar].inset.x, 3);
  EXPECT_EQ(got[scrollbar].spacing, 3);
  EXPECT_EQ(got[tab].background->color(), Color(220, 220, 220));   // the mapper's normal state
  EXPECT_NE(dynamic_cast<BackgroundMapper*>(got[tab].background.get()), nullptr);
  EXPECT_EQ(got[dial].background.get(), named("#dial_background_small").get());
  // The icon's rule puts a size after the background name, so the drawing comes wrapped: 16 units
  // wide on the outside, with the skin's #file object inside.
  auto* sized = dynamic_cast<SizedBackground*>(got[icon].normalBackground.get());
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(sized->preferredSize().w, 16);
  EXPECT_EQ(sized->wrapped().get(), named("#file").get());
  ASSERT_TRUE(got[item].font);
  // The item carries ui-disabled beside ui-item, which turns its font italic and its text grey.
  EXPECT_EQ(got[item].font->flags() & Font::Italic, Font::Italic);
  EXPECT_EQ(got[item].fontColor, Color(169, 169, 169));   // darkgrey
  EXPECT_NE(got[meter].background.get(), nullptr);
}

TEST_F(Builtin, NamedBackgroundsAndTheirSizes) {
  // Minimum size, natural size, number of frames, stretch flags, and whether the over state has a
  // look of its own. The dials have 270 frames, one for each position from 0 to 269, and the
  // placeholder claims the largest 32-bit count, as it draws whatever number it is given.
  const struct {
    const char* name;
    double minW, minH, natW, natH;
    std::uint32_t frames;
    std::uint8_t stretch;
    bool handles1;
  } cases[] = {
      {"#button_background", 12, 12, 12, 12, 3, 3, true},
      {"#menu_background", 12, 12, 12, 12, 1, 3, false},
      {"#popup_background", 8, 8, 16, 16, 1, 3, false},
      {"#scroller_button", 4, 8, 4, 8, 3, 3, true},
      {"#text_background", 12, 12, 16, 16, 1, 3, false},
      {"#checkbox_background", 12, 12, 12, 12, 1, 3, true},
      {"#checked_background", 12, 12, 12, 12, 1, 0, false},
      {"#radiobutton_background", 12, 12, 12, 12, 1, 3, false},
      {"#table_sort_background", 6, 16, 6, 16, 3, 3, false},
      {"#dial_background", 32, 32, 32, 32, 270, 0, true},
      {"#dial_background_small", 24, 24, 24, 24, 270, 0, true},
      {"#index-placeholder", 12, 12, 12, 12, 0xFFFFFFFFu, 3, true},
      {"#up_icon", 8, 2, 8, 2, 1, 0, false},
      {"#left_icon", 8, 6, 8, 6, 1, 0, false},
      {"#tree_expander", 12, 12, 12, 12, 1, 0, false},
      {"#grid_icon", 12, 12, 12, 12, 1, 0, false},
      {"#alert_icon", 32, 32, 32, 32, 1, 0, false},
      {"#folder", 16, 16, 16, 16, 1, 0, false},
  };
  for (const auto& c : cases) {
    auto b = named(c.name);
    // Stops at an unknown name, before the null Ref is used.
    ASSERT_TRUE(b) << c.name;
    EXPECT_EQ(b->size(), Size(c.minW, c.minH)) << c.name;
    EXPECT_EQ(b->preferredSize(), Size(c.natW, c.natH)) << c.name;
    EXPECT_EQ(b->frameCount(), c.frames) << c.name;
    EXPECT_EQ(b->stretch(), c.stretch) << c.name;
    EXPECT_EQ(b->handlesState(1), c.handles1) << c.name;
    EXPECT_EQ(b->describe(), "<built-in>");
  }
  // A number far outside the states is answered with false, not with an exception.
  EXPECT_FALSE(named("#button_background")->handlesState(200));
  EXPECT_TRUE(named("#tree_expander")->handlesState(2));
}

TEST_F(Builtin, RestyledPens) {
  KVLib::Ref<Skin> skin(new Skin(std::string("pens")));
  // Both classes have a rule, but only red sets a frame. With none there is no pen to take over,
  // and restyle gives a null Ref.
  skin->parse(std::string_view(".red { frame: red 3; }\n.none { weight: 1; }"), false);
  // Applies a class to a fresh node and restyles the named background inside read, where the Style
  // is at hand. apply runs read before it returns, so out is set by then.
  auto restyle = [&](const char* cls, const char* name) {
    KVLib::Ref<Node> n(new Node("n", {cls}));
    KVLib::Ref<Background> out;
    n->read = [&](const Style& s) { out = named(name)->restyle(s); };
    skin->apply(*n, nullptr, true);
    return out;
  };
  for (const char* name : {"#checkbox_background", "#checked_background", "#table_sort_background", "#up_icon",
                           "#tree_expander"}) {
    EXPECT_FALSE(restyle("none", name)) << name;
    auto r = restyle("red", name);
    ASSERT_TRUE(r) << name;
    // Kept in a local Ref so that the object lives while the reference below is in use. typeid on
    // the two references compares the dynamic classes, so a restyled background has to stay of the
    // same class as the built-in one.
    const KVLib::Ref<Background> want = named(name);
    const Background &restyled = *r, &builtin = *want;
    EXPECT_EQ(typeid(restyled), typeid(builtin)) << name;
  }
  auto scroller = restyle("red", "#scroller_button");
  ASSERT_TRUE(scroller);
  // The cast relies on #scroller_button being a ScrollerButton. It keeps colours, and the red set
  // without a state is also the one for state 1.
  EXPECT_EQ(static_cast<LF::ScrollerButton*>(scroller.get())->colors().at(PsuedoClass(1)), Color(255, 0, 0));
  EXPECT_FALSE(restyle("none", "#scroller_button"));
}

TEST(BuiltinParts, ThreeStateMapsAndAbsentPens) {
  // State 1 is given twice and the first value, 10, stays. State 2 is not given, so contains says
  // no and at throws.
  LF::StateValues<int> m{{1, 10}, {1, 11}, {5, 50}, {0, 0}};
  EXPECT_EQ(m.at(PsuedoClass(1)), 10);
  EXPECT_FALSE(m.contains(PsuedoClass(2)));
  EXPECT_THROW(m.at(PsuedoClass(2)), std::out_of_range);
  // Has a pen for state 2 only. Painting in state 0 must throw for want of a pen instead of
  // leaving the ring out unnoticed.
  LF::RadiobuttonBackground noNormal({{2, Pen::defaultPen()}});
  Graphics g(20, 20, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  EXPECT_THROW(noNormal.paintRect(g, Rect(0, 0, 12, 12), 1, 0), std::out_of_range);
}

// ---- Pictures ----

namespace {

// The name is used twice outside this program's drawing: it tells the witness script which picture
// to draw, and it becomes part of the test's name.
struct Scene {
  const char* name;
  std::function<void(Graphics&)> draw;
};

// The background is looked up at each call, so it comes from the skin of the drawing resource then
// in use. The name must exist, as the result is used unchecked.
void paintNamed(Graphics& g, const char* name, const Rect& r, std::uint32_t frame, std::uint8_t state) {
  named(name)->paintRect(g, r, frame, state);
}

// Each scene paints into a 100 x 50 image, one cell of 20 per state where states matter.
std::vector<Scene> scenes() {
  // Builds a scene that paints one background in states 0, 1 and 2, at x = 5, 35 and 65. The inner
  // function copies its arguments, as it runs after this call has returned. The widest, 24 units,
  // ends at 89 and so fits the image.
  auto states = [](const char* name, double w, double h, std::uint32_t frame = 0) {
    return [=](Graphics& g) {
      for (int s = 0; s < 3; ++s) paintNamed(g, name, Rect(5 + 30 * s, 5, 5 + 30 * s + w, 5 + h), frame, std::uint8_t(s));
    };
  };
  // The position in this list is the test parameter, so the range at the instantiation has to
  // match its length.
  return {
      {"button", states("#button_background", 24, 16)},
      {"menu", states("#menu_background", 24, 16, 1)},
      {"text", states("#text_background", 24, 16)},
      {"viewport", states("#viewport_background", 24, 16)},
      {"popup", states("#popup_background", 24, 16)},
      {"checkbox", states("#checkbox_background", 12, 12)},
      {"checkbox_checked", states("#checkbox_background", 12, 12, 1)},
      {"checked", states("#checked_background", 12, 12)},
      {"radio", states("#radiobutton_background", 12, 12)},
      {"radio_selected", states("#radiobutton_background", 12, 12, 1)},
      {"sort", [](Graphics& g) {
         // Steps through the three frames in the normal state, where the other rows step through
         // states.
         for (int f = 0; f < 3; ++f) paintNamed(g, "#table_sort_background", Rect(5 + 30 * f, 5, 11 + 30 * f, 21), std::uint32_t(f), 0);
       }},
      {"scroller", [](Graphics& g) {
         g.setFillColor(Color(60, 127, 177));
         paintNamed(g, "#scroller_button", Rect(10, 10, 14, 18), 0, 0);
       }},
      {"arrows", [](Graphics& g) {
         paintNamed(g, "#up_icon", Rect(0, 0, 20, 20), 0, 0);
         paintNamed(g, "#down_icon", Rect(20, 0, 40, 20), 0, 0);
         paintNamed(g, "#left_icon", Rect(40, 0, 60, 20), 0, 0);
         paintNamed(g, "#right_icon", Rect(60, 0, 80, 20), 0, 0);
       }},
      {"tree", [](Graphics& g) {
         for (int s = 0; s < 3; ++s) paintNamed(g, "#tree_expander", Rect(5 + 30 * s, 5, 17 + 30 * s, 17), 0, std::uint8_t(s));
       }},
      {"tools", [](Graphics& g) {
         paintNamed(g, "#grid_icon", Rect(0, 0, 20, 20), 0, 0);
         paintNamed(g, "#tilted_arrow_icon", Rect(30, 0, 50, 20), 0, 0);
       }},
      {"files", [](Graphics& g) {
         // A box of 24 units is larger than the folder's natural 16, so the picture also shows how
         // the drawing sits in a bigger rectangle.
         paintNamed(g, "#file", Rect(0, 0, 24, 24), 0, 0);
         paintNamed(g, "#folder", Rect(30, 0, 54, 24), 0, 0);
       }},
  };
}

// The parameter is the index of a scene and the scale to draw it at.
class Pictures : public KVUiTest::FontTest, public ::testing::WithParamInterface<std::tuple<std::size_t, int>> {};

} // namespace

TEST_P(Pictures, MatchPycairo) {
  const auto [index, scale] = GetParam();
  const Scene scene = scenes()[index];
  // The size stays 100 x 50 units at both scales; only the number of pixels per unit changes, so
  // the scenes need no change.
  Graphics g(100, 50, 0, Point(scale, scale));
  {
    // The scope ends with the block, so drawing is finished before the pixels are compared.
    Graphics::DrawScope draw(g);
    scene.draw(g);
  }
  // The script gets the scene and the scale as text, such as "button 2", and must draw the same
  // geometry. An empty answer means that it failed.
  std::string raw = KVUiTest::witness("builtins.py", std::string(scene.name) + " " + std::to_string(scale));
  ASSERT_FALSE(raw.empty()) << "witness failed";
  EXPECT_TRUE(KVUiTest::matches(g, raw, 2)) << scene.name << " at scale " << scale;
}

// Sixteen scenes, indices 0 to 15, each at scale 1 and 2. A scene added to the list does not run
// until the upper bound grows with it, and one taken out without lowering the bound would have the
// last index read past the end.
INSTANTIATE_TEST_SUITE_P(Builtins, Pictures,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 16), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           // Gives names such as button_x2. Test names must be unique and made of
                           // letters, digits and underscores, so the scene names have to be as
                           // well.
                           return std::string(scenes()[std::get<0>(info.param)].name) + "_x" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST_F(Builtin, GeometryOfIcons) {
  // The up arrow in (0, 0, 20, 20) strokes (7, 11), (10, 9), (13, 11): its ends are inked, the
  // middle of the box above the tip is not.
  Graphics g(20, 20, 0, Point(1, 1));
  {
    Graphics::DrawScope draw(g);
    g.clear(Color(255, 255, 255));
    paintNamed(g, "#up_icon", Rect(0, 0, 20, 20), 0, 0);
  }
  // Antialiasing leaves partial ink on and near the stroke, so these two points only have an upper
  // limit, while the points above and below the arrow must still be pure white.
  EXPECT_LT(KVUiTest::at(g, 10, 9.2).r, 200);
  EXPECT_LT(KVUiTest::at(g, 7.5, 10.8).r, 230);
  EXPECT_EQ(KVUiTest::at(g, 10, 6).r, 255);
  EXPECT_EQ(KVUiTest::at(g, 10, 13).r, 255);
}

// The dial against pycairo: its face colours come from here, the geometry from the witness.
TEST_F(Builtin, DialsMatchPycairo) {
  std::string args;
  // Takes the gradient for one face colour and appends its two stops to args as hex, so the script
  // paints with the same colours. An ASSERT that fails in here leaves only this function, not the
  // test.
  auto stops = [&](const Color& c) {
    auto b = LF::DialBackground::dialGradient(c);
    const auto* lin = dynamic_cast<const LinearGradient*>(b.get());
    ASSERT_NE(lin, nullptr);
    ASSERT_EQ(lin->stops().size(), 2u);
    for (const auto& stop : lin->stops()) {
      // A blank, eight hex digits and the terminator take 10 of the 16 bytes.
      char hex[16];
      std::snprintf(hex, sizeof hex, " %02x%02x%02x%02x", stop.color.r, stop.color.g, stop.color.b, stop.color.a);
      args += hex;
    }
  };
  for (const Color& c : {Color(225, 225, 225), Color(229, 241, 251), Color(204, 228, 247), Color(201, 224, 247),
                         Color(118, 118, 118)})
    stops(c);
  for (int scale : {1, 2}) {
    Graphics g(100, 50, 0, Point(scale, scale));
    {
      Graphics::DrawScope draw(g);
      // The first, middle and last of the 270 positions, each in another state, with the small
      // dial for the last.
      paintNamed(g, "#dial_background", Rect(2, 2, 34, 34), 0, 0);
      paintNamed(g, "#dial_background", Rect(36, 2, 68, 34), 135, 1);
      paintNamed(g, "#dial_background_small", Rect(70, 2, 94, 26), 269, 2);
    }
    const std::string raw = KVUiTest::witness("builtins.py", "dial " + std::to_string(scale) + args);
    ASSERT_FALSE(raw.empty()) << "witness failed";
    EXPECT_TRUE(KVUiTest::matches(g, raw, 2)) << "dial at scale " << scale;
  }
}

TEST_F(Builtin, DialsTurnWithTheirPosition) {
  // A dial face in a 34-unit box: position 135 puts the pointer straight up, 0 down-left.
  auto pointerAt = [](std::uint32_t position, double x, double y) {
    Graphics g(40, 40, 0, Point(1, 1));
    {
      Graphics::DrawScope draw(g);
      g.clear(Color(255, 255, 255));
      paintNamed(g, "#dial_background", Rect(2, 2, 36, 36), position, 0);
    }
    const auto p = KVUiTest::at(g, x, y);
    // Red and blue within 7 of 173 count as the pointer; the face and the white ground are lighter
    // than that.
    return std::abs(p.r - 173) < 8 && std::abs(p.b - 173) < 8;   // the pointer, in look 0's frame colour
  };
  // The box from 2 to 36 has its centre at (19, 19), so this point lies 13.5 units straight above
  // it.
  EXPECT_TRUE(pointerAt(135, 19, 5.5));
  EXPECT_FALSE(pointerAt(0, 19, 5.5));
  // The same distance from the centre, turned to down-left: 13.5 x 0.7071 is 9.55 along each axis.
  EXPECT_TRUE(pointerAt(0, 19 - 9.55, 19 + 9.55));
}

TEST_F(Builtin, AlertIconsStayInTheirCorner) {
  Graphics g(60, 60, 0, Point(1, 1));
  {
    Graphics::DrawScope draw(g);
    g.clear(Color(255, 255, 255));
    paintNamed(g, "#error_icon", Rect(10, 10, 60, 60), 0, 0);
  }
  // The right triangle (32, 0), (32, 32), (0, 32) from the rectangle's corner, clipped to 32 x 32.
  const auto inside = KVUiTest::at(g, 10 + 28, 10 + 28);
  // The point is (28, 28) from the corner. Its sum of 56 is past the hypotenuse, where x + y is
  // 32, so it lies in the red.
  EXPECT_EQ(inside.r, 255);
  EXPECT_LT(inside.g, 60);
  // (2, 2) from the corner sums to 4, well short of 32. The next point, (40, 40) from it, is
  // inside the rectangle but beyond 32, which shows that the icon is not stretched to the 50 units
  // it was given.
  EXPECT_EQ(KVUiTest::at(g, 12, 12).g, 255);    // above the hypotenuse
  EXPECT_EQ(KVUiTest::at(g, 50, 50).g, 255);    // outside the 32 x 32 box
}

TEST_F(Builtin, PlaceholderShowsTheFrameNumber) {
  // Paints frame 12 on a fresh white image. The image is on the heap so that it can be returned
  // once the drawing scope has ended.
  auto paint = [](std::uint8_t state) {
    auto g = std::make_unique<Graphics>(40, 30, 0, Point(1, 1));
    {
      Graphics::DrawScope draw(*g);
      g->clear(Color(255, 255, 255));
      paintNamed(*g, "#index-placeholder", Rect(0, 0, 40, 30), 12, state);
    }
    return g;
  };
  // Counts dark samples one unit apart, with the right and bottom edges left out: the middle area
  // below gives 16 x 14 = 224 samples.
  auto inked = [](Graphics& g, double x1, double y1, double x2, double y2) {
    int n = 0;
    for (double y = y1; y < y2; y += 1)
      for (double x = x1; x < x2; x += 1)
        if (KVUiTest::at(g, x, y).r < 128) ++n;
    return n;
  };
  auto plain = paint(0);
  EXPECT_GT(inked(*plain, 12, 8, 28, 22), 10);   // "12" in the middle
  // The strip along the top has to stay free of ink, so the digits are not only present but also
  // confined to the middle.
  EXPECT_EQ(inked(*plain, 0, 0, 40, 5), 0);
  EXPECT_EQ(KVUiTest::at(*plain, 2.5, 15).r, 255);   // no frame in the normal state
  auto over = paint(1);
  EXPECT_LT(KVUiTest::at(*over, 2.5, 15).r, 200);   // the grey frame inset by 2
}

// More of the standard types, each read through its style as a widget reads it.
TEST_F(Builtin, MoreStandardTypes) {
  // A chain of nodes from the root to a leaf, and the check to run on the leaf's style.
  struct Case {
    std::vector<std::pair<const char*, std::vector<std::string>>> path;   // root first
    std::function<void(const Style&)> check;
  };
  // Makes a check that the normal background is the skin's own object of that name. The name is
  // copied into the returned function, which runs after this call has ended.
  auto bg = [](const char* name) {
    return [name](const Style& s) {
      EXPECT_EQ(s.backgroundValue({}, 256).get(), named(name).get()) << name;
    };
  };
  const Case cases[] = {
      {{{"checkbox", {}}, {"icon", {}}}, bg("#checkbox_background")},
      {{{"pane", {"ui-radiobutton"}}}, bg("#radiobutton_background")},
      {{{"pane", {"ui-scroller-button"}}}, bg("#scroller_button")},
      {{{"pane", {"ui-menu-popup"}}}, bg("#menu_background")},
      {{{"pane", {"ui-table-header"}}, {"pane", {"cell"}}}, bg("#table_header_cell_background")},
      {{{"pane", {"ui-table-header"}}, {"pane", {"sort"}}}, bg("#table_sort_background")},
      {{{"pane", {"ui-tree"}}, {"pane", {"expander"}}}, bg("#tree_expander")},
      {{{"pane", {"ui-dialog"}}, {"pane", {"ui-warn"}}, {"icon", {}}}, bg("#warn_icon")},
      {{{"pane", {"button-up"}}, {"icon", {}}}, bg("#up_icon")},
      {{{"dropdown", {}}, {"button", {}}, {"icon", {}}}, bg("#down_icon")},
      {{{"moviebitmap", {}}}, bg("#index-placeholder")},
      {{{"pane", {"ui-editor"}}}, bg("#text_background")},
      {{{"pane", {"ui-list-widget"}}, {"pane", {"selected"}}},
       [](const Style& s) {
         // 256 plus a state reads that state's own background: here the selected row in its
         // normal, active and over state.
         EXPECT_EQ(s.backgroundValue({}, 256 + 0)->color(), Color(187, 187, 187));
         // The alpha comes from the variables as a fraction of 255: 0.6 gives 153, and 0.356863 in
         // the over state gives 91.
         EXPECT_EQ(s.backgroundValue({}, 256 + 2)->color(), Color(178, 224, 249, 153));
         EXPECT_EQ(s.backgroundValue({}, 256 + 1)->color(), Color(178, 224, 249, 91));
       }},
      {{{"pane", {"ui-list-widget"}}},
       [](const Style& s) {
         // Colour and width both come from the one variable #list_line_attributes,
         // "rgb(227,237,246) 1px solid".
         EXPECT_EQ(s.colorValue(Color()), Color(227, 237, 246));
         EXPECT_EQ(s.lineWidthValue(0), 1);
       }},
      {{{"fader", {}}},
       [](const Style& s) {
         EXPECT_EQ(s.insetValue(Point(0, 0)).x, 2);
         EXPECT_EQ(s.colorValue(Color()), Color(60, 127, 177));
         // outline 10/10: the frame inside a size of at least 10 x 10
         const auto b = s.backgroundValue({}, 256);
         // b keeps the object alive while the plain pointer is used.
         auto* sized = dynamic_cast<SizedBackground*>(b.get());
         ASSERT_NE(sized, nullptr);
         EXPECT_NE(dynamic_cast<FrameBackground*>(sized->wrapped().get()), nullptr);
         EXPECT_GE(sized->preferredSize().w, 10);
       }},
      {{{"pane", {"ui-dialog"}}},
       [](const Style& s) {
         EXPECT_EQ(s.insetValue(Point(0, 0)).x, 4);
         EXPECT_EQ(s.spacingValue(0), 3);
       }},
      {{{"pane", {"ui-picklist"}}, {"pane", {"ui-pane"}}},
       [](const Style& s) {
         EXPECT_EQ(s.insetValue(Point(0, 0)).y, 12);
         EXPECT_EQ(s.spacingValue(0), 24);
       }},
      {{{"dropdown", {}}, {"frame", {}}},
       [](const Style& s) {
         EXPECT_EQ(s.lineWidthValue(0), 0.5);
         EXPECT_NE(dynamic_cast<FrameBackground*>(s.backgroundValue({}, 256).get()), nullptr);
       }},
      {{{"tabbedpane", {}}, {"pane", {"ui-tabs-header"}}},
       [](const Style& s) { EXPECT_EQ(s.backgroundValue({}, 256).get(), &NoBackground::instance()); }},
      {{{"progress", {}}, {"pane", {"bar"}}},
       [](const Style& s) {
         // Asks for state 2; the size wrapped around the bar passes on the colour of what it
         // holds.
         auto b = s.backgroundValue({}, 256 + 2);
         ASSERT_NE(dynamic_cast<SizedBackground*>(b.get()), nullptr);
         EXPECT_EQ(b->color(), Color(50, 205, 50));   // limegreen
         EXPECT_EQ(b->preferredSize().w, 12);
       }},
  };
  for (const auto& c : cases) {
    KVLib::Ref<Node> root(new Node(c.path[0].first, c.path[0].second));
    Node* leaf = root.get();
    // Hangs each node under the one before it, so leaf ends at the last entry of the path. Only
    // the root is held by a Ref.
    for (std::size_t i = 1; i < c.path.size(); ++i) leaf = add(*leaf, new Node(c.path[i].first, c.path[i].second));
    // Shows that the check really ran. Without it, a leaf that never got a style would pass with
    // nothing tested.
    bool read = false;
    leaf->read = [&](const Style& s) {
      read = true;
      c.check(s);
    };
    LookAndFeel::apply(*root, nullptr, true);
    EXPECT_TRUE(read) << c.path.back().first;
  }
}

// Attribute lookup over matched rules: precedence, states, inherit markers, climbing to ancestor
// levels, relative numbers, per-state brushes and backgrounds.
#include <kvui/skin/lookup.h>

#include <gtest/gtest.h>

using namespace KVUi;
using A = Skin::Attribute;
namespace L = KVUi::SkinLookup;

namespace {

// A skin whose rules are written here directly: the declaration parser is not needed for the
// search, and the tests stay independent of it.
struct Rules {
  KVLib::Ref<Skin> skin{new Skin(std::string("lookup.skin"))};
  Skin::Context& ctx() { return *skin->context(); }
  Skin::Rule& add(const std::string& selector) {
    Skin::Rule r;
    r.selectors.push_back(Skin::parseSelector(selector));
    r.line = int(ctx().rules.size()) + 1;
    ctx().rules.push_back(std::move(r));
    ctx().matchCache.clear();
    return ctx().rules.back();
  }
};

void size(Skin::Rule& r, double v, bool relative) {
  r.declarations.push_back(std::make_unique<A::CoordAttribute>(A::fontSize, v, relative));
}
void width(Skin::Rule& r, double v) {
  r.declarations.push_back(std::make_unique<A::CoordAttribute>(A::lineWidth, v, false));
}
void inherit(Skin::Rule& r, A::Klass k) { r.declarations.push_back(std::make_unique<Skin::AttributeImpl<A::Klass>>(A::inherit, k)); }
void brush(Skin::Rule& r, std::uint8_t type, KVLib::Ref<Brush> b) {
  r.declarations.push_back(std::make_unique<Skin::AttributeImpl<KVLib::Ref<Brush>>>(type, std::move(b)));
}

struct Level {
  StyleSelector names;
  explicit Level(const char* cls) { names.addClass(cls); }
};

double value(const A* a) { return a ? static_cast<const A::CoordAttribute*>(a)->value : -1; }

PseudoClassSet only(unsigned s) { return PseudoClassSet(static_cast<PsuedoClass>(s)); }

} // namespace

TEST(SkinLookup, StatesPrecedenceAndInherit) {
  Rules rules;
  KVLib::Ref<Brush> red(new SolidColor(Color(255, 0, 0))), blue(new SolidColor(Color(0, 0, 255)));
  brush(rules.add(".a"), A::colorBrush, red);
  brush(rules.add(".a:over"), A::colorBrush, blue);
  brush(rules.add(".a:over:active"), A::colorBrush, red);   // answers no state
  auto& twoInherit = rules.add(".b");
  width(twoInherit, 2);
  inherit(twoInherit, A::Klass::frame);
  auto& inheritTwo = rules.add(".c");
  inherit(inheritTwo, A::Klass::frame);
  width(inheritTwo, 2);
  width(rules.add(".p"), 7);

  Level p("p"), a("a"), b("b"), c("c");
  Skin::Path path{Skin::Element::borrow(p.names, 0), Skin::Element::borrow(a.names, 0)};
  Skin::StyleImpl parent(nullptr, rules.skin->context(), path, 1);
  Skin::StyleImpl style(&parent, rules.skin->context(), path, 2);
  auto colour = [&](unsigned s) {
    L::BrushTable t;
    L::collectBrushes(style, A::colorBrush, only(s), t);
    return t.empty() ? nullptr : t.begin()->second.get();
  };
  EXPECT_EQ(colour(0), red.get());
  EXPECT_EQ(colour(1), blue.get());
  EXPECT_EQ(colour(2), blue.get());

  // three states at once: over and active from the over rule, normal from the plain one
  L::BrushTable all;
  EXPECT_TRUE(L::collectBrushes(style, A::colorBrush, style.stateSet(0), all));
  auto mapped = L::reduce(all, style.stateSet(0), nullptr);
  EXPECT_NE(dynamic_cast<BrushMapper*>(mapped.get()), nullptr);
  L::BrushTable one{{1, blue}};
  EXPECT_EQ(L::reduce(one, style.stateSet(0), nullptr), blue);
  L::BrushTable same{{0, red}, {1, red}, {2, red}};
  EXPECT_EQ(L::reduce(same, style.stateSet(0), nullptr), red);
  EXPECT_EQ(L::reduce({}, style.stateSet(0), blue), blue);

  // "frame: 2 inherit": the marker, met first, hands the width to the parent level
  Skin::Path pb{Skin::Element::borrow(p.names, 0), Skin::Element::borrow(b.names, 0)};
  Skin::StyleImpl parentB(nullptr, rules.skin->context(), pb, 1), styleB(&parentB, rules.skin->context(), pb, 2);
  EXPECT_EQ(value(L::find(styleB, A::lineWidth, only(0), A::Klass::frame)), 7);
  // "frame: inherit 2" takes the 2
  Skin::Path pc{Skin::Element::borrow(p.names, 0), Skin::Element::borrow(c.names, 0)};
  Skin::StyleImpl parentC(nullptr, rules.skin->context(), pc, 1), styleC(&parentC, rules.skin->context(), pc, 2);
  EXPECT_EQ(value(L::find(styleC, A::lineWidth, only(0), A::Klass::frame)), 2);
  // without a parent style the marker is ignored and nothing else is found
  Skin::StyleImpl lone(nullptr, rules.skin->context(), pb, 2);
  EXPECT_EQ(value(L::find(lone, A::lineWidth, only(0), A::Klass::frame)), 2);
}

// A search passes over the rules that hold none of its types: a rule holding only an inherit
// marker must still hand the search up, and a rule that gains a declaration after a search must
// be searched again.
TEST(SkinLookup, RulesWithoutTheTypeArePassedOver) {
  Rules rules;
  width(rules.add(".p"), 7);
  width(rules.add(".e"), 5);
  inherit(rules.add(".e"), A::Klass::frame);   // later, so first: the width goes to the parent
  auto& grows = rules.add(".g");
  width(grows, 3);
  Level p("p"), e("e"), g("g");
  Skin::Path pe{Skin::Element::borrow(p.names, 0), Skin::Element::borrow(e.names, 0)};
  Skin::StyleImpl parentE(nullptr, rules.skin->context(), pe, 1), styleE(&parentE, rules.skin->context(), pe, 2);
  EXPECT_EQ(value(L::find(styleE, A::lineWidth, only(0), A::Klass::frame)), 7);

  Skin::Path pg{Skin::Element::borrow(g.names, 0)};
  Skin::StyleImpl styleG(nullptr, rules.skin->context(), pg, 1);
  KVLib::Ref<Brush> red(new SolidColor(Color(255, 0, 0)));
  L::BrushTable before;
  EXPECT_FALSE(L::collectBrushes(styleG, A::colorBrush, only(0), before));
  EXPECT_TRUE(before.empty());
  EXPECT_EQ(value(L::find(styleG, A::lineWidth, only(0), A::Klass::frame)), 3);
  brush(rules.ctx().rules.back(), A::colorBrush, red);
  L::BrushTable after;
  EXPECT_TRUE(L::collectBrushes(styleG, A::colorBrush, only(0), after));
  EXPECT_EQ(after.size(), 1u);
}

TEST(SkinLookup, RelativeSizesAddUpThroughAncestorLevels) {
  Rules rules;
  size(rules.add(".r"), 12, false);
  size(rules.add(".p"), 1, true);
  size(rules.add(".l"), -2, true);
  Level r("r"), p("p"), l("l");
  Skin::Path path{Skin::Element::borrow(r.names, 0), Skin::Element::borrow(p.names, 0),
                  Skin::Element::borrow(l.names, 0)};
  // The walk began at L: R and P are reached through temporary ancestor styles.
  Skin::StyleImpl style(nullptr, rules.skin->context(), path, 3);
  double sum = 0;
  const auto* found = L::findNumber(style, A::fontSize, style.stateSet(0), sum);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->value + sum, 11);
}

namespace {
struct Counting : Skin::StyleImpl {
  using Skin::StyleImpl::StyleImpl;
  mutable int calls = 0;
  void found(const Skin::Rule&, const Skin::Attribute&, std::uint8_t) const override { ++calls; }
};
} // namespace

TEST(SkinLookup, BackgroundsAreAllCollectedAndStatesChecked) {
  Rules rules;
  KVLib::Ref<Background> none(&NoBackground::instance());
  auto& r1 = rules.add(".x");
  r1.declarations.push_back(std::make_unique<A::BackgroundAttribute>(BackgroundValue(none)));
  r1.declarations.push_back(std::make_unique<Skin::AttributeImpl<bool>>(A::layer, true));
  r1.declarations.push_back(std::make_unique<Skin::AttributeImpl<Outline>>(A::outline, Outline{Outline::All}));
  auto& r2 = rules.add(".x:over");
  r2.declarations.push_back(std::make_unique<A::BackgroundAttribute>(BackgroundValue(none)));
  r2.declarations.push_back(std::make_unique<Skin::AttributeImpl<bool>>(A::inverse, true));
  auto& bad = rules.add(".y");
  bad.declarations.push_back(std::make_unique<A::BackgroundAttribute>(BackgroundValue(KVLib::Ref<Background>())));

  Level x("x"), y("y");
  Skin::Path path{Skin::Element::borrow(x.names, 0)};
  Counting style(nullptr, rules.skin->context(), path, 1);
  L::Backgrounds out;
  L::collectBackgrounds(style, style.stateSet(0), out);
  EXPECT_EQ(out.list.size(), 5u);   // the plain rule answers all three states, the over rule two
  EXPECT_EQ(out.list.count(0), 1u);
  EXPECT_EQ(out.flags.at(Over), 8 | 1);
  EXPECT_EQ(out.flags.at(PsuedoClass(0)), 1);
  EXPECT_EQ(out.outline.at(Active).edges, Outline::All);
  EXPECT_EQ(style.calls, 0);        // backgrounds report no answering rule

  Skin::Path py{Skin::Element::borrow(y.names, 0)};
  Skin::StyleImpl styleY(nullptr, rules.skin->context(), py, 1);
  L::Backgrounds none2;
  EXPECT_THROW(L::collectBackgrounds(styleY, styleY.stateSet(0), none2), std::bad_variant_access);
  EXPECT_THROW(style.stateSet(256 + 3), std::out_of_range);
  EXPECT_EQ(style.stateSet(256 + 1).size(), 1u);
  EXPECT_EQ(style.stateSet(1).size(), 3u);
}

TEST(SkinLookup, Readers) {
  KVLib::Ref<Skin> skin(new Skin(std::string("readers.skin")));
  skin->parse(".r { position: 4 right; weight: 3; style: lowercase; }\n.n { position: middle; }", false);
  Level r("r"), n("n"), none("none");
  Skin::Path path{Skin::Element::borrow(r.names, 0)};
  Skin::StyleImpl style(nullptr, skin->context(), path, 1);
  double spacing = 0;
  EXPECT_TRUE(style.spacing(spacing, 1));
  EXPECT_EQ(spacing, 4);
  EXPECT_FALSE(style.spacing(spacing, 1));
  int weight = 0;
  EXPECT_TRUE(style.weight(weight, 9));
  EXPECT_EQ(weight, 3);
  // the skin cannot clear a bit it has no word for, nor one of the default's
  StyleFlags flags;
  EXPECT_TRUE(style.styleFlags(flags, StyleFlags{StyleFlags::Uppercase | StyleFlags::Toggle}));
  EXPECT_EQ(flags.flags, StyleFlags::Uppercase | StyleFlags::Lowercase | StyleFlags::Toggle);
  TextAlignment ta{1, 3};
  EXPECT_TRUE(style.textAlign(ta, ta));
  EXPECT_EQ(ta.horizontal, 2);
  EXPECT_EQ(ta.vertical, 0);   // the rule's bits hold no vertical word

  Skin::Path plain{Skin::Element::borrow(none.names, 0)};
  Skin::StyleImpl untouched(nullptr, skin->context(), plain, 1);
  TextAlignment same{1, 3};
  EXPECT_FALSE(untouched.textAlign(same, same));
  EXPECT_EQ(same.vertical, 1);
  EXPECT_EQ(same.horizontal, 3);
  int w = 5;
  EXPECT_TRUE(untouched.weight(w, 7));
  EXPECT_EQ(w, 7);
}

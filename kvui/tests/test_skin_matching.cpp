// Selectors against selector paths, and the cascade order of a path's matched rules.
#include <kvui/skin/attribute.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace KVUi;

namespace {

// One level of a path: a selector of its own plus pseudo flags.
struct Level {
  StyleSelector names;
  std::uint8_t pseudo = 0;
  Level(const char* type, std::vector<std::string> classes, std::uint8_t p = 0) : pseudo(p) {
    names.setType(type);
    if (!classes.empty()) names.addClasses(classes);
  }
};

Skin::Path pathOf(const std::vector<Level>& levels) {
  Skin::Path path;
  for (const auto& l : levels) path.push_back(Skin::Element::borrow(l.names, l.pseudo));
  return path;
}

} // namespace

TEST(SkinMatching, SelectorsAgainstPaths) {
  const std::vector<Level> levels = {
      {"panel", {"fx-editor"}},
      {"pane", {"ui-pane"}, LastChild},
      {"button", {"ui-button"}},
      {"label", {"ui-label", "big", "c"}, FirstChild}};
  const auto path = pathOf(levels);
  struct Case {
    const char* selector;
    bool matches;
  };
  const Case cases[] = {
      {"*", true},
      {".ui-button .ui-label", true},
      {".fx-editor<.ui-pane:last-child .ui-button .ui-label", true},
      {".fx-editor<.ui-pane:first-child .ui-button .ui-label", false},
      {".fx-editor<.ui-button .ui-label", false},   // the button is no child of the editor
      {".fx-editor .ui-label", true},
      {".ui-pane<.ui-label", false},                 // anchored: the label's parent is the button
      {".ui-button<.ui-label", true},
      {".big.c", true},
      {".big.d", false},
      {"label:first-child", true},
      {"label:last-child", false},
      {"label:over", true},                          // states are chosen per query
      {"button", false},                             // the subject is the label
      {"panel label", true},
      {"label panel", false},
      {"#id", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Skin::matches(Skin::parseSelector(c.selector), path), c.matches) << c.selector;
  EXPECT_FALSE(Skin::matches(Skin::parseSelector("*"), Skin::Path()));
}

// A compound with several pseudo-classes asks for all of them at its level, in any order; the
// states (over, active) are left to the query.
TEST(SkinMatching, SeveralPseudoClassesAskForAllOfThem) {
  constexpr std::uint8_t none = 0, first = FirstChild, last = LastChild, only = FirstChild | LastChild;
  struct Case {
    const char* selector;
    std::uint8_t pane;   // the flags of the pane the label sits in
    std::uint8_t label;  // the label's own
    bool matches;
  };
  const Case cases[] = {
      {"label:first-child:last-child", only, only, true},
      {"label:first-child:last-child", only, first, false},
      {"label:first-child:last-child", only, last, false},
      {"label:first-child:last-child", only, none, false},
      {"label:last-child:first-child", none, only, true},
      {"label:horizontal:first-child", none, Horizontal | first, true},
      {"label:horizontal:first-child", none, Horizontal, false},
      {"label:horizontal:first-child", none, first, false},
      {"label:vertical:horizontal", none, Vertical | Horizontal | last, true},
      {"label:vertical:horizontal", none, Vertical, false},
      {"label:over:first-child", none, first, true},
      {"label:over:first-child", none, last, false},
      {"pane:first-child:last-child label", only, none, true},
      {"pane:first-child:last-child label", first, none, false},
      {"pane:first-child:last-child<label", last, none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    const std::vector<Level> levels = {{"panel", {}}, {"pane", {}, c.pane}, {"label", {}, c.label}};
    EXPECT_EQ(Skin::matches(Skin::parseSelector(c.selector), pathOf(levels)), c.matches)
        << "pane " << int(c.pane) << ", label " << int(c.label);
  }
}

TEST(SkinMatching, CascadeOrderAndCache) {
  KVLib::Ref<Skin> skin(new Skin(std::string("cascade.skin")));
  skin->parse(".x { style: shift; }\n.x:over { style: lowercase; }\n.x { style: uppercase; }\n"
              "#i, .x { style: doubleclick; }\n* { style: shift; }",
              false);   // the built-in look's "*" and "pane" would join the list
  auto& ctx = *skin->context();
  const std::vector<Level> levels = {{"pane", {"x"}}};
  auto path = pathOf(levels);
  Skin::Matches own;
  const auto& list = ctx.matchRules(path, own);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].priority, 0x01000200u);     // ".x:over": same classes byte plus a state
  EXPECT_EQ(list[0].rule->line, 2);
  EXPECT_EQ(list[1].rule->line, 4);             // equal priority: the later rule first
  EXPECT_EQ(list[2].rule->line, 3);
  EXPECT_EQ(list[3].rule->line, 1);
  EXPECT_EQ(list[4].priority, 0u);
  EXPECT_TRUE(own.empty());

  // The cache answers equal paths with the same list, equal to a fresh match.
  auto again = pathOf(levels);
  EXPECT_EQ(&ctx.matchRules(again, own), &list);
  ctx.matchCacheEnabled = false;
  Skin::Matches fresh;
  const auto& uncached = ctx.matchRules(again, fresh);
  EXPECT_EQ(&uncached, &fresh);
  ASSERT_EQ(fresh.size(), list.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    EXPECT_EQ(fresh[i].rule, list[i].rule);
    EXPECT_EQ(fresh[i].priority, list[i].priority);
  }
  ctx.matchCacheEnabled = true;

  // A path that differs only in a pseudo flag is another key.
  const std::vector<Level> other = {{"pane", {"x"}, FirstChild}};
  auto otherPath = pathOf(other);
  EXPECT_NE(&ctx.matchRules(otherPath, own), &list);
}

TEST(SkinMatching, ImportedRulesComeAfterOwnOnesAtEqualPriority) {
  KVLib::Ref<Skin> base(new Skin(std::string("base.skin")));
  base->parse(".y { style: shift; }", false);
  KVLib::Ref<Skin> top(new Skin(std::string("top.skin")));
  top->context()->addImport(base);
  top->context()->addImport(base);
  EXPECT_EQ(top->context()->imports.size(), 1u);
  top->parse(".y { style: lowercase; }", false);
  const std::vector<Level> levels = {{"pane", {"y"}}};
  auto path = pathOf(levels);
  Skin::Matches own;
  const auto& list = top->context()->matchRules(path, own);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(*list[0].rule->source, "top.skin");
  EXPECT_EQ(*list[1].rule->source, "base.skin");
}

// The selector index only narrows the search: over random selectors and paths the collected list
// equals a visit of every selector of every rule.
TEST(SkinMatching, IndexedCollectionEqualsAFullVisit) {
  std::mt19937 rng(7);
  const char* types[] = {"", "pane", "button", "label"};
  const char* classes[] = {"a", "b", "c", "d"};
  const char* ids[] = {"", "x", "y"};
  auto compound = [&] {
    std::string s = types[rng() % 4];
    if (const char* id = ids[rng() % 3]; *id) s += std::string("#") + id;
    for (int i = int(rng() % 3); i > 0; --i) s += std::string(".") + classes[rng() % 4];
    if (rng() % 4 == 0) s += ":first-child";
    return s.empty() ? std::string("*") : s;
  };
  KVLib::Ref<Skin> skin(new Skin(std::string("random.skin")));
  auto& ctx = *skin->context();
  for (int r = 0; r < 300; ++r) {
    Skin::Rule rule;
    for (int n = 1 + int(rng() % 2); n > 0; --n) {
      std::string text = compound();
      for (int d = int(rng() % 3); d > 0; --d) text = compound() + (rng() % 2 ? " " : "<") + text;
      rule.selectors.push_back(Skin::parseSelector(text));
    }
    ctx.rules.push_back(std::move(rule));
  }
  std::vector<std::unique_ptr<StyleSelector>> keep;
  std::size_t total = 0;
  for (int p = 0; p < 300; ++p) {
    Skin::Path path;
    for (int depth = 1 + int(rng() % 4); depth > 0; --depth) {
      auto s = std::make_unique<StyleSelector>();
      s->setType(types[rng() % 4]);
      s->setId(ids[rng() % 3]);
      for (int i = int(rng() % 3); i > 0; --i) s->addClass(classes[rng() % 4]);
      path.push_back(Skin::Element::borrow(*s, std::uint8_t(rng() % 2 ? FirstChild : 0)));
      keep.push_back(std::move(s));
    }
    Skin::Matches indexed, full;
    Skin::Context::collectMatches(ctx, path, indexed);
    for (auto rule = ctx.rules.rbegin(); rule != ctx.rules.rend(); ++rule)
      for (const auto& selector : rule->selectors)
        if (Skin::matches(selector, path)) full.push_back({selector.priority, &*rule});
    ASSERT_EQ(indexed.size(), full.size()) << p;
    total += full.size();
    for (std::size_t i = 0; i < full.size(); ++i) {
      EXPECT_EQ(indexed[i].rule, full[i].rule);
      EXPECT_EQ(indexed[i].priority, full[i].priority);
    }
  }
  EXPECT_GT(total, 300u);   // the corpus matches often enough to mean something
}

// The skin engine: parsing a product-like skin, the rule lists of many paths cold and cached,
// and the whole-text scanners on a 1 MB source beside the Boost patterns they replace.
#include <kvui/components/component.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/skin/attribute.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/lookup.h>
#include <kvui/skin/skin.h>
#include <kvui/skin/style.h>

#include "skin/scanners.h"

#include <benchmark/benchmark.h>
#include <boost/regex.hpp>

#include <string>
#include <vector>

using namespace KVUi;

namespace {

// Each rule has two selectors, and its panel is i % 50. Rule 57 reads ".panel-7
// .ui-button.kind-57:over, #id57", with the colour ff8800 because 57 is odd, and declares --v57.
// The kinds, ids and variables are therefore unique, while 2,000 rules share 50 panels.
std::string productSkin(int rules) {
  std::string s = "/* a product-like skin */\n";
  for (int i = 0; i < rules; ++i) {
    s += ".panel-" + std::to_string(i % 50) + " .ui-button.kind-" + std::to_string(i) + ":over, #id" +
         std::to_string(i) + " { font: bold 12 #" + (i % 2 ? "ff8800" : "203040") +
         "; frame: 1 white; position: 2 left middle; --v" + std::to_string(i) + ": x; }\n";
  }
  return s;
}

void BM_ParseProductSkin(benchmark::State& state) {
  const auto text = productSkin(2000);
  for (auto _ : state) {
    // A new skin for each iteration, so that rules from the last parse do not pile up; its
    // construction is timed along with the parse.
    KVLib::Ref<Skin> skin(new Skin(std::string("product.skin")));
    skin->parse(text, false);
    benchmark::DoNotOptimize(skin->context()->rules.size());
  }
}
BENCHMARK(BM_ParseProductSkin)->Unit(benchmark::kMillisecond);

// Selector paths without components: 50 panels come first in levels, then n buttons, and each path
// pairs one button with its panel.
struct Tree {
  std::vector<StyleSelector> levels;
  std::vector<Skin::Path> paths;
  // The paths borrow from elements of levels, so the vector gets its full size before the first
  // path is made and must not grow afterwards.
  explicit Tree(int n) : levels(std::size_t(n) + 50) {
    for (int i = 0; i < 50; ++i) levels[std::size_t(i)].addClass("panel-" + std::to_string(i));
    for (int i = 0; i < n; ++i) {
      auto& b = levels[std::size_t(50 + i)];
      b.addClass("ui-button");
      b.addClass("kind-" + std::to_string(i));
      // The panel is chosen by i % 50 as in productSkin, so path 57 pairs panel-7 with kind-57,
      // the same classes as rule 57.
      paths.push_back({Skin::Element::borrow(levels[std::size_t(i % 50)], 0), Skin::Element::borrow(b, 0)});
    }
  }
};

void BM_MatchRules(benchmark::State& state) {
  KVLib::Ref<Skin> skin(new Skin(std::string("product.skin")));
  skin->parse(productSkin(2000), false);
  Tree tree(2000);
  const bool cached = state.range(0) != 0;
  auto& ctx = *skin->context();
  Skin::Matches own;
  // With the argument 1 an untimed pass fills the cache first; with 0 the cache is emptied at the
  // start of each iteration, and the clearing is part of the time.
  if (cached)
    for (const auto& p : tree.paths) ctx.matchRules(p, own);
  for (auto _ : state) {
    if (!cached) ctx.matchCache.clear();
    std::size_t n = 0;
    for (const auto& p : tree.paths) n += ctx.matchRules(p, own).size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_MatchRules)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParseBuiltin(benchmark::State& state) {
  for (auto _ : state) {
    // The constructor does the whole work here: the rules are counted straight after it, with no
    // call to parse.
    KVLib::Ref<Skin> skin(new LookAndFeel::Impl());
    benchmark::DoNotOptimize(skin->context()->rules.size());
  }
}
BENCHMARK(BM_ParseBuiltin)->Unit(benchmark::kMillisecond);

// A component that reads what a labelled widget reads.
struct Widget : Component {
  KVLib::Ref<Font> font;
  Color color;
  // The base class reads its part of the style first; then the font and the colour are read into
  // members, as a widget would keep them.
  void applyStyle(const Style& s) override {
    Component::applyStyle(s);
    s.font(font, {});
    s.fontColor(color, Color(0, 0, 0));
  }
};

// 2,000 buttons in 50 panels under one root, styled by the product skin over the built-in one.
struct Components {
  // The root holds the tree together; the pointers returned by add are used for setup alone.
  KVLib::Ref<Component> root{new Component()};
  Components() {
    root->setStyleType("frame");
    for (int p = 0; p < 50; ++p) {
      auto* panel = root->add(KVLib::Ref<Component>(new Component()));
      panel->setStyleType("pane");
      panel->addStyleClass("panel-" + std::to_string(p));
      for (int i = 0; i < 40; ++i) {
        auto* b = panel->add(KVLib::Ref<Component>(new Widget()));
        b->setStyleType("button");
        b->addStyleClass("ui-button");
        // p * 40 + i gives the kinds 0 to 1999 once each. They fill the panels in blocks of 40,
        // unlike in Tree: kind-57 sits in panel-1 here and in panel-7 there.
        b->addStyleClass("kind-" + std::to_string(p * 40 + i));
      }
    }
  }
};

void BM_ApplyTree(benchmark::State& state) {
  // Declared before the skin and the tree, so it is destroyed after both.
  UiResourceAchor anchor;
  KVLib::Ref<Skin> skin(new Skin(std::string("product.skin")));
  skin->parse("@import \"@default\";\n" + productSkin(2000), false);
  Components tree;
  const bool cached = state.range(0) != 0;
  // This first, untimed apply covers the one-time work in both variants and leaves the caches
  // filled for the cached one.
  skin->apply(*tree.root, nullptr, true);
  for (auto _ : state) {
    if (!cached) {
      skin->context()->matchCache.clear();
      // An imported skin has a match cache of its own. Clearing just the outer one would leave the
      // lookups in the built-in rules warm.
      for (auto& i : skin->context()->imports) i->context()->matchCache.clear();
    }
    skin->apply(*tree.root, nullptr, true);
  }
}
BENCHMARK(BM_ApplyTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One read each of a colour, a font and a background on a path whose rules are cached.
void BM_StyleRead(benchmark::State& state) {
  UiResourceAchor anchor;
  KVLib::Ref<Skin> skin(new Skin(std::string("product.skin")));
  skin->parse("@import \"@default\";\n" + productSkin(2000), false);
  StyleSelector panel, button;
  panel.setType("pane");
  panel.addClass("panel-7");
  button.setType("button");
  button.addClass("ui-button");
  button.addClass("kind-7");
  // The path runs from the outer element to the inner one, and its classes are those of rule 7 in
  // the product skin. The two selectors are borrowed, so they are locals that outlive the path.
  const Skin::Path path{Skin::Element::borrow(panel, 0), Skin::Element::borrow(button, 0)};
  for (auto _ : state) {
    // The style object is built anew in each iteration, so its construction counts towards the
    // reads.
    Skin::StyleImpl style(nullptr, skin->context(), path, path.size());
    Color c;
    KVLib::Ref<Font> f;
    KVLib::Ref<Background> b;
    style.fontColor(c, Color(0, 0, 0));
    style.font(f, {});
    style.background(b, {});
    benchmark::DoNotOptimize(b.get());
  }
}
BENCHMARK(BM_StyleRead)->Unit(benchmark::kMicrosecond);

// Repeats a 49-byte piece with one import and one rule until 1 MB is reached: 21,400 pieces, or
// 1,048,600 bytes, so the text never ends in the middle of a rule.
std::string megabyte() {
  std::string s;
  while (s.size() < (1u << 20)) s += "@import \"x.skin\";\n.a .b { font: f(a b) \"q\" 12; }\n";
  return s;
}

void BM_RuleScanner(benchmark::State& state) {
  const auto text = megabyte();
  for (auto _ : state) {
    std::size_t n = 0;
    // The next search starts right behind the whole match, so matches do not overlap: one at 100
    // of length 40 moves from to 140. An empty result ends the loop.
    for (std::size_t from = 0; auto m = SkinScan::findRule(text, from); ++n) from = m->whole.pos + m->whole.len;
    benchmark::DoNotOptimize(n);
  }
  // Reporting bytes gives a throughput that can be set beside that of the Boost pattern on the
  // same text.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_RuleScanner)->Unit(benchmark::kMillisecond);

void BM_RulePatternBoost(benchmark::State& state) {
  const auto text = megabyte();
  // Compiled once and outside the loop, so just the matching is timed. The first group takes the
  // text before the brace, the second the body between the braces.
  static const boost::regex r("([^\\s][^\\{]+)\\{([^\\}]+)\\}", boost::regex::perl);
  for (auto _ : state) {
    std::size_t n = 0;
    // A default-constructed iterator marks the end of the matches.
    for (boost::sregex_iterator it(text.begin(), text.end(), r), end; it != end; ++it) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_RulePatternBoost)->Unit(benchmark::kMillisecond);

void BM_ImportScanner(benchmark::State& state) {
  const auto text = megabyte();
  for (auto _ : state) {
    std::size_t n = 0;
    for (std::size_t from = 0; auto m = SkinScan::findImport(text, from); ++n) from = m->whole.pos + m->whole.len;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ImportScanner)->Unit(benchmark::kMillisecond);

void BM_TokenScanner(benchmark::State& state) {
  // The piece has nested parentheses and a quoted blank, so cutting at each blank would not be
  // enough to find its tokens.
  std::string value;
  while (value.size() < (1u << 20)) value += "bold f(a (b) c) \"x y\" 12 ";
  for (auto _ : state) benchmark::DoNotOptimize(SkinScan::tokens(value).size());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(value.size()));
}
BENCHMARK(BM_TokenScanner)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it stands outside the unnamed namespace and may appear once in the program; it
// runs the benchmarks registered by the BENCHMARK lines.
BENCHMARK_MAIN();

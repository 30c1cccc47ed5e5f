// The skin language's whole-text scanners against the Perl patterns they stand for (Boost's, the
// oracle), over tables and a generated corpus; then their behaviour on texts that make the
// patterns blow up.
#include "skin/scanners.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

using namespace KVUi::SkinScan;

namespace {

// Group 1 is a name inside url(), group 2 a quoted name, and group 3 the words after it. For
// @import "a.skin"; group 1 stays unmatched and group 2 is a.skin. Like the patterns below, it is
// compiled on the first call and then kept.
const boost::regex& importPattern() {
  static const boost::regex r(
      "(?:^|[\\r\\n]*)\\s*@import\\s+(?:url\\(\\\"?([^\"\\\\)]+)\"?\\)|\"([^\"]+)\")(\\s+[\\w|\\s]*)?\\s*;?(?:$|[\\r\\n]|)",
      boost::regex::perl);
  return r;
}
const boost::regex& rulePattern() {
  // The heading needs two characters and the body one. In "a{} b{c}" no match can start at a, so
  // it starts at the first brace and the heading becomes "{} b" with the body "c".
  static const boost::regex r("([^\\s][^\\{]+)\\{([^\\}]+)\\}", boost::regex::perl);
  return r;
}
const boost::regex& declarationPattern() {
  // The name is greedy and runs to the last colon it can reach: "a:b:c:d;" gives the name "a:b:c"
  // and the value "d". The value may be empty, the name may not.
  static const boost::regex r("(\\S+)\\s*:([^;]*);", boost::regex::perl);
  return r;
}
const boost::regex& separatorPattern() {
  static const boost::regex r("\\s*,\\s*", boost::regex::perl);
  return r;
}
const boost::regex& tokenPattern() {
  // The order of the alternatives matters: a quoted string or a call may contain blanks, and only
  // when neither fits is the token a run without blanks. An unclosed quote or parenthesis thus
  // ends at the next blank.
  static const boost::regex r("(\"[^\"]*\"|[\\w-]+\\(([^()]*|\\([^()]*\\))*\\)|[^\\s]+)", boost::regex::perl);
  return r;
}

using Finder = std::function<std::optional<Match>(std::string_view, std::size_t)>;

// All matches as "pos:len g1 g2 g3" lines, searched repeatedly as regex_iterator does.
std::string byBoost(const boost::regex& re, const std::string& text, int groups) {
  std::ostringstream os;
  for (boost::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    const auto& m = *it;
    os << m.position(std::size_t(0)) << ':' << m.length(0);
    for (int g = 1; g <= groups; ++g) {
      // Positions are written instead of text, so that an empty group, such as "5:0", differs from
      // one that took no part, "-".
      if (m[g].matched) os << ' ' << m.position(g) << ':' << m.length(g);
      else os << " -";
    }
    os << '\n';
  }
  return os.str();
}

// Must print exactly what byBoost prints. Finders therefore have to report positions counted from
// the start of the text, not from the point where the search resumed.
std::string byScanner(const Finder& find, const std::string& text, int groups) {
  std::ostringstream os;
  std::size_t from = 0;
  while (from <= text.size()) {
    auto m = find(text, from);
    if (!m) break;
    os << m->whole.pos << ':' << m->whole.len;
    for (int g = 0; g < groups; ++g) {
      if (m->groups[g].matched()) os << ' ' << m->groups[g].pos << ':' << m->groups[g].len;
      else os << " -";
    }
    os << '\n';
    from = m->whole.pos + m->whole.len;
    // Without this step an empty match would be found again at the same place forever. The five
    // patterns each need at least one character, so it only guards the loop.
    if (m->whole.len == 0) ++from;
  }
  return os.str();
}

struct Scanner {
  const char* name;
  const boost::regex& (*pattern)();
  Finder find;
  // Only the leading groups are compared: a token's inner group is left out, and a separator is
  // judged by its whole match alone.
  int groups;   // compared groups
};

const Scanner scanners[] = {
    {"import", importPattern, findImport, 3},
    {"rule", rulePattern, findRule, 2},
    {"declaration", declarationPattern, findDeclaration, 2},
    {"separator", separatorPattern, findSeparator, 0},
    {"token", tokenPattern, findToken, 1},
};

} // namespace

TEST(SkinScanners, AgreeWithTheirPatternsOnWrittenCases) {
  // Near misses matter as much as matches. The third text has four imports that must all be
  // refused: no blank after the keyword, an empty quoted name, an empty url() and a backslash
  // inside url().
  const char* texts[] = {
      "@import \"a.skin\";\nx { a: b; }",
      "  @import url(\"res://x\") screen | print ;\r\n@import url(y);@import 'q';",
      "@importx \"a\"; @import \"\" ; @import url() ; @import url(a\\b)",
      "a, b { font: bold; frame: red 1; }  *{x:y;} * {x:y;}",
      "{{{ }}} a{} b{c} {d}",
      "font: url(\"res://a.ttf\"); font:url(\"res://a.ttf\"); content:\"10k\";",
      "a:b;c:d x:y x : y ; z:",
      "a:b:c:d; e:f",
      "linear-gradient(to right, rgb(1,2,3) 10%, #fff) \"q r\" x(y(z)) f(a)(b) -x( \"open",
      " , a ,, b , ",
      "",
  };
  for (const auto& s : scanners)
    for (const char* text : texts)
      EXPECT_EQ(byScanner(s.find, text, s.groups), byBoost(s.pattern(), text, s.groups))
          << s.name << " over: " << text;
}

TEST(SkinScanners, AgreeWithTheirPatternsOnAGeneratedCorpus) {
  static const char* const pieces[] = {"{", "}", "(", ")", "\"", "'", ":", ";", ",", " ", "\n", "\r\n", "\t",
                                       "@import", "@import ", "url(", "a", "b-c", "x_1", "|", "\\", "/", "*", "#"};
  // The fixed seed gives the same texts on each run with the same library, so a mismatch can be
  // reproduced.
  std::mt19937 rng(20261219);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), len(0, 24);
  int compared = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t i = 0, n = len(rng); i < n; ++i) text += pieces[pick(rng)];
    for (const auto& s : scanners) {
      std::string expected;
      try {
        expected = byBoost(s.pattern(), text, s.groups);
      } catch (const std::runtime_error&) {
        ++refused;   // Boost gave up on its own pattern (its complexity limit): no verdict
        continue;
      }
      ++compared;
      ASSERT_EQ(byScanner(s.find, text, s.groups), expected) << s.name << " over: [" << text << "]";
    }
  }
  // Keeps the test from passing on refusals alone. 3000 rounds with five scanners make 15000
  // pairs, of which at most 294 may go without a verdict.
  EXPECT_GT(compared, 50 * refused);
}

TEST(SkinScanners, CommentsNestAndQuotesProtect) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/* a /* b */ c */ x", " x"},
      {"a /* 1\n2\n3 */ b", "a \n\n b"},
      {"a // note\nb", "a \nb"},
      {"\"//not\" '/*no*/'", "\"//not\" '/*no*/'"},
      {"\"it's\" /*x*/ y", "\"it's\"  y"},
      {"\\\" /*x*/", "\\\" "},
      {"a / b /", "a / b /"},
      {"/*/ still */ in", " in"},
      {"x /* never ends", "x "},
      {"end //", "end \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removeComments(std::string_view(c.in)), c.out) << c.in;
    // The stream overload has to give the same result as the one taking text.
    std::istringstream is(c.in);
    EXPECT_EQ(removeComments(is), c.out) << c.in;
  }
}

TEST(SkinScanners, SelectorGroupsAndTokens) {
  EXPECT_EQ(splitSelectors("a, b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(splitSelectors(", a"), (std::vector<std::string>{"", "a"}));
  EXPECT_EQ(splitSelectors("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  // A separator at the end adds no empty selector, unlike one at the start or two in a row; empty
  // text still gives one empty selector.
  EXPECT_EQ(splitSelectors("a , "), (std::vector<std::string>{"a"}));
  EXPECT_EQ(splitSelectors(""), (std::vector<std::string>{""}));
  // The last token nests deeper than the call alternative of the token pattern allows. It stays
  // whole only because it contains no blank.
  EXPECT_EQ(tokens("bold  \"Sans Serif\" rgb(1, 2, 3) f(a(b)c) g(h(i(j)))"),
            (std::vector<std::string>{"bold", "\"Sans Serif\"", "rgb(1, 2, 3)", "f(a(b)c)", "g(h(i(j)))"}));
  EXPECT_TRUE(tokens("").empty());
}

// Texts on which the patterns backtrack without end or go quadratic; the scanners stay linear
// (run under the sanitizers, these would take minutes if they were not).
TEST(SkinScanners, DamagedTextsStayLinear) {
  const std::size_t mb = 1 << 20;
  EXPECT_EQ(tokens("f(" + std::string(mb, 'a')).size(), 1u);
  EXPECT_EQ(tokens(std::string(mb, '(')).size(), 1u);
  std::string words;
  for (std::size_t i = 0; i < mb / 4; ++i) words += "a(b ";
  // None of the parentheses closes, so each "a(b" is a token of its own, 262144 in all. Looking
  // for the closing one up to the end of the text from each word would be quadratic.
  EXPECT_EQ(tokens(words).size(), mb / 4);
  EXPECT_FALSE(findRule(std::string(mb, '{'), 0));
  EXPECT_FALSE(findRule("a" + std::string(mb, ' ') + "{", 0));
  // The empty body rules out a match from each of the million possible starts, so a search that
  // reads the heading anew from each of them would be quadratic.
  EXPECT_FALSE(findRule(std::string(mb, 'x') + "{}", 0));
  EXPECT_FALSE(findImport(std::string(mb, '\n') + "@import", 0));
  EXPECT_FALSE(findImport(std::string(mb / 8, '@') + "import" + std::string(mb, ' '), 0));
  EXPECT_FALSE(findDeclaration(std::string(mb, 'x') + ":", 0));
  EXPECT_FALSE(findDeclaration(std::string(mb, ':'), 0));
  // Blanks without a comma: trying again from each blank would read the rest of the run each time,
  // about half of 2^40 steps.
  EXPECT_FALSE(findSeparator(std::string(mb, ' '), 0));
  std::string manyImports;
  for (int i = 0; i < 20000; ++i) manyImports += "@import x ";
  // The x is neither quoted nor in url(), so each of the 20000 keywords is a start that fails.
  EXPECT_FALSE(findImport(manyImports, 0));
}

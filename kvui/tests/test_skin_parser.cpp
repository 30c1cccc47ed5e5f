// The statement parser: comments, imports, rules, selectors and declarations, and what damaged or
// hostile sources do (each a clear error, never a crash or a hang).
#include <kvui/skin/attribute.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include <kvlib/res/resource.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>

using namespace KVUi;
namespace fs = std::filesystem;

namespace {

KVLib::Ref<Skin> parsed(const std::string& text, bool importDefault = false) {
  KVLib::Ref<Skin> skin(new Skin(std::string("test.skin")));
  skin->parse(text, importDefault);
  return skin;
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class SkinFiles : public KVTest::TempDir {
protected:
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
  KVLib::URL url(const std::string& name) const { return KVLib::URL::fromPath((dir / name).string()); }
};

} // namespace

TEST(SkinParser, RulesSelectorsAndLines) {
  auto skin = parsed("/* one\ntwo\nthree */ a, b { style: shift; }\n"
                     "\n"
                     "* {style: doubleclick}\n"
                     "x > y {style: lowercase;}\n"
                     ".x.y:over, #i .x, a b, *, a:foo { style: uppercase; }");
  const auto& rules = skin->context()->rules;
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].line, 3);
  EXPECT_EQ(rules[0].text, "a, b { style: shift; }");
  ASSERT_EQ(rules[0].selectors.size(), 2u);
  EXPECT_EQ(rules[0].declarations.size(), 1u);
  EXPECT_EQ(rules[1].line, 5);
  EXPECT_EQ(rules[1].text, "* {style: doubleclick}");
  EXPECT_TRUE(rules[1].declarations.empty());   // no ";" before "}"
  // "x > y" is the selector "x" alone
  ASSERT_EQ(rules[2].selectors.size(), 1u);
  EXPECT_EQ(rules[2].selectors[0].elements.size(), 1u);
  EXPECT_EQ(rules[2].line, 6);

  // "*{" cannot start a rule (two characters at least before the brace): the rule then starts
  // at the brace, and "{" is no selector.
  EXPECT_EQ(errorOf([] { parsed("*{style: shift;}\n* {style: shift;}"); }),
            "could not create selector pattern: {style: shift;}\n* ");

  std::map<std::string, std::uint32_t> priority;
  for (const auto& s : rules[3].selectors) priority[s.text] = s.priority;
  EXPECT_EQ(priority[".x.y:over"], 0x01000300u);
  EXPECT_EQ(priority["#i .x"], 0x00010100u);
  EXPECT_EQ(priority["a b"], 2u);
  EXPECT_EQ(priority["*"], 0u);
  EXPECT_EQ(priority["a:foo "], 1u);
  // ordered by descending priority
  for (std::size_t i = 1; i < rules[3].selectors.size(); ++i)
    EXPECT_GE(rules[3].selectors[i - 1].priority & 0xFFFFFF, rules[3].selectors[i].priority & 0xFFFFFF);
}

TEST(SkinParser, SelectorElements) {
  const auto s = Skin::parseSelector("pane.mod-editor < button#ok.big.big:first-child:over label");
  ASSERT_EQ(s.elements.size(), 3u);
  EXPECT_EQ(StyleNames::text(StyleNames::TypeTable, s.elements[0].type()), "label");
  EXPECT_TRUE(s.elements[0].anchored());                 // the subject always
  EXPECT_EQ(StyleNames::text(StyleNames::IdTable, s.elements[1].id()), "ok");
  EXPECT_EQ(s.elements[1].pseudo(), FirstChild);         // states are no element bits
  EXPECT_FALSE(s.elements[1].anchored());
  EXPECT_EQ(StyleSelector::classList(s.elements[1].classes()).size(), 1u);
  EXPECT_TRUE(s.elements[2].anchored());                 // "<" follows it
  EXPECT_EQ(s.priority >> 24, 0u);                       // "over" was not on the subject
  EXPECT_EQ(s.priority & 0xFFFFFF, 3u + 256u * (3 + 2) + 65536u);   // each class piece and pseudo-class counts

  EXPECT_EQ(Skin::parseSelector(" > a").elements.size(), 1u);   // the blank is a compound of any type
  for (const char* bad : {"", ">", "{a"}) {
    EXPECT_EQ(errorOf([&] { Skin::parseSelector(bad); }), std::string("could not create selector pattern: ") + bad);
  }
  EXPECT_EQ(errorOf([] { parsed(", a { style: shift; }"); }), "could not create selector pattern: ");
}

// Compounds that stop early or carry odd parts: what is read, what counts toward the priority,
// and which elements are anchored (the subject first).
TEST(SkinParser, SelectorCompoundForms) {
  struct Case {
    const char* text;
    std::size_t elements;
    std::uint32_t priority;   // specificity, and the subject's states above bit 24
    std::vector<bool> anchored;
  };
  const Case cases[] = {
      {"*", 1, 0, {true}},
      {"a#", 1, 1, {true}},                       // a "#" without a name ends the selector
      {"a.b..c", 1, 1 + 256 * 3, {true}},         // the empty class name still counts
      {"a < b", 2, 2, {true, true}},
      {"a b", 2, 2, {true, false}},
      {"  a\t\n<\rb  ", 2, 2, {true, true}},
      {"-x_1", 1, 1, {true}},
      {"a:over:active", 1, 1 + 256 * 2 + (3u << 24), {true}},
      {"a:unknown", 1, 1, {true}},
      {"#id.k:first-child", 1, 65536 + 256 * 2, {true}},
      {"a:over b", 2, 2 + 256, {true, false}},   // states only count on the subject
      {"a.", 1, 1, {true}},
  };
  for (const Case& c : cases) {
    const auto s = Skin::parseSelector(c.text);
    ASSERT_EQ(s.elements.size(), c.elements) << c.text;
    EXPECT_EQ(s.priority, c.priority) << c.text;
    for (std::size_t i = 0; i < c.elements; ++i) EXPECT_EQ(s.elements[i].anchored(), c.anchored[i]) << c.text << " " << i;
  }
}

// The same rules whatever the encoding the source declares with its byte-order mark, and bytes
// of a source without one taken as they are.
TEST(SkinParser, SourceEncodings) {
  const std::string text = "/* caf\xC3\xA9 */ a { style: shift; }\nb#x { style: lowercase; }";
  auto utf16 = [&](bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : std::string("a { style: shift; }\nb#x { style: lowercase; }")) {
      if (!little) out += '\0';
      out += c;
      if (little) out += '\0';
    }
    return out;
  };
  struct Case {
    const char* what;
    std::string source;
  };
  const Case cases[] = {{"plain", text}, {"UTF-8 mark", "\xEF\xBB\xBF" + text},
                        {"UTF-16LE", utf16(true)}, {"UTF-16BE", utf16(false)}};
  for (const Case& c : cases) {
    const auto skin = parsed(c.source);
    const auto& rules = skin->context()->rules;
    ASSERT_EQ(rules.size(), 2u) << c.what;
    EXPECT_EQ(rules[1].line, 2) << c.what;
    EXPECT_EQ(rules[1].selectors.at(0).text, "b#x ") << c.what;
  }
}

TEST(SkinParser, Variables) {
  auto skin = parsed("a { --flag: shift; --flag: lowercase; }\n b { style: var(--flag); }");
  ASSERT_EQ(skin->context()->rules.size(), 2u);
  const auto& d = skin->context()->rules[1].declarations;
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(static_cast<const Skin::AttributeImpl<StyleFlags>&>(*d[0]).value.flags, StyleFlags::EditOnShiftClick);

  EXPECT_EQ(errorOf([] { parsed("a { style: var(--undefined); }"); }), "Unknown variable:undefined");
  EXPECT_EQ(errorOf([] { parsed("a { --x: a b; }"); }), "Syntax error: variable must be singular: x");
  EXPECT_EQ(errorOf([] { parsed("a { --x: ; }"); }), "Syntax error: variable must be singular: x");
  // rules completed before an error stay
  KVLib::Ref<Skin> skin2(new Skin(std::string("t")));
  EXPECT_THROW(skin2->parse("a { style: shift; } b { style: var(--no); }", false), std::runtime_error);
  EXPECT_EQ(skin2->context()->rules.size(), 1u);
}

TEST(SkinParser, DefaultImport) {
  EXPECT_TRUE(parsed("a { style: shift; }", false)->context()->imports.empty());
  auto skin = parsed("a { style: shift; }", true);
  ASSERT_EQ(skin->context()->imports.size(), 1u);
  EXPECT_EQ(skin->context()->imports[0], LookAndFeel::defaultSkin());
  EXPECT_EQ(LookAndFeel::defaultSkin()->name(), "builtin.skin");
  EXPECT_TRUE(LookAndFeel::defaultSkin()->context()->imports.empty());
  EXPECT_EQ(parsed("@import \"@default\";\n@import \"@default\";\n")->context()->imports.size(), 1u);
}

TEST_F(SkinFiles, ImportsParseIntoTheSameContext) {
  write("base.skin", "v { --accent: shift; }\nbase { style: var(--accent); }");
  write("mid.skin", "@import \"base.skin\";\nmid { style: lowercase; }");
  write("top.skin", "@import url(\"mid.skin\") screen;\n@import \"base.skin\";\nv { --accent: uppercase; }\ntop { style: var(--accent); }");
  KVLib::Ref<Skin> skin(new Skin(url("top.skin")));
  const auto& rules = skin->context()->rules;
  ASSERT_EQ(rules.size(), 7u);   // base twice (a diamond parses), mid, top
  EXPECT_EQ(*rules[0].source, "base.skin");
  EXPECT_EQ(*rules[3].source, "base.skin");
  EXPECT_EQ(rules[0].source, rules[3].source);          // one interned name
  EXPECT_EQ(*rules[6].source, "top.skin");
  EXPECT_EQ(rules[6].line, 4);
  // the imported definition wins
  EXPECT_EQ(static_cast<const Skin::AttributeImpl<StyleFlags>&>(*rules[6].declarations.at(0)).value.flags,
            StyleFlags::EditOnShiftClick);
  ASSERT_EQ(skin->context()->imports.size(), 1u);       // the default, once
  EXPECT_TRUE(skin->context()->parsing.empty());
  Skin copy(*skin);
  EXPECT_EQ(copy.context(), skin->context());
  EXPECT_NE(copy.id(), skin->id());
}

TEST_F(SkinFiles, ImportsMustComeFirst) {
  write("a.skin", "a { style: shift; }");
  EXPECT_EQ(errorOf([&] { Skin(url("x.skin"), std::make_shared<Skin::Context>()); }).empty(), false);
  write("late.skin", "x { style: shift; }\n@import \"a.skin\";");
  EXPECT_EQ(errorOf([&] { Skin s(url("late.skin")); }),
            "Syntax error: @include statements must preceed all other directives");
  // imports that all come first are never rejected, whatever lies between them
  write("b.skin", "b { style: shift; }");
  write("first.skin", "@import \"a.skin\"; junk }\n@import \"b.skin\";\nz { style: shift; }");
  KVLib::Ref<Skin> ok(new Skin(url("first.skin")));
  EXPECT_EQ(ok->context()->rules.size(), 3u);
  // a single-quoted name is no import: its text starts the next rule's selector group
  write("single.skin", "@import 'a.skin';\nq { style: shift; }");
  EXPECT_EQ(errorOf([&] { Skin s(url("single.skin")); }).rfind("could not create selector pattern: ", 0), 0u);
}

// One table of hostile sources: each ends in its error, never a crash or a hang.
TEST_F(SkinFiles, HostileSourcesFailClearly) {
  write("self.skin", "@import \"self.skin\";");
  write("a.skin", "@import \"b.skin\";");
  write("b.skin", "@import \"a.skin\";");
  for (int i = 0; i <= 17; ++i)
    write("d" + std::to_string(i) + ".skin", i < 17 ? "@import \"d" + std::to_string(i + 1) + ".skin\";" : "x { style: shift; }");
  write("c1.skin", "@import \"d2.skin\";");   // 16 nested imports below it: accepted
  write("big.skin", std::string((17 << 20), ' '));
  write("parens.skin", "a { style: f(" + std::string(1 << 20, '(') + "; }");
  write("braces.skin", std::string(1 << 20, '{'));
  std::string many;
  for (int i = 0; i < 70000; ++i) many += ".c" + std::to_string(i) + " { style: shift; }\n";
  write("classes.skin", many);
  ASSERT_EQ(::mkfifo((dir / "fifo.skin").c_str(), 0600), 0);

  struct Case {
    std::string source;   // a name in the folder, or a URL
    std::string error;    // empty: parses
  };
  const std::string base = KVLib::URL::fromPath(dir.string() + "/").text();
  const Case cases[] = {
      {"self.skin", "Recursive @import: " + url("self.skin").text()},
      {"a.skin", "Recursive @import: " + url("a.skin").text()},
      {"d0.skin", "@import nested too deeply: " + url("d17.skin").text()},
      {"c1.skin", ""},
      {"big.skin", "Skin source too large: " + url("big.skin").text()},
      {"fifo.skin", "Not a file: " + url("fifo.skin").text()},
      {"/dev/zero", "Not a file: " + KVLib::URL::fromPath("/dev/zero").text()},
      {"parens.skin", ""},
      {"braces.skin", ""},
      {"classes.skin", "Too many style names"},
  };
  for (const auto& c : cases) {
    const auto u = c.source.front() == '/' ? KVLib::URL::fromPath(c.source) : url(c.source);
    EXPECT_EQ(errorOf([&] { Skin s(u); }), c.error) << c.source;
  }
  (void)base;
}

TEST(SkinContext, NamesResolveAndSearchFolders) {
  Skin::Context file(KVLib::URL("file:///skins/product/"));
  EXPECT_EQ(file.resolve("#icons.png").text(), KVLib::ResourceID(std::string("icons.png")).url().text());
  EXPECT_EQ(file.resolve("https://example.com/a.skin").text(), "https://example.com/a.skin");
  EXPECT_EQ(file.resolve("images/knob.png").text(), "file:///skins/product/images/knob.png");
  Skin::Context res(KVLib::ResourceID(std::string("main.skin")).url());
  EXPECT_EQ(res.resolve("images/knob.png").text(), KVLib::ResourceID(std::string("images/knob.png")).url().text());

  file.defineVariable("x", "1");
  EXPECT_EQ(file.defineVariable("x", "2"), "1");   // the first value stays and is returned
  EXPECT_EQ(file.variables.at("x"), "1");

  ::setenv("KVUI_RESOURCES_PATHS", "/a/one;;/b/two;", 1);
  Skin::Context withPaths;
  ASSERT_EQ(withPaths.resourcePaths.size(), 2u);
  EXPECT_EQ(withPaths.resourcePaths[0], "/a/one");
  EXPECT_EQ(withPaths.resourcePaths[1], "/b/two");
  ::unsetenv("KVUI_RESOURCES_PATHS");
  EXPECT_EQ(Skin::Context().resourcePaths.size(), 0u);

  // Every handle has an id of its own, never 0; copies share the context and the name.
  Skin a(std::string("same.skin")), b(a);
  EXPECT_NE(a.id(), 0u);
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(&a.name(), &b.name());
}

TEST_F(SkinFiles, ImagesFramesStatesAndTiles) {
  const std::string made = "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGBA', (4, 12)).save('" +
                           (dir / "strip.png").string() + "')\"";
  if (std::system(made.c_str()) != 0) GTEST_SKIP() << "python3-pil missing";
  fs::create_directories(dir / "extra");
  fs::copy_file(dir / "strip.png", dir / "extra" / "elsewhere.png");
  ::setenv("KVUI_RESOURCES_PATHS", (dir / "extra").string().c_str(), 1);
  auto ctx = std::make_shared<Skin::Context>(KVLib::URL::fromPath(dir.string() + "/"));
  ::unsetenv("KVUI_RESOURCES_PATHS");

  struct Case {
    const char* token;
    std::uint32_t frames;   // of the background made
    const char* error;      // empty: parses
  };
  const Case cases[] = {
      {"url(strip.png)", 1, ""},
      {"url(\"strip.png?3\")", 3, ""},
      {"url(strip.png?2oa)", 2, ""},
      {"url(strip.png?t)", 1, ""},
      {"url(x.png?0o)", 0, "Could not locate x.png"},
      {"url(strip.png?0o)", 1, ""},                    // no frames: still the one picture
      {"url(strip.png, 1,2,1,2)", 1, ""},
      {"url(strip.png, 1,2)", 0, "malformed 9-tile: 1,2"},
      {"url(strip.png?99999999999)", 0, "stoi"},
      {"url(missing.png)", 0, "Could not locate missing.png"},
      {"url(elsewhere.png)", 1, ""},                   // from the resource folders
  };
  for (const auto& c : cases) {
    KVLib::Ref<Bitmap> bitmap;
    KVLib::Ref<Background> background;
    const auto error = errorOf([&] { ASSERT_TRUE(ctx->parse(c.token, bitmap, &background)); });
    EXPECT_EQ(error, c.error) << c.token;
    if (error.empty()) {
      ASSERT_TRUE(background) << c.token;
      EXPECT_EQ(background->frameCount(), c.frames) << c.token;
    }
  }
  KVLib::Ref<Bitmap> bitmap;
  EXPECT_FALSE(ctx->parse("url(notes.txt)", bitmap));
  EXPECT_FALSE(ctx->parse("strip.png", bitmap));
  // the bitmap is read once per context
  KVLib::Ref<Bitmap> again;
  ASSERT_TRUE(ctx->parse("url(strip.png?5)", again));
  ASSERT_TRUE(ctx->parse("url(strip.png)", bitmap));
  EXPECT_EQ(bitmap, again);

  // In a skin, a missing image ends the parse with its message.
  write("img.skin", "a { background: url(strip.png?2o) layer; }\nb { background: url(gone.png); }");
  EXPECT_EQ(errorOf([&] { Skin s(url("img.skin")); }), "Could not locate gone.png");
  write("ok.skin", "a { background: url(strip.png?2o) layer; fill: url(strip.png); }");
  KVLib::Ref<Skin> ok(new Skin(url("ok.skin")));
  EXPECT_EQ(ok->context()->rules.at(0).declarations.size(), 3u);
}

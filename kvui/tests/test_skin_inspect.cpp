// Inspection of styling: the structure dump and the print walk read back by lxml, the info text,
// and the details of what a component read and which rule answered.
#include <kvui/components/component.h>
#include <kvui/skin/inspect.h>
#include <kvui/skin/style.h>

#include "drawtest.h"
#include "fonttest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

using namespace KVUi;

namespace {

struct Node : Component {
  Node(const char* type, std::vector<std::string> classes = {}, const char* id = nullptr) {
    setStyleType(type);
    if (!classes.empty()) setStyleClasses(classes);
    if (id) setStyleId(id);
  }
  std::function<void(const Style&)> read;
  void applyStyle(const Style& s) override {
    if (read) read(s);
  }
};

Node* add(Component& parent, Node* child) { return static_cast<Node*>(parent.add(KVLib::Ref<Component>(child))); }

std::string tempName(const char* what) {
  return std::string(KV_TEST_BINARY_DIR) + "/inspect_" + std::to_string(getpid()) + "_" + what;
}

std::string slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The tree lxml reads from the text.
std::string treeOf(const std::string& xml) {
  const std::string name = tempName("tree.xml");
  std::ofstream(name, std::ios::binary) << xml;
  std::string out = KVUiTest::witness("xmltree.py", name);
  std::remove(name.c_str());
  return out;
}

KVLib::Ref<Skin> skinOf(const char* text) {
  KVLib::Ref<Skin> skin(new Skin(std::string("test.skin")));
  skin->parse(std::string_view(text), false);
  return skin;
}

class SkinInspect : public KVUiTest::FontTest {};

} // namespace

TEST_F(SkinInspect, StructureDump) {
  KVLib::Ref<Node> root(new Node("pane"));
  add(*root, new Node("button", {"a", "b"}, "ok"));
  auto* box = add(*root, new Node("box"));
  add(*box, new Node("label", {}, "say \"<a&b>\""));
  const std::string name = tempName("dump.xml");
  DumpStructure(root.get(), name);
  const std::string text = slurp(name);
  std::remove(name.c_str());
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(text.find("\n\t<button class=\"a b \" id=\"ok\"/>\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\t<box>\n"), std::string::npos);
  EXPECT_EQ(treeOf(text.substr(3)),
            "pane\n  button class=\"a b \" id=\"ok\"\n  box\n    label id=\"say \"<a&b>\"\"\n");

  const std::string none = tempName("none.xml");
  DumpStructure(nullptr, none);
  EXPECT_FALSE(std::ifstream(none).good());
  EXPECT_THROW(DumpStructure(root.get(), "/proc/no/such/dir/x.xml"), std::exception);
}

TEST_F(SkinInspect, PrintWritesEveryQuery) {
  auto skin = skinOf(".a { weight: 1; }");
  KVLib::Ref<Node> root(new Node("pane", {"a"}));
  auto* child = add(*root, new Node("label", {}, "t"));
  root->read = [](const Style& s) {
    int w = 5;
    EXPECT_FALSE(s.weight(w, 0));
    EXPECT_EQ(w, 5);   // the value stays the component's own
    s.fontColorValue(Color(), 1);
    KVLib::Ref<Background> b;
    s.background(b, {}, 1);   // several states: no pseudo-class
    s.background(b, {}, 256 + 2);
    s.element([](const Style& e) { e.spacingValue(0); }, "", "", "focus");
    EXPECT_FALSE(s.changed());
  };
  child->read = [](const Style& s) { s.insetValue(Point(0, 0)); };
  std::ostringstream out;
  skin->print(*root, out);
  EXPECT_EQ(treeOf(out.str()), "pane class=\"a \"\n"
                               "  weight\n"
                               "  fontColor psuedoClass=\"over\"\n"
                               "  background\n"
                               "  background psuedoClass=\"active\"\n"
                               "  element class=\"focus \"\n"
                               "    spacing\n"
                               "  label id=\"t\"\n"
                               "    inset\n");
  EXPECT_EQ(root->skinStamp(), skin->stamp(*root));
}

TEST_F(SkinInspect, InfoListsTheMatchedRules) {
  auto skin = skinOf(".a { weight: 1; }\n.a.b { weight: 2; }");
  KVLib::Ref<Node> n(new Node("pane", {"a", "b"}, "x"));   // classes in set order
  const std::string text = skin->info(*n);
  const auto classes = n->classNames();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(text.substr(0, 12), "pane#x." + classes[0] + "." + classes[1] + ":\n");
  const auto second = text.find("> test.skin:2:\n");
  const auto first = text.find("> test.skin:1:\n");
  ASSERT_NE(second, std::string::npos) << text;
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_LT(second, first);   // the more specific rule first
  EXPECT_EQ(n->skinStamp(), 0u);
  KVLib::Ref<Node> lone(new Node("lone"));
  EXPECT_EQ(skin->info(*lone), "lone:\n\n");
}

TEST_F(SkinInspect, DetailsTellWhichRuleAnswered) {
  auto skin = skinOf(".a { font: 14; }\n.a .focus { frame: 2; }\n.a { position: 3; }");
  KVLib::Ref<Node> n(new Node("pane", {"a"}));
  n->read = [](const Style& s) {
    KVLib::Ref<Font> f;
    s.font(f, {});
    s.weightValue(0);
    s.spacingValue(0.0);
    s.element([](const Style& e) { e.lineWidthValue(1.0); }, "", "", "focus");
  };
  const auto d = skin->details(*n);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].selector, "pane.a");
  ASSERT_EQ(d[0].rules.size(), 2u);
  const Skin::RuleDetails* fontRule = nullptr;
  for (const auto& r : d[0].rules)
    if (r.line == 1) fontRule = &r;
  ASSERT_NE(fontRule, nullptr);
  EXPECT_EQ(fontRule->source, "test.skin");
  EXPECT_EQ(fontRule->selector, ".a");
  EXPECT_EQ(fontRule->properties.count("font"), 1u);
  ASSERT_EQ(d[0].defaults.count(0), 1u);
  const auto& defaults = d[0].defaults.at(0);
  EXPECT_EQ(defaults.count("font"), 0u);   // the size answered the font query
  ASSERT_EQ(defaults.count("weight"), 1u);
  EXPECT_EQ(defaults.find("weight")->second, "0");
  EXPECT_EQ(d[1].selector, ".focus");
  ASSERT_EQ(d[1].rules.size(), 1u);
  EXPECT_EQ(d[1].rules[0].properties.count("frame"), 1u);
  EXPECT_EQ(n->skinStamp(), skin->stamp(*n));
}

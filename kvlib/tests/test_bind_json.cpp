/*
 * Exercises the binders with JSON in place of XML. On reading, the members of a document are
 * replayed as elements, attributes and text into the binders; on writing, the binders' events are
 * gathered into a JSON value. The sample feed is the common input of the writing tests, which
 * compare the result as a value, read it back, and hand it to outside programs.
 */
#include "bind_feed.h"
#include "testutil.h"

#include <kvlib/io/bytestream.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace feed;
using json = nlohmann::json;

namespace {

// The gaps are deliberate: the second item sets no count and its cover has no length, so the tests
// show that a zero count is written as "0" while an empty optional is left out.
Channel sampleFeed() {
  Channel c;
  c.version = "2.0";
  c.title = "News";
  c.rating = 4.5;
  Item first;
  first.title = "First";
  first.count = 3;
  first.enclosures = {{"a.mp3", 100, "audio/mpeg"}};
  Item second;
  second.title = "Second";
  second.link = "https://example.com/2";
  second.cover = Enclosure{"c.png", std::nullopt, "image/png"};
  c.items = {first, second};
  return c;
}

// The text travels through two files in the given folder, because std::system hands back only a
// status. Error output is merged into the same file, so a failed expectation can print the
// program's complaint. A result of zero means success.
int run(const std::string& command, const std::string& input, std::string& output, const std::string& folder) {
  const std::string in = folder + "/in", out = folder + "/out";
  FILE* f = std::fopen(in.c_str(), "wb");
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
  int status = std::system((command + " < '" + in + "' > '" + out + "' 2>&1").c_str());
  FILE* r = std::fopen(out.c_str(), "rb");
  output.clear();
  char buf[4096];
  // The test of r comes first in the condition, so without an output file the loop ends at once
  // and the output stays empty.
  for (size_t n; r && (n = std::fread(buf, 1, sizeof buf, r)) > 0;) output.append(buf, n);
  if (r) std::fclose(r);
  return status;
}

// Supplies the temporary folder in which run keeps its input and output files.
class BindJsonWitness : public KVTest::TempDir {};

} // namespace

TEST(BindJson, ReplaysMembersAsElementsAndAttributes) {
  // "version" answers Attribute; "url" too, since the document's binder answers for it.
  Channel c = read<Channel>(R"({
      "version": "2.0", "title": "News", "rating": 4.5,
      "item": [
        {"title": "First", "count": 3, "enclosure": {"url": "a.mp3", "length": 100, "type": "audio/mpeg"}},
        {"title": "Second", "link": "https://example.com/2", "cover": {"url": "c.png", "type": "image/png"}},
        {"title": "Third"}
      ]})",
                            Mode::JSON);
  Channel expected = sampleFeed();
  // Only the title is present in the third object, so the remaining members must equal their
  // defaults: no link, count 0, no cover and no enclosures.
  expected.items.push_back(Item{"Third", std::nullopt, 0, std::nullopt, {}});
  EXPECT_EQ(c, expected);
}

TEST(BindJson, AnAttributeMemberWithAnObjectValueBecomesAChildElement) {
  // As an object, "version" is a child element, which no member reads; as a string, it is the attribute.
  EXPECT_EQ(read<Channel>(R"({"version": {"x": "1"}, "title": "T"})", Mode::JSON).version, "");
  // The same member name takes two routes, and the kind of its value decides which: a scalar goes
  // to the attribute, an object to a child element.
  EXPECT_EQ(read<Channel>(R"({"version": "1", "title": "T"})", Mode::JSON).version, "1");
}

TEST(BindJson, ArraysScalarsAndText) {
  // An array of three objects gives three elements in order; a number is a text.
  Channel c = read<Channel>(R"({"item": [{"title": "a"}, {"title": "b"}, {"title": 3}]})", Mode::JSON);
  // Asserted, not just expected, because the lines below index into the list.
  ASSERT_EQ(c.items.size(), 3u);
  EXPECT_EQ(c.items[0].title, "a");
  EXPECT_EQ(c.items[1].title, "b");
  EXPECT_EQ(c.items[2].title, "3");
  // A scalar member with the empty name is the element's own text.
  Note n = read<Note>(R"({"": "hello", "lang": "en"})", Mode::JSON);
  EXPECT_EQ(n.text, "hello");
  EXPECT_EQ(n.lang, "en") << "declared as an attribute, so replayed as one";
}

TEST(BindJson, BadJsonAndEncodings) {
  EXPECT_THROW(read<Channel>(R"({"title": )", Mode::JSON), json::parse_error);
  // The JSON library takes comments only when asked to, so this also shows that the reader leaves
  // that option off.
  EXPECT_THROW(read<Channel>(R"({"title": /* comment */ "x"})", Mode::JSON), json::parse_error);
  // Reading ends with the first complete value. Parsing the whole text strictly would throw on the
  // words after the brace.
  EXPECT_EQ(read<Channel>(R"({"title": "x"} trailing text is not looked at)", Mode::JSON).title, "x");
  // UTF-16 with a mark reads like UTF-8.
  const std::string text = R"({"title": "caf)"
                           "\xC3\xA9"
                           R"("})";
  // FF FE marks little-endian UTF-16, so each character is added as its low byte followed by a
  // zero byte. The accented letter is U+00E9: E9 00 here, but C3 A9 in the UTF-8 text that both
  // reads must yield.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string(R"({"title": "caf)")) utf16 += c, utf16 += '\0';
  utf16 += "\xE9";
  utf16 += '\0';
  utf16 += "\"";
  utf16 += '\0';
  utf16 += "}";
  utf16 += '\0';
  EXPECT_EQ(read<Channel>(utf16, Mode::JSON).title, "caf\xC3\xA9");
  EXPECT_EQ(read<Channel>(text, Mode::JSON).title, "caf\xC3\xA9");
  // Nesting deep enough to exhaust the stack is refused.
  std::string deep = "{\"item\": " + std::string(2000, '[') + std::string(2000, ']') + "}";
  // The brackets are balanced, so depth is what gets refused and not syntax. The library's
  // parse_error does not derive from std::runtime_error, so an ordinary parse failure would not
  // satisfy this line.
  EXPECT_THROW(read<Channel>(deep, Mode::JSON), std::runtime_error);
}

TEST(BindJson, BuildsJsonFromTheWrittenEvents) {
  // Numbers come out as strings, since the events carry text: 4.5 becomes "4.5". The single
  // enclosure is still wrapped in an array because its member is a list, while the cover is a
  // plain object.
  json j = binder_of<Channel>().write_json(std::any(sampleFeed()));
  const json expected = json::parse(R"({
      "version": "2.0", "title": "News", "rating": "4.5",
      "item": [
        {"title": "First", "count": "3", "enclosure": [{"url": "a.mp3", "length": "100", "type": "audio/mpeg"}]},
        {"title": "Second", "link": "https://example.com/2", "count": "0",
         "cover": {"url": "c.png", "type": "image/png"}}
      ]})");
  // Objects compare by key and value, so the order in which the members were written does not
  // matter here.
  EXPECT_EQ(j, expected) << j.dump(2);

  // A one-item list stays an array; an empty one is absent.
  Channel one;
  one.items.resize(1);
  json o = binder_of<Channel>().write_json(std::any(one));
  EXPECT_TRUE(o["item"].is_array());
  EXPECT_EQ(o["item"].size(), 1u);
  EXPECT_FALSE(binder_of<Channel>().write_json(std::any(Channel{})).contains("item"));

  // An element with attributes and text becomes the text; one with neither becomes null.
  EXPECT_EQ(binder_of<Note>().write_json(std::any(Note{"en", "hi"})), json("hi"));
  // The two plain strings are written even when empty, but the unset optional length is missing.
  EXPECT_EQ(binder_of<Enclosure>().write_json(std::any(Enclosure{})), json::parse(R"({"url": "", "type": ""})"));
}

TEST(BindJson, WritesCompactOrIndentedAndReadsBack) {
  const std::string compact = write(sampleFeed(), Mode::JSON);
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_EQ(read<Channel>(compact, Mode::JSON), sampleFeed());

  const std::string indented = write(sampleFeed(), Mode::JSON, 4);
  // "item" belongs to the outermost object, so it is indented by exactly one step, the four spaces
  // asked for.
  EXPECT_NE(indented.find("\n    \"item\""), std::string::npos) << indented;
  EXPECT_EQ(json::parse(indented), json::parse(compact));
  EXPECT_THROW(write(sampleFeed(), Mode(3)), std::invalid_argument);
}

// Two independent parsers read the output, so a mistake shared by the library's own reader and
// writer would still show. The index after "enclosure" works only if a list of one stays an array.
TEST_F(BindJsonWitness, PythonAndJqReadWhatIsWritten) {
  const std::string text = write(sampleFeed(), Mode::JSON, 2);
  std::string out;
  ASSERT_EQ(run("python3 -c \"import json,sys; d=json.load(sys.stdin); "
                "print(d['title'], d['item'][0]['enclosure'][0]['url'], len(d['item']))\"",
                text, out, dir.string()),
            0)
      << out;
  EXPECT_EQ(out, "News a.mp3 2\n");
  ASSERT_EQ(run("jq -r '.item[1].cover.type, .version'", text, out, dir.string()), 0) << out;
  // With -r, jq prints strings without their quotes, one result to a line.
  EXPECT_EQ(out, "image/png\n2.0\n");
}

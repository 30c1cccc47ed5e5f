/*
 * Tests reading objects from XML and writing them back through binders, which map elements,
 * attributes and text to members. During a read, a context keeps the objects under construction,
 * the element being read and the objects known by id; the tests look into that state directly and
 * also nest contexts and reads. Small local types with their own binders cover what the shared
 * feed types do not: recursion, reads inside callbacks and references by id.
 */
#include "bind_feed.h"
#include "testutil.h"

#include <kvlib/xml/handler.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace feed;

namespace {

// Each part has a purpose: an entity in the title, a hexadecimal count, two enclosures of which
// one lacks its length, a cover with nothing but a URL, and an item with only a title.
const char* const feedXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel version="2.0">
  <title>News &amp; notes</title>
  <rating>4.5</rating>
  <item>
    <title>First</title>
    <link>https://example.com/1</link>
    <count>0x10</count>
    <enclosure url="a.mp3" length="100" type="audio/mpeg"/>
    <enclosure url="b.mp3" type="audio/mpeg"/>
    <cover url="c.png"/>
  </item>
  <item><title>Second</title></item>
</channel>
)";

// 0x10 must arrive as 16. A missing attribute leaves its member alone, so an absent length stays
// unset while an absent type stays an empty string.
Channel expectedFeed() {
  Channel c;
  c.version = "2.0";
  c.title = "News & notes";
  c.rating = 4.5;
  Item first;
  first.title = "First";
  first.link = "https://example.com/1";
  first.count = 16;
  first.enclosures = {{"a.mp3", 100, "audio/mpeg"}, {"b.mp3", std::nullopt, "audio/mpeg"}};
  first.cover = Enclosure{"c.png", std::nullopt, ""};
  Item second;
  second.title = "Second";
  c.items = {first, second};
  return c;
}

// A tree whose children carry the binder's own element name.
struct Node {
  std::string name;
  std::vector<Node> children;
};
struct Tree {
  std::vector<Node> nodes;
};
// The binder's own element and the element of its children are both "node", so a child's start tag
// has two meanings: a fresh object for the parent, and a new entry in its list.
class NodeBinder : public Binder<Node> {
public:
  NodeBinder() : Binder("", "", "node", Binding::Element) {
    read_member_element("name", &Node::name);
    read_member_element("node", &Node::children);
  }
  // Left empty, as the tests only read this type.
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Node&) const override {}
};
class TreeBinder : public Binder<Tree> {
public:
  TreeBinder() : Binder("", "", "tree", Binding::Element) { read_member_element("node", &Tree::nodes); }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Tree&) const override {}
};
// Just the type of the unnamed pointer counts: it selects the overload for Node. The binder is
// built on the first call and the same one is returned from then on, so the reference stays valid
// for later callers.
const NodeBinder& binder_for(const Node*) {
  static const NodeBinder binder;
  return binder;
}
const TreeBinder& binder_for(const Tree*) {
  static const TreeBinder binder;
  return binder;
}

// Records the events an extra handler of a context sees.
class Recorder : public KVLib::XML::DefaultHandler {
public:
  // Attributes are not recorded, so the expected strings show only element names and text.
  void startElement(const std::string&, const std::string& localName, const std::string&,
                    const KVLib::XML::Attributes&) override {
    events += "<" + localName;
  }
  void endElement(const std::string&, const std::string& localName, const std::string&) override {
    events += "/" + localName;
  }
  void characters(const std::string& text) override { events += "'" + text + "'"; }
  std::string events;
};

// Runs a program on the text, answering its exit status and what it wrote.
int run(const std::string& command, const std::string& input, std::string& output, const std::string& folder) {
  // The program is connected through files, since std::system returns a status and no output.
  const std::string in = folder + "/in", out = folder + "/out";
  FILE* f = std::fopen(in.c_str(), "wb");
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
  int status = std::system((command + " < '" + in + "' > '" + out + "' 2>&1").c_str());
  FILE* r = std::fopen(out.c_str(), "rb");
  output.clear();
  char buf[4096];
  for (size_t n; r && (n = std::fread(buf, 1, sizeof buf, r)) > 0;) output.append(buf, n);
  if (r) std::fclose(r);
  return status;
}

class BindXmlWitness : public KVTest::TempDir {};

} // namespace

TEST(BindXml, ReadsMembersNestedObjectsAndLists) {
  EXPECT_EQ(read<Channel>(feedXml, Mode::XML), expectedFeed());
}

TEST(BindXml, AbsentMembersKeepTheirDefaults) {
  // An element no member asked for is passed over without an error, along with its text.
  Item item = read<Item>("<item><unknown>x</unknown></item>", Mode::XML);
  EXPECT_EQ(item, Item{});
  EXPECT_FALSE(item.link);
  EXPECT_FALSE(item.cover);
}

TEST(BindXml, TextArrivesOnceAtTheElementsEndAndOnlyAfterItsLastChild) {
  // Pieces from entities and CDATA come as one text; text before a child element is not the
  // element's text.
  Item item = read<Item>("<item><title>a&amp;b<![CDATA[<c>]]>d</title><link>x<b>inner</b>y</link></item>", Mode::XML);
  EXPECT_EQ(item.title, "a&b<c>d");
  // The "x" comes before a child and is dropped, "inner" belongs to the child, and so only "y" is
  // left for the link.
  EXPECT_EQ(item.link, "y");

  Note note = read<Note>("<note lang=\"en\">Hello <!-- c --> there</note>", Mode::XML);
  // A comment does not count as a child: the text on both sides is joined, and the spaces around
  // the comment both survive.
  EXPECT_EQ(note, (Note{"en", "Hello  there"}));
}

TEST(BindXml, TheDocumentElementMayHaveAnyName) {
  EXPECT_EQ(read<Item>("<entry><title>T</title></entry>", Mode::XML).title, "T");
}

TEST(BindXml, ANestedElementWithTheBindersOwnNameStartsANewObject) {
  // The title is stored first, then the nested start tag replaces the object, and the count lands
  // in the replacement. That is why the title is empty while the count is 3.
  Item item = read<Item>("<item><title>lost</title><item/><count>3</count></item>", Mode::XML);
  EXPECT_EQ(item.title, "");
  EXPECT_EQ(item.count, 3);

  // Also when a member reads that element as a nested object: the fresh object comes first.
  // The second child starts the parent afresh again, so only it is left.
  Tree tree = read<Tree>("<tree><node><name>a</name><node><name>b</name></node><node><name>c</name></node></node>"
                         "</tree>",
                         Mode::XML);
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.nodes[0].name, "");
  ASSERT_EQ(tree.nodes[0].children.size(), 1u);
  // Step by step: "a" is stored, the start of the second node discards it, and "b" becomes a
  // child. The start of the third node discards that child too, so "c" is alone.
  EXPECT_EQ(tree.nodes[0].children[0].name, "c");
}

TEST(BindXml, NamespacesMatchByUriWhateverThePrefix) {
  // The id has no prefix in any of the documents. An attribute without a prefix is in no
  // namespace, even where a default namespace is declared, so one rule for it fits all three.
  const Tagged expected{"7", "Tag", {{"en", "one"}, {"de", "zwei"}}};
  for (const char* doc : {
           R"(<t:tagged xmlns:t="urn:kv:tagged" id="7"><t:name>Tag</t:name><t:note lang="en">one</t:note>)"
           R"(<t:note lang="de">zwei</t:note></t:tagged>)",
           R"(<x:tagged xmlns:x="urn:kv:tagged" id="7"><x:name>Tag</x:name><x:note lang="en">one</x:note>)"
           R"(<x:note lang="de">zwei</x:note></x:tagged>)",
           R"(<tagged xmlns="urn:kv:tagged" id="7"><name>Tag</name><note lang="en">one</note>)"
           R"(<note lang="de">zwei</note></tagged>)",
       }) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(read<Tagged>(doc, Mode::XML), expected);
  }
  // The right local name in another namespace is not a member.
  EXPECT_EQ(read<Tagged>(R"(<t:tagged xmlns:t="urn:kv:tagged" xmlns:o="urn:other"><o:name>No</o:name></t:tagged>)",
                         Mode::XML)
                .name,
            "");
}

TEST(BindXml, ConversionFailuresAndBadDocumentsEndTheRead) {
  // Written out as try and catch because the message matters too: it must be the text that could
  // not be converted.
  try {
    read<Item>("<item><count>many</count></item>", Mode::XML);
    ADD_FAILURE();
  } catch (const KVLib::bad_lexical_cast& e) {
    EXPECT_STREQ(e.what(), "many");
  }
  EXPECT_THROW(read<Item>("<item><title>unclosed</item>", Mode::XML), std::exception);
  EXPECT_THROW(read<Item>("<item/>", Mode(7)), std::invalid_argument);

  // A context that saw a failed read serves the next one.
  BindContext context;
  // The failure happens inside an item inside a channel, so two objects are unfinished when the
  // exception leaves the read.
  EXPECT_THROW(read<Channel>("<channel><item><count>x</count></item></channel>", Mode::XML, &context),
               KVLib::bad_lexical_cast);
  // Unfinished objects must be gone by now, or the next read with this context would begin on top
  // of them.
  EXPECT_TRUE(context.impl().objects.empty());
  EXPECT_EQ(read<Channel>(feedXml, Mode::XML, &context), expectedFeed());
}

TEST(BindXml, WriteElementRefusesValuesOfOtherTypes) {
  const auto& binder = binder_of<Item>();
  // This handler ignores the events it is given, so the outcome depends only on the value passed
  // in.
  KVLib::XML::DefaultHandler sink;
  Item item;
  const Item* none = nullptr;
  std::shared_ptr<Item> empty;
  // In turn: an unrelated type, a null pointer, an any holding nothing, and a shared pointer
  // holding nothing.
  for (const std::any& bad : {std::any(std::string("x")), std::any(none), std::any(), std::any(empty)}) {
    try {
      binder.write_object(sink, bad);
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      // With a start position of 0, rfind can match only at the beginning, so this tests for a
      // prefix.
      EXPECT_EQ(std::string(e.what()).rfind("Invalid value: ", 0), 0u) << e.what();
    }
  }
  try {
    binder.write_object(sink, std::any(std::string("x")));
  } catch (const std::runtime_error& e) {
    // The message also names the type that was passed. std::string is an instance of basic_string,
    // so that part of the name is looked for.
    EXPECT_NE(std::string(e.what()).find("basic_string"), std::string::npos) << e.what();
  }
  auto shared = std::make_shared<Item>();
  // An object may be passed by value, by plain or const pointer, by shared pointer, or by the
  // address of a shared pointer.
  for (const std::any& good : {std::any(item), std::any(&item), std::any(static_cast<const Item*>(&item)),
                               std::any(shared), std::any(&shared)})
    EXPECT_NO_THROW(binder.write_object(sink, good));
}

TEST(BindXml, ExtraHandlersSeeEveryEventAndTheCurrentElement) {
  // Held by a shared pointer so that the test can still read the record after the context has used
  // it.
  auto recorder = std::make_shared<Recorder>();
  BindContext context({recorder}, {});
  read<Note>("<note lang=\"en\">a<b>x</b>c</note>", Mode::XML, &context);
  // The leading "a" is absent: text before a child is dropped before the handlers see it. The "c"
  // after the child is delivered just before the end of the note.
  EXPECT_EQ(recorder->events, "<note<b'x'/b'c'/note");

  // Once the read is over no element is open, and asking for one is an error, not an empty answer.
  EXPECT_THROW(context.impl().currentElement(), std::runtime_error);
}

namespace {
// Reads another document from inside a callback of the outer read.
struct Outer {
  std::string seen;
  std::string innerTitle;
  std::string element;
};
// The handler for "inner" runs a complete second read while the outer one is still in progress, so
// both reads compete for the notion of a current object and a current element.
class OuterBinder : public Binder<Outer> {
public:
  OuterBinder() : Binder("", "", "outer", Binding::Element) {
    read_member_element("seen", &Outer::seen);
    memberDispatcher.onText("inner", [](const std::string& text) {
      // Taken before and after the inner read. If the two pointers differ or the second is null,
      // nothing is stored and the test fails on the empty strings, without writing through a wrong
      // pointer.
      Outer* before = detail::current_object<Outer>();
      Item inner = feed::read<Item>("<item><title>" + text + "</title></item>", Mode::XML);
      Outer* after = detail::current_object<Outer>();
      if (after && after == before) {
        after->innerTitle = inner.title;
        // Asked after the inner read, this must name the outer document's element again, not the
        // title or item just finished.
        auto name = BindContext::Impl::current()->currentElement();
        after->element = std::string(name.localName);
      }
    });
  }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Outer&) const override {}
};
const OuterBinder& binder_for(const Outer*) {
  static const OuterBinder binder;
  return binder;
}
} // namespace

TEST(BindXml, AReadInsideACallbackLeavesTheOuterOneAlone) {
  Outer outer = read<Outer>("<outer><inner>nested</inner><seen>yes</seen></outer>", Mode::XML);
  EXPECT_EQ(outer.innerTitle, "nested");
  EXPECT_EQ(outer.element, "inner");
  // "seen" follows "inner" in the document, so its value proves that the outer read carried on
  // afterwards.
  EXPECT_EQ(outer.seen, "yes");
}

TEST(BindXml, WritesWhatReadsBack) {
  const std::string xml = write(expectedFeed(), Mode::XML);
  EXPECT_EQ(xml.find("<?array"), std::string::npos) << "list announcements are not written";
  EXPECT_EQ(read<Channel>(xml, Mode::XML), expectedFeed()) << xml;

  // Angle brackets, an ampersand, quotes and a line break have to be escaped or kept by the writer
  // for the value to read back equal.
  const Tagged tagged{"7", "A <b> & \"c\"", {{"en", "one\ntwo"}}};
  const std::string tx = write(tagged, Mode::XML);
  EXPECT_NE(tx.find("xmlns:t=\"urn:kv:tagged\""), std::string::npos) << tx;
  EXPECT_EQ(read<Tagged>(tx, Mode::XML), tagged) << tx;
}

TEST_F(BindXmlWitness, XmllintAcceptsWhatIsWritten) {
  std::string out;
  for (const std::string& xml : {write(expectedFeed(), Mode::XML),
                                 write(Tagged{"7", "A <b> & \"c\"", {{"en", "one"}}}, Mode::XML)}) {
    // --noout suppresses the document itself, so what is left in the output is a complaint that
    // the failure message can show.
    EXPECT_EQ(run("xmllint --noout -", xml, out, dir.string()), 0) << out << "\n" << xml;
  }
  // The namespaces come out right: xmllint finds the elements by URI.
  EXPECT_EQ(run("xmllint --xpath \"string(/*[local-name()='tagged' and namespace-uri()='urn:kv:tagged']"
                "/*[namespace-uri()='urn:kv:tagged' and local-name()='name'])\" -",
                write(Tagged{"7", "Name", {}}, Mode::XML), out, dir.string()),
            0);
  EXPECT_EQ(out, "Name\n");
}

namespace {
// The id comes from key, which the binder does not read from XML. Only objects bound by the test
// itself therefore have an id here.
struct Person : detail::Resolvable {
  std::string key;
  std::string name;
  Id id() const override { return key; }
};
struct Team {
  std::vector<Person> members;
};
class PersonBinder : public Binder<Person> {
public:
  PersonBinder() : Binder("", "", "person", Binding::Element) { read_member_element("name", &Person::name); }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Person&) const override {}
};
class TeamBinder : public Binder<Team> {
public:
  // The list's elements are called "member" although the binder for Person is named "person": the
  // name registered with the member decides what is matched.
  TeamBinder() : Binder("", "", "team", Binding::Element) { read_member_element("member", &Team::members); }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Team&) const override {}
};
const PersonBinder& binder_for(const Person*) {
  static const PersonBinder binder;
  return binder;
}
const TeamBinder& binder_for(const Team*) {
  static const TeamBinder binder;
  return binder;
}
// Zero stands for no id and gives an empty one; any other number is the id itself.
struct Numbered : detail::Resolvable {
  std::uint32_t n = 0;
  Id id() const override { return n ? Id(n) : Id(); }
};
} // namespace

TEST(BindIds, BindingAndReferencesByIdText) {
  BindContext context;
  auto& ids = context.impl();
  // a and b share the number 12 but are different objects, which is what makes the conflict below.
  auto a = std::make_shared<Numbered>(), b = std::make_shared<Numbered>(), anonymous = std::make_shared<Numbered>();
  a->n = 12;
  b->n = 12;
  ids.bindObject(anonymous); // no id: ignored
  EXPECT_TRUE(ids.ids.empty());
  // An object without an id cannot be referred to, so the answer is the one that means writing it
  // in full.
  EXPECT_EQ(ids.referenceFor(anonymous), std::nullopt);

  // This call also binds a under its id, which is why the same call on the next line gives a
  // reference.
  EXPECT_EQ(ids.referenceFor(a), std::nullopt) << "first meeting: written in full";
  EXPECT_EQ(ids.referenceFor(a), "12") << "then only referenced";
  // Binding the same object again is harmless; only a different object under a taken id is an
  // error.
  EXPECT_NO_THROW(ids.bindObject(a));
  try {
    ids.bindObject(b);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "An object reference with the same id is already bound");
  }
  // Asking for a reference binds the object when it is new, so it runs into the same conflict.
  EXPECT_THROW(ids.referenceFor(b), std::runtime_error);
  // 2^40 does not fit into 32 bits, so the text is right only if the id is kept at its full width.
  EXPECT_EQ(detail::idText(detail::Resolvable::Id(std::uint64_t(1) << 40)), "1099511627776");
}

TEST(BindIds, AnElementWhoseTextIsABoundIdStandsForThatObject) {
  BindContext context;
  auto ann = std::make_shared<Person>();
  ann->key = "p1";
  ann->name = "Ann";
  context.impl().bindObject(ann);
  // The list holds Person values, so the first entry receives Ann's data by way of the id, the
  // second is built from its child element, and the third matches nothing.
  Team team = read<Team>("<team><member>p1</member><member><name>Bob</name></member><member>p2</member></team>",
                         Mode::XML, &context);
  ASSERT_EQ(team.members.size(), 3u);
  EXPECT_EQ(team.members[0].name, "Ann");
  EXPECT_EQ(team.members[1].name, "Bob");
  EXPECT_EQ(team.members[2].name, "") << "an unknown id is just text";
}

TEST(BindContexts, TheCurrentContextFollowsTheirLifetimes) {
  EXPECT_EQ(BindContext::Impl::current(), nullptr);
  {
    BindContext outer;
    {
      BindContext inner;
      EXPECT_EQ(BindContext::Impl::current(), &inner.impl());
    }
    EXPECT_EQ(BindContext::Impl::current(), &outer.impl());
  }
  EXPECT_EQ(BindContext::Impl::current(), nullptr);

  // One that ends before a later one is not brought back by it.
  auto first = std::make_unique<BindContext>();
  auto second = std::make_unique<BindContext>();
  // Ends the older context first, the reverse of the nested case above.
  first.reset();
  EXPECT_EQ(BindContext::Impl::current(), &second->impl());
  second.reset();
  // The older context is gone already, so ending the newer one must leave none current instead of
  // a pointer to a destroyed object.
  EXPECT_EQ(BindContext::Impl::current(), nullptr);

  // A read with a context that is not the innermost one still works on that context.
  BindContext used;
  BindContext later;
  EXPECT_EQ(read<Item>("<item><title>T</title></item>", Mode::XML, &used).title, "T");
  // The context passed in serves only for the duration of the read; the innermost living one is
  // current again afterwards.
  EXPECT_EQ(BindContext::Impl::current(), &later.impl());
}

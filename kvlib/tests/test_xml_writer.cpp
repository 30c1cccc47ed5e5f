// The writer's exact layout, escaping and namespace handling, the Gen scopes, and text that
// XML cannot carry; xmllint and Python's xml.sax read what it writes.
#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>
#include <kvlib/xml/writer.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>

using namespace KVLib::XML;

namespace {

// No newline follows the declaration here. The writer puts one out only when the root starts, so
// an empty document is exactly this string and the layouts below add "\n" themselves.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";

// Runs a command and returns its standard output and exit status.
std::pair<std::string, int> run(const std::string& cmd) {
  // Only standard output comes through the pipe; callers that want error messages too append 2>&1
  // to the command.
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {"", -1};
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // pclose returns a wait status, not the exit code, so it has to be decoded. A command ended by a
  // signal gives -1, as a failed popen does, while a tool the shell cannot find gives 127.
  const int status = pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Fixture for the tests that put real files in a temporary directory and hand them to outside
// programs. Those programs must be installed: without xmllint or python3 the status is not 0 and
// the tests fail rather than skip.
class XmlWriterFiles : public KVTest::TempDir {};

} // namespace

TEST(XmlWriter, LayoutOfASmallDocument) {
  std::ostringstream s;
  XMLWriter w(s);
  {
    // The scopes send the start events when constructed and the end events when destroyed, in
    // reverse order, so the inner block must close before the stream is compared.
    Gen::Document doc(w);
    Gen::Element a(w, "", "a", {{"x", "1"}});
    { Gen::Element b(w, "", "b"); }
    {
      Gen::Element c(w, "", "c");
      w.characters("text");
    }
  }
  EXPECT_EQ(s.str(), kDecl + "\n<a x=\"1\">\n   <b/>\n   <c>text</c>\n</a>\n");
}

TEST(XmlWriter, SmallCases) {
  struct Case {
    const char* name;
    std::function<void(XMLWriter&)> events;
    std::string expected;
  };
  // The lambdas capture this by reference, so it has to outlive the loop that runs them.
  Gen::Attributes none;
  const std::vector<Case> cases = {
      {"empty document", [](XMLWriter& w) { w.startDocument(); w.endDocument(); }, kDecl},
      {"comment before the root",
       [&](XMLWriter& w) {
         w.startDocument();
         w.comment("c");
         w.startElement("", "a", "", none);
         w.endElement("", "a", "");
         w.endDocument();
       },
       kDecl + "<!--c-->\n<a/>\n"},
      {"text then a child",
       [&](XMLWriter& w) {
         w.startDocument();
         w.startElement("", "a", "", none);
         // Text suppresses indentation only for what directly follows it as an end tag: the child
         // still gets its own line after "t", "u" starts on the line after the child, and </a>
         // follows "u" at once.
         w.characters("t");
         w.startElement("", "b", "", none);
         w.endElement("", "b", "");
         w.characters("u");
         w.endElement("", "a", "");
         w.endDocument();
       },
       kDecl + "\n<a>t\n   <b/>\nu</a>\n"},
      {"ignored events write nothing",
       [&](XMLWriter& w) {
         w.startDocument();
         w.startDTD("a", "p", "s");
         w.endDTD();
         w.processingInstruction("pi", "x");
         w.startElement("", "a", "", none);
         // The CDATA events are dropped, but the text between them is not: "<" still goes through
         // normal escaping and comes out as &lt;.
         w.startCDATA();
         w.characters("<");
         w.endCDATA();
         w.skippedEntity("e");
         w.ignorableWhitespace("  ");
         w.startEntity("e");
         w.endEntity("e");
         w.endPrefixMapping("p");
         w.endElement("", "a", "");
         w.endDocument();
       },
       kDecl + "\n<a>&lt;</a>\n"},
      {"escaping",
       [&](XMLWriter& w) {
         w.startDocument();
         Gen::Attributes at;
         // The same characters go through both contexts, which differ. An attribute escapes the
         // double quote and the line feed but leaves ">" alone; text does the reverse. Tab and
         // carriage return become references in both, and the apostrophe in neither. The
         // references matter because a parser turns raw white space in attributes into spaces and
         // a raw carriage return into a line feed.
         at.add("", "v", "&<>\"\t\n\r'");
         w.startElement("", "a", "", at);
         w.characters("&<>\"\t\n\r'");
         w.endElement("", "a", "");
         w.endDocument();
       },
       kDecl + "\n<a v=\"&amp;&lt;>&quot;&#x9;&#xA;&#xD;'\">&amp;&lt;&gt;\"&#x9;\n&#xD;'</a>\n"},
      {"indent width",
       [&](XMLWriter& w) {
         // The width is per nesting level, so with 1 the element c at depth two is preceded by two
         // spaces.
         w.setIndent(1);
         EXPECT_EQ(w.indent(), 1);
         w.startDocument();
         w.startElement("", "a", "", none);
         w.startElement("", "b", "", none);
         w.startElement("", "c", "", none);
         w.endElement("", "c", "");
         w.endElement("", "b", "");
         w.endElement("", "a", "");
         w.endDocument();
       },
       kDecl + "\n<a>\n <b>\n  <c/>\n </b>\n</a>\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream s;
    XMLWriter w(s);
    c.events(w);
    EXPECT_EQ(s.str(), c.expected) << c.name;
  }
}

TEST(XmlWriter, LongStartTagsWrapAfterTheFirstAttribute) {
  // After "   <e a=\"123456789\"" the column is 19: 19 + 1 + 97 + 3 = 120 still fits, 121 wraps.
  for (size_t len : {97u, 98u}) {
    std::ostringstream s;
    XMLWriter w(s);
    {
      Gen::Document doc(w);
      Gen::Element root(w, "", "r");
      Gen::Element e(w, "", "e", {{"a", "123456789"}, {"b", std::string(len, 'x')}});
    }
    const std::string b = "b=\"" + std::string(len, 'x') + "\"";
    // The wrapped line starts with six spaces, which puts b right under a: three for the
    // indentation and three for "<e ".
    const std::string sep = len == 97 ? " " : "\n      ";
    EXPECT_EQ(s.str(), kDecl + "\n<r>\n   <e a=\"123456789\"" + sep + b + "/>\n</r>\n") << len;
  }
  // The first attribute stays on the element's line however long it is.
  std::ostringstream s;
  XMLWriter w(s);
  {
    Gen::Document doc(w);
    Gen::Element e(w, "", "e", {{"a", std::string(200, 'y')}});
  }
  EXPECT_EQ(s.str(), kDecl + "\n<e a=\"" + std::string(200, 'y') + "\"/>\n");
}

TEST(XmlWriter, NamespacePrefixesAreFoundOrMadeUp) {
  Gen::Attributes none;
  {
    // No prefix bound: "ns", then "ns1"; both declared on every later child of that parent.
    std::ostringstream s;
    XMLWriter w(s);
    w.startDocument();
    w.startElement("", "r", "", none);
    // The qualified name is empty, so the writer has to find a prefix from the URI alone.
    w.startElement("urn:a", "x", "", none);
    w.endElement("urn:a", "x", "");
    w.startElement("urn:b", "y", "", none);
    w.endElement("urn:b", "y", "");
    w.startElement("", "z", "", none);
    w.endElement("", "z", "");
    w.endElement("", "r", "");
    w.endDocument();
    EXPECT_EQ(s.str(), kDecl +
                           "\n<r>\n"
                           "   <ns:x xmlns:ns=\"urn:a\"/>\n"
                           "   <ns1:y xmlns:ns=\"urn:a\" xmlns:ns1=\"urn:b\"/>\n"
                           "   <z xmlns:ns=\"urn:a\" xmlns:ns1=\"urn:b\"/>\n"
                           "</r>\n");
  }
  {
    // Declared before the root: on the root only. Inside an element: the first URI of a prefix
    // wins, endPrefixMapping changes nothing, and later children declare it again.
    std::ostringstream s;
    XMLWriter w(s);
    w.startDocument();
    w.startPrefixMapping("om", "urn:om");
    w.startElement("urn:om", "r", "", none);
    // The start of r has already been sent, so this mapping can only show up on its children.
    w.startPrefixMapping("p", "urn:p1");
    w.startPrefixMapping("p", "urn:p2");
    w.startElement("urn:om", "c", "", none);
    w.endElement("urn:om", "c", "om:c");
    w.endPrefixMapping("p");
    w.startElement("urn:p1", "d", "", none);
    w.endElement("urn:p1", "d", "p:d");
    w.endElement("urn:om", "r", "om:r");
    w.endDocument();
    EXPECT_EQ(s.str(), kDecl +
                           "\n<om:r xmlns:om=\"urn:om\">\n"
                           "   <om:c xmlns:p=\"urn:p1\"/>\n"
                           "   <p:d xmlns:p=\"urn:p1\"/>\n"
                           "</om:r>\n");
  }
  {
    // A bound default namespace gives bare names; a qualified name binds its own prefix.
    std::ostringstream s;
    XMLWriter w(s);
    w.startDocument();
    w.startPrefixMapping("", "urn:d");
    Gen::Attributes at;
    // The prefix q was never announced with startPrefixMapping; using it on an attribute is enough
    // to have it declared. Declarations are written after the ordinary attributes.
    at.add(Gen::Namespace("q", "urn:q"), "v", "1");
    w.startElement("urn:d", "r", "", at);
    w.endElement("urn:d", "r", "");
    w.endDocument();
    EXPECT_EQ(s.str(), kDecl + "\n<r q:v=\"1\" xmlns=\"urn:d\" xmlns:q=\"urn:q\"/>\n");
  }
}

TEST(XmlWriter, EndTagsRepeatTheStartTagsName) {
  // Two prefixes for one URI: the start tag takes the first; the end tag must match it.
  std::ostringstream s;
  XMLWriter w(s);
  {
    Gen::Document doc(w);
    Gen::PrefixMapping a(w, "a", "urn:s");
    Gen::PrefixMapping b(w, "b", "urn:s");
    // The scope is given prefix b, yet the tag is written as a:x, because the prefix is looked up
    // by URI and a was bound to it first.
    Gen::Element e(w, b, "x");
    Gen::Element f(w, "urn:t", "y"); // URI alone, never bound: a made-up prefix at both ends
    w.characters("t");
  }
  EXPECT_EQ(s.str(), kDecl + "\n<a:x xmlns:a=\"urn:s\" xmlns:b=\"urn:s\">\n   <ns:y xmlns:ns=\"urn:t\">t</ns:y>\n</a:x>\n");
}

TEST(XmlWriter, ScopesWriteAProgramStyleDocument) {
  std::ostringstream s;
  XMLWriter w(s);
  {
    Gen::Document doc(w);
    Gen::PrefixMapping om(w, "om", "urn:om");
    // The attribute names carry no prefix here but take the element's, giving om:name. The
    // attribute whose third value is true is left out of the output.
    Gen::Element program(w, om, "program", {{"name", "Piano"}, {"gain", "0.5", true}});
    Gen::Element group(w, om, "group", {{"amp", "-3"}});
    w.characters("x");
  }
  EXPECT_EQ(s.str(), kDecl +
                         "\n<om:program om:name=\"Piano\" xmlns:om=\"urn:om\">\n"
                         "   <om:group om:amp=\"-3\">x</om:group>\n"
                         "</om:program>\n");
}

TEST(XmlWriter, EventsOutOfPlaceFail) {
  std::ostringstream s;
  XMLWriter w(s);
  Gen::Attributes none;
  w.startDocument();
  EXPECT_THROW(w.startDocument(), std::logic_error);
  // The closing ">" of the declaration is held back until the next event, and the rejected second
  // call adds nothing.
  EXPECT_EQ(s.str(), kDecl.substr(0, kDecl.size() - 1));
  w.startElement("", "a", "", none);
  // A try block instead of EXPECT_THROW, because the message is compared as well.
  try {
    w.endDocument();
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Document not properly finished");
  }
  EXPECT_EQ(s.str(), kDecl + "\n<a>");
}

TEST(XmlWriter, AnotherDocumentFollowsInTheSameStream) {
  std::ostringstream s;
  XMLWriter w(s);
  // One writer serves both rounds, so ending a document must reset its state; otherwise the second
  // start would throw as a repeated startDocument does.
  for (int i = 0; i < 2; ++i) {
    Gen::Document doc(w);
    Gen::Element a(w, "", "a");
  }
  EXPECT_EQ(s.str(), kDecl + "\n<a/>\n" + kDecl + "\n<a/>\n");
}

TEST(XmlWriter, ScopesUnwindWithoutEndingTheProcess) {
  std::ostringstream s;
  XMLWriter w(s);
  try {
    Gen::Document doc(w);
    Gen::Element a(w, "", "a");
    Gen::Element b(w, "", "b");
    // Unwinding destroys b, a and doc, which send their end events while this exception is in
    // flight. An exception escaping one of those destructors would call std::terminate.
    throw std::runtime_error("fail");
  } catch (const std::runtime_error&) {
  }
  // The scopes still ended, so the writer can start a new document.
  EXPECT_NO_THROW({
    Gen::Document doc(w);
  });
}

TEST_F(XmlWriterFiles, TextThatXmlCannotCarryIsReplacedAndReadsBack) {
  // The literals are split because a hex escape would swallow a following "b", "c" or "d" as
  // another digit. The NUL is added as a std::string, since a plain literal would end there.
  const std::string bad = std::string("a\x01" "b\x1F" "c\x7F" "d", 7) + "\xC3\xA9" // control chars, é
                          + "\xFF" + "\xC3" + "(" + "\xED\xA0\x80" + "\xEF\xBF\xBE" + "\xF0\x9F\x8E\xB5" +
                          std::string(1, '\0') + "z";
  const std::string rep = "\xEF\xBF\xBD";
  // Bytes that are not valid UTF-8 are replaced one by one, so the encoded surrogate ED A0 80
  // gives three marks. EF BF BE decodes properly to U+FFFE, which XML forbids, and gives one,
  // making four after "(". DEL is allowed in XML and stays.
  const std::string good = "a" + rep + "b" + rep + "c\x7F" "d\xC3\xA9" + rep + rep + "(" + rep + rep + rep + rep +
                           "\xF0\x9F\x8E\xB5" + rep + "z";
  {
    // Declared before the writer, so it is destroyed after it; the block then closes the file
    // before xmllint opens it.
    std::ofstream f(path("out.xml"), std::ios::binary);
    XMLWriter w(f);
    Gen::Document doc(w);
    Gen::Element e(w, "", "e", {{"v", bad}});
    w.characters(bad);
    // XML allows neither "--" inside a comment nor "-" at its end, so a space is written after
    // such a hyphen: "x--y-" becomes "x- -y- ".
    w.comment("x--y-");
    w.comment("---");
  }
  const auto [lint, rc] = run("xmllint --noout " + path("out.xml") + " 2>&1");
  EXPECT_EQ(rc, 0) << lint;
  // The script writes the attribute, a "|" and then the text. The parser may deliver text in
  // several pieces, which are joined without separators, and writing bytes keeps the output
  // independent of the locale.
  writeFile("read.py",
            "import sys, xml.sax\n"
            "class H(xml.sax.handler.ContentHandler):\n"
            "  def startElement(self, n, a): sys.stdout.buffer.write(a['v'].encode('utf-8') + b'|')\n"
            "  def characters(self, t): sys.stdout.buffer.write(t.encode('utf-8'))\n"
            "xml.sax.parse(sys.argv[1], H())\n");
  const auto [text, prc] = run("python3 " + path("read.py") + " " + path("out.xml"));
  EXPECT_EQ(prc, 0);
  EXPECT_EQ(text, good + "|" + good);
  const auto [comments, crc] = run("xmllint --xpath '//comment()' " + path("out.xml"));
  EXPECT_EQ(comments, "<!--x- -y- -->\n<!--- - - -->\n");
}

TEST_F(XmlWriterFiles, XmllintAcceptsNamespacesAndWrappedTags) {
  {
    std::ofstream f(path("ns.xml"), std::ios::binary);
    XMLWriter w(f);
    Gen::Document doc(w);
    Gen::PrefixMapping om(w, "om", "urn:om");
    Gen::Element r(w, om, "r");
    for (int i = 0; i < 3; ++i) {
      // Each round uses a new unbound URI, so prefixes are made up and the earlier ones declared
      // again. Two values of 60 characters push the tag past column 120 and force a wrap.
      Gen::Element e(w, "urn:x" + std::to_string(i), "e",
                     {{"a", std::string(60, 'a')}, {"b", std::string(60, 'b')}, {"c", "<&\"\n>"}});
      w.characters("t<&>");
    }
  }
  const auto [lint, rc] = run("xmllint --noout " + path("ns.xml") + " 2>&1");
  EXPECT_EQ(rc, 0) << lint;
  // Matching by local-name() avoids depending on the made-up prefixes, which differ between the
  // three elements.
  const auto [count, crc] = run("xmllint --xpath 'count(//*[local-name()=\"e\"])' " + path("ns.xml"));
  EXPECT_EQ(count, "3\n");
}

TEST(XmlWriter, OverAByteStreamWithAndWithoutAByteOrderMark) {
  for (bool mark : {true, false}) {
    KVLib::IO::ByteStream bytes;
    {
      XMLWriter w(bytes, mark);
      Gen::Document doc(w);
      Gen::Element e(w, "", "e", {{"v", "\xC3\xA9"}});
    }
    const auto& data = bytes.data();
    const std::string text(data.begin(), data.end());
    EXPECT_EQ(text, (mark ? "\xEF\xBB\xBF" : "") + kDecl + "\n<e v=\"\xC3\xA9\"/>\n") << mark;
  }
  // The holder forms: borrowed, owned, and a text stream over a byte stream.
  std::ostringstream borrowed;
  {
    // The braces are needed: with parentheses this line would declare a function w taking an
    // Output parameter.
    XMLWriter w{Output(borrowed)};
    Gen::Document doc(w);
  }
  EXPECT_EQ(borrowed.str(), kDecl);
  KVLib::IO::ByteStream bytes;
  {
    XMLWriter w{Output(bytes, true)};
    Gen::Document doc(w);
  }
  // The mark takes three bytes in UTF-8, and an empty document adds only the declaration.
  EXPECT_EQ(bytes.data().size(), 3 + kDecl.size());
}

TEST_F(XmlWriterFiles, AFileWrittenWithAMarkReadsInXmllint) {
  {
    KVLib::IO::FileOutStream file(path("bom.xml"));
    {
      // The inner block ends the document and the writer before the file is closed beneath them.
      XMLWriter w(file, true);
      Gen::Document doc(w);
      Gen::PrefixMapping om(w, "om", "urn:om");
      Gen::Element e(w, om, "program", {{"name", "\xE2\x82\xAC & <more>"}});
    }
    file.close();
  }
  EXPECT_EQ(readFile("bom.xml").substr(0, 3), "\xEF\xBB\xBF");
  // The attribute is written as om:name, and xmllint has no binding for om here, hence
  // local-name(). string() returns the value with its escapes resolved, and xmllint adds the final
  // newline.
  const auto [name, rc] = run("xmllint --xpath 'string(/*/@*[local-name()=\"name\"])' " + path("bom.xml"));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(name, "\xE2\x82\xAC & <more>\n");
}

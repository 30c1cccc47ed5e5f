// The SAX parser: events and their arguments, failures and their texts, what a document may not
// make the parser load, and validation against schemas held in memory (xmllint as witness).
#include <kvlib/async/inputdata.h>
#include <kvlib/io/bytestream.h>
#include <kvlib/io/stream.h>
#include <kvlib/url/url.h>
#include <kvlib/xml/saxparser.h>

#include "testutil.h"
#include "xml_recorder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <stdexcept>

using namespace KVLib::XML;
using KVTest::XmlRecorder;

namespace {

// With a literal, as in p.parse(in("<a/>")), the temporary string lives until the whole call is
// done, so the bytes are there during the parse.
Input in(const std::string& s) { return Input(s.data(), s.size()); }

// Parses with one recorder in both roles and returns its events. joined() merges neighbouring text
// pieces, so the expected lists don't depend on where the parser cuts the text. A failed parse
// comes out as an exception.
std::vector<std::string> parseEvents(const std::string& doc, bool lexical = true,
                                     std::function<void(SAXParser&)> setup = nullptr) {
  SAXParser p;
  auto r = std::make_shared<XmlRecorder>();
  p.setContentHandler(r);
  if (lexical) p.setLexicalHandler(r);
  // Runs after the handlers are set and before the parse, so a test can switch features in time.
  if (setup) setup(p);
  p.parse(in(doc));
  return r->joined();
}

// Returns the message of a runtime_error, or "parsed" on success. Other exceptions, such as a
// logic_error from a handler, pass through. The parser is the caller's, so it can be used for
// several documents in a row.
std::string failure(SAXParser& p, const std::string& doc) {
  try {
    p.parse(in(doc));
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "parsed";
}

std::string failure(const std::string& doc) {
  SAXParser p;
  p.setContentHandler(std::make_shared<XmlRecorder>());
  return failure(p, doc);
}

// Hands out its bytes a few at a time, then fails if asked to.
class TrickleStream : public KVLib::IO::InStream {
public:
  TrickleStream(std::string bytes, size_t step, bool failAtEnd) : bytes(std::move(bytes)), step(step), failAtEnd(failAtEnd) {}

protected:
  // The true number of bytes left, also when the stream is going to fail at its end.
  std::int64_t rawRemaining() override { return static_cast<std::int64_t>(bytes.size() - pos); }
  std::size_t rawRead(void* dst, std::size_t n) override {
    // Fails only after all bytes have been handed out, so the parser has already worked on them
    // when the error comes.
    if (pos == bytes.size() && failAtEnd) throw std::runtime_error("device gone");
    // Capped by the request, the step and what is left, so the copy stays inside the string. At
    // the end it becomes 0, which marks the end of the data.
    n = std::min({n, step, bytes.size() - pos});
    std::memcpy(dst, bytes.data() + pos, n);
    pos += n;
    return n;
  }
  // Does not move: it reports the current position whatever is asked.
  std::int64_t rawSeek(std::int64_t, int) override { return static_cast<std::int64_t>(pos); }

private:
  std::string bytes;
  size_t pos = 0;
  size_t step;
  bool failAtEnd;
};

// Runs a shell command and returns its output with the exit code. The code is -1 when the command
// could not be started or did not end by a normal exit.
std::pair<std::string, int> run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {"", -1};
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // The status from pclose is encoded, so the exit code has to be taken out with the macros.
  const int status = pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A type of its own, so catching it proves that the handler's exception arrived with its type
// intact. It is a logic_error, so failure(), which catches runtime_error, does not swallow it.
struct TaggedError : std::invalid_argument {
  TaggedError() : std::invalid_argument("bad element") {}
};

} // namespace

TEST(XmlSaxParser, EventsOfARichDocument) {
  const std::string doc =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE r PUBLIC \"-//X//Y\" \"r.dtd\" [<!ENTITY foo \"bar&amp;baz\"><!ENTITY el \"<x a='&foo;'/>\">]>\n"
      "<?pi some data?><r xmlns=\"urn:d\" xmlns:a=\"urn:a\" a:x=\"1&amp;2&foo;&#38;3\" y=\"&lt;q&gt;\">"
      "<!--c--><a:b>t&foo;u&el;v<![CDATA[<x>]]></a:b></r>";
  // The attribute x shows each way to write an ampersand: "1&amp;2" gives 1&2, &foo; gives bar&baz
  // and &#38; gives the last one, together 1&2bar&baz&3. The entity el holds markup, so it arrives
  // as start and end events of x between two pieces of text. Prefixes end in the reverse order of
  // their start.
  const std::vector<std::string> expected = {
      "startDocument",
      "dtd r -//X//Y r.dtd",
      "endDTD",
      "pi pi some data",
      "prefix =urn:d",
      "prefix a=urn:a",
      "start {urn:d}r r [{urn:a}x a:x=1&2bar&baz&3] [{}y y=<q>]",
      "comment c",
      "start {urn:a}b a:b",
      "text tbar&bazu",
      "start {urn:d}x x [{}a a=bar&baz]",
      "end {urn:d}x x",
      "text v",
      "cdata",
      "text <x>",
      "endCDATA",
      "end {urn:a}b a:b",
      "end {urn:d}r r",
      "endPrefix a",
      "endPrefix ",
      "endDocument"};
  // The shorter list below takes three entries from this one: 6 is the start of r, 10 and 11 are
  // the start and end of x. There "text v<x>" is one entry, because without the CDATA events
  // nothing separates the two pieces.
  EXPECT_EQ(parseEvents(doc), expected);

  // Without a lexical handler, comments, CDATA boundaries and the DTD are dropped.
  EXPECT_EQ(parseEvents(doc, false),
            (std::vector<std::string>{"startDocument", "pi pi some data", "prefix =urn:d", "prefix a=urn:a",
                                      expected[6], "start {urn:a}b a:b", "text tbar&bazu", expected[10],
                                      expected[11], "text v<x>", "end {urn:a}b a:b", "end {urn:d}r r",
                                      "endPrefix a", "endPrefix ", "endDocument"}));
}

TEST(XmlSaxParser, NamespaceFeatures) {
  const std::string doc = "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:a=\"1\" b=\"2\"/>";
  EXPECT_EQ(parseEvents(doc, true,
                        [](SAXParser& p) {
                          // With this feature on, the xmlns declarations are also listed as
                          // attributes, in no namespace and ahead of the others. The prefix events
                          // still come.
                          p.setFeature(SAXParser::namespacePrefixes, true);
                          EXPECT_TRUE(p.getFeature(SAXParser::namespacePrefixes));
                        }),
            (std::vector<std::string>{"startDocument", "prefix p=urn:p", "prefix =urn:d",
                                      "start {urn:p}r p:r [{}p xmlns:p=urn:p] [{}xmlns xmlns=urn:d] "
                                      "[{urn:p}a p:a=1] [{}b b=2]",
                                      "end {urn:p}r p:r", "endPrefix ", "endPrefix p", "endDocument"}));
  // With namespaces off there are no prefix events, and p:r is given as written for both the local
  // and the qualified name, with an empty URI.
  EXPECT_EQ(parseEvents(doc, true, [](SAXParser& p) { p.setFeature(SAXParser::namespaces, false); }),
            (std::vector<std::string>{"startDocument",
                                      "start {}p:r p:r [{}xmlns:p xmlns:p=urn:p] [{}xmlns xmlns=urn:d] "
                                      "[{}p:a p:a=1] [{}b b=2]",
                                      "end {}p:r p:r", "endDocument"}));
}

TEST(XmlSaxParser, FeaturesAndHandlers) {
  SAXParser p;
  EXPECT_TRUE(p.getFeature(SAXParser::namespaces));
  EXPECT_FALSE(p.getFeature(SAXParser::namespacePrefixes));
  EXPECT_FALSE(p.getFeature(SAXParser::schemaValidation));
  // A value outside the known features is ignored when set and reads as false; neither call
  // throws.
  p.setFeature(static_cast<SAXParser::Feature>(7), true);
  EXPECT_FALSE(p.getFeature(static_cast<SAXParser::Feature>(7)));
  EXPECT_EQ(p.contentHandler(), nullptr);
  auto r = std::make_shared<XmlRecorder>();
  p.setContentHandler(r);
  p.setLexicalHandler(r);
  EXPECT_EQ(p.contentHandler(), r);
  EXPECT_EQ(p.lexicalHandler(), r);
  // Without handlers every event is accepted; a DefaultHandler2 ignores all of them.
  SAXParser bare;
  // The document has a DTD, a comment, an attribute and text, so several kinds of event meet a
  // missing handler.
  EXPECT_NO_THROW(bare.parse(in("<!DOCTYPE a><a><!--c--><b x='1'>t</b></a>")));
  auto ignoring = std::make_shared<DefaultHandler2>();
  bare.setContentHandler(ignoring);
  bare.setLexicalHandler(ignoring);
  EXPECT_NO_THROW(bare.parse(in("<!DOCTYPE a><a><!--c--><b x='1'>t<![CDATA[x]]></b></a>")));
}

TEST(XmlSaxParser, AttributeLookups) {
  // The checks sit inside the callback and would be skipped unnoticed if the start event never
  // came. This flag makes that case fail.
  bool checked = false;
  SAXParser p;
  auto r = std::make_shared<XmlRecorder>();
  r->onStart = [&](const std::string&, const Attributes& a) {
    // Index 0 although xmlns:q is written first: by default the declaration is not part of the
    // attribute list.
    EXPECT_EQ(a.getIndex("q:v"), 0);
    EXPECT_EQ(a.getIndex("urn:q", "v"), 0);
    EXPECT_EQ(a.getIndex("w"), 1);
    EXPECT_EQ(a.getIndex("", "w"), 1);
    // The one-name lookup takes the name as written, so the local part of q:v is not found.
    EXPECT_EQ(a.getIndex("v"), -1);
    EXPECT_EQ(a.getIndex("urn:other", "v"), -1);
    EXPECT_EQ(a.getValue("q:v"), "a&b");
    EXPECT_EQ(a.getValue("urn:q", "v"), "a&b");
    EXPECT_EQ(a.getValue(1), "\"x\"");
    EXPECT_THROW(a.getValue("missing"), std::out_of_range);
    EXPECT_THROW(a.getValue("urn:q", "missing"), std::out_of_range);
    // There are two attributes, so 2 is just past the end. A negative index is refused in the same
    // way.
    EXPECT_THROW(a.getValue(2), std::out_of_range);
    EXPECT_THROW(a.getURI(-1), std::out_of_range);
    checked = true;
  };
  p.setContentHandler(r);
  p.parse(in("<r xmlns:q=\"urn:q\" q:v=\"a&amp;b\" w='&quot;x&quot;'/>"));
  EXPECT_TRUE(checked);
}

TEST(XmlSaxParser, EncodingsByMarkAndDeclaration) {
  const std::vector<std::string> expected = {"startDocument", "start {}a a [{}v v=\xC3\xA9]", "text \xE2\x82\xAC",
                                             "end {}a a", "endDocument"};
  const std::string utf8 = "<a v=\"\xC3\xA9\">\xE2\x82\xAC</a>";
  EXPECT_EQ(parseEvents(utf8), expected);
  // The byte order mark must not show up in the events.
  EXPECT_EQ(parseEvents("\xEF\xBB\xBF" + utf8), expected);
  // The mark for little-endian UTF-16; the loop therefore writes the low byte of each unit first.
  // For the euro sign, 0x20AC, that is AC and then 20.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : std::u16string(u"<a v=\"\u00E9\">\u20AC</a>")) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  EXPECT_EQ(parseEvents(utf16), expected);
  // Only the start event is compared. In ISO-8859-1 the byte E9 is the same letter as in the UTF-8
  // case, but the three text bytes are three separate characters there and not a euro sign.
  EXPECT_EQ(parseEvents("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xE9\">\xE2\x82\xAC</a>")[1],
            expected[1]);
}

TEST(XmlSaxParser, HandlerExceptionsReachTheCallerUnchanged) {
  SAXParser p;
  auto r = std::make_shared<XmlRecorder>();
  p.setContentHandler(r);
  const TaggedError* thrown = nullptr;
  r->onStart = [&](const std::string& name, const Attributes&) {
    if (name != "b") return;
    static TaggedError error;
    thrown = &error;
    throw error;
  };
  try {
    p.parse(in("<a><b/><c/></a>"));
    FAIL();
  } catch (const TaggedError& e) {
    // Set just before the throw, so this shows that the callback got as far as b.
    EXPECT_NE(thrown, nullptr);
  }
  // Nothing after the throwing event reached the handler.
  EXPECT_EQ(r->events.back(), "start {}b b");

  r->onStart = [](const std::string& name, const Attributes&) {
    // An int has no std::exception base, so it gets through only if the parser carries any thrown
    // type. The same parser is used again after the failure above.
    if (name == "b") throw 42;
  };
  try {
    p.parse(in("<a><b/></a>"));
    FAIL();
  } catch (int v) {
    EXPECT_EQ(v, 42);
  }
}

TEST(XmlSaxParser, FailuresCarryLineColumnAndTheFirstError) {
  // Three errors at 3:5; only the first is in the message.
  EXPECT_EQ(failure("<a>\n <b>\n  <c</b>\n</a>"), "Could not read XML data 3:5 - error parsing attribute name");
  // Columns are counted from 1 and show where the parser had got to: the three characters of "<a>"
  // end at column 3 and the missing end tag is noticed at 1:4.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Could not read XML data 1:1 - Document is empty"},
      {"<a>", "Could not read XML data 1:4 - Premature end of data in tag a line 1"},
      {"<a/><b/>", "Could not read XML data 1:5 - Extra content at the end of the document"},
      {"<a><p:b/></a>", "Could not read XML data 1:8 - Namespace prefix p on b is not defined"},
      {"<a x='1' x='2'/>", "Could not read XML data 1:15 - Attribute x redefined"},
      {"<a>&undeclared;</a>", "Could not read XML data 1:16 - Entity 'undeclared' not defined"},
  };
  for (const auto& [doc, message] : cases) EXPECT_EQ(failure(doc), message) << doc;

  // A second parse on the same parser starts with an empty message.
  SAXParser p;
  EXPECT_EQ(failure(p, "<a>"), "Could not read XML data 1:4 - Premature end of data in tag a line 1");
  EXPECT_EQ(failure(p, "<a/><b/>"), "Could not read XML data 1:5 - Extra content at the end of the document");
  // Two failed parses leave nothing behind that would make a good document fail.
  EXPECT_EQ(failure(p, "<a/>"), "parsed");

  // A handler's std::exception text is the message when its exception is not available.
  auto r = std::make_shared<XmlRecorder>();
  r->onStart = [](const std::string&, const Attributes&) { throw std::logic_error("no"); };
  p.setContentHandler(r);
  // The handler's exception arrives as a logic_error and is not turned into the "Could not read
  // XML data" runtime_error.
  EXPECT_THROW(p.parse(in("<a/>")), std::logic_error);
}

TEST(XmlSaxParser, TextArrivesPieceByPieceFromATricklingStream) {
  SAXParser p;
  auto r = std::make_shared<XmlRecorder>();
  p.setContentHandler(r);
  // The document has 27 bytes and comes 3 at a time, so tags and the &amp; reference are split
  // between reads. The Input owns the stream.
  p.parse(Input(std::make_unique<TrickleStream>("<a>some text &amp; more</a>", 3, false)));
  // Joined, the document gives five events, so more than five recorded ones mean that the text
  // came in pieces.
  EXPECT_GT(r->events.size(), 5u); // the text came in several calls
  EXPECT_EQ(r->joined(), (std::vector<std::string>{"startDocument", "start {}a a", "text some text & more",
                                                   "end {}a a", "endDocument"}));
}

TEST(XmlSaxParser, AStreamThatFailsIsAReadError) {
  SAXParser p;
  try {
    // The eight bytes take two reads of 4, and the next read throws. The document is still open
    // then, so the end of the data is not the end of the document.
    p.parse(Input(std::make_unique<TrickleStream>("<a>\n<b/>", 4, true)));
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("Could not read XML data 1:", 0), 0u) << what;
    // The last 14 characters are " - " and "device gone": the stream's own text ends the message.
    // The column is not compared.
    EXPECT_EQ(what.substr(what.size() - 14), " - device gone") << what;
    try {
      // The stream's exception travels inside the reported one. If nothing were nested, this call
      // would simply return and the FAIL below would catch it.
      std::rethrow_if_nested(e);
      FAIL();
    } catch (const std::runtime_error& cause) {
      EXPECT_STREQ(cause.what(), "device gone");
    }
  }
}

TEST(XmlSaxParser, AHandlerMayParseAnotherDocument) {
  SAXParser outer;
  auto r = std::make_shared<XmlRecorder>();
  auto inner = std::make_shared<XmlRecorder>();
  // Runs while the outer parser is in the middle of its document, so the two parsers must share no
  // state.
  r->onStart = [&](const std::string& name, const Attributes&) {
    if (name != "b") return;
    SAXParser p;
    p.setContentHandler(inner);
    p.parse(in("<x/>"));
    // An error in the inner document belongs to the inner parser; the outer parse has to go on to
    // c and finish.
    EXPECT_EQ(failure(p, "<x>"), "Could not read XML data 1:4 - Premature end of data in tag x line 1");
  };
  outer.setContentHandler(r);
  outer.parse(in("<a><b/><c/></a>"));
  // The start and end of the document and of a, b and c, with nothing missing after the inner
  // parses.
  EXPECT_EQ(r->events.size(), 8u);
  EXPECT_EQ(inner->events.size(), 6u); // four of the whole document, two of the cut one
}

class XmlSaxParserFiles : public KVTest::TempDir {};

TEST_F(XmlSaxParserFiles, DocumentsLoadNoDtdAndNoExternalEntity) {
  // The files really exist and are named by absolute URLs, so an event without their text shows
  // that they were not read, not that they could not be found.
  writeFile("secret.txt", "SECRET");
  // If this DTD were loaded, r would get the attribute d with the value FROMDTD.
  writeFile("ext.dtd", "<!ATTLIST r d CDATA \"FROMDTD\"><!ENTITY inner \"SECRET\">");
  writeFile("pe.dtd", "<!ENTITY leaked \"SECRET\">");
  const std::string doc = "<!DOCTYPE r SYSTEM \"file://" + path("ext.dtd") + "\" [\n" +
                          "<!ENTITY ext SYSTEM \"file://" + path("secret.txt") + "\">\n" +
                          "<!ENTITY % pe SYSTEM \"file://" + path("pe.dtd") + "\"> %pe;\n" +
                          "]>\n<r>a&ext;b</r>";
  writeFile("doc.xml", doc);
  const auto events = parseEvents(doc);
  // Looks for the marker words first, so a leak is reported by the event it appears in and not
  // only as a difference between two lists.
  for (const auto& e : events) {
    EXPECT_EQ(e.find("SECRET"), std::string::npos) << e;
    EXPECT_EQ(e.find("FROMDTD"), std::string::npos) << e;
  }
  // The DTD's identifier is reported but not followed. The external entity comes as a skipped
  // entity, with the text before and after it as two separate events.
  EXPECT_EQ(events, (std::vector<std::string>{"startDocument", "dtd r  file://" + path("ext.dtd"), "endDTD",
                                              "start {}r r", "text a", "skipped ext", "text b", "end {}r r",
                                              "endDocument"}));
  // A file read from disk behaves the same.
  SAXParser p;
  auto r = std::make_shared<XmlRecorder>();
  p.setContentHandler(r);
  // A document from disk has a location of its own, which must not open the way to the files
  // beside it. No lexical handler is set, so the DTD events are gone.
  p.parse(Input(path("doc.xml")));
  EXPECT_EQ(r->joined(), (std::vector<std::string>{"startDocument", "start {}r r", "text a", "skipped ext",
                                                   "text b", "end {}r r", "endDocument"}));
}

TEST_F(XmlSaxParserFiles, InputsFromFileNamesAndUrls) {
  // The space in the name makes the URL form differ from the plain path, so both have to lead to
  // the same file.
  writeFile("a b.xml", "<a>\xC3\xA9</a>");
  const std::vector<std::string> expected = {"startDocument", "start {}a a", "text \xC3\xA9", "end {}a a",
                                             "endDocument"};
  // Form 0 is a file name, 1 a URL, 2 a stream and 3 data in memory. All four must give the same
  // events.
  for (int form = 0; form < 4; ++form) {
    SAXParser p;
    auto r = std::make_shared<XmlRecorder>();
    p.setContentHandler(r);
    if (form == 0) p.parse(Input(path("a b.xml")));
    if (form == 1) p.parse(Input(KVLib::URL::fromPath(path("a b.xml"))));
    if (form == 3) p.parse(Input(KVLib::StringInputData("doc", readFile("a b.xml"))));
    if (form == 2) {
      const std::string bytes = readFile("a b.xml");
      // The stream reads from bytes and the Input only borrows the stream, so both have to live
      // until the parse returns; they share this block for that reason.
      KVLib::IO::ByteInStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      p.parse(Input(stream)); // borrowed
    }
    EXPECT_EQ(r->joined(), expected) << form;
  }
  // A missing file is noticed when the Input is made, before any parser is involved.
  EXPECT_ANY_THROW(Input(path("missing.xml")));
  EXPECT_ANY_THROW(Input(KVLib::URL::fromPath(path("missing.xml"))));
}

TEST(XmlSaxParser, EntityExpansionBombsAreRefused) {
  std::string doc = "<!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
  for (int i = 1; i < 12; ++i) {
    const std::string prev = "&a" + std::to_string(i - 1) + ";";
    // Each entity names the one before it eight times, so a11 stands for 8 to the power 11, about
    // 8.6 billion, copies of a0 from a very short document.
    doc += "<!ENTITY a" + std::to_string(i) + " \"" + prev + prev + prev + prev + prev + prev + prev + prev + "\">";
  }
  doc += "]><r>&a11;</r>";
  SAXParser p;
  p.setContentHandler(std::make_shared<DefaultHandler>());
  // Only the type is checked: the parse has to end with an error instead of expanding the text.
  EXPECT_THROW(p.parse(in(doc)), std::runtime_error);
}

// ---- schemas -------------------------------------------------------------------------------

namespace {

// Has no target namespace, so a schema that includes it takes the type level into its own
// namespace. The type sets an upper limit of 10 and no lower one.
const std::string kCommon = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="level"><xs:restriction base="xs:int"><xs:maxInclusive value="10"/></xs:restriction></xs:simpleType>
</xs:schema>)";

const std::string kOther = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:b">
  <xs:element name="item" type="xs:string"/>
</xs:schema>)";

// A second document for urn:b. The main schema refers to item2 but imports urn:b only from b.xsd,
// which does not declare it.
const std::string kOther2 = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:b">
  <xs:element name="item2" type="xs:int"/>
</xs:schema>)";

const std::string kMain = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:a"
    xmlns="urn:a" xmlns:b="urn:b" elementFormDefault="qualified">
  <xs:include schemaLocation="common.xsd"/>
  <xs:import namespace="urn:b" schemaLocation="b.xsd"/>
  <xs:element name="r">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="v" type="level" maxOccurs="unbounded"/>
        <xs:element ref="b:item" minOccurs="0"/>
        <xs:element ref="b:item2" minOccurs="0"/>
      </xs:sequence>
      <xs:attribute name="name" type="xs:string" use="required"/>
    </xs:complexType>
  </xs:element>
</xs:schema>)";

std::shared_ptr<Schemas> programSchemas() {
  auto set = std::make_shared<Schemas>();
  // Registered under urn:a although the document names no target namespace. That is accepted; a
  // different target namespace would be refused.
  set->add("urn:a", "", "common.xsd", Input(KVLib::StringInputData("common", kCommon)));
  set->add("urn:b", "", "b.xsd", in(kOther));
  set->add("urn:a", "", "main.xsd", in(kMain));
  set->add("urn:b", "", "b2.xsd", in(kOther2)); // found although main.xsd imports urn:b from b.xsd
  return set;
}

// Validates a document against the set and returns "parsed" or the first error's text. Validation
// has to be switched on, as giving the parser a set does not start it.
std::string verdict(const std::shared_ptr<Schemas>& set, const std::string& doc) {
  SAXParser p(set);
  p.setFeature(SAXParser::schemaValidation, true);
  p.setContentHandler(std::make_shared<DefaultHandler>());
  return failure(p, doc);
}

} // namespace

TEST(XmlSchemas, ValidationAcrossNamespacesAndIncludes) {
  auto set = programSchemas();
  // The checks below use entries by index: 0 is a valid document and 3 has the value 30, which is
  // over the limit. Keep these positions when adding cases.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(<r xmlns="urn:a" name="x"><v>3</v><v>10</v><item xmlns="urn:b">i</item></r>)", "parsed"},
      {R"(<r xmlns="urn:a" name="x"><v>3</v><item2 xmlns="urn:b">7</item2></r>)", "parsed"},
      {R"(<r xmlns="urn:a" name="x"><v>3</v><item2 xmlns="urn:b">x</item2></r>)",
       "Could not read XML data 1:65 - Element '{urn:b}item2': 'x' is not a valid value of the atomic type 'xs:int'."},
      {R"(<r xmlns="urn:a" name="x"><v>30</v></r>)",
       "Could not read XML data 1:36 - Element '{urn:a}v': [facet 'maxInclusive'] The value '30' is greater than "
       "the maximum value allowed ('10')."},
      {R"(<r xmlns="urn:a"><v>1</v></r>)",
       "Could not read XML data 1:17 - Element '{urn:a}r': The attribute 'name' is required but missing."},
      {R"(<q xmlns="urn:a"/>)",
       "Could not read XML data 1:17 - Element '{urn:a}q': No matching global declaration available for the "
       "validation root."},
  };
  for (const auto& [doc, expected] : cases) EXPECT_EQ(verdict(set, doc), expected) << doc;

  // A handler that throws while validating: its exception, nothing else.
  {
    SAXParser p(set);
    p.setFeature(SAXParser::schemaValidation, true);
    struct Throwing : DefaultHandler {
      void characters(const std::string&) override { throw TaggedError(); }
    };
    p.setContentHandler(std::make_shared<Throwing>());
    EXPECT_THROW(p.parse(in(cases[0].first)), TaggedError);
    // This document is also invalid, but its text is delivered before the value is checked at the
    // end tag, so the handler's exception comes first and the schema error must not replace it.
    EXPECT_THROW(p.parse(in(cases[3].first)), TaggedError);
  }

  // Validation is off unless asked for, and a parser without schemas does not validate.
  SAXParser lax(set);
  EXPECT_EQ(failure(lax, cases[3].first), "parsed");
  SAXParser none;
  none.setFeature(SAXParser::schemaValidation, true);
  EXPECT_EQ(failure(none, cases[3].first), "parsed");
}

TEST(XmlSchemas, IncludesResolveOnlyWithinTheSet) {
  const std::string includer = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
    <xs:include schemaLocation="common.xsd"/><xs:include schemaLocation="never-registered.xsd"/>
    <xs:element name="v" type="level"/></xs:schema>)";
  {
    // An unregistered include is ignored.
    auto set = std::make_shared<Schemas>();
    set->add("", "", "common.xsd", in(kCommon));
    set->add("", "", "main.xsd", in(includer));
    // The pair 4 and 11 shows that the limit of 10 from the included document is in force,
    // although the other include is not in the set.
    EXPECT_EQ(verdict(set, "<v>4</v>"), "parsed");
    EXPECT_NE(verdict(set, "<v>11</v>"), "parsed");
  }
  {
    // Added without a system identifier: in the set, but nothing can include it.
    const std::string chameleon = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:a"
      xmlns:a="urn:a"><xs:include schemaLocation="common.xsd"/><xs:element name="v" type="a:level"/></xs:schema>)";
    // Includes are found by system identifier. With "common.xsd" the type level lands in urn:a and
    // a:level is known; with an empty identifier the include finds nothing, a:level stays unknown
    // and a.xsd does not compile.
    for (const std::string systemId : {"common.xsd", ""}) {
      auto set = std::make_shared<Schemas>();
      set->add("", "", systemId, in(kCommon));
      set->add("urn:a", "", "a.xsd", in(chameleon));
      const std::string v = verdict(set, "<v xmlns='urn:a'>4</v>");
      if (systemId.empty())
        EXPECT_EQ(v.rfind("Invalid XML schema a.xsd", 0), 0u) << v;
      else
        EXPECT_EQ(v, "parsed");
    }
  }
  {
    // A second document under a registered system identifier leaves the first one there.
    const std::string stricter = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
      <xs:simpleType name="level"><xs:restriction base="xs:int"><xs:maxInclusive value="5"/></xs:restriction></xs:simpleType>
    </xs:schema>)";
    const std::string elsewhere = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:z">
      <xs:element name="z"/></xs:schema>)";
    auto set = std::make_shared<Schemas>();
    set->add("", "", "common.xsd", in(stricter));
    // The same identifier again: the include below still gets the stricter document, so 5 passes
    // and 6 fails. The new one is part of the set all the same, as the element z validates.
    set->add("urn:z", "", "common.xsd", in(elsewhere));
    set->add("", "", "main.xsd", in(includer));
    EXPECT_EQ(verdict(set, "<v>5</v>"), "parsed");
    EXPECT_NE(verdict(set, "<v>6</v>"), "parsed");
    EXPECT_EQ(verdict(set, "<z xmlns='urn:z'/>"), "parsed");
  }
}

TEST(XmlSchemas, LargeSchemaDocumentsReadWhole) {
  // Long enough to be read by libxml2 in several parts.
  std::string big = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n";
  // Each type takes roughly 190 bytes, which makes a schema of about 38 KB.
  for (int i = 0; i < 200; ++i)
    big += "  <xs:complexType name=\"t" + std::to_string(i) +
           "\">\n    <xs:simpleContent><xs:extension base=\"xs:string\">\n"
           "      <xs:attribute name=\"a\" type=\"xs:int\"/>\n    </xs:extension></xs:simpleContent>\n"
           "  </xs:complexType>\n";
  // The element uses the last type and stands at the very end, so a schema that was cut short
  // would lose it and neither verdict would hold.
  big += "  <xs:element name=\"v\" type=\"t199\"/>\n</xs:schema>\n";
  auto set = std::make_shared<Schemas>();
  set->add("", "", "big.xsd", in(big));
  EXPECT_EQ(verdict(set, "<v a='1'>x</v>"), "parsed");
  // Refused only if the attribute's int type from t199 is really applied.
  EXPECT_NE(verdict(set, "<v a='x'>x</v>"), "parsed");
}

TEST(XmlSchemas, BadSchemaDocuments) {
  Schemas set;
  // Returns the message add fails with, or "added" when the document is taken.
  const auto error = [&](const std::string& ns, const std::string& text) {
    try {
      set.add(ns, "", "x.xsd", in(text));
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("added");
  };
  // add parses at once, so a document that is not well formed is refused here, with the line and
  // column in front. The seven characters of "<a></b>" end before column 8.
  EXPECT_EQ(error("", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n<a></b>"),
            "2:8 Opening and ending tag mismatch: a line 2 and b");
  // Well formed, but its root is not an XML Schema element.
  EXPECT_EQ(error("", "<a/>"), "1:0 The document is not an XML schema");
  EXPECT_EQ(error("urn:x", kOther), "1:0 The schema's target namespace \"urn:b\" is not \"urn:x\"");
  // A schema that does not compile is reported when a parser first validates with the set.
  auto broken = std::make_shared<Schemas>();
  // The unknown type is not noticed by add, which takes the document; the verdict below is where
  // it fails.
  broken->add("", "", "broken.xsd",
              in("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"v\" "
                 "type=\"nosuch\"/></xs:schema>"));
  EXPECT_EQ(verdict(broken, "<v/>").rfind("Invalid XML schema broken.xsd", 0), 0u) << verdict(broken, "<v/>");
}

TEST_F(XmlSaxParserFiles, SchemasNeverLoadFromOutside) {
  // The file exists next to the working folder and by absolute name, yet is never read.
  writeFile("outside.xsd", kCommon);
  const std::string includer = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:include "
                               "schemaLocation=\"file://" + path("outside.xsd") +
                               "\"/><xs:element name=\"v\" type=\"level\"/></xs:schema>";
  auto set = std::make_shared<Schemas>();
  set->add("", "", "main.xsd", in(includer));
  // With the include left out, level is unknown and main.xsd itself is reported as invalid.
  EXPECT_EQ(verdict(set, "<v>4</v>").rfind("Invalid XML schema main.xsd", 0), 0u);
}

TEST_F(XmlSaxParserFiles, VerdictsAgreeWithXmllint) {
  // One namespace, one include: xmllint reads the same files from disk.
  const std::string single = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:a"
      xmlns="urn:a" elementFormDefault="qualified">
    <xs:include schemaLocation="common.xsd"/>
    <xs:element name="r">
      <xs:complexType>
        <xs:sequence><xs:element name="v" type="level" maxOccurs="unbounded"/></xs:sequence>
        <xs:attribute name="name" type="xs:string" use="required"/>
      </xs:complexType>
    </xs:element>
  </xs:schema>)";
  writeFile("common.xsd", kCommon);
  writeFile("main.xsd", single);
  auto set = std::make_shared<Schemas>();
  // The set gets the same two texts as the files above, so a difference in the verdicts can only
  // come from the validation.
  set->add("urn:a", "", "common.xsd", in(kCommon));
  set->add("urn:a", "", "main.xsd", in(single));
  // Among the less obvious ones, -7 is valid since level has no lower limit, and " 4 " is valid
  // since an int ignores the spaces around it.
  const std::vector<std::string> docs = {
      R"(<r xmlns="urn:a" name="x"><v>3</v></r>)",
      R"(<r xmlns="urn:a" name="x"><v>3</v><v>-7</v></r>)",
      R"(<r xmlns="urn:a" name="x"><v>11</v></r>)",
      R"(<r xmlns="urn:a" name="x"/>)",
      R"(<r xmlns="urn:a"><v>3</v></r>)",
      R"(<r xmlns="urn:a" name="x" extra="1"><v>3</v></r>)",
      R"(<r xmlns="urn:a" name="x"><v>3</v><w/></r>)",
      R"(<r xmlns="urn:other" name="x"><v>3</v></r>)",
      R"(<r xmlns="urn:a" name="x"><v> 4 </v></r>)",
  };
  for (size_t i = 0; i < docs.size(); ++i) {
    const std::string name = "doc" + std::to_string(i) + ".xml";
    writeFile(name, docs[i]);
    // The error output is joined to the normal one so that a failed comparison can show xmllint's
    // reason. If xmllint is not installed, the shell's exit code is not 0 and the valid documents
    // fail the test.
    const auto [out, rc] = run("xmllint --noout --schema " + path("main.xsd") + " " + path(name) + " 2>&1");
    const bool ours = verdict(set, docs[i]) == "parsed";
    // Only valid or invalid is compared, as an exit code of 0 means valid; the wording of the
    // errors may differ.
    EXPECT_EQ(ours, rc == 0) << docs[i] << "\n" << out;
  }
}

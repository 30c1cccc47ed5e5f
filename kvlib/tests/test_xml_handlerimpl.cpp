// The path dispatcher: which callbacks each path reaches, in what order, and malformed paths.
#include <kvlib/xml/handlerimpl.h>
#include <kvlib/xml/saxparser.h>
#include <kvlib/xml/writer.h>

#include <gtest/gtest.h>

#include <kvlib/text/lexical.h>

#include <functional>
#include <stdexcept>
#include <variant>

using namespace KVLib::XML;

namespace {

// Makes callbacks that append tagged lines to one list, so the order across different callbacks
// can be compared. They capture this, so a Log must stay in place and outlive the handlers that
// hold them.
struct Log {
  std::vector<std::string> lines;
  HandlerImpl::StartCallback start(std::string tag) {
    return [this, tag](const Attributes& a) {
      std::string s = tag + " start";
      // Adds only the first attribute's qualified name: for <b i='1'/> the line is "p start i",
      // and the value is not shown.
      if (a.getLength() > 0) s += " " + a.getQName(0);
      lines.push_back(s);
    };
  }
  HandlerImpl::EndCallback end(std::string tag) {
    return [this, tag] { lines.push_back(tag + " end"); };
  }
  HandlerImpl::TextCallback text(std::string tag) {
    return [this, tag](const std::string& t) { lines.push_back(tag + " " + t); };
  }
};

// Runs a whole document through a real SAXParser into h, so names, namespaces and text arrive as
// the parser reports them. Exceptions from callbacks reach the caller.
void dispatch(HandlerImpl& h, const std::string& doc) {
  SAXParser p;
  // The parser wants a shared_ptr but h belongs to the caller. The empty deleter keeps the pointer
  // from destroying h when the parser goes away.
  std::shared_ptr<ContentHandler> borrowed(&h, [](ContentHandler*) {});
  p.setContentHandler(borrowed);
  p.parse(Input(doc.data(), doc.size()));
}

using Lines = std::vector<std::string>;

} // namespace

TEST(XmlHandlerImpl, AbsoluteRelativeAndDescendantPaths) {
  const std::string doc = "<a><b i='1'/><x><a><b i='2'/></a><b i='3'><b i='4'/></b></x></a>";
  struct Case {
    std::string path;
    Lines fired;
  };
  const std::vector<Case> cases = {
      {"/a/b", {"p start i"}},                                       // b under the document element only
      {"a/b", {"p start i", "p start i"}},                           // b with a parent a, any depth
      {"b", {"p start i", "p start i", "p start i", "p start i"}},   // every b
      {"a//b", {"p start i", "p start i", "p start i", "p start i"}}, // below an a, at any depth
      {"x//b", {"p start i", "p start i", "p start i"}},
      {"//b", {"p start i", "p start i", "p start i", "p start i"}},
      {"//a", {"p start"}},                                         // not the document element itself
      {"/a", {"p start"}},
      {"/b", {}},
      {"/*/*/a/b", {"p start i"}},
      {"*/b", {"p start i", "p start i", "p start i", "p start i"}},
      {"x/*/b", {"p start i", "p start i"}},
  };
  for (const auto& c : cases) {
    Log log;
    // A new dispatcher and log for each case, since registrations add up and would mix the results
    // of different paths.
    HandlerImpl h;
    h.onElementStart(c.path, log.start("p"));
    dispatch(h, doc);
    EXPECT_EQ(log.lines, c.fired) << c.path;
  }

  // Which b elements: report the attribute value.
  Log log;
  HandlerImpl h;
  h.onAttribute("x//b/@i", log.text("x//b"));
  h.onAttribute("/a/b/@i", log.text("/a/b"));
  dispatch(h, doc);
  // The lines follow document order, not registration order: "/a/b" was registered second but its
  // element comes first.
  EXPECT_EQ(log.lines, (Lines{"/a/b 1", "x//b 2", "x//b 3", "x//b 4"}));
}

TEST(XmlHandlerImpl, NamespacesMatchByDeclaredPrefix) {
  Log log;
  HandlerImpl h;
  // Paths use this prefix, documents may use another: elements and attributes in urn:om match by
  // their URI, whether written with p:, z: or, for an element, a default namespace.
  h.addNamespace("om", "urn:om");
  h.addNamespace("other", "urn:om"); // the first prefix stays
  // The plain coarse='no' in the first group does not match, because an attribute without a prefix
  // is in no namespace, even where a default one is declared.
  h.onAttribute("*/om:group/@om:coarse", log.text("coarse"));
  // The prefix q was not added to the dispatcher, so the path is compared with the names as
  // written. q:free matches, while r:free does not, although both have the URI urn:q.
  h.onAttribute("q:free/@q:v", log.text("undeclared"));
  dispatch(h,
           "<p:program xmlns:p='urn:om'><p:group p:coarse='1' coarse='no'/>"
           "<g xmlns='urn:om' xmlns:z='urn:om'><group z:coarse='deep'/></g>"
           "<sub xmlns:p='urn:om'><p:group p:coarse='2'/></sub>"
           "<q:free xmlns:q='urn:q' q:v='3'/><r:free xmlns:r='urn:q' r:v='as written only'/></p:program>");
  EXPECT_EQ(log.lines, (Lines{"coarse 1", "coarse deep", "coarse 2", "undeclared 3"}));

  // A namespace declared with the empty prefix matches bare names.
  Log bare;
  HandlerImpl d;
  // With the empty prefix bound to urn:d, the bare steps r and e match x:r and x:e. y:e has the
  // same local name in another namespace and is passed over.
  d.addNamespace("", "urn:d");
  d.onElementStart("/r/e", bare.start("e"));
  dispatch(d, "<x:r xmlns:x='urn:d'><x:e/><y:e xmlns:y='urn:other'/></x:r>");
  EXPECT_EQ(bare.lines, (Lines{"e start"}));
}

TEST(XmlHandlerImpl, AnAttributeStepAloneReachesEveryElementOnce) {
  Log log;
  HandlerImpl h;
  h.onAttribute("@id", log.text("id"));
  // Accepted without an exception, yet it never fires.
  h.onAttribute("/@id", log.text("absolute")); // addresses nothing
  // Registered last but logged first for each element: start callbacks run before the attribute
  // callbacks. The d element has no attributes, so it gives only a bare "star start".
  h.onElementStart("*", log.start("star"));
  dispatch(h, "<a id='1'><b id='2'><c id='3' other='x'/></b><d/></a>");
  EXPECT_EQ(log.lines, (Lines{"star start id", "id 1", "star start id", "id 2", "star start id", "id 3",
                              "star start"}));
}

TEST(XmlHandlerImpl, RegistrationOrderAndOncePerEvent) {
  Log log;
  HandlerImpl h;
  h.onElementStart("a/b", log.start("first"));
  h.onElementStart("a/b", log.start("second"));
  // Start callbacks for one path add up, but an attribute path holds a single callback: the next
  // line replaces this one, so "dropped" is never logged.
  h.onAttribute("a/b/@v", log.text("dropped"));
  h.onAttribute("a/b/@v", log.text("attr"));
  h.onText("a/b", log.text("text"));
  h.onElementEnd("a/b", log.end("b"));
  // The same node by its name and through "*" in one frame: once per event.
  h.onElementStart("a/*|a/b", log.start("node"));
  dispatch(h, "<a><b v='1'>one<!-- split -->two</b></a>");
  // The comment cuts the text in two, and the text callback runs for each piece. A callback that
  // needs the whole text has to collect it until the end callback.
  EXPECT_EQ(log.lines, (Lines{"first start v", "second start v", "node start v", "node start v", "attr 1",
                              "text one", "text two", "b end"}));
}

TEST(XmlHandlerImpl, StarAndNameNodesBothRunNameFirst) {
  Log log;
  HandlerImpl h;
  h.onElementStart("*", log.start("star"));
  h.onElementStart("a", log.start("name"));
  h.onText("*", log.text("star"));
  h.onText("a", log.text("name"));
  h.onElementEnd("*", log.end("star"));
  h.onElementEnd("a", log.end("name"));
  dispatch(h, "<a>t</a>");
  // The named node runs before "*" although "*" was registered first. End events keep this order
  // too and are not reversed.
  EXPECT_EQ(log.lines, (Lines{"name start", "star start", "name t", "star t", "name end", "star end"}));
}

TEST(XmlHandlerImpl, PathSyntax) {
  Log log;
  HandlerImpl h;
  h.onElementStart("a|b|", log.start("alt")); // a trailing "|" is ignored
  // An empty path is no error and registers nothing.
  h.onElementStart("", log.start("nothing"));
  dispatch(h, "<r><a/><b/><c/></r>");
  EXPECT_EQ(log.lines, (Lines{"alt start", "alt start"}));

  // The groups here are an empty alternative in front or in the middle, a slash with no step after
  // it, a step after an attribute, and a star joined to other characters.
  for (const std::string bad : {"|a", "a||b", "/", "a/", "a/@x/b", "*x", "a/**", "a|/"}) {
    HandlerImpl d;
    try {
      d.onElementEnd(bad, log.end("x"));
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Malformed xpath") << bad;
    }
  }
  // Alternatives left of a malformed one stay registered.
  Log left;
  HandlerImpl d;
  // A path is registered from left to right as it is read, so a is already in place when the empty
  // alternative throws.
  EXPECT_THROW(d.onElementStart("a||b", left.start("left")), std::invalid_argument);
  // A callback of the wrong kind for the path fails with bad_variant_access, not invalid_argument.
  // Here b is registered before @x fails; in the next line c/@v is registered before c fails.
  EXPECT_THROW(d.onElementStart("b|@x", left.start("kind")), std::bad_variant_access);
  EXPECT_THROW(d.onAttribute("c/@v|c", left.text("kind")), std::bad_variant_access);
  EXPECT_THROW(d.onText("@x", left.text("kind")), std::bad_variant_access);
  d.onAttribute("@", left.text("empty name")); // allowed, and never matches a real attribute
  dispatch(d, "<r><a/><b/><c v='1'/></r>");
  // One line for each alternative that was kept: a from the first call, b from the second and the
  // attribute v of c from the third.
  EXPECT_EQ(left.lines, (Lines{"left start", "kind start", "kind 1"}));
}

TEST(XmlHandlerImpl, ListFormsRegisterInOrder) {
  Log log;
  HandlerImpl h;
  h.onElementStart({{"a", log.start("1")}, {"a", log.start("2")}});
  h.onElementEnd({{"a", log.end("3")}});
  h.onText({{"a", log.text("4")}});
  // Replacement works in the list form as well: only "6 v" is logged, while both start callbacks
  // for a run.
  h.onAttribute({{"a/@x", log.text("5")}, {"a/@x", log.text("6")}});
  dispatch(h, "<a x='v'>t</a>");
  EXPECT_EQ(log.lines, (Lines{"1 start x", "2 start x", "6 v", "4 t", "3 end"}));
}

TEST(XmlHandlerImpl, ADocumentInsideADocumentKeepsTheOuterState) {
  Log log;
  HandlerImpl h;
  h.onElementStart("/outer/b", log.start("outer b"));
  h.onElementStart("/inner/b", log.start("inner b"));
  Gen::Attributes none;
  h.startDocument();
  h.startElement("", "outer", "outer", none);
  // A second document starts inside the first. Its elements must count from a new root, or b would
  // stand at /outer/inner/b and "/inner/b" would not match.
  h.startDocument();
  h.startElement("", "inner", "inner", none);
  h.startElement("", "b", "b", none);
  h.endElement("", "b", "b");
  h.endElement("", "inner", "inner");
  // Ends only the inner document; the next b must again be seen as a child of outer.
  h.endDocument();
  h.startElement("", "b", "b", none);
  h.endElement("", "b", "b");
  h.endElement("", "outer", "outer");
  h.endDocument();
  // Each absolute path fired once, for the b in its own document.
  EXPECT_EQ(log.lines, (Lines{"inner b start", "outer b start"}));
  // Reusable afterwards.
  dispatch(h, "<outer><b/></outer>");
  // The third line is the "outer b" start of this last run.
  EXPECT_EQ(log.lines.size(), 3u);
}

TEST(XmlHandlerImpl, CopiesAreIndependent) {
  Log log;
  HandlerImpl original;
  original.addNamespace("om", "urn:om");
  original.onElementStart("om:a", log.start("a"));
  // The copy takes the namespaces and registrations made so far. Adding b to the copy leaves the
  // original as it was, so the original's run logs only "a start".
  HandlerImpl copy(original);
  copy.onElementStart("om:b", log.start("copy b"));
  dispatch(copy, "<a xmlns='urn:om'><b/></a>");
  dispatch(original, "<a xmlns='urn:om'><b/></a>");
  EXPECT_EQ(log.lines, (Lines{"a start", "copy b start", "a start"}));
  HandlerImpl assigned;
  // The assigned handler gets what was added to the copy after it was made, too.
  assigned = copy;
  dispatch(assigned, "<b xmlns='urn:om'/>");
  EXPECT_EQ(log.lines.back(), "copy b start");
}

TEST(XmlHandlerImpl, ACallbackExceptionReachesTheParserCaller) {
  HandlerImpl h;
  h.onAttribute("a/@n", [](const std::string& v) {
    if (v == "bad") throw std::out_of_range("bad number");
  });
  EXPECT_NO_THROW(dispatch(h, "<a n='1'/>"));
  // The exception leaves the parse in the middle, so no end events arrive for a or r. The next
  // dispatch starts with that state behind it.
  EXPECT_THROW(dispatch(h, "<r><a n='bad'/></r>"), std::out_of_range);
  // The dispatcher can take the next document.
  EXPECT_NO_THROW(dispatch(h, "<a n='2'/>"));
}

// A value that does not convert names its attribute, its element and the line beside the bad
// text, as the same kind of exception; other failures pass as they were thrown.
TEST(XmlHandlerImpl, ValuesThatDoNotConvertNameWhereTheyStand) {
  const std::string doc = "<om:program xmlns:om='urn:x'>\n <om:group\n  om:volume='abc' om:mode='sideways'/>\n"
                          " <om:zone om:key='z'/>\n</om:program>";
  const struct {
    const char* what;
    std::function<void(HandlerImpl&)> install;
    std::string message;
  } cases[] = {
      {"a number",
       [](HandlerImpl& h) {
         // The exception text is just the value, so the message is written out in full around it.
         h.onAttribute("om:group/@om:volume", [](const std::string& v) { throw KVLib::bad_lexical_cast(v); });
       },
       "Bad value \"abc\" for attribute om:volume of element om:group, line 3"},
      {"an enumeration",
       [](HandlerImpl& h) {
         // Here the text says more than the value, so it is kept and the place is added in
         // brackets.
         h.onAttribute("om:group/@om:mode",
                       [](const std::string& v) { throw std::invalid_argument("Could not match input: " + v); });
       },
       "Could not match input: sideways (attribute om:mode of element om:group, line 3)"},
      {"an enumeration that says only the text",
       [](HandlerImpl& h) {
         h.onAttribute("om:group/@om:mode", [](const std::string& v) { throw std::invalid_argument(v); });
       },
       "Bad value \"sideways\" for attribute om:mode of element om:group, line 3"},
      {"read when the element starts",
       [](HandlerImpl& h) {
         // Thrown from a start callback, while no attribute is being delivered, so the message can
         // name only the element and the line.
         h.onElementStart("om:zone", [](const Attributes& a) { throw KVLib::bad_lexical_cast(a.getValue(0)); });
       },
       "z (element om:zone, line 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandlerImpl h;
    h.addNamespace("om", "urn:x");
    c.install(h);
    try {
      dispatch(h, doc);
      ADD_FAILURE();
    } catch (const KVLib::bad_lexical_cast& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Not a conversion: as thrown.
  HandlerImpl h;
  h.addNamespace("om", "urn:x");
  // The text does not contain the value "abc", so it is not taken for a failed conversion and
  // stays as it is.
  h.onAttribute("om:group/@om:volume", [](const std::string&) { throw std::invalid_argument("Invalid volume"); });
  try {
    dispatch(h, doc);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid volume");
  }
  // Without a parser there is no line.
  HandlerImpl bare;
  bare.onAttribute("a/@n", [](const std::string& v) { throw KVLib::bad_lexical_cast(v); });
  // Stands in for the parser's attributes: one attribute n with the value q, whatever is asked
  // for.
  struct One : Attributes {
    int getLength() const override { return 1; }
    std::string getURI(int) const override { return {}; }
    std::string getLocalName(int) const override { return "n"; }
    std::string getQName(int) const override { return "n"; }
    int getIndex(const std::string&) const override { return 0; }
    int getIndex(const std::string&, const std::string&) const override { return 0; }
    std::string getValue(const std::string&) const override { return "q"; }
    std::string getValue(const std::string&, const std::string&) const override { return "q"; }
    std::string getValue(int) const override { return "q"; }
  } one;
  bare.startDocument();
  try {
    bare.startElement("", "a", "a", one);
    ADD_FAILURE();
  } catch (const KVLib::bad_lexical_cast& e) {
    EXPECT_STREQ(e.what(), "Bad value \"q\" for attribute n of element a");
  }
}

TEST(XmlHandlerImpl, EventsRenamedOnTheWayKeepTheirOwnNames) {
  // A proxy that passes the parser's attributes on with another element name, as the object
  // binding does for a nested object's element.
  struct Renaming : DefaultHandler {
    // A reference, so the dispatcher must outlive the parse that feeds this proxy.
    HandlerImpl& target;
    explicit Renaming(HandlerImpl& t) : target(t) {}
    void startDocument() override { target.startDocument(); }
    void endDocument() override { target.endDocument(); }
    void startElement(const std::string&, const std::string& l, const std::string& q, const Attributes& a) override {
      // The renamed element has an empty qualified name, so it can match only by URI and local
      // name. The attributes are still the parser's own, for an element it knows as item.
      target.startElement("urn:n", l == "item" ? "thing" : l, l == "item" ? "" : q, a);
    }
    void endElement(const std::string&, const std::string&, const std::string&) override {
      // The end event carries no names, so closing an element must not depend on them.
      target.endElement("", "", "");
    }
  };
  Log log;
  HandlerImpl h;
  h.addNamespace("n", "urn:n");
  h.onElementStart("n:thing", log.start("thing"));
  // Must never fire: what counts is the name passed to startElement, not the one in the parsed
  // document.
  h.onElementStart("item", log.start("item"));
  h.onAttribute("n:thing/@v", log.text("v"));
  SAXParser p;
  p.setContentHandler(std::make_shared<Renaming>(h));
  const std::string doc = "<list><item v='1'/><item v='2'/></list>";
  p.parse(Input(doc.data(), doc.size()));
  EXPECT_EQ(log.lines, (Lines{"thing start v", "v 1", "thing start v", "v 2"}));
}

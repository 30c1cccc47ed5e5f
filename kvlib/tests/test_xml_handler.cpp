// The handler proxy's delivery order and list changes during delivery; the do-nothing bases.
#include <kvlib/xml/handler.h>
#include <kvlib/xml/writer.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace KVLib::XML;

namespace {

// Records every event as one line "<tag> <event> <args>".
class Recorder : public DefaultHandler2 {
public:
  // The log is kept by reference and shared, so lines from several recorders interleave in the
  // order the proxy delivered them. The vector must outlive each recorder.
  Recorder(std::string tag, std::vector<std::string>& log) : tag(std::move(tag)), log(log) {}
  void startDocument() override { add("startDocument"); }
  void endDocument() override { add("endDocument"); }
  void startPrefixMapping(const std::string& p, const std::string& u) override { add("startPrefixMapping " + p + " " + u); }
  void endPrefixMapping(const std::string& p) override { add("endPrefixMapping " + p); }
  void startElement(const std::string& u, const std::string& l, const std::string& q, const Attributes& a) override {
    add("startElement " + u + " " + l + " " + q + " " + std::to_string(a.getLength()));
    // The hook runs after the line is logged, so a hook that throws or changes the proxy's list
    // still leaves this handler's own line behind.
    if (onStart) onStart();
  }
  void endElement(const std::string& u, const std::string& l, const std::string& q) override {
    add("endElement " + u + " " + l + " " + q);
  }
  void characters(const std::string& t) override { add("characters " + t); }
  void ignorableWhitespace(const std::string& t) override { add("ignorableWhitespace " + t); }
  void processingInstruction(const std::string& t, const std::string& d) override { add("pi " + t + " " + d); }
  void skippedEntity(const std::string& n) override { add("skippedEntity " + n); }
  void startDTD(const std::string& n, const std::string& p, const std::string& s) override {
    add("startDTD " + n + " " + p + " " + s);
  }
  void endDTD() override { add("endDTD"); }
  void startEntity(const std::string& n) override { add("startEntity " + n); }
  void endEntity(const std::string& n) override { add("endEntity " + n); }
  void startCDATA() override { add("startCDATA"); }
  void endCDATA() override { add("endCDATA"); }
  void comment(const std::string& t) override { add("comment " + t); }

  // Empty unless a test sets it, which is why startElement checks it first.
  std::function<void()> onStart;

private:
  void add(const std::string& s) { log.push_back(tag + " " + s); }
  std::string tag;
  std::vector<std::string>& log;
};

// Sends seventeen events, ten for content handlers and then seven for lexical ones. The order is
// not that of a real document, as the DTD comes after endDocument; the tests only need the proxy
// to forward what it is given.
void sendAll(HandlerProxy& p) {
  Gen::Attributes none;
  p.startDocument();
  p.startPrefixMapping("a", "urn:a");
  p.startElement("urn:a", "x", "a:x", none);
  p.characters("t");
  p.ignorableWhitespace(" ");
  p.processingInstruction("pi", "data");
  p.skippedEntity("e");
  p.endElement("urn:a", "x", "a:x");
  p.endPrefixMapping("a");
  p.endDocument();
  p.startDTD("n", "p", "s");
  p.endDTD();
  p.startEntity("e");
  p.endEntity("e");
  p.startCDATA();
  p.endCDATA();
  p.comment("c");
}

} // namespace

TEST(XmlHandlerProxy, EmptyProxyAcceptsEveryEvent) {
  HandlerProxy p;
  EXPECT_NO_THROW(sendAll(p));
  // Popping from an empty list gives a null pointer and does not throw.
  EXPECT_EQ(p.popContentHandler(), nullptr);
  EXPECT_EQ(p.popLexicalHandler(), nullptr);
}

TEST(XmlHandlerProxy, DeliversToEachHandlerInOrderAndPopTakesTheLast) {
  std::vector<std::string> log;
  auto a = std::make_shared<Recorder>("A", log);
  auto b = std::make_shared<Recorder>("B", log);
  // A Recorder can take both kinds of event, but it is added to the lexical list alone, so "L"
  // must log no content event such as startDocument.
  auto lex = std::make_shared<Recorder>("L", log);
  HandlerProxy p;
  p.addContentHandler(a);
  p.addContentHandler(b);
  p.addLexicalHandler(lex);
  sendAll(p);
  // One event reaches A and then B before the next event starts. The two spaces after
  // ignorableWhitespace are the separator and the delivered text itself.
  const std::vector<std::string> expected = {
      "A startDocument", "B startDocument",
      "A startPrefixMapping a urn:a", "B startPrefixMapping a urn:a",
      "A startElement urn:a x a:x 0", "B startElement urn:a x a:x 0",
      "A characters t", "B characters t",
      "A ignorableWhitespace  ", "B ignorableWhitespace  ",
      "A pi pi data", "B pi pi data",
      "A skippedEntity e", "B skippedEntity e",
      "A endElement urn:a x a:x", "B endElement urn:a x a:x",
      "A endPrefixMapping a", "B endPrefixMapping a",
      "A endDocument", "B endDocument",
      "L startDTD n p s", "L endDTD", "L startEntity e", "L endEntity e",
      "L startCDATA", "L endCDATA", "L comment c"};
  EXPECT_EQ(log, expected);

  // Takes B, the last one added, off the content list; A and the lexical list stay, as the next
  // two events show.
  EXPECT_EQ(p.popContentHandler(), b);
  log.clear();
  p.characters("x");
  p.comment("y");
  EXPECT_EQ(log, (std::vector<std::string>{"A characters x", "L comment y"}));
}

TEST(XmlHandlerProxy, ListChangesDuringDeliveryTakeEffectWithTheNextEvent) {
  std::vector<std::string> log;
  HandlerProxy p;
  auto a = std::make_shared<Recorder>("A", log);
  auto b = std::make_shared<Recorder>("B", log);
  auto c = std::make_shared<Recorder>("C", log);
  // Lets the callback name B without owning it, and later shows whether B was freed.
  std::weak_ptr<Recorder> watchB = b;
  p.addContentHandler(a);
  p.addContentHandler(b);
  // A removes B (the last owner besides the proxy) and adds C while the start is delivered.
  a->onStart = [&] {
    // B is removed while the start event is still on its way to it. The temporary from lock() ends
    // with this statement, so the delivery itself must keep B alive.
    p.removeContentHandler(watchB.lock());
    p.addContentHandler(c);
    a->onStart = nullptr;
  };
  // From here the proxy's list holds the only owning pointer to B. This has to come after B was
  // added and before the start event.
  b.reset();
  Gen::Attributes none;
  p.startElement("", "e", "e", none);
  p.characters("x");
  EXPECT_TRUE(watchB.expired());
  // B still gets the event that was under way and C does not; the next event goes to A and C. The
  // empty URI leaves two spaces after startElement.
  EXPECT_EQ(log, (std::vector<std::string>{"A startElement  e e 0", "B startElement  e e 0", "A characters x",
                                           "C characters x"}));
}

TEST(XmlHandlerProxy, RemoveTakesTheFirstEntryAndIgnoresUnknownHandlers) {
  std::vector<std::string> log;
  HandlerProxy p;
  auto a = std::make_shared<Recorder>("A", log);
  auto b = std::make_shared<Recorder>("B", log);
  p.addContentHandler(a);
  p.addContentHandler(b);
  p.addContentHandler(a);
  // A fresh recorder that was never added: handlers are told apart by identity, and removing an
  // unknown one changes nothing.
  p.removeContentHandler(std::make_shared<Recorder>("X", log));
  // The list goes from A, B, A to B, A. Had the last entry been removed, the log would read A, B.
  p.removeContentHandler(a);
  p.characters("1");
  EXPECT_EQ(log, (std::vector<std::string>{"B characters 1", "A characters 1"}));
}

TEST(XmlHandlerProxy, AThrowingHandlerStopsTheDelivery) {
  std::vector<std::string> log;
  HandlerProxy p;
  auto a = std::make_shared<Recorder>("A", log);
  auto b = std::make_shared<Recorder>("B", log);
  a->onStart = [] { throw std::invalid_argument("stop"); };
  p.addContentHandler(a);
  p.addContentHandler(b);
  Gen::Attributes none;
  // The exception passes through the proxy to the sender and B is not called. A's line is there
  // because it logs before its hook throws.
  EXPECT_THROW(p.startElement("", "e", "e", none), std::invalid_argument);
  EXPECT_EQ(log, (std::vector<std::string>{"A startElement  e e 0"}));
}

TEST(XmlHandlerProxy, ManyHandlersAllReceiveEvents) {
  std::vector<std::string> log;
  HandlerProxy p;
  // The proxy is the only owner of these handlers. Each tag is the handler's position, so
  // comparing log[i] with i also checks the order.
  for (int i = 0; i < 9; ++i) p.addContentHandler(std::make_shared<Recorder>(std::to_string(i), log));
  p.endDocument();
  // Must stop the test on failure, since the loop below indexes the log up to 8.
  ASSERT_EQ(log.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(log[static_cast<size_t>(i)], std::to_string(i) + " endDocument");
}

TEST(XmlGenAttributes, IndexAndValueLookups) {
  std::string ns = "urn:om";
  // Of these four entries two are kept: the one flagged true and the one with an empty name are
  // left out. With "size" added next, the length is 3 and "size" has index 2.
  Gen::Attributes a(Gen::Namespace("om", ns), {{"name", "one"}, {"skip", "x", true}, {"", "empty"}, {"name", "two"}});
  // A namespace without a prefix: the qualified name is plain "size" but the URI is still
  // "urn:other", so the lookup with an empty URI below finds nothing.
  a.add(Gen::Namespace("urn:other"), "size", "3");
  ASSERT_EQ(a.getLength(), 3);
  EXPECT_EQ(a.getQName(0), "om:name");
  EXPECT_EQ(a.getURI(0), ns);
  EXPECT_EQ(a.getLocalName(0), "name");
  EXPECT_EQ(a.getQName(2), "size");
  EXPECT_EQ(a.getIndex("om:name"), 0); // first of two
  EXPECT_EQ(a.getIndex(ns, "name"), 0);
  EXPECT_EQ(a.getIndex("urn:other", "size"), 2);
  EXPECT_EQ(a.getIndex("om:skip"), -1);
  // A lookup by one name compares the whole qualified name, so the local part alone misses.
  EXPECT_EQ(a.getIndex("name"), -1);
  EXPECT_EQ(a.getIndex("", "size"), -1);
  EXPECT_EQ(a.getValue("om:name"), "one");
  EXPECT_EQ(a.getValue(ns, "name"), "one");
  EXPECT_EQ(a.getValue(1), "two");
  // A failed getIndex returns -1, while getValue throws for an unknown name as well as for an
  // index past the end.
  EXPECT_THROW(a.getValue("missing"), std::out_of_range);
  EXPECT_THROW(a.getValue(3), std::out_of_range);

  Gen::Attributes moved(std::move(a));
  EXPECT_EQ(moved.getLength(), 3);
}

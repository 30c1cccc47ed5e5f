// A handler for the XML tests that records every event it receives as one line of text.
#pragma once

#include <kvlib/xml/handler.h>

#include <functional>
#include <string>
#include <vector>

namespace KVTest {

// Turns the parser callbacks it overrides into lines of text, so that a test can compare a whole
// parse with a list of strings. Each line opens with a keyword for its event, and add appends it
// to events in the order of the calls. A test may also set onStart to look at attributes while the
// parse is running. joined() works on a copy and hides how the parser happened to split its text.
class XmlRecorder : public KVLib::XML::DefaultHandler2 {
public:
  std::vector<std::string> events;
  // May stay empty. It runs after the start line is recorded, so events.back() is that element's
  // line by then.
  std::function<void(const std::string& localName, const KVLib::XML::Attributes&)> onStart;

  void startDocument() override { add("startDocument"); }
  void endDocument() override { add("endDocument"); }
  void startPrefixMapping(const std::string& p, const std::string& u) override { add("prefix " + p + "=" + u); }
  void endPrefixMapping(const std::string& p) override { add("endPrefix " + p); }
  void startElement(const std::string& u, const std::string& l, const std::string& q,
                    const KVLib::XML::Attributes& a) override {
    // Element b in namespace urn:a with the attribute id=1 gives "start {urn:a}b x:b [{}id id=1]".
    std::string s = "start {" + u + "}" + l + " " + q;
    for (int i = 0; i < a.getLength(); ++i)
      s += " [{" + a.getURI(i) + "}" + a.getLocalName(i) + " " + a.getQName(i) + "=" + a.getValue(i) + "]";
    add(s);
    if (onStart) onStart(l, a);
  }
  void endElement(const std::string& u, const std::string& l, const std::string& q) override {
    add("end {" + u + "}" + l + " " + q);
  }
  void characters(const std::string& t) override { add("text " + t); }
  void ignorableWhitespace(const std::string& t) override { add("space " + t); }
  void processingInstruction(const std::string& t, const std::string& d) override { add("pi " + t + " " + d); }
  void skippedEntity(const std::string& n) override { add("skipped " + n); }
  void startDTD(const std::string& n, const std::string& p, const std::string& s) override {
    add("dtd " + n + " " + p + " " + s);
  }
  void endDTD() override { add("endDTD"); }
  void startEntity(const std::string& n) override { add("entity " + n); }
  void endEntity(const std::string& n) override { add("endEntity " + n); }
  void startCDATA() override { add("cdata"); }
  void endCDATA() override { add("endCDATA"); }
  void comment(const std::string& t) override { add("comment " + t); }

  // The events with adjacent text pieces joined.
  std::vector<std::string> joined() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      // rfind with position 0 tests for a prefix. "text a", "text b" become "text ab", while a
      // "comment" or "cdata" line in between keeps them apart.
      if (e.rfind("text ", 0) == 0 && !out.empty() && out.back().rfind("text ", 0) == 0)
        out.back() += e.substr(5);
      else
        out.push_back(e);
    }
    return out;
  }

private:
  void add(std::string s) { events.push_back(std::move(s)); }
};

} // namespace KVTest

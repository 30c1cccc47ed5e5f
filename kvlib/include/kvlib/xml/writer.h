// XMLWriter turns SAX events into UTF-8 XML text in one fixed layout; the Gen scopes produce
// those events from code, so that nesting in a file follows object lifetime.
#pragma once

#include <kvlib/xml/handler.h>
#include <kvlib/xml/stream.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace KVLib::XML {

// Writes one document at a time: an XML declaration, one element start per line, children
// indented, long start tags wrapped at 120 columns, empty elements closed with "/>", and
// namespace prefixes declared (or made up) where they are first needed. Text that XML cannot
// carry (control characters other than tab, line feed and carriage return; bytes that are not
// UTF-8) is written as U+FFFD, and "--" in comments is split, so that every file reads back.
class XMLWriter : public ContentHandler, public LexicalHandler {
public:
  explicit XMLWriter(std::ostream& out); // borrows the stream
  // Writes UTF-8 through a text stream of its own over the byte stream (EF BB BF first when
  // asked); destroying the writer delivers the text to the byte stream and flushes it. A failure
  // of the byte stream leaves the event that met it as its own exception.
  XMLWriter(IO::OutStream& out, bool byteOrderMark);
  explicit XMLWriter(Output out); // takes over the holder's stream
  ~XMLWriter() override;
  XMLWriter(const XMLWriter&) = delete;
  XMLWriter& operator=(const XMLWriter&) = delete;

  void setIndent(int spaces);
  int indent() const;

  // Delivers the text written so far and flushes the stream under it. A writer that must know
  // its document arrived calls this: the destructor cannot report a failure.
  void flush();

  void startDocument() override;
  void endDocument() override;
  void startPrefixMapping(const std::string& prefix, const std::string& uri) override;
  void endPrefixMapping(const std::string& prefix) override;
  void startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                    const Attributes& attributes) override;
  void endElement(const std::string& uri, const std::string& localName, const std::string& qName) override;
  void characters(const std::string& text) override;
  void ignorableWhitespace(const std::string& text) override;
  void processingInstruction(const std::string& target, const std::string& data) override;
  void skippedEntity(const std::string& name) override;

  void startDTD(const std::string& name, const std::string& publicId, const std::string& systemId) override;
  void endDTD() override;
  void startEntity(const std::string& name) override;
  void endEntity(const std::string& name) override;
  void startCDATA() override;
  void endCDATA() override;
  void comment(const std::string& text) override;

  class Impl;

private:
  std::unique_ptr<Impl> impl;
};

namespace Gen {

// Starts a prefix mapping on construction; elements and attributes may name it as their namespace.
class PrefixMapping {
public:
  PrefixMapping(ContentHandler& handler, std::string prefix, std::string uri);
  const std::string& prefix() const { return prefix_; }
  const std::string& uri() const { return uri_; }

private:
  std::string prefix_;
  std::string uri_;
};

// The namespace of a written name: a prefix mapping (which must outlive it), a prefix and a
// URI of its own, or a URI alone (empty prefix).
class Namespace {
public:
  Namespace(const PrefixMapping& mapping) : value(&mapping) {}
  Namespace(std::string prefix, std::string uri) : value(Own{std::move(prefix), std::move(uri)}) {}
  Namespace(std::string uri) : value(std::move(uri)) {}
  Namespace(const char* uri) : value(std::string(uri)) {}

  const std::string& uri() const;
  const std::string& prefix() const;

private:
  struct Own {
    std::string prefix, uri;
  };
  std::variant<const PrefixMapping*, Own, std::string> value;
};

struct AttributeItem {
  std::string name;
  std::string value;
  bool omit = false;
};

// An attribute list written in code, in insertion order.
class Attributes : public XML::Attributes {
public:
  Attributes() = default;
  Attributes(Attributes&&) = default;
  Attributes(const Namespace& ns, const std::vector<AttributeItem>& items);

  void add(const Namespace& ns, std::string name, std::string value); // an empty name adds nothing
  void addAll(const Namespace& ns, const std::vector<AttributeItem>& items);

  int getLength() const override;
  std::string getURI(int index) const override;
  std::string getLocalName(int index) const override;
  std::string getQName(int index) const override;
  int getIndex(const std::string& qName) const override;
  int getIndex(const std::string& uri, const std::string& localName) const override;
  std::string getValue(const std::string& qName) const override;
  std::string getValue(const std::string& uri, const std::string& localName) const override;
  std::string getValue(int index) const override;

private:
  struct Entry {
    Namespace ns;
    std::string localName;
    std::string value;
  };
  const Entry& at(int index) const;
  std::vector<Entry> entries;
};

// The ends of Document and Element run in destructors. While an exception unwinds the stack
// they still reach the handler (so it stays balanced), but their own failures are dropped.
class Document {
public:
  explicit Document(ContentHandler& handler);
  ~Document() noexcept(false);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

private:
  ContentHandler* handler;
  int uncaught;
};

class Element {
public:
  Element(ContentHandler& handler, Namespace ns, std::string localName, const XML::Attributes& attributes);
  Element(ContentHandler& handler, Namespace ns, std::string localName,
          const std::vector<AttributeItem>& attributes = {});
  ~Element() noexcept(false);
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

private:
  ContentHandler* handler;
  Namespace ns;
  std::string localName;
  int uncaught;
};

} // namespace Gen
} // namespace KVLib::XML

// SAX 2 event interfaces through which every XML document travels, their do-nothing bases,
// and a proxy that hands each event to a list of handlers in turn.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace KVLib::XML {

// The attributes of one start tag, indexed from 0. Valid only during startElement.
class Attributes {
public:
  virtual ~Attributes() = default;
  virtual int getLength() const = 0;
  virtual std::string getURI(int index) const = 0;
  virtual std::string getLocalName(int index) const = 0;
  virtual std::string getQName(int index) const = 0;
  virtual int getIndex(const std::string& qName) const = 0;                           // -1 when absent
  virtual int getIndex(const std::string& uri, const std::string& localName) const = 0; // -1 when absent
  virtual std::string getValue(const std::string& qName) const = 0;
  virtual std::string getValue(const std::string& uri, const std::string& localName) const = 0;
  virtual std::string getValue(int index) const = 0;
};

// Where the parser is in the document, for messages. Valid only while the parser that gave it
// runs.
class Locator {
public:
  virtual ~Locator() = default;
  virtual int lineNumber() const = 0;
  virtual int columnNumber() const = 0;
};

class ContentHandler {
public:
  virtual ~ContentHandler() = default;
  // Before startDocument the parser hands over where it stands, and null once it is done.
  virtual void setDocumentLocator(const Locator* locator) { (void)locator; }
  virtual void startDocument() = 0;
  virtual void endDocument() = 0;
  virtual void startPrefixMapping(const std::string& prefix, const std::string& uri) = 0;
  virtual void endPrefixMapping(const std::string& prefix) = 0;
  // qName may be empty.
  virtual void startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                            const Attributes& attributes) = 0;
  virtual void endElement(const std::string& uri, const std::string& localName, const std::string& qName) = 0;
  virtual void characters(const std::string& text) = 0;
  virtual void ignorableWhitespace(const std::string& text) = 0;
  virtual void processingInstruction(const std::string& target, const std::string& data) = 0;
  virtual void skippedEntity(const std::string& name) = 0;
};

class LexicalHandler {
public:
  virtual ~LexicalHandler() = default;
  virtual void startDTD(const std::string& name, const std::string& publicId, const std::string& systemId) = 0;
  virtual void endDTD() = 0;
  virtual void startEntity(const std::string& name) = 0;
  virtual void endEntity(const std::string& name) = 0;
  virtual void startCDATA() = 0;
  virtual void endCDATA() = 0;
  virtual void comment(const std::string& text) = 0;
};

// Ignores every content event; derive and override the ones you need.
class DefaultHandler : public ContentHandler {
public:
  void startDocument() override {}
  void endDocument() override {}
  void startPrefixMapping(const std::string&, const std::string&) override {}
  void endPrefixMapping(const std::string&) override {}
  void startElement(const std::string&, const std::string&, const std::string&, const Attributes&) override {}
  void endElement(const std::string&, const std::string&, const std::string&) override {}
  void characters(const std::string&) override {}
  void ignorableWhitespace(const std::string&) override {}
  void processingInstruction(const std::string&, const std::string&) override {}
  void skippedEntity(const std::string&) override {}
};

// Ignores content and lexical events; one object can serve a parser as both handlers.
class DefaultHandler2 : public DefaultHandler, public LexicalHandler {
public:
  void startDTD(const std::string&, const std::string&, const std::string&) override {}
  void endDTD() override {}
  void startEntity(const std::string&) override {}
  void endEntity(const std::string&) override {}
  void startCDATA() override {}
  void endCDATA() override {}
  void comment(const std::string&) override {}
};

// Delivers every event to its handlers, first added first. Handlers may be added or removed
// while an event is being delivered: the ones present when it arrived all receive it.
class HandlerProxy : public DefaultHandler2 {
public:
  void setDocumentLocator(const Locator* locator) override;
  void addContentHandler(std::shared_ptr<ContentHandler> handler);
  void addLexicalHandler(std::shared_ptr<LexicalHandler> handler);
  // The last handler added, taken out of the list; empty when the list is empty.
  std::shared_ptr<ContentHandler> popContentHandler();
  std::shared_ptr<LexicalHandler> popLexicalHandler();
  // Removes the first entry holding this handler; an unknown handler changes nothing.
  void removeContentHandler(const std::shared_ptr<ContentHandler>& handler);
  void removeLexicalHandler(const std::shared_ptr<LexicalHandler>& handler);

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

private:
  template <class H, class F> static void deliver(const std::vector<std::shared_ptr<H>>& list, F&& call);

  std::vector<std::shared_ptr<ContentHandler>> contentHandlers;
  std::vector<std::shared_ptr<LexicalHandler>> lexicalHandlers;
  const Locator* locator = nullptr;
};

} // namespace KVLib::XML

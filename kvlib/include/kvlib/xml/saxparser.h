// The SAX parser every XML file is read through, optionally validating against a set of XML
// schemas held in memory.
#pragma once

#include <kvlib/xml/handler.h>
#include <kvlib/xml/stream.h>

#include <memory>
#include <string>

namespace KVLib::XML {

// Schema documents kept in memory. Includes and imports between them resolve only within the
// set; nothing is ever fetched from outside. Fill a set completely before parsers use it, and
// add included schemas before the schemas that include them. Used by one thread at a time.
class Schemas {
public:
  Schemas();
  ~Schemas();

  // Loads one schema document for the namespace; a non-empty system identifier makes it
  // available to the includes and imports of schemas added later. A document that is not
  // well formed fails with "line:column reason".
  void add(const std::string& namespaceURI, const std::string& publicId, const std::string& systemId, Input input);

  class Impl;

private:
  friend class SAXParser;
  std::shared_ptr<Impl> impl;
};

// Reads one document per parse call and delivers its events to the handlers. Documents never
// load a DTD or an external entity. A failure is the exception a handler threw, or
// std::runtime_error "Could not read XML data " followed by "line:column - text".
class SAXParser {
public:
  enum Feature {
    namespaces,        // namespace processing: URIs, local names, prefix mappings (on by default)
    namespacePrefixes, // namespace declarations also reported as attributes (off by default)
    schemaValidation,  // validate against the parser's schemas (off by default)
  };

  SAXParser();
  explicit SAXParser(std::shared_ptr<Schemas> schemas);
  ~SAXParser();
  SAXParser(const SAXParser&) = delete;
  SAXParser& operator=(const SAXParser&) = delete;

  void setFeature(Feature feature, bool on); // an unknown feature is ignored
  bool getFeature(Feature feature) const;    // an unknown feature reads false

  void setContentHandler(std::shared_ptr<ContentHandler> handler);
  void setLexicalHandler(std::shared_ptr<LexicalHandler> handler);
  std::shared_ptr<ContentHandler> contentHandler() const;
  std::shared_ptr<LexicalHandler> lexicalHandler() const;

  void parse(Input input);

  class Impl;

private:
  std::unique_ptr<Impl> impl;
};

} // namespace KVLib::XML

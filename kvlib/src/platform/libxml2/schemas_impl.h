// The schema set over libxml2: documents held in memory and compiled into one schema on demand.
#pragma once

#include <kvlib/xml/saxparser.h>

#include "libxml2_support.h"

#include <libxml/xmlschemas.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KVLib::IO {
class InStream;
}

namespace KVLib::XML {

class Schemas::Impl final : public LibXml2::EntitySource {
public:
  Impl();
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void add(const std::string& namespaceURI, const std::string& publicId, const std::string& systemId,
           IO::InStream& in);

  // All namespaces of the set as one schema; compiled on first use after a change.
  xmlSchemaPtr compiled();

  const std::string* find(const char* systemId, const char* publicId, std::string& name) const override;

private:
  struct Document {
    std::string path; // the system identifier, or a private name when it has none
    std::string ns;
    std::string bytes; // as given, so that error lines are the document's own
  };
  std::string describe(const std::string& url) const;

  std::vector<Document> docs;
  std::map<std::string, size_t> documents;       // system identifier -> document; the first stays
  std::map<std::string, std::string> publicIds;  // public identifier -> system identifier
  std::map<std::string, std::string> generated;  // private name -> wrapper schema
  std::map<std::string, std::string> standIns;  // unresolved include or import -> empty schema
  std::set<std::pair<std::string, std::string>> included; // (namespace of includer, included identifier)
  std::map<std::string, std::set<std::string>> imports;   // namespace -> namespaces it imports
  std::vector<std::string> namespaces;                    // in order of first addition
  xmlSchemaPtr schema = nullptr;
  bool dirty = true;
};

} // namespace KVLib::XML

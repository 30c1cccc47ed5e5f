#include "schemas_impl.h"

#include <kvlib/io/stream.h>

#include <libxml/tree.h>

#include <libxml/uri.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace KVLib::XML {

namespace {

constexpr const char* kXsd = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kTokenScheme = "kvlib-schema:/";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// The first error of an operation, with where it happened.
struct FirstError : LibXml2::ErrorSink {
  // Warnings and later errors are dropped. The flag is set before the texts are copied, so a
  // failed allocation still leaves the operation marked as failed.
  void onError(const xmlError& e) noexcept override {
    if (e.level < XML_ERR_ERROR || failed) return;
    failed = true;
    line = e.line;
    column = e.int2;
    try {
      file = e.file ? e.file : "";
      text = LibXml2::messageOf(e);
    } catch (...) { // no memory for the texts
    }
  }
  bool failed = false;
  int line = 0, column = 0;
  std::string file, text;
};

std::string readAll(IO::InStream& in) {
  std::string bytes;
  char buf[16384];
  for (size_t n; (n = in.read(buf, sizeof buf)) > 0;) bytes.append(buf, n);
  return bytes;
}

std::string attributeEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}

bool isXsd(xmlNodePtr node, const char* localName) {
  return node->type == XML_ELEMENT_NODE && node->ns && node->ns->href && std::strcmp(C(node->ns->href), kXsd) == 0 &&
         std::strcmp(C(node->name), localName) == 0;
}

struct DocGuard {
  xmlDocPtr doc;
  ~DocGuard() {
    if (doc) xmlFreeDoc(doc);
  }
};

// Characters in keep stay as they are: with an empty list a/b becomes a%2Fb, with a slash in the
// list it is unchanged.
std::string escaped(const std::string& s, const char* keep) {
  xmlChar* e = xmlURIEscapeStr(X(s.c_str()), X(keep));
  if (!e) throw std::bad_alloc();
  std::string out(C(e));
  xmlFree(e);
  return out;
}

// Documents are served under "kvlib-schema:/" and one escaped path segment, so that a relative
// schemaLocation resolves to the location as written, whatever the including document is called.
std::string urlOf(const std::string& path) { return kTokenScheme + escaped(path, ""); }

// The identifier a URL that libxml2 asks for stands for.
std::string keyOf(const char* url) {
  // A URL outside the token scheme is its own key. Otherwise the escapes are undone, so
  // kvlib-schema:/a%2Fb.xsd and kvlib-schema:/a/b.xsd both give a/b.xsd.
  const std::string u = url ? url : "";
  if (u.rfind(kTokenScheme, 0) != 0) return u;
  char* unescaped = xmlURIUnescapeString(u.c_str() + std::strlen(kTokenScheme), 0, nullptr);
  if (!unescaped) return u;
  std::string key(unescaped);
  xmlFree(unescaped);
  return key;
}

std::string emptySchema(const std::string& targetNamespace) {
  std::string s = std::string("<xs:schema xmlns:xs=\"") + kXsd + "\"";
  if (!targetNamespace.empty()) s += " targetNamespace=\"" + attributeEscaped(targetNamespace) + "\"";
  return s + "/>";
}

} // namespace

Schemas::Impl::Impl() { LibXml2::initialise(); }

Schemas::Impl::~Impl() {
  if (schema) xmlSchemaFree(schema);
}

// The parsed tree serves only for checks and references; what is kept is the raw text. The checks
// that reject a document come before the first change to the set.
void Schemas::Impl::add(const std::string& namespaceURI, const std::string& publicId, const std::string& systemId,
                        IO::InStream& in) {
  // A document without a system identifier of its own (none, or one taken by an earlier
  // document) gets a private name.
  const bool registers = !systemId.empty() && !documents.count(systemId);
  // The number in a private name is the index the document will have in docs, which find() and
  // describe() read back. With three documents held, the next private name is .anon/3, and the
  // append at the end gives it index 3.
  Document d{registers ? systemId : ".anon/" + std::to_string(docs.size()), namespaceURI, readAll(in)};

  FirstError error;
  DocGuard doc{nullptr};
  {
    LibXml2::ErrorScope errors(error);
    LibXml2::LoaderScope noLoads(nullptr);
    doc.doc = xmlReadMemory(d.bytes.data(), static_cast<int>(d.bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
  }
  // A tree can come back although an error was reported, for example for an undeclared prefix, so
  // both are tested.
  if (!doc.doc || error.failed)
    throw std::runtime_error(std::to_string(error.line) + ":" + std::to_string(error.column) + " " +
                             (error.failed ? error.text : std::string("The schema document could not be read")));

  xmlNodePtr root = xmlDocGetRootElement(doc.doc);
  if (!root || !isXsd(root, "schema"))
    throw std::runtime_error(std::to_string(root ? xmlGetLineNo(root) : 0) + ":0 The document is not an XML schema");
  // A document without a targetNamespace is accepted under any namespace, since it takes on the
  // namespace of the schema that includes it.
  if (xmlChar* target = xmlGetNoNsProp(root, X("targetNamespace"))) {
    const std::string tns = C(target);
    xmlFree(target);
    if (tns != namespaceURI)
      throw std::runtime_error(std::to_string(xmlGetLineNo(root)) + ":0 The schema's target namespace \"" + tns +
                               "\" is not \"" + namespaceURI + "\"");
  }

  // Note where includes and imports point. What the set does not hold is answered by an empty
  // schema: an include of it adds nothing, an import only names the namespace.
  const std::string base = urlOf(d.path);
  for (xmlNodePtr child = root->children; child; child = child->next) {
    const bool include = isXsd(child, "include") || isXsd(child, "redefine");
    const bool import = isXsd(child, "import");
    if (!include && !import) continue;
    std::string ns;
    if (import)
      if (xmlChar* n = xmlGetNoNsProp(child, X("namespace"))) {
        ns = C(n);
        xmlFree(n);
        // Recorded before the location is looked at, because an import without a schemaLocation
        // still affects the compile order.
        imports[namespaceURI].insert(ns);
      }
    xmlChar* location = xmlGetNoNsProp(child, X("schemaLocation"));
    if (!location) continue;
    xmlChar* resolved = xmlBuildURI(location, X(base.c_str()));
    xmlFree(location);
    if (!resolved) continue;
    const std::string key = keyOf(C(resolved));
    xmlFree(resolved);
    // Noted even if the included document has not been added yet; compiled() then does not name it
    // a second time in the wrapper.
    if (include) included.emplace(namespaceURI, key);
    if (!documents.count(key) && !standIns.count(key))
      standIns[key] = emptySchema(include || ns.empty() ? std::string() : ns);
  }

  if (std::find(namespaces.begin(), namespaces.end(), namespaceURI) == namespaces.end())
    namespaces.push_back(namespaceURI);
  if (registers) {
    documents.emplace(systemId, docs.size());
    publicIds.emplace(publicId, systemId);
  }
  docs.push_back(std::move(d));
  dirty = true;
}

// Tries the system identifier first and falls back to the public one. The result points into this
// object's own storage, so it lasts only until the set is changed or recompiled.
const std::string* Schemas::Impl::find(const char* systemId, const char* publicId, std::string& name) const {
  if (systemId) {
    const std::string key = keyOf(systemId);
    name = urlOf(key);
    if (auto g = generated.find(key); g != generated.end()) return &g->second;
    if (key.rfind(".anon/", 0) == 0) {
      const size_t i = std::strtoul(key.c_str() + 6, nullptr, 10);
      // The path test turns away keys that only look private: .anon/07 parses as 7 but differs
      // from .anon/7, and goes on to the lookups below.
      if (i < docs.size() && docs[i].path == key) return &docs[i].bytes;
    }
    if (auto d = documents.find(key); d != documents.end()) return &docs[d->second].bytes;
    if (auto s = standIns.find(key); s != standIns.end()) return &s->second;
  }
  if (publicId)
    if (auto p = publicIds.find(publicId); p != publicIds.end())
      if (auto d = documents.find(p->second); d != documents.end()) {
        name = urlOf(p->second);
        return &docs[d->second].bytes;
      }
  return nullptr;
}

std::string Schemas::Impl::describe(const std::string& url) const {
  const std::string key = keyOf(url.c_str());
  if (key.rfind(".anon/", 0) == 0) {
    const size_t i = std::strtoul(key.c_str() + 6, nullptr, 10);
    if (i < docs.size()) return "for \"" + docs[i].ns + "\"";
  }
  return key;
}

// The schema stays owned by this object: a pointer handed out earlier is freed when the set is
// compiled again after an addition. A failed compilation leaves the set dirty, so the next call
// tries again.
xmlSchemaPtr Schemas::Impl::compiled() {
  if (!dirty) return schema;
  if (schema) {
    xmlSchemaFree(schema);
    schema = nullptr;
  }

  // A schema without a namespace of its own includes the no-namespace documents and imports
  // every other namespace through a wrapper that includes that namespace's documents (those
  // not included by another document of it). Imported namespaces come before their importers,
  // so a document's own import of a namespace in the set finds it already complete.
  std::vector<std::string> order;
  std::set<std::string> seen;
  std::function<void(const std::string&)> visit = [&](const std::string& ns) {
    // Marking before descending ends import cycles: if A imports B and B imports A, visiting A
    // marks it, goes to B, finds A seen, and the order becomes B, A.
    if (!seen.insert(ns).second) return;
    if (auto i = imports.find(ns); i != imports.end())
      for (const auto& dep : i->second)
        if (std::find(namespaces.begin(), namespaces.end(), dep) != namespaces.end()) visit(dep);
    order.push_back(ns);
  };
  for (const auto& ns : namespaces) visit(ns);

  generated.clear();
  std::string driver = std::string("<xs:schema xmlns:xs=\"") + kXsd + "\">\n";
  for (size_t k = 0; k < order.size(); ++k) {
    const std::string& ns = order[k];
    std::string includes;
    // The pair holds the namespace too, so a document included only from another namespace is
    // still listed for its own.
    for (const auto& d : docs)
      if (d.ns == ns && !included.count({ns, d.path}))
        includes += "<xs:include schemaLocation=\"" + attributeEscaped(kTokenScheme + escaped(d.path, "/")) + "\"/>\n";
    if (ns.empty()) {
      driver += includes;
      continue;
    }
    const std::string wrapper = ".ns/" + std::to_string(k);
    generated[wrapper] = std::string("<xs:schema xmlns:xs=\"") + kXsd + "\" targetNamespace=\"" +
                         attributeEscaped(ns) + "\">\n" + includes + "</xs:schema>\n";
    driver += "<xs:import namespace=\"" + attributeEscaped(ns) + "\" schemaLocation=\"" + urlOf(wrapper) + "\"/>\n";
  }
  driver += "</xs:schema>\n";

  FirstError error;
  {
    LibXml2::ErrorScope errors(error);
    LibXml2::LoaderScope fromThisSet(this);
    DocGuard doc{xmlReadMemory(driver.data(), static_cast<int>(driver.size()), nullptr, nullptr, XML_PARSE_NONET)};
    xmlSchemaParserCtxtPtr pctxt = doc.doc ? xmlSchemaNewDocParserCtxt(doc.doc) : nullptr;
    if (!pctxt) throw std::bad_alloc();
    schema = xmlSchemaParse(pctxt);
    xmlSchemaFreeParserCtxt(pctxt);
  }
  // An error reported on the way counts even if a schema was returned. The member is cleared
  // before the throw, so that neither the destructor nor the next call frees it again.
  if (!schema || error.failed) {
    if (schema) xmlSchemaFree(schema);
    schema = nullptr;
    throw std::runtime_error("Invalid XML schema " + describe(error.file) + " " + std::to_string(error.line) + ":" +
                             std::to_string(error.column) + " - " + error.text);
  }
  dirty = false;
  return schema;
}

// ---------------------------------------------------------------------------------------------

Schemas::Schemas() : impl(std::make_shared<Impl>()) {}
Schemas::~Schemas() = default;

void Schemas::add(const std::string& namespaceURI, const std::string& publicId, const std::string& systemId,
                  Input input) {
  impl->add(namespaceURI, publicId, systemId, input.stream());
}

} // namespace KVLib::XML

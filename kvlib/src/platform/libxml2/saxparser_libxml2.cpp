// The SAX parser over libxml2's SAX2 parser, with validation plugged into its event stream.
//
// No exception may pass through libxml2's frames: every callback records the first failure and
// stops the parser, and the exception is thrown once libxml2 has returned.
#include <kvlib/xml/saxparser.h>

#include <kvlib/io/stream.h>

#include "libxml2_support.h"
#include "schemas_impl.h"
#include "xml/attribute_names.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace KVLib::XML {

namespace {

const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
// Gives an empty view for null, which is how libxml2 reports a missing prefix, URI or identifier.
std::string_view V(const xmlChar* s) { return s ? std::string_view(C(s)) : std::string_view(); }

// Declared ahead because AttributesImpl refers to it; the methods that look inside a Session are
// defined after it.
struct Session;

// One attribute of the current start tag, as libxml2 reported it (NUL-terminated names, null
// for none; lengths are found only when asked for); a namespace declaration reported as an
// attribute has prefix "xmlns" (or none) and no URI.
struct AttrEntry {
  const char* localName;
  const char* prefixName;
  const char* uriName;
  // The value runs up to but not including valueEnd and has no terminating NUL, so its length must
  // be taken from the two pointers.
  const xmlChar* value;
  const xmlChar* valueEnd;
  // Marks entries built from the namespace list, whose values valueInto copies as they stand.
  bool declaration;

  std::string_view local() const { return localName ? std::string_view(localName) : std::string_view(); }
  std::string_view prefix() const { return prefixName ? std::string_view(prefixName) : std::string_view(); }
  std::string_view uri() const { return uriName ? std::string_view(uriName) : std::string_view(); }
  // Compares without building the joined name. For "xlink:href" the sizes must add up, 5 + 1 + 4 =
  // 10, before q[5] is tested for the colon; the size check also keeps that index in range.
  bool qNameIs(std::string_view q) const {
    const std::string_view p = prefix(), l = local();
    if (p.empty()) return l == q;
    return q.size() == p.size() + 1 + l.size() && q.substr(0, p.size()) == p && q[p.size()] == ':' &&
           q.substr(p.size() + 1) == l;
  }
  std::string qName() const {
    std::string q;
    if (prefixName) q.append(prefixName).push_back(':');
    if (localName) q.append(localName);
    return q;
  }
};

// A view over the current start tag, not a copy: the entries belong to the Session and the
// pointers to libxml2. It is valid only during the startElement call, so a handler must copy what
// it wants to keep.
class AttributesImpl final : public Attributes, public detail::AttributeNames {
public:
  AttributesImpl(const Session& s, const std::vector<AttrEntry>& entries, const char* uri, const char* prefix,
                 const char* local)
      : session(s), entries(entries), elementUri(uri), elementPrefix(prefix), elementLocal(local) {}

  int getLength() const override { return static_cast<int>(entries.size()); }
  std::string getURI(int index) const override;
  std::string getLocalName(int index) const override;
  std::string getQName(int index) const override { return at(index).qName(); }
  int getIndex(const std::string& qName) const override;
  int getIndex(const std::string& uri, const std::string& localName) const override;
  std::string getValue(const std::string& qName) const override;
  std::string getValue(const std::string& uri, const std::string& localName) const override;
  std::string getValue(int index) const override;

  bool nameKeys(int index, const char*& uri, const char*& prefix, const char*& localName) const override;
  bool elementNameKeys(const char*& uri, const char*& prefix, const char*& localName) const override;
  void valueInto(int index, std::string& out) const override;

private:
  // An index out of range throws; inside a handler that exception is caught by guarded and ends
  // the parse.
  const AttrEntry& at(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
      throw std::out_of_range("Attribute index out of range");
    return entries[static_cast<size_t>(index)];
  }
  const Session& session;
  const std::vector<AttrEntry>& entries;
  const char* elementUri;
  const char* elementPrefix;
  const char* elementLocal;
};

// The state of one parse.
struct Session final : LibXml2::ErrorSink {
  xmlParserCtxtPtr ctxt = nullptr;
  std::shared_ptr<ContentHandler> content;
  std::shared_ptr<LexicalHandler> lexical;
  bool namespaces = true;
  bool prefixes = false;

  bool failed = false;
  std::string message;
  // Set when a handler threw, and rethrown unchanged by parse. Errors of libxml2 and of the stream
  // leave it null.
  std::exception_ptr error;

  std::vector<int> declarationCounts; // per open element: prefixes it declared
  std::vector<std::string> declared;  // those prefixes, innermost last
  std::vector<AttrEntry> attributes;
  std::string uri, local, qName;      // names of the current event
  std::string text;

  // Records the first failure and stops the parser by its flags alone. xmlStopParser would free
  // the input buffer, which libxml2 (the schema validator in particular) may still read after
  // a callback returns or an error is reported.
  void fail(const char* text, std::exception_ptr e) noexcept {
    // Only the first message is kept, led by its position, as in "12:7 - text".
    try {
      if (message.empty())
        message = std::to_string(xmlSAX2GetLineNumber(ctxt)) + ":" +
                  std::to_string(xmlSAX2GetColumnNumber(ctxt)) + " - " + text;
    } catch (...) { // no memory for the message: fail without one
    }
    // Outside the try block, so the parse stops even when the message could not be built.
    if (e) error = e;
    failed = true;
    ctxt->disableSAX = 1;
    ctxt->instate = XML_PARSER_EOF;
  }

  void onError(const xmlError& e) noexcept override {
    // Warnings do not fail a parse, and what libxml2 reports after the first failure is dropped.
    if (e.level < XML_ERR_ERROR || failed) return;
    // messageOf allocates and this method is noexcept, so running out of memory must still end in
    // a recorded failure.
    try {
      fail(LibXml2::messageOf(e).c_str(), nullptr);
    } catch (...) {
      fail("", nullptr);
    }
  }

  // Runs a handler call; whatever it throws is recorded and stops the parse.
  template <class F> void guarded(F&& call) {
    // After a failure the handlers get no further events, not even the ends of elements still
    // open.
    if (failed) return;
    try {
      call();
    } catch (const std::exception& e) {
      fail(e.what(), std::current_exception());
    } catch (...) {
      fail("SAX error", std::current_exception());
    }
  }

  void valueInto(const AttrEntry& a, std::string& out) const {
    const size_t n = static_cast<size_t>(a.valueEnd - a.value);
    // Without an ampersand there is nothing to resolve, so the common case is a plain copy and
    // needs no allocation by libxml2.
    if (a.declaration || !std::memchr(a.value, '&', n)) {
      out.assign(C(a.value), n);
      return;
    }
    // libxml2 keeps "&#38;" and references to declared entities in attribute values when it
    // does not substitute entities; resolve them as the value's reader expects.
    xmlChar* decoded =
        xmlStringLenDecodeEntities(ctxt, a.value, static_cast<int>(n), XML_SUBSTITUTE_REF, 0, 0, 0);
    // If libxml2 returns nothing, the reader gets the undecoded bytes.
    if (!decoded) {
      out.assign(C(a.value), n);
      return;
    }
    out.assign(C(decoded));
    // The decoded string was allocated by libxml2 and belongs to this method, so it goes back
    // through xmlFree.
    xmlFree(decoded);
  }
  std::string valueOf(const AttrEntry& a) const {
    std::string value;
    valueInto(a, value);
    return value;
  }
};

// ctx is the parser context itself, because parse passes no user data of its own; libxml2's
// xmlSAX2 functions called from the callbacks expect the same pointer. parse must have set
// _private before the first event.
Session& sessionOf(void* ctx) { return *static_cast<Session*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

std::string AttributesImpl::getURI(int index) const {
  // The index is checked before the feature, so a bad one throws in either mode.
  const auto& a = at(index);
  return session.namespaces ? std::string(a.uri()) : std::string();
}

std::string AttributesImpl::getLocalName(int index) const {
  const auto& a = at(index);
  // Without namespace processing the local name is the whole name as written, such as
  // "xlink:href".
  return session.namespaces ? std::string(a.local()) : a.qName();
}

int AttributesImpl::getIndex(const std::string& qName) const {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].qNameIs(qName)) return static_cast<int>(i);
  return -1;
}

int AttributesImpl::getIndex(const std::string& uri, const std::string& localName) const {
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& a = entries[i];
    // With namespaces off no attribute has a URI, so only an empty one can match, and localName is
    // compared with the whole written name.
    if (session.namespaces ? (a.local() == localName && a.uri() == uri) : (uri.empty() && a.qNameIs(localName)))
      return static_cast<int>(i);
  }
  return -1;
}

std::string AttributesImpl::getValue(const std::string& qName) const {
  const int i = getIndex(qName);
  // The value lookups by name throw for a missing attribute, while getIndex answers -1; a caller
  // that is not sure should ask for the index first.
  if (i < 0) throw std::out_of_range("No attribute " + qName);
  return session.valueOf(entries[static_cast<size_t>(i)]);
}

std::string AttributesImpl::getValue(const std::string& uri, const std::string& localName) const {
  const int i = getIndex(uri, localName);
  if (i < 0) throw std::out_of_range("No attribute " + localName);
  return session.valueOf(entries[static_cast<size_t>(i)]);
}

std::string AttributesImpl::getValue(int index) const { return session.valueOf(at(index)); }

// Hands out libxml2's own pointers without copying, null for a missing URI or prefix. With
// namespaces off it returns false, leaves the outputs untouched and does not check the index.
bool AttributesImpl::nameKeys(int index, const char*& uri, const char*& prefix, const char*& localName) const {
  if (!session.namespaces) return false;
  const auto& a = at(index);
  uri = a.uriName;
  prefix = a.prefixName;
  localName = a.localName;
  return true;
}

bool AttributesImpl::elementNameKeys(const char*& uri, const char*& prefix, const char*& localName) const {
  if (!session.namespaces) return false;
  uri = elementUri;
  prefix = elementPrefix;
  localName = elementLocal;
  return true;
}

void AttributesImpl::valueInto(int index, std::string& out) const { session.valueInto(at(index), out); }

// ---- libxml2 callbacks ---------------------------------------------------------------------

void setNames(Session& s, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI) {
  s.qName.clear();
  if (prefix) s.qName.append(C(prefix)).push_back(':');
  s.qName.append(C(localname));
  if (s.namespaces) {
    s.uri.assign(V(URI));
    s.local.assign(C(localname));
  } else {
    s.uri.clear();
    s.local = s.qName;
  }
}

// Each callback runs its whole body guarded: nothing, not even a failed allocation, may
// unwind into libxml2.

void onStartDocument(void* ctx) {
  xmlSAX2StartDocument(ctx); // keeps the internal subset's entity declarations
  Session& s = sessionOf(ctx);
  if (s.content) s.guarded([&] { s.content->startDocument(); });
}

void onEndDocument(void* ctx) {
  Session& s = sessionOf(ctx);
  if (s.content) s.guarded([&] { s.content->endDocument(); });
}

void onStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int /*nb_defaulted*/,
                    const xmlChar** attributes) {
  Session& s = sessionOf(ctx);
  s.guarded([&] {
    if (s.namespaces) {
      // Done before the test for a content handler and even when the count is 0, so that
      // onEndElement finds one entry for each open element. For xmlns:a plus a default xmlns it
      // pushes 2 and adds "a" and "" to declared.
      s.declarationCounts.push_back(nb_namespaces);
      for (int i = 0; i < nb_namespaces; ++i) s.declared.emplace_back(V(namespaces[2 * i]));
    }
    if (!s.content) return;

    auto& list = s.attributes;
    list.clear();
    // With prefixes on or namespaces off, declarations also show up as attributes, ahead of the
    // ordinary ones.
    if (s.prefixes || !s.namespaces) {
      for (int i = 0; i < nb_namespaces; ++i) {
        const xmlChar* p = namespaces[2 * i];
        // namespaces holds pairs of prefix and URI. A null URI, as for xmlns="", becomes an empty
        // string so that strlen and the entry have something to point at.
        const xmlChar* u = namespaces[2 * i + 1] ? namespaces[2 * i + 1] : reinterpret_cast<const xmlChar*>("");
        const size_t n = std::strlen(C(u));
        if (p)
          list.push_back({C(p), "xmlns", nullptr, u, u + n, true});
        else
          list.push_back({"xmlns", nullptr, nullptr, u, u + n, true});
      }
    }
    for (int i = 0; i < nb_attributes; ++i) {
      // libxml2 passes five pointers per attribute: local name, prefix, URI, start of the value
      // and its end.
      const xmlChar** a = attributes + 5 * i;
      list.push_back({C(a[0]), C(a[1]), C(a[2]), a[3], a[4], false});
    }

    // Mappings are announced before the element that declares them, so a handler can already
    // resolve prefixes when startElement arrives.
    if (s.namespaces)
      for (int i = 0; i < nb_namespaces; ++i)
        s.content->startPrefixMapping(std::string(V(namespaces[2 * i])), std::string(V(namespaces[2 * i + 1])));
    setNames(s, localname, prefix, URI);
    const AttributesImpl view(s, list, C(URI), C(prefix), C(localname));
    s.content->startElement(s.uri, s.local, s.qName, view);
  });
}

void onEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI) {
  Session& s = sessionOf(ctx);
  s.guarded([&] {
    if (s.content) {
      setNames(s, localname, prefix, URI);
      s.content->endElement(s.uri, s.local, s.qName);
    }
    // Runs without a content handler too, since the two stacks must shrink exactly as
    // onStartElement grew them.
    if (s.namespaces && !s.declarationCounts.empty()) {
      for (int n = s.declarationCounts.back(); n > 0; --n) {
        // Takes the last declared prefix first, the reverse of the start order, and moves it out
        // because pop_back destroys the element before the handler is called.
        const std::string p = std::move(s.declared.back());
        s.declared.pop_back();
        if (s.content) s.content->endPrefixMapping(p);
      }
      s.declarationCounts.pop_back();
    }
  });
}

void onCharacters(void* ctx, const xmlChar* ch, int len) {
  Session& s = sessionOf(ctx);
  if (!s.content) return;
  s.guarded([&] {
    // ch is not NUL-terminated, so len decides. libxml2 may deliver one run of text in several
    // calls, and a handler has to join the pieces.
    s.text.assign(C(ch), static_cast<size_t>(len));
    s.content->characters(s.text);
  });
}

void onCData(void* ctx, const xmlChar* ch, int len) {
  Session& s = sessionOf(ctx);
  if (s.lexical) s.guarded([&] { s.lexical->startCDATA(); });
  // The section's text arrives as ordinary characters between the two lexical events. If the
  // content handler throws, guarded suppresses endCDATA.
  onCharacters(ctx, ch, len);
  if (s.lexical) s.guarded([&] { s.lexical->endCDATA(); });
}

void onProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  Session& s = sessionOf(ctx);
  if (s.content)
    s.guarded([&] { s.content->processingInstruction(std::string(V(target)), std::string(V(data))); });
}

void onComment(void* ctx, const xmlChar* value) {
  Session& s = sessionOf(ctx);
  if (s.lexical) s.guarded([&] { s.lexical->comment(std::string(V(value))); });
}

// Internal entities have been delivered already; what was not expanded is skipped.
void onReference(void* ctx, const xmlChar* name) {
  Session& s = sessionOf(ctx);
  if (!s.content) return;
  const xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  // An undeclared name yields a null entity and an external one has another type, so both are
  // reported as skipped.
  const xmlEntityPtr entity = ctxt->myDoc ? xmlGetDocEntity(ctxt->myDoc, name) : nullptr;
  if (entity && entity->etype == XML_INTERNAL_GENERAL_ENTITY) return;
  s.guarded([&] { s.content->skippedEntity(std::string(V(name))); });
}

void onInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalID, const xmlChar* systemID) {
  // Creates the document's DTD node, where libxml2's own handlers then store the declared entities
  // that onReference looks up.
  xmlSAX2InternalSubset(ctx, name, externalID, systemID);
  Session& s = sessionOf(ctx);
  if (s.lexical)
    s.guarded([&] { s.lexical->startDTD(std::string(V(name)), std::string(V(externalID)), std::string(V(systemID))); });
}

// Called at the end of the document type declaration. The external subset is never loaded.
void onExternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Session& s = sessionOf(ctx);
  if (s.lexical) s.guarded([&] { s.lexical->endDTD(); });
}

xmlParserInputPtr onResolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }
// libxml2's locator is ignored; handlers get the one that parse builds.
void onDocumentLocator(void*, xmlSAXLocatorPtr) {}

xmlSAXHandler makeHandler() {
  xmlSAXHandler h;
  // Must precede the assignments, which it would otherwise overwrite. It also marks the struct as
  // SAX2, without which libxml2 would not call the two Ns callbacks.
  xmlSAXVersion(&h, 2); // keeps libxml2's own handling of DTD declarations
  h.startDocument = onStartDocument;
  h.endDocument = onEndDocument;
  h.startElement = nullptr;
  h.endElement = nullptr;
  h.startElementNs = onStartElement;
  h.endElementNs = onEndElement;
  h.characters = onCharacters;
  h.ignorableWhitespace = onCharacters; // the same function: libxml2 then never tells them apart
  h.cdataBlock = onCData;
  h.processingInstruction = onProcessingInstruction;
  h.comment = onComment;
  h.reference = onReference;
  h.internalSubset = onInternalSubset;
  h.externalSubset = onExternalSubset;
  h.resolveEntity = onResolveEntity;
  h.setDocumentLocator = onDocumentLocator;
  h.warning = nullptr;
  h.error = nullptr;
  h.fatalError = nullptr;
  h.serror = nullptr; // errors go to the thread's sink
  return h;
}

// Frees what one parse allocated in libxml2, in reverse order.
struct ParseResources {
  xmlParserCtxtPtr ctxt = nullptr;
  xmlSchemaValidCtxtPtr validation = nullptr;
  xmlSchemaSAXPlugPtr plug = nullptr;
  ~ParseResources() {
    // First, because unplugging writes the original handler back into the parser context and so
    // needs it alive.
    if (plug) xmlSchemaSAXUnplug(plug);
    if (validation) xmlSchemaFreeValidCtxt(validation);
    if (ctxt) {
      // xmlFreeParserCtxt does not free the document that the SAX2 functions built, so it is
      // released here.
      if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
      ctxt->myDoc = nullptr;
      xmlFreeParserCtxt(ctxt);
    }
  }
};

} // namespace

// ---------------------------------------------------------------------------------------------

class SAXParser::Impl {
public:
  // A null schema set is allowed and means no validation. Initialising here guarantees that the
  // entity loader is installed before any parse.
  explicit Impl(std::shared_ptr<Schemas::Impl> s) : schemas(std::move(s)) { LibXml2::initialise(); }

  void parse(IO::InStream& in);

  std::shared_ptr<Schemas::Impl> schemas;
  std::shared_ptr<ContentHandler> content;
  std::shared_ptr<LexicalHandler> lexical;
  // Indexed by the Feature values themselves, so its size has to follow the enum whose limits
  // setFeature checks.
  bool features[3] = {true, false, false};
};

namespace {

// libxml2 pulls the document through this; a failing stream ends the input, and its exception
// is kept for the caller.
struct StreamReader {
  IO::InStream& in;
  Session& session;
  // Kept apart from the Session's error so that parse can wrap a stream failure in an XML error,
  // while a handler's exception passes through unchanged.
  std::exception_ptr error;

  // Follows libxml2's read contract: the number of bytes, 0 at the end of the input, -1 on
  // failure.
  static int read(void* context, char* buffer, int len) noexcept {
    auto& r = *static_cast<StreamReader*>(context);
    if (r.session.failed) return 0; // nothing more is read once the parse has failed
    try {
      return static_cast<int>(r.in.read(buffer, static_cast<size_t>(len)));
    } catch (const std::exception& e) {
      r.error = std::current_exception();
      r.session.fail(e.what(), nullptr);
    } catch (...) {
      r.error = std::current_exception();
      r.session.fail("Could not read the stream", nullptr);
    }
    return -1;
  }
  // The stream belongs to the caller of parse, so nothing is closed here.
  static int close(void*) { return 0; }
};

} // namespace

void SAXParser::Impl::parse(IO::InStream& in) {
  Session s;
  s.content = content; // held for the whole parse, even if a handler replaces them
  s.lexical = lexical;
  s.namespaces = features[namespaces];
  s.prefixes = features[namespacePrefixes];

  // Stays null, and the parse runs without validation, unless the feature is on and a schema set
  // was given.
  xmlSchemaPtr schema = features[schemaValidation] && schemas ? schemas->compiled() : nullptr;

  StreamReader reader{in, s, nullptr};
  // Starts pessimistic, while valid starts at 1 so that a parse without validation passes the
  // final check.
  int wellFormed = 0;
  int valid = 1;
  {
    // The order of these locals matters. Destruction runs backwards, so the locator is withdrawn
    // first, then r frees the libxml2 objects, and only then do the loader and error scopes end;
    // errors raised during clean-up still reach the Session.
    LibXml2::ErrorScope errors(s);
    // With a null source, each external entity libxml2 asks for during this parse is refused.
    LibXml2::LoaderScope noLoads(nullptr);
    ParseResources r;
    xmlSAXHandler handler = makeHandler();
    r.ctxt = xmlCreateIOParserCtxt(&handler, nullptr, &StreamReader::read, &StreamReader::close, &reader,
                                   XML_CHAR_ENCODING_NONE);
    if (!r.ctxt) throw std::bad_alloc();
    s.ctxt = r.ctxt;
    r.ctxt->_private = &s;
    // No DTD loading, no entity substitution, no network, and libxml2's size limits stay on.
    xmlCtxtUseOptions(r.ctxt, XML_PARSE_NONET);
    if (schema) {
      r.validation = xmlSchemaNewValidCtxt(schema);
      if (!r.validation) throw std::bad_alloc();
      // Validation errors go to the same sink as syntax errors, so the first of either kind stops
      // the parse. The cast is needed because forward turns the void pointer back into an
      // ErrorSink, not a Session.
      xmlSchemaSetValidStructuredErrors(r.validation, &LibXml2::ErrorScope::forward,
                                        static_cast<LibXml2::ErrorSink*>(&s));
      // Swaps the context's handler and user data for the validator's, which checks each event and
      // passes it on to the callbacks above with the original context.
      r.plug = xmlSchemaSAXPlug(r.validation, &r.ctxt->sax, &r.ctxt->userData);
      if (!r.plug) throw std::runtime_error("Could not start schema validation");
    }
    // Handlers learn where the parser stands while it reads, and no longer.
    struct Where final : Locator {
      const xmlParserCtxtPtr ctxt;
      explicit Where(xmlParserCtxtPtr c) : ctxt(c) {}
      int lineNumber() const override { return xmlSAX2GetLineNumber(ctxt); }
      int columnNumber() const override { return xmlSAX2GetColumnNumber(ctxt); }
    } where(r.ctxt);
    // Runs on normal and exceptional exit alike. A handler that kept the locator would otherwise
    // hold a pointer to a dead local object.
    struct Handed {
      const std::shared_ptr<ContentHandler>& content;
      ~Handed() {
        try {
          if (content) content->setDocumentLocator(nullptr);
        } catch (...) {
        }
      }
    } handed{s.content};
    if (s.content) s.guarded([&] { s.content->setDocumentLocator(&where); });
    xmlParseDocument(r.ctxt);
    // Both results are copied out before the block ends and r frees the contexts that hold them.
    wellFormed = r.ctxt->wellFormed;
    if (r.validation) valid = xmlSchemaIsValid(r.validation);
  }

  // A handler's exception goes first and keeps its type, so callers can catch what their own
  // handler threw.
  if (s.error) std::rethrow_exception(s.error);
  if (reader.error) {
    try {
      // Rethrown only to make it the current exception, which throw_with_nested then attaches to
      // the new one.
      std::rethrow_exception(reader.error);
    } catch (...) {
      std::throw_with_nested(std::runtime_error("Could not read XML data " + s.message));
    }
  }
  // All three are needed: failed covers errors caught by the sink, wellFormed libxml2's own
  // verdict, and valid is 0 for an invalid document or -1 when the validator itself failed.
  if (s.failed || !wellFormed || valid != 1) throw std::runtime_error("Could not read XML data " + s.message);
}

// ---------------------------------------------------------------------------------------------

SAXParser::SAXParser() : impl(std::make_unique<Impl>(nullptr)) {}
SAXParser::SAXParser(std::shared_ptr<Schemas> s) : impl(std::make_unique<Impl>(s ? s->impl : nullptr)) {}
SAXParser::~SAXParser() = default;

// A value outside the enum's range is ignored, which keeps the array index in bounds; getFeature
// answers false for it.
void SAXParser::setFeature(Feature feature, bool on) {
  if (feature >= namespaces && feature <= schemaValidation) impl->features[feature] = on;
}

bool SAXParser::getFeature(Feature feature) const {
  return feature >= namespaces && feature <= schemaValidation && impl->features[feature];
}

void SAXParser::setContentHandler(std::shared_ptr<ContentHandler> handler) { impl->content = std::move(handler); }
void SAXParser::setLexicalHandler(std::shared_ptr<LexicalHandler> handler) { impl->lexical = std::move(handler); }
std::shared_ptr<ContentHandler> SAXParser::contentHandler() const { return impl->content; }
std::shared_ptr<LexicalHandler> SAXParser::lexicalHandler() const { return impl->lexical; }

// input is taken by value and so lives until the parse has returned, together with any stream it
// owns.
void SAXParser::parse(Input input) { impl->parse(input.stream()); }

} // namespace KVLib::XML

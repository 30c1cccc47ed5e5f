#include "libxml2_support.h"

#include <libxml/globals.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>

#include <mutex>

namespace KVLib::XML::LibXml2 {

namespace {

thread_local const EntitySource* currentSource = nullptr;
thread_local bool sourceActive = false;

xmlExternalEntityLoader previousLoader = nullptr;

xmlParserInputPtr loadEntity(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  // libxml2's loader is process-wide; the host may use libxml2 too, so we only take over the
  // lookups made inside our own scopes.
  if (!sourceActive) return previousLoader ? previousLoader(url, id, ctxt) : nullptr;
  std::string name;
  const std::string* bytes = nullptr;
  try {
    bytes = currentSource ? currentSource->find(url, id, name) : nullptr;
  } catch (...) { // no exception may reach libxml2
    return nullptr;
  }
  if (!bytes) return nullptr;
  // A copy: libxml2's static-memory buffers can hand out parts of a document twice.
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateMem(bytes->data(), static_cast<int>(bytes->size()), XML_CHAR_ENCODING_NONE);
  if (!buffer) return nullptr;
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
  if (!input) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  input->filename = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(name.c_str())));
  return input;
}

void silent(void*, const char*, ...) {}

// Puts the earlier loader back when the module is unloaded, so libxml2 never calls into
// unmapped code.
struct LoaderInstallation {
  LoaderInstallation() {
    xmlInitParser();
    previousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(loadEntity);
  }
  ~LoaderInstallation() {
    if (xmlGetExternalEntityLoader() == loadEntity) xmlSetExternalEntityLoader(previousLoader);
  }
};

} // namespace

void initialise() {
  static LoaderInstallation installation;
}

ErrorScope::ErrorScope(ErrorSink& sink)
    : savedStructured(xmlStructuredError), savedStructuredContext(xmlStructuredErrorContext),
      savedGeneric(xmlGenericError), savedGenericContext(xmlGenericErrorContext) {
  xmlSetStructuredErrorFunc(&sink, &ErrorScope::forward);
  xmlSetGenericErrorFunc(nullptr, silent);
}

ErrorScope::~ErrorScope() {
  xmlStructuredError = savedStructured;
  xmlStructuredErrorContext = savedStructuredContext;
  xmlGenericError = savedGeneric;
  xmlGenericErrorContext = savedGenericContext;
}

void ErrorScope::forward(void* sink, xmlErrorPtr error) {
  if (sink && error) static_cast<ErrorSink*>(sink)->onError(*error);
}

LoaderScope::LoaderScope(const EntitySource* source) : savedSource(currentSource), savedActive(sourceActive) {
  currentSource = source;
  sourceActive = true;
}

LoaderScope::~LoaderScope() {
  currentSource = savedSource;
  sourceActive = savedActive;
}

std::string messageOf(const xmlError& error) {
  std::string text = error.message ? error.message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

} // namespace KVLib::XML::LibXml2

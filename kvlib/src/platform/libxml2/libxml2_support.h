// What the parser and the schema set share over libxml2: one-time set-up, a per-thread error
// sink, and the external-entity loader that answers only from an in-memory set.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <string>
#include <string_view>

namespace KVLib::XML::LibXml2 {

// Initialises libxml2 once per process and installs the entity loader.
void initialise();

// Receives libxml2's structured errors while an ErrorScope is active on the thread.
class ErrorSink {
public:
  virtual void onError(const xmlError& error) noexcept = 0;

protected:
  ~ErrorSink() = default;
};

// Routes this thread's libxml2 errors to a sink (nothing reaches stderr) until destroyed.
class ErrorScope {
public:
  explicit ErrorScope(ErrorSink& sink);
  ~ErrorScope();
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

  static void forward(void* sink, xmlErrorPtr error); // an xmlStructuredErrorFunc

private:
  xmlStructuredErrorFunc savedStructured;
  void* savedStructuredContext;
  xmlGenericErrorFunc savedGeneric;
  void* savedGenericContext;
};

// The documents an entity lookup may be answered from.
class EntitySource {
public:
  // The bytes registered under a system or public identifier, or nullptr; name receives the
  // document's name (its base for relative references).
  virtual const std::string* find(const char* systemId, const char* publicId, std::string& name) const = 0; // may throw

protected:
  ~EntitySource() = default;
};

// While active on a thread, every external entity libxml2 asks for is answered from the source
// (nullptr: refused). Outside any scope, other code of the process keeps its own loader.
class LoaderScope {
public:
  explicit LoaderScope(const EntitySource* source);
  ~LoaderScope();
  LoaderScope(const LoaderScope&) = delete;
  LoaderScope& operator=(const LoaderScope&) = delete;

private:
  const EntitySource* savedSource;
  bool savedActive;
};

// libxml2's message without its trailing line feed.
std::string messageOf(const xmlError& error);

} // namespace KVLib::XML::LibXml2

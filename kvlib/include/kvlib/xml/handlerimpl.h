// A content handler that runs callbacks registered under path expressions as elements,
// attributes and text pass, so that readers need no element stack of their own.
//
// A path is one or more alternatives separated by "|". An alternative starting with "/" is
// matched from the document element down; any other may start at any depth. Steps are
// separated by "/": a name (with the prefix given to addNamespace, or as written in the
// document), "*" for any element, an empty step ("//") for any number of levels, and, last
// only, "@name" for an attribute. Example: "*/om:group/@om:amp|om:soundshape/@om:volume".
#pragma once

#include <kvlib/xml/handler.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace KVLib::XML {

class HandlerImpl : public DefaultHandler {
public:
  using StartCallback = std::function<void(const Attributes&)>;
  using EndCallback = std::function<void()>;
  using TextCallback = std::function<void(const std::string&)>;

  HandlerImpl();
  // Copies the registrations and namespaces; the copy dispatches documents independently.
  HandlerImpl(const HandlerImpl& other);
  HandlerImpl& operator=(const HandlerImpl& other);
  ~HandlerImpl() override;

  // Elements and attributes in this namespace match paths written with this prefix, whatever
  // prefix the document uses. The first prefix given for a URI stays.
  void addNamespace(const std::string& prefix, const std::string& uri);

  // Register before dispatching. A malformed path throws std::invalid_argument "Malformed
  // xpath"; an element callback on an attribute path, or the reverse, throws
  // std::bad_variant_access. Alternatives left of the failing one stay registered.
  void onElementStart(const std::string& path, StartCallback callback);
  void onElementEnd(const std::string& path, EndCallback callback);
  void onText(const std::string& path, TextCallback callback);
  void onAttribute(const std::string& path, TextCallback callback); // replaces an earlier one
  void onElementStart(std::initializer_list<std::pair<std::string, StartCallback>> list);
  void onElementEnd(std::initializer_list<std::pair<std::string, EndCallback>> list);
  void onText(std::initializer_list<std::pair<std::string, TextCallback>> list);
  void onAttribute(std::initializer_list<std::pair<std::string, TextCallback>> list);

  // A callback's value that did not convert (KVLib::bad_lexical_cast, or std::invalid_argument
  // with the bad text or "Could not match input: ") leaves as the same kind of exception naming
  // the attribute, its
  // element and, while a parser gives its place, the line: 'Bad value "abc" for attribute
  // om:volume of element om:group, line 12'. Every other failure leaves as it was thrown.
  void setDocumentLocator(const Locator* locator) override;
  void startDocument() override;
  void endDocument() override;
  void startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                    const Attributes& attributes) override;
  void endElement(const std::string& uri, const std::string& localName, const std::string& qName) override;
  void characters(const std::string& text) override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

} // namespace KVLib::XML

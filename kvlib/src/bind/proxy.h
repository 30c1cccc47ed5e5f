// The router of one binding operation's events: it hands every element's text to the binders in
// one piece at the element's end, and switches to a nested object's own dispatcher for the extent
// of its element.
#pragma once

#include <kvlib/bind/context.h>
#include <kvlib/xml/handler.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KVLib::Bind {

namespace detail {
// Makes a context the thread's current one for the extent of an operation that uses it.
class MakeCurrent {
public:
  explicit MakeCurrent(BindContext::Impl& context) noexcept;
  ~MakeCurrent();
  MakeCurrent(const MakeCurrent&) = delete;
  MakeCurrent& operator=(const MakeCurrent&) = delete;

private:
  BindContext::Impl* m_previous;
};
} // namespace detail

class BindContext::Impl::MyHandlerProxy : public XML::HandlerProxy {
public:
  explicit MyHandlerProxy(BindContext::Impl& context) : m_context(context) {}

  struct ElementRecord {
    std::string uri, localName, qName;
    const XML::Attributes* attributes = nullptr; // during its startElement only
    std::function<void(std::any)> completion;    // set by readObject: the element is a nested object
    std::shared_ptr<XML::ContentHandler> savedHandler;
    const Marshaller* subBinder = nullptr;
  };

  void endDocument() override;
  void startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                    const XML::Attributes& attributes) override;
  void endElement(const std::string& uri, const std::string& localName, const std::string& qName) override;
  void characters(const std::string& text) override;

  // A read adds the dispatcher of its document element; endDocument takes it out again.
  void beginDocument(std::shared_ptr<XML::ContentHandler> dispatcher);
  // After a failure: drops what the read left behind, so the context can serve another one.
  void abandon() noexcept;

  void readObject(const Marshaller& binder, std::function<void(std::any)> completion);
  ElementName currentElement() const;

private:
  BindContext::Impl& m_context;
  std::string m_text;
  std::vector<ElementRecord> m_elements;
  bool m_inStart = false;     // inside the forwarding of a startElement
  bool m_inNestedStart = false; // inside the start a nested object's dispatcher is given
  bool m_documentOpen = false; // the read's dispatcher is in the list
};

} // namespace KVLib::Bind

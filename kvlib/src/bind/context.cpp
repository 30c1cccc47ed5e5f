/*
 * Reads objects, including nested ones, out of a stream of SAX events and keeps the state that
 * binders share while they work. The contexts of a thread form a chain headed by a thread-local
 * pointer, through which binders find the current one. The proxy passes events to a dispatcher;
 * when that asks for an object during an element start, a new dispatcher takes its place until the
 * element ends, and the finished value then goes to the completion. The ids kept by a context let
 * a later reference stand for an object already bound.
 */
#include <kvlib/bind/context.h>

#include "bind/proxy.h"

#include <kvlib/bind/binder.h>

#include <stdexcept>

namespace KVLib::Bind {
namespace {

thread_local BindContext::Impl* currentContext = nullptr;

// Restores a flag when the scope ends, also when a handler throws.
class FlagScope {
public:
  FlagScope(bool& flag, bool value) : m_flag(flag), m_old(flag) { m_flag = value; }
  ~FlagScope() { m_flag = m_old; }

private:
  bool& m_flag;
  bool m_old;
};

} // namespace

// Saves the old pointer and leaves the contexts' own previous links alone, so scopes may nest but
// must end in reverse order on the same thread.
detail::MakeCurrent::MakeCurrent(BindContext::Impl& context) noexcept : m_previous(currentContext) {
  currentContext = &context;
}

detail::MakeCurrent::~MakeCurrent() { currentContext = m_previous; }

// Gives the key used in ids; no value means that the object has no id and is not tracked. Numbers
// and strings share one key space: the number 7 and the string "7" both give "7".
std::optional<std::string> detail::idText(const Resolvable::Id& id) {
  struct Visitor {
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(const std::string& s) const { return s; }
    std::optional<std::string> operator()(std::uint32_t n) const { return std::to_string(n); }
    std::optional<std::string> operator()(std::uint64_t n) const { return std::to_string(n); }
  };
  return std::visit(Visitor{}, id);
}

BindContext::BindContext() : BindContext({}, {}) {}

BindContext::BindContext(std::vector<std::shared_ptr<XML::ContentHandler>> contentHandlers,
                         std::vector<std::shared_ptr<XML::LexicalHandler>> lexicalHandlers)
    : m_impl(std::make_unique<Impl>(std::move(contentHandlers), std::move(lexicalHandlers))) {}

BindContext::~BindContext() = default;

BindContext::Impl::Impl(std::vector<std::shared_ptr<XML::ContentHandler>> contentHandlers,
                        std::vector<std::shared_ptr<XML::LexicalHandler>> lexicalHandlers)
    : previous(currentContext), proxy(std::make_shared<MyHandlerProxy>(*this)) {
  for (auto& h : contentHandlers) proxy->addContentHandler(std::move(h));
  for (auto& h : lexicalHandlers) proxy->addLexicalHandler(std::move(h));
  // Comes last, so that a throw while handlers are added leaves the chain as it was; the
  // destructor does not run for a half-built object.
  currentContext = this;
}

BindContext::Impl::~Impl() {
  // Contexts normally end in reverse order; one that ends early is taken out of the chain, so
  // that no later context brings it back as the current one.
  if (currentContext == this) {
    currentContext = previous;
    return;
  }
  // With A, B and C opened in that order, ending B first sets C's previous to A, and the end of C
  // then makes A current.
  for (Impl* c = currentContext; c; c = c->previous) {
    if (c->previous == this) {
      c->previous = previous;
      break;
    }
  }
}

BindContext::Impl* BindContext::Impl::current() noexcept { return currentContext; }

BindContext::Impl& BindContext::Impl::require() {
  if (!currentContext) throw std::logic_error("No binding context");
  return *currentContext;
}

void BindContext::Impl::readObject(const Marshaller& binder, std::function<void(std::any)> completion) {
  proxy->readObject(binder, std::move(completion));
}

ObjectStack& BindContext::Impl::currentObject() {
  if (objects.empty()) throw std::logic_error("No object under construction");
  return *objects.back();
}

ElementName BindContext::Impl::currentElement() const { return proxy->currentElement(); }

void BindContext::Impl::bindObject(const std::shared_ptr<detail::Resolvable>& object) {
  if (!object) return;
  auto text = detail::idText(object->id());
  if (!text) return;
  auto [it, inserted] = ids.try_emplace(*text, object);
  if (!inserted && it->second != object)
    throw std::runtime_error("An object reference with the same id is already bound");
}

// Returns no value on the first call for an object, which only records its id, and the id's text
// on later ones: for id 7, first nothing, then "7". A different object under a taken id throws.
std::optional<std::string> BindContext::Impl::referenceFor(const std::shared_ptr<detail::Resolvable>& object) {
  if (!object) return std::nullopt;
  auto text = detail::idText(object->id());
  if (!text) return std::nullopt;
  auto [it, inserted] = ids.try_emplace(*text, object);
  if (inserted) return std::nullopt;
  if (it->second != object) throw std::runtime_error("An object reference with the same id is already bound");
  return text;
}

// The reading engine.

void BindContext::Impl::MyHandlerProxy::beginDocument(std::shared_ptr<XML::ContentHandler> dispatcher) {
  addContentHandler(std::move(dispatcher));
  m_documentOpen = true;
}

// A nested dispatcher takes the place of the outer one, which waits in its element's record. After
// a failure inside nested content, the pop therefore removes the nested one and clearing the
// records drops the outer.
void BindContext::Impl::MyHandlerProxy::abandon() noexcept {
  if (m_documentOpen) popContentHandler();
  m_documentOpen = false;
  m_elements.clear();
  m_text.clear();
  m_inStart = false;
  m_inNestedStart = false;
}

void BindContext::Impl::MyHandlerProxy::readObject(const Marshaller& binder, std::function<void(std::any)> completion) {
  // The nested dispatcher's own start for the element may match a member declared under the
  // binder's own name; the element is already being read as an object, and stays so.
  if (m_inNestedStart) return;
  if (!m_inStart || m_elements.empty()) throw std::logic_error("readObject outside an element start");
  // Only notes the request; startElement acts on it once the outer dispatcher has returned. The
  // binder is kept by address and must live until the element ends.
  ElementRecord& record = m_elements.back();
  record.subBinder = &binder;
  record.completion = std::move(completion);
}

ElementName BindContext::Impl::MyHandlerProxy::currentElement() const {
  if (m_elements.empty()) throw std::runtime_error("No active element");
  const ElementRecord& r = m_elements.back();
  return {r.uri, r.localName, r.qName};
}

void BindContext::Impl::MyHandlerProxy::startElement(const std::string& uri, const std::string& localName,
                                                     const std::string& qName, const XML::Attributes& attributes) {
  m_elements.push_back(ElementRecord{uri, localName, qName, &attributes, {}, {}, nullptr});
  {
    FlagScope inStart(m_inStart, true);
    HandlerProxy::startElement(uri, localName, qName, attributes);
  }
  ElementRecord& record = m_elements.back();
  record.attributes = nullptr;
  if (record.completion) {
    // From here to the element's end its content goes to the nested object's own dispatcher;
    // the one reading so far saw the start and will see the end.
    const Marshaller& sub = *record.subBinder;
    record.savedHandler = popContentHandler();
    m_context.objects.push_back(sub.create_stack());
    std::shared_ptr<XML::HandlerImpl> nested = sub.create_handler();
    nested->startDocument();
    {
      FlagScope inNestedStart(m_inNestedStart, true);
      // Called on the nested dispatcher directly, because going through this proxy would push a
      // second record for the same element.
      nested->startElement(sub.namespaceURI(), sub.name(), std::string(), attributes);
    }
    addContentHandler(std::move(nested));
  }
  // Text before a child element is not the parent's text.
  m_text.clear();
}

// Pieces are joined here and delivered once, at the element's end. If a holds x, a child b with
// text 1, and then y, b gets "1" and a gets only "y".
void BindContext::Impl::MyHandlerProxy::characters(const std::string& text) { m_text += text; }

void BindContext::Impl::MyHandlerProxy::endElement(const std::string& uri, const std::string& localName,
                                                   const std::string& qName) {
  std::string text = std::move(m_text);
  m_text.clear();
  if (!text.empty()) HandlerProxy::characters(text);

  if (m_elements.empty()) throw std::logic_error("Unbalanced end of element");
  ElementRecord& record = m_elements.back();
  if (record.completion) {
    if (!text.empty()) {
      // The element's text may name an object bound earlier: it then stands for that object.
      auto found = m_context.ids.find(text);
      if (found != m_context.ids.end() && found->second && !m_context.objects.empty()) {
        std::any& value = m_context.objects.back()->value;
        const detail::Resolvable& object = *found->second;
        // The value must already have the object's type or be a shared Resolvable pointer. Other
        // values keep what they hold even if the text equals an id, and an empty one stays empty.
        if (value.type() == typeid(object) || value.type() == typeid(std::shared_ptr<detail::Resolvable>))
          value = std::shared_ptr<detail::Resolvable>(found->second);
      }
    }
    const Marshaller& sub = *record.subBinder;
    auto nested = popContentHandler();
    addContentHandler(std::move(record.savedHandler));
    nested->endElement(sub.namespaceURI(), sub.name(), std::string());
    nested->endDocument();
    std::any value = std::move(m_context.objects.back()->value);
    // Popped before the completion runs, so that currentObject there gives the enclosing object
    // and not the finished one.
    m_context.objects.pop_back();
    auto completion = std::move(record.completion);
    completion(std::move(value));
  }
  // The completion still saw this element as the current one; handlers of the forwarded end see
  // its parent, and at the root's end currentElement throws.
  m_elements.pop_back();
  HandlerProxy::endElement(uri, localName, qName);
}

void BindContext::Impl::MyHandlerProxy::endDocument() {
  HandlerProxy::endDocument();
  if (m_documentOpen) {
    popContentHandler();
    m_documentOpen = false;
  }
}

} // namespace KVLib::Bind

// The state of one object-binding read or write: the stack of objects under construction, the
// router of the document's events and the objects bound by id. Current per thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace KVLib::XML {
class ContentHandler;
class LexicalHandler;
} // namespace KVLib::XML

namespace KVLib::Bind {

class Marshaller;

// How a scalar member appears when a JSON document is replayed as XML events.
enum class Binding : int {
  Element = 0,   // a child element holding the value; the empty name stands for the element's text
  Attribute = 1, // an attribute of the element
  Unbound = 2,   // not replayed
};

enum class Mode : int { XML = 0, JSON = 1 };

// One object under construction.
class ObjectStack {
public:
  virtual ~ObjectStack() = default;
  // Replaces value by a default-constructed object of the entry's type.
  virtual void create() = 0;
  std::any value;
};

namespace detail {

template <class T>
class ObjectStackImpl final : public ObjectStack {
public:
  void create() override { value = T{}; }
};

// An object that other objects may refer to by its id; lives in a std::shared_ptr.
class Resolvable : public std::enable_shared_from_this<Resolvable> {
public:
  using Id = std::variant<std::monostate, std::string, std::uint32_t, std::uint64_t>;
  virtual ~Resolvable() = default;
  virtual Id id() const = 0;
};

// The string itself or the number in decimal; nothing for no id.
std::optional<std::string> idText(const Resolvable::Id& id);

} // namespace detail

// The names of an open element, valid until it ends.
struct ElementName {
  std::string_view uri;
  std::string_view localName;
  std::string_view qName;
};

// One read or write. Constructing it makes it the thread's current context; destroying it
// brings back the one that was current before, so operations nest.
class BindContext {
public:
  BindContext();
  // The handlers receive every content event of the operation, each before the binders do.
  BindContext(std::vector<std::shared_ptr<XML::ContentHandler>> contentHandlers,
              std::vector<std::shared_ptr<XML::LexicalHandler>> lexicalHandlers);
  ~BindContext();
  BindContext(const BindContext&) = delete;
  BindContext& operator=(const BindContext&) = delete;

  class Impl;
  Impl& impl() const noexcept { return *m_impl; }

private:
  std::unique_ptr<Impl> m_impl;
};

class BindContext::Impl {
public:
  class MyHandlerProxy;

  Impl(std::vector<std::shared_ptr<XML::ContentHandler>> contentHandlers,
       std::vector<std::shared_ptr<XML::LexicalHandler>> lexicalHandlers);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The innermost living context of this thread, or null.
  static Impl* current() noexcept;
  // As current(); throws std::logic_error "No binding context" when there is none.
  static Impl& require();

  // Inside an element-start callback only: the rest of the element being started (its
  // attributes included) is read by a fresh dispatcher of the binder into an object of its
  // own, which completion receives when the element ends.
  void readObject(const Marshaller& binder, std::function<void(std::any)> completion);
  // The object on top of the stack; throws std::logic_error when the stack is empty.
  ObjectStack& currentObject();
  // The innermost open element of the document being read; throws std::runtime_error
  // "No active element" when none is open.
  ElementName currentElement() const;

  // Enters the object under its id's text (objects without an id are ignored). Another object
  // under the same text throws std::runtime_error "An object reference with the same id is
  // already bound".
  void bindObject(const std::shared_ptr<detail::Resolvable>& object);
  // None when the object has no id or is met for the first time (it is then entered, and the
  // caller writes it in full); the id's text when it was met before (the caller writes only the
  // reference). Another object under the same text throws as bindObject does.
  std::optional<std::string> referenceFor(const std::shared_ptr<detail::Resolvable>& object);

  std::vector<std::unique_ptr<ObjectStack>> objects;
  Impl* previous;
  std::shared_ptr<MyHandlerProxy> proxy;
  std::unordered_map<std::string, std::shared_ptr<detail::Resolvable>> ids;
};

} // namespace KVLib::Bind

// Object binding: one binder per bound type maps the type to XML and JSON documents and back.
// A binder declares how each member is represented (child element, attribute, the element's own
// text, nested object, list of nested objects) as callbacks of an XML path dispatcher, and writes
// a value of its type as SAX events.
#pragma once

#include <kvlib/bind/context.h>
#include <kvlib/bind/lexical.h>
#include <kvlib/core/utils.h>
#include <kvlib/xml/handlerimpl.h>
#include <kvlib/xml/handler.h>
#include <kvlib/xml/stream.h>
#include <kvlib/xml/writer.h>

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <charconv>
#include <concepts>
#include <functional>
#include <locale>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace KVLib::Bind {

// The base of all binders. Binders are built once and never change, so any number of threads
// may read and write with one binder at the same time.
class Marshaller {
public:
  Marshaller(std::string prefix, std::string namespaceURI, std::string name, Binding binding);
  virtual ~Marshaller();
  Marshaller(const Marshaller&) = delete;
  Marshaller& operator=(const Marshaller&) = delete;

  // The value (any form write_element accepts) as JSON: the member named by the binder's name
  // of what its events build; null when nothing was written.
  virtual nlohmann::json write_json(const std::any& value) const;
  // An object read from a JSON value, replayed as the events of the equivalent XML document.
  virtual std::any read_json(const nlohmann::json& value) const;
  // The form of one member in JSON replay; the default binding unless the binder says otherwise.
  virtual Binding binding(const std::string& member) const;
  virtual std::unique_ptr<ObjectStack> create_stack() const = 0;
  // A fresh dispatcher for reading one element of the type.
  virtual std::shared_ptr<XML::HandlerImpl> create_handler() const = 0;
  // Writes the value as one element of that name.
  virtual void write_element(XML::ContentHandler& handler, const std::string& prefix, const std::string& namespaceURI,
                             const std::string& name, const std::any& value) const = 0;
  // Writes the value as the type's own element.
  virtual void write_object(XML::ContentHandler& handler, const std::any& value) const = 0;

  // Reads one document whose document element is read with this binder; the result holds the
  // object by value. Mode other than XML and JSON: std::invalid_argument "Unhandled mode".
  std::any read(BindContext& context, XML::Input input, Mode mode) const;
  std::any read(XML::Input input, Mode mode) const;
  // Writes the value as one document. JSON goes on one line, or indented by the stream's field
  // width (in its fill character) when that is positive.
  void write(BindContext& context, const std::any& value, XML::Output output, Mode mode) const;
  void write(const std::any& value, XML::Output output, Mode mode) const;

  const std::string& prefix() const noexcept { return m_prefix; }
  const std::string& namespaceURI() const noexcept { return m_namespaceURI; }
  const std::string& name() const noexcept { return m_name; }
  Binding defaultBinding() const noexcept { return m_binding; }
  // prefix:name, or the name alone without a prefix.
  std::string qualifiedName() const { return m_prefix.empty() ? m_name : m_prefix + ":" + m_name; }

private:
  std::string m_prefix;
  std::string m_namespaceURI;
  std::string m_name;
  Binding m_binding;
};

// A bound type U has a binder reachable as binder_for(static_cast<const U*>(nullptr)), a
// function found beside U (in U's namespace) that returns the one binder object of U.
template <class U>
concept bound_type = requires(const U* p) {
  { binder_for(p) } -> std::convertible_to<const Marshaller&>;
};

template <bound_type U>
const Marshaller& binder_of() {
  return binder_for(static_cast<const U*>(nullptr));
}

namespace detail {

template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_shared_ptr : std::false_type {};
template <class T> struct is_shared_ptr<std::shared_ptr<T>> : std::true_type {};

template <class U>
constexpr bool is_resolvable_ptr() {
  if constexpr (is_shared_ptr<U>::value) return std::is_base_of_v<Resolvable, typename U::element_type>;
  else return false;
}

template <class M>
constexpr bool is_optional_bound() {
  if constexpr (is_optional<M>::value) return bound_type<typename M::value_type>;
  else return false;
}

// The object a reference resolved to, in the form the sink takes.
template <class U>
U resolved(std::any& value) {
  if constexpr (is_resolvable_ptr<U>()) {
    if (auto* ref = std::any_cast<std::shared_ptr<Resolvable>>(&value)) {
      if (auto object = std::dynamic_pointer_cast<typename U::element_type>(*ref)) return object;
    }
  } else if constexpr (std::is_base_of_v<Resolvable, U> && std::is_copy_constructible_v<U>) {
    if (auto* ref = std::any_cast<std::shared_ptr<Resolvable>>(&value)) {
      if (auto* object = dynamic_cast<const U*>(ref->get())) return *object;
    }
  }
  return std::any_cast<U>(std::move(value));
}

// Reads the current element as a U with the binder; when the element ends, the finished object
// goes to the sink (std::bad_any_cast when it is no U, std::bad_function_call for an empty sink).
template <class U>
void read_subobject(const Marshaller& binder, std::function<void(U)> sink) {
  BindContext::Impl::require().readObject(binder, [sink = std::move(sink)](std::any value) mutable {
    sink(resolved<U>(value));
  });
}
template <class U>
void read_subobject(const Marshaller& binder, U& target) {
  read_subobject<U>(binder, std::function<void(U)>([&target](U u) { target = std::move(u); }));
}
template <class U>
void read_subobject(const Marshaller& binder, std::optional<U>& target) {
  read_subobject<U>(binder, std::function<void(U)>([&target](U u) { target = std::move(u); }));
}
template <class U>
void read_subobject(const Marshaller& binder, std::vector<U>& target) {
  read_subobject<U>(binder, std::function<void(U)>([&target](U u) { target.push_back(std::move(u)); }));
}

// The object on top of the current context's stack when it is a T.
template <class T>
T* current_object() noexcept {
  BindContext::Impl* context = BindContext::Impl::current();
  if (!context || context->objects.empty()) return nullptr;
  return std::any_cast<T>(&context->objects.back()->value);
}

// Text of a scalar as it reads back: the string itself, the words "true"/"false", numbers by the
// classic rules.
template <class V>
std::string to_text(const V& value) {
  if constexpr (std::is_convertible_v<const V&, std::string>) {
    return std::string(value);
  } else if constexpr (std::is_same_v<V, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_arithmetic_v<V>) {
    // The shortest text that reads back as the same number.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string();
  } else {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return std::move(out).str();
  }
}

class BinderBase : public Marshaller {
public:
  std::shared_ptr<XML::HandlerImpl> create_handler() const override;
  void write_object(XML::ContentHandler& handler, const std::any& value) const override;

protected:
  // Declares the namespace on the member dispatcher and registers, under the qualified name
  // and under "/*", the start callback that makes a fresh object for the element: the first
  // catches the type's own element wherever it is read, the second the document element of a
  // whole document, whatever its name.
  BinderBase(std::string prefix, std::string namespaceURI, std::string name, Binding binding);

  // Holds every member declaration; never dispatched itself, only copied.
  XML::HandlerImpl memberDispatcher;
};

template <class T, class Base>
class t_binder_base : public Base {
public:
  // Takes T, T*, const T*, std::shared_ptr<T> or a pointer to one; anything else, or a null
  // pointer, throws std::runtime_error "Invalid value: " and the held type's name.
  void write_element(XML::ContentHandler& handler, const std::string& prefix, const std::string& namespaceURI,
                     const std::string& name, const std::any& value) const override {
    const T* object = nullptr;
    if (auto* p = std::any_cast<T>(&value)) object = p;
    else if (auto* p = std::any_cast<T*>(&value)) object = *p;
    else if (auto* p = std::any_cast<const T*>(&value)) object = *p;
    else if (auto* p = std::any_cast<std::shared_ptr<T>>(&value)) object = p->get();
    else if (auto* p = std::any_cast<std::shared_ptr<T>*>(&value)) object = *p ? (*p)->get() : nullptr;
    else if (auto* p = std::any_cast<const std::shared_ptr<T>*>(&value)) object = *p ? (*p)->get() : nullptr;
    if (!object) throw std::runtime_error("Invalid value: " + typeName(value.type()));
    write_members(handler, prefix, namespaceURI, name, *object);
  }

  // Emits the value as one element: the prefix mapping, the start with the attribute members,
  // the element members in the type's order (absent optionals not at all, lists announced by a
  // processing instruction with the member name and "array"), and the end.
  virtual void write_members(XML::ContentHandler& handler, const std::string& prefix, const std::string& namespaceURI,
                             const std::string& name, const T& value) const = 0;

protected:
  using Base::Base;
};

} // namespace detail

// The binder of a type T: a subclass passes its prefix, namespace URI, element name and default
// binding, declares the members in its constructor and implements write_members.
template <class T, class Base = detail::BinderBase>
class Binder : public detail::t_binder_base<T, Base> {
public:
  std::unique_ptr<ObjectStack> create_stack() const override {
    return std::make_unique<detail::ObjectStackImpl<T>>();
  }
  // Members declared as attributes answer Attribute.
  Binding binding(const std::string& member) const override {
    return m_attributeMembers.count(member) ? Binding::Attribute : this->defaultBinding();
  }

protected:
  Binder(std::string prefix, std::string namespaceURI, std::string name, Binding binding)
      : detail::t_binder_base<T, Base>(std::move(prefix), std::move(namespaceURI), std::move(name), binding) {}

  // A child element: its text converted into the member, or, for a bound type (also in an
  // optional or a list), the element read as a nested object.
  template <class M>
  void read_member_element(const std::string& name, M T::*member) {
    if constexpr (bound_type<M>) {
      read_nested<M>(name, [member](T& object, M value) { object.*member = std::move(value); });
    } else if constexpr (detail::is_optional_bound<M>()) {
      using U = typename M::value_type;
      read_nested<U>(name, [member](T& object, U value) { object.*member = std::move(value); });
    } else if constexpr (detail::is_vector<M>::value) {
      using U = typename M::value_type;
      static_assert(bound_type<U>, "a list member holds a bound type");
      read_nested<U>(name, [member](T& object, U value) { (object.*member).push_back(std::move(value)); });
    } else {
      this->memberDispatcher.onText(name, [member](const std::string& text) {
        if (T* object = detail::current_object<T>()) detail::assign_text(object->*member, text);
      });
    }
  }

  // An attribute of the element, converted into the member.
  template <class M>
  void read_member_attribute(const std::string& name, M T::*member) {
    m_attributeMembers.insert(name);
    this->memberDispatcher.onAttribute("@" + name, [member](const std::string& text) {
      if (T* object = detail::current_object<T>()) detail::assign_text(object->*member, text);
    });
  }

  // The element's own text, converted into the member.
  template <class M>
  void read_member_content(M T::*member) {
    this->memberDispatcher.onText(this->qualifiedName(), [member](const std::string& text) {
      if (T* object = detail::current_object<T>()) detail::assign_text(object->*member, text);
    });
  }

  // Helpers for write_members. The element itself takes the names write_members was given; its
  // members lie in the binder's own namespace, where the member declarations look for them.

  // The prefix mappings, then the start tag with the given attributes.
  void write_start(XML::ContentHandler& handler, const std::string& prefix, const std::string& namespaceURI,
                   const std::string& name, const XML::Attributes& attributes) const {
    if (!namespaceURI.empty()) handler.startPrefixMapping(prefix, namespaceURI);
    if (!this->namespaceURI().empty() && (this->namespaceURI() != namespaceURI || this->prefix() != prefix))
      handler.startPrefixMapping(this->prefix(), this->namespaceURI());
    handler.startElement(namespaceURI, name, qualify(prefix, name), attributes);
  }
  static void write_end(XML::ContentHandler& handler, const std::string& prefix, const std::string& namespaceURI,
                        const std::string& name) {
    handler.endElement(namespaceURI, name, qualify(prefix, name));
  }
  // An attribute member (in no namespace, as XML attributes without a prefix are); an absent
  // optional adds nothing.
  template <class M>
  static void add_attribute(XML::Gen::Attributes& attributes, const std::string& name, const M& value) {
    if constexpr (detail::is_optional<M>::value) {
      if (value) attributes.add(XML::Gen::Namespace(std::string()), name, detail::to_text(*value));
    } else {
      attributes.add(XML::Gen::Namespace(std::string()), name, detail::to_text(value));
    }
  }
  // An element member: a text element for a scalar, the member type's binder for a bound type,
  // nothing for an absent optional, and for a non-empty list the announcement and one element
  // per item.
  template <class M>
  void write_member(XML::ContentHandler& handler, const std::string& name, const M& value) const {
    const std::string& prefix = this->prefix();
    const std::string& uri = this->namespaceURI();
    if constexpr (detail::is_optional<M>::value) {
      if (value) write_member(handler, name, *value);
    } else if constexpr (detail::is_vector<M>::value) {
      if (value.empty()) return;
      handler.processingInstruction(name, "array");
      for (const auto& item : value) write_member(handler, name, item);
    } else if constexpr (bound_type<M>) {
      binder_of<M>().write_element(handler, prefix, uri, name, std::any(&value));
    } else {
      XML::Gen::Attributes none;
      handler.startElement(uri, name, qualify(prefix, name), none);
      handler.characters(detail::to_text(value));
      handler.endElement(uri, name, qualify(prefix, name));
    }
  }

private:
  static std::string qualify(const std::string& prefix, const std::string& name) {
    return prefix.empty() ? name : prefix + ":" + name;
  }

  template <class U, class Store>
  void read_nested(const std::string& name, Store store) {
    this->memberDispatcher.onElementStart(name, [store](const XML::Attributes&) {
      detail::read_subobject<U>(binder_of<U>(), std::function<void(U)>([store](U value) {
                                  // The parent is on top again once the nested object is done.
                                  if (T* object = detail::current_object<T>()) store(*object, std::move(value));
                                }));
    });
  }

  std::set<std::string> m_attributeMembers;
};

} // namespace KVLib::Bind

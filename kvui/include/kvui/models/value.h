// Value: the type-erased value that models hand to widgets. Two words: empty (both zero), inline
// (a content object of at most 8 bytes of value lives in the words, its dispatch pointer first) or
// heap (first word zero, second a pointer to a heap content). Which form a type takes depends only
// on the type, so small values never allocate on the repaint path.
#pragma once

#include <kvlib/text/lexical.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace KVUi {

class Value {
public:
  // The held value behind its operations. An inline content is destroyed in place, a heap
  // content deleted.
  class Content {
  public:
    virtual ~Content() = default;
    virtual const std::type_info& type() const noexcept = 0;
    // A copy in the words at place, or on the heap when place is null.
    virtual Content* clone(void* place) const = 0;
    virtual void print(std::ostream& out) const = 0;
    // Same held type (by type identity) and equal held values.
    virtual bool equals(const Content& other) const = 0;
    // Moves the held value into the words at place (heap types: into a new heap content).
    virtual Content* moveTo(void* place) noexcept = 0;
    // The held value's address when t is the held type, else null.
    virtual const void* pointer(const std::type_info& t) const noexcept = 0;

    // The text form of this content alone.
    std::string toString() const;
  };

  template <class T> class Impl;
  template <std::size_t N> class LiteralImpl;

  // Whether values of T live in the Value's own words.
  template <class T>
  static constexpr bool isInline = sizeof(T) <= sizeof(void*) && alignof(T) <= alignof(void*) &&
                                   std::is_nothrow_move_constructible_v<T>;

  Value() noexcept = default;

  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Value> && !std::is_array_v<std::remove_reference_t<T>>)
  Value(T&& v);

  // A string literal is not copied: the content points at it; its type is the array type.
  template <std::size_t N>
  Value(const char (&literal)[N]) noexcept;
  // A writable buffer is no literal: its pointer would outlive it. Make a std::string of it.
  template <std::size_t N> Value(char (&buffer)[N]) = delete;

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { destroy(); }

  void swap(Value& other) noexcept;

  bool empty() const noexcept { return firstWord() == 0 && secondWord() == 0; }
  const std::type_info& type() const noexcept { return empty() ? typeid(void) : content()->type(); }
  // The content, null when empty.
  const Content* content() const noexcept;

  // The held value when T is the held type, else null.
  template <class T> const T* get() const noexcept {
    const Content* c = content();
    return c ? static_cast<const T*>(c->pointer(typeid(T))) : nullptr;
  }
  // The held value; std::bad_cast when T is not the held type.
  template <class T> const T& as() const {
    if (const T* p = get<T>()) return *p;
    throw std::bad_cast();
  }

  friend bool operator==(const Value& a, const Value& b);
  // Equal, or of different types with the same text form.
  bool matches(const Value& other) const;

  std::string toString() const;
  void formatInto(std::string& out) const;

  // bool as itself; other contents through their text: exactly "true"/"1" or "false"/"0".
  // KVLib::bad_lexical_cast carrying the text otherwise.
  template <class T>
    requires std::is_same_v<T, bool>
  T cast() const;

private:
  std::uintptr_t firstWord() const noexcept {
    std::uintptr_t w;
    std::memcpy(&w, m_words, sizeof w);
    return w;
  }
  std::uintptr_t secondWord() const noexcept {
    std::uintptr_t w;
    std::memcpy(&w, m_words + sizeof w, sizeof w);
    return w;
  }
  bool isInlineState() const noexcept { return firstWord() != 0; }
  Content* heap() const noexcept { return reinterpret_cast<Content*>(secondWord()); }
  void setHeap(Content* c) noexcept {
    std::memset(m_words, 0, sizeof m_words);
    std::uintptr_t w = reinterpret_cast<std::uintptr_t>(c);
    std::memcpy(m_words + sizeof w, &w, sizeof w);
  }
  Content* inlineContent() const noexcept {
    return std::launder(reinterpret_cast<Content*>(const_cast<unsigned char*>(m_words)));
  }
  void place(Content* c) noexcept {
    // A content built in our words is already in place; one built on the heap is referred to.
    if (static_cast<void*>(c) != static_cast<void*>(m_words)) setHeap(c);
  }
  void destroy() noexcept;
  void takeFrom(Value& other) noexcept;

  alignas(void*) unsigned char m_words[2 * sizeof(void*)] = {};
};

static_assert(sizeof(Value) == 2 * sizeof(void*));

template <class T> class Value::Impl final : public Value::Content {
public:
  template <class U> explicit Impl(U&& v) : m_value(std::forward<U>(v)) {}

  const std::type_info& type() const noexcept override { return typeid(T); }
  Content* clone(void* place) const override {
    if constexpr (isInline<T>) {
      if (place) return new (place) Impl(m_value);
    }
    return new Impl(m_value);
  }
  void print(std::ostream& out) const override {
    if constexpr (std::is_same_v<T, bool>) out << std::boolalpha;
    out << m_value;
  }
  bool equals(const Content& other) const override {
    const std::type_info& t = other.type();
    // The same type's contents are this class; the address test spares the name comparison.
    if (&t != &typeid(T) && t != typeid(T)) return false;
    return bool(m_value == static_cast<const Impl&>(other).m_value);
  }
  Content* moveTo(void* place) noexcept override {
    if constexpr (isInline<T>) return new (place) Impl(std::move(m_value));
    else return new Impl(std::move(m_value));
  }
  const void* pointer(const std::type_info& t) const noexcept override {
    return t == typeid(T) ? &m_value : nullptr;
  }

private:
  T m_value;
};

template <std::size_t N> class Value::LiteralImpl final : public Value::Content {
public:
  explicit LiteralImpl(const char* p) noexcept : m_text(p) {}

  const std::type_info& type() const noexcept override { return typeid(const char[N]); }
  Content* clone(void* place) const override { return new (place) LiteralImpl(m_text); }
  void print(std::ostream& out) const override { out << m_text; }
  bool equals(const Content& other) const override {
    return other.type() == type() && static_cast<const char*>(other.pointer(typeid(char))) == m_text;
  }
  Content* moveTo(void* place) noexcept override { return new (place) LiteralImpl(m_text); }
  const void* pointer(const std::type_info& t) const noexcept override {
    if (t == typeid(char)) return m_text;  // the first character
    return t == typeid(const char[N]) ? m_text : nullptr;
  }

private:
  const char* m_text;
};

template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Value> && !std::is_array_v<std::remove_reference_t<T>>)
Value::Value(T&& v) {
  using U = std::remove_cvref_t<T>;
  static_assert(sizeof(Impl<U>) <= sizeof m_words || !isInline<U>);
  if constexpr (isInline<U>) new (m_words) Impl<U>(std::forward<T>(v));
  else setHeap(new Impl<U>(std::forward<T>(v)));
}

template <std::size_t N>
Value::Value(const char (&literal)[N]) noexcept {
  new (m_words) LiteralImpl<N>(literal);
}

template <class T>
  requires std::is_same_v<T, bool>
T Value::cast() const {
  if (const bool* b = get<bool>()) return *b;
  std::string text = toString();
  bool value = false;
  if (!KVLib::parseBool(text, value)) throw KVLib::bad_lexical_cast(text);
  return value;
}

inline bool operator!=(const Value& a, const Value& b) { return !(a == b); }
inline void swap(Value& a, Value& b) noexcept { a.swap(b); }

// The boolean read back from the text form, one word after leading blanks: "true"/"1" or
// "false"/"0"; KVLib::bad_lexical_cast carrying the whole text otherwise.
template <class T>
  requires std::is_same_v<T, bool>
T lexicalCast(const Value& v);

template <>
bool lexicalCast<bool>(const Value& v);

} // namespace KVUi

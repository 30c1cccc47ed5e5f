// The style names of a component (type, id, classes), interned into process-wide tables and held
// as 16-bit handles, so that rule matching compares small integers rather than texts.
//
// Four tables (type names, id names, class names, class sets) live for the whole process and are
// used from the UI thread only; nothing is locked. A handle is an entry's position plus one; 0 is
// "none". Each holder of a handle owns one use of its entry; an entry without uses is free and is
// reused by the next name that finds no equal entry. A table that would need a 65536th entry
// throws std::length_error "Too many style names".
#pragma once

#include <kvui/graphics/baseobject.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace KVUi {

namespace StyleNames {
enum Table : int { TypeTable = 0, IdTable = 1, ClassTable = 2 };

// Raw table operations; the handle classes below are the normal way in.
std::uint16_t intern(int table, std::string text);
void addUse(int table, std::uint16_t handle) noexcept;
void release(int table, std::uint16_t handle) noexcept;
const std::string& text(int table, std::uint16_t handle) noexcept;
std::uint64_t useCount(int table, std::uint16_t handle) noexcept;
std::size_t tableSize(int table) noexcept;

// Class sets: sorted vectors of distinct class-name handles. Interning takes over the caller's
// uses of the class names (an equal existing set gives them back); when it throws, the caller
// keeps them.
std::uint16_t internClassSet(std::vector<std::uint16_t> classes);
void addClassSetUse(std::uint16_t handle) noexcept;
void releaseClassSet(std::uint16_t handle) noexcept;
const std::vector<std::uint16_t>& classSet(std::uint16_t handle) noexcept;
std::uint64_t classSetUseCount(std::uint16_t handle) noexcept;
} // namespace StyleNames

class StyleSelector {
public:
  // A counted handle into one of the three name tables.
  template <int Table>
  class Name {
  public:
    Name() noexcept = default;
    explicit Name(std::string text) : m_handle(StyleNames::intern(Table, std::move(text))) {}
    explicit Name(std::string_view text) : Name(std::string(text)) {}
    explicit Name(const char* text) : Name(std::string(text)) {}
    Name(const Name& o) noexcept : m_handle(o.m_handle) { StyleNames::addUse(Table, m_handle); }
    Name(Name&& o) noexcept : m_handle(o.m_handle) { o.m_handle = 0; }
    Name& operator=(const Name& o) noexcept {
      StyleNames::addUse(Table, o.m_handle);
      StyleNames::release(Table, m_handle);
      m_handle = o.m_handle;
      return *this;
    }
    Name& operator=(Name&& o) noexcept {
      if (this != &o) {
        StyleNames::release(Table, m_handle);
        m_handle = o.m_handle;
        o.m_handle = 0;
      }
      return *this;
    }
    ~Name() { StyleNames::release(Table, m_handle); }

    std::uint16_t handle() const noexcept { return m_handle; }
    // Gives up the use without releasing it (the receiver now owns it).
    std::uint16_t detach() noexcept { auto h = m_handle; m_handle = 0; return h; }
    // Takes over a use the caller owns.
    static Name adopt(std::uint16_t handle) noexcept { Name n; n.m_handle = handle; return n; }
    const std::string& text() const noexcept { return StyleNames::text(Table, m_handle); }
    explicit operator bool() const noexcept { return m_handle != 0; }
    friend bool operator==(const Name& a, const Name& b) noexcept { return a.m_handle == b.m_handle; }

  private:
    std::uint16_t m_handle = 0;
  };
  using TypeName = Name<StyleNames::TypeTable>;
  using IdName = Name<StyleNames::IdTable>;
  using ClassName = Name<StyleNames::ClassTable>;

  // A counted handle into the class-set table.
  class ClassSet {
  public:
    ClassSet() noexcept = default;
    // The classes must be sorted ascending and distinct; their uses pass to the set.
    explicit ClassSet(std::vector<ClassName> classes);
    ClassSet(const ClassSet& o) noexcept : m_handle(o.m_handle) { StyleNames::addClassSetUse(m_handle); }
    ClassSet(ClassSet&& o) noexcept : m_handle(o.m_handle) { o.m_handle = 0; }
    ClassSet& operator=(const ClassSet& o) noexcept {
      StyleNames::addClassSetUse(o.m_handle);
      StyleNames::releaseClassSet(m_handle);
      m_handle = o.m_handle;
      return *this;
    }
    ClassSet& operator=(ClassSet&& o) noexcept {
      if (this != &o) {
        StyleNames::releaseClassSet(m_handle);
        m_handle = o.m_handle;
        o.m_handle = 0;
      }
      return *this;
    }
    ~ClassSet() { StyleNames::releaseClassSet(m_handle); }

    std::uint16_t handle() const noexcept { return m_handle; }
    std::uint16_t detach() noexcept { auto h = m_handle; m_handle = 0; return h; }
    static ClassSet adopt(std::uint16_t handle) noexcept { ClassSet s; s.m_handle = handle; return s; }
    const std::vector<std::uint16_t>& classes() const noexcept { return StyleNames::classSet(m_handle); }
    friend bool operator==(const ClassSet& a, const ClassSet& b) noexcept { return a.m_handle == b.m_handle; }

  private:
    std::uint16_t m_handle = 0;
  };

  StyleSelector() noexcept = default;
  StyleSelector(const StyleSelector&) = default;
  StyleSelector& operator=(const StyleSelector&) = default;
  virtual ~StyleSelector() = default;

  void setType(std::string_view text) { m_type = TypeName(text); }
  void setId(std::string_view text) { m_id = IdName(text); }
  // Adds to the classes already there; an empty list clears them.
  void addClass(std::string_view name) { addClasses(std::vector<std::string>{std::string(name)}); }
  void addClasses(const std::vector<std::string>& names) { addClasses(names.begin(), names.end()); }
  template <typename It>
  void addClasses(It first, It last) {
    std::vector<ClassName> added;
    for (; first != last; ++first) added.emplace_back(std::string_view(*first));
    mergeClasses(std::move(added));
  }

  const TypeName& type() const noexcept { return m_type; }
  const IdName& idName() const noexcept { return m_id; }
  const ClassSet& classSet() const noexcept { return m_classes; }

  // Texts: empty for 0, for a free entry or for a handle beyond its table.
  const std::string& nameOf() const noexcept { return m_type.text(); }
  const std::string& id() const noexcept { return m_id.text(); }
  std::vector<std::string> classNames() const { return nameOf(m_classes); }
  static const std::string& nameOf(const TypeName& n) noexcept { return n.text(); }
  static const std::string& nameOf(const IdName& n) noexcept { return n.text(); }
  static const std::string& nameOf(const ClassName& n) noexcept { return n.text(); }
  static std::vector<std::string> nameOf(const ClassSet& s);
  static const std::string& className(std::uint16_t handle) noexcept {
    return StyleNames::text(StyleNames::ClassTable, handle);
  }
  static const std::vector<std::uint16_t>& classList(std::uint16_t handle) noexcept {
    return StyleNames::classSet(handle);
  }

private:
  void mergeClasses(std::vector<ClassName> added);

  TypeName m_type;
  IdName m_id;
  ClassSet m_classes;
};

// The pseudo-state keys of per-state values: 0, 1, 2, 4, 8, 16, 32, 64. A state set is a bit set
// over their positions.
namespace PseudoStates {
inline constexpr std::uint8_t keys[8] = {0, 1, 2, 4, 8, 16, 32, 64};
// The position of a key; 8 when the value is not one.
constexpr std::size_t index(unsigned value) noexcept {
  for (std::size_t i = 0; i < 8; ++i)
    if (keys[i] == value) return i;
  return 8;
}
} // namespace PseudoStates

class StateSet {
public:
  StateSet() noexcept = default;
  explicit StateSet(unsigned state) { set(state); }
  StateSet(unsigned a, unsigned b) { set(a); set(b); }
  void set(unsigned state) { m_bits.set(position(state)); }
  bool test(unsigned state) const { return m_bits.test(position(state)); }
  std::size_t size() const noexcept { return m_bits.count(); }
  friend bool operator==(const StateSet&, const StateSet&) noexcept = default;

private:
  static std::size_t position(unsigned state) {
    std::size_t i = PseudoStates::index(state);
    if (i >= 8) throw std::out_of_range("invalid bitset position");
    return i;
  }
  std::bitset<8> m_bits;
};

} // namespace KVUi

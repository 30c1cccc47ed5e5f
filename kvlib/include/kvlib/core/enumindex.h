// The admissible values of an enumeration as a fixed, ordered list, and the lookups between a
// value and its position in that list: parameters present enumerators by position.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace KVLib {

template <typename E, E... Values>
struct enum_index {
  using enum_type = E;
  static constexpr std::size_t size = sizeof...(Values);
  static constexpr std::array<E, size> values{Values...};

  // The position of the first entry equal to e; size when there is none.
  static constexpr std::size_t index(E e) noexcept {
    for (std::size_t i = 0; i < size; ++i)
      if (values[i] == e) return i;
    return size;
  }

  // std::out_of_range "invalid array<T, N> subscript" for a position not below size.
  static constexpr E value(std::size_t position) {
    if (position >= size) throw std::out_of_range("invalid array<T, N> subscript");
    return values[position];
  }
};

namespace detail {
template <typename E, bool Reversed, typename Seq>
struct enum_sequence_impl;
template <typename E, bool Reversed, std::size_t... I>
struct enum_sequence_impl<E, Reversed, std::index_sequence<I...>> {
  using type = enum_index<E, static_cast<E>(Reversed ? sizeof...(I) - 1 - I : I)...>;
};
} // namespace detail

// The list 0, 1, ..., N - 1, where position and value coincide.
template <typename E, std::size_t N>
using enum_sequence = typename detail::enum_sequence_impl<E, false, std::make_index_sequence<N>>::type;

// The list N - 1 down to 0.
template <typename E, std::size_t N>
using enum_sequence_reversed = typename detail::enum_sequence_impl<E, true, std::make_index_sequence<N>>::type;

// A bit set over the values of an enum_index: bit i stands for the i-th listed value. A value
// that is not listed raises std::out_of_range.
template <typename Index>
class enum_set {
public:
  using enum_type = typename Index::enum_type;
  enum_set() noexcept = default;
  explicit enum_set(enum_type e) { set(e); }
  enum_set(enum_type a, enum_type b) { set(a); set(b); }
  void set(enum_type e) { m_bits.set(position(e)); }
  bool test(enum_type e) const { return m_bits.test(position(e)); }
  std::size_t size() const noexcept { return m_bits.count(); }
  friend bool operator==(const enum_set&, const enum_set&) noexcept = default;

  static std::size_t position(enum_type e) {
    const std::size_t i = Index::index(e);
    if (i >= Index::size) throw std::out_of_range("invalid bitset position");
    return i;
  }

private:
  std::bitset<Index::size> m_bits;
};

// One optional value per listed enumeration value. operator[] fills an absent slot with
// fill_value (T's default unless given); at() of an absent slot raises std::out_of_range
// "invalid index"; a value that is not listed raises std::out_of_range.
template <typename Index, typename T>
class enum_map {
public:
  using enum_type = typename Index::enum_type;
  struct Slot {
    enum_type key{};
    T value{};
    bool present = false;
  };

  enum_map() = default;
  explicit enum_map(T fill) : m_fill(std::move(fill)) {}

  bool contains(enum_type e) const { return m_slots[enum_set<Index>::position(e)].present; }
  const T& at(enum_type e) const {
    const auto& s = m_slots[enum_set<Index>::position(e)];
    if (!s.present) throw std::out_of_range("invalid index");
    return s.value;
  }
  T& at(enum_type e) { return const_cast<T&>(static_cast<const enum_map&>(*this).at(e)); }
  T& operator[](enum_type e) {
    auto& s = m_slots[enum_set<Index>::position(e)];
    if (!s.present) {
      s.key = e;
      s.value = m_fill;
      s.present = true;
      ++m_count;
    }
    return s.value;
  }
  std::size_t size() const noexcept { return m_count; }
  void clear() {
    for (auto& s : m_slots) s = Slot{};
    m_count = 0;
  }
  friend bool operator==(const enum_map& a, const enum_map& b) {
    for (std::size_t i = 0; i < Index::size; ++i) {
      if (a.m_slots[i].present != b.m_slots[i].present) return false;
      if (a.m_slots[i].present && !(a.m_slots[i].value == b.m_slots[i].value)) return false;
    }
    return true;
  }

private:
  std::array<Slot, Index::size> m_slots{};
  std::size_t m_count = 0;
  T m_fill{};
};

} // namespace KVLib

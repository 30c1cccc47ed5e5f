// Editor states as sets, and the tags of editor events. A set is one 64-bit word over the
// states' fixed positions, which are not their values: item states come first, then the list
// states from the deepest list up (segments before waves), then the bank-level ones, so that
// an edit of a set begins item states before the lists that hold the items and ends them last.
#pragma once

#include <om/plugin/editorroot.h>

#include <kvui/models/event.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace OM::Ui {

using State = EditorState;

class StateSet {
public:
  static constexpr std::size_t count = 41;

  // The value list in position order.
  static constexpr std::array<std::int32_t, count> values = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
      21, 29, 28, 30, 25, 26, 27, 24, 23, 22, 33, 34, 31, 32, 35, 36, 37, 38, 39, 40};

  // std::out_of_range "Editor state out of range" for a value outside the list.
  static std::size_t position(State state);
  static State at(std::size_t position) noexcept { return State(values[position]); }

  class Iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = State;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = State;

    Iterator() = default;
    Iterator(std::uint64_t bits, bool reverse) noexcept : m_bits(bits), m_reverse(reverse) {}
    State operator*() const noexcept { return at(current()); }
    Iterator& operator++() noexcept {
      m_bits &= ~(std::uint64_t(1) << current());
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.m_bits == b.m_bits; }

  private:
    std::size_t current() const noexcept {
      return m_reverse ? std::size_t(63 - __builtin_clzll(m_bits)) : std::size_t(__builtin_ctzll(m_bits));
    }
    std::uint64_t m_bits = 0;
    bool m_reverse = false;
  };

  struct Reversed {
    std::uint64_t bits;
    Iterator begin() const noexcept { return {bits, true}; }
    Iterator end() const noexcept { return {0, true}; }
  };

  constexpr StateSet() noexcept = default;
  StateSet(State state) : m_bits(bit(state)) {}
  StateSet(std::initializer_list<State> states);

  // Whether the set changed.
  bool add(State state) { return change(bit(state), true); }
  bool remove(State state) { return change(bit(state), false); }
  bool contains(State state) const { return (m_bits & bit(state)) != 0; }
  bool empty() const noexcept { return m_bits == 0; }
  std::size_t size() const noexcept { return std::size_t(__builtin_popcountll(m_bits)); }
  std::uint64_t bits() const noexcept { return m_bits; }
  // Whether any of the other's states is here.
  bool intersects(const StateSet& other) const noexcept { return (m_bits & other.m_bits) != 0; }

  // Position order, and its reverse.
  Iterator begin() const noexcept { return {m_bits, false}; }
  Iterator end() const noexcept { return {0, false}; }
  Reversed reversed() const noexcept { return {m_bits}; }

  friend bool operator==(const StateSet&, const StateSet&) = default;

private:
  static std::uint64_t bit(State state) { return std::uint64_t(1) << position(state); }
  bool change(std::uint64_t b, bool on) noexcept {
    const std::uint64_t before = m_bits;
    m_bits = on ? (m_bits | b) : (m_bits & ~b);
    return m_bits != before;
  }

  std::uint64_t m_bits = 0;
};

// The tags of editor events. 'EDITEND ' ends with a blank.
namespace EditorTags {
inline constexpr std::uint64_t beforeAction = KVUi::Event::tag("BEFOUNAC");
inline constexpr std::uint64_t editBegin = KVUi::Event::tag("EDITBEGI");
inline constexpr std::uint64_t editEdit = KVUi::Event::tag("EDITEDIT");
inline constexpr std::uint64_t editEnd = KVUi::Event::tag("EDITEND ");
inline constexpr std::uint64_t editChange = KVUi::Event::tag("EDITCHNG");
} // namespace EditorTags

} // namespace OM::Ui

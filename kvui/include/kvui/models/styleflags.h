// StyleFlags: the one 32-bit set of widget options handed to widget constructors; a bit may mean
// different things to different widgets.
#pragma once

#include <cstdint>

namespace KVUi {

struct StyleFlags {
  enum : std::uint32_t {
    Vertical = 0x2,
    IconLeft = 0x8,
    IconRight = 0x10,  // a menu also opens on the right mouse button
    IconTop = 0x20,
    IconBottom = 0x40,
    PopupOnFocus = 0x200,
    Toggle = 0x400,
    MultiSelect = 0x800,
    NoText = 0x1000,
    EditOnDoubleClick = 0x4000,
    EditOnShiftClick = 0x8000,
    ReadOnly = 0x10000,
    Lowercase = 0x20000,
    Uppercase = 0x40000,
    Standard = 0x100000,
    Repeat = 0x200000,
    Sticky = 0x800000,
    ShrinkToFit = 0x1000000,
    CommitOnChange = 0x2000000,
    ShowEnd = 0x4000000,
  };
  // A set of the bits above, as a skin's "style" gives it.
  std::uint32_t flags = 0;
  friend bool operator==(const StyleFlags&, const StyleFlags&) noexcept = default;
};

// The StyleFlags bits given to a widget at construction. Skins read two of them as pseudo-classes:
// bit 1 horizontal, bit 2 (Vertical) vertical.
class UseStyleFlags {
public:
  enum : std::uint32_t { Horizontal = 1, Vertical = 2 };
  explicit UseStyleFlags(std::uint32_t flags = 0) noexcept : m_styleFlagSet(flags) {}
  virtual ~UseStyleFlags() = default;
  std::uint32_t styleFlagSet() const noexcept { return m_styleFlagSet; }
  bool hasStyleFlag(std::uint32_t bit) const noexcept { return (m_styleFlagSet & bit) != 0; }

protected:
  std::uint32_t m_styleFlagSet;
};

} // namespace KVUi

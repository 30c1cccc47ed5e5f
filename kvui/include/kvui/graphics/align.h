// Alignment flags of a position ("left", "middle", "pack" ...) and the edges of an outline.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace KVUi {

struct Align {
  enum : std::uint32_t {
    Left = 1, Center = 2, Right = 4, Top = 8, Middle = 16, Bottom = 32, Pack = 64,
    Justified = 512, Row = 1024,
  };
  std::uint32_t flags = 0;
  friend bool operator==(const Align&, const Align&) noexcept = default;
};

// The words of the flags in a fixed order ("top left right bottom center middle pack justified",
// then "row"), separated by blanks.
std::ostream& operator<<(std::ostream& os, const Align& a);

struct Outline {
  enum : std::uint8_t { LeftEdge = 1, RightEdge = 2, TopEdge = 4, BottomEdge = 8, All = 15 };
  std::uint8_t edges = 0;
  friend bool operator==(const Outline&, const Outline&) noexcept = default;
};

} // namespace KVUi

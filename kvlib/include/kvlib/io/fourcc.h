// Four-character codes that name chunks: "RIFF" is 0x52494646, first character most significant.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace KVLib {

struct fourcc {
  std::uint32_t value = 0;

  constexpr fourcc() noexcept = default;
  constexpr explicit fourcc(std::uint32_t v) noexcept : value(v) {}
  // Up to four characters, taken as unsigned bytes; a shorter text is padded
  // with zero bytes at the end ("ab" is the bytes a, b, 0, 0).
  constexpr fourcc(std::string_view text) noexcept {
    for (std::size_t i = 0; i < 4; ++i) {
      const std::uint32_t byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
      value = (value << 8) | byte;
    }
  }
  constexpr fourcc(const char* text) noexcept : fourcc(std::string_view(text)) {}

  // The four bytes, most significant first, zero bytes included.
  std::string str() const { return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)}; }

  friend constexpr bool operator==(fourcc, fourcc) noexcept = default;
  friend constexpr auto operator<=>(fourcc, fourcc) noexcept = default;
};

std::ostream& operator<<(std::ostream& out, fourcc code);
// Reads one line; a line longer than four characters throws std::invalid_argument
// whose text is the line.
std::istream& operator>>(std::istream& in, fourcc& code);

} // namespace KVLib

// Colours with their text forms (names, #rrggbb[aa], rgb(), rgba()), hue/saturation/lightness and
// small channel arithmetic; and the line style of strokes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KVUi {

// Four straight (not premultiplied) 8-bit channels; alpha 255 is opaque.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;

  constexpr Color() noexcept = default;
  constexpr Color(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_ = 255) noexcept
      : r(r_), g(g_), b(b_), a(a_) {}
  // 0xRRGGBBAA.
  static constexpr Color fromRGBA(std::uint32_t v) noexcept {
    return Color(std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
  }

  // A name, #rrggbb, #rrggbbaa, rgb(r,g,b) or rgba(r,g,b,a); case-insensitive, nothing trimmed.
  // A channel number too large for an int throws std::out_of_range; an alpha too large for a
  // double throws std::invalid_argument.
  static std::optional<Color> tryParse(std::string_view text);
  // Throws std::invalid_argument whose message is the text.
  static Color parse(std::string_view text);

  // The name of an opaque table colour, else rgb(r,g,b), else rgba(r,g,b,a/255).
  std::string toString() const;
  // "#rrggbb", with "aa" appended unless opaque.
  std::string toHexString() const;

  static Color grey(const Color& c, double factor);
  Color multiply(const Color& o) const noexcept;
  Color scale(double factor) const noexcept;
  Color add(const Color& o) const noexcept;
  Color screen(const Color& o) const noexcept;
  // o is the base.
  Color overlay(const Color& o) const noexcept;
  Color& multiplyBy(const Color& o) noexcept { return *this = multiply(o); }
  Color& scaleBy(double f) noexcept { return *this = scale(f); }
  Color& addTo(const Color& o) noexcept { return *this = add(o); }

  bool operator==(const Color&) const noexcept = default;

  // The named colours of CSS, without "cyan" and "magenta", in byte order of their names.
  static const std::map<std::string, Color, std::less<>>& names();

  // Stream manipulator: `os << Color::hex << c` writes the hex form.
  struct HexManip {};
  static constexpr HexManip hex{};
};

std::ostream& operator<<(std::ostream& os, const Color& c);
// Writes the hex form of the next colour only.
struct ColorHexWriter {
  std::ostream& os;
};
ColorHexWriter operator<<(std::ostream& os, Color::HexManip);
std::ostream& operator<<(ColorHexWriter w, const Color& c);
// One word, parsed as Color::parse does.
std::istream& operator>>(std::istream& is, Color& c);

struct Hsl {
  double hue = 0;         // degrees, [0, 360)
  double saturation = 0;  // [0, 1]
  double lightness = 0;   // [0, 1]
  std::uint8_t alpha = 255;

  Hsl() noexcept = default;
  Hsl(double h, double s, double l, std::uint8_t a = 255) noexcept : hue(h), saturation(s), lightness(l), alpha(a) {}
  explicit Hsl(const Color& c) noexcept;
  Color toColor() const noexcept;
  Hsl adjusted(double brightness, double contrast, double saturation, double hueShift) const noexcept;
};

// Dashes and offset in units of the line width.
struct LineStyle {
  std::vector<double> dashes;
  double dashOffset = 0;
  std::uint8_t cap = 0;   // 0 flat, 1 round, 2 square
  std::uint8_t join = 0;  // 0 miter, 1 round, 2 bevel

  bool operator==(const LineStyle&) const noexcept = default;

  static const LineStyle& solid();
  static const LineStyle& dashed();
};

} // namespace KVUi

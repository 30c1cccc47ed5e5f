#include <kvui/types/color.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <istream>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace KVUi {

namespace {
struct NamedColor {
  const char* name;
  std::uint32_t rgba;
};
constexpr NamedColor kNamed[] = {
#include "named_colors.inc"
};

std::uint8_t sat(int v) noexcept { return std::uint8_t(v > 255 ? 255 : v); }

double parseAlpha(const std::string& s) {
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (errno == ERANGE || !std::isfinite(v)) throw std::invalid_argument(s);
  return v;
}
} // namespace

const std::map<std::string, Color, std::less<>>& Color::names() {
  static const auto* table = [] {
    auto* m = new std::map<std::string, Color, std::less<>>;
    for (const auto& n : kNamed) m->emplace(n.name, fromRGBA(n.rgba));
    return m;
  }();
  return *table;
}

std::optional<Color> Color::tryParse(std::string_view text) {
  std::string s(text);
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  const auto& table = names();
  if (auto it = table.find(s); it != table.end()) return it->second;

  if (!s.empty() && s[0] == '#') {
    // #rrggbb or #rrggbbaa
    if (s.size() != 7 && s.size() != 9) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
      const char ch = s[i];
      const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = (v << 4) | std::uint32_t(d);
    }
    if (s.size() == 9) return fromRGBA(v);
    return Color(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 255);
  }
  if (s.compare(0, 3, "rgb") != 0) return std::nullopt;   // no other form remains

  static const std::regex rgba(R"(rgba\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+|\d?\.\d+)\s*\))");
  static const std::regex rgb(R"(rgb\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\))");
  std::smatch m;
  bool withAlpha = std::regex_match(s, m, rgba);
  if (withAlpha || std::regex_match(s, m, rgb)) {
    // Each channel keeps the low eight bits of its number; stoi throws for numbers beyond an int.
    Color c(std::uint8_t(std::stoi(m[1].str())), std::uint8_t(std::stoi(m[2].str())),
            std::uint8_t(std::stoi(m[3].str())), 255);
    if (withAlpha) {
      double x = parseAlpha(m[4].str());
      double whole = std::trunc(x);
      double alpha = (whole == 0 || whole == 1) ? x * 255 : x;
      alpha = std::clamp(alpha, 0.0, 255.0);
      c.a = std::uint8_t(alpha);
    }
    return c;
  }
  return std::nullopt;
}

Color Color::parse(std::string_view text) {
  if (auto c = tryParse(text)) return *c;
  throw std::invalid_argument(std::string(text));
}

std::ostream& operator<<(std::ostream& os, const Color& c) {
  for (const auto& [name, value] : Color::names())
    if (value == c) return os << name;
  if (c.a == 255) return os << "rgb(" << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
  return os << "rgba(" << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ',' << c.a / 255.0 << ')';
}

std::string Color::toString() const {
  std::ostringstream s;
  s << *this;
  return s.str();
}

std::string Color::toHexString() const {
  static const char digits[] = "0123456789abcdef";
  std::string s = "#";
  auto put = [&](std::uint8_t v) { s += digits[v >> 4]; s += digits[v & 15]; };
  put(r); put(g); put(b);
  if (a != 255) put(a);
  return s;
}

ColorHexWriter operator<<(std::ostream& os, Color::HexManip) { return {os}; }
std::ostream& operator<<(ColorHexWriter w, const Color& c) { return w.os << c.toHexString(); }

std::istream& operator>>(std::istream& is, Color& c) {
  std::string word;
  if (is >> word) c = Color::parse(word);
  return is;
}

Color Color::grey(const Color& c, double factor) {
  Hsl h(c);
  h.saturation = 0;
  h.lightness *= factor;
  return h.toColor();
}

Color Color::multiply(const Color& o) const noexcept {
  return Color(std::uint8_t((r * o.r) >> 8), std::uint8_t((g * o.g) >> 8), std::uint8_t((b * o.b) >> 8), sat(a + o.a));
}

Color Color::scale(double f) const noexcept {
  auto one = [f](std::uint8_t v) {
    double p = std::trunc(v * f);
    return std::uint8_t(p >= 0 && p <= 255 ? int(p) : 255);
  };
  return Color(one(r), one(g), one(b), a);
}

Color Color::add(const Color& o) const noexcept {
  return Color(sat(r + o.r), sat(g + o.g), sat(b + o.b), sat(a + o.a));
}

Color Color::screen(const Color& o) const noexcept {
  auto one = [](int c1, int c2) { return std::uint8_t(255 - (((255 - c1) * (255 - c2)) >> 8)); };
  return Color(one(r, o.r), one(g, o.g), one(b, o.b), sat(a + o.a));
}

Color Color::overlay(const Color& o) const noexcept {
  auto one = [](int c1, int c2) {
    int v = c2 >= 128 ? 255 - (255 - c2) * (255 - c1) / 128 : (c1 * c2) >> 7;
    return sat(v < 0 ? 0 : v);
  };
  return Color(one(r, o.r), one(g, o.g), one(b, o.b), sat(a + o.a));
}

Hsl::Hsl(const Color& c) noexcept : alpha(c.a) {
  double R = c.r / 255.0, G = c.g / 255.0, B = c.b / 255.0;
  double mx = std::max({R, G, B}), mn = std::min({R, G, B});
  lightness = (mx + mn) / 2;
  if (mx == mn) return;
  double d = mx - mn;
  double f;
  if (R == mx) f = std::fmod((G - B) / d / 6 + 1, 1.0);
  else if (G == mx) f = (B - R) / d / 6 + 1.0 / 3;
  else f = (R - G) / d / 6 + 2.0 / 3;
  saturation = lightness > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  hue = f * 360;
}

Color Hsl::toColor() const noexcept {
  double L = lightness, S = saturation;
  double q = L >= 0.5 ? L + S - L * S : L * (1 + S);
  double p = 2 * L - q;
  double h = hue / 360;
  auto comp = [&](double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    double v;
    if (6 * t < 1) v = p + (q - p) * 6 * t;
    else if (2 * t < 1) v = q;
    else if (3 * t < 2) v = p + (q - p) * (2.0 / 3 - t) * 6;
    else v = p;
    if (v < 0) v = 0;
    return std::uint8_t(std::min(255.0, v * 255));
  };
  return Color(comp(h + 1.0 / 3), comp(h), comp(h - 1.0 / 3), alpha);
}

Hsl Hsl::adjusted(double brightness, double contrast, double sat, double hueShift) const noexcept {
  Hsl o = *this;
  o.lightness = std::clamp((lightness - 0.5) * (contrast + 1) + 0.5 + brightness, 0.0, 1.0);
  o.saturation = std::clamp(saturation * (sat + 1), 0.0, 1.0);
  o.hue = std::fmod(hueShift * 360 + hue, 360.0);
  return o;
}

const LineStyle& LineStyle::solid() {
  static const LineStyle s;
  return s;
}

const LineStyle& LineStyle::dashed() {
  static const LineStyle s{{1.0, 1.0}, 0, 0, 0};
  return s;
}

} // namespace KVUi

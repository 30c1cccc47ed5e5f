// The number, colour and brush readers of declaration values.
#include <kvui/skin/attribute.h>
#include <kvui/skin/skin.h>

#include <kvlib/text/lexical.h>

#include <limits>
#include <stdexcept>
#include <string_view>

namespace KVUi {
namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One number as [+-]?\d*\.?\d+ followed by an optional "px", from `at`: its text goes to `number`
// and the end of the whole is returned, or npos. A shorter number never helps the match: it would
// stop before a digit or a dot.
std::size_t scanNumber(std::string_view t, std::size_t at, std::string_view& number) {
  const std::size_t start = at, n = t.size();
  if (at < n && (t[at] == '+' || t[at] == '-')) ++at;
  const std::size_t intStart = at;
  while (at < n && isDigit(t[at])) ++at;
  std::size_t end = at > intStart ? at : std::string_view::npos;
  if (at + 1 < n && t[at] == '.' && isDigit(t[at + 1])) {
    at += 2;
    while (at < n && isDigit(t[at])) ++at;
    end = at;
  }
  if (end == std::string_view::npos) return end;
  number = t.substr(start, end - start);
  if (t.compare(end, 2, "px") == 0) end += 2;
  return end;
}

// `count` numbers separated by "/", making up the whole token; read only once all of them match.
bool scanNumbers(std::string_view t, double* values, int count) {
  std::string_view numbers[4];
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (at >= t.size() || t[at] != '/') return false;
      ++at;
    }
    at = scanNumber(t, at, numbers[i]);
    if (at == std::string_view::npos) return false;
  }
  if (at != t.size()) return false;
  for (int i = 0; i < count; ++i) values[i] = KVLib::parseDouble(numbers[i]);
  return true;
}

} // namespace

bool Skin::Context::parseInt(const std::string& token, int& out) {
  // \s*([-+]?\d+)\s*
  std::size_t a = 0, n = token.size();
  while (a < n && isBlank(token[a])) ++a;
  std::size_t b = a;
  if (b < n && (token[b] == '+' || token[b] == '-')) ++b;
  const std::size_t digits = b;
  while (b < n && isDigit(token[b])) ++b;
  if (b == digits) return false;
  for (std::size_t i = b; i < n; ++i)
    if (!isBlank(token[i])) return false;
  const long long v = std::stoll(token.substr(a, b - a));   // std::out_of_range for what no int holds
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) throw std::out_of_range("stoi");
  out = static_cast<int>(v);
  return true;
}

bool Skin::Context::parseCoord(const std::string& token, double& out, bool& relative) {
  double v;
  if (!scanNumbers(token, &v, 1)) return false;
  out = v;
  relative = token.front() == '+' || token.front() == '-';
  return true;
}

bool Skin::Context::parsePoint(const std::string& token, Point& out) {
  double v[2];
  if (!scanNumbers(token, v, 2)) return false;
  out = Point(v[0], v[1]);
  return true;
}

bool Skin::Context::parseInsets(const std::string& token, Point& offset, Point& inset) {
  double v[4];
  if (!scanNumbers(token, v, 4)) return false;
  offset = Point(v[0], v[1]);
  inset = Point(v[2], v[3]);
  return true;
}

bool Skin::Context::parseColor(const std::string& token, Color& out) {
  if (auto c = Color::tryParse(token)) {
    out = *c;
    return true;
  }
  if (token == "none" || token == "transparent") {
    out = Color(255, 255, 255, 0);
    return true;
  }
  return false;
}

bool Skin::Context::parseBrush(const std::string& token, KVLib::Ref<Brush>& out) {
  if (auto it = brushes.find(token); it != brushes.end()) {
    out = it->second;
    return true;
  }
  KVLib::Ref<Bitmap> bitmap;
  Color c;
  // The argument texts run to the token's last ")" (the token is one word of a value).
  auto form = [&](std::string_view name) {
    return token.size() > name.size() + 1 && token.compare(0, name.size(), name) == 0 &&
           token[name.size()] == '(' && token.back() == ')';
  };
  if (form("linear-gradient"))
    out = Skin::parseLinearGradient(token.substr(16, token.size() - 17), token);
  else if (form("radial-gradient"))
    out = Skin::parseRadialGradient(token.substr(16, token.size() - 17), token);
  else if (parse(token, bitmap)) out = bitmap;   // an image paints as its bitmap
  else if (parseColor(token, c)) out = KVLib::Ref<Brush>(new SolidColor(c));
  else return false;
  brushes.emplace(token, out);
  return true;
}

} // namespace KVUi

// The number, colour and brush readers of declaration values.
#include <kvui/skin/attribute.h>
#include <kvui/skin/skin.h>

#include <kvlib/text/lexical.h>

#include <boost/regex.hpp>

namespace KVUi {
namespace {

#define KVUI_SKIN_NUMBER "([+-]?\\d*\\.?\\d+)(?:px)?"

double number(const boost::ssub_match& m) { return KVLib::parseDouble(m.str()); }

} // namespace

bool Skin::Context::parseInt(const std::string& token, int& out) {
  static const boost::regex r("\\s*([-+]?\\d+)\\s*", boost::regex::perl);
  boost::smatch m;
  if (!boost::regex_match(token, m, r)) return false;
  const long long v = std::stoll(m.str(1));   // std::out_of_range for what no int holds
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) throw std::out_of_range("stoi");
  out = static_cast<int>(v);
  return true;
}

bool Skin::Context::parseCoord(const std::string& token, double& out, bool& relative) {
  static const boost::regex r(KVUI_SKIN_NUMBER, boost::regex::perl);
  boost::smatch m;
  if (!boost::regex_match(token, m, r)) return false;
  out = number(m[1]);
  relative = token.front() == '+' || token.front() == '-';
  return true;
}

bool Skin::Context::parsePoint(const std::string& token, Point& out) {
  static const boost::regex r(KVUI_SKIN_NUMBER "/" KVUI_SKIN_NUMBER, boost::regex::perl);
  boost::smatch m;
  if (!boost::regex_match(token, m, r)) return false;
  out = Point(number(m[1]), number(m[2]));
  return true;
}

bool Skin::Context::parseInsets(const std::string& token, Point& offset, Point& inset) {
  static const boost::regex r(KVUI_SKIN_NUMBER "/" KVUI_SKIN_NUMBER "/" KVUI_SKIN_NUMBER "/" KVUI_SKIN_NUMBER,
                              boost::regex::perl);
  boost::smatch m;
  if (!boost::regex_match(token, m, r)) return false;
  offset = Point(number(m[1]), number(m[2]));
  inset = Point(number(m[3]), number(m[4]));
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

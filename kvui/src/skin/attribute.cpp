#include <kvui/skin/attribute.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace KVUi {

Skin::Attribute::Klass Skin::Attribute::kindOf(std::uint8_t type) {
  // Read as a signed byte, as the types are stored.
  const auto t = static_cast<std::int8_t>(type);
  if (t < 0 || t > styleFlags) throw std::invalid_argument("type");
  if (t <= fontVariations) return Klass::font;
  switch (t) {
  case color: case colorBrush: case lineWidth: case lineStyle: return Klass::frame;
  case fillColor: case fillBrush: case borderRadius: return Klass::fill;
  case weight: case styleFlags: return Klass::other;
  default: break;
  }
  if (t <= inverse) return Klass::background;
  return Klass::position;
}

std::ostream& operator<<(std::ostream& os, const Align& a) {
  static const std::pair<std::uint32_t, const char*> words[] = {
      {Align::Top, "top"}, {Align::Left, "left"}, {Align::Right, "right"}, {Align::Bottom, "bottom"},
      {Align::Center, "center"}, {Align::Middle, "middle"}, {Align::Pack, "pack"},
      {Align::Justified, "justified"}, {Align::Row, "row"}};
  bool first = true;
  for (const auto& [bit, word] : words) {
    if (!(a.flags & bit)) continue;
    if (!first) os << ' ';
    os << word;
    first = false;
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const StyleFlags& f) {
  static const std::pair<std::uint32_t, const char*> words[] = {
      {StyleFlags::Lowercase, "lowercase"}, {StyleFlags::Uppercase, "uppercase"},
      {StyleFlags::EditOnDoubleClick, "doubleclick"}, {StyleFlags::EditOnShiftClick, "shift"}};
  bool first = true;
  for (const auto& [bit, word] : words) {
    if (!(f.flags & bit)) continue;
    if (!first) os << ' ';
    os << word;
    first = false;
  }
  return os;
}

std::string pointText(const Point& p) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%f/%f", double(p.x), double(p.y));
  return buf;
}

Align toAlign(const TextAlignment& t) noexcept {
  static const std::uint32_t vertical[] = {Align::Top, Align::Middle, Align::Bottom};
  static const std::uint32_t horizontal[] = {Align::Left, Align::Center, Align::Right, Align::Justified};
  Align a;
  if (t.vertical < 3) a.flags |= vertical[t.vertical];
  if (t.horizontal < 4) a.flags |= horizontal[t.horizontal];
  return a;
}

std::string pseudoClassText(std::uint8_t set) {
  static const std::pair<std::uint8_t, const char*> names[] = {
      {Over, "over"}, {Active, "active"}, {FirstChild, "first-child"}, {LastChild, "last-child"},
      {Bidirectional, "bidirectional"}, {Horizontal, "horizontal"}, {Vertical, "vertical"}};
  std::string out;
  for (const auto& [bit, name] : names) {
    if (!(set & bit)) continue;
    if (!out.empty()) out += ':';
    out += name;
  }
  return out;
}

std::string describe(const Background* b) { return b ? b->describe() : "<null>"; }
std::string describe(const Font* f) { return f ? f->description() : "<null>"; }

std::string toString(const QueriedValue& v) {
  struct Visitor {
    std::string operator()(double d) const {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%f", d);
      return buf;
    }
    std::string operator()(const LineStyle& l) const { return l == LineStyle::solid() ? "solid" : "dashed"; }
    std::string operator()(const KVLib::Ref<Background>& b) const { return describe(b.get()); }
    std::string operator()(const KVLib::Ref<Brush>& b) const { return describe(b.get()); }
    std::string operator()(const KVLib::Ref<Font>& f) const { return describe(f.get()); }
    std::string operator()(const Color& c) const {
      std::ostringstream os;
      os << c;
      return os.str();
    }
    std::string operator()(const Point& p) const { return pointText(p); }
    std::string operator()(const Align& a) const {
      std::ostringstream os;
      os << a;
      return os.str();
    }
    std::string operator()(int i) const { return std::to_string(i); }
    std::string operator()(const TextAlignment& t) const { return (*this)(toAlign(t)); }
    std::string operator()(const StyleFlags& f) const {
      std::ostringstream os;
      os << f;
      return os.str();
    }
  };
  if (v.valueless_by_exception()) throw std::bad_variant_access();
  return std::visit(Visitor{}, v);
}

} // namespace KVUi

// Declaration values: variables and the properties read so far.
#include "content.h"

#include <kvui/skin/attribute.h>

#include <boost/regex.hpp>

#include <stdexcept>
#include <string>

namespace KVUi {

std::string Skin::Attribute::resolveVariable(const std::string& token, const Skin::Context& context) {
  static const boost::regex reference("var\\(--(\\w+)\\)", boost::regex::perl);
  if (token.find("var(") == std::string::npos) return token;
  std::string out;
  auto last = token.cbegin();
  for (boost::sregex_iterator it(token.begin(), token.end(), reference), end; it != end; ++it) {
    const auto name = (*it).str(1);
    const std::string* value = nullptr;
    if (auto v = context.variables.find(name); v != context.variables.end()) value = &v->second;
    for (std::size_t i = 0; !value && i < context.imports.size(); ++i) {
      const auto& vars = context.imports[i]->context()->variables;
      if (auto v = vars.find(name); v != vars.end()) value = &v->second;
    }
    if (!value) throw std::runtime_error("Unknown variable:" + name);
    out.append(last, (*it)[0].first);
    out += *value;
    last = (*it)[0].second;
  }
  out.append(last, token.cend());
  return out;
}

Align Skin::Attribute::parseAlign(const std::string& token) {
  struct Word {
    const char* text;
    std::uint32_t set, clear;
  };
  static const Word words[] = {
      {"left", 0x1, 0x6}, {"center", 0x2, 0x5}, {"right", 0x4, 0x3}, {"top", 0x8, 0x30},
      {"middle", 0x10, 0x28}, {"bottom", 0x20, 0x18}, {"pack", 0x40, 0}, {"fixed", 0x80, 0},
      {"minimal", 0x100, 0}, {"justified", 0x200, 0}, {"column", 0x200, 0}, {"row", 0x400, 0}};
  Align a;
  std::size_t from = 0;
  for (;;) {
    const auto blank = token.find(' ', from);
    const auto word = token.substr(from, blank - from);
    for (const auto& w : words)
      if (word == w.text) a.flags = (a.flags | w.set) & ~w.clear;
    if (blank == std::string::npos) return a;
    from = blank + 1;
  }
}

void Skin::Attribute::parse(Skin::Context& context, const std::string& property, std::vector<std::string> tokens,
                            std::vector<std::unique_ptr<Attribute>>& out) {
  if (property.size() > 2 && property.compare(0, 2, "--") == 0) {
    const auto name = property.substr(2);
    if (tokens.size() != 1) throw std::runtime_error("Syntax error: variable must be singular: " + name);
    context.defineVariable(name, tokens.front());
    return;
  }
  for (auto& t : tokens) t = resolveVariable(t, context);
  auto add = [&out](auto attribute) { out.push_back(std::move(attribute)); };
  auto marker = [&](Klass k) { add(std::make_unique<AttributeImpl<Klass>>(inherit, k)); };
  using BrushAttribute = AttributeImpl<KVLib::Ref<Brush>>;

  if (property == "font") {
    std::string faceName;
    std::uint32_t face = 0;
    static const std::pair<const char*, std::uint32_t> faces[] = {
        {"bold", 0x2}, {"italic", 0x4}, {"strikethrough", 0x10}, {"small-caps", 0x20}, {"all-caps", 0x40},
        {"uppercase", 0x40}, {"no-caps", 0x80}, {"lowercase", 0x80}, {"light", 0x100}, {"thin", 0x200}};
    for (const auto& t : tokens) {
      KVLib::Ref<Brush> b;
      bool isBrush = false;
      try {
        isBrush = context.parseBrush(t, b);
      } catch (...) {
        if (t.rfind("url(", 0) != 0) throw;   // a font file named by url(...) is no image
      }
      if (isBrush) {
        add(std::make_unique<BrushAttribute>(fontBrush, b));
        continue;
      }
      double v;
      bool rel;
      if (Context::parseCoord(t, v, rel)) {
        add(std::make_unique<CoordAttribute>(fontSize, v, rel));
        continue;
      }
      if (t == "inherit") {
        marker(Klass::font);
        continue;
      }
      bool word = false;
      for (const auto& [w, bit] : faces)
        if (t == w) {
          face |= bit;
          word = true;
        }
      if (!word) faceName = t;
    }
    if (!faceName.empty()) {
      const auto a = faceName.find_first_not_of('"');
      faceName = a == std::string::npos ? std::string() : faceName.substr(a);
      faceName.erase(faceName.find_last_not_of('"') + 1);
      if (!faceName.empty()) add(std::make_unique<AttributeImpl<std::string>>(fontName, faceName));
    }
    if (face) add(std::make_unique<AttributeImpl<Font::Face>>(fontFace, static_cast<Font::Face>(face)));
  } else if (property == "font-variation-settings") {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> settings;
    for (const auto& t : tokens) {
      std::size_t i = 0;
      const bool quoted = !t.empty() && t[0] == '\'';
      if (quoted) i = 1;
      if (t.size() < i + 4) throw std::out_of_range("Invalid variation");
      std::uint32_t tag = 0;
      for (int k = 0; k < 4; ++k) tag = (tag << 8) | static_cast<unsigned char>(t[i + k]);
      i += 4;
      if (quoted) {
        if (i >= t.size()) throw std::out_of_range("Invalid variation");
        if (t[i] != '\'') throw std::invalid_argument("Invalid variation");
        ++i;
      }
      if (i >= t.size()) throw std::out_of_range("Invalid variation");
      if (t[i] != '=') throw std::invalid_argument("Invalid variation");
      const auto rest = t.substr(i + 1);
      if (rest.find_first_of("0123456789") == std::string::npos || rest.find_first_of('-') < rest.find_first_of("0123456789"))
        throw std::invalid_argument("Invalid variation");
      const unsigned long v = std::stoul(rest);   // leading blanks and trailing text allowed
      if (v > 0xFFFFFFFFul) throw std::out_of_range("Invalid variation");
      settings.emplace_back(tag, static_cast<std::uint32_t>(v));
    }
    add(std::make_unique<AttributeImpl<std::vector<std::pair<std::uint32_t, std::uint32_t>>>>(fontVariations,
                                                                                            std::move(settings)));
  } else if (property == "frame") {
    LineStyle line;
    bool styled = false;
    for (const auto& t : tokens) {
      KVLib::Ref<Brush> b;
      double v;
      bool rel;
      if (context.parseBrush(t, b)) add(std::make_unique<BrushAttribute>(colorBrush, b));
      else if (Context::parseCoord(t, v, rel)) add(std::make_unique<CoordAttribute>(lineWidth, v, rel));
      else if (t == "inherit") marker(Klass::frame);
      else if (t == "round") { line.cap = 1; styled = true; }
      else if (t == "square") { line.cap = 2; styled = true; }
      else if (t == "dashed") { line.dashes = {1, 1}; styled = true; }
      else if (t == "dashed-long") { line.dashes = {3, 3}; styled = true; }
      else if (t == "solid") { line = LineStyle(); styled = true; }
      else if (t.rfind("dashed-", 0) == 0) {
        const auto rest = t.substr(7);
        const auto dash = rest.find('-');
        const double a = std::stod(rest.substr(0, dash));
        const double b2 = dash == std::string::npos ? a : std::stod(rest.substr(dash + 1));
        line.dashes = {a, b2};
        styled = true;
      }
    }
    if (styled) add(std::make_unique<AttributeImpl<LineStyle>>(lineStyle, line));
  } else if (property == "fill") {
    for (const auto& t : tokens) {
      KVLib::Ref<Brush> b;
      if (context.parseBrush(t, b)) add(std::make_unique<BrushAttribute>(fillBrush, b));
      else if (t == "inherit") marker(Klass::fill);
    }
  } else if (property == "border-radius") {
    for (const auto& t : tokens) {
      Point p;
      double v;
      bool rel;
      if (Context::parsePoint(t, p)) add(std::make_unique<AttributeImpl<Point>>(borderRadius, p));
      else if (Context::parseCoord(t, v, rel)) add(std::make_unique<AttributeImpl<Point>>(borderRadius, Point(v, v)));
    }
  } else if (property == "position") {
    Align align;
    for (const auto& t : tokens) {
      Point a, b;
      double v;
      bool rel;
      if (Context::parseCoord(t, v, rel)) add(std::make_unique<CoordAttribute>(spacing, v, false));
      else if (Context::parseInsets(t, a, b)) {
        add(std::make_unique<AttributeImpl<Point>>(offset, a));
        add(std::make_unique<AttributeImpl<Point>>(inset, b));
      } else if (Context::parsePoint(t, a)) add(std::make_unique<AttributeImpl<Point>>(inset, a));
      else if (t == "inherit") marker(Klass::position);
      else align.flags |= parseAlign(t).flags;
    }
    if (align.flags) add(std::make_unique<AttributeImpl<Align>>(alignment, align));
  } else if (property == "weight") {
    for (const auto& t : tokens) {
      int v;
      if (Context::parseInt(t, v)) add(std::make_unique<AttributeImpl<int>>(weight, v));
    }
  } else if (property == "background") {
    Outline edges;
    static const std::pair<const char*, std::uint8_t> outlines[] = {
        {"outline", 15}, {"outline-left", 1}, {"outline-right", 2}, {"outline-top", 4}, {"outline-bottom", 8}};
    for (const auto& t : tokens) {
      KVLib::Ref<Brush> b;
      Point p;
      if (t == "none" || t == "transparent") {
        add(std::make_unique<BackgroundAttribute>(BackgroundValue(KVLib::Ref<Background>(&NoBackground::instance()))));
      } else if (KVLib::Ref<Background> bg; context.parseBackground(t, bg)) {
        add(std::make_unique<BackgroundAttribute>(BackgroundValue(bg)));
      } else if (t == "inherit") {
        marker(Klass::background);
      } else if (t == "layer") add(std::make_unique<AttributeImpl<bool>>(layer, true));
      else if (t == "hslide") add(std::make_unique<AttributeImpl<bool>>(hslide, true));
      else if (t == "vslide") add(std::make_unique<AttributeImpl<bool>>(vslide, true));
      else if (t == "inverse") add(std::make_unique<AttributeImpl<bool>>(inverse, true));
      else if (Context::parsePoint(t, p)) add(std::make_unique<AttributeImpl<Point>>(backgroundSize, p));
      else
        for (const auto& [w, bits] : outlines)
          if (t == w) edges.edges |= bits;
    }
    if (edges.edges) add(std::make_unique<AttributeImpl<Outline>>(outline, edges));
  }

  if (property == "content")
    add(std::make_unique<BackgroundAttribute>(BackgroundValue(SkinContent::generator(SkinContent::text(tokens)))));

  if (property == "style") {
    static const std::pair<const char*, std::uint32_t> words[] = {
        {"doubleclick", StyleFlags::EditOnDoubleClick}, {"shift", StyleFlags::EditOnShiftClick},
        {"lowercase", StyleFlags::Lowercase}, {"uppercase", StyleFlags::Uppercase}};
    StyleFlags flags;
    for (const auto& t : tokens)
      for (const auto& [w, bit] : words)
        if (t == w) flags.flags += bit;
    if (flags.flags) out.push_back(std::make_unique<AttributeImpl<StyleFlags>>(styleFlags, flags));
  }
}

} // namespace KVUi

// Inspection of styling: the structure dump, the print walk that writes every style query as XML,
// the info text of one component and the details of what it read.
#include <kvui/components/component.h>
#include <kvui/skin/inspect.h>
#include <kvui/skin/lookup.h>
#include <kvui/skin/style.h>

#include <kvlib/io/filestream.h>
#include <kvlib/io/textstream.h>
#include <kvlib/xml/writer.h>

#include <optional>
#include <sstream>

namespace KVUi {
namespace {

namespace Gen = KVLib::XML::Gen;

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string classText(std::uint16_t classes) {
  std::string out;
  for (auto h : StyleSelector::classList(classes)) out += StyleSelector::className(h) + " ";
  return out;
}

void dump(std::ostream& out, const Component& c, int depth) {
  for (int i = 0; i < depth; ++i) out << '\t';
  out << '<' << escape(c.nameOf());
  if (c.classSet().handle()) out << " class=\"" << escape(classText(c.classSet().handle())) << '"';
  if (const auto& id = c.StyleSelector::id(); !id.empty()) out << " id=\"" << escape(id) << '"';
  if (!c.hasChildren()) {
    out << "/>\n";
    return;
  }
  out << ">\n";
  for (const auto& child : c.children()) dump(out, *child, depth + 1);
  for (int i = 0; i < depth; ++i) out << '\t';
  out << "</" << escape(c.nameOf()) << ">\n";
}

// The path above a component, its level appended for the call and removed again.
struct Inspected {
  Skin::Path path;
  Inspected(Component& c, Component* root) : path(Skin::buildSelectorPath(root)) {
    path.push_back(Skin::Element::forComponent(root, c));
  }
};

Component* rootOf(Component& c, Component* root) {
  if (!root && c.isAttached()) return c.parent();
  return root;
}

// ---- print ----

class PrintStyle final : public Skin::StyleImpl {
public:
  PrintStyle(const StyleImpl* parent, std::shared_ptr<Skin::Context> ctx, const Skin::Path& path, Component* c,
             KVLib::XML::ContentHandler& writer, const Gen::PrefixMapping& ns)
      : StyleImpl(parent, std::move(ctx), path, path.size(), c), m_writer(writer), m_ns(ns) {
    const auto& level = path.back();
    std::vector<Gen::AttributeItem> attributes;
    if (level.classes()) attributes.push_back({"class", classText(level.classes())});
    if (level.id()) attributes.push_back({"id", StyleNames::text(StyleNames::IdTable, level.id())});
    std::string name = StyleNames::text(StyleNames::TypeTable, level.type());
    if (name.empty()) name = c ? "component" : "element";
    m_element.emplace(m_writer, Gen::Namespace(m_ns), std::move(name), attributes);
  }

  bool color(Color&, const Color&, std::uint16_t s) const override { return query("color", s); }
  bool colorBrush(BrushRef&, const BrushRef&, std::uint16_t s) const override { return brushQuery("colorBrush", s); }
  bool fillColor(Color&, const Color&, std::uint16_t s) const override { return query("fillColor", s); }
  bool fillBrush(BrushRef&, const BrushRef&, std::uint16_t s) const override { return brushQuery("fillBrush", s); }
  bool lineWidth(double&, double, std::uint16_t s) const override { return query("lineWidth", s); }
  bool lineStyle(LineStyle&, const LineStyle&, std::uint16_t s) const override { return query("lineStyle", s); }
  bool background(BackgroundRef&, const BackgroundRef&, std::uint16_t s) const override {
    return brushQuery("background", s);
  }
  bool fontColor(Color&, const Color&, std::uint16_t s) const override { return query("fontColor", s); }
  bool fontBrush(BrushRef&, const BrushRef&, std::uint16_t s) const override { return brushQuery("fontBrush", s); }
  bool font(FontRef&, const FontRef&, std::uint16_t s) const override { return query("font", s); }
  bool inset(Point&, const Point&, std::uint16_t s) const override { return query("inset", s); }
  bool offset(Point&, const Point&, std::uint16_t s) const override { return query("offset", s); }
  bool alignment(Align&, Align, std::uint16_t s) const override { return query("alignment", s); }
  bool spacing(double&, double, std::uint16_t s) const override { return query("spacing", s); }
  bool styleFlags(StyleFlags&, StyleFlags, std::uint16_t s) const override { return query("styleFlags", s); }
  bool weight(int&, int, std::uint16_t s) const override { return query("weight", s); }
  bool textAlign(TextAlignment&, TextAlignment, std::uint16_t s) const override { return query("textAlign", s); }
  bool changed() const noexcept override { return false; }

  // The base's destructor never throws, and an override may not be laxer: the element is
  // closed here, where a writer's failure is dropped rather than ending the program.
  ~PrintStyle() noexcept override {
    try {
      m_element.reset();
    } catch (...) {
    }
  }

protected:
  std::unique_ptr<StyleImpl> makeChild(Component* c) const override {
    return std::make_unique<PrintStyle>(this, context(), path(), c, m_writer, m_ns);
  }

private:
  bool write(const char* name, std::uint8_t state) const {
    std::vector<Gen::AttributeItem> attributes;
    if (state != 0) attributes.push_back({"psuedoClass", pseudoClassText(state)});
    Gen::Element e(m_writer, Gen::Namespace(m_ns), name, attributes);
    return false;
  }
  bool query(const char* name, std::uint16_t state) const { return write(name, std::uint8_t(state & 0xff)); }
  bool brushQuery(const char* name, std::uint16_t state) const {
    return write(name, (state & Style::singleState) ? std::uint8_t(state & 0xff) : 0);
  }

  KVLib::XML::ContentHandler& m_writer;
  const Gen::PrefixMapping& m_ns;
  std::optional<Gen::Element> m_element;
};

// ---- details ----

class Collect final : public Skin::StyleImpl {
public:
  Collect(const StyleImpl* parent, std::shared_ptr<Skin::Context> ctx, const Skin::Path& path, Component* c,
          std::vector<Skin::Details>& out)
      : StyleImpl(parent, std::move(ctx), path, path.size(), c), m_out(out), m_index(out.size()) {
    Skin::Details d;
    d.selector = Skin::selectorText(path.back());
    out.push_back(std::move(d));
    for (const auto& m : matches()) {
      auto& rules = m_out[m_index].rules;
      m_rules.emplace(m.rule, rules.size());
      Skin::RuleDetails r = describe(*m.rule);
      for (const auto& sel : m.rule->selectors)
        if (Skin::matches(sel, path)) r.selector = trimmed(sel.text);
      rules.push_back(std::move(r));
    }
  }

  void found(const Skin::Rule& rule, const Skin::Attribute&, std::uint8_t) const override {
    auto& rules = m_out[m_index].rules;
    auto it = m_rules.find(&rule);
    if (it == m_rules.end()) {
      it = m_rules.emplace(&rule, rules.size()).first;
      rules.push_back(describe(rule));
    }
    if (m_current) {
      m_current->answered = true;
      rules[it->second].properties.insert(m_current->property);
    }
  }

#define KVUI_COLLECT(T, name, D, property)                                           \
  bool name(T& out, D def, std::uint16_t s) const override {                       \
    Query q(*this, property, s);                                                   \
    const bool r = StyleImpl::name(out, def, s);                                   \
    q.done(QueriedValue(out));                                                     \
    return r;                                                                      \
  }
  KVUI_COLLECT(Color, color, const Color&, "frame")
  KVUI_COLLECT(BrushRef, colorBrush, const BrushRef&, "frame")
  KVUI_COLLECT(double, lineWidth, double, "frame")
  KVUI_COLLECT(LineStyle, lineStyle, const LineStyle&, "frame")
  KVUI_COLLECT(Color, fillColor, const Color&, "fill")
  KVUI_COLLECT(BrushRef, fillBrush, const BrushRef&, "fill")
  KVUI_COLLECT(BackgroundRef, background, const BackgroundRef&, "background")
  KVUI_COLLECT(Color, fontColor, const Color&, "font")
  KVUI_COLLECT(BrushRef, fontBrush, const BrushRef&, "font")
  KVUI_COLLECT(FontRef, font, const FontRef&, "font")
  KVUI_COLLECT(Point, inset, const Point&, "position")
  KVUI_COLLECT(Point, offset, const Point&, "position")
  KVUI_COLLECT(Align, alignment, Align, "position")
  KVUI_COLLECT(double, spacing, double, "position")
  KVUI_COLLECT(TextAlignment, textAlign, TextAlignment, "position")
  KVUI_COLLECT(StyleFlags, styleFlags, StyleFlags, "style")
  KVUI_COLLECT(int, weight, int, "weight")
#undef KVUI_COLLECT

protected:
  std::unique_ptr<StyleImpl> makeChild(Component* c) const override {
    return std::make_unique<Collect>(this, context(), path(), c, m_out);
  }

private:
  struct Record {
    std::string property;
    std::uint8_t state;
    bool answered = false;
  };
  // A query opened on this style; queries made inside another one count for the outer one.
  struct Query {
    const Collect& style;
    Record record;
    bool outer;
    Query(const Collect& s, const char* property, std::uint16_t state)
        : style(s), record{property, std::uint8_t(state & 0xff)}, outer(!s.m_current) {
      if (outer) style.m_current = &record;
    }
    void done(const QueriedValue& value) {
      if (!outer) return;
      style.m_current = nullptr;
      outer = false;
      if (!record.answered) {
        std::string text;
        try {
          text = toString(value);
        } catch (const std::exception&) {
        }
        style.m_out[style.m_index].defaults[record.state].emplace(record.property, std::move(text));
      }
    }
    ~Query() {
      if (outer) style.m_current = nullptr;
    }
  };

  static Skin::RuleDetails describe(const Skin::Rule& rule) {
    Skin::RuleDetails r;
    r.source = rule.source ? *rule.source : std::string();
    r.line = rule.line;
    r.text = rule.text;
    return r;
  }

  std::vector<Skin::Details>& m_out;
  std::size_t m_index;
  mutable std::unordered_map<const Skin::Rule*, std::size_t> m_rules;
  mutable Record* m_current = nullptr;
};

} // namespace

std::string Skin::selectorText(const Element& e) {
  std::string out = StyleNames::text(StyleNames::TypeTable, e.type());
  if (e.id()) out += "#" + StyleNames::text(StyleNames::IdTable, e.id());
  for (auto h : StyleSelector::classList(e.classes())) out += "." + StyleSelector::className(h);
  return out;
}

DumpStructure::DumpStructure(const Component* root, std::string_view fileName) {
  if (!root) return;
  KVLib::IO::FileOutStream file(fileName);
  KVLib::IO::ucoutstream out(file, true);
  out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  dump(out, *root, 0);
  out.flush();
  file.close();
}

void Skin::print(Component& component, std::ostream& out, bool flag) {
  (void)flag;   // no generation context exists to carry it
  KVLib::XML::XMLWriter writer(out);
  Gen::Document document(writer);
  Gen::PrefixMapping ns(writer, "", "");
  const std::uint32_t s = stamp(component);
  Path path;
  path.reserve(40);
  // The print walk: the component matched as a root, each level's style open over its children.
  struct Walk {
    Skin& skin;
    Path& path;
    KVLib::XML::XMLWriter& writer;
    const Gen::PrefixMapping& ns;
    std::uint32_t stamp;
    void visit(Component& c, Component* parent, const StyleImpl* parentStyle) {
      const std::size_t size = path.size();
      path.push_back(Element::forComponent(parent, c));
      struct Truncate {
        Path& p;
        std::size_t n;
        ~Truncate() { p.erase(p.begin() + static_cast<std::ptrdiff_t>(n), p.end()); }
      } truncate{path, size};
      PrintStyle style(parentStyle, skin.context(), path, &c, writer, ns);
      c.applyStyle(style);
      if (style.anyMatches()) c.setSkinStamp(stamp);
      const auto children = c.children();
      for (const auto& child : children) visit(*child, &c, &style);
    }
  } walk{*this, path, writer, ns, s};
  walk.visit(component, nullptr, nullptr);
}

std::string Skin::info(Component& component, Component* root) {
  const auto widths = Font::WidthCache::create();
  root = rootOf(component, root);
  Inspected at(component, root);
  StyleImpl style(nullptr, m_context, at.path, at.path.size(), &component);
  std::ostringstream out;
  out << selectorText(at.path.back()) << ":\n\n";
  for (const auto& m : style.matches())
    out << "> " << (m.rule->source ? *m.rule->source : std::string()) << ":" << m.rule->line << ":\n"
        << m.rule->text << "\n\n";
  return out.str();
}

std::vector<Skin::Details> Skin::details(Component& component, Component* root) {
  const auto widths = Font::WidthCache::create();
  root = rootOf(component, root);
  Inspected at(component, root);
  std::vector<Details> out;
  Collect style(nullptr, m_context, at.path, &component, out);
  if (!style.matches().empty()) {
    component.applyStyle(style);
    component.setSkinStamp(stamp(component));
  }
  return out;
}

} // namespace KVUi

// The style interface and its skin implementation: readers over the attribute lookup, the font
// cache, background composition and the traversal to children and sub-elements.
#include <kvui/graphics/backgrounds.h>
#include <kvui/skin/lookup.h>
#include <kvui/skin/style.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/stream.h>
#include <kvlib/log/logger.h>
#include <kvlib/url/url.h>

#include <boost/regex.hpp>

#include <algorithm>
#include <chrono>

namespace KVUi {

// ---- Style: pens and the by-value forms ----

Style::BrushRef Style::brush(const BrushRef& def, std::uint16_t state) const {
  BrushRef v;
  colorBrush(v, def, state);
  return v;
}

bool Style::applyPen(Pen& out, const Pen& def, std::uint16_t state) const {
  // Style and width hold one value, not one per state. They are read for the state asked for only
  // when singleState is set, else for the normal state 0; the brush gets the full request.
  const std::uint16_t plainState = (state & singleState) ? (state & 0xff) : 0;
  bool changed = colorBrush(out.brush, def.brush, state);
  // The |= is deliberate in effect: a || would skip the remaining reads once one part had changed.
  changed |= lineStyle(out.style, def.style, plainState);
  changed |= lineWidth(out.width, def.width, plainState);
  return changed;
}

Pen Style::pen(const Pen& def, std::uint16_t state) const {
  Pen p = Pen::defaultPen();
  applyPen(p, def, state);
  return p;
}

void Style::element(const Callback& callback, std::string_view type, std::string_view id, std::string_view cls,
                    std::uint8_t pseudo) const {
  // An empty class name gives an empty list, not a list that holds an empty name.
  std::vector<std::string> classes;
  if (!cls.empty()) classes.emplace_back(cls);
  element(callback, type, id, classes, pseudo);
}

// Each expansion defines a by-value form that lets the by-reference reader fill a local. The start
// value matters only where the reader leaves its output alone, so a caller gets the reader's
// result either way.
#define KVUI_BY_VALUE(T, name, start, D)                                 \
  T Style::name##Value(D def, std::uint16_t state) const {               \
    T v = start;                                                         \
    name(v, def, state);                                                 \
    return v;                                                            \
  }
KVUI_BY_VALUE(Color, color, Color(255, 255, 255, 255), const Color&)
KVUI_BY_VALUE(Style::BrushRef, colorBrush, {}, const BrushRef&)
KVUI_BY_VALUE(Color, fillColor, Color(255, 255, 255, 255), const Color&)
KVUI_BY_VALUE(Style::BrushRef, fillBrush, {}, const BrushRef&)
KVUI_BY_VALUE(double, lineWidth, 0.0, double)
KVUI_BY_VALUE(LineStyle, lineStyle, {}, const LineStyle&)
KVUI_BY_VALUE(Style::BackgroundRef, background, {}, const BackgroundRef&)
KVUI_BY_VALUE(Color, fontColor, Color(255, 255, 255, 255), const Color&)
KVUI_BY_VALUE(Style::BrushRef, fontBrush, {}, const BrushRef&)
KVUI_BY_VALUE(Style::FontRef, font, {}, const FontRef&)
KVUI_BY_VALUE(Point, inset, Point(0, 0), const Point&)
KVUI_BY_VALUE(Point, offset, Point(0, 0), const Point&)
KVUI_BY_VALUE(Align, alignment, {}, Align)
KVUI_BY_VALUE(double, spacing, 0.0, double)
KVUI_BY_VALUE(StyleFlags, styleFlags, {}, StyleFlags)
KVUI_BY_VALUE(int, weight, 0, int)
KVUI_BY_VALUE(TextAlignment, textAlign, {}, TextAlignment)
#undef KVUI_BY_VALUE

bool Style::textAlign(std::uint8_t& vertical, std::uint8_t& horizontal, std::uint16_t state) const {
  // The caller's current values serve as both default and output, and they are written back only
  // when the reader reports a change.
  TextAlignment t{vertical, horizontal};
  if (!textAlign(t, t, state)) return false;
  vertical = t.vertical;
  horizontal = t.horizontal;
  return true;
}

std::uint8_t Style::horizontalTextAlign(std::uint8_t def, std::uint16_t state) const {
  // The vertical 1 is a filler, as only the horizontal half is returned. The reader's result can
  // be ignored: without a change t still holds def.
  TextAlignment t{1, def};
  textAlign(t, t, state);
  return t.horizontal;
}

std::uint8_t Style::verticalTextAlign(std::uint8_t def, std::uint16_t state) const {
  TextAlignment t{def, 1};
  textAlign(t, t, state);
  return t.vertical;
}

// ---- StyleImpl ----

Skin::StyleImpl::StyleImpl(const StyleImpl* parent, std::shared_ptr<Context> context, const Path& path,
                           std::size_t level, Component* component)
    : m_parent(parent), m_context(std::move(context)), m_path(&path), m_level(level), m_component(component) {
  // A full-length path can use the list matchRules returns directly. A shorter one needs a copy in
  // m_own, because prefix and own end with this block and m_matches must not point into them. The
  // path is held by address, so it has to outlive the style.
  if (level == path.size()) {
    m_matches = &m_context->matchRules(path, m_own);
  } else {
    // The rule list of the path up to this level (a temporary ancestor style).
    const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(level));
    Matches own;
    m_own = m_context->matchRules(prefix, own);
    m_matches = &m_own;
  }
}

// Ancestors count too: a style without rules of its own is still reported as matched when one
// above it has some.
bool Skin::StyleImpl::anyMatches() const noexcept {
  for (const StyleImpl* s = this; s; s = s->m_parent)
    if (!s->matches().empty()) return true;
  return false;
}

// Turns a request into the states to look up. With singleState | 1, multi-state mode gives {1} and
// the other mode {0, 1}, where 0 serves as the fallback. Without a single state these become {0,
// 1, 2} and {0}. Bits beyond the low two also prevent a single request.
PseudoClassSet Skin::StyleImpl::stateSet(std::uint16_t state) const {
  const std::uint8_t low = state & 0xff;
  const bool single = (state >> 8) != 0 && (low & ~0x03u) == 0;
  if (m_multiState) {
    if (single) return PseudoClassSet(static_cast<PsuedoClass>(low));
    PseudoClassSet all(PsuedoClass(0), Over);
    all.set(Active);
    return all;
  }
  if (single) return PseudoClassSet(PsuedoClass(0), static_cast<PsuedoClass>(low));
  return PseudoClassSet(PsuedoClass(0));
}

// Returns null when nothing is found. The callers cast the result to the value type that belongs
// to the attribute type without a check, so the constant and the cast must be changed together.
const Skin::Attribute* Skin::StyleImpl::plain(std::uint8_t type, std::uint16_t state, bool climb) const {
  const PseudoClassSet states(static_cast<PsuedoClass>(state & 0xff));
  return SkinLookup::find(*this, type, states, Attribute::kindOf(type), climb);
}

bool Skin::StyleImpl::brushOf(std::uint8_t type, BrushRef& out, const BrushRef& def, std::uint16_t state) const {
  const auto states = stateSet(state);
  SkinLookup::BrushTable table;
  SkinLookup::collectBrushes(*this, type, states, table);
  BrushRef v;
  // With brushes for 0 and 1 and state 1 asked for, the brush of 1 is taken. A table of one entry
  // or none goes to reduce, which also gets the default.
  if (!m_multiState && table.size() > 1) {
    // One state is painted at a time: the highest state asked for that has a brush.
    for (std::uint8_t s : {2, 1, 0})
      if (auto it = table.find(s); it != table.end()) {
        v = it->second;
        break;
      }
  } else {
    v = SkinLookup::reduce(std::move(table), states, def);
  }
  return store(out, v);
}

// Three sources in rising order: def, the colour attribute, then the colour of the matching brush.
// The brush is read with an empty default, so that a null result means there is none.
bool Skin::StyleImpl::colorOf(std::uint8_t colorType, std::uint8_t brushType, Color& out, const Color& def,
                              std::uint16_t state) const {
  const auto* a = plain(colorType, state);
  Color v = a ? static_cast<const AttributeImpl<Color>*>(a)->value : def;
  // A brush of the same state wins; reading it marks nothing, only the colour counts.
  const bool was = m_changed;
  BrushRef b;
  brushOf(brushType, b, {}, std::uint16_t((state & 0xff) | singleState));
  m_changed = was;
  if (b) v = b->color();
  return store(out, v);
}

// The sum applies to whichever base is used, the attribute or the default. With no attribute, a
// default of 1 and a sum of 2, the result is 3.
bool Skin::StyleImpl::number(std::uint8_t type, double& out, double def, std::uint16_t state) const {
  double sum = 0;
  const auto* a = SkinLookup::findNumber(*this, type, PseudoClassSet(static_cast<PsuedoClass>(state & 0xff)), sum);
  return store(out, (a ? a->value : def) + sum);
}

bool Skin::StyleImpl::point(std::uint8_t type, Point& out, const Point& def, std::uint16_t state) const {
  const auto* a = plain(type, state);
  const Point v = a ? static_cast<const AttributeImpl<Point>*>(a)->value : def;
  // An equal value leaves both out and m_changed alone, so the result tells whether the caller's
  // value moved.
  if (v.x == out.x && v.y == out.y) return false;
  out = v;
  m_changed = true;
  return true;
}

bool Skin::StyleImpl::color(Color& out, const Color& def, std::uint16_t state) const {
  return colorOf(Attribute::color, Attribute::colorBrush, out, def, state);
}
bool Skin::StyleImpl::colorBrush(BrushRef& out, const BrushRef& def, std::uint16_t state) const {
  return brushOf(Attribute::colorBrush, out, def, state);
}
bool Skin::StyleImpl::fillColor(Color& out, const Color& def, std::uint16_t state) const {
  return colorOf(Attribute::fillColor, Attribute::fillBrush, out, def, state);
}
bool Skin::StyleImpl::fillBrush(BrushRef& out, const BrushRef& def, std::uint16_t state) const {
  return brushOf(Attribute::fillBrush, out, def, state);
}
bool Skin::StyleImpl::fontColor(Color& out, const Color& def, std::uint16_t state) const {
  return colorOf(Attribute::fontColor, Attribute::fontBrush, out, def, state);
}
bool Skin::StyleImpl::fontBrush(BrushRef& out, const BrushRef& def, std::uint16_t state) const {
  return brushOf(Attribute::fontBrush, out, def, state);
}
bool Skin::StyleImpl::lineWidth(double& out, double def, std::uint16_t state) const {
  return number(Attribute::lineWidth, out, def, state);
}
bool Skin::StyleImpl::spacing(double& out, double def, std::uint16_t state) const {
  return number(Attribute::spacing, out, def, state);
}
bool Skin::StyleImpl::lineStyle(LineStyle& out, const LineStyle& def, std::uint16_t state) const {
  const auto* a = plain(Attribute::lineStyle, state);
  return store(out, a ? static_cast<const AttributeImpl<LineStyle>*>(a)->value : def);
}
bool Skin::StyleImpl::inset(Point& out, const Point& def, std::uint16_t state) const {
  return point(Attribute::inset, out, def, state);
}
bool Skin::StyleImpl::offset(Point& out, const Point& def, std::uint16_t state) const {
  return point(Attribute::offset, out, def, state);
}
bool Skin::StyleImpl::alignment(Align& out, Align def, std::uint16_t state) const {
  const auto* a = plain(Attribute::alignment, state);
  return store(out, a ? static_cast<const AttributeImpl<Align>*>(a)->value : def);
}
bool Skin::StyleImpl::weight(int& out, int def, std::uint16_t state) const {
  const auto* a = plain(Attribute::weight, state);
  return store(out, a ? static_cast<const AttributeImpl<int>*>(a)->value : def);
}

bool Skin::StyleImpl::styleFlags(StyleFlags& out, StyleFlags def, std::uint16_t state) const {
  constexpr std::uint32_t skinned = StyleFlags::EditOnDoubleClick | StyleFlags::EditOnShiftClick | StyleFlags::Lowercase;
  const auto* a = plain(Attribute::styleFlags, state);
  m_changed = true;   // every read counts as a change of the style, whatever it finds
  if (!a) return store(out, def);
  const std::uint32_t v = static_cast<const AttributeImpl<StyleFlags>*>(a)->value.flags;
  // The skin decides only the three flags in the mask, and can clear them as well: a default with
  // Lowercase loses it when the attribute lacks it. All other flags come from the default.
  return store(out, StyleFlags{(v & skinned) | (def.flags & ~skinned)});
}

// Goes through the alignment attribute, so both forms read the same declaration, and maps the
// flags back to numbers: horizontal 0 left, 1 centre, 2 right, 3 justified; vertical 0 top, 1
// middle, 2 bottom.
bool Skin::StyleImpl::textAlign(TextAlignment& out, TextAlignment def, std::uint16_t state) const {
  Align read = toAlign(out);
  if (!alignment(read, toAlign(def), state)) return false;
  TextAlignment back;
  // The order settles combined flags: Justified beats Left, which beats Right, and none of them
  // means centre.
  back.horizontal = (read.flags & Align::Justified) ? 3 : (read.flags & Align::Left) ? 0 : (read.flags & Align::Right) ? 2 : 1;
  back.vertical = (read.flags & Align::Bottom) ? 2 : (read.flags & Align::Middle) ? 1 : 0;
  // Compared again as numbers, because different flags can map to the same pair. The caller should
  // hear of a change only if the pair differs.
  const bool changed = back.vertical != out.vertical || back.horizontal != out.horizontal;
  out = back;
  return changed;
}

// Looks up size, face name, face flags and variations separately, so they may come from different
// rules. Zero or empty stands for "not given".
bool Skin::StyleImpl::font(FontRef& out, const FontRef& def, std::uint16_t state) const {
  using Variations = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  double size = 0;
  number(Attribute::fontSize, size, 0.0, state);
  const auto* name = plain(Attribute::fontName, state);
  const auto* face = plain(Attribute::fontFace, state);
  const auto* vars = plain(Attribute::fontVariations, state);
  const std::string faceText = name ? static_cast<const AttributeImpl<std::string>*>(name)->value : std::string();
  const std::uint32_t flags = face ? std::uint32_t(static_cast<const AttributeImpl<Font::Face>*>(face)->value) : 0u;
  const Variations variations = vars ? static_cast<const AttributeImpl<Variations>*>(vars)->value : Variations();
  // One given part is enough to leave def out altogether. The missing parts are then not taken
  // from def: Context::font fills an empty face and a zero size from the stock font.
  const bool any = size != 0.0 || !faceText.empty() || flags != 0 || !variations.empty();
  if (any) m_changed = true;
  const FontRef v = any ? m_context->font(faceText, size, flags, variations) : def;
  return store(out, v);
}

// ---- Backgrounds ----

bool Skin::StyleImpl::background(BackgroundRef& out, const BackgroundRef& def, std::uint16_t state) const {
  // Collects the backgrounds of the states asked for, builds one chain of wrappers for each state,
  // and then reduces the chains to a single background.
  const auto states = stateSet(state);
  SkinLookup::Backgrounds in;
  SkinLookup::collectBackgrounds(*this, states, in);
  // restyle may return a replacement for this style; null or the same object keeps the collected
  // one.
  for (auto& [s, b] : in.list)
    if (auto r = b->restyle(*this); r && r != b) b = std::move(r);

  const std::uint8_t low = state & 0xff;
  // True when the set holds one state and the request names a state other than normal. The loop
  // can then return as soon as it has that state's chain.
  const bool singleAsked = states.size() == 1 && low != 0;
  const bool savedMulti = m_multiState;
  struct Restore {
    const StyleImpl& s;
    bool multi;
    ~Restore() { s.m_multiState = multi; }
  } restore{*this, savedMulti};
  // While a chain is built, pen lookups must yield the brush of one state and not one that covers
  // several. The guard brings the old mode back even if a lookup throws.
  m_multiState = false;

  std::unordered_map<std::uint8_t, BackgroundRef> results;
  for (std::uint8_t s : {2, 1, 0}) {
    const auto key = static_cast<PsuedoClass>(s);
    if (!states.test(key)) continue;
    // Bit 1 stacks all backgrounds of the state, bits 2 and 4 add a sliding wrapper with true or
    // false, and bit 8 adds the inverse animation.
    const std::uint8_t flags = in.flags.contains(key) ? in.flags.at(key) : 0;
    BackgroundRef chain;
    bool layered = false;
    if (flags & 1) {
      std::vector<BackgroundRef> layers;
      for (auto [it, end] = in.list.equal_range(s); it != end; ++it) layers.push_back(it->second);
      chain = BackgroundRef(new LayeredBackground(std::move(layers)));
      layered = true;
    } else if (auto it = in.list.find(s); it != in.list.end()) {
      chain = it->second;
    }

    Point radii(0, 0);
    {
      // The radii are asked for with this state alone in the set, without the step to the normal
      // state that pen and size take below.
      const PseudoClassSet only(key);
      if (const auto* a = SkinLookup::find(*this, Attribute::borderRadius, only, Attribute::Klass::background))
        radii = static_cast<const AttributeImpl<Point>*>(a)->value;
    }
    // The pen and the size of this state, else of the normal state when it is asked for too.
    auto firstWith = [&](auto& map) -> std::optional<PsuedoClass> {
      if (map.contains(key)) return key;
      if (states.test(PsuedoClass(0)) && map.contains(PsuedoClass(0))) return PsuedoClass(0);
      return std::nullopt;
    };
    std::optional<Pen> pen;
    std::uint8_t sides = 0;
    if (auto ps = firstWith(in.outline)) {
      Pen p = Pen::defaultPen();
      // Reading the pen is only a step in building the background, so the change it may record is
      // taken back; the final store decides.
      const bool was = m_changed;
      // Uses the state in which the outline was found: if only state 0 has one, the chain for
      // state 2 gets the pen of state 0.
      applyPen(p, Pen::defaultPen(), std::uint16_t(std::uint8_t(*ps) | singleState));
      m_changed = was;
      sides = in.outline.at(*ps).edges;
      // A pen without width adds no frame.
      if (p.width > 0) pen = std::move(p);
    }
    std::optional<Point> minimum;
    if (auto ss = firstWith(in.size)) minimum = in.size.at(*ss);

    // From here on each wrapper encloses the chain built so far: sliding, inverse animation,
    // frame, rounding, size. Changing the order changes the result, as the rounding now takes in
    // the frame and the minimum size takes in both.
    if (flags & 4) chain = BackgroundRef(new SlidingBackground(chain, false));
    if (flags & 2) chain = BackgroundRef(new SlidingBackground(chain, true));
    if (flags & 8) chain = BackgroundRef(new InverseAnimationBackground(chain));
    if (pen) {
      // A layered chain is a new object on every read. The frame cache is keyed by the inner
      // object's address and could never find it again, so the frame is made directly.
      if (layered) chain = BackgroundRef(new FrameBackground(*pen, chain, sides));
      else chain = m_context->frameBackground(*pen, chain, sides);
    }
    if (radii.x != 0 || radii.y != 0) chain = m_context->roundedBackground(chain, radii);
    if (minimum) {
      // The larger value wins on each axis: a minimum of 20 x 10 and a natural size of 16 x 24
      // give 20 x 24. Without a chain a transparent fill carries the size.
      const Size natural = chain ? chain->preferredSize() : Size();
      const Size size(std::max(minimum->x, natural.w), std::max(minimum->y, natural.h));
      chain = BackgroundRef(new SizedBackground(chain ? chain : BackgroundRef(SolidColor::transparent()), size));
    }

    // When this is the only state with a background, its chain answers the whole request. Chains
    // already built for higher states, for example from an outline alone, are dropped.
    if (in.withBackground.size() == 1 && in.withBackground.test(key)) {
      m_multiState = savedMulti;
      return store(out, chain ? chain : def);
    }
    if (chain) {
      if (singleAsked && s == low) {
        m_multiState = savedMulti;
        return store(out, chain);
      }
      results.emplace(s, std::move(chain));
    }
  }
  // Restored here and not left to the guard, because the choice below depends on the caller's
  // mode.
  m_multiState = savedMulti;

  BackgroundRef v;
  if (results.empty()) v = def;
  else if (results.size() == 1) v = results.begin()->second;
  else if (states.size() == 1) {
    auto it = results.find(low);
    v = it == results.end() ? def : it->second;
  } else {
    const auto& first = results.begin()->second;
    // States that share one object need no mapper. The frame and rounding caches help here, since
    // equal wrappers around the same inner background come back as the same object.
    if (std::all_of(results.begin(), results.end(), [&](const auto& e) { return e.second == first; })) v = first;
    else if (m_multiState) v = BackgroundRef(new BackgroundMapper(std::move(results)));
    else
      for (std::uint8_t s : {2, 1, 0})
        if (auto it = results.find(s); it != results.end()) {
          v = it->second;
          break;
        }
  }
  return store(out, v);
}

// ---- Traversal ----

namespace {

// The walk's path grows by one level for the call and shrinks back, also on an exception.
struct Level {
  Skin::Path& path;
  std::size_t size;
  // The size is taken before the push, so the destructor knows the length to return to.
  Level(Skin::Path& p, Skin::Element e) : path(p), size(p.size()) { path.push_back(std::move(e)); }
  ~Level() { path.erase(path.begin() + static_cast<std::ptrdiff_t>(size), path.end()); }
};

} // namespace

// The path must already hold the child's element: its full length becomes the child's level, which
// lets the constructor match the path without copying a prefix.
std::unique_ptr<Skin::StyleImpl> Skin::StyleImpl::makeChild(Component* component) const {
  return std::make_unique<StyleImpl>(this, m_context, *m_path, m_path->size(), component);
}

void Skin::StyleImpl::with(const Callback& callback, Component& c) const {
  // The path is the walk's, shared by every style of it; this style only lends it on.
  Level level(const_cast<Path&>(*m_path), Element::forComponent(m_component, c));
  // Created after the level and so destroyed before it, which keeps the path complete for the
  // style's whole life. The style lives only for the callback, which must not keep a reference to
  // it.
  const auto style = makeChild(&c);
  callback(*style);
}

// For a part without a component of its own: the element is built from names, and the child's
// component is null.
void Skin::StyleImpl::element(const Callback& callback, std::string_view type, std::string_view id,
                              const std::vector<std::string>& classes, std::uint8_t pseudo) const {
  Level level(const_cast<Path&>(*m_path), Element::fromNames(type, id, classes, pseudo));
  const auto style = makeChild(nullptr);
  callback(*style);
}

// ---- Context caches ----

KVLib::Ref<Font> Skin::Context::font(const std::string& face, double size, std::uint32_t flags,
                                     const std::vector<std::pair<std::uint32_t, std::uint32_t>>& variations) {
  std::vector<Font::Variation> wanted;
  for (const auto& [tag, value] : variations) wanted.push_back({tag, value});
  // Extracts the address from a form such as url("fonts/a.ttf"); the key is then fonts/a.ttf, so
  // spellings with and without quotes share their entries. Any other face text is its own key.
  static const boost::regex urlFace("url\\(\"?\\s*([^,)\"]+)\\s*\"?\\)", boost::regex::perl);
  boost::smatch m;
  const bool isUrl = boost::regex_search(face, m, urlFace);
  const std::string key = isUrl ? m.str(1) : face;

  // One key can hold several fonts that differ in size, flags or variations. Only an exact match
  // of all three is returned as it is.
  auto [first, last] = fonts.equal_range(key);
  if (first != last) {
    for (auto it = first; it != last; ++it) {
      const Font& f = *it->second;
      if (f.size() == size && f.flags() == flags && f.variations() == wanted) return it->second;
    }
    // A known face at a new size is derived, neither counted nor timed.
    auto derived = first->second->derive(size, flags, wanted);
    fonts.emplace(key, derived);
    return derived;
  }

  const auto start = std::chrono::steady_clock::now();
  KVLib::Ref<Font> made;
  if (isUrl) {
    // A font file that cannot be read or opened ends in an exception. The stock font stands in
    // only for family names.
    ++fontLoads;
    // A font file is read like a skin source: a regular file or a resource, of bounded size.
    const std::string bytes = readSkinSource(resolve(key));
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    made = KVLib::Ref<Font>(new Font(in, size, flags, wanted));
  } else {
    Font* stock = Font::stock(0);
    const double s = size == 0 ? stock->size() : size;
    // Tries the families of a list such as "A|B|C" from left to right and keeps the first that can
    // be built. An empty first entry means the stock face.
    std::size_t from = 0;
    for (;;) {
      const auto bar = face.find('|', from);
      std::string family = face.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
      if (family.empty() && from == 0) family = stock->face();
      // Counts attempts, not successes; fontFails counts those that threw.
      ++fontLoads;
      try {
        made = KVLib::Ref<Font>(new Font(family, s, flags, wanted));
        break;
      } catch (const std::exception&) {
        ++fontFails;
      }
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    if (!made) {
      KVLib::Logger::root().log(KVLib::Logger::ERROR, "Could not resolve font '{}'", face);
      made = stock->derive(s, flags, wanted);
    }
  }
  // Stored under the whole key even when the stock font stood in. The next request for that face
  // finds it and neither retries the families nor logs the error again.
  fonts.emplace(key, made);
  fontLoadTime += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  return made;
}

// A frame is reused only for the same inner object, pen and outline. The entry also holds a
// reference to the inner background; that keeps its address, the key, from being reused by another
// object. Frames without an inner background share the null key.
KVLib::Ref<FrameBackground> Skin::Context::frameBackground(const Pen& pen, const KVLib::Ref<Background>& inner,
                                                           std::uint8_t outline) {
  auto [first, last] = frameBackgrounds.equal_range(inner.get());
  for (auto it = first; it != last; ++it)
    if (it->second.outline == outline && it->second.pen == pen) return it->second.frame;
  KVLib::Ref<FrameBackground> made(new FrameBackground(pen, inner, outline));
  frameBackgrounds.emplace(inner.get(), FrameEntry{outline, pen, inner, made});
  return made;
}

// Works like the frame cache, with the radii compared exactly; here too the entry keeps the inner
// background alive for its key.
KVLib::Ref<RoundedBackground> Skin::Context::roundedBackground(const KVLib::Ref<Background>& inner, Point radii) {
  auto [first, last] = roundedBackgrounds.equal_range(inner.get());
  for (auto it = first; it != last; ++it)
    if (it->second.radii.x == radii.x && it->second.radii.y == radii.y) return it->second.rounded;
  KVLib::Ref<RoundedBackground> made(new RoundedBackground(inner, radii));
  roundedBackgrounds.emplace(inner.get(), RoundedEntry{radii, inner, made});
  return made;
}

} // namespace KVUi

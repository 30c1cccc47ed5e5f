// Fonts over pango and fontconfig: family matching in the anchor's configuration, metrics from the
// font's tables through harfbuzz, one-line measurement, the width cache.
#include "platform/cairo/font_impl.h"

#include <kvui/graphics/background.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/error.h>
#include <kvui/types/hash.h>

#include <kvlib/text/utf.h>

#include <fontconfig/fontconfig.h>
#include <harfbuzz/hb-ot.h>
#include <pango/pangofc-fontmap.h>

#include <array>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace KVUi {

namespace {
constexpr const char* kFile = "kvui/src/platform/cairo/platformfont.cpp";

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 may be, so each byte
  // passes through unsigned char.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// These names ask for a role and not for a family. makeImpl requests sans-serif for them and
// accepts whichever family comes back.
bool isAlias(const std::string& face) {
  std::string l = lower(face);
  return l == "normal" || l == "system" || l == "symbol";
}

int weightOf(std::uint32_t flags) {
  // With several weight flags set the first match counts: Bold before Thin before Light.
  if (flags & Font::Bold) return 600;
  if (flags & Font::Thin) return 100;
  if (flags & Font::Light) return 300;
  return 400;
}

// The family the configuration gives for a request.
std::string matchFamily(FcConfig* config, const std::string& family, std::uint32_t flags) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weightOf(flags)));
  FcPatternAddInteger(pat, FC_SLANT, (flags & Font::Italic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Fontconfig needs both substitutions, the configuration's rules and then the defaults, before a
  // match is defined.
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  // The match is the closest font available and may be of quite another family, so makeImpl
  // compares the name that is returned.
  FcPattern* match = FcFontMatch(config, pat, &result);
  FcPatternDestroy(pat);
  std::string found;
  FcChar8* name = nullptr;
  // name points into the match, so the text is copied before the pattern is destroyed. An empty
  // result means that nothing was found.
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
    found = reinterpret_cast<const char*>(name);
  if (match) FcPatternDestroy(match);
  return found;
}

std::string tagText(std::uint32_t tag) {
  std::string s(4, ' ');
  // Takes the highest byte first: 0x77676874 becomes "wght".
  for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char((tag >> (8 * (3 - i))) & 0xFF);
  return s;
}

std::unique_ptr<Font::Impl> makeImpl(const std::string& face, double size, std::uint32_t flags,
                                     const std::vector<Font::Variation>& variations) {
  auto* fontMap = static_cast<PangoFontMap*>(D2DSupport::fontMap());
  auto* config = static_cast<FcConfig*>(D2DSupport::fontConfig());
  bool alias = isAlias(face);
  std::string requested = alias ? "sans-serif" : face;
  std::string family = matchFamily(config, requested, flags);
  // A named family must be the one found, apart from upper and lower case; a substitute is an
  // error instead of a silent change. For the aliases any family will do.
  if (family.empty() || (!alias && lower(family) != lower(face)))
    throw std::invalid_argument("Font '" + face + "'does not exist in collection");

  auto impl = std::make_unique<Font::Impl>();
  // Takes a reference of its own, which ~Impl gives back.
  impl->fontMap = PANGO_FONT_MAP(g_object_ref(fontMap));
  impl->family = family;
  impl->desc = pango_font_description_new();
  pango_font_description_set_family(impl->desc, family.c_str());
  // An absolute size is in device units and not in points, so it does not depend on a resolution:
  // 12 becomes 12288.
  pango_font_description_set_absolute_size(impl->desc, size * PANGO_SCALE);
  if (!variations.empty()) {
    // Axis values replace the classic weights: bold is 700 and light 200 on this path.
    std::ostringstream axes;
    bool first = true;
    auto add = [&](const std::string& tag, double v) {
      if (!first) axes << ',';
      first = false;
      axes << tag << '=' << v;
    };
    // Builds a comma-separated list. A variation "wdth" of 80 on a bold font gives
    // "wdth=80,wght=700".
    for (const auto& v : variations) add(tagText(v.tag), double(v.value));
    if (flags & Font::Thin) add("wght", 100);
    if (flags & Font::Light) add("wght", 200);
    if (flags & Font::Bold) add("wght", 700);
    if (flags & Font::Italic) add("ital", 1);
    pango_font_description_set_variations(impl->desc, axes.str().c_str());
  } else {
    pango_font_description_set_weight(impl->desc, PangoWeight(weightOf(flags)));
    pango_font_description_set_style(impl->desc, (flags & Font::Italic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  }

  impl->context = pango_font_map_create_context(fontMap);
  // The same text extent at every scale and on every machine.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  // Unhinted metrics keep advances at their fractional widths; whole-pixel advances would make the
  // extent depend on the scale.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(impl->context, options);
  cairo_font_options_destroy(options);
  // Pango rounds glyph positions by itself as well, so this has to be off too for fractional
  // advances to survive.
  pango_context_set_round_glyph_positions(impl->context, FALSE);

  PangoFont* font = pango_font_map_load_font(fontMap, impl->context, impl->desc);
  if (!font) throw graphics_error(0, kFile, __LINE__, family, "no font loaded");
  // Borrowed from the pango font and valid as long as it lives, so it is not destroyed here and
  // font is released last.
  hb_font_t* hb = pango_font_get_hb_font(font);
  hb_face_t* hbFace = hb_font_get_face(hb);
  hb_font_t* design = hb_font_create(hbFace); // scale = units per em: design units
  // Turns design units into the font's size: at size 12 with 1000 units per em the factor is
  // 0.012, and an ascent of 800 becomes 9.6.
  double scale = size / double(hb_face_get_upem(hbFace));
  auto metric = [&](hb_ot_metrics_tag_t tag) {
    hb_position_t v = 0;
    // Where the font lacks a value harfbuzz supplies an estimate, so the return value needs no
    // check.
    hb_ot_metrics_get_position_with_fallback(design, tag, &v);
    return double(v);
  };
  impl->ascent = std::fabs(metric(HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT)) * scale;
  // Descents are usually stored as negative numbers; the absolute value makes ascent and descent
  // add up in lineHeight. The decoration offsets below keep their sign, which drawLayout relies
  // on.
  impl->descent = std::fabs(metric(HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT)) * scale;
  impl->lineGap = metric(HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP) * scale;
  impl->lineHeight = impl->lineGap + impl->ascent + impl->descent;
  impl->capHeight = metric(HB_OT_METRICS_TAG_CAP_HEIGHT) * scale;
  impl->underlinePosition = metric(HB_OT_METRICS_TAG_UNDERLINE_OFFSET) * scale;
  impl->underlineThickness = metric(HB_OT_METRICS_TAG_UNDERLINE_SIZE) * scale;
  impl->strikePosition = metric(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET) * scale;
  impl->strikeThickness = metric(HB_OT_METRICS_TAG_STRIKEOUT_SIZE) * scale;
  hb_font_destroy(design);
  g_object_unref(font);
  return impl;
}
} // namespace

Font::Impl::~Impl() {
  // The checks cover an Impl that makeImpl gives up half way, when an exception ends it before
  // everything is set.
  if (desc) pango_font_description_free(desc);
  if (context) g_object_unref(context);
  if (fontMap) g_object_unref(fontMap);
}

// Returns a new layout that the caller owns. Small capitals are a font feature set here, while the
// other case changes must already be in the text.
PangoLayout* Font::Impl::layout(const std::string& text, std::uint32_t flags) const {
  PangoLayout* l = pango_layout_new(context);
  pango_layout_set_font_description(l, desc);
  pango_layout_set_text(l, text.data(), int(text.size()));
  if (flags & Font::SmallCaps) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_features_new("smcp"));
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);
  }
  return l;
}

Font::Font(std::unique_ptr<Impl> impl, double size, std::uint32_t flags, std::vector<Variation> variations)
    : m_impl(std::move(impl)), m_face(m_impl->family), m_size(size), m_flags(flags),
      m_variations(std::move(variations)) {}

Font::Font(const std::string& face, double size, std::uint32_t flags, std::vector<Variation> variations)
    : Font(makeImpl(face, size, flags, variations), size, flags, variations) {}

static std::string familyFromStream(KVLib::IO::InStream& stream) {
  const ResourceFontContext::Collection* c = nullptr;
  // The data is handed to the resource fonts first and only the family name is kept; the
  // constructor then looks that name up like any other.
  int status = D2DSupport::resourceFonts()->CreateFontCollection(stream, c);
  if (status != 0 || !c) throw graphics_error(status, kFile, __LINE__, "font collection", "no font in the data");
  return c->family;
}

Font::Font(KVLib::IO::InStream& stream, double size, std::uint32_t flags, std::vector<Variation> variations)
    : Font(makeImpl(familyFromStream(stream), size, flags, variations), size, flags, variations) {}

Font::~Font() = default;

KVLib::Ref<Font> Font::derive(double size, std::uint32_t flags, std::vector<Variation> variations) const {
  return KVLib::Ref<Font>(new Font(m_face, size, flags, std::move(variations)));
}

Font* Font::stock(int n) {
  if (n < 0 || n > 7) throw std::out_of_range("stock font");
  // All eight fonts are created together on the first call. The static table holds a reference to
  // each, so the plain pointer returned stays valid without the caller owning it.
  static const std::array<KVLib::Ref<Font>, 8> table = [] {
    return std::array<KVLib::Ref<Font>, 8>{
        KVLib::Ref<Font>(new Font("system", 12)), KVLib::Ref<Font>(new Font("normal", 18)),
        KVLib::Ref<Font>(new Font("normal", 14)), KVLib::Ref<Font>(new Font("normal", 12)),
        KVLib::Ref<Font>(new Font("normal", 11)), KVLib::Ref<Font>(new Font("normal", 10)),
        KVLib::Ref<Font>(new Font("normal", 9)),  KVLib::Ref<Font>(new Font("symbol", 12))};
  }();
  return table[std::size_t(n)].get();
}

double Font::ascent() const noexcept { return m_impl->ascent; }
double Font::descent() const noexcept { return m_impl->descent; }
double Font::lineGap() const noexcept { return m_impl->lineGap; }
double Font::lineHeight() const noexcept { return m_impl->lineHeight; }
double Font::capHeight() const noexcept { return m_impl->capHeight; }

// A text measured is usually drawn too, and again at each repaint: the measuring layout (no
// width, left aligned) is the one drawing keeps for unwrapped left-aligned text.
Size Font::measureKept(const std::string& text) const {
  // The key holds the text before its case change, so the flags that alter it must be part of the
  // key. Underline and strikethrough do not affect the extent and are masked out.
  const LayoutKey key{text, m_flags & (SmallCaps | AllCaps | NoCaps), -1, 0, 0};
  const LaidText& laid =
      m_impl->layouts.get(m_impl->context, key, [&] { return m_impl->layout(transformText(text, m_flags), m_flags); });
  return {laid.width, laid.height};
}

// Looks in the thread's active width cache first and then in the ones around it. A miss is
// measured and stored in the innermost cache only; with no cache active the kept layouts answer
// directly.
Size Font::measure(const std::string& text) const {
  WidthCache* cache = WidthCache::active();
  if (!cache) return measureKept(text);
  WidthCache::Key key{text.size(), fnv1a64(text), m_flags};
  for (WidthCache* c = cache; c; c = c->previous())
    if (const Size* s = c->find(this, key)) return *s;
  Size s = measureKept(text);
  cache->store(this, key, s);
  return s;
}

Size Font::measureWrapped(const std::string& text, double width) const {
  // Empty text has no width but still takes up one line.
  if (text.empty()) return {0, lineHeight()};
  // The width is stored in pango units, 50.5 as 51712, and the layout below is given the same
  // number, so equal keys mean equal wrapping. A negative width counts as 0.
  const LayoutKey key{text, m_flags & (SmallCaps | AllCaps | NoCaps), int(std::max(0.0, width) * PANGO_SCALE), 0, 0};
  const LaidText& laid = m_impl->layouts.get(m_impl->context, key, [&] {
    PangoLayout* layout = m_impl->layout(transformText(text, m_flags), m_flags);
    pango_layout_set_width(layout, key.width);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    return layout;
  });
  return {laid.width, laid.height};
}

Size Font::sizeOfChars(std::size_t n) const {
  // No characters still give the height of a line, taken from a measured "A".
  if (n == 0) return {0, measure("A").h};
  return measure(std::string(n, 'A'));
}

std::string Font::description() const {
  std::ostringstream s;
  s << m_face << ' ' << m_size;
  static const std::pair<std::uint32_t, const char*> words[] = {{Bold, " bold"},
                                                                {Italic, " italic"},
                                                                {Underline, " underline"},
                                                                {Strikethrough, " strikethrough"},
                                                                {SmallCaps, " small-caps"},
                                                                {AllCaps, " all-caps"},
                                                                {NoCaps, " no-caps"}};
  for (const auto& [bit, word] : words)
    if (m_flags & bit) s << word;
  return s.str();
}

namespace {
// One chain of caches per thread, so a cache does not serve text measured on another thread.
thread_local Font::WidthCache* t_active = nullptr;
}

std::size_t Font::WidthCache::FontHash::operator()(const Font* f) const noexcept { return AddressHash{}(f); }

// Constructing a cache makes it the active one and links it to the one before, so caches nest like
// scopes and must end in reverse order. m_slot keeps the address of this thread's variable for the
// destructor.
Font::WidthCache::WidthCache() : m_slot(&t_active), m_previous(t_active) {
  m_fonts.max_load_factor(1.0f);
  m_fonts.rehash(8);
  t_active = this;
}

Font::WidthCache::~WidthCache() { *m_slot = m_previous; }

Font::WidthCache* Font::WidthCache::active() noexcept { return t_active; }

// Returns null when either the font or the key is unknown. The pointer refers to the stored entry;
// measure copies it at once.
const Size* Font::WidthCache::find(const Font* f, const Key& k) const {
  auto it = m_fonts.find(f);
  if (it == m_fonts.end()) return nullptr;
  auto s = it->second.find(k);
  return s == it->second.end() ? nullptr : &s->second;
}

void Font::WidthCache::store(const Font* f, const Key& k, Size s) {
  auto [it, fresh] = m_fonts.try_emplace(f);
  // The inner table is sized only when the font is new. An entry that already exists for the key
  // is overwritten.
  if (fresh) {
    it->second.max_load_factor(1.0f);
    it->second.rehash(8);
  }
  it->second[k] = s;
}

std::size_t Font::WidthCache::entries() const noexcept {
  std::size_t n = 0;
  for (const auto& [f, sizes] : m_fonts) n += sizes.size();
  return n;
}

std::u16string transformText(std::u16string text, std::uint32_t flags) {
  std::uint32_t cases = flags & (Font::SmallCaps | Font::AllCaps | Font::NoCaps);
  // Acts only when exactly one of AllCaps and NoCaps is set. Together with each other or with
  // SmallCaps they leave the text unchanged.
  if (cases != Font::AllCaps && cases != Font::NoCaps) return text;
  const auto& ct = std::use_facet<std::ctype<wchar_t>>(std::locale());
  // Converts unit by unit under the global locale, so the length never changes; CaretFormat counts
  // on this when it uses one index for shown and stored text.
  for (char16_t& c : text) c = char16_t(cases == Font::AllCaps ? ct.toupper(wchar_t(c)) : ct.tolower(wchar_t(c)));
  return text;
}

std::string transformText(const std::string& utf8, std::uint32_t flags) {
  std::uint32_t cases = flags & (Font::SmallCaps | Font::AllCaps | Font::NoCaps);
  if (cases != Font::AllCaps && cases != Font::NoCaps) return utf8;
  // Goes through UTF-16 so that measured text changes case by the same rule as the text
  // CaretFormat shows.
  std::u16string wide;
  KVLib::appendUtf16(wide, utf8);
  return KVLib::toUtf8(transformText(std::move(wide), flags));
}

TextAttributes::TextAttributes() : font(Font::systemFont()), brush(SolidColor::black()) {}
TextAttributes::TextAttributes(KVLib::Ref<Font> f, KVLib::Ref<Brush> b, Size in)
    : font(std::move(f)), brush(std::move(b)), insets(in) {}
TextAttributes::~TextAttributes() = default;
TextAttributes::TextAttributes(const TextAttributes&) = default;
TextAttributes& TextAttributes::operator=(const TextAttributes&) = default;

} // namespace KVUi

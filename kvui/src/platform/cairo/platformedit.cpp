// Formatted text over a pango layout: run formats become attributes over UTF-8 ranges; glyph runs
// are drawn with the brush of their run format.
#include "platform/cairo/font_impl.h"
#include "platform/cairo/graphics_impl.h"

#include <kvui/graphics/caretformat.h>

#include <kvlib/text/utf.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace KVUi {

struct CaretFormat::Layout {
  PangoLayout* layout = nullptr;
  std::string utf8;
  std::vector<int> offsets;  // UTF-16 index -> UTF-8 byte offset, one past the end included
  ~Layout() {
    if (layout) g_object_unref(layout);
  }
  int toUtf8(std::size_t pos) const { return offsets[std::min(pos, offsets.size() - 1)]; }
  std::size_t toUtf16(int byte) const {
    auto it = std::lower_bound(offsets.begin(), offsets.end(), byte);
    return std::size_t(it - offsets.begin());
  }
};

namespace {
constexpr double kUnlimited = 100000;
constexpr double kCaretWidth = 2;

KVLib::Ref<Font> orSystem(KVLib::Ref<Font> f) { return f ? f : KVLib::Ref<Font>(Font::systemFont()); }

double alignFactor(int a) { return a == 1 ? 0.5 : a == 2 ? 1.0 : 0.0; }

// The byte offset of every UTF-16 unit; the second unit of a surrogate pair maps to its pair's start.
std::vector<int> unitOffsets(const std::u16string& s) {
  std::vector<int> out(s.size() + 1);
  int byte = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out[i] = byte;
    char16_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out[++i] = byte;
      byte += 4;
    } else {
      byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
  }
  out[s.size()] = byte;
  return out;
}
} // namespace

CaretFormat::Impl::Impl(KVLib::Ref<Font> font, KVLib::Ref<Brush> brush)
    : m_font(orSystem(std::move(font))), m_brush(std::move(brush)) {
  m_family = m_font->face();
  m_size = float(m_font->size());
  std::uint32_t f = m_font->flags();
  m_weight = (f & Font::Bold) ? 600 : (f & Font::Thin) ? 100 : (f & Font::Light) ? 300 : 400;
  m_italic = f & Font::Italic;
  m_underline = f & Font::Underline;
  m_strikethrough = f & Font::Strikethrough;
  m_smallCaps = f & Font::SmallCaps;
}

CaretFormat::Impl::Impl() : Impl(KVLib::Ref<Font>(Font::systemFont()), SolidColor::black()) {}

void CaretFormat::Impl::apply(Graphics& g) const {
  if (m_font) g.setFont(m_font.get());
  if (!m_brush) return;
  g.setTextBrush(m_brush);
  if (m_underline || m_strikethrough) g.setFill(m_brush);
}

CaretFormat::CaretFormat(const std::u16string& text, Format format) : m_default(std::move(format)) {
  if (!m_default) m_default = Format(new Impl);
  insert(0, text, 0, text.size(), m_default);
}

CaretFormat::CaretFormat(const std::u16string& text) : CaretFormat(text, Format(new Impl)) {}

CaretFormat::CaretFormat(const CaretFormat& o)
    : m_display(o.m_display), m_text(o.m_text), m_runs(o.m_runs), m_default(o.m_default),
      m_textAlignment(o.m_textAlignment), m_paragraphAlignment(o.m_paragraphAlignment),
      m_wordWrapping(o.m_wordWrapping), m_maxWidth(o.m_maxWidth), m_maxHeight(o.m_maxHeight) {
  rebuild();
}

CaretFormat& CaretFormat::operator=(const CaretFormat& o) {
  if (this == &o) return *this;
  setText(o.m_text);
  m_display = o.m_display;
  copyRuns(o, 0, o.m_text.size(), 0);
  return *this;
}

CaretFormat::~CaretFormat() = default;

void CaretFormat::rebuild() {
  auto next = std::make_unique<Layout>();
  next->utf8 = KVLib::toUtf8(m_display);
  next->offsets = unitOffsets(m_display);
  const Format& base = m_runs.empty() ? m_default : m_runs.front();
  next->layout = pango_layout_new(base->font()->impl().context);
  pango_layout_set_text(next->layout, next->utf8.data(), int(next->utf8.size()));
  pango_layout_set_font_description(next->layout, base->font()->impl().desc);
  PangoAttrList* attrs = pango_attr_list_new();
  for (std::size_t i = 0; i < m_runs.size();) {
    std::size_t j = i;
    while (j < m_runs.size() && m_runs[j] == m_runs[i]) ++j;
    const Impl& f = *m_runs[i];
    auto add = [&](PangoAttribute* a) {
      a->start_index = guint(next->toUtf8(i));
      a->end_index = guint(next->toUtf8(j));
      pango_attr_list_insert(attrs, a);
    };
    add(pango_attr_font_desc_new(f.font()->impl().desc));
    if (f.underline()) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f.strikethrough()) add(pango_attr_strikethrough_new(TRUE));
    if (f.smallCaps()) add(pango_attr_font_features_new("smcp"));
    i = j;
  }
  pango_layout_set_attributes(next->layout, attrs);
  pango_attr_list_unref(attrs);
  if (m_wordWrapping == 2) {
    pango_layout_set_width(next->layout, -1);
  } else {
    pango_layout_set_width(next->layout, int(m_maxWidth * PANGO_SCALE));
    pango_layout_set_wrap(next->layout, m_wordWrapping == 1 ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
  }
  static const PangoAlignment aligns[] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER, PANGO_ALIGN_RIGHT, PANGO_ALIGN_LEFT};
  pango_layout_set_alignment(next->layout, aligns[m_textAlignment]);
  pango_layout_set_justify(next->layout, m_textAlignment == 3);
  m_layout = std::move(next);
}

void CaretFormat::setText(const std::u16string& text) {
  Format f = m_text.empty() ? m_default : m_runs.front();
  m_display.clear();
  m_text.clear();
  m_runs.clear();
  insert(0, text, 0, text.size(), f);
}

void CaretFormat::insert(std::size_t pos, const std::u16string& text, std::size_t first, std::size_t count, Format f) {
  if (!f) f = m_default;
  pos = std::min(pos, m_text.size());
  first = std::min(first, text.size());
  std::u16string units = text.substr(first, count);
  m_display.insert(pos, transformText(units, f->font()->flags()));
  m_text.insert(pos, units);
  m_runs.insert(m_runs.begin() + std::ptrdiff_t(pos), units.size(), f);
  m_default = f;
  rebuild();
}

void CaretFormat::insert(std::size_t pos, const std::u16string& text, std::size_t first, std::size_t count) {
  Format f = m_default;
  if (!m_runs.empty()) f = pos == 0 ? m_runs.front() : m_runs[std::min(pos, m_runs.size()) - 1];
  insert(pos, text, first, count, f);
}

void CaretFormat::erase(std::size_t pos, std::size_t count) {
  pos = std::min(pos, m_text.size());
  count = std::min(count, m_text.size() - pos);
  m_display.erase(pos, count);
  m_text.erase(pos, count);
  m_runs.erase(m_runs.begin() + std::ptrdiff_t(pos), m_runs.begin() + std::ptrdiff_t(pos + count));
  rebuild();
}

void CaretFormat::applyFormat(Format f, std::size_t start, std::size_t end) {
  if (!f) return;
  end = std::min(end, m_runs.size());
  for (std::size_t i = std::min(start, end); i < end; ++i) m_runs[i] = f;
  m_default = f;
  rebuild();
}

void CaretFormat::copyRuns(const CaretFormat& src, std::size_t from, std::size_t to, std::size_t dest) {
  to = std::min(to, src.m_runs.size());
  for (; from < to && dest < m_runs.size(); ++from, ++dest) m_runs[dest] = src.m_runs[from];
  rebuild();
}

CaretFormat::Format CaretFormat::formatAt(std::size_t pos) const {
  if (m_runs.empty()) return m_default;
  return m_runs[std::min(pos, m_runs.size() - 1)];
}

void CaretFormat::setTextAlignment(int a) {
  m_textAlignment = (a >= 0 && a <= 3) ? a : 0;
  rebuild();
}
void CaretFormat::setParagraphAlignment(int a) { m_paragraphAlignment = (a >= 0 && a <= 2) ? a : 0; }
void CaretFormat::setWordWrapping(int w) {
  m_wordWrapping = (w >= 0 && w <= 2) ? w : 0;
  rebuild();
}
void CaretFormat::setMaxSize(double w, double h) {
  m_maxWidth = w > 0 ? w : kUnlimited;
  m_maxHeight = h > 0 ? h : kUnlimited;
  rebuild();
}

std::u16string CaretFormat::substring(std::size_t pos, std::size_t count) const {
  if (pos > m_text.size()) throw std::out_of_range("invalid string position");
  return m_text.substr(pos, count);
}

Size CaretFormat::size() const {
  PangoRectangle logical;
  pango_layout_get_extents(m_layout->layout, nullptr, &logical);
  return {std::ceil(double(logical.width) / PANGO_SCALE), std::ceil(double(logical.height) / PANGO_SCALE)};
}

std::vector<CaretFormat::LineMetrics> CaretFormat::lineMetrics() const {
  std::vector<LineMetrics> out;
  PangoLayoutIter* it = pango_layout_get_iter(m_layout->layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    LineMetrics m;
    std::size_t start = m_layout->toUtf16(line->start_index);
    bool last = !pango_layout_iter_at_last_line(it) ? false : true;
    std::size_t end = m_text.size();
    if (!last) {
      PangoLayoutIter* peek = pango_layout_iter_copy(it);
      pango_layout_iter_next_line(peek);
      end = m_layout->toUtf16(pango_layout_iter_get_line_readonly(peek)->start_index);
      pango_layout_iter_free(peek);
    }
    m.length = end - start;
    m.height = double(logical.height) / PANGO_SCALE;
    m.baseline = double(pango_layout_iter_get_baseline(it) - logical.y) / PANGO_SCALE;
    out.push_back(m);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

std::pair<std::size_t, std::size_t> CaretFormat::lineOf(const std::vector<LineMetrics>& lines, std::size_t pos) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (pos < start + lines[i].length || i + 1 == lines.size()) return {i, start};
    start += lines[i].length;
  }
  return {0, 0};
}

Point CaretFormat::hitTestPosition(std::size_t pos, bool trailing, HitTestMetrics* metrics) const {
  pos = std::min(pos, m_text.size());
  PangoRectangle r;
  pango_layout_index_to_pos(m_layout->layout, m_layout->toUtf8(pos), &r);
  double x = double(r.x) / PANGO_SCALE, y = double(r.y) / PANGO_SCALE, w = double(r.width) / PANGO_SCALE;
  double h = double(r.height) / PANGO_SCALE;
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (metrics) {
    std::size_t next = pos;
    while (next < m_text.size() && m_layout->toUtf8(next) == m_layout->toUtf8(pos)) ++next;
    *metrics = {pos, next - pos, x, y, w, h};
  }
  return {trailing ? x + w : x, y};
}

std::pair<bool, bool> CaretFormat::hitTestPoint(Point p, HitTestMetrics* metrics) const {
  int index = 0, trailing = 0;
  bool inside = pango_layout_xy_to_index(m_layout->layout, int(p.x * PANGO_SCALE), int(p.y * PANGO_SCALE), &index, &trailing);
  std::size_t pos = m_layout->toUtf16(index);
  if (metrics) hitTestPosition(pos, false, metrics);
  return {inside, trailing != 0};
}

std::vector<CaretFormat::HitTestMetrics> CaretFormat::hitTestRange(std::size_t start, std::size_t length, Point origin,
                                                                   std::size_t count) const {
  std::vector<HitTestMetrics> out;
  start = std::min(start, m_text.size());
  std::size_t end = std::min(m_text.size(), start + std::min(length, m_text.size()));
  int b0 = m_layout->toUtf8(start), b1 = m_layout->toUtf8(end);
  PangoLayoutIter* it = pango_layout_get_iter(m_layout->layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    int lineEnd = line->start_index + line->length;
    int from = std::max(b0, line->start_index), to = std::min(b1, lineEnd);
    // An empty range still has a place: the caret's, on its line.
    bool here = from < to || (b0 == b1 && b0 >= line->start_index && b0 <= lineEnd);
    if (!here) continue;
    int* ranges = nullptr;
    int n = 0;
    if (from < to) {
      pango_layout_line_get_x_ranges(line, from, to, &ranges, &n);
    } else {
      int x = 0;
      pango_layout_line_index_to_x(line, from, FALSE, &x);
      ranges = static_cast<int*>(g_malloc(2 * sizeof(int)));
      ranges[0] = ranges[1] = x;
      n = 1;
    }
    for (int i = 0; i < n && out.size() < count; ++i) {
      HitTestMetrics m;
      m.textPosition = m_layout->toUtf16(from);
      m.length = m_layout->toUtf16(to) - m.textPosition;
      m.left = origin.x + double(ranges[2 * i]) / PANGO_SCALE;
      m.width = double(ranges[2 * i + 1] - ranges[2 * i]) / PANGO_SCALE;
      m.top = origin.y + double(logical.y) / PANGO_SCALE;
      m.height = double(logical.height) / PANGO_SCALE;
      out.push_back(m);
    }
    g_free(ranges);
    if (b0 == b1) break;
  } while (out.size() < count && pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

std::vector<CaretFormat::ClusterMetrics> CaretFormat::clusterMetrics() const {
  std::vector<ClusterMetrics> out;
  std::size_t pos = 0;
  while (pos < m_text.size()) {
    Caret c = normalizeCaret({pos, 0}, true, false);
    std::size_t len = std::max<std::size_t>(1, c.trailing);
    PangoRectangle a, b;
    pango_layout_index_to_pos(m_layout->layout, m_layout->toUtf8(c.position), &a);
    pango_layout_index_to_pos(m_layout->layout, m_layout->toUtf8(c.position + len), &b);
    double w = b.y == a.y ? double(b.x - a.x) / PANGO_SCALE : double(a.width) / PANGO_SCALE;
    out.push_back({len, std::fabs(w)});
    pos = c.position + len;
  }
  return out;
}

CaretFormat::Caret CaretFormat::normalizeCaret(Caret c, bool keepTrailing, bool collapseEmpty) const {
  int n = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(m_layout->layout, &n);
  // Log attributes are per character; walk characters in UTF-16 units.
  std::size_t pos = std::min(c.position, m_text.size());
  std::vector<std::size_t> starts;  // UTF-16 start of every character
  for (std::size_t i = 0; i < m_text.size(); ++i) {
    if (i > 0 && m_text[i] >= 0xDC00 && m_text[i] < 0xE000 && m_text[i - 1] >= 0xD800 && m_text[i - 1] < 0xDC00) continue;
    starts.push_back(i);
  }
  starts.push_back(m_text.size());
  std::size_t clusterStart = 0, clusterEnd = m_text.size();
  for (std::size_t k = 0; k < starts.size() && int(k) < n; ++k) {
    if (!attrs[k].is_cursor_position) continue;
    if (starts[k] <= pos) clusterStart = starts[k];
  }
  for (std::size_t k = 0; k < starts.size() && int(k) < n; ++k)
    if (attrs[k].is_cursor_position && starts[k] > clusterStart) {
      clusterEnd = starts[k];
      break;
    }
  Caret out{clusterStart, keepTrailing ? clusterEnd - clusterStart : 0};
  if (collapseEmpty && clusterEnd == clusterStart) out = {clusterStart + out.trailing, 0};
  return out;
}

Rect CaretFormat::caretRect(Caret c, bool selectionEmpty) const {
  HitTestMetrics m;
  Point p = hitTestPosition(c.position + (c.trailing ? c.trailing - 1 : 0), c.trailing != 0, &m);
  double y = p.y;
  if (!selectionEmpty) {
    auto r = hitTestRange(c.position + c.trailing, 0, Point(0, 0));
    if (!r.empty()) y = r.front().top;
  }
  return Rect(p.x - kCaretWidth / 2, y, p.x + kCaretWidth / 2, y + m.height);
}

void CaretFormat::draw(Graphics& g) const { g.drawTextLayoutAt(const_cast<CaretFormat&>(*this), Point(0, 0)); }

// Runs draw with their own font and brushes; decorations are fill rectangles.
static void drawLayout(Graphics& g, const CaretFormat& f, Point origin, double boxHeight) {
  Graphics::Impl& d = g.impl();
  const CaretFormat::Layout& l = f.layout();
  PangoRectangle logical;
  pango_layout_get_extents(l.layout, nullptr, &logical);
  double dy = (boxHeight - double(logical.height) / PANGO_SCALE) * alignFactor(f.paragraphAlignment());
  if (boxHeight >= kUnlimited) dy = 0;
  PangoLayoutIter* it = pango_layout_get_iter(l.layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    if (!run) continue;
    std::size_t unit = l.toUtf16(run->item->offset);
    const CaretFormat::Impl& format = *f.runs().at(std::min(unit, f.runs().size() - 1));
    format.apply(g);
    PangoRectangle ext;
    pango_layout_iter_get_run_extents(it, nullptr, &ext);
    double x = origin.x + double(ext.x) / PANGO_SCALE;
    double y = origin.y + dy + double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
    d.realise(d.text, d.clipBounds, false);
    d.setSource(d.text);
    showGlyphs(d, run->item->analysis.font, run->glyphs, x, y);
    const Font::Impl& fi = format.font()->impl();
    double w = double(ext.width) / PANGO_SCALE;
    if (format.underline())
      g.paintRect(Rect(x, y - fi.underlinePosition, x + w, y - fi.underlinePosition + fi.underlineThickness), Graphics::Fill);
    if (format.strikethrough())
      g.paintRect(Rect(x, y - fi.strikePosition, x + w, y - fi.strikePosition + fi.strikeThickness), Graphics::Fill);
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
}

void Graphics::drawTextLayout(CaretFormat& f, const Rect& r) {
  if (f.runs().empty()) return;
  f.setMaxSize(r.width(), r.height());
  drawLayout(*this, f, r.topLeft(), r.height());
}

void Graphics::drawVerticalTextLayout(CaretFormat& f, const Rect& r) {
  const double c = 6.123233995736766e-17;
  TransformScope turn(*this, Matrix{c, 1, -1, c, r.x2 - r.x2 * c + r.y1, r.y1 - r.x2 - r.y1 * c});
  Size s = r.size();
  drawTextLayout(f, Rect(r.x2, r.y1, r.x2 + s.h, r.y1 + s.w));
}

void Graphics::drawTextLayoutAt(CaretFormat& f, Point origin) {
  if (f.runs().empty()) return;
  drawLayout(*this, f, origin, kUnlimited);
}

EditableCaretFormat::EditableCaretFormat(const std::u16string& text) : EditableCaretFormat(text, Format(new Impl)) {}
EditableCaretFormat::EditableCaretFormat(const std::u16string& text, Format format)
    : CaretFormat(text, std::move(format)), caretFormat(new Impl) {}

std::pair<std::size_t, std::size_t> EditableCaretFormat::selection() const {
  std::size_t end = std::min(caret.position + caret.trailing, m_text.size()), a = std::min(anchor, m_text.size());
  return {std::min(end, a), std::max(end, a)};
}

void EditableCaretFormat::updateCaretFormat() {
  if (m_runs.empty()) {
    caretFormat = m_default;
    return;
  }
  std::size_t end = caret.position + caret.trailing;
  std::size_t i = end == 0 ? 0 : end - 1;
  caretFormat = m_runs[std::min(i, m_runs.size() - 1)];
}

void EditableCaretFormat::setLayoutBox(double w, double h) {
  m_boxWidth = w;
  m_boxHeight = h;
  setMaxSize(w, h);
}

void EditableCaretFormat::takeOver(CaretFormat&& other) {
  int align = m_textAlignment, wrap = m_wordWrapping;
  m_display = std::move(other.m_display);
  m_text = std::move(other.m_text);
  m_runs = std::move(other.m_runs);
  m_default = std::move(other.m_default);
  m_textAlignment = align;
  m_wordWrapping = wrap;
  other.m_display.clear();
  other.m_text.clear();
  other.m_runs.clear();
  setMaxSize(m_boxWidth, m_boxHeight);
}

} // namespace KVUi

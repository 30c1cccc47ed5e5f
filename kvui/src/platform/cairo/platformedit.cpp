// Formatted text over pango layouts, one per paragraph: run formats become attributes over UTF-8
// ranges; an edit inside one paragraph re-lays out only that paragraph and moves the ones below.
// Glyph runs are drawn with the brush of their run format.
#include "platform/cairo/font_impl.h"
#include "platform/cairo/graphics_impl.h"

#include <kvui/graphics/caretformat.h>

#include <kvlib/text/utf.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace KVUi {

// A paragraph holds its line break, so its layout ends in an empty line that the next paragraph's
// first line stands for: that line is never shown, measured or hit. Texts whose paragraphs depend
// on each other (right-to-left ones, aligned without a width) stay in one layout.
struct CaretFormat::Layout {
  // Its layout counts bytes from its own start, so callers add byteStart to an index pango returns
  // and subtract it from one they pass in. Likewise y is added to vertical extents.
  struct Block {
    PangoLayout* layout = nullptr;
    std::size_t start = 0;  // UTF-16 unit of its first character
    int byteStart = 0;      // UTF-8 byte of its first character
    int delim = 0;          // UTF-16 units of its closing line break
    int y = 0, height = -1; // pango units; -1 until laid out
  };
  std::vector<Block> blocks;
  std::string utf8;
  std::vector<int> offsets;            // UTF-16 index -> UTF-8 byte offset, one past the end included
  bool whole = false;                  // one layout for the whole text
  mutable std::size_t placedCount = 0; // blocks from the first with their place known
  // Cleared by layBlock, since new text or formats can move the cursor positions; logAttrs fills
  // the list again on the next request.
  mutable bool attrsValid = false;
  mutable std::vector<PangoLogAttr> attrs;

  Layout() = default;
  // Each block owns one reference to its PangoLayout; a copied list would release the same
  // reference twice.
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  ~Layout() {
    for (Block& b : blocks)
      if (b.layout) g_object_unref(b.layout);
  }
  // Positions past the end give the last entry, the byte length of the text. The table has at
  // least that one entry, even for empty text.
  int toUtf8(std::size_t pos) const { return offsets[std::min(pos, offsets.size() - 1)]; }
  // Finds the first unit at or after the byte. Both halves of a surrogate pair share an offset, so
  // the answer is the first half; a byte inside a character gives the unit after it.
  std::size_t toUtf16(int byte) const {
    auto it = std::lower_bound(offsets.begin(), offsets.end(), byte);
    return std::size_t(it - offsets.begin());
  }
  int byteEnd(std::size_t k) const { return k + 1 < blocks.size() ? blocks[k + 1].byteStart : int(utf8.size()); }

  // Heights and places of the blocks up to the last one (all by default), laying out those that
  // changed.
  void place(std::size_t last = std::size_t(-1)) const {
    // The default wraps to the last block. The subtraction relies on there being at least one
    // block, which rebuild ensures even for empty text.
    last = std::min(last, blocks.size() - 1);
    if (placedCount > last) return;
    // Continues below the last block whose place is known. After an edit in block k the count is
    // at most k, so the blocks above keep their places.
    int y = placedCount ? blocks[placedCount - 1].y + blocks[placedCount - 1].height : 0;
    for (std::size_t k = placedCount; k <= last; ++k) {
      // Places are worked out on demand from const queries, so the cached fields have to be
      // writable here.
      Block& b = const_cast<Block&>(blocks[k]);
      // A block that was only moved by an edit above keeps its height; it gets a new y below
      // without being measured again.
      if (b.height < 0) {
        PangoLayoutIter* it = pango_layout_get_iter(b.layout);
        PangoRectangle logical{};
        do {
          // Leaves logical at the last shown line. For "a\n" pango makes two lines, "a" and an
          // empty one; stopping at the second leaves the bottom of "a" as the height.
          if (b.delim && pango_layout_iter_at_last_line(it)) break;
          pango_layout_iter_get_line_extents(it, nullptr, &logical);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        b.height = logical.y + logical.height;
      }
      b.y = y;
      y += b.height;
    }
    placedCount = last + 1;
  }
  // Searches for the first block that starts past pos and steps back one. With starts 0, 4 and 9,
  // unit 4 gives block 1, and so does unit 8.
  std::size_t blockOfUnit(std::size_t pos) const {
    auto it =
        std::upper_bound(blocks.begin(), blocks.end(), pos, [](std::size_t p, const Block& k) { return p < k.start; });
    return it == blocks.begin() ? 0 : std::size_t(it - blocks.begin()) - 1;
  }
  // The block holding a byte: a byte at a block's start belongs to that block.
  std::size_t blockOfByte(int byte) const {
    auto it =
        std::upper_bound(blocks.begin(), blocks.end(), byte, [](int b, const Block& k) { return b < k.byteStart; });
    return it == blocks.begin() ? 0 : std::size_t(it - blocks.begin()) - 1;
  }
  // Places one block at a time, so paragraphs below the wanted one stay unmeasured. A y above the
  // text gives the first block, one below it the last.
  std::size_t blockOfY(int y) const {
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      place(k);
      if (y < blocks[k].y + blocks[k].height) return k;
    }
    return blocks.size() - 1;
  }
  // pango_layout_index_to_pos over the whole text.
  PangoRectangle indexToPos(int byte) const {
    const std::size_t k = blockOfByte(byte);
    place(k);
    PangoRectangle r;
    pango_layout_index_to_pos(blocks[k].layout, byte - blocks[k].byteStart, &r);
    // Inside a CR LF pango answers an empty rectangle at the top of the layout.
    if (!(blocks[k].delim == 2 && byte == byteEnd(k) - 1)) r.y += blocks[k].y;
    return r;
  }
  // Every shown line in order: f(block, iterator at the line, the line); false stops.
  template <class F>
  void forEachLine(F&& f) const {
    // Because blocks are placed as the walk reaches them, a callback that returns false also
    // spares the layout of the paragraphs after it.
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      place(k);
      const Block& b = blocks[k];
      PangoLayoutIter* it = pango_layout_get_iter(b.layout);
      bool go = true;
      do {
        if (b.delim && pango_layout_iter_at_last_line(it)) break;
        go = f(b, it, pango_layout_iter_get_line_readonly(it));
      } while (go && pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
      if (!go) return;
    }
  }
  // The log attributes of the whole text: each block's characters, the last entry its own.
  const std::vector<PangoLogAttr>& logAttrs() const {
    if (attrsValid) return attrs;
    attrs.clear();
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      int n = 0;
      const PangoLogAttr* a = pango_layout_get_log_attrs_readonly(blocks[k].layout, &n);
      // Pango gives one attribute more than there are characters. That extra one is the same
      // position as the next block's first, so it is dropped: "a\nb" gives 3 - 1 from "a\n" and 2
      // from "b", four entries for three characters.
      if (k + 1 < blocks.size() && n > 0) --n;
      attrs.insert(attrs.end(), a, a + n);
    }
    attrsValid = true;
    return attrs;
  }
};

namespace {
// Stands for a missing width or height. In pango units it is 100000 * 1024 = 102400000, which
// still fits an int; drawLayout takes a box of this height as no box.
constexpr double kUnlimited = 100000;
constexpr double kCaretWidth = 2;

KVLib::Ref<Font> orSystem(KVLib::Ref<Font> f) { return f ? f : KVLib::Ref<Font>(Font::systemFont()); }

// The share of the free height that goes above the text: none for 0, half for 1, all of it for 2.
double alignFactor(int a) { return a == 1 ? 0.5 : a == 2 ? 1.0 : 0.0; }

// The byte offset of every UTF-16 unit; the second unit of a surrogate pair maps to its pair's start.
std::vector<int> unitOffsets(const std::u16string& s) {
  // For "a", U+00E9 and U+1F600 the units are one, one and two, and the table is 0, 1, 3, 3, 7.
  // The last entry is the total length that toUtf8 falls back on.
  std::vector<int> out(s.size() + 1);
  int byte = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out[i] = byte;
    char16_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out[++i] = byte;
      byte += 4;
    } else {
      // A lone surrogate counts three bytes here, the length of the U+FFFD that layoutText puts in
      // its place.
      byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
  }
  out[s.size()] = byte;
  return out;
}

// The text as pango takes it: a surrogate without its other half shows as U+FFFD, so that the
// text stays valid and every unit keeps the bytes unitOffsets gives it.
std::string layoutText(std::u16string s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool high = s[i] >= 0xD800 && s[i] < 0xDC00, low = s[i] >= 0xDC00 && s[i] < 0xE000;
    if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) ++i;
    else if (high || low) s[i] = 0xFFFD;
  }
  return KVLib::toUtf8(s);
}

// Where pango ends a paragraph.
bool isDelimiter(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2029; }

// Holds references into the CaretFormat, so it is good only for the duration of a rebuild or
// relayout. base sets the context and the font description of a layout before the runs add theirs.
struct Settings {
  const std::vector<CaretFormat::Format>& runs;
  const CaretFormat::Format& base;
  int wrapping, alignment;
  double maxWidth;
};

// Creates the layout of block k and overwrites b.layout without releasing what was there, so a
// caller that replaces a layout must unref it first. The start of block k + 1 must already be
// right, since it marks where this block ends.
void layBlock(CaretFormat::Layout& l, std::size_t k, const Settings& s) {
  CaretFormat::Layout::Block& b = l.blocks[k];
  const int bytes = l.byteEnd(k) - b.byteStart;
  const std::size_t end = k + 1 < l.blocks.size() ? l.blocks[k + 1].start : l.offsets.size() - 1;
  b.layout = pango_layout_new(s.base->font()->impl().context);
  pango_layout_set_text(b.layout, l.utf8.data() + b.byteStart, bytes);
  pango_layout_set_font_description(b.layout, s.base->font()->impl().desc);
  PangoAttrList* attrs = pango_attr_list_new();
  // Neighbouring units with equal formats are joined into one range. Runs hold one entry per
  // UTF-16 unit, so i and j are unit indexes and need toUtf8 before pango sees them.
  for (std::size_t i = b.start; i < end && i < s.runs.size();) {
    std::size_t j = i;
    while (j < end && j < s.runs.size() && s.runs[j] == s.runs[i]) ++j;
    const CaretFormat::Impl& f = *s.runs[i];
    auto add = [&](PangoAttribute* a) {
      // Attribute ranges count from the start of this layout's text, not of the whole text. The
      // list takes ownership of the attribute on insertion.
      a->start_index = guint(l.toUtf8(i) - b.byteStart);
      a->end_index = guint(l.toUtf8(j) - b.byteStart);
      pango_attr_list_insert(attrs, a);
    };
    add(pango_attr_font_desc_new(f.font()->impl().desc));
    if (f.underline()) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f.strikethrough()) add(pango_attr_strikethrough_new(TRUE));
    if (f.smallCaps()) add(pango_attr_font_features_new("smcp"));
    i = j;
  }
  pango_layout_set_attributes(b.layout, attrs);
  pango_attr_list_unref(attrs);
  // Mode 2 is one line per paragraph, and -1 tells pango to neither wrap nor limit it. The other
  // modes pass the width in pango units: 200 becomes 204800.
  if (s.wrapping == 2) {
    pango_layout_set_width(b.layout, -1);
  } else {
    pango_layout_set_width(b.layout, int(s.maxWidth * PANGO_SCALE));
    // Mode 1 may break between any two characters; mode 0 breaks at words and splits a word only
    // when it does not fit on a line by itself.
    pango_layout_set_wrap(b.layout, s.wrapping == 1 ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
  }
  // Indexed by the alignment, which setTextAlignment keeps within 0 to 3. Justified text, 3, uses
  // left alignment together with the justify flag below.
  static const PangoAlignment aligns[] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER, PANGO_ALIGN_RIGHT, PANGO_ALIGN_LEFT};
  pango_layout_set_alignment(b.layout, aligns[s.alignment]);
  pango_layout_set_justify(b.layout, s.alignment == 3);
  b.height = -1;
  // The place of this block and of those after it may have changed; place() starts again from the
  // lowest block touched.
  l.placedCount = std::min(l.placedCount, k);
  l.attrsValid = false;
}

// Letters of right-to-left scripts and the marks that open right-to-left text; surrogates stand
// for the planes that hold such scripts.
bool rightToLeft(char16_t c) {
  // Looks at single units, so a high surrogate is judged without its partner. A match that turns
  // out to be harmless costs speed only: the text is kept in one layout.
  return (c >= 0x0590 && c < 0x0900) || (c >= 0xFB1D && c < 0xFE00) || (c >= 0xFE70 && c < 0xFF00) || c == 0x200F ||
         c == 0x202B || c == 0x202E || c == 0x2067 || c == 0x061C || c == 0xD802 || c == 0xD803 || c == 0xD83A ||
         c == 0xD83B;
}
} // namespace

CaretFormat::Impl::Impl(KVLib::Ref<Font> font, KVLib::Ref<Brush> brush)
    : m_font(orSystem(std::move(font))), m_brush(std::move(brush)) {
  // The separate style fields are read from the font once, here. Bold wins over Thin and Thin over
  // Light when several flags are set, the same order as weightOf uses for the font itself.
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
  // A format without a brush leaves the brushes of the graphics as they are.
  if (!m_brush) return;
  g.setTextBrush(m_brush);
  // Decorations are painted as filled rectangles by drawLayout, so they need the text's brush as
  // the fill as well.
  if (m_underline || m_strikethrough) g.setFill(m_brush);
}

CaretFormat::CaretFormat(const std::u16string& text, Format format) : m_default(std::move(format)) {
  // insert reads the font of the format it gets, so the default must exist before the first call.
  // That insert also creates the first layout, as relayout finds none and rebuilds.
  if (!m_default) m_default = Format(new Impl);
  insert(0, text, 0, text.size(), m_default);
}

CaretFormat::CaretFormat(const std::u16string& text) : CaretFormat(text, Format(new Impl)) {}

CaretFormat::CaretFormat(const CaretFormat& o)
    : m_display(o.m_display), m_text(o.m_text), m_runs(o.m_runs), m_default(o.m_default),
      m_textAlignment(o.m_textAlignment), m_paragraphAlignment(o.m_paragraphAlignment),
      m_wordWrapping(o.m_wordWrapping), m_maxWidth(o.m_maxWidth), m_maxHeight(o.m_maxHeight) {
  // The layout belongs to one object and is not copied; it is built anew from the copied text,
  // runs and settings.
  rebuild();
}

CaretFormat& CaretFormat::operator=(const CaretFormat& o) {
  // Without this check setText would clear m_text, the very string it is then asked to insert.
  if (this == &o) return *this;
  // Takes over text and formats but keeps this object's alignment, wrapping and maximum size.
  // setText comes first because it gives m_runs its new length, and copyRuns can only overwrite
  // entries that exist.
  setText(o.m_text);
  // setText has applied the case of this object's own format, so the source's shown text replaces
  // it. This has to precede copyRuns, whose rebuild lays out m_display.
  m_display = o.m_display;
  copyRuns(o, 0, o.m_text.size(), 0);
  return *this;
}

CaretFormat::~CaretFormat() = default;

// Lays out the whole text from m_display, m_runs and the settings. The result is assembled on the
// side and replaces m_layout last, so the old layout stays in place until the new one is complete.
void CaretFormat::rebuild() {
  auto next = std::make_unique<Layout>();
  next->utf8 = layoutText(m_display);
  next->offsets = unitOffsets(m_display);
  // Both sides of the choice are members, so base refers to a stored format and not to a
  // temporary.
  const Settings s{m_runs, m_runs.empty() ? m_default : m_runs.front(), m_wordWrapping, m_textAlignment, m_maxWidth};
  // Without a width, centred and trailing lines align to the widest line of the whole text.
  next->whole = m_wordWrapping == 2 && (m_textAlignment == 1 || m_textAlignment == 2);
  // Even empty text has one block, which place, size and the searches rely on.
  next->blocks.push_back({});
  if (!next->whole) {
    for (std::size_t i = 0; i < m_display.size(); ++i) {
      if (!isDelimiter(m_display[i])) continue;
      // CR LF is one break of two units. In "a\r\nb" the loop stops at i = 1, sets delim to 2,
      // moves i to 2, and the next block starts at unit 3.
      const int n = (m_display[i] == u'\r' && i + 1 < m_display.size() && m_display[i + 1] == u'\n') ? 2 : 1;
      next->blocks.back().delim = n;
      i += std::size_t(n - 1);
      Layout::Block b;
      b.start = i + 1;
      b.byteStart = next->offsets[i + 1];
      // A text that ends in a break gets an empty block after it. That block supplies the last
      // empty line, which the paragraph before it does not show.
      next->blocks.push_back(b);
    }
    // A paragraph without a strong direction takes the one before it; tab stops and the caret on
    // an empty line follow the font of the text's first character.
    if (std::any_of(m_display.begin(), m_display.end(), [](char16_t c) { return rightToLeft(c); }) ||
        std::any_of(next->blocks.begin(), next->blocks.end(),
                    [&](const Layout::Block& b) { return !likeFirst(b.start); })) {
      next->whole = true;
      next->blocks.resize(1);
      // In a single layout no following block stands for the last line, so it must count as shown;
      // delim 0 stops the line walks from leaving it out.
      next->blocks[0].delim = 0;
    }
  }
  // Runs after the list is final, because layBlock reads the start of the following block.
  for (std::size_t k = 0; k < next->blocks.size(); ++k) layBlock(*next, k, s);
  m_layout = std::move(next);
}

bool CaretFormat::likeFirst(std::size_t pos) const {
  // A position at the end has no character and so cannot differ; this is the case of the empty
  // paragraph after a closing break.
  if (pos >= m_runs.size() || m_runs[pos] == m_runs.front()) return true;
  const Impl &a = *m_runs[pos], &b = *m_runs.front();
  // Compares the font and small capitals alone. Brush, underline and strikethrough may differ
  // without forcing the text into one layout.
  return a.smallCaps() == b.smallCaps() && pango_font_description_equal(a.font()->impl().desc, b.font()->impl().desc);
}

// Expects m_display, m_text and m_runs to hold the new state already, while the blocks still
// describe the old one. It checks whether the edit stayed inside one paragraph and turns to
// rebuild whenever the division into blocks could change.
void CaretFormat::relayout(std::size_t pos, std::size_t removed, std::size_t inserted) {
  Layout* l = m_layout.get();
  // The first character's format is the base of every paragraph.
  if (!l || l->whole || pos == 0 || m_display.size() != m_text.size()) return rebuild();
  // The old starts still serve for this search, because nothing before pos has moved.
  const std::size_t k = l->blockOfUnit(pos);
  Layout::Block& b = l->blocks[k];
  // Length before the edit: if 3 of 10 units were erased, m_display now has 7, and 7 + 3 - 0 = 10.
  const std::size_t oldSize = m_display.size() + removed - inserted;
  const std::size_t oldEnd = k + 1 < l->blocks.size() ? l->blocks[k + 1].start : oldSize;
  // Erasing part of the closing break would join two paragraphs. In "ab\ncd" the first block ends
  // at 3 with delim 1, so erase(1, 1) reaches 2 and may go on, while erase(1, 2) reaches 3 and
  // rebuilds.
  if (pos + removed > oldEnd - std::size_t(b.delim)) return rebuild();
  for (std::size_t i = pos; i < pos + inserted; ++i)
    if (isDelimiter(m_display[i]) || rightToLeft(m_display[i])) return rebuild();
  // A carriage return meeting a line feed.
  if (m_display[pos - 1] == u'\r' && pos < m_display.size() && m_display[pos] == u'\n') return rebuild();
  // Text and offsets are encoded anew as a whole; what the short path saves is the shaping of the
  // other paragraphs.
  l->utf8 = layoutText(m_display);
  l->offsets = unitOffsets(m_display);
  // The later blocks keep their layouts and only shift. This must happen before layBlock, which
  // takes the end of block k from the start of the next.
  for (std::size_t j = k + 1; j < l->blocks.size(); ++j) {
    l->blocks[j].start = l->blocks[j].start + inserted - removed;
    l->blocks[j].byteStart = l->offsets[l->blocks[j].start];
  }
  // An edit at the start of a paragraph can give it a first character with another font, by
  // insertion or by erasing the old one. The paragraphs then no longer qualify for separate
  // layouts.
  if (pos == b.start && !likeFirst(pos)) return rebuild();
  g_object_unref(b.layout);
  b.layout = nullptr;
  layBlock(*l, k, {m_runs, m_runs.front(), m_wordWrapping, m_textAlignment, m_maxWidth});
}

void CaretFormat::setText(const std::u16string& text) {
  // The first character's format is copied before the runs are cleared and carries over to the
  // whole new text.
  Format f = m_text.empty() ? m_default : m_runs.front();
  m_display.clear();
  m_text.clear();
  m_runs.clear();
  insert(0, text, 0, text.size(), f);
}

// Keeps three parallel sequences of equal length: m_text as given, m_display as shown, and one
// format per UTF-16 unit. A position past the end appends.
void CaretFormat::insert(std::size_t pos, const std::u16string& text, std::size_t first, std::size_t count, Format f) {
  if (!f) f = m_default;
  pos = std::min(pos, m_text.size());
  // substr throws for a start past the end, so it is limited first; a count that is too large is
  // cut by substr itself.
  first = std::min(first, text.size());
  std::u16string units = text.substr(first, count);
  // The case change works unit by unit and keeps the length, so one index serves m_text, m_display
  // and m_runs alike.
  m_display.insert(pos, transformText(units, f->font()->flags()));
  m_text.insert(pos, units);
  m_runs.insert(m_runs.begin() + std::ptrdiff_t(pos), units.size(), f);
  // The last format used becomes the default, so text inserted after everything was erased
  // continues in it.
  m_default = f;
  relayout(pos, 0, units.size());
}

void CaretFormat::insert(std::size_t pos, const std::u16string& text, std::size_t first, std::size_t count) {
  Format f = m_default;
  // New text takes the format of the unit before it, or of the first unit when it goes to the very
  // start. At position 2 that is the format of unit 1.
  if (!m_runs.empty()) f = pos == 0 ? m_runs.front() : m_runs[std::min(pos, m_runs.size()) - 1];
  insert(pos, text, first, count, f);
}

void CaretFormat::erase(std::size_t pos, std::size_t count) {
  // Limiting pos first keeps the subtraction in the next line from wrapping below zero.
  pos = std::min(pos, m_text.size());
  count = std::min(count, m_text.size() - pos);
  m_display.erase(pos, count);
  m_text.erase(pos, count);
  m_runs.erase(m_runs.begin() + std::ptrdiff_t(pos), m_runs.begin() + std::ptrdiff_t(pos + count));
  relayout(pos, count, 0);
}

void CaretFormat::applyFormat(Format f, std::size_t start, std::size_t end) {
  if (!f) return;
  end = std::min(end, m_runs.size());
  // The range is half open and cut to the text. An empty range changes no run, but the format
  // still becomes the default for later insertions.
  for (std::size_t i = std::min(start, end); i < end; ++i) m_runs[i] = f;
  m_default = f;
  rebuild();
}

void CaretFormat::copyRuns(const CaretFormat& src, std::size_t from, std::size_t to, std::size_t dest) {
  to = std::min(to, src.m_runs.size());
  // Stops at the end of the source range or of this text, whichever comes first. Only formats are
  // copied; the text stays.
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
// Needs no rebuild: the vertical alignment is applied as an offset when drawing and is not part of
// any layout.
void CaretFormat::setParagraphAlignment(int a) { m_paragraphAlignment = (a >= 0 && a <= 2) ? a : 0; }
void CaretFormat::setWordWrapping(int w) {
  m_wordWrapping = (w >= 0 && w <= 2) ? w : 0;
  rebuild();
}
void CaretFormat::setMaxSize(double w, double h) {
  // Zero or a negative value means no limit. Of the two, only the width enters the layouts.
  m_maxWidth = w > 0 ? w : kUnlimited;
  m_maxHeight = h > 0 ? h : kUnlimited;
  rebuild();
}

std::u16string CaretFormat::substring(std::size_t pos, std::size_t count) const {
  if (pos > m_text.size()) throw std::out_of_range("invalid string position");
  // Returns the text as it was inserted, without the case change that m_display has. A position
  // equal to the length gives an empty string.
  return m_text.substr(pos, count);
}

Size CaretFormat::size() const {
  // Needs the height of every block, so this lays out the whole text.
  m_layout->place();
  // As pango joins line extents: an empty rectangle gives way to the next.
  PangoRectangle all{};
  for (const Layout::Block& b : m_layout->blocks) {
    PangoRectangle logical;
    pango_layout_get_extents(b.layout, nullptr, &logical);
    if (all.width == 0) {
      all.x = logical.x;
      all.width = logical.width;
    } else {
      // The right edge is taken before all.x changes. Joining x 10, width 20 with x 5, width 10
      // gives x = 5 and width max(30, 15) - 5 = 25.
      const int x = std::min(all.x, logical.x);
      all.width = std::max(all.x + all.width, logical.x + logical.width) - x;
      all.x = x;
    }
    // The extents pango reports include the empty line after a break, so the height comes from
    // place(), which leaves it out.
    all.height += b.height;
  }
  return {std::ceil(double(all.width) / PANGO_SCALE), std::ceil(double(all.height) / PANGO_SCALE)};
}

std::vector<CaretFormat::LineMetrics> CaretFormat::lineMetrics() const {
  std::vector<LineMetrics> out;
  std::vector<std::size_t> starts;
  m_layout->forEachLine([&](const Layout::Block& b, PangoLayoutIter* it, PangoLayoutLine* line) {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    starts.push_back(m_layout->toUtf16(line->start_index + b.byteStart));
    LineMetrics m;
    m.height = double(logical.height) / PANGO_SCALE;
    // Both values are measured from the top of the block's layout; their difference is the
    // baseline's distance from the top of its line.
    m.baseline = double(pango_layout_iter_get_baseline(it) - logical.y) / PANGO_SCALE;
    out.push_back(m);
    return true;
  });
  // Lengths are the distances between line starts, so a line break counts for the line it closes:
  // "ab\ncd" has starts 0 and 3 and lengths 3 and 2.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i].length = (i + 1 < out.size() ? starts[i + 1] : m_text.size()) - starts[i];
  return out;
}

std::pair<std::size_t, std::size_t> CaretFormat::lineOf(const std::vector<LineMetrics>& lines, std::size_t pos) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Returns the line's index and its first unit. With lengths 3 and 2, position 3 gives {1, 3};
    // a position at or past the end falls to the last line.
    if (pos < start + lines[i].length || i + 1 == lines.size()) return {i, start};
    start += lines[i].length;
  }
  return {0, 0};
}

Point CaretFormat::hitTestPosition(std::size_t pos, bool trailing, HitTestMetrics* metrics) const {
  pos = std::min(pos, m_text.size());
  PangoRectangle r = m_layout->indexToPos(m_layout->toUtf8(pos));
  double x = double(r.x) / PANGO_SCALE, y = double(r.y) / PANGO_SCALE, w = double(r.width) / PANGO_SCALE;
  double h = double(r.height) / PANGO_SCALE;
  // Pango reports a right-to-left character from its right edge with a negative width. Turned
  // round here, x is the left edge and w is positive.
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (metrics) {
    // Units with the same byte offset form one character, so the length is 2 from the start of a
    // surrogate pair, and 0 at the end of the text.
    std::size_t next = pos;
    while (next < m_text.size() && m_layout->toUtf8(next) == m_layout->toUtf8(pos)) ++next;
    *metrics = {pos, next - pos, x, y, w, h};
  }
  return {trailing ? x + w : x, y};
}

std::pair<bool, bool> CaretFormat::hitTestPoint(Point p, HitTestMetrics* metrics) const {
  int index = 0, trailing = 0;
  const int y = int(p.y * PANGO_SCALE);
  // The paragraph is chosen by height first; pango then gets y relative to that paragraph and
  // answers with a byte index inside it.
  const Layout::Block& b = m_layout->blocks[m_layout->blockOfY(y)];
  bool inside = pango_layout_xy_to_index(b.layout, int(p.x * PANGO_SCALE), y - b.y, &index, &trailing);
  std::size_t pos = m_layout->toUtf16(index + b.byteStart);
  if (metrics) hitTestPosition(pos, false, metrics);
  return {inside, trailing != 0};
}

std::vector<CaretFormat::HitTestMetrics> CaretFormat::hitTestRange(std::size_t start, std::size_t length, Point origin,
                                                                   std::size_t count) const {
  std::vector<HitTestMetrics> out;
  start = std::min(start, m_text.size());
  // Cutting the length to the text before adding keeps the sum from overflowing when a caller
  // passes the largest value to mean the rest.
  std::size_t end = std::min(m_text.size(), start + std::min(length, m_text.size()));
  int b0 = m_layout->toUtf8(start), b1 = m_layout->toUtf8(end);
  m_layout->forEachLine([&](const Layout::Block& b, PangoLayoutIter* it, PangoLayoutLine* line) {
    const int lineStart = line->start_index + b.byteStart, lineEnd = lineStart + line->length;
    // Lines come in text order, so none after this one can touch the range.
    if (lineStart > b1) return false;
    int from = std::max(b0, lineStart), to = std::min(b1, lineEnd);
    // An empty range still has a place: the caret's, on its line.
    bool here = from < to || (b0 == b1 && b0 >= lineStart && b0 <= lineEnd);
    if (!here) return true;
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    int* ranges = nullptr;
    int n = 0;
    if (from < to) {
      // Where writing directions mix, one logical range can cover several separate stretches of
      // the line, and each becomes its own entry with the same text position and length.
      pango_layout_line_get_x_ranges(line, from - b.byteStart, to - b.byteStart, &ranges, &n);
    } else {
      int x = 0;
      pango_layout_line_index_to_x(line, from - b.byteStart, FALSE, &x);
      // Allocated with g_malloc like pango's own array, so that the one g_free below fits both
      // branches.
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
      m.top = origin.y + double(logical.y + b.y) / PANGO_SCALE;
      m.height = double(logical.height) / PANGO_SCALE;
      out.push_back(m);
    }
    g_free(ranges);
    // An empty range ends with the first line that holds it. At a soft wrap the end of one line is
    // the start of the next, so the caret's place is reported on the upper line.
    return b0 != b1 && out.size() < count;
  });
  return out;
}

std::vector<CaretFormat::ClusterMetrics> CaretFormat::clusterMetrics() const {
  std::vector<ClusterMetrics> out;
  std::size_t pos = 0;
  while (pos < m_text.size()) {
    Caret c = normalizeCaret({pos, 0}, true, false);
    // At least one unit is consumed per round, or the loop would not end.
    std::size_t len = std::max<std::size_t>(1, c.trailing);
    const PangoRectangle a = m_layout->indexToPos(m_layout->toUtf8(c.position));
    const PangoRectangle b = m_layout->indexToPos(m_layout->toUtf8(c.position + len));
    // The distance to the next cluster is its advance. If the next one is on another line that
    // distance means nothing, and the cluster's own width is used; fabs covers text that runs to
    // the left.
    double w = b.y == a.y ? double(b.x - a.x) / PANGO_SCALE : double(a.width) / PANGO_SCALE;
    out.push_back({len, std::fabs(w)});
    pos = c.position + len;
  }
  return out;
}

// Finds the cluster around a position: the last cursor position at or before it and the first one
// after it. For "e", U+0301, "x" the cursor positions are 0, 2 and 3, so position 1 gives {0, 2},
// or {0, 0} without keepTrailing.
CaretFormat::Caret CaretFormat::normalizeCaret(Caret c, bool keepTrailing, bool collapseEmpty) const {
  const std::vector<PangoLogAttr>& logAttrs = m_layout->logAttrs();
  const PangoLogAttr* attrs = logAttrs.data();
  const int n = int(logAttrs.size());
  // Log attributes are per character; walk characters in UTF-16 units.
  std::size_t pos = std::min(c.position, m_text.size());
  std::vector<std::size_t> starts; // UTF-16 start of every character
  for (std::size_t i = 0; i < m_text.size(); ++i) {
    // The second half of a surrogate pair has no attribute of its own; counting it would shift the
    // attributes of the characters after it.
    if (i > 0 && m_text[i] >= 0xDC00 && m_text[i] < 0xE000 && m_text[i - 1] >= 0xD800 && m_text[i - 1] < 0xDC00)
      continue;
    starts.push_back(i);
  }
  // The end of the text is a cursor position too and matches the final log attribute.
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
  // A trailing caret asks for the right edge of the last unit it covers instead of the unit after
  // it, so a caret at a line's end stays on that line. {4, 1} tests unit 4.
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
  double dy = 0;
  // Only this alignment needs the total height and so every paragraph placed. Otherwise the loop
  // below places them as it goes.
  if (boxHeight < kUnlimited && f.paragraphAlignment() != 0) {
    l.place();
    int height = 0;
    for (const auto& b : l.blocks) height += b.height;
    // A box of 100 with 40 of text leaves 60, so centred text moves down by 30. Text taller than
    // its box gives a negative offset and moves up.
    dy = (boxHeight - double(height) / PANGO_SCALE) * alignFactor(f.paragraphAlignment());
  }
  // Lines wholly outside the clip are not drawn; the margin covers hinting past the ink. Below the
  // clip, the first paragraph with nothing to draw ends the drawing: the ones after it are not laid
  // out.
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(d.cr, &cx1, &cy1, &cx2, &cy2);
  constexpr double margin = 2;
  for (std::size_t k = 0; k < l.blocks.size(); ++k) {
    l.place(k);
    const auto& b = l.blocks[k];
    const double top = origin.y + dy + double(b.y) / PANGO_SCALE;
    PangoLayoutIter* it = pango_layout_get_iter(b.layout);
    bool more = true, drawn = false;
    do {
      PangoRectangle ink, logical;
      pango_layout_iter_get_line_extents(it, &ink, &logical);
      // Ink can reach beyond the logical line, as with tall accents, so the larger extent on each
      // side decides.
      const double lo = top + double(std::min(ink.y, logical.y)) / PANGO_SCALE - margin;
      const double hi = top + double(std::max(ink.y + ink.height, logical.y + logical.height)) / PANGO_SCALE + margin;
      // In a do loop continue goes to the condition, so the iterator still moves on to the next
      // line.
      if (hi < cy1 || lo > cy2) continue;
      drawn = true;
      // Pango ends every line with an empty run. That null stops this loop with the iterator still
      // on its line; more turns false when the layout has no run left and then ends the outer loop
      // too.
      for (PangoLayoutRun* run; more && (run = pango_layout_iter_get_run_readonly(it));
           more = pango_layout_iter_next_run(it)) {
        // The run's offset counts from the block, so byteStart makes it an offset in the whole
        // text. The format of the run's first unit applies to all of the run.
        std::size_t unit = l.toUtf16(run->item->offset + b.byteStart);
        const CaretFormat::Impl& format = *f.runs().at(std::min(unit, f.runs().size() - 1));
        format.apply(g);
        PangoRectangle ext;
        pango_layout_iter_get_run_extents(it, nullptr, &ext);
        double x = origin.x + double(ext.x) / PANGO_SCALE;
        double y = top + double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
        d.realise(d.text, d.clipBounds, false);
        d.setSource(d.text);
        showGlyphs(d, run->item->analysis.font, run->glyphs, x, y);
        const Font::Impl& fi = format.font()->impl();
        double w = double(ext.width) / PANGO_SCALE;
        // Font tables measure decorations upwards while y grows downwards, hence the subtraction.
        // With the baseline at 20, a position of -2 and a thickness of 1, the line covers 22 to
        // 23.
        if (format.underline())
          g.paintRect(Rect(x, y - fi.underlinePosition, x + w, y - fi.underlinePosition + fi.underlineThickness),
                      Graphics::Fill);
        if (format.strikethrough())
          g.paintRect(Rect(x, y - fi.strikePosition, x + w, y - fi.strikePosition + fi.strikeThickness),
                      Graphics::Fill);
      }
    } while (more && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    if (!drawn && top > cy2) break;
  }
}

void Graphics::drawTextLayout(CaretFormat& f, const Rect& r) {
  // Returns before the layout is touched; drawLayout takes runs().size() - 1 and needs at least
  // one run.
  if (f.runs().empty()) return;
  // The rectangle becomes the layout's box and remains so afterwards. Setting it lays the text out
  // again, so size() below already answers for the new width.
  f.setMaxSize(r.width(), r.height());
  if (TextWatch* watch = textWatch(); watch && !impl().missesClip(r))
    watch->drawn(f.utf8Text(), r, f.size(),
                 f.wordWrapping() == 2   ? TextWatch::OneLine
                 : f.wordWrapping() == 1 ? TextWatch::Anywhere
                                         : TextWatch::AtWords,
                 false);
  drawLayout(*this, f, r.topLeft(), r.height());
}

void Graphics::drawVerticalTextLayout(CaretFormat& f, const Rect& r) {
  const double c = 6.123233995736766e-17;
  // A quarter turn that leaves the corner (x2, y1) where it is. The terms with c cancel there: x
  // becomes x2 and y becomes y1.
  TransformScope turn(*this, Matrix{c, 1, -1, c, r.x2 - r.x2 * c + r.y1, r.y1 - r.x2 - r.y1 * c});
  Size s = r.size();
  drawTextLayout(f, Rect(r.x2, r.y1, r.x2 + s.h, r.y1 + s.w));
}

void Graphics::drawTextLayoutAt(CaretFormat& f, Point origin) {
  if (f.runs().empty()) return;
  // Without a box the width set earlier stays in force and the vertical alignment has no effect.
  drawLayout(*this, f, origin, kUnlimited);
}

EditableCaretFormat::EditableCaretFormat(const std::u16string& text) : EditableCaretFormat(text, Format(new Impl)) {}
EditableCaretFormat::EditableCaretFormat(const std::u16string& text, Format format)
    : CaretFormat(text, std::move(format)), caretFormat(new Impl) {}

std::pair<std::size_t, std::size_t> EditableCaretFormat::selection() const {
  // The caret's end is its position plus its trailing units. With caret {4, 1} and anchor 2 the
  // selection is {2, 5}; both ends are cut to the text in case it has become shorter.
  std::size_t end = std::min(caret.position + caret.trailing, m_text.size()), a = std::min(anchor, m_text.size());
  return {std::min(end, a), std::max(end, a)};
}

void EditableCaretFormat::updateCaretFormat() {
  if (m_runs.empty()) {
    caretFormat = m_default;
    return;
  }
  std::size_t end = caret.position + caret.trailing;
  // Uses the unit before the caret, the same choice insert makes without a format, so typed text
  // continues what precedes it.
  std::size_t i = end == 0 ? 0 : end - 1;
  caretFormat = m_runs[std::min(i, m_runs.size() - 1)];
}

void EditableCaretFormat::setLayoutBox(double w, double h) {
  // The box is remembered as given, because takeOver applies it again to text that comes from
  // another object.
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
  // Rebuilds the layout from the text just taken, in this object's own box. Until this call
  // m_layout still describes the old text. The caret and the anchor are not changed here.
  setMaxSize(m_boxWidth, m_boxHeight);
}

} // namespace KVUi

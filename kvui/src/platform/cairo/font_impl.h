// What a KVUi::Font holds on the pango side, and the shared settings that text drawing leaves on it.
#pragma once

#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>

#include <pango/pangocairo.h>

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace KVUi {

// One text laid out in one font with one width, wrap and alignment, with what drawing reads:
// the logical size and each glyph run at its place. The runs point into the layout.
struct LaidText {
  struct Run {
    PangoFont* font;
    PangoGlyphString* glyphs;
    double x, baseline, width;  // from the layout's origin
  };
  PangoLayout* layout = nullptr;  // one reference
  double width = 0, height = 0;
  Rect ink;  // where glyphs may land, from the layout's origin
  std::vector<Run> runs;

  // Takes the layout's reference, also when it throws.
  explicit LaidText(PangoLayout* l);
  ~LaidText();
  LaidText(const LaidText&) = delete;
  LaidText& operator=(const LaidText&) = delete;
};

// What a layout depends on besides the font: the text, its case flags, the pango width (-1 for
// none), the wrap mode and the alignment (3 is justified).
struct LayoutKey {
  std::string_view text;
  std::uint32_t cases = 0;
  int width = -1;
  int wrap = 0;
  int alignment = 0;
  bool operator==(const LayoutKey&) const = default;
};

// The layouts a font drew lately, so that a repaint of unchanged text lays nothing out again:
// the least recently drawn goes first once kCapacity are kept (a full table of distinct cells
// fits). Layouts depend only on the font's own context (fixed options, no device scale), so the
// font is the only context; a change of the font map (fonts added) empties it. UI thread only,
// like the text format the font carries.
class LayoutCache {
public:
  static constexpr std::size_t kCapacity = 2048;

  // The laid out text for the key; make() gives a new layout on a miss. The reference holds
  // until the next call.
  template <class Make> const LaidText& get(PangoContext* context, const LayoutKey& key, Make&& make) {
    guint serial = pango_context_get_serial(context);
    if (serial != m_serial) {
      clear();
      m_serial = serial;
    }
    if (auto it = m_index.find(key); it != m_index.end()) {
      m_order.splice(m_order.begin(), m_order, it->second);
      return it->second->laid;
    }
    m_order.emplace_front(std::string(key.text), key, make());
    try {
      m_index.emplace(m_order.front().key, m_order.begin());
    } catch (...) {
      m_order.pop_front();
      throw;
    }
    while (m_order.size() > kCapacity) {
      m_index.erase(m_order.back().key);
      m_order.pop_back();
    }
    return m_order.front().laid;
  }
  void clear() {
    m_index.clear();
    m_order.clear();
  }
  std::size_t size() const noexcept { return m_order.size(); }

private:
  // The key's text is the node's own string; list nodes never move.
  struct Node {
    std::string text;
    LayoutKey key;
    LaidText laid;
    Node(std::string t, const LayoutKey& k, PangoLayout* l) : text(std::move(t)), key(k), laid(l) { key.text = text; }
  };
  struct Hash {
    std::size_t operator()(const LayoutKey& k) const noexcept;
  };

  std::list<Node> m_order;  // most recently drawn first
  std::unordered_map<LayoutKey, std::list<Node>::iterator, Hash> m_index;
  guint m_serial = 0;
};

struct Font::Impl {
  PangoFontMap* fontMap = nullptr;     // one reference
  PangoContext* context = nullptr;     // fixed font options
  PangoFontDescription* desc = nullptr;
  std::string family;
  double ascent = 0, descent = 0, lineGap = 0, lineHeight = 0, capHeight = 0;
  double underlinePosition = 0, underlineThickness = 0, strikePosition = 0, strikeThickness = 0;
  // The shared text format: what the last drawText set stays for the next layout.
  int textAlignment = 0;       // 0 leading, 1 centre, 2 trailing, 3 justified
  int paragraphAlignment = 1;  // 0 near, 1 centre, 2 far
  int wordWrapping = 2;        // 0 words, 1 any character, 2 none

  Impl() = default;
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  mutable LayoutCache layouts;

  // A layout of the text (already case-transformed) in this font, with small capitals when asked.
  PangoLayout* layout(const std::string& text, std::uint32_t flags) const;
};

// Draws one glyph run at its baseline origin with the context's source; aliased when the context
// has antialiasing off.
void showGlyphs(Graphics::Impl& d, PangoFont* font, PangoGlyphString* glyphs, double x, double y);

} // namespace KVUi

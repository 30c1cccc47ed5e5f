// Fonts: a face, a size in units, style flags and variable-font axis values, bound at construction
// to a matched family of the anchor's private font set and to its metrics. Text measures on one
// line; a WidthCache scope turns repeated measurements into hash lookups. Every font renders with
// fixed options (grayscale antialiasing, slight hinting, unhinted metrics), so text has the same
// extent at every scale and on every machine. A UiResourceAchor must be alive. UI thread only.
#pragma once

#include <kvui/graphics/baseobject.h>
#include <kvui/types/geometry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace KVLib::IO {
class InStream;
}

namespace KVUi {

class Brush;

class Font : public BaseObject {
public:
  struct Impl;

  enum Face : std::uint32_t {
    Bold = 0x2,
    Italic = 0x4,
    Underline = 0x8,
    Strikethrough = 0x10,
    SmallCaps = 0x20,
    AllCaps = 0x40,
    NoCaps = 0x80,
    Light = 0x100,
    Thin = 0x200,
  };
  // A four-character axis tag packed big-endian ('wght') and its value.
  struct Variation {
    std::uint32_t tag = 0;
    std::uint32_t value = 0;
    bool operator==(const Variation&) const noexcept = default;
  };

  // "normal", "system" and "symbol" (any case) stand for the configuration's sans-serif. Another
  // face that the font set matches to a different family throws std::invalid_argument
  // "Font '<face>'does not exist in collection".
  Font(const std::string& face, double size, std::uint32_t flags = 0, std::vector<Variation> variations = {});
  // A font from the bytes of a font file (the rest of the stream); its first family is used.
  // Bytes that hold no font throw graphics_error.
  Font(KVLib::IO::InStream& stream, double size, std::uint32_t flags = 0, std::vector<Variation> variations = {});
  ~Font() override;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Same family, another size, flags and axis values.
  KVLib::Ref<Font> derive(double size, std::uint32_t flags, std::vector<Variation> variations = {}) const;

  // 0 "system" 12, 1 to 6 "normal" 18, 14, 12, 11, 10, 9, 7 "symbol" 12; std::out_of_range otherwise.
  static Font* stock(int n);
  static Font* systemFont() { return stock(0); }
  static Font* defaultFont() { return stock(5); }

  const std::string& face() const noexcept { return m_face; }
  double size() const noexcept { return m_size; }
  std::uint32_t flags() const noexcept { return m_flags; }
  const std::vector<Variation>& variations() const noexcept { return m_variations; }
  double ascent() const noexcept;
  double descent() const noexcept;
  double lineGap() const noexcept;
  double lineHeight() const noexcept;
  double capHeight() const noexcept;

  // One line: the width including trailing blanks and the line height.
  Size measure(const std::string& text) const;
  Size sizeOfChars(std::size_t n) const;
  // Broken into lines no wider than width at words (a longer word where it must), as drawText's
  // wrap 3 draws it: the widest line and the height of all lines.
  Size measureWrapped(const std::string& text, double width) const;
  double textWidth(const std::string& text) const { return text.empty() ? 0 : measure(text).w; }
  double widthOfChars(std::size_t n) const { return n == 0 ? 0 : sizeOfChars(n).w; }
  // "<face> <size>" then " bold", " italic", " underline", " strikethrough", " small-caps",
  // " all-caps", " no-caps" for the flags set.
  std::string description() const;

  Impl& impl() const noexcept { return *m_impl; }

  // While alive, measurements of this thread are kept in the innermost cache and looked up from the
  // innermost outwards. Scopes nest and end in reverse order.
  class WidthCache {
  public:
    static std::shared_ptr<WidthCache> create() { return std::make_shared<WidthCache>(); }
    WidthCache();
    ~WidthCache();
    WidthCache(const WidthCache&) = delete;
    WidthCache& operator=(const WidthCache&) = delete;

    struct Key {
      std::uint64_t length, hash;
      std::uint32_t flags;
      bool operator==(const Key&) const noexcept = default;
    };
    struct KeyHash {
      std::size_t operator()(const Key& k) const noexcept { return std::size_t(k.hash); }
    };
    struct FontHash {
      std::size_t operator()(const Font* f) const noexcept;
    };
    using Sizes = std::unordered_map<Key, Size, KeyHash>;

    const Size* find(const Font* f, const Key& k) const;
    void store(const Font* f, const Key& k, Size s);
    static WidthCache* active() noexcept;
    WidthCache* previous() const noexcept { return m_previous; }
    std::size_t entries() const noexcept;

  private:
    WidthCache** m_slot;
    WidthCache* m_previous;
    std::unordered_map<const Font*, Sizes, FontHash> m_fonts;
  };

private:
  Font(std::unique_ptr<Impl> impl, double size, std::uint32_t flags, std::vector<Variation> variations);
  Size measureKept(const std::string& text) const;

  std::unique_ptr<Impl> m_impl;
  std::string m_face;
  double m_size;
  std::uint32_t m_flags;
  std::vector<Variation> m_variations;
};

class Background;
class CaretFormat;
class Graphics;
class Style;

// A font, a text brush and padding for text components.
struct TextAttributes {
  KVLib::Ref<Font> font;
  KVLib::Ref<Brush> brush;
  Size insets{3.0, 3.0};
  std::uint16_t flags = 0;
  std::uint8_t halign = 0; // 0 left, 1 centre, 2 right, 3 justified
  std::uint8_t valign = 0; // 0 top, 1 middle, 2 bottom

  TextAttributes(); // the system font, black, insets (3, 3)
  TextAttributes(KVLib::Ref<Font> f, KVLib::Ref<Brush> b, Size insets);
  ~TextAttributes();
  TextAttributes(const TextAttributes&);
  TextAttributes& operator=(const TextAttributes&);

  // Font, text brush, insets (by default a third of the font size, at least 2 and 1) and
  // alignment from a component's style (widgets/textattributes.cpp).
  void applyStyle(const Style& style);
  // Text of a component (widgets/textattributes.cpp): drawing inside the insets and preferred
  // sizes, reading the StyleFlags bits Vertical, NoText, ShrinkToFit and ShowEnd. n > 0 measures
  // n letters "A"; a background's natural size is a minimum. Plain one-line text (neither
  // ShrinkToFit nor ShowEnd, not Vertical) wider than its room ends in an ellipsis; both answer
  // whether the text was cut so, for a tooltip with the whole text.
  bool paintText(Graphics& g, const std::string& text, const Rect& r, std::uint32_t styleFlags) const;
  bool paint(Graphics& g, CaretFormat& layout, const Rect& r, std::uint32_t styleFlags) const;
  // Whether text drawn by paintText in r with the flags would be cut with an ellipsis.
  bool cuts(const std::string& text, const Rect& r, std::uint32_t styleFlags) const;
  // Where paintText puts plain text in r: inside the insets, or a text a little wider over them.
  Rect room(const std::string& text, const Rect& r) const;
  Size measure(const std::string& text, std::size_t n, std::uint32_t styleFlags) const;
  Size measureLayoutSize(const Background* b, Size laidOut, std::size_t n, std::uint32_t styleFlags) const;
  Size measureEmpty(const Background* b, const std::string& text, std::size_t n, std::uint32_t styleFlags) const;
  Size measureLayout(const Background* b, const CaretFormat& layout, std::size_t n, std::uint32_t styleFlags) const;
  // The text laid out in these attributes, aligned by halign and valign.
  std::unique_ptr<CaretFormat> createLayout(const std::string& text) const;
};

// All caps upper-cases, no caps lower-cases every UTF-16 unit (global locale); any other
// combination of small caps, all caps and no caps leaves the text as it is.
std::u16string transformText(std::u16string text, std::uint32_t flags);
std::string transformText(const std::string& utf8, std::uint32_t flags);

} // namespace KVUi

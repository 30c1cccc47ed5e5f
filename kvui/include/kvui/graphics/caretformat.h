// Formatted text: the text as supplied and as displayed (after case transforms), its run formats
// (one per UTF-16 unit, in a table beside the layout), paragraph settings, measuring, hit tests
// for carets and selections, and drawing. Positions are UTF-16 units; the layout underneath works
// in UTF-8 and positions are mapped both ways. Each paragraph is laid out on its own: an edit inside
// one paragraph re-lays out only that one.
// A run format (CaretFormat::Impl) is what the Windows layer attaches to a range as drawing
// effect: here a shared record of font, brush and the font's properties; `D2DApply` is its
// side that sets the font and brushes of a drawing context before a run is drawn. UI thread only.
#pragma once

#include <kvui/graphics/background.h>
#include <kvui/graphics/font.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KVUi {

// Sets a run's font and brushes on a drawing context.
class D2DApply {
public:
  virtual ~D2DApply() = default;
  virtual void apply(Graphics& g) const = 0;
};

class CaretFormat {
public:
  // A run format: font, brush and the font's properties.
  class Impl : public KVLib::RefCounted, public D2DApply {
  public:
    Impl(KVLib::Ref<Font> font, KVLib::Ref<Brush> brush);
    explicit Impl(const TextAttributes& attributes) : Impl(attributes.font, attributes.brush) {}
    // The system font in opaque black.
    Impl();
    // Sets the font, the text brush, and for underlined or struck-through fonts the fill brush.
    void apply(Graphics& g) const override;
    Font* font() const noexcept { return m_font.get(); }
    const KVLib::Ref<Brush>& brush() const noexcept { return m_brush; }
    const std::string& family() const noexcept { return m_family; }
    float size() const noexcept { return m_size; }
    int weight() const noexcept { return m_weight; }
    bool italic() const noexcept { return m_italic; }
    bool underline() const noexcept { return m_underline; }
    bool strikethrough() const noexcept { return m_strikethrough; }
    bool smallCaps() const noexcept { return m_smallCaps; }

  private:
    KVLib::Ref<Font> m_font;
    KVLib::Ref<Brush> m_brush;
    std::string m_family;
    float m_size = 0;
    int m_weight = 400;
    bool m_italic = false, m_underline = false, m_strikethrough = false, m_smallCaps = false;
  };
  using Format = KVLib::Ref<Impl>;
  struct Layout;

  struct HitTestMetrics {
    std::size_t textPosition = 0, length = 0;
    double left = 0, top = 0, width = 0, height = 0;
  };
  struct LineMetrics {
    std::size_t length = 0;  // UTF-16 units, line break included
    double height = 0, baseline = 0;
  };

  CaretFormat(const std::u16string& text, Format format);
  explicit CaretFormat(const std::u16string& text = {});
  CaretFormat(const CaretFormat& other);
  CaretFormat& operator=(const CaretFormat& other);
  virtual ~CaretFormat();

  // Editing. Positions and counts are clamped to the text.
  void setText(const std::u16string& text);
  void clear() { setText(std::u16string()); }
  void insert(std::size_t pos, const std::u16string& text, std::size_t first, std::size_t count, Format format);
  // With the format of the character before the position.
  void insert(std::size_t pos, const std::u16string& text, std::size_t first = 0, std::size_t count = std::u16string::npos);
  void erase(std::size_t pos, std::size_t count);
  void applyFormat(Format format, std::size_t start, std::size_t end);
  // The formats of [from, to) of another text, from `dest` on; each character keeps its own.
  void copyRuns(const CaretFormat& source, std::size_t from, std::size_t to, std::size_t dest);
  Format formatAt(std::size_t pos) const;
  const Format& defaultFormat() const noexcept { return m_default; }

  // 0 leading, 1 centre, 2 trailing, 3 justified.
  void setTextAlignment(int a);
  int textAlignment() const noexcept { return m_textAlignment; }
  // 0 top, 1 centre, 2 bottom.
  void setParagraphAlignment(int a);
  int paragraphAlignment() const noexcept { return m_paragraphAlignment; }
  // 0 at words, 1 at any character, 2 none.
  void setWordWrapping(int w);
  int wordWrapping() const noexcept { return m_wordWrapping; }
  // 0 means unlimited (100000).
  void setMaxSize(double width, double height);

  const std::u16string& text() const noexcept { return m_text; }
  const std::u16string& displayText() const noexcept { return m_display; }
  // std::out_of_range "invalid string position" beyond the end.
  std::u16string substring(std::size_t pos, std::size_t count) const;
  // Whole units, rounded up.
  Size size() const;
  std::vector<LineMetrics> lineMetrics() const;
  // The line holding the position (the last one beyond the end) and where it starts.
  static std::pair<std::size_t, std::size_t> lineOf(const std::vector<LineMetrics>& lines, std::size_t pos);
  Point hitTestPosition(std::size_t pos, bool trailing, HitTestMetrics* metrics = nullptr) const;
  // Whether the point is inside the text, and whether it hit a trailing side.
  std::pair<bool, bool> hitTestPoint(Point p, HitTestMetrics* metrics) const;
  // One record per line piece of [start, start + length), relative to the origin; at most
  // `count` records (all of them for SIZE_MAX).
  std::vector<HitTestMetrics> hitTestRange(std::size_t start, std::size_t length, Point origin,
                                           std::size_t count = std::size_t(-1)) const;
  struct ClusterMetrics {
    std::size_t length = 0;  // UTF-16 units
    double width = 0;
  };
  std::vector<ClusterMetrics> clusterMetrics() const;
  struct Caret {
    std::size_t position = 0, trailing = 0;
  };
  // To a cluster start; the trailing length the cluster's when kept.
  Caret normalizeCaret(Caret c, bool keepTrailing, bool collapseEmpty) const;
  Rect caretRect(Caret c, bool selectionEmpty = true) const;
  void draw(Graphics& g) const;

  // UTF-8 forms for texts built piecewise (widgets/textlayout.cpp): byte positions, converted
  // through the text's prefix and clamped to the text; npos is the end. A byte offset past the
  // inserted text throws std::out_of_range "off".
  std::pair<std::size_t, std::size_t> toUtf16Range(std::size_t byteStart, std::size_t byteEnd) const;
  std::size_t toUtf16Position(std::size_t bytePosition) const;
  // Formatted like the character at the position.
  void insert(std::size_t bytePosition, const std::string& utf8, std::size_t offset = 0, std::size_t count = std::string::npos);
  void insertFormatted(std::size_t bytePosition, Format format, const std::string& utf8, std::size_t offset = 0,
                       std::size_t count = std::string::npos);
  void append(const std::string& utf8, std::size_t offset = 0, std::size_t count = std::string::npos);
  void appendFormatted(Format format, const std::string& utf8, std::size_t offset = 0, std::size_t count = std::string::npos);
  void remove(std::size_t bytePosition, std::size_t byteCount);
  // A range over the whole text also makes the format the default.
  void applyFormatBytes(Format format, std::size_t byteStart, std::size_t byteEnd);
  Format formatAtByte(std::size_t bytePosition) const;
  void setText(const std::string& utf8);
  std::string utf8Text() const;
  bool isEmpty() const noexcept { return m_text.empty(); }
  Size measuredSize() const { return size(); }

  const Layout& layout() const noexcept { return *m_layout; }
  const std::vector<Format>& runs() const noexcept { return m_runs; }

protected:
  friend class EditableCaretFormat;
  void rebuild();
  // After an edit at pos: the paragraph it fell in, or everything when it made or joined paragraphs.
  void relayout(std::size_t pos, std::size_t removed, std::size_t inserted);
  // Whether the character lays out in the first character's font.
  bool likeFirst(std::size_t pos) const;
  std::u16string m_display, m_text;
  std::vector<Format> m_runs;
  Format m_default;
  int m_textAlignment = 0, m_paragraphAlignment = 0, m_wordWrapping = 0;
  double m_maxWidth = 100000, m_maxHeight = 100000;
  std::unique_ptr<Layout> m_layout;
};

class EditableCaretFormat : public CaretFormat {
public:
  explicit EditableCaretFormat(const std::u16string& text = {});
  EditableCaretFormat(const std::u16string& text, Format format);

  Caret caret;
  std::size_t anchor = 0;
  Format caretFormat;

  // [min, max) of the caret end and the anchor, within the text.
  std::pair<std::size_t, std::size_t> selection() const;
  void updateCaretFormat();
  void setLayoutBox(double width, double height);
  double boxWidth() const noexcept { return m_boxWidth; }
  double boxHeight() const noexcept { return m_boxHeight; }
  Rect caretRect() const { return CaretFormat::caretRect(caret, selection().first == selection().second); }
  // Takes the other's text, layout and formats, keeping this one's box.
  void takeOver(CaretFormat&& other);

private:
  double m_boxWidth = 0, m_boxHeight = 0;
};

} // namespace KVUi

// The built-in look and feel: the skin "builtin.skin" that styles every window no skin file
// covers and that skin files import ("@default"). Its rules come from a skin text compiled into the
// program with textual variables ("#frame_background" ...) replaced before parsing; its named
// backgrounds are the code-drawn faces and icons below. Held by the shared drawing resources and
// built on first request. UI thread only.
#pragma once

#include <kvui/graphics/background.h>
#include <kvui/graphics/path.h>
#include <kvui/skin/attribute.h>
#include <kvui/skin/skin.h>

#include <kvlib/core/enumindex.h>
#include <kvlib/core/refcount.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KVUi {

class Component;

class LookAndFeel {
public:
  // Extensions that take precedence over the built-in tables; empty in this system.
  struct Items {
    std::unordered_map<std::string, KVLib::Ref<Background>> backgrounds;
    std::unordered_map<std::string, std::string> variables;
    std::string extraText;
  };
  class Impl;

  LookAndFeel() = default;
  virtual ~LookAndFeel();
  LookAndFeel(const LookAndFeel&) = delete;
  LookAndFeel& operator=(const LookAndFeel&) = delete;

  // The built-in skin, made on the first call while the drawing resources live and kept by them
  // (a new one after they are made again); without them, one skin kept for the whole process.
  static KVLib::Ref<Skin> skin();
  static KVLib::Ref<Skin> defaultSkin() { return skin(); }
  // skin()->apply(root, start, force).
  static void apply(Component& root, Component* start, bool force);

  // The compiled-in skin text, before its variables are replaced.
  static std::string_view builtinText() noexcept;
  // The variables, in the order the substitution consults them (a repeated name keeps the first).
  static const std::vector<std::pair<std::string, std::string>>& defaultVariables();
  // Every whitespace-led "#token" replaced by its value in the items' variables, then the defaults.
  static std::string substitute(std::string_view text, const Items& items);

private:
  KVLib::Ref<Skin> m_skin;
};

class LookAndFeel::Impl : public LookAndFeel::Items, public Skin {
public:
  Impl();
  ~Impl() override;

  // A value per visual state (0 normal, 1 over, 2 active); an absent state throws
  // std::out_of_range "invalid index". Built from pairs: the first value of a state is kept, keys
  // other than 0, 1 and 2 are dropped.
  template <typename T>
  class StateValues : public KVLib::enum_map<StyleStates, T> {
  public:
    StateValues() = default;
    StateValues(std::initializer_list<std::pair<int, T>> pairs) {
      for (const auto& [k, v] : pairs)
        if (k >= 0 && k <= 2 && !this->contains(PsuedoClass(k))) (*this)[PsuedoClass(k)] = v;
    }
  };

  // Paints with the drawing context into the rectangle its owner hands it; the frame index is
  // the owner's value (a dial's position, checked or not), the state 0 normal, 1 over, 2 active.
  class BuiltInBackground : public Background {
  public:
    using Background::paintRect;
    // Its kept pictures go with it (graphics/boxcache.h).
    ~BuiltInBackground() override;
    std::string describe() const override { return "<built-in>"; }
  };

  struct Look {
    Color fill;
    Color frame;
    double width = 1;
    LineStyle style;
  };
  class ButtonBackGround : public BuiltInBackground {
  public:
    // Three looks: that fill, then the over and active looks.
    explicit ButtonBackGround(Color fill = Color(225, 225, 225));
    explicit ButtonBackGround(std::vector<Look> looks) : m_looks(std::move(looks)) {}
    // The single look of menus.
    static ButtonBackGround* menu();
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return Size(12, 12); }
    Size preferredSize() const override { return size(); }
    std::uint32_t frameCount() const override { return std::uint32_t(m_looks.size()); }
    std::uint8_t stretch() const override { return 3; }
    bool handlesState(std::uint8_t s) const override { return s < m_looks.size(); }
    const std::vector<Look>& looks() const noexcept { return m_looks; }

  protected:
    const Look& lookFor(std::uint32_t frame, std::uint8_t state) const noexcept;
    std::vector<Look> m_looks;
  };

  class DialBackground : public ButtonBackGround {
  public:
    explicit DialBackground(double diameter);
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return preferredSize(); }
    Size preferredSize() const override { return Size(m_diameter, m_diameter); }
    std::uint32_t frameCount() const override { return 270; }
    std::uint8_t stretch() const override { return 0; }
    bool handlesState(std::uint8_t) const override { return true; }
    // The face of colour c: lighter above, darker and greyer below, turned by -20 degrees.
    static KVLib::Ref<Brush> dialGradient(const Color& c);

  private:
    KVLib::Ref<Brush> m_brushes[6];
    double m_diameter;
  };

  class TextEditBackgroundBrush : public BuiltInBackground {
  public:
    TextEditBackgroundBrush(bool filled, bool stateDependent) : m_filled(filled), m_stateDependent(stateDependent) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return Size(12, 12); }
    Size preferredSize() const override { return Size(16, 16); }
    std::uint8_t stretch() const override { return 3; }
    bool handlesState(std::uint8_t) const override { return m_stateDependent; }

  protected:
    // The white (or state-coloured) face, its frame and the four shaded edges.
    void paintBox(Graphics& g, const Rect& r, const Color* fill) const;
    Color m_active{202, 233, 250};
    Color m_over{219, 239, 249};
    bool m_filled, m_stateDependent;
  };

  class CheckboxBackground : public TextEditBackgroundBrush {
  public:
    explicit CheckboxBackground(Pen tick) : TextEditBackgroundBrush(true, true), m_pen(std::move(tick)) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size preferredSize() const override { return Size(12, 12); }
    KVLib::Ref<Background> restyle(const Style& style) const override;
    const Pen& pen() const noexcept { return m_pen; }

  private:
    Pen m_pen;
  };

  class CheckedBackground : public BuiltInBackground {
  public:
    explicit CheckedBackground(Pen pen) : m_pen(std::move(pen)) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return Size(12, 12); }
    Size preferredSize() const override { return Size(12, 12); }
    std::uint8_t stretch() const override { return 0; }
    KVLib::Ref<Background> restyle(const Style& style) const override;
    const Pen& pen() const noexcept { return m_pen; }
    // The tick in the rectangle inset by 2.
    static void tick(Graphics& g, const Rect& r, const Pen& pen);

  private:
    Pen m_pen;
  };

  class RadiobuttonBackground : public BuiltInBackground {
  public:
    explicit RadiobuttonBackground(StateValues<Pen> pens) : m_pens(std::move(pens)) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return Size(12, 12); }
    Size preferredSize() const override { return Size(12, 12); }
    std::uint8_t stretch() const override { return 3; }

  private:
    StateValues<Pen> m_pens;
  };

  class PopupBackground : public BuiltInBackground {
  public:
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return Size(8, 8); }
    Size preferredSize() const override { return Size(16, 16); }
    std::uint8_t stretch() const override { return 3; }
  };

  class TableSortBrush : public BuiltInBackground {
  public:
    explicit TableSortBrush(Pen pen) : m_pen(std::move(pen)) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return Size(6, 16); }
    Size preferredSize() const override { return Size(6, 16); }
    std::uint32_t frameCount() const override { return 3; }
    std::uint8_t stretch() const override { return 3; }
    KVLib::Ref<Background> restyle(const Style& style) const override;

  private:
    Pen m_pen;
  };

  // A right-pointing triangle in the context's fill; the scroll bar sets the fill and turns it.
  class ScrollerButton : public BuiltInBackground {
  public:
    explicit ScrollerButton(StateValues<Color> colors) : m_colors(std::move(colors)) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return preferredSize(); }
    Size preferredSize() const override { return Size(4, 8); }
    std::uint32_t frameCount() const override { return 3; }
    std::uint8_t stretch() const override { return 3; }
    bool handlesState(std::uint8_t) const override { return true; }
    KVLib::Ref<Background> restyle(const Style& style) const override;
    const StateValues<Color>& colors() const noexcept { return m_colors; }

  private:
    StateValues<Color> m_colors;
  };

  // The frame number, for bitmaps whose frames are not loaded.
  class IndexedPlaceHolder : public BuiltInBackground {
  public:
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return preferredSize(); }
    Size preferredSize() const override { return Size(12, 12); }
    std::uint32_t frameCount() const override { return 0xFFFFFFFFu; }   // unbounded
    std::uint8_t stretch() const override { return 3; }
    bool handlesState(std::uint8_t) const override { return true; }
  };

  // ---- icons ----

  class ArrowIcon : public BuiltInBackground {
  public:
    enum Direction { Left = 8, Right = 16, Up = 32, Down = 64 };
    ArrowIcon(const Color& color, int direction, Size arrow, Size margin);
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return preferredSize(); }
    Size preferredSize() const override { return Size(m_arrow.w + 2 * m_margin.w, m_arrow.h + 2 * m_margin.h); }
    std::uint8_t stretch() const override { return 0; }
    KVLib::Ref<Background> restyle(const Style& style) const override;

  private:
    ArrowIcon(const ArrowIcon& o, Pen pen)
        : BuiltInBackground(), m_direction(o.m_direction), m_arrow(o.m_arrow), m_margin(o.m_margin), m_pen(std::move(pen)) {}
    int m_direction;
    Size m_arrow, m_margin;
    Pen m_pen;
  };

  class TiltedArrowIcon : public BuiltInBackground {
  public:
    explicit TiltedArrowIcon(const Color& c) : m_color(c) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return Size(12, 12); }
    Size preferredSize() const override { return Size(12, 12); }
    std::uint8_t stretch() const override { return 0; }
    bool handlesState(std::uint8_t) const override { return false; }

  private:
    Color m_color;
  };

  class GridIcon : public BuiltInBackground {
  public:
    explicit GridIcon(Pen pen) : m_pen(std::move(pen)) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return Size(12, 12); }
    Size preferredSize() const override { return Size(12, 12); }
    std::uint8_t stretch() const override { return 0; }
    bool handlesState(std::uint8_t) const override { return false; }

  private:
    Pen m_pen;
  };

  // ">" collapsed, "v" expanded (state 2).
  class TreeExpander : public BuiltInBackground {
  public:
    explicit TreeExpander(Pen pen) : m_pen(std::move(pen)) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size size() const override { return Size(12, 12); }
    Size preferredSize() const override { return Size(12, 12); }
    std::uint8_t stretch() const override { return 0; }
    bool handlesState(std::uint8_t s) const override { return s == 2; }
    KVLib::Ref<Background> restyle(const Style& style) const override;

  private:
    Pen m_pen;
  };

  class IconBackground : public BuiltInBackground {
  public:
    Size size() const override { return preferredSize(); }
    std::uint8_t stretch() const override { return 0; }
    bool handlesState(std::uint8_t) const override { return false; }
  };

  // The message-dialog icons, 32 x 32; the dialog sets the stroke and text colours.
  class AlertIcon : public IconBackground {
  public:
    enum Kind { Ask = 1, Alert = 2, Warn = 3, Error = 4 };
    explicit AlertIcon(int kind) : m_kind(kind) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size preferredSize() const override { return Size(32, 32); }

  private:
    int m_kind;
    mutable KVUi::Path m_outline;   // built on the first paint
  };

  class FileIcon : public IconBackground {
  public:
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size preferredSize() const override { return Size(16, 16); }
  };

  class FolderIcon : public FileIcon {
  public:
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
  };

  // The glyphs of tool buttons (a browser's navigation, a preview's toggles), 16 x 16, black.
  class ToolIcon : public IconBackground {
  public:
    enum Kind { Back, Forward, Parent, Reload, Favourite, Play, AutoPlay, Preview };
    explicit ToolIcon(Kind kind) : m_kind(kind) {}
    void paintRect(Graphics& g, const Rect& r, std::uint32_t frame, std::uint8_t state) const override;
    Size preferredSize() const override { return Size(16, 16); }

  private:
    Kind m_kind;
  };

  // The built-in named backgrounds in registration order.
  static std::vector<std::pair<std::string, KVLib::Ref<Background>>> builtinBackgrounds();
};

} // namespace KVUi

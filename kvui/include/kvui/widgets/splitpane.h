// Split panes. SplitPane shares its room between two children at a fraction moved by dragging the
// separator between them (the children's minimal sizes win, the second's first). MultiSplitPane
// lays out any number of children along one axis with painted gaps after the resizable ones;
// dragging a gap resizes the child before it and takes the difference from those after it.
// Saved positions are outside input: non-finite numbers are ignored. Both log under "SplitPane".
#pragma once

#include <kvui/components/component.h>
#include <kvui/models/styleflags.h>
#include <kvui/types/color.h>

#include <cstdint>
#include <vector>

namespace KVUi {

class SplitPane : public Component, public UseStyleFlags {
public:
  enum : std::uint32_t { SideBySide = 0x1 };

  class Separator : public Component, public UseStyleFlags {
  public:
    explicit Separator(std::uint32_t flags);
    ~Separator() override;
    Size computeMinimalSize() override;
    void paintComponent(Graphics& g) override;
    void mousePressed(MouseEvent& e) override;
    void mouseReleased(MouseEvent& e) override;
    void mouseDragged(MouseEvent& e) override;
    void mouseEntered(MouseEvent& e) override;
    void mouseExited(MouseEvent& e) override;
    void onDetached(Component* parent) override;
    void applyStyle(const Style& style) override;
    bool dragging() const noexcept { return m_state & 1; }

  private:
    void cursor(int shape);
    LineStyle m_lineStyle;
    double m_lineWidth = 1.0;
    Color m_color{0x7F, 0x7F, 0x7F, 0xFF};
    Point m_inset{2, 2};
    Point m_press;
    Rect m_pressBounds;
    std::uint8_t m_state = 0;
  };

  SplitPane(KVLib::Ref<Component> first, KVLib::Ref<Component> second, std::uint32_t flags, double position);
  ~SplitPane() override;

  Component* first() const noexcept { return children().front().get(); }
  Separator* separator() const noexcept { return static_cast<Separator*>(children()[1].get()); }
  Component* second() const noexcept { return children().back().get(); }
  double position() const noexcept { return m_position; }
  void setPosition(Component* unused, double position);
  void separatorMoved(Separator* s, const Point& topLeft);
  bool sideBySide() const noexcept { return hasStyleFlag(SideBySide); }

  // One little-endian double.
  std::optional<std::vector<std::uint8_t>> saveState() override;
  // Shorter than 8 bytes: std::ios_base::failure "eof", the position unchanged; a non-finite
  // position is ignored.
  void restoreState(const std::vector<std::uint8_t>& state) override;
  Size computeMinimalSize() override;
  std::uint8_t stretch() override { return 3; }
  void doPack() override;

private:
  double m_position;
};

class MultiSplitPane : public Component, public UseStyleFlags {
public:
  enum : std::uint32_t { Vertical = 0x2 };
  struct Entry {
    Component* component = nullptr;
    bool resizable = false;
    double minimum = 0, limit = 0, size = 0, gap = 0, userSize = 0;
  };

  MultiSplitPane(std::uint32_t flags, double growth);
  ~MultiSplitPane() override;

  // The entry whose gap holds the point (parent coordinates), or -1.
  int separatorAt(const Point& p);
  const std::vector<Entry>& entries() const noexcept { return m_entries; }
  bool vertical() const noexcept { return hasStyleFlag(Vertical); }
  int dragIndex() const noexcept { return m_drag; }
  void setSeparatorThickness(double t) noexcept { m_thickness = t; }
  void setSpacing(double s) noexcept { m_spacing = s; }

  // One little-endian double per entry.
  std::optional<std::vector<std::uint8_t>> saveState() override;
  void restoreState(const std::vector<std::uint8_t>& state) override;
  Size computeMinimalSize() override;
  Size computePreferredSize() override;
  std::uint8_t stretch() override { return 3; }
  void paintComponent(Graphics& g) override;
  void doPack() override;
  void childAdded(Component* child, const std::any& constraints) override;
  void childRemoving(Component* child, std::size_t position) override;
  void applyStyle(const Style& style) override;

private:
  double along(Size s) const noexcept { return vertical() ? s.h : s.w; }
  double across(Size s) const noexcept { return vertical() ? s.w : s.h; }
  double start(const Rect& r) const noexcept { return vertical() ? r.y1 : r.x1; }
  double end(const Rect& r) const noexcept { return vertical() ? r.y2 : r.x2; }
  double coord(const Point& p) const noexcept { return vertical() ? p.y : p.x; }
  void walkGaps(bool preferred, double& sum);
  void mouse(const MouseEvent& e);
  void dragStep(const Point& p);
  std::string describe() const;

  Point m_inset;
  KVLib::Ref<Background> m_separator;
  std::vector<Entry> m_entries;
  double m_growth;
  double m_spacing = 2.0;
  double m_thickness = 6.0;
  int m_drag = -1;
  bool m_hover = false;
  double m_offset = 0, m_lower = 0, m_upper = 0;
  Event::Registration m_mouseReg;
};

} // namespace KVUi

// Layout objects: a LayoutComponent hands its children to one whenever it is packed or measured.
// Children are measured by their cached minimal (layout, minimalSize) or preferred sizes.
#pragma once

#include <kvui/components/component.h>
#include <kvui/graphics/align.h>

#include <algorithm>
#include <any>
#include <optional>
#include <unordered_map>
#include <utility>

namespace KVUi {

class Layout : public BaseObject {
public:
  using Children = Component::Children;
  // Bits of alignment beyond Align's keywords: equal slots (Flow, Stack), ignore own stretch (Grid).
  static constexpr int EqualSlots = 0x80;

  Layout(int alignment, double spacing, Size inset) noexcept
      : inset(inset), spacing(spacing), alignment(alignment), initialAlignment(alignment) {}

  virtual void remove(Component* child) { (void)child; }
  virtual void add(Component* child, const std::any& constraints) { (void)child; (void)constraints; }
  virtual void layout(const Rect& bounds, const Children& children) = 0;
  virtual Size minimalSize(const Children& children) = 0;
  virtual Size preferredSize(const Children& children) = 0;
  // Inset (default 5 x 5), offset (0, 0), spacing (5) and alignment (left and top) from the
  // owner's style: a style without them puts the defaults in place of the constructor's values.
  virtual void applyStyle(const Style& style);

  bool includeHidden = false;
  Size inset;
  Point offset;
  double spacing;
  int alignment;
  const int initialAlignment;

protected:
  Rect content(const Rect& b) const noexcept {
    return {b.x1 + inset.w + offset.x, b.y1 + inset.h + offset.y, b.x2 - inset.w + offset.x, b.y2 - inset.h + offset.y};
  }
  bool laidOut(const Component& c) const noexcept { return includeHidden || c.isVisible(); }
  bool has(int bits) const noexcept { return (alignment & bits) != 0; }
};

class SimpleLayoutBase : public Layout {
public:
  using Layout::Layout;
};

// Every child, visible or not, fills the content area unless it does not stretch that way.
class FillLayout : public Layout {
public:
  using Layout::Layout;
  void layout(const Rect& bounds, const Children& children) override;
  Size minimalSize(const Children& children) override { return measure(children, false); }
  Size preferredSize(const Children& children) override { return measure(children, true); }

private:
  Size measure(const Children& children, bool preferred);
};

// One row, left to right; spare room goes to the children that fill, by weight.
class FlowLayout : public SimpleLayoutBase {
public:
  FlowLayout(int alignment, double spacing, Size inset) noexcept : SimpleLayoutBase(alignment, spacing, inset) {}
  void layout(const Rect& bounds, const Children& children) override;
  Size minimalSize(const Children& children) override { return measure(children, false); }
  Size preferredSize(const Children& children) override { return measure(children, true); }

protected:
  FlowLayout(int alignment, double spacing, Size inset, bool vertical) noexcept
      : SimpleLayoutBase(alignment, spacing, inset), m_vertical(vertical) {}

private:
  Size measure(const Children& children, bool preferred);
  bool m_vertical = false;
};

// One column, top to bottom: FlowLayout with the axes exchanged.
class StackLayout : public FlowLayout {
public:
  StackLayout(int alignment, double spacing, Size inset) noexcept : FlowLayout(alignment, spacing, inset, true) {}
};

// A fixed grid of equal cells.
class GridLayout : public Layout {
public:
  GridLayout(std::pair<int, int> size, int alignment, double spacing, Size inset);
  GridLayout(int columns, int rows, int alignment, double spacing, Size inset)
      : GridLayout(std::pair{columns, rows}, alignment, spacing, inset) {}
  void layout(const Rect& bounds, const Children& children) override;
  Size minimalSize(const Children& children) override { return measure(children, false); }
  Size preferredSize(const Children& children) override { return measure(children, true); }
  int columns() const noexcept { return m_columns; }
  int rows() const noexcept { return m_rows; }

private:
  Size measure(const Children& children, bool preferred);
  int m_columns, m_rows;
};

// Where a child sits in a GridBagLayout2; built as values, each modifier returning a copy.
struct GridBagContraints {
  std::int32_t gridx = -1;
  std::int32_t gridy = -1;
  std::int32_t gridwidth = 1;
  std::int32_t gridheight = 1;
  std::optional<Size> marginSize;
  std::optional<int> alignment;
  std::optional<std::pair<double, double>> weightValues;

  GridBagContraints at(int x, int y) const { auto c = *this; c.gridx = x; c.gridy = y; return c; }
  GridBagContraints moved(int dx, int dy) const { auto c = *this; c.gridx += dx; c.gridy += dy; return c; }
  GridBagContraints span(int w, int h) const { auto c = *this; c.gridwidth = w; c.gridheight = h; return c; }
  GridBagContraints margin(Size m) const { auto c = *this; c.marginSize = m; return c; }
  GridBagContraints align(int a) const { auto c = *this; c.alignment = a; return c; }
  GridBagContraints weights(std::pair<double, double> w) const { auto c = *this; c.weightValues = w; return c; }
};

// A grid whose columns and rows are sized from per-child constraints and weights.
class GridBagLayout2 : public Layout {
public:
  using Layout::Layout;
  void remove(Component* child) override { m_constraints.erase(child); }
  // Empty constraints are ignored; another type than GridBagContraints throws std::bad_any_cast.
  void add(Component* child, const std::any& constraints) override;
  void layout(const Rect& bounds, const Children& children) override;
  Size minimalSize(const Children& children) override;
  Size preferredSize(const Children& children) override;
  const GridBagContraints* constraintsOf(const Component* c) const;

private:
  struct Grid;
  Grid measure(const Children& children, bool preferred);
  std::unordered_map<const Component*, GridBagContraints> m_constraints;
};

// A component whose children a layout places.
class LayoutComponent : public Component {
public:
  // Without a layout: a flow layout aligned left and top, spacing 5, inset 5 x 5.
  LayoutComponent(KVLib::Ref<Layout>&& layout, int stretch, int id = 0);
  const KVLib::Ref<Layout>& layout() const noexcept { return m_layout; }

  Size computeMinimalSize() override;
  Size computePreferredSize() override;
  std::uint8_t stretch() override { return std::uint8_t(m_stretch); }
  void doPack() override;
  void childAdded(Component* child, const std::any& constraints) override { m_layout->add(child, constraints); }
  void childRemoving(Component* child, std::size_t) override { m_layout->remove(child); }
  void applyStyle(const Style& style) override;

private:
  KVLib::Ref<Layout> m_layout;
  std::int32_t m_stretch;
};

// The plain container of the editor, styled as a pane.
class Panel : public LayoutComponent {
public:
  explicit Panel(KVLib::Ref<Layout>&& layout = nullptr, int stretch = 0, int id = 0);
};

// An empty component that takes up free length in a flow or stack layout: type "spacer", class
// "ui-spacer"; stretch bits 1 horizontal, 2 vertical.
class Spacer : public Component {
public:
  explicit Spacer(int stretch, int weight = 0) : m_stretch(std::uint8_t(stretch)) {
    setStyleType("spacer");
    addStyleClass("ui-spacer");
    setWeight(std::min(weight, 127));
  }
  std::uint8_t stretch() override { return m_stretch; }

private:
  std::uint8_t m_stretch;
};

struct HSpacer : Spacer {
  explicit HSpacer(int weight = 0) : Spacer(1, weight) {}
};

struct VSpacer : Spacer {
  explicit VSpacer(int weight = 0) : Spacer(2, weight) {}
};

} // namespace KVUi

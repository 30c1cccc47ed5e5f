/*
 * Measures and places the children of a container in one of four ways: all over the same area, in
 * a row or column, in a uniform grid, or in a grid with spans and weights. LayoutComponent holds
 * one layout, asks it for a size when computing its own, and in doPack hands it the local
 * rectangle to divide among the children through setBounds. Placement starts from minimal sizes
 * even where there is room to spare; preferred sizes matter only when measuring. Constraints for
 * the spanning grid must be added before it is measured or laid out, or the child is treated as
 * having defaults.
 */
#include <kvui/components/layouts.h>
#include <kvui/skin/style.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace KVUi {

namespace {
// Bits of Component::stretch(), kept apart from the Align flags: these are the child's own wish to
// fill an axis, while Align::Justified (width) and Align::Row (height) are set on the layout or a
// constraint.
constexpr int FillH = 1, FillV = 2;

int weightOf(Component& c) { return c.weight() + c.weightAdjust(); }

Size maxSize(Size a, Size b) { return {std::max(a.w, b.w), std::max(a.h, b.h)}; }

Size sizeOf(Component& c, bool preferred) { return preferred ? c.preferredSize() : c.minimalSize(); }

Point ceilPoint(double x, double y) {
  Size s(x, y);
  s.ceil();
  return {s.w, s.h};
}
} // namespace

// ---------------------------------------------------------------------------------------------
// FillLayout

void FillLayout::layout(const Rect& bounds, const Children& children) {
  // Children are not set side by side: each starts from the same area, so they overlap. An axis
  // without its stretch bit falls back to the child's minimal length, and the reduced rectangle is
  // then centred.
  Rect area = content(bounds);
  for (auto& c : children) {
    Size own = c->minimalSize();
    Rect r = area;
    std::uint8_t st = c->stretch();
    if (!(st & FillH)) r.x2 = r.x1 + own.w;
    if (!(st & FillV)) r.y2 = r.y1 + own.h;
    if (!(r == area)) r.centerIn(area);
    c->setBounds(r, true, true);
  }
}

Size FillLayout::measure(const Children& children, bool preferred) {
  Size m;
  // The largest child decides on each axis because the children share one area; a sum would be too
  // big.
  for (auto& c : children) m = maxSize(m, sizeOf(*c, preferred));
  return {m.w + 2 * inset.w, m.h + 2 * inset.h};
}

// ---------------------------------------------------------------------------------------------
// FlowLayout and StackLayout: the main axis is x for a row, y for a column.

void FlowLayout::layout(const Rect& bounds, const Children& children) {
  // Works on abstract main and cross axes so that one body serves rows and columns. A first pass
  // totals the minimal lengths, a second walks x along the main axis; coordinates turn back into x
  // and y only where p1 and p2 are built.
  const bool v = m_vertical;
  const Rect area = content(bounds);
  auto M = [v](const Size& s) { return v ? s.h : s.w; };
  auto C = [v](const Size& s) { return v ? s.w : s.h; };
  const double m1 = v ? area.y1 : area.x1, m2 = v ? area.y2 : area.x2;
  const double c1 = v ? area.x1 : area.y1, c2 = v ? area.x2 : area.y2;
  const int fillMain = v ? FillV : FillH, fillCross = v ? FillH : FillV;
  const bool fullMain = has(v ? Align::Row : Align::Justified);
  const bool fullCross = has(v ? Align::Justified : Align::Row);
  const bool farMain = has(v ? Align::Bottom : Align::Right), nearMain = has(v ? Align::Top : Align::Left);
  const bool nearCross = has(v ? Align::Left : Align::Top), farCross = has(v ? Align::Right : Align::Bottom);

  struct Item { Component* c; Size s; };
  std::vector<Item> items;
  double total = 0;
  int fills = 0, weights = 0;
  for (auto& c : children) {
    if (!laidOut(*c)) continue;
    Size s = c->minimalSize();
    items.push_back({c.get(), s});
    total += M(s);
    if (c->stretch() & fillMain) ++fills;
    weights += weightOf(*c);
  }
  const auto n = items.size();
  // Gaps lie only between children that take part, so one child has none and n = 0 must not reach
  // n - 1, which is unsigned.
  const double gaps = n > 1 ? double(n - 1) * spacing : 0;
  const double avail = (m2 - m1) - gaps;
  const double extra = avail - total;
  // A filling child counts as one unit plus four per weight point. With extra = 90 and two filling
  // children of weights 0 and 1, units is 2 + 4 = 6 and perUnit 15, so they gain 15 and 75. A
  // negative extra makes perUnit negative too, and filling children shrink below their minimal
  // length.
  double units = fills + 4.0 * weights;
  double perUnit = 0;
  double x = m1;
  if (has(Align::Pack)) {
    // Pack leaves perUnit at 0, so filling children gain nothing, and the nonzero units sends the
    // others to the branch that keeps their own length. The group stays together and moves as a
    // whole when aligned to the far end.
    units = 1;
    if (farMain) x = m1 + extra;
  } else if (units != 0) {
    perUnit = extra / units;
  } else if (!children.empty()) {
    perUnit = extra / double(children.size());
  }
  const bool slots = has(EqualSlots) && n > 0;
  const double slot = slots ? avail / double(n) : 0;
  const double crossLen = c2 - c1;

  for (auto& it : items) {
    Component& c = *it.c;
    const std::uint8_t st = c.stretch();
    const bool fm = st & fillMain, fc = st & fillCross;
    const double w = M(it.s);
    double h = C(it.s);
    if (h > crossLen || fc || fullCross) h = crossLen;
    // Near wins if both edges are requested, and neither means centred. Since h was capped at
    // crossLen, an oversized child starts at the near edge under any alignment.
    const double top = nearCross ? c1 : farCross ? c2 - h : c1 + (crossLen - h) * 0.5;
    double advance, free;
    if (slots) {
      // With avail = 300 and three children a slot is 100, so a child of length 60 has free = 40.
      // A child longer than its slot has free = 0 and pushes the later ones along.
      free = std::max(slot - w, 0.0);
      advance = w + free;
    } else if (fm) {
      advance = (4.0 * weightOf(c) + 1) * perUnit + w;
      free = 0;
    } else {
      advance = w;
      free = 0;
    }
    double a1 = x, a2 = x + std::max(advance, 0.0);
    // Places a child that does not fill the main axis. Nonzero units makes it keep its own length
    // and lets the next child follow directly, even with equal slots. Otherwise free decides, and
    // it is above 0 only with slots: with 40 free in a slot of 100, centring gives x + 20 to x +
    // 80.
    if (!fm) {
      if (fullMain) {
      } else if (units != 0) {
        a2 = x + w;
        advance = w;
      } else if (farMain) {
        a1 = x + free;
      } else if (nearMain) {
        a2 = x + w;
      } else {
        a1 = x + free / 2;
        a2 = x + std::max(advance, 0.0) - free / 2;
      }
    }
    Point p1 = v ? ceilPoint(top, a1) : ceilPoint(a1, top);
    Point p2 = v ? ceilPoint(top + h, a2) : ceilPoint(a2, top + h);
    Rect r(p1.x, p1.y, p2.x, p2.y);
    const double ownW = it.s.w, ownH = it.s.h;
    // Rounding the corners separately, or the cap on h, can leave a length other than the child's
    // own, so it is restored unless the child or the alignment fills that axis. A child 50 high in
    // a row 40 high thus starts at the top and sticks out by 10 below.
    if (!has(Align::Justified) && !(st & FillH) && r.width() != ownW) r.x2 = r.x1 + ownW;
    if (!has(Align::Row) && !(st & FillV) && r.height() != ownH) r.y2 = r.y1 + ownH;
    c.setBounds(r, true, true);
    x += advance + spacing;
  }
}

Size FlowLayout::measure(const Children& children, bool preferred) {
  double sum = 0, largestMain = 0, largestCross = 0;
  std::size_t n = 0;
  for (auto& c : children) {
    if (!laidOut(*c)) continue;
    Size s = sizeOf(*c, preferred);
    double m = m_vertical ? s.h : s.w, x = m_vertical ? s.w : s.h;
    sum += m;
    largestMain = std::max(largestMain, m);
    largestCross = std::max(largestCross, x);
    ++n;
  }
  // Equal slots must each hold the longest child. Lengths 30, 50 and 40 with spacing 5 need 3 * 50
  // + 10 = 160, against 130 when simply added up.
  double main = has(EqualSlots) ? double(n) * largestMain : sum;
  if (n > 1) main += double(n - 1) * spacing;
  if (m_vertical) return {largestCross + 2 * inset.w, main + 2 * inset.h};
  return {main + 2 * inset.w, largestCross + 2 * inset.h};
}

// ---------------------------------------------------------------------------------------------
// GridLayout

GridLayout::GridLayout(std::pair<int, int> size, int alignment, double spacing, Size inset)
    : Layout(alignment, spacing, inset), m_columns(size.first), m_rows(size.second) {
  // Both counts are divisors in layout, so a zero would leave the cell size without a usable
  // value.
  if (m_columns == 0 || m_rows == 0) throw std::invalid_argument("Size cannot be zero");
}

namespace {
// Places a child of own size s in a cell as the grid layouts do.
void placeInCell(Component& c, const Rect& cell, Size s, int align, bool ignoreOwnStretch, bool keepJustified,
                 bool keepRow) {
  const std::uint8_t st = c.stretch();
  const bool fh = ((st & FillH) && !ignoreOwnStretch) || (align & Align::Justified);
  const bool fv = (st & FillV) || (align & Align::Row);
  // Starts at the cell's top left with the child's own size; each axis is then either filled or
  // shifted. Filling takes priority over centring, and centring over the far edge. In a cell 100
  // wide, a centred child of 60 moves by 20. ignoreOwnStretch affects the width only.
  Rect r(cell.x1, cell.y1, cell.x1 + s.w, cell.y1 + s.h);
  if (fh) r.x2 = cell.x2;
  else if (align & Align::Center) r.translate({(cell.width() - s.w) * 0.5, 0});
  else if (align & Align::Right) r.translate({cell.width() - s.w, 0});
  if (fv) r.y2 = cell.y2;
  else if (align & Align::Middle) r.translate({0, (cell.height() - s.h) * 0.5});
  else if (align & Align::Bottom) r.translate({0, cell.height() - s.h});
  r.snap();
  // Undoes a fill that came from the alignment alone, unless the caller asks to keep it. Without
  // the keep flags, Justified or Row on a child lacking the stretch bit therefore only holds it at
  // the left or top edge in its own size.
  if (!(st & FillH) && !keepJustified) r.x2 = r.x1 + s.w;
  if (!(st & FillV) && !keepRow) r.y2 = r.y1 + s.h;
  c.setBounds(r, true, true);
}
} // namespace

// Hands out cells row by row in child order; children beyond m_columns * m_rows get no bounds.
// Cells share what remains after the gaps: 320 wide with three columns and spacing 10 gives (320 -
// 20) / 3 = 100 each.
void GridLayout::layout(const Rect& bounds, const Children& children) {
  const Rect area = content(bounds);
  const double cw = (area.width() - (m_columns - 1) * spacing) / m_columns;
  const double ch = (area.height() - (m_rows - 1) * spacing) / m_rows;
  std::size_t next = 0;
  double y = area.y1;
  for (int row = 0; row < m_rows && next < children.size(); ++row) {
    double x = area.x1;
    for (int col = 0; col < m_columns && next < children.size(); ++col) {
      Component& c = *children[next++];
      if (!laidOut(c)) continue;  // uses up its column; the next child takes its place
      placeInCell(c, Rect(x, y, x + cw, y + ch), c.minimalSize(), alignment, has(EqualSlots), false, false);
      x += cw + spacing;
    }
    y += ch + spacing;
  }
}

Size GridLayout::measure(const Children& children, bool preferred) {
  Size m;
  for (auto& c : children) m = maxSize(m, sizeOf(*c, preferred));
  // Cells are uniform, so the largest child sets the size of each one, and empty cells are counted
  // as well.
  return {m_columns * m.w + (m_columns - 1) * spacing + 2 * inset.w, m_rows * m.h + (m_rows - 1) * spacing + 2 * inset.h};
}

// ---------------------------------------------------------------------------------------------
// GridBagLayout2

void GridBagLayout2::add(Component* child, const std::any& constraints) {
  // An empty value stores nothing, and measure then uses default constraints. A value of another
  // type makes any_cast throw std::bad_any_cast.
  if (!constraints.has_value()) return;
  GridBagContraints c = std::any_cast<GridBagContraints>(constraints);
  // measure divides by the spans and uses them as index ranges, so they must be at least 1.
  c.gridwidth = std::max(c.gridwidth, 1);
  c.gridheight = std::max(c.gridheight, 1);
  m_constraints[child] = c;
}

const GridBagContraints* GridBagLayout2::constraintsOf(const Component* c) const {
  auto it = m_constraints.find(c);
  return it == m_constraints.end() ? nullptr : &it->second;
}

// Result of one measuring pass, rebuilt on each call. Every entry of colSize and rowSize includes
// one trailing spacing, and so do the sums T (width) and U (height); users must take one spacing
// off again.
struct GridBagLayout2::Grid {
  struct Cell { Component* c; GridBagContraints k; int col, row; Size s; };
  std::vector<Cell> cells;
  std::vector<double> colSize, rowSize, colWeight, rowWeight;
  double T = 0, U = 0;
};

namespace {
// Grows the spanned entries so that they hold x, shared by weight.
void grow(std::vector<double>& size, const std::vector<double>& weight, int first, int count, double x) {
  double have = 0, w = 0;
  for (int i = first; i < first + count; ++i) {
    have += size[std::size_t(i)];
    w += weight[std::size_t(i)];
  }
  // Each entry receives (weight + 1) / (w + count) of the shortfall, so zero weights still grow
  // equally. Sizes 20 and 20 with weights 0 and 1, asked to hold 100, lack 60 and become 40 and
  // 60. Entries that already suffice are never shrunk.
  double need = x - have;
  if (need < 0 || w + count <= 0) return;
  for (int i = first; i < first + count; ++i) size[std::size_t(i)] += (weight[std::size_t(i)] + 1) * need / (w + count);
}
} // namespace

GridBagLayout2::Grid GridBagLayout2::measure(const Children& children, bool preferred) {
  Grid g;
  int runCol = 0, runRow = 0, cols = 0, rows = 0;
  for (auto& c : children) {
    if (!laidOut(*c)) continue;
    GridBagContraints k;
    if (auto* p = constraintsOf(c.get())) k = *p;
    // A negative gridx continues right after the previous child's span, and a negative gridy stays
    // in its row. After a child at column 0 with gridwidth 2, the next one lands in column 2.
    int col = k.gridx >= 0 ? k.gridx : runCol;
    int row = k.gridy >= 0 ? k.gridy : runRow;
    g.cells.push_back({c.get(), k, col, row, sizeOf(*c, preferred)});
    cols = std::max(cols, col + k.gridwidth);
    rows = std::max(rows, row + k.gridheight);
    runCol = col + k.gridwidth;
    runRow = row;
  }
  g.colSize.assign(std::size_t(cols), 0);
  g.colWeight.assign(std::size_t(cols), 0);
  g.rowSize.assign(std::size_t(rows), 0);
  g.rowWeight.assign(std::size_t(rows), 0);
  for (auto& e : g.cells) {
    double own = weightOf(*e.c);
    // Explicit weights replace the child's own weight on both axes. Each column and row keeps the
    // largest value asked of it, so several children in one column do not add up.
    auto [wx, wy] = e.k.weightValues.value_or(std::pair{own, own});
    for (int i = e.col; i < e.col + e.k.gridwidth; ++i)
      g.colWeight[std::size_t(i)] = std::max(g.colWeight[std::size_t(i)], wx / e.k.gridwidth / e.k.gridheight);
    for (int i = e.row; i < e.row + e.k.gridheight; ++i)
      g.rowWeight[std::size_t(i)] = std::max(g.rowWeight[std::size_t(i)], wy);
  }
  // Children spanning a single column or row come first, so that the wider spans below add only
  // what those sizes do not yet cover.
  for (auto& e : g.cells) {
    Size p = e.k.marginSize.value_or(Size());
    if (e.k.gridwidth == 1) g.colSize[std::size_t(e.col)] = std::max(g.colSize[std::size_t(e.col)], e.s.w + 2 * p.w + spacing);
    if (e.k.gridheight == 1) g.rowSize[std::size_t(e.row)] = std::max(g.rowSize[std::size_t(e.row)], e.s.h + 2 * p.h + spacing);
  }
  for (auto& e : g.cells) {
    Size p = e.k.marginSize.value_or(Size());
    if (e.k.gridwidth > 1) grow(g.colSize, g.colWeight, e.col, e.k.gridwidth, e.s.w + 2 * p.w + spacing);
    if (e.k.gridheight > 1) grow(g.rowSize, g.rowWeight, e.row, e.k.gridheight, e.s.h + 2 * p.h + spacing);
  }
  for (double s : g.colSize) g.T += s;
  for (double s : g.rowSize) g.U += s;
  return g;
}

Size GridBagLayout2::minimalSize(const Children& children) {
  Grid g = measure(children, false);
  // The last column and row have no gap after them, hence the subtraction. Columns of 50 and 30
  // with spacing 5 are stored as 55 and 35; T is 90 and the content needs 85.
  return {g.T - spacing + 2 * inset.w, g.U - spacing + 2 * inset.h};
}

Size GridBagLayout2::preferredSize(const Children& children) {
  Grid g = measure(children, true);
  return {g.T - spacing + 2 * inset.w, g.U - spacing + 2 * inset.h};
}

void GridBagLayout2::layout(const Rect& bounds, const Children& children) {
  Grid g = measure(children, false);
  const Rect area = content(bounds);
  // One spacing is added so that the area compares directly with T and U, which include the
  // trailing gap.
  const double A = area.width() + spacing, B = area.height() + spacing;
  Point origin = area.topLeft();
  // Pack keeps the measured sizes and moves the whole grid; otherwise the columns and rows grow by
  // weight to fill the area. A grid larger than the area is not reduced and runs past the right or
  // bottom edge.
  if (has(Align::Pack)) {
    if (g.T < A && has(Align::Right)) origin.x += A - g.T;
    if (g.U < B && has(Align::Bottom)) origin.y += B - g.U;
  } else {
    if (g.T < A && !g.colSize.empty()) grow(g.colSize, g.colWeight, 0, int(g.colSize.size()), A);
    if (g.U < B && !g.rowSize.empty()) grow(g.rowSize, g.rowWeight, 0, int(g.rowSize.size()), B);
  }
  // One entry more than there are columns or rows, because a span ending at the last one reads the
  // start of the entry after it.
  std::vector<double> colStart(g.colSize.size() + 1, origin.x), rowStart(g.rowSize.size() + 1, origin.y);
  for (std::size_t i = 0; i < g.colSize.size(); ++i) colStart[i + 1] = colStart[i] + g.colSize[i];
  for (std::size_t i = 0; i < g.rowSize.size(); ++i) rowStart[i + 1] = rowStart[i] + g.rowSize[i];
  // The cells measured for each child: a mixed gridx/gridy takes column and row separately.
  for (auto& e : g.cells) {
    Size p = e.k.marginSize.value_or(Size());
    auto c0 = std::size_t(e.col), r0 = std::size_t(e.row);
    Rect cell(colStart[c0], rowStart[r0], colStart[c0 + std::size_t(e.k.gridwidth)] - spacing,
              rowStart[r0 + std::size_t(e.k.gridheight)] - spacing);
    cell = Rect(cell.x1 + p.w, cell.y1 + p.h, cell.x2 - p.w, cell.y2 - p.h);
    int align = e.k.alignment.value_or(alignment);
    bool own = e.k.alignment.has_value();
    // Only an alignment from the child's own constraints can stretch a child that lacks the
    // stretch bits; the layout-wide one passes false for both keep flags.
    placeInCell(*e.c, cell, e.s, align, has(EqualSlots), own && (align & Align::Justified), own && (align & Align::Row));
  }
}

// ---------------------------------------------------------------------------------------------
// LayoutComponent and Panel

LayoutComponent::LayoutComponent(KVLib::Ref<Layout>&& layout, int stretch, int id)
    : Component(id), m_layout(std::move(layout)), m_stretch(stretch) {
  // Tests the member because the parameter has been moved from. The other methods dereference
  // m_layout without checking, so it must not stay null.
  if (!m_layout) m_layout = KVLib::makeRef<FlowLayout>(Align::Left | Align::Top, 5.0, Size(5, 5));
}

Size LayoutComponent::computeMinimalSize() {
  return maxSize(Component::computeMinimalSize(), m_layout->minimalSize(children()));
}

Size LayoutComponent::computePreferredSize() {
  return maxSize(Component::computeMinimalSize(), m_layout->preferredSize(children()));
}

void LayoutComponent::doPack() {
  // The rectangle starts at 0, 0 rather than at this component's position, so children get bounds
  // relative to their container.
  m_layout->layout(Rect(0, 0, bounds().width(), bounds().height()), children());
}

void Layout::applyStyle(const Style& style) {
  // Goes through local Point and Align values because the layout stores a Size and an int. The
  // constants passed here equal the settings LayoutComponent gives its default FlowLayout.
  Point in(inset.w, inset.h);
  style.inset(in, Point(5, 5));
  inset = Size(in.x, in.y);
  style.offset(offset, Point(0, 0));
  style.spacing(spacing, 5);
  Align a{std::uint32_t(alignment)};
  style.alignment(a, Align{Align::Left | Align::Top});
  alignment = int(a.flags);
}

void LayoutComponent::applyStyle(const Style& style) {
  Component::applyStyle(style);
  m_layout->applyStyle(style);
}

Panel::Panel(KVLib::Ref<Layout>&& layout, int stretch, int id) : LayoutComponent(std::move(layout), stretch, id) {
  // Panel arranges children exactly as LayoutComponent does and differs only in its style type and
  // class.
  setStyleType("pane");
  addStyleClass("ui-pane");
}

} // namespace KVUi

/*
 * Shows a tree of values as a list: the open part of the model is flattened, parents before
 * children, into m_rows, with m_heights holding one height per row in the same order. layoutRows
 * builds both from the root; setRowExpanded then splices in or cuts out the rows under one row.
 * Paths name nodes and row indexes serve the list base, with rowOf and pathAt converting; an index
 * goes stale once a row above it opens or closes. Keys, presses and state events change the rows
 * through setRowExpanded.
 */
#include <kvui/widgets/tree.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace KVUi {

namespace {
// Takes its pointer by value, so the constructor can pass a copy here and still move the original
// into m_treeSelection afterwards.
std::shared_ptr<TreeSelectionModel> orDefault(std::shared_ptr<TreeSelectionModel> s) {
  return s ? std::move(s) : std::make_shared<DefaultTreeSelectionModel>();
}
} // namespace

Tree::Tree(std::shared_ptr<TreeModel> model, std::shared_ptr<TreeSelectionModel> selection,
           std::shared_ptr<PathEditor> pathEditor, std::shared_ptr<TreeStateModel> state, std::uint32_t flags)
    : ListT(orDefault(selection)->listSelection(), nullptr, flags), m_pathEditor(std::move(pathEditor)),
      m_state(std::move(state)) {
  // The list base took the list selection of this very selection model (made again when empty).
  m_treeSelection = selection ? std::move(selection) : std::make_shared<DefaultTreeSelectionModel>(m_selection);
  m_model = std::move(model);
  setStyleType("tree");
  addStyleClass("ui-tree");
  m_treeSelection->setMapper(std::make_shared<Mapper>(*this));
  if (m_state)
    m_stateReg = m_state->addListener([this](const TreeStateEvent& e) {
      // While the flag is up, setRowExpanded changes the rows without writing to m_state, so a
      // change that came from the state model is not sent back to it. The flag must come down on
      // an exception too, or later events would be ignored.
      if (m_updating) return;
      m_updating = true;
      try {
        setRowExpanded(rowOf(e.path), e.expanded);
      } catch (...) {
        m_updating = false;
        throw;
      }
      m_updating = false;
    });
  KeyCode l, r;
  l.special = TextView::LeftKey;
  r.special = TextView::RightKey;
  addKeyedListener(l, [this](Component*) { left(); }, 0);
  addKeyedListener(r, [this](Component*) { right(); }, 0);
}

Tree::~Tree() {
  // Both links lead back to this tree: the listener captures it and the mapper was made from it.
  // The two models are shared and may live longer, so they are cut loose here.
  m_stateReg = {};
  if (m_treeSelection) m_treeSelection->setMapper(nullptr);
}

// A linear search that compares values up the whole parent chain, so a path built elsewhere still
// finds its row. Equal paths give the first row; an empty path, or one under a collapsed node,
// gives NoRow.
std::uint64_t Tree::rowOf(const TreePath& path) const {
  if (!path) return NoRow;
  for (std::uint64_t i = 0; i < m_rows.size(); ++i)
    if (pathsEqual(m_rows[i].path, path)) return i;
  return NoRow;
}

const TreePath& Tree::pathAt(std::uint64_t row) const {
  if (row >= m_rows.size()) throw std::out_of_range("invalid vector subscript");
  return m_rows[row].path;
}

bool Tree::isLeaf(const TreePath& path) const {
  if (!path) throw std::invalid_argument("Empty path");
  return m_model->isLeaf(path->value());
}

bool Tree::isExpanded(const TreePath& path) const {
  const std::uint64_t r = rowOf(path);
  // Only nodes with a row have a flag here; the state answers for the hidden ones.
  return r != NoRow ? m_rows[r].expanded : isExpandedInState(path);
}

void Tree::rebuildBottoms() {
  if (uniformRows) {
    m_rowBottoms.clear();
    return;
  }
  setRowHeights(m_heights);
}

// Appends the row of v and, when the state has it expanded, its visible descendants, depth first.
// The target vectors may be the tree's own or a caller's temporary ones; both grow by the same
// count.
void Tree::collectRow(const Value& v, const TreePath& parent, std::uint32_t level, std::vector<Row>& rows,
                      std::vector<double>& heights) {
  Row row;
  row.path = KVLib::makeRef<TreePathElem>(v, parent);
  row.expanded = m_state && m_state->isExpanded(row.path);
  row.level = level;
  double width = m_minimalWidth, height = m_rowHeight;
  if (!uniformRows) {
    Size s;
    KVLib::Ref<Component> c;
    if (m_pathEditor) c = m_pathEditor->cellComponent(*this, v, row.path, false);
    if (c) s = c->minimalSize();
    else {
      const Size t = m_text.font ? m_text.font->measure(v.toString()) : Size();
      s = Size(t.w + 2 * m_text.insets.w, t.h + 2 * m_text.insets.h).ceil();
    }
    width = s.w;
    height = s.h;
  }
  heights.push_back(height);
  // A width of zero, or one that is not a number, falls back to the measured text.
  if (!(width > 0) && m_text.font) width = m_text.font->textWidth(v.toString());
  // The content starts level indents from the left: with an indent of 20, a level 2 row 50 wide
  // needs 90.
  m_contentWidth = std::max(m_contentWidth, level * m_indent + width);
  rows.push_back(std::move(row));
  // collectChildren keeps reading its row while it appends to rows, and a growing vector would
  // move the element away, so it gets a copy.
  if (rows.back().expanded) collectChildren(Row(rows.back()), rows, heights);
}

void Tree::collectChildren(const Row& row, std::vector<Row>& rows, std::vector<double>& heights) {
  const Value parent = row.path->value();
  const std::uint64_t n = m_model->childCount(parent);
  for (std::uint64_t j = 0; j < n; ++j) collectRow(m_model->child(parent, j), row.path, row.level + 1, rows, heights);
}

void Tree::layoutRows() {
  // Measuring cells calls the path editor. Should that lead back here, the nested call returns
  // before it can clear the rows being filled.
  if (m_layoutGuard || !m_model) return;
  m_layoutGuard = true;
  struct Unguard {
    bool& g;
    ~Unguard() { g = false; }
  } unguard{m_layoutGuard};
  m_rows.clear();
  m_heights.clear();
  // The root is a row of its own, at level 1 and with an empty parent path.
  collectRow(m_model->root(), TreePath(), 1, m_rows, m_heights);
  rebuildBottoms();
}

void Tree::setRowExpanded(std::uint64_t row, bool expanded) {
  // NoRow is ignored, so callers can pass on what rowOf gives for a hidden path; other indexes
  // past the end throw.
  if (row == NoRow) return;
  if (row >= m_rows.size()) throw std::out_of_range("invalid vector subscript");
  if (m_rows[row].expanded == expanded) return;
  const std::size_t before = m_rows.size();
  // Taken before the rows change, for the comparison that picks the cheap repaint at the end.
  const Size minimal = minimalSize();
  if (!m_updating && m_state) m_state->setExpanded(m_rows[row].path, expanded);
  m_rows[row].expanded = expanded;
  // Bottoms in step with the rows are moved, not rebuilt; anything else is laid out afresh.
  const bool adjust = !uniformRows && rowBottoms().size() == before;
  if (expanded) {
    std::vector<Row> rows;
    std::vector<double> heights;
    collectChildren(Row(m_rows[row]), rows, heights);
    const auto at = std::ptrdiff_t(row + 1);
    m_rows.insert(m_rows.begin() + at, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    m_heights.insert(m_heights.begin() + at, heights.begin(), heights.end());
    if (adjust) insertRowHeights(row + 1, heights.data(), heights.size());
  } else {
    // The descendants are the run of deeper rows right after this one. With levels 1, 2, 3, 3, 2,
    // closing row 1 stops at end = 4 and removes rows 2 and 3.
    std::uint64_t end = row + 1;
    while (end < m_rows.size() && m_rows[end].level > m_rows[row].level) ++end;
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(row + 1), m_rows.begin() + std::ptrdiff_t(end));
    m_heights.erase(m_heights.begin() + std::ptrdiff_t(row + 1), m_heights.begin() + std::ptrdiff_t(end));
    if (adjust) eraseRowHeights(row + 1, end);
  }
  if (!adjust) rebuildBottoms();
  forceRecompute();
  // Expanding a node without children leaves the row count alone; if the size is the same too,
  // repainting its one row is enough.
  if (m_rows.size() == before && minimalSize() == minimal) repaintLocal(rowBounds(row));
  else forceRecomputeTree(false);
}

void Tree::expandPath(const TreePath& path) {
  std::vector<TreePath> chain;
  for (TreePath p = path; p; p = p->parent()) chain.push_back(p);
  // Starts at the root, because a node has a row only once its ancestors are open. The last node
  // of the path is expanded as well.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) setRowExpanded(rowOf(*it), true);
}

void Tree::collapsePath(const TreePath& path) {
  if (path) setRowExpanded(rowOf(path), false);
}

std::pair<Rect, std::uint64_t> Tree::hitTest(const Point& p) {
  const std::uint64_t row = indexAt(p);
  return {rowBounds(row), row};
}

bool Tree::pressHook(const MouseEvent& e, std::uint64_t row) {
  if (e.button != 1 || row >= m_rows.size()) return false;
  const double x = pointFromParent(e.point).x;
  // The expander sits in the last indent before the content: at level 2 with an indent of 20, an x
  // above 20 and below 40 toggles the row.
  const double level = m_rows[row].level;
  if ((level - 1) * m_indent < x && x < level * m_indent) {
    setRowExpanded(row, !m_rows[row].expanded);
    return true;
  }
  return false;
}

bool Tree::isEditable(Tree& view, std::uint64_t row) {
  // The model can refuse in every case. After that the path editor decides alone when there is
  // one, and the style flag counts only without it.
  if (row >= m_rows.size() || !m_model->isEditable(m_rows[row].path)) return false;
  if (m_pathEditor) return m_pathEditor->isEditable(view, m_rows[row].path);
  return !(m_styleFlags & ListFlags::NotEditable);
}

bool Tree::shouldEdit(Tree& view, std::uint64_t row, ButtonState buttons) {
  if (m_pathEditor && row < m_rows.size()) return m_pathEditor->shouldEdit(view, m_rows[row].path, buttons);
  return ListT::shouldEdit(view, row, buttons);
}

KVLib::Ref<Component> Tree::cellComponent(Tree& view, const Value& v, std::uint64_t row, bool editing) {
  if (m_pathEditor && row < m_rows.size()) return m_pathEditor->cellComponent(view, v, m_rows[row].path, editing);
  return nullptr;
}

void Tree::left() {
  TreePath lead = m_treeSelection->leadSelectionPath();
  if (!lead) return;
  // An open node closes first; only a closed one passes the selection to its parent, so repeated
  // presses climb towards the root.
  if (isExpanded(lead)) setRowExpanded(rowOf(lead), false);
  else if (lead->parent()) m_treeSelection->setSelectionPath(lead->parent(), ListSelectionModel::Replace);
}

void Tree::right() {
  TreePath lead = m_treeSelection->leadSelectionPath();
  if (!lead || isExpanded(lead) || isLeaf(lead)) return;
  // The lead can lie under a collapsed node and then has no row; opening its ancestors first gives
  // rowOf something to find.
  if (lead->parent()) expandPath(lead->parent());
  setRowExpanded(rowOf(lead), true);
}

Size Tree::computeMinimalSize() {
  Size s = ListT::computeMinimalSize();
  s.w = std::max(m_minimalWidth, m_contentWidth);
  return s;
}

void Tree::paintComponent(Graphics& g) {
  paintBackground(g, bounds(), 0, paintState());
  // The clip is in the parent's coordinates; rows are in ours (scrolled, or placed anywhere).
  const Rect clip = rectFromParent(g.clipBounds());
  Graphics::TransformScope local(g, Matrix::translation(bounds().x1, bounds().y1));
  const Size es = m_expander ? m_expander->size() : Size();
  auto same = [](const Rect& a, const Rect& b) { return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2; };
  // Starts at the row under the top of the clip and stops at the first one beyond it, so the work
  // depends on what is visible. An index past the end is cut to the row count and paints no row.
  for (std::uint64_t i = std::min<std::uint64_t>(indexAt(clip.topLeft()), m_rows.size()); i < m_rows.size(); ++i) {
    const Rect r = rowBounds(i);
    if (r.y1 > clip.y2 || r.y2 < clip.y1) break;
    const std::uint32_t flags = m_styleFlags;
    m_styleFlags &= ~ListFlags::Separator;  // trees draw no separator lines
    paintRowLook(g, i, r);
    m_styleFlags = flags;
    Graphics::ClipScope cut(g, clip.clampedTo(r));
    const Row& row = m_rows[i];
    // Shifted, not narrowed: the right edge moves out of the row as well, and the clip above cuts
    // it off. The expander goes into the gap left of c.
    const Rect c = r.translated({row.level * m_indent, 0});
    const Value v = row.path->value();
    if (m_expander && !m_model->isLeaf(v)) {
      // Centres the expander with its inset: a row 20 high, inset 2 and expander height 8 give d =
      // (20 - 12) / 2 = 4. In a row too low for it, d is 0.
      const double d = std::max(0.0, r.height() - (2 * m_expanderInset.h + es.h)) / 2;
      m_expander->paintRect(g, {c.x1 - (2 * m_expanderInset.w + es.w), c.y1 + d, c.x1, c.y2 - d}, 0, row.expanded ? 2 : 0);
    }
    // The open editor covers this cell, so the value is not drawn beneath it.
    if (m_editor && same(m_editor->bounds(), c)) continue;
    KVLib::Ref<Component> comp;
    if (m_pathEditor) comp = m_pathEditor->cellComponent(*this, v, row.path, false);
    if (comp) {
      // The component is a child only for this one paint and leaves before the next row, so the
      // children do not pile up with the painted rows.
      Lend lend(*this, comp.get());
      comp->setBounds(c);
      Component::add(KVLib::Ref<Component>(comp));
      Component::paintChild(g, comp.get());
      Component::remove(comp.get(), false);
    } else {
      TextAttributes t = m_text;
      t.valign = 1;
      t.paintText(g, v.toString(), c, 0);
    }
  }
}

void Tree::applyStyle(const Style& style) {
  // Red is both the start value and the fallback, so a style that sets no expander background
  // still leaves something to draw.
  const KVLib::Ref<Background> red = KVLib::makeRef<SolidColor>(Color(255, 0, 0, 255));
  KVLib::Ref<Background> bg = red;
  Point inset(2, 2);
  style.element([&](const Style& s) {
    s.background(bg, red);
    s.inset(inset, Point(2, 2));
  }, "", "", "expander");
  m_expander = bg;
  m_expanderInset = Size(inset.x, inset.y);
  // One indent is the expander with its inset on both sides: inset 2 and width 9 give 13.
  // collectRow, pressHook and paintComponent must agree on this value.
  m_indent = 2 * m_expanderInset.w + (m_expander ? m_expander->size().w : 0);
  ListT::applyStyle(style);
}

} // namespace KVUi

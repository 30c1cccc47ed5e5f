/*
 * Holds what the parts of a tree share: node paths, the change events of its models, and the
 * selection. A path is a chain of elements from a node up to the root, so siblings can share their
 * ancestors. TreeSelectionModel ties selected paths to a list's selected rows through a
 * TreeRowMapper; without a mapper its listeners do nothing. One listener on each side carries
 * changes across, and m_updating keeps them from answering their own changes.
 */
#include <kvui/widgets/treemodel.h>

#include <algorithm>

namespace KVUi {

// Each element becomes the parent of the next and the last one is returned: a, b, c gives c with
// parent b. An empty vector gives an empty path.
TreePath TreePathElem::make(const std::vector<Value>& rootFirst) {
  TreePath p;
  for (const Value& v : rootFirst) p = KVLib::makeRef<TreePathElem>(v, std::move(p));
  return p;
}

std::uint64_t TreePathElem::depth() const noexcept {
  std::uint64_t n = 1;
  for (const TreePathElem* e = m_parent.get(); e; e = e->m_parent.get()) ++n;
  return n;
}

// Gives the node first and the root last, the reverse of the order make takes.
std::vector<Value> TreePathElem::values() const {
  std::vector<Value> out;
  for (const TreePathElem* e = this; e; e = e->m_parent.get()) out.push_back(e->m_value);
  return out;
}

bool pathsEqual(const TreePath& a, const TreePath& b) {
  const TreePathElem* x = a.get();
  const TreePathElem* y = b.get();
  for (;;) {
    // Also true when both chains run out together, which makes two empty paths equal. A shared
    // ancestor ends the walk early.
    if (x == y) return true;
    if (!x || !y) return false;
    if (!(x->value() == y->value())) return false;
    x = x->parent().get();
    y = y->parent().get();
  }
}

void TreeModel::fireStructureChanged() {
  TreeModelEvent e;
  e.source = this;
  e.tag = TreeStructureTag;
  fire(e);
}

void TreeModel::fireValueChanged(const TreePath& path, const Value& v) {
  TreeModelEvent e;
  e.source = this;
  e.tag = TreeChangedTag;
  e.path = path;
  e.value = v;
  fire(e);
}

void TreeStateModel::fireExpansionChanged(const TreePath& path, bool expanded) {
  TreeStateEvent e;
  e.source = this;
  e.tag = TreeExpansionTag;
  e.expanded = expanded;
  e.path = path;
  fire(e);
}

std::vector<std::uint64_t> TreeRowMapper::rowsOf(const std::vector<TreePath>& paths) {
  std::vector<std::uint64_t> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(rowOf(p));
  return out;
}

TreeSelectionModel::TreeSelectionModel(std::shared_ptr<ListSelectionModel> rows) : m_rows(std::move(rows)) {
  m_listReg = m_rows->addListener([this](const ListSelectionEvent&) {
    if (m_updating || !m_mapper) return;
    std::vector<TreePath> paths;
    if (!m_rows->isEmpty()) {
      // The range is half open and may have gaps, hence the test of each row.
      const auto [first, end] = m_rows->range();
      for (std::uint64_t r = first; r < end; ++r)
        if (m_rows->isSelected(r)) paths.push_back(m_mapper->pathAt(r));
    }
    setSelectionPaths(paths, ListSelectionModel::Replace);
  });
  m_ownReg = addListener([this](const TreeSelectionEvent&) {
    if (m_updating || !m_mapper) return;
    m_updating = true;
    try {
      m_rows->setSelection(m_mapper->rowsOf(selectionPaths()), ListSelectionModel::Replace);
    } catch (...) {
      m_updating = false;
      throw;
    }
    m_updating = false;
  });
}

TreeSelectionModel::~TreeSelectionModel() {
  // The listeners capture this, and m_rows is shared and may outlive the model.
  m_listReg = {};
  m_ownReg = {};
}

bool TreeSelectionModel::isPathSelected(const TreePath& path) const {
  const auto& s = selectionPaths();
  // Compares identity, not values as pathsEqual does: an equal path built separately does not
  // count.
  return std::any_of(s.begin(), s.end(), [&](const TreePath& p) { return p.get() == path.get(); });
}

void TreeSelectionModel::notifySelection(std::vector<TreePath> previous) {
  TreeSelectionEvent e;
  e.source = this;
  e.tag = TreeSelectionTag;
  e.previous = std::move(previous);
  // The old value is put back rather than false, so a notification inside an update does not lift
  // the outer guard.
  const bool was = m_updating;
  m_updating = true;
  try {
    fire(e);
  } catch (...) {
    m_updating = was;
    throw;
  }
  m_updating = was;
}

void DefaultTreeSelectionModel::setSelectionPaths(const std::vector<TreePath>& paths, ListSelectionModel::Mode mode) {
  const std::vector<TreePath> before = m_selected;
  const std::uint64_t lead = m_rows->lead();
  // Other modes leave m_selected alone here. The rows change below, and the list listener then
  // calls back with Replace and the full set of paths.
  if (mode == ListSelectionModel::Replace) m_selected = paths;
  if (m_mapper) {
    std::vector<std::uint64_t> rows = m_mapper->rowsOf(paths);
    std::vector<std::uint64_t> current;
    if (!m_rows->isEmpty()) {
      const auto [first, end] = m_rows->range();
      for (std::uint64_t r = first; r < end; ++r)
        if (m_rows->isSelected(r)) current.push_back(r);
    }
    // This test ends the round trip: in a call from the list listener the rows already agree and
    // are not set again.
    if (rows != current) m_rows->setSelection(rows, mode);
  }
  // A moved lead counts as a change even when the paths stay the same.
  bool changed = before.size() != m_selected.size() || m_rows->lead() != lead;
  for (std::size_t i = 0; !changed && i < before.size(); ++i) changed = before[i].get() != m_selected[i].get();
  if (changed) notifySelection(before);
}

TreePath DefaultTreeSelectionModel::leadSelectionPath() {
  if (m_selected.empty() || !m_mapper) return {};
  return TreePath(m_mapper->pathAt(m_rows->lead()));
}

} // namespace KVUi

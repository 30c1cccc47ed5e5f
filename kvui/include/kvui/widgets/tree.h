// Tree: a hierarchy from a tree model as indented rows on the list-view base, keyed by visible
// row. Every expanded node is followed by its children's rows; each row owns the path element
// that names it in the tree selection. An expander cell before every node toggles it; Left
// collapses or moves to the parent, Right expands. A state model, when given, remembers
// expansion per path. The tree keeps no view state. UI thread only.
#pragma once

#include <kvui/widgets/listbase.h>
#include <kvui/widgets/treemodel.h>

#include <memory>
#include <vector>

namespace KVUi {

class Tree : public ListT<Tree, std::uint64_t>, public HasValueModel<TreeModel>, public Updating {
public:
  using PathEditor = ListCellEditorT<Tree, TreePath>;
  struct Row {
    TreePath path;
    bool expanded = false;
    std::uint32_t level = 1;
  };
  class Mapper;

  Tree(std::shared_ptr<TreeModel> model, std::shared_ptr<TreeSelectionModel> selection,
       std::shared_ptr<PathEditor> pathEditor, std::shared_ptr<TreeStateModel> state, std::uint32_t flags);
  ~Tree() override;

  const std::vector<Row>& rows() const noexcept { return m_rows; }
  const std::shared_ptr<TreeSelectionModel>& treeSelection() const noexcept { return m_treeSelection; }
  double indent() const noexcept { return m_indent; }
  void setIndent(double i) noexcept { m_indent = i; }
  double contentWidth() const noexcept { return m_contentWidth; }

  std::uint64_t rowOf(const TreePath& path) const;
  // std::out_of_range "invalid vector subscript" for a row that does not exist.
  const TreePath& pathAt(std::uint64_t row) const;
  void setRowExpanded(std::uint64_t row, bool expanded);
  void expandPath(const TreePath& path);
  void collapsePath(const TreePath& path);
  bool isExpanded(const TreePath& path) const;
  bool isRowExpanded(std::uint64_t row) const { return row < m_rows.size() && m_rows[row].expanded; }
  bool isExpandedInState(const TreePath& path) const { return m_state && m_state->isExpanded(path); }
  // std::invalid_argument "Empty path" for the empty path.
  bool isLeaf(const TreePath& path) const;
  bool isLeafRow(std::uint64_t row) const { return isLeaf(pathAt(row)); }
  void selectPath(const TreePath& path, ListSelectionModel::Mode mode) { m_treeSelection->setSelectionPath(path, mode); }
  bool isPathSelected(const TreePath& path) const { return m_treeSelection->isPathSelected(path); }
  void scrollPathToVisible(const TreePath& path) { scrollToVisible(rowOf(path)); }
  // The base's marked row by path; `markedPath` answers std::out_of_range when none is marked.
  using ListT<Tree, std::uint64_t>::setMarkedRow;
  void setMarkedRow(const TreePath& path) { setMarkedRow(rowOf(path)); }
  const TreePath& markedPath() const { return pathAt(markedKey()); }

  bool isSelected(std::uint64_t row) override { return row != NoRow && m_selection->isSelected(row); }
  Value valueAt(std::uint64_t row) override { return pathAt(row)->value(); }
  void setValueAt(const Value& v, std::uint64_t row) override { m_model->setValue(pathAt(row), v); }
  void select(std::uint64_t row, ListSelectionModel::Mode mode) override { m_selection->select(row, mode); }
  Rect cellBounds(std::uint64_t row) override { return rowBounds(row); }
  Rect highlightBounds(std::uint64_t row) override { return rowBounds(row); }
  std::pair<Rect, std::uint64_t> hitTest(const Point& p) override;
  bool pressHook(const MouseEvent& e, std::uint64_t row) override;
  std::uint64_t modelKey(std::uint64_t row) override { return row; }
  bool isValidKey(std::uint64_t row) override { return row < m_rows.size(); }
  std::uint64_t count() override { return m_rows.size(); }
  void layoutRows() override;
  bool isEditable(Tree& view, std::uint64_t row) override;
  bool shouldEdit(Tree& view, std::uint64_t row, ButtonState buttons) override;
  KVLib::Ref<Component> cellComponent(Tree& view, const Value& v, std::uint64_t row, bool editing) override;

  std::optional<std::vector<std::uint8_t>> saveState() override { return std::nullopt; }
  void restoreState(const std::vector<std::uint8_t>&) override {}
  Size computeMinimalSize() override;
  void paintComponent(Graphics& g) override;
  void applyStyle(const Style& style) override;

private:
  // Appends the node's row and, when it is expanded, its shown descendants' rows with their
  // heights; the caller splices them in at once, so an expansion moves the rows below it once.
  void collectRow(const Value& v, const TreePath& parent, std::uint32_t level, std::vector<Row>& rows,
                  std::vector<double>& heights);
  void collectChildren(const Row& row, std::vector<Row>& rows, std::vector<double>& heights);
  void rebuildBottoms();
  void left();
  void right();

  double m_contentWidth = 0;
  double m_indent = 0;
  std::shared_ptr<PathEditor> m_pathEditor;
  std::shared_ptr<TreeSelectionModel> m_treeSelection;
  std::shared_ptr<TreeStateModel> m_state;
  Event::Registration m_stateReg;
  std::vector<Row> m_rows;
  std::vector<double> m_heights;
  KVLib::Ref<Background> m_expander;
  Size m_expanderInset;
};

class Tree::Mapper : public TreeRowMapper {
public:
  explicit Mapper(Tree& tree) : m_tree(tree) {}
  std::uint64_t rowOf(const TreePath& path) override { return m_tree.rowOf(path); }
  const TreePath& pathAt(std::uint64_t row) override { return m_tree.pathAt(row); }

private:
  Tree& m_tree;
};

} // namespace KVUi

// The model side of tree views: a tree model hands out node values, a path names one node as the
// chain of values up to its top-level node (paths share prefixes and never change), a state model
// remembers which nodes are expanded, and a tree selection holds paths and, underneath, the same
// selection as rows of the tree view (a list selection model), translated by a row mapper.
// Path equality compares values up to a shared prefix; isPathSelected compares element objects.
// UI thread only.
#pragma once

#include <kvui/models/listmodel.h>
#include <kvui/models/value.h>

#include <kvlib/core/refcount.h>

#include <memory>
#include <vector>

namespace KVUi {

class TreePathElem;
using TreePath = KVLib::Ref<TreePathElem>;

class TreePathElem : public KVLib::RefCounted {
public:
  TreePathElem(Value value, TreePath parent) : m_value(std::move(value)), m_parent(std::move(parent)) {}
  // Root first; an empty sequence gives the empty path.
  static TreePath make(const std::vector<Value>& rootFirst);

  const Value& value() const noexcept { return m_value; }
  const TreePath& parent() const noexcept { return m_parent; }
  std::uint64_t depth() const noexcept;
  // This element's value first.
  std::vector<Value> values() const;

private:
  Value m_value;
  TreePath m_parent;
};

bool pathsEqual(const TreePath& a, const TreePath& b);

class TreeModel;
struct TreeModelEvent : Event::Object<TreeModel> {
  TreePath path;
  Value value;
};
inline constexpr std::uint64_t TreeStructureTag = Event::tag("TREESTRC");
inline constexpr std::uint64_t TreeChangedTag = Event::tag("TREECHNG");
inline constexpr std::uint64_t TreeExpansionTag = Event::tag("TREEEXPN");
inline constexpr std::uint64_t TreeSelectionTag = Event::tag("TREESLCT");

class TreeModel : public Event::Source<TreeModelEvent> {
public:
  ~TreeModel() override = default;
  virtual Value root() = 0;
  virtual Value child(const Value& parent, std::uint64_t index) = 0;
  virtual std::uint64_t childCount(const Value& parent) = 0;
  virtual bool isLeaf(const Value& v) = 0;
  // -1 when it is none.
  virtual std::uint64_t indexOfChild(const Value& parent, const Value& child) = 0;
  virtual void setValue(const TreePath& path, const Value& v) = 0;
  virtual bool isEditable(const TreePath& path) = 0;

  void fireStructureChanged();
  void fireValueChanged(const TreePath& path, const Value& v);
};

class TreeStateModel;
struct TreeStateEvent : Event::Object<TreeStateModel> {
  bool expanded = false;
  TreePath path;
};

class TreeStateModel : public Event::Source<TreeStateEvent> {
public:
  ~TreeStateModel() override = default;
  virtual void setExpanded(const TreePath& path, bool expanded) = 0;
  virtual bool isExpanded(const TreePath& path) = 0;
  void fireExpansionChanged(const TreePath& path, bool expanded);
};

class TreeRowMapper {
public:
  virtual ~TreeRowMapper() = default;
  // -1 for a path without a row.
  virtual std::vector<std::uint64_t> rowsOf(const std::vector<TreePath>& paths);
  virtual std::uint64_t rowOf(const TreePath& path) = 0;
  // std::out_of_range "invalid vector subscript" for a row that does not exist.
  virtual const TreePath& pathAt(std::uint64_t row) = 0;
};

class TreeSelectionModel;
struct TreeSelectionEvent : Event::Object<TreeSelectionModel> {
  std::vector<TreePath> previous;
};

class TreeSelectionModel : public Event::Source<TreeSelectionEvent>, public Updating {
public:
  explicit TreeSelectionModel(std::shared_ptr<ListSelectionModel> rows);
  ~TreeSelectionModel() override;

  virtual void setSelectionPaths(const std::vector<TreePath>& paths, ListSelectionModel::Mode mode) = 0;
  virtual void setSelectionPath(const TreePath& path, ListSelectionModel::Mode mode) = 0;
  virtual const std::vector<TreePath>& selectionPaths() const = 0;
  virtual TreePath leadSelectionPath() = 0;
  virtual std::uint64_t selectionCount() const = 0;
  // The very element object, not an equal path.
  virtual bool isPathSelected(const TreePath& path) const;

  bool isSelectionEmpty() const { return selectionPaths().empty(); }
  void clearSelection() { setSelectionPaths({}, ListSelectionModel::Replace); }
  const std::shared_ptr<ListSelectionModel>& listSelection() const noexcept { return m_rows; }
  const std::shared_ptr<TreeRowMapper>& mapper() const noexcept { return m_mapper; }
  void setMapper(std::shared_ptr<TreeRowMapper> m) { m_mapper = std::move(m); }

protected:
  void notifySelection(std::vector<TreePath> previous);

  std::shared_ptr<ListSelectionModel> m_rows;
  std::shared_ptr<TreeRowMapper> m_mapper;

private:
  Event::Registration m_listReg, m_ownReg;
};

class DefaultTreeSelectionModel : public TreeSelectionModel {
public:
  DefaultTreeSelectionModel() : TreeSelectionModel(makeListSelection()) {}
  explicit DefaultTreeSelectionModel(std::shared_ptr<ListSelectionModel> rows) : TreeSelectionModel(std::move(rows)) {}

  void setSelectionPaths(const std::vector<TreePath>& paths, ListSelectionModel::Mode mode) override;
  void setSelectionPath(const TreePath& path, ListSelectionModel::Mode mode) override {
    setSelectionPaths({path}, mode);
  }
  const std::vector<TreePath>& selectionPaths() const override { return m_selected; }
  TreePath leadSelectionPath() override;
  std::uint64_t selectionCount() const override { return m_selected.size(); }

private:
  std::vector<TreePath> m_selected;
};

} // namespace KVUi

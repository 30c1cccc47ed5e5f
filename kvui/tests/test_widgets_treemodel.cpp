#include <kvui/widgets/treemodel.h>

#include "widgettest.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace KVUi;
using namespace KVUiTest;

namespace {

Value V(const char* s) { return Value(std::string(s)); }

// Rows of a tree view as a fixed list of path objects.
struct Rows : TreeRowMapper {
  std::vector<TreePath> paths;
  std::uint64_t rowOf(const TreePath& p) override {
    for (std::uint64_t i = 0; i < paths.size(); ++i)
      if (pathsEqual(paths[i], p)) return i;
    return NoRow;
  }
  const TreePath& pathAt(std::uint64_t row) override {
    if (row >= paths.size()) throw std::out_of_range("invalid vector subscript");
    return paths[row];
  }
};

TEST(TreePath, EqualityDepthAndValues) {
  auto a = TreePathElem::make({V("root"), V("sounds"), V("kick")});
  auto b = TreePathElem::make({V("root"), V("sounds"), V("kick")});
  auto c = TreePathElem::make({V("root"), V("loops"), V("kick")});
  struct Case { const char* name; TreePath x, y; bool equal; };
  Case cases[] = {
      {"built apart from the same values", a, b, true},
      {"same last value, other parents", a, c, false},
      {"the empty path equals only itself", TreePath(), TreePath(), true},
      {"empty against a path", TreePath(), a, false},
      {"a prefix is not the path", a->parent(), a, false},
  };
  for (auto& k : cases) EXPECT_EQ(pathsEqual(k.x, k.y), k.equal) << k.name;
  EXPECT_EQ(a->depth(), 3u);
  EXPECT_EQ(a->values(), (std::vector<Value>{V("kick"), V("sounds"), V("root")}));
  EXPECT_FALSE(pathsEqual(TreePathElem::make(a->values()), a));  // reversed
  EXPECT_TRUE(pathsEqual(TreePathElem::make({V("x")}), TreePathElem::make(TreePathElem::make({V("x")})->values())));
  EXPECT_FALSE(TreePathElem::make({}));
}

struct SelectionFixture {
  SelectionFixture() {
    mapper = std::make_shared<Rows>();
    for (const char* n : {"a", "b", "c", "d"}) mapper->paths.push_back(TreePathElem::make({V("root"), V(n)}));
    model.setMapper(mapper);
    reg = model.addListener([this](const TreeSelectionEvent& e) { events.push_back(e.previous.size()); });
  }
  std::shared_ptr<Rows> mapper;
  DefaultTreeSelectionModel model;
  std::vector<std::size_t> events;  // the size of the previous selection of each event
  Event::Registration reg;
};

TEST(TreeSelection, RowObjectsAndEqualPaths) {
  {
    SelectionFixture f;
    f.model.setSelectionPath(f.mapper->paths[1], ListSelectionModel::Replace);
    EXPECT_EQ(f.events.size(), 1u);
    EXPECT_TRUE(f.model.isPathSelected(f.mapper->paths[1]));
    EXPECT_EQ(f.model.listSelection()->selectedIndices(), std::vector<std::uint64_t>{1});
    EXPECT_EQ(f.model.leadSelectionPath().get(), f.mapper->paths[1].get());
    // The same selection again: nothing.
    f.model.setSelectionPath(f.mapper->paths[1], ListSelectionModel::Replace);
    EXPECT_EQ(f.events.size(), 1u);
    f.model.clearSelection();
    EXPECT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events.back(), 1u);  // carrying the old path
    EXPECT_TRUE(f.model.listSelection()->isEmpty());
  }
  {
    SelectionFixture f;
    auto equal = TreePathElem::make({V("root"), V("c")});
    f.model.setSelectionPath(equal, ListSelectionModel::Replace);
    EXPECT_EQ(f.events.size(), 2u);  // the mirrored row change, then the call
    EXPECT_TRUE(f.model.isPathSelected(f.mapper->paths[2]));
    EXPECT_FALSE(f.model.isPathSelected(equal));
  }
}

TEST(TreeSelection, RowChangesBecomePaths) {
  SelectionFixture f;
  f.model.listSelection()->select(0, ListSelectionModel::Replace);
  f.model.listSelection()->select(3, ListSelectionModel::Extend);
  ASSERT_EQ(f.model.selectionCount(), 4u);
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_TRUE(f.model.isPathSelected(f.mapper->paths[i]));
  EXPECT_EQ(f.model.leadSelectionPath().get(), f.mapper->paths[3].get());
  // Modes other than replace act on the rows; the paths follow them.
  f.model.setSelectionPath(f.mapper->paths[1], ListSelectionModel::Remove);
  EXPECT_EQ(f.model.selectionCount(), 3u);
  EXPECT_FALSE(f.model.isPathSelected(f.mapper->paths[1]));
  f.mapper->paths.clear();
  EXPECT_THROW(f.model.leadSelectionPath(), std::out_of_range);
}

} // namespace

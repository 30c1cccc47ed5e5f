// What the setup panel's fixed lists share.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/selection.h>
#include <om/ui/tables/edittable.h>

#include <kvlib/core/refcount.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/table.h>

#include <initializer_list>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace KVLib {
class Logger;
}

namespace OM::Ui::SetupPanel {

// "Settings": the lists' deferred edits.
KVLib::Logger& listLogger();

// The row the cell editors show: the lead, row 0 without one; std::out_of_range at rows or past.
std::size_t currentRow(const KVUi::ListSelectionT<>& selection, std::size_t rows);

// A list's table: the model is table model, selection (its ListSelectionModel part) and cell
// editor; one row height, whole rows selected, no sorter and no dragging.
template <class M>
KVLib::Ref<KVUi::Table> makeListTable(const std::shared_ptr<M>& model,
                                      std::shared_ptr<KVUi::TableColumnModel> columns = nullptr) {
  std::shared_ptr<KVUi::ListSelectionModel> selection(model, static_cast<KVUi::ListSelectionModel*>(model.get()));
  auto table = KVLib::makeRef<KVUi::Table>(model, std::move(columns), selection, model, nullptr, 0x4023);
  table->uniformRows = true;
  table->rowSelectionAllowed = true;
  table->columnSelectionAllowed = false;
  table->setDragEnabled(false);
  return table;
}

// The item lists' fixed columns (row buttons, positions): 32 wide, no inset.
void fixedColumns(KVUi::TableColumnModel& columns, std::initializer_list<std::uint64_t> indices);
// A row button of an item list (style id "remove", "duplicate", "browse"), without a model.
KVLib::Ref<KVUi::Button> rowButton(const char* id, std::uint32_t flags);
// Shows a text field's model value before it opens.
void showModelText(KVUi::Table& table, KVUi::Component& field);

// The item lists' tables select positions of the list they show, never past its end.
template <class T> using ItemList = std::vector<KVLib::Ref<T>>;
template <class T> using ItemSelection = Selection<ItemList<T>>;

namespace detail {
// Built before the selection model and the columns that refer to it; the row buttons' action
// registrations, dropped first by the model's destructor.
template <class T> struct SelectionHolder {
  explicit SelectionHolder(const ItemList<T>* list) : pageSelection(list) {}
  ItemSelection<T> pageSelection;
  std::vector<KVUi::Event::Registration> actions;
  // Work queued for later holds this weakly: it is dropped once the model went.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};
} // namespace detail

// An item list's table model: its rows are a list of the editor's, read on every call; the
// table's selection is the page's own selection of that list. The columns are made once the
// selection stands (their widgets' actions go to the holder's actions, dropped first when the
// model goes).
template <class T>
class ItemTableModel : protected detail::SelectionHolder<T>,
                       public SelectionModel<ItemSelection<T>>,
                       public EditTableModel<Editor, KVLib::Ref<T>> {
protected:
  using Base = EditTableModel<Editor, KVLib::Ref<T>>;
  using Sel = SelectionModel<ItemSelection<T>>;

public:
  using Column = typename Base::Column;
  using ListOf = const ItemList<T>& (*)(Editor&);
  using ColumnsOf = std::vector<Column> (*)(Editor&, detail::SelectionHolder<T>&);

  ItemTableModel(Editor& editor, ListOf listOf, ColumnsOf columnsOf, State rowState, State listState)
      : detail::SelectionHolder<T>(&listOf(editor)), Sel(this->pageSelection),
        Base(editor, listLogger(), columnsOf(editor, *this), rowState, listState), m_listOf(listOf) {}
  ~ItemTableModel() override { this->actions.clear(); }

  const ItemList<T>& list() const { return m_listOf(this->editor()); }
  ItemSelection<T>& itemSelection() noexcept { return this->pageSelection; }
  const ItemSelection<T>& itemSelection() const noexcept { return this->pageSelection; }

  std::int64_t rowCount() override { return std::int64_t(list().size()); }
  KVLib::Ref<T>& row(std::uint64_t i) override { return const_cast<KVLib::Ref<T>&>(list()[std::size_t(i)]); }
  const KVLib::Ref<T>& row(std::uint64_t i) const override { return list()[std::size_t(i)]; }

private:
  ListOf m_listOf;
};

} // namespace OM::Ui::SetupPanel

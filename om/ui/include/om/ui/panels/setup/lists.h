// What the setup panel's fixed lists share.
#pragma once

#include <om/ui/core/selection.h>

#include <kvlib/core/refcount.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/table.h>

#include <initializer_list>

#include <cstddef>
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

} // namespace OM::Ui::SetupPanel

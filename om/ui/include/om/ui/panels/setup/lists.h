// What the setup panel's fixed lists share.
#pragma once

#include <kvui/models/listmodel.h>
#include <kvui/widgets/table.h>

#include <cstddef>
#include <memory>

namespace KVLib {
class Logger;
}

namespace OM::Ui::SetupPanel {

// "Settings": the lists' deferred edits.
KVLib::Logger& listLogger();

// The row the cell editors show: the lead, row 0 without one; std::out_of_range at rows or past.
std::size_t currentRow(const KVUi::ListSelectionT<>& selection, std::size_t rows);

// A list's table: the model is table model, selection (its ListSelectionT part) and cell editor;
// one row height, whole rows selected, no sorter and no dragging.
template <class M> KVLib::Ref<KVUi::Table> makeListTable(const std::shared_ptr<M>& model) {
  std::shared_ptr<KVUi::ListSelectionModel> selection(model, static_cast<KVUi::ListSelectionT<>*>(model.get()));
  auto table = KVLib::makeRef<KVUi::Table>(model, nullptr, selection, model, nullptr, 0x4023);
  table->uniformRows = true;
  table->rowSelectionAllowed = true;
  table->columnSelectionAllowed = false;
  table->setDragEnabled(false);
  return table;
}

} // namespace OM::Ui::SetupPanel

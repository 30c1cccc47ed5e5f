/*
 * Small helpers shared by the setup tables: a common logger, the current row of a selection,
 * narrow fixed columns, styled row buttons and the text shown in an edited cell.
 */
#include <om/ui/panels/setup/lists.h>

#include <kvlib/log/logger.h>
#include <kvui/widgets/tablemodels.h>
#include <kvui/widgets/textfield.h>

#include <stdexcept>

namespace OM::Ui::SetupPanel {

KVLib::Logger& listLogger() {
  static KVLib::Logger log("Settings");
  return log;
}

// No selection or no lead gives row 0, while a lead past the end throws: with 128 rows, 127 is
// accepted and 128 is not. For an empty table the 0 is not a valid index.
std::size_t currentRow(const KVUi::ListSelectionT<>& selection, std::size_t rows) {
  const std::uint64_t lead = selection.lead();
  if (selection.isEmpty() || lead == KVUi::NoRow) return 0;
  if (lead >= rows) throw std::out_of_range("invalid array<T, N> subscript");
  return std::size_t(lead);
}

void fixedColumns(KVUi::TableColumnModel& columns, std::initializer_list<std::uint64_t> indices) {
  for (std::uint64_t c : indices) {
    KVUi::TableColumn& col = columns.column(c);
    // Equal minimum and maximum widths pin the column at 32.
    col.minWidth = 32;
    col.maxWidth = 32;
    col.inset = 0;
  }
}

KVLib::Ref<KVUi::Button> rowButton(const char* id, std::uint32_t flags) {
  auto b = KVLib::makeRef<KVUi::Button>(std::string(), 0, flags);
  b->setStyleId(id);
  return b;
}

// The cast is unchecked, so use this only for columns whose widget is a KVUi::TextField.
void showModelText(KVUi::Table&, KVUi::Component& field) {
  auto& f = static_cast<KVUi::TextField&>(field);
  f.setText(f.model() ? f.model()->value().toString() : std::string());
}

} // namespace OM::Ui::SetupPanel

#include <om/ui/panels/setup/lists.h>

#include <kvlib/log/logger.h>

#include <stdexcept>

namespace OM::Ui::SetupPanel {

KVLib::Logger& listLogger() {
  static KVLib::Logger log("Settings");
  return log;
}

std::size_t currentRow(const KVUi::ListSelectionT<>& selection, std::size_t rows) {
  const std::uint64_t lead = selection.lead();
  if (selection.isEmpty() || lead == KVUi::NoRow) return 0;
  if (lead >= rows) throw std::out_of_range("invalid array<T, N> subscript");
  return std::size_t(lead);
}

} // namespace OM::Ui::SetupPanel

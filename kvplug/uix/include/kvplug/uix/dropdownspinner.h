// A drop-down with spin arrows: the arrows step its selection to the previous or next row.
#pragma once

#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/spinner.h>

#include <cstdint>
#include <memory>

namespace KVPlug::Uix {

class DropdownSpinner : public KVUi::Spinner {
public:
  // The drop-down takes every flag, the spinner the low eight.
  DropdownSpinner(std::shared_ptr<KVUi::ListModel> list, std::shared_ptr<KVUi::ListSelectionModel> selection,
                  std::shared_ptr<KVUi::Dropdown::CellEditor> cellEditor, std::uint64_t widthInChars,
                  std::uint32_t flags);

  KVUi::Dropdown* dropdown() const noexcept;
};

} // namespace KVPlug::Uix

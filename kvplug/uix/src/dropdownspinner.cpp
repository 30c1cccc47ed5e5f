#include <kvplug/uix/dropdownspinner.h>

#include <kvui/models/spinnermodel.h>

namespace KVPlug::Uix {

DropdownSpinner::DropdownSpinner(std::shared_ptr<KVUi::ListModel> list, std::shared_ptr<KVUi::ListSelectionModel> selection,
                                 std::shared_ptr<KVUi::Dropdown::CellEditor> cellEditor, std::uint64_t widthInChars,
                                 std::uint32_t flags)
    : KVUi::Spinner(KVUi::make_spinner_model(list, selection),
                    KVLib::makeRef<KVUi::Dropdown>(list, selection, std::move(cellEditor), widthInChars, KVUi::StyleFlags(flags)),
                    KVUi::StyleFlags(flags & 0xFFu)) {}

KVUi::Dropdown* DropdownSpinner::dropdown() const noexcept { return static_cast<KVUi::Dropdown*>(editor()); }

} // namespace KVPlug::Uix

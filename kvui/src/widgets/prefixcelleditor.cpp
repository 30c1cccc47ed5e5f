#include <kvui/widgets/prefixcelleditor.h>

#include <utility>

namespace KVUi {

PrefixCellEditor::PrefixCellEditor(std::uint32_t digits, Mark mark)
    : m_mark(std::move(mark)), m_field(KVLib::makeRef<PrefixTextField>()) {
  m_field->setDigits(digits);
}

KVLib::Ref<Component> PrefixCellEditor::cellComponent(Dropdown& view, const Value& value, std::uint64_t row, bool editing) {
  if (editing) return nullptr;
  m_field->setNumber(row == NoRow ? -1 : std::int64_t(row));
  m_field->model()->setValue(Value(value.toString()));
  // setModified repaints only when the mark changes.
  m_field->setModified(m_mark ? m_mark(view, value, row) : false);
  return KVLib::Ref<Component>(m_field);
}

} // namespace KVUi

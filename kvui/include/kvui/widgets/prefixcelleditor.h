// The cell editor of drop-downs whose rows carry a mark (a preset not in step with the settings,
// say): each row it draws is a PrefixTextField with the row's text, an optional row number before
// it, and the mark's "modified" style and trailing "*". Editing uses the drop-down's own field.
// It asks the mark only about the rows it draws: the closed field and the open list's visible rows.
#pragma once

#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/textfield.h>

#include <cstdint>
#include <functional>

namespace KVUi {

class PrefixCellEditor : public Dropdown::CellEditor {
public:
  using Mark = std::function<bool(Dropdown&, const Value&, std::uint64_t row)>;

  // digits 0 shows no row number; an empty mark marks nothing.
  PrefixCellEditor(std::uint32_t digits, Mark mark);

  bool isEditable(Dropdown&, std::uint64_t) override { return false; }
  bool shouldEdit(Dropdown&, std::uint64_t, ButtonState) override { return false; }
  // The one field, set up for the row; none while editing.
  KVLib::Ref<Component> cellComponent(Dropdown& view, const Value& value, std::uint64_t row, bool editing) override;

  PrefixTextField& field() noexcept { return *m_field; }

private:
  Mark m_mark;
  KVLib::Ref<PrefixTextField> m_field;
};

} // namespace KVUi

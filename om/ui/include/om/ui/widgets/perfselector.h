// The active-performance selector: the bank's performances by name in a drop-down with spin
// arrows, picked through the editor's performance selection (which makes the pick the active
// performance), renamed in place as one undoable edit of the performance, marked while they have
// unsaved changes and numbered when "showProgramNumbers" is on. UI thread only.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/widgets/itemnames.h>

#include <kvplug/uix/dropdownspinner.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/prefixcelleditor.h>

#include <cstdint>
#include <memory>

namespace OM {
class Settings;
}

namespace OM::Ui {

// The names of the bank's performances. 'LISTSTRC' when the list changed, 'LISTCHNG' after
// edits of a performance (the lead's row), of the settings or after a save (every row).
class PerformanceListModel : public ItemNameListModel<Performance, Editor> {
public:
  explicit PerformanceListModel(const Editor& editor);
  // With no performance chosen the shared placeholder plays: the closed face names it ("<none>").
  KVUi::Value noneValue() const override;
};

// The editor's performance selection as a list selection (one row at most).
class PerformanceSelectionModel : public KVUi::AbstractListSelectionModel {
public:
  explicit PerformanceSelectionModel(const Editor& editor);
  ~PerformanceSelectionModel() override;

  std::uint64_t lead() const override;
  std::uint64_t first() const override;
  std::uint64_t last() const override;
  bool isSelected(std::uint64_t index) const override;
  bool isEmpty() const override;
  std::vector<std::uint64_t> selectedIndices() const override;
  void select(std::uint64_t index, Mode mode) override;

private:
  Editor m_editor;
  KVLib::NotificationBinder::Handle m_registration;
};

// Rows with unsaved changes get the marked look; with "showProgramNumbers" every row shows its
// number, else unmarked rows are drawn plainly (no field).
class OptPrefixCellEditor : public KVUi::PrefixCellEditor {
public:
  OptPrefixCellEditor(const Settings& settings, std::uint32_t digits, Mark mark);
  KVLib::Ref<KVUi::Component> cellComponent(KVUi::Dropdown& view, const KVUi::Value& value, std::uint64_t row,
                                            bool editing) override;

private:
  const Settings& m_settings;
  Mark m_mark;
  KVUi::PrefixCellEditor m_plain;  // the rows without numbers
};

// True for a row whose performance has unsaved changes (false past the list).
KVUi::PrefixCellEditor::Mark performanceModifiedMark(const Editor& editor);

// The head panel's selector: three digits, marks for modified performances, flags 8.
KVLib::Ref<KVPlug::Uix::DropdownSpinner> makePerformanceSelector(const Editor& editor);

} // namespace OM::Ui

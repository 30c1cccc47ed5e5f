// The slot strip's program drop-down: the bank's programs by name, picked through the slot
// editor's program selection (which gives the slot the pick), renamed in place as one undoable
// edit of the program, marked while they have unsaved changes. Over its bounds it draws the
// preview's frame while the preview follows the current slot and this slot's editor is the
// current one. UI thread only.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/widgets/itemnames.h>
#include <om/ui/widgets/previewpainter.h>

#include <kvplug/uix/dropdownspinner.h>
#include <kvui/models/listmodel.h>

#include <cstdint>
#include <memory>

namespace OM::Ui {

// The names of the bank's programs. 'LISTSTRC' when the list changed; 'LISTCHNG' for the lead row
// after an edit of the program ends, for every row after a save or a settings change.
class ProgramListModel : public ItemNameListModel<Program, SlotEditor&> {
public:
  explicit ProgramListModel(SlotEditor& editor);
};

// The slot editor's program selection as a list selection (one row at most). A pick is an edit of
// the slot: one undo step gives the slot its program back.
class ProgramSelectionModel : public KVUi::AbstractListSelectionModel {
public:
  explicit ProgramSelectionModel(SlotEditor& editor);
  ~ProgramSelectionModel() override;

  std::uint64_t lead() const override;
  std::uint64_t first() const override { return lead(); }
  std::uint64_t last() const override { return lead(); }
  bool isSelected(std::uint64_t index) const override { return index != KVUi::NoRow && index == lead(); }
  bool isEmpty() const override { return lead() == KVUi::NoRow; }
  void select(std::uint64_t index, Mode mode) override;

private:
  SlotEditor& m_editor;
  KVLib::NotificationBinder::Handle m_registration;
};

class ProgramSpinner : public KVPlug::Uix::DropdownSpinner {
public:
  explicit ProgramSpinner(SlotEditor& editor);
  ~ProgramSpinner() override;

  void applyStyle(const KVUi::Style& style) override;
  void paintAll(KVUi::Graphics& g) override;
  // Whether the last paint drew the preview's frame.
  bool previewShown() const noexcept { return m_shown; }

private:
  bool previewed() const;

  SlotEditor& m_editor;
  PreviewPainter m_painter;
  bool m_shown = false;
  KVUi::Event::Registration m_preview;
};

} // namespace OM::Ui

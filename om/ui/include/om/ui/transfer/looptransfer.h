// Drag and drop and the clipboard of a loop list: the selected segments leave, in the table's view
// order, as a loop list ("application-x/kvplug-x-looplist"), which other loop lists of any
// instance or process read back (a selection without a loop also leaves as regions over the wave
// that play its ranges and slices); bytes of another process are checked by the flavour before any
// loop is built. Incoming loops are fitted into the current wave (clamped to its frames, never
// refused for their range). Dragging loops within the list moves them to just after the row they
// are dropped on; only a drag that started in this list moves (a drop from elsewhere must not
// take this list's selection with it). Pastes and other drops insert copies after the target
// row (the end without one), renamed where a name is taken, the last one selected. Each is one
// undo step; a cut deletes the selected loops.
// UI thread only.
#pragma once

#include <om/ui/core/sloteditor.h>

#include <kvplug/wave/types.h>
#include <kvui/components/transferhandler.h>
#include <kvui/table/model.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace OM::Ui {

class LoopTransferHandler : public KVUi::TransferHandler {
public:
  LoopTransferHandler(SlotEditor& editor, std::shared_ptr<KVUi::RowSorter> sorter);

  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override;
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;
  void prepareExport(KVUi::TransferSupport& support) override;
  void exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;

  // The model row a transfer aims at: under the drop point, or the lead row for the clipboard;
  // the row count below the rows or without a lead; -1 without a table.
  std::int64_t targetRow(const KVUi::TransferSupport& support) const;

  // The selected segments of the current wave in view order (the sorter's, list order without).
  std::vector<KVPlug::Wave::Segment> selectedInViewOrder() const;
  // Each segment fitted into a wave of that many frames.
  static std::vector<KVPlug::Wave::Segment> fitted(std::vector<KVPlug::Wave::Segment> loops, std::uint32_t frames);

private:
  SlotEditor& m_editor;
  std::shared_ptr<KVUi::RowSorter> m_sorter;
  bool m_dragging = false;  // a drag this handler exported is running
};

} // namespace OM::Ui

// Drag and drop and the clipboard of the wave-matrix list. The selected matrices leave in list
// order under the matrix flavour; when every one is a saved file without unsaved changes, also
// as the file list "application/x-files" (one modified or never saved matrix keeps the whole
// selection off it). Matrices dragged within the list move to the drop row (refused when the
// first one is dropped on its own row); others are copied in before it (Alt makes a drop a move,
// which for foreign matrices still inserts copies); a paste, even of a cut, inserts copies
// before the lead row, at the end without one. A cut removes the selected matrices. Each is one undo step of the
// bank's matrix list. UI thread only; the slot editor outlives the handler.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/transfer/handlers.h>

#include <kvui/components/transferhandler.h>
#include <kvui/types/geometry.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OM::Ui {

class MatrixListTransferHandler : public TableTransferHandler {
public:
  explicit MatrixListTransferHandler(SlotEditor& editor);

  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override;
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  void exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;

  // The selected matrices in list order.
  std::vector<KVLib::Ref<WaveMatrix>> selected() const;

  // The modifiers at a drop: the frame's, unless set (a test's).
  std::optional<KVUi::ButtonState> modifiers;

private:
  bool altHeld(const KVUi::TransferSupport& support) const;

  SlotEditor& m_editor;
};

} // namespace OM::Ui

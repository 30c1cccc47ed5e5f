// Moving, copying, cutting and pasting the active performance's program slots. Two kinds of
// instance: the slot panel's own (not draggable; it takes drops on the panel around the views)
// and one shared by the views of the panel (draggable; each view's controls use it). A slot
// leaves as the slot flavour's list; a drop or paste inserts at the slot view it lands on (or,
// on the panel, before the first view below the point) as one undo step of the slot list: moved
// slots themselves, anything else as copies for this editor. UI thread only.
#pragma once

#include <om/ui/transfer/handlers.h>

#include <om/model/programslot.h>

namespace OM::Ui {

class SlotTransferHandler : public TableTransferHandler {
public:
  SlotTransferHandler(const Editor& editor, bool draggable);

  bool draggable() const noexcept { return m_draggable; }

  // What dropAction answers.
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  // None without a target or readable slots; move for slots of the active performance dragged
  // over it, copy otherwise (a paste always copies: its slots may still be in the list).
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override;
  // The lead slot, when draggable and the performance holds two slots or more.
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;
  // A drag hides the dragged view and offers copy with Control held, else move; the source
  // value is the lead index.
  void prepareExport(KVUi::TransferSupport& support) override;
  // A cut removes the exported slots; a drag shows the view again.
  void exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;
  // On the panel's handler with a point, the position of the first visible child whose top lies
  // below it; else the index of the slot whose view holds the target; noIndex for none.
  std::size_t insertIndex(const KVUi::TransferSupport& support, bool toModel) override;

private:
  std::vector<KVLib::Ref<ProgramSlot>> exported(const KVUi::TransferSupport& support) const;

  Editor m_editor;
  bool m_draggable;
};

} // namespace OM::Ui

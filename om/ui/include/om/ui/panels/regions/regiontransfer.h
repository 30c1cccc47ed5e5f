// Drag and drop and the clipboard of the region list. The selected regions leave in the table's
// view order under the region flavour; regions of this instance dropped or pasted on the list
// are moved within it (a drag onto another row), moved from another group (Alt held) or copied
// for this bank, each drop or paste one undo step of the region lists. Waves, matrices and
// sample files dropped on a row give that region the first one's source; dropped below the last
// row they become new regions of the lead group. A cut removes the exported regions. UI thread.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/transfer/dropimporter.h>
#include <om/ui/transfer/handlers.h>

#include <kvui/table/model.h>

#include <memory>
#include <vector>

namespace OM::Ui {

class RegionTransferHandler : public TableTransferHandler {
public:
  RegionTransferHandler(SlotEditor& editor, std::shared_ptr<KVUi::RowSorter> sorter);

  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  void dropDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override;
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;
  void exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;

  // The selected regions in view order (list order without a sorter).
  std::vector<KVLib::Ref<Region>> selectedInViewOrder() const;
  bool pending() const noexcept { return !m_pending.empty(); }

protected:
  // Whether the window's Alt key is held (a located drop moves then).
  virtual bool altHeld(const KVUi::TransferSupport& support) const;

private:
  // For regions of the region flavour.
  KVUi::Transfer regionAction(KVUi::TransferSupport& support);
  KVUi::Transfer importRegions(KVUi::TransferSupport& support);
  KVUi::Transfer importPending(KVUi::TransferSupport& support);

  SlotEditor& m_editor;
  std::shared_ptr<KVUi::RowSorter> m_sorter;
  DropImporter m_importer;
  std::vector<LayoutItem> m_pending;
  // A drag of another program's files was accepted before its data came.
  bool m_filesAtDrop = false;
};

} // namespace OM::Ui

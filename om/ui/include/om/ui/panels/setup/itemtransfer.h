// Drag and drop and the clipboard of the performances, programs and places pages. The selected items
// leave, in list order, under the list's flavour (live objects of this process and module only);
// saved performances and programs without unsaved changes also as "application/x-files". Items dropped within their
// own list move there (a reorder; refused onto the first item's own place), from elsewhere they
// are copied in (moved with Alt, or for a move action); a paste copies, a cut removes. Each change
// is one undo step of the list's state. UI thread only.
#pragma once

#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/settings/settings.h>
#include <om/ui/core/editor.h>
#include <om/ui/panels/setup/lists.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/handlers.h>

#include <memory>

namespace OM::Ui::SetupPanel {

// "application-x/ombrix-class OM::Performance-item", "application-x/ombrix-class OM::Program-item".
const SelectionListFlavour<Performance>& performanceFlavour();
const SelectionListFlavour<Program>& programFlavour();
// "application-x/ombrix-places-item".
const SelectionListFlavour<Place>& placesFlavour();

template <class T> class ItemTransferHandler : public TableTransferHandler {
public:
  // The selection is the page's: it is told of the rows a drop selects.
  ItemTransferHandler(Editor& editor, ItemSelection<T>& selection);

  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override { return dropAction(support); }
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override;
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  void exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;

private:
  Editor& m_editor;
  ItemSelection<T>& m_selection;
};

extern template class ItemTransferHandler<Performance>;
extern template class ItemTransferHandler<Program>;
extern template class ItemTransferHandler<Place>;

} // namespace OM::Ui::SetupPanel

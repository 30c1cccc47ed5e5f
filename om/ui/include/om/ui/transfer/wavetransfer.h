// Drag and drop and the clipboard of a wave list, as far as they leave the product: selected
// waves that are saved files without unsaved changes also leave as the file list
// "application/x-files" (other programs see "text/uri-list"), in the table's view order; one
// modified or unsaved wave keeps the whole selection off the file list. UI thread only.
#pragma once

#include <om/ui/core/sloteditor.h>

#include <kvui/components/transferhandler.h>
#include <kvui/table/model.h>

#include <memory>
#include <string>
#include <vector>

namespace OM::Ui {

class WaveListTransferHandler : public KVUi::TransferHandler {
public:
  WaveListTransferHandler(SlotEditor& editor, std::shared_ptr<KVUi::RowSorter> sorter);

  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;

  // The selected waves in view order (list order without a sorter).
  std::vector<KVLib::Ref<Wave>> selectedInViewOrder() const;
  // Their local paths, or nothing when one is not a saved, unchanged file.
  static std::vector<std::string> savedFiles(const std::vector<KVLib::Ref<Wave>>& waves);

private:
  SlotEditor& m_editor;
  std::shared_ptr<KVUi::RowSorter> m_sorter;
};

} // namespace OM::Ui

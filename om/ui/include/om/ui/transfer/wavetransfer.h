// Drag and drop and the clipboard of a wave list. The selected waves leave in the table's view
// order under the wave flavour; saved waves without unsaved changes also as the file list
// "application/x-files" (other programs see "text/uri-list"; one modified or unsaved wave keeps
// the whole selection off it), and waves with slices as MIDI files of their slices. Waves dropped
// within the list move (Alt or a move action), from elsewhere they are copied in after the target
// row; a cut removes them. Files and other mappings are imported through the drop importer; one
// dropped on a wave's row may replace that wave ("Replace wave?", the setting
// "dragReplaceWaveToSampleList"). Each is one undo step. UI thread only.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/transfer/dropimporter.h>
#include <om/ui/transfer/handlers.h>

#include <kvui/components/transferhandler.h>
#include <kvui/table/model.h>

#include <memory>
#include <string>
#include <vector>

namespace OM::Ui {

class WaveListTransferHandler : public TableTransferHandler {
public:
  WaveListTransferHandler(SlotEditor& editor, std::shared_ptr<KVUi::RowSorter> sorter);

  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override;
  void dropDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;
  void exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;

  // What a drop or paste of waves does: none without waves, none for a wave dropped onto its own
  // row, a move for waves of this list where moving is allowed, else a copy (a move for a drop
  // whose action is a move).
  KVUi::Transfer waveAction(const KVUi::TransferSupport& support);

  // The selected waves in view order (list order without a sorter).
  std::vector<KVLib::Ref<Wave>> selectedInViewOrder() const;
  // Their local paths, or nothing when one is not a saved, unchanged file.
  static std::vector<std::string> savedFiles(const std::vector<KVLib::Ref<Wave>>& waves);

private:
  KVUi::Transfer importWaves(KVUi::TransferSupport& support, KVUi::Transfer action);
  // Whether the wave at row t is to be replaced by y: the setting, else the question.
  bool shouldReplace(const Wave& w, const Wave& y);

  SlotEditor& m_editor;
  std::shared_ptr<KVUi::RowSorter> m_sorter;
  DropImporter m_importer;
  std::vector<LayoutItem> m_pending;
};

} // namespace OM::Ui

#include <om/ui/transfer/wavetransfer.h>

#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>

#include <algorithm>

namespace OM::Ui {

WaveListTransferHandler::WaveListTransferHandler(SlotEditor& editor, std::shared_ptr<KVUi::RowSorter> sorter)
    : m_editor(editor), m_sorter(std::move(sorter)) {}

std::vector<KVLib::Ref<Wave>> WaveListTransferHandler::selectedInViewOrder() const {
  std::vector<KVLib::Ref<Wave>> out;
  const auto* list = m_editor.waves().list();
  if (!list) return out;
  std::vector<std::size_t> rows;
  for (std::size_t i : m_editor.waves().indices())
    if (i < list->size()) rows.push_back(i);
  if (m_sorter)
    std::stable_sort(rows.begin(), rows.end(),
                     [&](std::size_t a, std::size_t b) { return m_sorter->toView(a) < m_sorter->toView(b); });
  for (std::size_t i : rows) out.push_back((*list)[i]);
  return out;
}

std::vector<std::string> WaveListTransferHandler::savedFiles(const std::vector<KVLib::Ref<Wave>>& waves) {
  std::vector<std::string> paths;
  for (const KVLib::Ref<Wave>& w : waves) {
    if (!w || w->isModified() || w->url().scheme() != "file") return {};
    paths.push_back(w->locationText().str());
  }
  return paths;
}

std::unique_ptr<KVUi::Transferable> WaveListTransferHandler::create(KVUi::Component&) {
  const std::vector<KVLib::Ref<Wave>> waves = selectedInViewOrder();
  if (waves.empty()) return nullptr;
  // The waves themselves would lead under the product's wave flavour, ahead of the files; that
  // flavour is not here yet, so saved waves leave as files only and others not at all.
  std::vector<std::string> files = savedFiles(waves);
  if (files.empty()) return nullptr;
  return std::make_unique<KVUi::SimpleSelection<std::vector<std::string>>>(
      KVUi::PlatformTransferable::FileFlavour::instance(), std::move(files));
}

} // namespace OM::Ui

#include <om/ui/transfer/looptransfer.h>

#include <kvplug/uix/flavours.h>
#include <kvui/transfer/transferable.h>

#include <algorithm>

namespace OM::Ui {

using KVPlug::Wave::Segment;

LoopTransferHandler::LoopTransferHandler(SlotEditor& editor, std::shared_ptr<KVUi::RowSorter> sorter)
    : m_editor(editor), m_sorter(std::move(sorter)) {}

std::vector<Segment> LoopTransferHandler::selectedInViewOrder() const {
  std::vector<Segment> out;
  const auto* list = m_editor.loops().list();
  if (!list) return out;
  std::vector<std::size_t> rows(m_editor.loops().indices().begin(), m_editor.loops().indices().end());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](std::size_t i) { return i >= list->size(); }), rows.end());
  if (m_sorter)
    std::stable_sort(rows.begin(), rows.end(),
                     [&](std::size_t a, std::size_t b) { return m_sorter->toView(a) < m_sorter->toView(b); });
  for (std::size_t i : rows) out.push_back((*list)[i]);
  return out;
}

std::vector<Segment> LoopTransferHandler::fitted(std::vector<Segment> loops, std::uint32_t frames) {
  for (Segment& s : loops) {
    s.end = std::min(s.end, frames);
    s.start = std::min(s.start, s.end);
    s.xfade = std::min(s.xfade, s.end - s.start);
  }
  return loops;
}

std::unique_ptr<KVUi::Transferable> LoopTransferHandler::create(KVUi::Component&) {
  std::vector<Segment> loops = selectedInViewOrder();
  if (loops.empty()) return nullptr;
  // Ranges and slices would also leave as regions over the wave; that flavour is not here yet,
  // so every selection leaves as loops only.
  return std::make_unique<KVUi::SimpleSelection<std::vector<Segment>>>(KVPlug::Uix::LoopFlavour::instance(),
                                                                       std::move(loops));
}

KVUi::Transfer LoopTransferHandler::canImport(KVUi::TransferSupport& support) {
  (void)support;
  // Inserting loops goes through the slot editor's insertion, which names and selects them and
  // keeps the mappings' segment references; until it exists nothing is taken.
  return KVUi::Transfer::None;
}

KVUi::Transfer LoopTransferHandler::import(KVUi::TransferSupport& support) {
  (void)support;
  return KVUi::Transfer::None;
}

} // namespace OM::Ui

/*
 * Carries a wave's segments (loops, ranges and slices) through drag and drop and the clipboard.
 * The create step packs the selected segments, adding regions when none of them loops, and import
 * fits what arrives to the lead wave and inserts it after the target row. Between prepareExport
 * and exportDone a flag marks a drag begun by this handler; import reads it to tell a move within
 * the list from a copy. Kind 0 is handled as a drag, kind 1 as the clipboard.
 */
#include <om/ui/transfer/looptransfer.h>

#include <om/ui/commands/loopedit.h>
#include <om/ui/commands/mappingedit.h>
#include <om/ui/core/editor.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/transfer/flavours.h>

#include <om/model/region.h>

#include <kvplug/uix/flavours.h>
#include <kvui/widgets/table.h>
#include <kvui/transfer/transferable.h>

#include <algorithm>

namespace OM::Ui {

using KVPlug::Wave::Segment;

LoopTransferHandler::LoopTransferHandler(SlotEditor& editor, std::shared_ptr<KVUi::RowSorter> sorter)
    : m_editor(editor), m_sorter(std::move(sorter)) {}

// Selection indices are model rows, and the sorter gives their place on screen. With model row 2
// shown first and row 0 second, a selection of 0 and 2 comes out as 2, 0.
std::vector<Segment> LoopTransferHandler::selectedInViewOrder() const {
  std::vector<Segment> out;
  const auto* list = m_editor.loops().list();
  if (!list) return out;
  std::vector<std::size_t> rows(m_editor.loops().indices().begin(), m_editor.loops().indices().end());
  // Indices past the end of the list go first, since the rows left are used to read both the
  // sorter and the list.
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](std::size_t i) { return i >= list->size(); }), rows.end());
  if (m_sorter)
    std::stable_sort(rows.begin(), rows.end(),
                     [&](std::size_t a, std::size_t b) { return m_sorter->toView(a) < m_sorter->toView(b); });
  for (std::size_t i : rows) out.push_back((*list)[i]);
  return out;
}

// Cuts segments to the wave's length without dropping any. With 1000 frames, 900 to 1200 with a
// crossfade of 300 becomes 900 to 1000 with 100, and 1500 to 2000 becomes an empty segment at
// 1000.
std::vector<Segment> LoopTransferHandler::fitted(std::vector<Segment> loops, std::uint32_t frames) {
  for (Segment& s : loops) {
    // The order matters: start is held to the end just cut, which keeps the unsigned difference in
    // the crossfade line from wrapping.
    s.end = std::min(s.end, frames);
    s.start = std::min(s.start, s.end);
    s.xfade = std::min(s.xfade, s.end - s.start);
  }
  return loops;
}

std::unique_ptr<KVUi::Transferable> LoopTransferHandler::create(KVUi::Component&) {
  std::vector<Segment> loops = selectedInViewOrder();
  if (loops.empty()) return nullptr;
  auto segments = std::make_unique<KVUi::SimpleSelection<std::vector<Segment>>>(KVPlug::Uix::LoopFlavour::instance(),
                                                                                std::move(loops));
  // Ranges and slices (no loop among them) also leave as regions over the wave that play them,
  // so that a slice can be dropped where regions are taken.
  const auto* list = m_editor.loops().list();
  Wave* wave = m_editor.waves().leadItem();
  if (!list || !wave) return segments;
  std::vector<KVLib::Ref<Region>> regions;
  for (std::size_t i : m_editor.loops().indices()) {
    if (i >= list->size()) continue;
    using M = Segment::Mode;
    const M m = (*list)[i].mode;
    // One looping segment is enough to send the segments alone; regions gathered so far are
    // dropped.
    if (m == M::Forward || m == M::Backward || m == M::Bidirectional) return segments;
    // The region gets the model row i, the segment's place in the wave's own list, not its place
    // on screen.
    regions.push_back(KVLib::makeRef<Region>(Mapping::Source(std::in_place_index<0>, KVLib::Ref<Wave>(wave)), Mapping::Mode::Auto,
                                             std::nullopt, Region::fullBounds, i));
  }
  std::vector<std::unique_ptr<KVUi::Transferable>> parts;
  parts.push_back(std::make_unique<KVUi::SimpleSelection<std::vector<KVLib::Ref<Region>>>>(regionFlavour(),
                                                                                          std::move(regions)));
  parts.push_back(std::move(segments));
  return std::make_unique<KVUi::ProxyTransferable>(std::move(parts));
}

void LoopTransferHandler::prepareExport(KVUi::TransferSupport& support) {
  KVUi::TransferHandler::prepareExport(support);
  // Set here and cleared in exportDone, so an import in between can tell that the drag began in
  // this handler.
  m_dragging = support.kind == 0;
}

void LoopTransferHandler::exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  // Only a clipboard move deletes here. For a drag within the list, import has already removed the
  // old loops, and a deletion now would hit whatever is selected after it.
  const bool cut = support.kind == 1 && action == KVUi::Transfer::Move;
  m_dragging = false;
  if (cut) deleteLoops(m_editor);
  KVUi::TransferHandler::exportDone(support, action);
}

// Gives a model row, the row count when the point or the lead lies past the last row, or -1 when
// the component is no table.
std::int64_t LoopTransferHandler::targetRow(const KVUi::TransferSupport& support) const {
  auto* table = dynamic_cast<KVUi::Table*>(support.component);
  if (!table) return -1;
  const std::uint64_t rows = table->model()->rows();
  if (support.kind == 0 && support.location) {
    const KVUi::TableCell cell = table->keyAt(support.location->point);
    if (cell.y >= rows) return std::int64_t(rows);
    return std::int64_t(m_sorter ? m_sorter->toModel(cell.y) : cell.y);
  }
  const std::uint64_t lead = table->selectionModel()->lead();
  return std::int64_t(lead < rows ? lead : rows);
}

KVUi::Transfer LoopTransferHandler::canImport(KVUi::TransferSupport& support) {
  if (!support.transferable || !support.transferable->isDataFlavourSupported(KVPlug::Uix::LoopFlavour::instance()))
    return KVUi::Transfer::None;
  // A drag from another handler is a copy even when it carries the same flavour, because this
  // handler can remove only its own selection.
  return support.kind == 0 && m_dragging ? KVUi::Transfer::Move : KVUi::Transfer::Copy;
}

KVUi::Transfer LoopTransferHandler::dropAction(KVUi::TransferSupport& support) { return canImport(support); }

KVUi::Transfer LoopTransferHandler::import(KVUi::TransferSupport& support) {
  if (canImport(support) == KVUi::Transfer::None) return KVUi::Transfer::None;
  auto loops = std::any_cast<std::vector<Segment>>(support.transferable->data(KVPlug::Uix::LoopFlavour::instance()));
  Wave* wave = m_editor.waves().leadItem();
  if (!wave) return KVUi::Transfer::None;
  const std::size_t count = wave->info().loops.size();
  const std::int64_t target = targetRow(support);
  // Insertion is after the target. With 5 loops, row 2 gives 3, while a drop below the rows gives
  // 6, cut to 5, and no table gives 5.
  const std::size_t index = target < 0 ? count : std::min(count, std::size_t(target) + 1);
  loops = fitted(std::move(loops), wave->info().frames);
  if (support.kind == 0 && m_dragging) {
    // The index counts positions in the list as it stands before the dragged loops are taken out.
    deleteAndAddLoops(m_editor, std::move(loops), index);
    return KVUi::Transfer::Move;
  }
  // Copies after the target, each named apart from the wave's others; the last ends up selected.
  Editor::Edit edit(m_editor, State::All);
  std::size_t at = index;
  // Each segment goes one place after the last, so the incoming order is kept: from index 3, two
  // loops land at 3 and 4.
  for (Segment& s : loops) addLoop(m_editor, std::move(s), at++);
  return KVUi::Transfer::Copy;
}

} // namespace OM::Ui

/*
 * Moves and copies program slots in the active performance by drag and by clipboard. The drop
 * action decides between move and copy by looking for the carried slots in the performance, and
 * import then inserts them at the index found from the target component. A dragged move also loses
 * its old places inside import, in the same edit, whereas a clipboard cut loses them in
 * exportDone. Slots are matched by address throughout, so a copied slot counts as a new one.
 */
#include <om/ui/transfer/slottransfer.h>
#include <om/ui/commands/erase.h>

#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/importing.h>

#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/performance.h>

#include <kvui/components/component.h>
#include <kvui/components/frame.h>

#include <algorithm>

namespace OM::Ui {

namespace {

using Slots = std::vector<KVLib::Ref<ProgramSlot>>;

// True for the very same slot object, not for an equal one.
bool holds(const Slots& list, const ProgramSlot* slot) {
  return std::any_of(list.begin(), list.end(), [slot](const KVLib::Ref<ProgramSlot>& s) { return s.get() == slot; });
}

} // namespace

SlotTransferHandler::SlotTransferHandler(const Editor& editor, bool draggable)
    : m_editor(editor), m_draggable(draggable) {}

KVUi::Transfer SlotTransferHandler::canImport(KVUi::TransferSupport& support) { return dropAction(support); }

// Also serves as canImport, so the answer shown during a drag and the one import acts on follow
// the same rules.
KVUi::Transfer SlotTransferHandler::dropAction(KVUi::TransferSupport& support) {
  if (!support.component || !support.transferable) return KVUi::Transfer::None;
  if (&m_editor.activePerformance() == Performance::none()) return KVUi::Transfer::None;
  if (!hasReadableFlavour(slotFlavour(), *support.transferable)) return KVUi::Transfer::None;
  const Slots slots = takeList<ProgramSlot>(slotFlavour(), *support.transferable);
  if (slots.empty()) return KVUi::Transfer::None;
  // Pasting is a copy even for slots that are in the list; a cut has its originals removed on the
  // export side.
  if (support.kind == 1) return KVUi::Transfer::Copy;
  const Slots& list = m_editor.activePerformance().slots;
  // One carried slot found in the performance makes the whole drop a move.
  for (const auto& s : slots)
    if (holds(list, s.get())) return KVUi::Transfer::Move;
  return KVUi::Transfer::Copy;
}

// Carries the lead slot alone, and nothing when the performance has fewer than two slots.
std::unique_ptr<KVUi::Transferable> SlotTransferHandler::create(KVUi::Component&) {
  const Slots& list = m_editor.activePerformance().slots;
  if (!m_draggable || list.size() < 2) return nullptr;
  const auto& selection = m_editor.slotSelection();
  const std::size_t lead = selection.lead();
  // The lead may be unset or lie past the end of the list, so both are ruled out before it is used
  // as an index.
  if (lead == selection.none || lead >= list.size()) return nullptr;
  return std::make_unique<KVUi::SimpleSelection<Slots>>(slotFlavour(), Slots{list[lead]});
}

void SlotTransferHandler::prepareExport(KVUi::TransferSupport& support) {
  TableTransferHandler::prepareExport(support);
  if (support.kind == 0 && support.component) {
    // The parent view is hidden for the length of the drag; exportDone shows it again under the
    // same condition, so the two must change together.
    if (KVUi::Component* view = support.component->parent()) view->setVisible(false);
    const KVUi::Frame* frame = support.component->frame();
    const bool control = frame && frame->modifiers().isControl();
    // The source offers a single action, fixed by whether Control is held when the export starts.
    support.sourceActions = KVUi::transferBit(control ? KVUi::Transfer::Copy : KVUi::Transfer::Move);
  }
  support.sourceValue = std::uint64_t(m_editor.slotSelection().lead());
}

Slots SlotTransferHandler::exported(const KVUi::TransferSupport& support) const {
  if (!support.transferable || !support.transferable->isDataFlavourSupported(slotFlavour())) return {};
  return takeList<ProgramSlot>(slotFlavour(), *support.transferable);
}

// Takes cut slots out of the performance after a clipboard move. A dragged move is left alone
// here, since import has dealt with the old places.
void SlotTransferHandler::exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  if (support.kind == 1 && action == KVUi::Transfer::Move &&
      KVUi::allows(support.sourceActions, KVUi::Transfer::Move)) {
    const Slots cut = exported(support);
    Performance& performance = m_editor.activePerformance();
    if (!cut.empty() && &performance != Performance::none()) {
      Editor::Edit edit(m_editor, State::SlotList);
      Erase::keepOnly(m_editor, performance.slots, [&](const KVLib::Ref<ProgramSlot>& s) { return !holds(cut, s.get()); });
    }
  }
  if (support.kind == 0 && support.component)
    if (KVUi::Component* view = support.component->parent()) view->setVisible(true);
}

// Finds the place from the drop point when the handler is not draggable, and otherwise, or when
// the point lies below the children, from the slot editor around the target.
std::size_t SlotTransferHandler::insertIndex(const KVUi::TransferSupport& support, bool) {
  KVUi::Component* target = support.component;
  if (!target) return noIndex;
  if (!m_draggable && support.location && support.kind == 0) {
    const KVUi::Point p = support.location->point;
    std::size_t position = 0;
    for (const auto& child : target->children()) {
      // The first visible child that reaches below the point wins. With lower edges at 40, 80 and
      // 120, a point at 50 gives 1. Hidden children are passed over but still counted, so the
      // result is a child index.
      if (child->isVisible() && child->bounds().y1 > p.y) return position;
      ++position;
    }
  }
  // Climbs from the target to the nearest enclosing slot editor and uses the index of its slot. No
  // such editor, or a slot outside the performance, gives noIndex, which import refuses.
  for (KVUi::Component* c = target; c; c = c->parent()) {
    auto* editor = dynamic_cast<SlotEditor*>(c);
    if (!editor) continue;
    const Slots& list = m_editor.activePerformance().slots;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const KVLib::Ref<ProgramSlot>& s) { return s.get() == &editor->slot(); });
    return it == list.end() ? noIndex : std::size_t(it - list.begin());
  }
  return noIndex;
}

KVUi::Transfer SlotTransferHandler::import(KVUi::TransferSupport& support) {
  if (!support.component) return KVUi::Transfer::None;
  const KVUi::Transfer action = canImport(support);
  if (action == KVUi::Transfer::None) return action;
  std::size_t index = insertIndex(support, true);
  if (index == noIndex) return KVUi::Transfer::None;

  Performance& performance = m_editor.activePerformance();
  {
    Editor::Edit edit(m_editor, State::SlotList);
    const Slots moved = takeList<ProgramSlot>(slotFlavour(), *support.transferable);
    // The work is done on a copy of the list, so the performance changes in one step inside store.
    Slots list = performance.slots;
    const bool inList = std::any_of(moved.begin(), moved.end(), [&](const auto& s) { return holds(list, s.get()); });
    Slots items;
    // Slots moved within the performance stay the same objects. Others are imported, which may add
    // their programs to the bank within this edit.
    if (action == KVUi::Transfer::Move && inList) {
      items = moved;
    } else {
      for (const auto& s : moved) items.push_back(importProgramSlot(m_editor, s.get()));
    }
    // The index was found from components and may exceed the list, so it is held to the end.
    index = std::min(index, list.size());
    list.insert(list.begin() + std::ptrdiff_t(index), items.begin(), items.end());
    if (support.kind == 0 && action == KVUi::Transfer::Move) {
      // The moved slots' old places, before and after the block just inserted.
      Slots kept;
      kept.reserve(list.size());
      // Moving A in A, B, C, D to index 2 first gives A, B, A, C, D. The inserted block is kept
      // whatever it holds, and moved slots outside it are dropped, which leaves B, A, C, D.
      for (std::size_t i = 0; i < list.size(); ++i)
        if ((i >= index && i < index + items.size()) || !holds(moved, list[i].get())) kept.push_back(list[i]);
      // Each old place before the block shifts it down by one, here from 2 to 1. This must be
      // counted before the list is replaced by the kept one.
      index -= std::size_t(std::count_if(list.begin(), list.begin() + std::ptrdiff_t(index),
                                         [&](const auto& s) { return holds(moved, s.get()); }));
      list = std::move(kept);
    }
    m_editor.store([&] { performance.slots = std::move(list); });
  }
  // An empty list is skipped because its size minus one would wrap to a huge index.
  if (!performance.slots.empty())
    m_editor.slotSelection().setListAndSelectIndex(&performance.slots,
                                                           std::min(index, performance.slots.size() - 1));
  return action;
}

} // namespace OM::Ui

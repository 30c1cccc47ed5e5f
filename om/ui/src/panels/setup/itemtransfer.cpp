/*
 * Carries performances, programs and places between lists by drag, copy, cut and paste. A template
 * handler does the work for the three types, and Items<T> supplies what differs: the list, the
 * flavour, the way to copy and whether the audio thread reads the list. create packs references to
 * the selected items, dropAction decides between move, copy and refusal, and import acts on that
 * decision. A drag that moves is finished inside import, whereas a cut loses its items in
 * exportDone.
 */
#include <om/ui/panels/setup/itemtransfer.h>
#include <om/ui/commands/erase.h>

#include <om/model/bank.h>
#include <om/settings/settings.h>
#include <om/ui/core/selection.h>
#include <om/ui/transfer/importing.h>
#include <om/ui/transfer/savedfiles.h>

#include <kvui/components/frame.h>
#include <kvui/transfer/transferable.h>

#include <algorithm>
#include <optional>

namespace OM::Ui::SetupPanel {

// The flavour is built on first use and shared from then on. The three item types have different
// flavour strings, which is how dropAction tells a program from a performance.
const SelectionListFlavour<Performance>& performanceFlavour() {
  static const SelectionListFlavour<Performance> f("application-x/ombrix-class OM::Performance-item");
  return f;
}
const SelectionListFlavour<Program>& programFlavour() {
  static const SelectionListFlavour<Program> f("application-x/ombrix-class OM::Program-item");
  return f;
}
const SelectionListFlavour<Place>& placesFlavour() {
  static const SelectionListFlavour<Place> f("application-x/ombrix-places-item");
  return f;
}

namespace {

// files: saved items also leave as files; audio: the audio thread reads the list.
template <class T> struct Items;
template <> struct Items<Performance> {
  static constexpr State state = State::PerformanceList;
  static constexpr bool files = true, audio = true;
  static const SelectionListFlavour<Performance>& flavour() { return performanceFlavour(); }
  static std::vector<KVLib::Ref<Performance>>& of(Editor& e) { return e.editedBank().performances; }
  // Slots of its own: a slot shared by two performances would change in both.
  static KVLib::Ref<Performance> copy(Editor&, Performance* p) { return KVLib::makeRef<Performance>(p->duplicate()); }
};
template <> struct Items<Program> {
  static constexpr State state = State::ProgramList;
  static constexpr bool files = true, audio = true;
  static const SelectionListFlavour<Program>& flavour() { return programFlavour(); }
  static std::vector<KVLib::Ref<Program>>& of(Editor& e) { return e.editedBank().programs; }
  static KVLib::Ref<Program> copy(Editor& e, Program* p) { return importProgram(e, p); }
};
template <> struct Items<Place> {
  static constexpr State state = State::Places;
  static constexpr bool files = false, audio = false;
  static const SelectionListFlavour<Place>& flavour() { return placesFlavour(); }
  // Places live in the settings, not in the bank, and have audio set to false, so their list is
  // swapped without going through store.
  static std::vector<KVLib::Ref<Place>>& of(Editor& e) { return e.settings().places; }
  static KVLib::Ref<Place> copy(Editor&, Place* p) { return p->copy(); }
};

// Without a component, or with one outside a frame, Alt counts as not held.
template <class T> bool altHeld(const KVUi::TransferSupport& s) {
  const KVUi::Frame* f = s.component ? s.component->frame() : nullptr;
  return f && f->modifiers().test(KVUi::ButtonState::Alt);
}

} // namespace

template <class T>
ItemTransferHandler<T>::ItemTransferHandler(Editor& editor, ItemSelection<T>& selection)
    : m_editor(editor), m_selection(selection) {}

// The payload holds references to the listed objects, not copies. Import and exportDone depend on
// this: they recognise an item by comparing references. Selected indices past the end are skipped,
// and if nothing remains there is no transfer.
template <class T> std::unique_ptr<KVUi::Transferable> ItemTransferHandler<T>::create(KVUi::Component&) {
  const auto& list = Items<T>::of(m_editor);
  std::vector<KVLib::Ref<T>> items;
  for (std::size_t i : m_selection.indices())
    if (i < list.size()) items.push_back(list[i]);
  if (items.empty()) return nullptr;
  std::vector<std::string> files;
  if constexpr (Items<T>::files) files = savedFiles(items);
  return withFiles(
      std::make_unique<KVUi::SimpleSelection<std::vector<KVLib::Ref<T>>>>(Items<T>::flavour(), std::move(items)),
      std::move(files));
}

// Changes nothing in the lists, so it can be asked repeatedly; import asks it once more before
// acting.
template <class T> KVUi::Transfer ItemTransferHandler<T>::dropAction(KVUi::TransferSupport& support) {
  using KVUi::Transfer;
  if (!support.transferable || !support.transferable->isDataFlavourSupported(Items<T>::flavour())) return Transfer::None;
  // A payload that cannot be read (foreign, cut short) or names nothing alive is refused.
  std::vector<KVLib::Ref<T>> carried;
  try {
    carried = takeList<T>(Items<T>::flavour(), *support.transferable);
  } catch (const std::exception&) {
    return Transfer::None;
  }
  if (carried.empty()) return Transfer::None;
  // A paste always copies: moving would list the same object twice.
  if (support.kind == 0 && KVUi::allows(support.sourceActions, Transfer::Move)) {
    // Looks for carried items that already stand in this list, since dragging those means
    // reordering. With no insert position the loop finds nothing to decide and the general rule
    // below applies.
    const auto& list = Items<T>::of(m_editor);
    for (std::size_t k = 0; k < carried.size(); ++k) {
      const auto own = std::find(list.begin(), list.end(), carried[k]);
      if (own == list.end()) continue;
      const std::size_t r = insertIndex(support, true);
      // In a list A, B, C, dropping B at index 1 puts it where it already is, so the drop is
      // refused. The test is made for the first carried item alone.
      if (k == 0 && r == std::size_t(own - list.begin())) return Transfer::None;
      if (r != noIndex) return Transfer::Move;
    }
  }
  // This is reached when the drag brings no item of this list, among other cases. Alt or a
  // requested move then yields Move, yet import still inserts copies, because none of the carried
  // objects is its own.
  if (support.kind == 0) return altHeld<T>(support) || support.action == Transfer::Move ? Transfer::Move : Transfer::Copy;
  return Transfer::Copy;
}

template <class T> KVUi::Transfer ItemTransferHandler<T>::import(KVUi::TransferSupport& support) {
  if (!support.component) return KVUi::Transfer::None;
  const KVUi::Transfer action = dropAction(support);
  if (action == KVUi::Transfer::None) return action;
  const std::size_t target = insertIndex(support, true);
  if (target == noIndex) return KVUi::Transfer::None;
  auto& bankList = Items<T>::of(m_editor);
  std::size_t at = 0;
  {
    // The edit spans the whole change and closes with this block, before the selection is set
    // below.
    Editor::Edit edit(m_editor, Items<T>::state);
    const std::vector<KVLib::Ref<T>> carried = takeList<T>(Items<T>::flavour(), *support.transferable);
    // The work is done on a copy of the list, so bankList keeps its old content until the final
    // swap, even if copying an item throws.
    std::vector<KVLib::Ref<T>> list = bankList;
    // One carried item found in the list is enough to treat the payload as this list's own.
    const bool own = std::any_of(carried.begin(), carried.end(), [&](const KVLib::Ref<T>& i) {
      return std::find(list.begin(), list.end(), i) != list.end();
    });
    std::vector<KVLib::Ref<T>> inserted;
    // A move within the list inserts the same objects again, and the loop further down takes out
    // their old entries. In the other cases new objects are made, so no object ends up listed
    // twice.
    if (action == KVUi::Transfer::Move && own) inserted = carried;
    else
      for (const auto& i : carried) inserted.push_back(Items<T>::copy(m_editor, i.get()));
    // A target beyond the end becomes an append.
    at = std::min(target, list.size());
    list.insert(list.begin() + std::ptrdiff_t(at), inserted.begin(), inserted.end());
    if (support.kind == 0 && action == KVUi::Transfer::Move) {
      // The moved items' old places go, on both sides of the inserted block.
      std::vector<KVLib::Ref<T>> kept;
      // These bounds stay fixed while at goes down in the loop. Moving A to index 3 in A, B, C, D
      // first gives A, B, C, A, D with the block at 3 to 4; dropping the old A lowers at to 2, and
      // the result is B, C, A, D with A at 2.
      const std::size_t first = at, last = at + inserted.size();
      for (std::size_t i = 0; i < list.size(); ++i) {
        const bool block = i >= first && i < last;
        if (!block && std::find(carried.begin(), carried.end(), list[i]) != carried.end()) {
          // Entries removed in front of the block shift it down by one; those removed behind it
          // leave its position alone.
          if (i < first) --at;
          continue;
        }
        kept.push_back(list[i]);
      }
      list = std::move(kept);
    }
    // The list it replaces goes after the lock.
    if constexpr (Items<T>::audio) m_editor.store([&] { bankList.swap(list); });
    else bankList.swap(list);
  }
  // Selects the first inserted item at its final position. The bound keeps the index inside the
  // list, and the empty list is left out because size() - 1 would wrap around.
  if (!bankList.empty()) m_selection.setListAndSelectIndex(&bankList, std::min(at, bankList.size() - 1));
  return action;
}

template <class T> void ItemTransferHandler<T>::exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  // A cut: the carried items leave the list; a drag never changes its source.
  if (support.kind == 1 && KVUi::allows(support.sourceActions, KVUi::Transfer::Move) && support.transferable &&
      support.transferable->isDataFlavourSupported(Items<T>::flavour())) {
    const std::vector<KVLib::Ref<T>> carried = takeList<T>(Items<T>::flavour(), *support.transferable);
    auto& list = Items<T>::of(m_editor);
    Editor::Edit edit(m_editor, Items<T>::state);
    // Items are compared by reference, so a different object with the same name stays in the list.
    auto stays = [&](const KVLib::Ref<T>& i) { return std::find(carried.begin(), carried.end(), i) == carried.end(); };
    // Lists read by the audio thread are shortened through Erase::keepOnly, while places are
    // erased directly.
    if constexpr (Items<T>::audio) Erase::keepOnly(m_editor, list, stays);
    else std::erase_if(list, [&](const KVLib::Ref<T>& i) { return !stays(i); });
  }
  TableTransferHandler::exportDone(support, action);
}

// The member templates are defined in this source file, so the types in use are instantiated here.
// A further type needs its own Items specialisation as well as a line here.
template class ItemTransferHandler<Performance>;
template class ItemTransferHandler<Program>;
template class ItemTransferHandler<Place>;

} // namespace OM::Ui::SetupPanel

/*
 * Handles drag and drop and paste for tables, lists and dropped files. The table part works out
 * where a drop lands, and finishMove removes the old entries once the moved items have been
 * inserted at their new place. File drops go through GlobalTransferHandler, which accepts them by
 * kind and imports them. TransferFilter wraps another handler and turns away drops with loadable
 * files, so that these are left to a handler further out. Both file handlers read the URLs through
 * droppedUrls and must cope with lists that are unreadable while a drag is under way.
 */
#include <om/ui/transfer/handlers.h>
#include <om/ui/commands/erase.h>

#include <om/ui/core/loading.h>
#include <om/ui/core/process.h>
#include <om/ui/undo/copylist.h>

#include <om/model/performance.h>

#include <kvplug/uix/flavours.h>
#include <kvui/components/component.h>
#include <kvui/widgets/list.h>
#include <kvui/widgets/table.h>

#include <algorithm>
#include <stdexcept>

namespace OM::Ui {

// ---- TableTransferHandler ----

void TableTransferHandler::prepareExport(KVUi::TransferSupport& support) {
  if (!support.location || !support.component) return;
  const KVUi::Rect cell = support.component->locationBounds(*support.location);
  support.sourceCell = support.component;
  // Where in the cell the drag began: a pointer at (130, 45) in a cell starting at (120, 40) gives
  // (10, 5).
  support.sourceCellOffset = KVUi::Point(support.location->point.x - cell.x1, support.location->point.y - cell.y1);
}

// Takes the drop location if it holds a cell or an index, and otherwise the lead row of the
// selection. NoRow in a table means the end, so the count is returned. toModel affects table cells
// and the lead row of a table, not a plain index. A component that is neither table nor list, with
// no usable location, gives noIndex.
std::size_t TableTransferHandler::insertIndex(const KVUi::TransferSupport& support, bool toModel) {
  KVUi::Component* c = support.component;
  auto* table = dynamic_cast<KVUi::Table*>(c);
  auto* list = dynamic_cast<KVUi::List*>(c);
  if (support.location && support.location->value.has_value()) {
    const std::any& at = support.location->value;
    if (const auto* cell = std::any_cast<KVUi::TableCell>(&at)) {
      if (cell->y == KVUi::NoRow) return table ? std::size_t(table->count()) : noIndex;
      return std::size_t(toModel && table ? table->modelKey(*cell).y : cell->y);
    }
    std::optional<std::uint64_t> index;
    // The location may hold a signed or an unsigned index, and any_cast matches the exact type, so
    // both are tried.
    if (const auto* i = std::any_cast<std::uint64_t>(&at)) index = *i;
    else if (const auto* j = std::any_cast<std::int64_t>(&at)) index = std::uint64_t(*j);
    if (index) {
      if (*index != KVUi::NoRow) return std::size_t(*index);
      if (table) return std::size_t(table->count());
      if (list) return std::size_t(list->count());
      return noIndex;
    }
  }
  if (table) {
    const std::uint64_t lead = table->selectionModel()->lead();
    if (lead == KVUi::NoRow) return std::size_t(table->count());
    return std::size_t(toModel ? table->modelKey(KVUi::TableCell{0, lead}).y : lead);
  }
  if (list) {
    const std::uint64_t lead = list->selectionModel()->lead();
    return std::size_t(lead == KVUi::NoRow ? list->count() : lead);
  }
  return noIndex;
}

// ---- finishMove ----

namespace {

// Compares addresses, so an equal copy of an item does not count as moved.
template <class T> bool holds(const std::vector<KVLib::Ref<T>>& moved, const T* item) {
  return std::any_of(moved.begin(), moved.end(), [item](const KVLib::Ref<T>& m) { return m.get() == item; });
}

// The moved items' old entries around the block just inserted; whether any went.
template <class T>
bool removeAroundBlock(std::vector<KVLib::Ref<T>>& list, const std::vector<KVLib::Ref<T>>& moved, std::size_t index) {
  const std::size_t start = std::min(index, list.size());
  const std::size_t end = std::min(start + moved.size(), list.size());
  auto stale = [&](const KVLib::Ref<T>& r) { return holds(moved, r.get()); };
  // The tail is cleaned before the front, since erasing in front first would shift the block and
  // make end wrong.
  const auto after = std::remove_if(list.begin() + std::ptrdiff_t(end), list.end(), stale);
  std::size_t removed = std::size_t(list.end() - after);
  list.erase(after, list.end());
  const auto before = std::remove_if(list.begin(), list.begin() + std::ptrdiff_t(start), stale);
  const std::size_t removedBefore = std::size_t(list.begin() + std::ptrdiff_t(start) - before);
  list.erase(before, list.begin() + std::ptrdiff_t(start));
  return removed + removedBefore > 0;
}

template <class T, class Owner>
void removeFromOwner(Editor& editor, State state, std::vector<KVLib::Ref<T>>& from, Owner& owner,
                     const std::vector<KVLib::Ref<T>>& moved) {
  // The copy action is built while the list still has the moved items, so it has to come before
  // the erase.
  editor.addAction(std::make_unique<CopyList<KVLib::Ref<T>, Owner>>(editor, state, from, owner));
  Erase::keepOnly(editor, from, [&](const KVLib::Ref<T>& r) { return !holds(moved, r.get()); });
}

template <class T, class Find>
void finish(Editor& editor, std::vector<KVLib::Ref<T>>& list, const std::vector<KVLib::Ref<T>>& moved,
            std::size_t index, Find find) {
  if (moved.empty()) return;
  // If old entries went from this very list, the move was within one list and no other owner is
  // searched.
  if (editor.store([&] { return removeAroundBlock(list, moved, index); })) return;
  // The first item alone identifies the source, so the moved items are expected to come from a
  // single list.
  const T* first = moved.front().get();
  for (const KVLib::Ref<ProgramSlot>& slot : editor.activePerformance().slots)
    if (slot->program && find(*slot->program, first, moved)) return;
}

} // namespace

// The target list is passed over in the search because it holds the moved items by now and would
// be taken for the source.
void finishMove(Editor& editor, std::vector<KVLib::Ref<Group>>& list, const std::vector<KVLib::Ref<Group>>& moved,
                std::size_t index) {
  finish(editor, list, moved, index, [&](Program& p, const Group* first, const auto& items) {
    if (&p.groups == &list || !holds(p.groups, first)) return false;
    removeFromOwner(editor, State::GroupList, p.groups, p, items);
    return true;
  });
}

void finishMove(Editor& editor, std::vector<KVLib::Ref<SoundParams>>& list,
                const std::vector<KVLib::Ref<SoundParams>>& moved, std::size_t index) {
  finish(editor, list, moved, index, [&](Program& p, const SoundParams* first, const auto& items) {
    if (&p.soundShapes == &list || !holds(p.soundShapes, first)) return false;
    removeFromOwner(editor, State::SoundList, p.soundShapes, p, items);
    return true;
  });
}

void finishMove(Editor& editor, std::vector<KVLib::Ref<Region>>& list, const std::vector<KVLib::Ref<Region>>& moved,
                std::size_t index) {
  finish(editor, list, moved, index, [&](Program& p, const Region* first, const auto& items) {
    for (const KVLib::Ref<Group>& g : p.groups) {
      // Goes on to the next group instead of giving up, because the source can be another group of
      // the same program.
      if (&g->regions == &list || !holds(g->regions, first)) continue;
      removeFromOwner(editor, State::RegionList, g->regions, *g, items);
      return true;
    }
    return false;
  });
}

// ---- GlobalTransferHandler ----

std::vector<KVLib::URL> droppedUrls(const KVUi::Transferable& transferable) {
  const KVUi::DataFlavour& urls = KVPlug::Uix::URLListFlavour::instance();
  if (!transferable.isDataFlavourSupported(urls)) return {};
  return std::any_cast<std::vector<KVLib::URL>>(transferable.data(urls));
}

struct GlobalTransferHandler::State {
  // Not owned: the editor must outlive the handler.
  Editor* editor;
  Loader::KindFilter filter;
};

GlobalTransferHandler::GlobalTransferHandler(Editor& editor, Loader::KindFilter filter)
    : m_state(std::make_unique<State>(State{&editor, std::move(filter)})) {}

// Defined here because the unique_ptr needs the complete State to destroy it.
GlobalTransferHandler::~GlobalTransferHandler() = default;

Editor& GlobalTransferHandler::editor() const noexcept { return *m_state->editor; }
const Loader::KindFilter& GlobalTransferHandler::filter() const noexcept { return m_state->filter; }

// One loadable file is enough to accept the whole drop. Outside a drag, an unreadable list is an
// error and is thrown on.
KVUi::Transfer GlobalTransferHandler::canImport(KVUi::TransferSupport& support) {
  if (!support.transferable) return KVUi::Transfer::None;
  try {
    for (const KVLib::URL& url : droppedUrls(*support.transferable))
      if (Loader::canLoad(m_state->filter, url)) return KVUi::Transfer::Copy;
  } catch (const std::invalid_argument&) {
    // Another program's drag names its formats while it moves and hands the names over only
    // at the drop: a file list is taken on trust until then, and import reads it.
    if (support.dragging) return KVUi::Transfer::Copy;
    throw;
  }
  return KVUi::Transfer::None;
}

KVUi::Transfer GlobalTransferHandler::import(KVUi::TransferSupport& support) {
  if (!support.transferable) return KVUi::Transfer::None;
  // Read outside the try block, so an unreadable list reaches the caller and is not reported
  // through the editor.
  std::vector<KVLib::URL> urls = droppedUrls(*support.transferable);
  Editor& e = editor();
  try {
    bool completed = false;
    importFiles(e, std::move(urls), m_state->filter, nullptr, [&](Bank& bank) {
      // Set from the callback, because the return of importFiles alone does not tell a finished
      // load from a cancelled one.
      completed = true;
      notify(support, e, bank);
    });
    // A cancelled load returns quietly; so does one that brought nothing.
    return completed ? KVUi::Transfer::Copy : KVUi::Transfer::None;
  } catch (const AbortProcess&) {
    return KVUi::Transfer::None;
  } catch (...) {
    try {
      // Called inside the handler, where the exception is still the current one. An abort raised
      // by the report itself is swallowed, and the drop ends as not imported.
      e.reportException();
    } catch (const AbortProcess&) {
    }
    return KVUi::Transfer::None;
  }
}

// Import yields Copy or None and never a move, so the source has nothing to remove.
void GlobalTransferHandler::dropDone(KVUi::TransferSupport&, KVUi::Transfer) {}

// ---- TransferFilter ----

TransferFilter::TransferFilter(KVLib::Ref<KVUi::TransferHandler> inner)
    : KVUi::ChainedTransferHandler({std::move(inner)}) {}

// A single file of a known kind refuses the whole drop. With no files, or none of a known kind,
// the wrapped handler decides.
KVUi::Transfer TransferFilter::canImport(KVUi::TransferSupport& support) {
  if (support.transferable) {
    std::vector<KVLib::URL> urls;
    try {
      urls = droppedUrls(*support.transferable);
    } catch (const std::invalid_argument&) {
      // Another program's files, named only at the drop: left to the file handler further out.
      if (support.transferable->isDataFlavourSupported(KVUi::DataFlavour::URLListFlavour::instance()))
        return KVUi::Transfer::None;
      throw;
    }
    for (const KVLib::URL& url : urls)
      if (Loader::detectKind(url)) return KVUi::Transfer::None;
  }
  return KVUi::ChainedTransferHandler::canImport(support);
}

} // namespace OM::Ui

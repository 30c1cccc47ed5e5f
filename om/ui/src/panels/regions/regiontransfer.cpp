/*
 * Decides what a drag, drop, cut or paste over the region list does, and carries it out. Regions
 * travel as references under one flavour, while other data is turned into new regions by the
 * importer. canImport gathers that other data into m_pending, or sets m_filesAtDrop when it has to
 * wait for the drop, and import acts on whichever was left. These two fields carry the decision
 * from one call to the next, so dropDone clears them before another drag begins.
 */
#include <om/ui/panels/regions/regiontransfer.h>
#include <om/ui/commands/erase.h>

#include <om/ui/core/adding.h>
#include <om/ui/core/selection.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/importing.h>

#include <kvui/components/frame.h>
#include <kvui/transfer/transferable.h>

#include <algorithm>
#include <utility>

namespace OM::Ui {

namespace {

using Regions = std::vector<KVLib::Ref<Region>>;

// Regions are compared by address, so a copy with equal settings does not count as held.
bool holds(const Regions& list, const Region* r) {
  return std::any_of(list.begin(), list.end(), [r](const KVLib::Ref<Region>& x) { return x.get() == r; });
}

std::size_t indexIn(const Regions& list, const Region* r) {
  const auto it = std::find_if(list.begin(), list.end(), [r](const KVLib::Ref<Region>& x) { return x.get() == r; });
  return it == list.end() ? TableTransferHandler::noIndex : std::size_t(it - list.begin());
}

} // namespace

// A missing component or frame counts as Alt not held, which makes regionAction fall back to Copy.
bool RegionTransferHandler::altHeld(const KVUi::TransferSupport& support) const {
  const KVUi::Frame* frame = support.component ? support.component->frame() : nullptr;
  return frame && frame->modifiers().isAlt();
}

RegionTransferHandler::RegionTransferHandler(SlotEditor& editor, std::shared_ptr<KVUi::RowSorter> sorter)
    : m_editor(editor), m_sorter(std::move(sorter)), m_importer(editor) {}

// Chooses Move when the source allows it and a dropped region belongs to the shown list. Otherwise
// a drop with a location copies unless Alt is held, and a call without a location copies.
KVUi::Transfer RegionTransferHandler::regionAction(KVUi::TransferSupport& support) {
  if (!support.transferable || !hasReadableFlavour(regionFlavour(), *support.transferable)) return KVUi::Transfer::None;
  const Regions* shown = m_editor.regions().list();
  if (KVUi::allows(support.sourceActions, KVUi::Transfer::Move) && shown) {
    const Regions dropped = takeRegionList(regionFlavour(), *support.transferable);
    for (std::size_t k = 0; k < dropped.size(); ++k) {
      const std::size_t own = indexIn(*shown, dropped[k].get());
      if (own == noIndex) continue;
      // For a list A, B, C with B dragged, row 1 equals B's own index and gives None, while row 0
      // gives Move.
      const std::size_t row = insertIndex(support, true);
      // Dropped on its own place.
      if (k == 0 && own == row) return KVUi::Transfer::None;
      if (row != noIndex) return KVUi::Transfer::Move;
    }
  }
  if (support.location) return altHeld(support) ? KVUi::Transfer::Move : KVUi::Transfer::Copy;
  return KVUi::Transfer::Copy;
}

KVUi::Transfer RegionTransferHandler::dropAction(KVUi::TransferSupport& support) {
  // Data gathered by an earlier canImport settles the answer, so it is not collected again on each
  // call during the same drag.
  if (!m_pending.empty() || m_filesAtDrop) return KVUi::Transfer::Copy;
  return regionAction(support);
}

KVUi::Transfer RegionTransferHandler::canImport(KVUi::TransferSupport& support) {
  if (const KVUi::Transfer a = dropAction(support); a != KVUi::Transfer::None) return a;
  // Regions that regionAction turned down, such as those dropped on their own place, stop here and
  // never reach the importer.
  if (!support.transferable || support.transferable->isDataFlavourSupported(regionFlavour())) return KVUi::Transfer::None;
  m_importer.clear();
  try {
    m_pending = m_importer.collect(support, nullptr);
  } catch (const std::invalid_argument&) {
    // Another program's drag offers its files by type; their names come only with the drop.
    if (!support.transferable->isDataFlavourSupported(KVUi::DataFlavour::URLListFlavour::instance())) throw;
    m_pending.clear();
    m_filesAtDrop = true;
    return KVUi::Transfer::Copy;
  }
  m_filesAtDrop = false;
  return m_pending.empty() ? KVUi::Transfer::None : KVUi::Transfer::Copy;
}

KVUi::Transfer RegionTransferHandler::import(KVUi::TransferSupport& support) {
  // The flag is cleared before collect runs, so an exception there does not leave it set. The
  // names can be read now because the drop has happened.
  if (m_pending.empty() && std::exchange(m_filesAtDrop, false)) {
    m_importer.clear();
    m_pending = m_importer.collect(support, nullptr);
    if (m_pending.empty()) return KVUi::Transfer::None;
  }
  if (!m_pending.empty()) return importPending(support);
  return importRegions(support);
}

KVUi::Transfer RegionTransferHandler::importRegions(KVUi::TransferSupport& support) {
  if (!support.component) return KVUi::Transfer::None;
  const KVUi::Transfer a = canImport(support);
  if (a == KVUi::Transfer::None) return a;
  std::size_t row = insertIndex(support, true);
  if (row == noIndex) return KVUi::Transfer::None;
  auto* shown = const_cast<Regions*>(m_editor.regions().list());
  if (!shown) return KVUi::Transfer::None;
  {
    Editor::Edit edit(m_editor, State::RegionList);
    const Regions dropped = takeRegionList(regionFlavour(), *support.transferable);
    // The new order is built in a copy, and the live list is then replaced in a single store.
    Regions list = *shown;
    const bool inList = std::any_of(dropped.begin(), dropped.end(), [&](const auto& r) { return holds(list, r.get()); });
    Regions items;
    // A move within this list inserts the same region objects a second time, and finishMove later
    // clears the old places. In the other cases importRegion supplies the regions to insert, even
    // for a move out of another group.
    if (a == KVUi::Transfer::Move && inList) items = dropped;
    else
      for (const auto& r : dropped) items.push_back(importRegion(m_editor, r.get()));
    row = std::min(row, list.size());
    list.insert(list.begin() + std::ptrdiff_t(row), items.begin(), items.end());
    if (list != *shown) {
      m_editor.store([&] { *shown = list; });
    }
    // A move takes the regions from their old places, here or in the group that held them.
    if (support.kind == 0 && a == KVUi::Transfer::Move) {
      // Counted before finishMove, while the old entries are still there. Moving A to row 2 of A,
      // B, C, D first gives A, B, A, C, D with one dropped region before row 2. Once the old A is
      // gone, the moved one sits at 2 - 1 = 1, the row to select.
      const std::size_t before = std::size_t(std::count_if(shown->begin(), shown->begin() + std::ptrdiff_t(row),
                                                           [&](const auto& r) { return holds(dropped, r.get()); }));
      finishMove(m_editor, *shown, dropped, row);
      if (inList) row -= before;
    }
  }
  const std::size_t n = m_editor.regions().list() ? m_editor.regions().list()->size() : 0;
  // The list may have changed length by now, so the row is held to the last valid index, and an
  // empty list selects nothing.
  if (n > 0) m_editor.regions().selectAndNotify(std::min(row, n - 1), true);
  return a;
}

// Turns the gathered data into regions. A row inside the shown list only changes the source of the
// region there; a row at or past its end adds the new regions to the current group, creating
// program, sound and group where needed.
KVUi::Transfer RegionTransferHandler::importPending(KVUi::TransferSupport& support) {
  Regions made;
  std::size_t row = noIndex;
  {
    Editor::Edit edit(m_editor, State::All);
    try {
      made = m_importer.makeRegions(support, m_pending);
    } catch (...) {
      // Left in place, the gathered data would make dropAction answer Copy for whatever is dragged
      // next.
      m_pending.clear();
      m_importer.clear();
      throw;
    }
    m_pending.clear();
    if (made.empty()) return KVUi::Transfer::None;
    row = insertIndex(support, true);
    const Regions* shown = m_editor.regions().list();
    const std::size_t count = shown ? shown->size() : 0;
    if (row < count) {
      // A drop on a row gives that region the first new source; the others are not used.
      m_editor.regions().selectAndNotify(row, true);
      Editor::Edit settings(m_editor, State::RegionMapping);
      Region& lead = m_editor.region();
      if (Region::isNotNone(&lead)) {
        m_editor.store([&] { lead.setSource(static_cast<const Mapping&>(*made.front()).source()); });
      }
    } else {
      // A slot without a program, or a program without a group, gets them first.
      const std::string name = made.front()->sourceItem() ? made.front()->sourceItem()->name() : std::string();
      // Program::none() stands for "no program" and is recognised by its address, so this is not a
      // null test.
      if (&m_editor.program() == Program::none()) {
        auto program = KVLib::makeRef<Program>();
        program->setName(std::string(name));
        setProgram(m_editor, program);
      }
      if (m_editor.groups().empty()) {
        Program& program = m_editor.program();
        // The group made below needs a sound, and front() needs a list that is not empty, so a
        // program without sounds gets one first.
        if (program.soundShapes.empty()) {
          Editor::Edit sounds(m_editor, State::SoundList);
          m_editor.store([&] { program.soundShapes.push_back(KVLib::makeRef<SoundParams>(name)); });
        }
        // The group plays the lead sound (the first one when none is selected).
        SoundParams* sound = &m_editor.sound();
        if (sound == SoundParams::none()) sound = program.soundShapes.front().get();
        auto group = KVLib::makeRef<Group>(KVLib::Ref<SoundParams>(sound));
        group->name = name;
        addGroup(m_editor, group, State::GroupList, true);
      }
      // Fetched only now, because addGroup above may just have supplied the group.
      Group& group = m_editor.group();
      Editor::Edit lists(m_editor, State::RegionList);
      {
        m_editor.store([&] {
          // The size before the insert is the index of the first new region, which is selected at
          // the end.
          row = group.regions.size();
          group.regions.insert(group.regions.end(), made.begin(), made.end());
        });
      }
    }
  }
  if (row != noIndex && m_editor.regions().list() && row < m_editor.regions().list()->size())
    m_editor.regions().selectAndNotify(row, true);
  return KVUi::Transfer::Copy;
}

// Runs whatever the action was, so a refused drop does not leave data behind for the next one.
void RegionTransferHandler::dropDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  TableTransferHandler::dropDone(support, action);
  m_pending.clear();
  m_filesAtDrop = false;
}

// Returns the selection in the order the user sees. If list rows 2 and 5 are shown at view rows 4
// and 1, the region of row 5 comes first.
std::vector<KVLib::Ref<Region>> RegionTransferHandler::selectedInViewOrder() const {
  std::vector<std::pair<std::uint64_t, KVLib::Ref<Region>>> rows;
  const Regions* list = m_editor.regions().list();
  if (!list) return {};
  for (std::size_t i : m_editor.regions().indices())
    if (i < list->size()) rows.emplace_back(m_sorter ? m_sorter->toView(i) : i, (*list)[i]);
  // A row the sorter does not list (-1) comes last.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Regions out;
  for (auto& [_, r] : rows) out.push_back(std::move(r));
  return out;
}

std::unique_ptr<KVUi::Transferable> RegionTransferHandler::create(KVUi::Component&) {
  // A drag that starts here carries regions, so leftovers from an earlier import must not decide
  // its action.
  m_pending.clear();
  Regions regions = selectedInViewOrder();
  if (regions.empty()) return nullptr;
  return std::make_unique<KVUi::SimpleSelection<Regions>>(regionFlavour(), std::move(regions));
}

void RegionTransferHandler::exportDone(KVUi::TransferSupport& support, KVUi::Transfer) {
  // After a cut; a drag that moved was finished by the list that took the regions.
  if (support.kind != 1 || !KVUi::allows(support.sourceActions, KVUi::Transfer::Move) || !support.transferable) return;
  const Regions cut = takeRegionList(regionFlavour(), *support.transferable);
  auto* shown = const_cast<Regions*>(m_editor.regions().list());
  if (cut.empty() || !shown) return;
  Editor::Edit edit(m_editor, State::RegionList);
  // The predicate names the regions to keep. Matching by address removes the cut objects
  // themselves and spares equal copies.
  Erase::keepOnly(m_editor, *shown, [&](const KVLib::Ref<Region>& r) { return !holds(cut, r.get()); });
}

} // namespace OM::Ui

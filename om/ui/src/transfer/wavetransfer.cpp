/*
 * Takes waves out of and into a slot editor's wave list, by drag or clipboard. An export offers
 * the waves themselves, their files when every one is saved, and MIDI files for those with slices.
 * An import first asks waveAction whether waves are carried that can be moved or copied in;
 * failing that, it turns to material gathered by the importer. That material waits in a pending
 * list from canImport until import uses it or dropDone clears it, and dropAction reads it without
 * gathering anything.
 */
#include <om/ui/transfer/wavetransfer.h>
#include <om/ui/commands/erase.h>

#include <om/ui/commands/mappingedit.h>
#include <om/ui/commands/slicemidi.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/importing.h>
#include <om/ui/transfer/slicemidiselection.h>

#include <om/model/bank.h>
#include <om/model/programslot.h>
#include <om/settings/settings.h>

#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>

#include <algorithm>

namespace OM::Ui {

WaveListTransferHandler::WaveListTransferHandler(SlotEditor& editor, std::shared_ptr<KVUi::RowSorter> sorter)
    : m_editor(editor), m_sorter(std::move(sorter)), m_importer(editor) {}

// Drops indices past the end of the list, then orders the rest as shown on screen; without a
// sorter they stay in selection order.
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

// All or nothing: of three waves, one that is null, modified or not stored under a file URL makes
// the result empty, so the paths cannot stand for just part of the selection.
std::vector<std::string> WaveListTransferHandler::savedFiles(const std::vector<KVLib::Ref<Wave>>& waves) {
  std::vector<std::string> paths;
  for (const KVLib::Ref<Wave>& w : waves) {
    if (!w || w->isModified() || w->url().scheme() != "file") return {};
    paths.push_back(w->locationText().str());
  }
  return paths;
}

std::unique_ptr<KVUi::Transferable> WaveListTransferHandler::create(KVUi::Component&) {
  // Whatever an earlier drop left pending must not be taken for part of the new transfer.
  m_pending.clear();
  std::vector<KVLib::Ref<Wave>> waves = selectedInViewOrder();
  if (waves.empty()) return nullptr;
  std::vector<std::string> files = savedFiles(waves);
  std::vector<std::unique_ptr<KVUi::Transferable>> parts;
  parts.push_back(std::make_unique<KVUi::SimpleSelection<std::vector<KVLib::Ref<Wave>>>>(waveFlavour(), waves));
  if (!files.empty())
    parts.push_back(std::make_unique<KVUi::SimpleSelection<std::vector<std::string>>>(
        KVUi::PlatformTransferable::FileFlavour::instance(), std::move(files)));
  // Waves with slices also leave as MIDI files of their slices, in list order.
  std::vector<SliceMidiFile> midi;
  const auto* list = m_editor.waves().list();
  // Uses the selection's own order, not the view order of the waves above, and checks each index
  // again because it reads the list directly.
  for (std::size_t i : m_editor.waves().indices()) {
    if (!list || i >= list->size()) continue;
    const KVLib::Ref<Wave>& w = (*list)[i];
    const auto& loops = w->info().loops;
    if (std::none_of(loops.begin(), loops.end(), [](const KVPlug::Wave::Segment& s) { return s.isSlice(); })) continue;
    // The MIDI file is written while the transferable is being built, on the channel of the
    // editor's slot.
    midi.push_back(writeSliceMidiFile(m_editor, w, nullptr, m_editor.slot().channel));
  }
  if (!midi.empty()) parts.push_back(std::make_unique<SliceMidiSelection>(std::move(midi)));
  // With no files and no MIDI, the wave part goes out without a proxy around it.
  if (parts.size() == 1) return std::move(parts.front());
  return std::make_unique<KVUi::ProxyTransferable>(std::move(parts));
}

// Decides what to do with carried waves, with None meaning that they are not to be handled as
// waves. Waves already in this list become a move if the source allows it and a target row is
// found.
KVUi::Transfer WaveListTransferHandler::waveAction(const KVUi::TransferSupport& support) {
  using KVUi::Transfer;
  if (!support.transferable || !support.transferable->isDataFlavourSupported(waveFlavour())) return Transfer::None;
  const auto* list = m_editor.waves().list();
  if (list && KVUi::allows(support.sourceActions, Transfer::Move)) {
    const std::vector<KVLib::Ref<Wave>> carried = takeWaveList(waveFlavour(), *support.transferable);
    for (std::size_t k = 0; k < carried.size(); ++k) {
      const auto own = std::find(list->begin(), list->end(), carried[k]);
      if (own == list->end()) continue;
      const std::size_t r = insertIndex(support, true);
      // Dropping the first carried wave on its own row, say row 3 on row 3, would change nothing.
      // Later waves are not tested this way.
      if (k == 0 && r == std::size_t(own - list->begin())) return Transfer::None;
      if (r != noIndex) return Transfer::Move;
    }
  }
  // Reached by waves from elsewhere, and by own ones that cannot be moved. A drag then follows the
  // requested action, and a paste is a copy.
  if (support.kind == 0) return support.action == Transfer::Move ? Transfer::Move : Transfer::Copy;
  return Transfer::Copy;
}

// Depends on canImport having run first, since the pending list is filled there.
KVUi::Transfer WaveListTransferHandler::dropAction(KVUi::TransferSupport& support) {
  const KVUi::Transfer a = waveAction(support);
  if (a != KVUi::Transfer::None) return a;
  return m_pending.empty() ? KVUi::Transfer::None : KVUi::Transfer::Copy;
}

KVUi::Transfer WaveListTransferHandler::canImport(KVUi::TransferSupport& support) {
  const KVUi::Transfer a = waveAction(support);
  if (a != KVUi::Transfer::None) return a;
  if (!support.transferable) return KVUi::Transfer::None;
  // Replaced on each call that reaches this line, so the list matches the transfer last asked
  // about.
  m_pending = m_importer.collect(support, nullptr);
  return m_pending.empty() ? KVUi::Transfer::None : KVUi::Transfer::Copy;
}

// Inserts the carried waves at the target row and, for a dragged move, removes their old places
// within the same edit. The first inserted wave ends up selected.
KVUi::Transfer WaveListTransferHandler::importWaves(KVUi::TransferSupport& support, KVUi::Transfer action) {
  const std::size_t target = insertIndex(support, true);
  if (!support.component || target == noIndex) return KVUi::Transfer::None;
  const std::vector<KVLib::Ref<Wave>> carried = takeWaveList(waveFlavour(), *support.transferable);
  auto& bankList = m_editor.editedBank().waves;
  std::size_t at = 0;
  {
    Editor::Edit edit(m_editor, State::WaveList);
    // The changes are built up in a copy; the bank's list is replaced once, inside store.
    std::vector<KVLib::Ref<Wave>> list = bankList;
    const bool own = std::any_of(carried.begin(), carried.end(), [&](const KVLib::Ref<Wave>& w) {
      return std::find(list.begin(), list.end(), w) != list.end();
    });
    std::vector<KVLib::Ref<Wave>> inserted;
    // Own waves move as the same objects, so whatever refers to them stays valid; the rest are
    // imported.
    if (action == KVUi::Transfer::Move && own) inserted = carried;
    else
      for (const auto& w : carried) inserted.push_back(importWave(m_editor, w.get()));
    at = std::min(target, list.size());
    list.insert(list.begin() + std::ptrdiff_t(at), inserted.begin(), inserted.end());
    if (support.kind == 0 && action == KVUi::Transfer::Move) {
      // The moved waves' old places go, on both sides of the inserted block.
      std::vector<KVLib::Ref<Wave>> kept;
      // The bounds of the block are fixed here, because the loop lowers the insertion index as it
      // goes.
      const std::size_t first = at, last = at + inserted.size();
      for (std::size_t i = 0; i < list.size(); ++i) {
        const bool block = i >= first && i < last;
        if (!block && std::find(inserted.begin(), inserted.end(), list[i]) != inserted.end()) {
          // Moving B and D in A, B, C, D to index 2 gives A, B, B, D, C, D. The B at 1 goes and
          // lowers the index to 1, the D at 5 goes without effect on it, and A, B, D, C remains.
          if (i < first) --at;
          continue;
        }
        kept.push_back(list[i]);
      }
      list = std::move(kept);
    }
    m_editor.store([&] { bankList = std::move(list); });
  }
  // The selection is set after the edit has closed, on the bank's list itself. The test for an
  // empty list keeps size minus one from wrapping.
  m_editor.waves().setListAndSelectIndex(&bankList, std::min(at, bankList.empty() ? 0 : bankList.size() - 1));
  return action;
}

bool WaveListTransferHandler::shouldReplace(const Wave& w, const Wave& y) {
  using LE = Settings::LoadExisting;
  // Held by reference, since an answer may be written back into the settings below.
  auto& setting = m_editor.settings().dragReplaceWaveToSampleList;
  if (setting == LE::Yes) return true;
  if (setting == LE::No) return false;
  // Through the editor's window services, so that a window-less editor asks nothing (and keeps).
  WindowServices::Question q;
  q.title = "Replace wave?";
  q.text = "Replace " + w.name() + " with " + y.name() + "?";
  q.buttons = {"OK", "Cancel"};
  q.checkBox = "Do not show this message again";
  const WindowServices::Answer a = m_editor.window().ask(q);
  // Button 0 is OK. Closing the question without a button counts as a refusal.
  const bool ok = a.button && *a.button == 0;
  // The choice is remembered only when a button was pressed with the box ticked, and this goes for
  // both: Cancel with the tick stores No, so later drops keep the old wave without asking.
  if (a.button && a.checked) setting = ok ? LE::Yes : LE::No;
  return ok;
}

// Carried waves come first; otherwise regions are made from the pending material. If the drop hit
// a row holding another wave, the user's setting or answer decides whether the new wave takes its
// place.
KVUi::Transfer WaveListTransferHandler::import(KVUi::TransferSupport& support) {
  if (!support.transferable) return KVUi::Transfer::None;
  if (const KVUi::Transfer a = waveAction(support); a != KVUi::Transfer::None) return importWaves(support, a);
  if (m_pending.empty()) m_pending = m_importer.collect(support, nullptr);
  if (m_pending.empty()) return KVUi::Transfer::None;
  Editor::Edit edit(m_editor, State::All);
  // The exchange empties the pending list as it hands it over, so the same material cannot be
  // imported a second time.
  const std::vector<KVLib::Ref<Region>> made = m_importer.makeRegions(support, std::exchange(m_pending, {}));
  if (made.empty()) return KVUi::Transfer::None;
  const std::size_t t = insertIndex(support, true);
  auto& list = m_editor.editedBank().waves;
  Wave* y = made.front()->wave();
  // Replacing is considered only for a real row whose wave differs from the first new one. In
  // other cases the import is done at this point.
  if (t != noIndex && t < list.size() && y && list[t].get() != y) {
    // A counted reference and not a plain pointer, because the wave is still needed while the list
    // changes below.
    const KVLib::Ref<Wave> w = list[t];
    if (shouldReplace(*w, *y)) {
      auto& sel = m_editor.waves();
      // Positions are looked up afresh at each use, as replacing and deleting can shift them.
      const auto index = [&](const Wave* x) { return sel.indexOf(x); };
      sel.setListAndNotify(&list, m_editor.bankGeneration());
      // replaceWaves is given nothing but the editor, so the two waves must be picked in the
      // selection beforehand, the old one first and the new one after it.
      sel.select(index(w.get()), true);
      sel.selectAndNotify(index(y), false);
      {
        Editor::Edit nested(m_editor, State::All);
        replaceWaves(m_editor);
      }
      // The old wave is selected before deleteWave0, which is likewise given no wave, and can go
      // once its uses have been replaced. The new wave is then selected in its stead.
      sel.selectAndNotify(index(w.get()), true);
      deleteWave0(m_editor, State::All);
      sel.selectAndNotify(index(y), true);
    }
  }
  return KVUi::Transfer::Copy;
}

// Clears what canImport gathered, also when the drop ended without an import.
void WaveListTransferHandler::dropDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  TableTransferHandler::dropDone(support, action);
  m_pending.clear();
}

// Handles the clipboard side only; for a drag within the list, importWaves has already removed the
// old places.
void WaveListTransferHandler::exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) {
  // A cut: the carried waves leave the bank's list.
  if (support.kind == 1 && KVUi::allows(support.sourceActions, KVUi::Transfer::Move) && support.transferable &&
      support.transferable->isDataFlavourSupported(waveFlavour())) {
    const std::vector<KVLib::Ref<Wave>> carried = takeWaveList(waveFlavour(), *support.transferable);
    auto& list = m_editor.editedBank().waves;
    {
      Editor::Edit edit(m_editor, State::WaveList);
      // Waves are compared by reference, so copies pasted in the meantime stay in the list.
      Erase::keepOnly(m_editor, list, [&](const KVLib::Ref<Wave>& w) {
        return std::find(carried.begin(), carried.end(), w) == carried.end();
      });
    }
    // The selection is handed the list again once the edit has closed, since its indices were made
    // for the longer one.
    m_editor.waves().setListAndNotify(&list);
  }
  TableTransferHandler::exportDone(support, action);
}

} // namespace OM::Ui

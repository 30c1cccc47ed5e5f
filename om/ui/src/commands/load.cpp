/*
 * Lets the user choose files, loads them into the bank and puts the result where the command wants
 * it. Each load command fills a Command, and run shows the dialog, restores the preview, calls
 * loadFiles and passes on a callback that selects or assigns what was loaded. Commands that assign
 * to cells or regions note their targets before the dialog opens. They build the new mapping
 * values outside the plug-in mutex and move them in under it.
 */
#include <om/ui/commands/load.h>

#include <om/ui/commands/filegroups.h>
#include <om/ui/core/loading.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/undo/actions.h>
#include <om/ui/undo/copyitems.h>

#include <om/model/performance.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <kvlib/fs/filename.h>
#include <kvlib/vfs/item.h>
#include <kvplug/core/exceptions.h>

#include <algorithm>
#include <functional>

namespace OM::Ui {

// The enabled state is read in the initialiser list, before setMode touches the preview, so that
// restore can bring it back. The box is held by pointer and must outlive this object; a null box
// means previewing is not switchable.
PreviewCallbacks::PreviewCallbacks(const Editor& editor, const bool* previewBox, int mode)
    : PlaybackCallbacks(editor), m_editor(editor), m_previewBox(previewBox),
      m_wasEnabled(editor.preview().enabled()) {
  m_editor.preview().setMode(mode);
}

PreviewCallbacks::~PreviewCallbacks() {
  try {
    // An exception leaving a destructor would end the program, so it is dropped here. Callers that
    // want to see it call restore themselves first.
    restore();
  } catch (...) {
  }
}

void PreviewCallbacks::restore() {
  // Makes a second call do nothing. The flag is set before the work, so a restore that throws is
  // not tried again by the destructor.
  if (std::exchange(m_restored, true)) return;
  Preview& preview = m_editor.preview();
  preview.setMode(0);
  // Goes through off even if the preview was on before, then returns to the earlier state.
  preview.setEnabled(false);
  preview.setEnabled(m_wasEnabled);
}

void PreviewCallbacks::selectionChanged(const std::string& path) {
  Preview& preview = m_editor.preview();
  // Tested before the empty path, so an unticked box clears the previewed item even with no file
  // chosen. An empty path with the box ticked leaves the current item.
  if (m_previewBox && !*m_previewBox) {
    preview.select(KVLib::VFS::ItemRef());
    return;
  }
  if (path.empty()) return;
  try {
    const KVLib::VFS::ItemRef item = KVLib::VFS::Item::forURL(KVLib::URL::fromPath(path));
    preview.setEnabled(true);
    preview.select(item);
  } catch (...) {
    // A file that cannot be previewed can still be chosen.
  }
}

namespace {

using Done = std::function<void(const Bank&)>;

// The load commands fill this by position, so a field added or moved in the middle shifts their
// arguments.
struct Command {
  const KVUi::FilterGroup* types;
  std::uint32_t controls;
  bool* previewSetting = nullptr;
  int previewMode = 0;  // 0: no preview callbacks
  bool playback = false;
  bool multiple = false;
  bool reportFailure = true;
  std::string folder;
  Loader::KindFilter kinds;
  Done done;
};

// Runs one load command from dialog to result. A cancelled dialog changes nothing, the preview
// setting included.
void run(Editor& editor, Command c) {
  WindowServices::FileRequest request;
  request.mode = WindowServices::Open;
  request.types = c.types;
  request.filter = c.types->types.empty() ? nullptr : &c.types->types.front().get();
  request.controls = c.controls;
  request.multiple = c.multiple;
  request.folder = c.folder;
  // The dialog and the preview callbacks share this local copy, so ticking the box takes effect at
  // once. It is declared before the callbacks because they point to it until they are destroyed.
  bool previewBox = c.previewSetting && *c.previewSetting;
  if (c.previewSetting) request.previewState = &previewBox;
  std::optional<PreviewCallbacks> preview;
  std::optional<PlaybackCallbacks> playback;
  // A preview mode takes precedence: plain playback callbacks are made only without one.
  if (c.previewMode) {
    preview.emplace(editor, &previewBox, c.previewMode);
    request.playback = &*preview;
  } else if (c.playback) {
    playback.emplace(editor);
    request.playback = &*playback;
  }
  const std::optional<std::vector<std::string>> chosen = editor.window().chooseFiles(request);
  // Ends previewing before any file is loaded, and outside the destructor, so a failure here is
  // not swallowed.
  if (preview) preview->restore();
  if (!chosen) return;
  if (!chosen->empty()) {
    std::vector<KVLib::URL> urls;
    for (const std::string& p : *chosen) urls.push_back(KVLib::URL::fromPath(p));
    if (c.reportFailure) {
      try {
        loadFiles(editor, urls, c.kinds, nullptr, c.done);
      } catch (...) {
        KVPlug::reportWarning();
      }
    } else {
      // Here the exception goes on to the caller, and the preview setting below is then not
      // written back.
      loadFiles(editor, urls, c.kinds, nullptr, c.done);
    }
  }
  if (c.previewSetting) *c.previewSetting = previewBox;
}

template <class List, class Item>
std::size_t indexOf(const List& list, const Item* item) {
  auto it = std::find_if(list.begin(), list.end(), [item](const auto& r) { return r.get() == item; });
  return std::size_t(it - list.begin());
}

// New mapping values are prepared (their sample buffers read) before the plug-in mutex is
// taken; under it they are only moved in.
template <class F>
void install(Editor& editor, F&& assign) {
  editor.store([&] { assign(); });
}

const KVUi::FilterGroup& regionTypes() {
  // Static because a Command keeps only a pointer to its filter group, which has to remain valid
  // after this function returns.
  static const KVUi::FilterGroup group("Wave Files", std::vector<KVUi::FilterGroup>{waveFileFilter(), waveMatrixFileFilter()});
  return group;
}

Loader::KindFilter kinds(std::vector<Bank::Item> k) { return Loader::KindFilter{std::move(k), true}; }

} // namespace

void loadBank(Editor& editor) {
  if (!editor.canEdit()) return;
  run(editor, Command{&bankFileFilter(), WindowServices::Search, nullptr, 0, false, false, true, {}, kinds({}), {}});
}

void loadPerformance(Editor& editor) {
  if (!editor.canEdit()) return;
  Done done = [&editor](const Bank& loaded) {
    if (loaded.performances.empty()) return;
    const Bank& bank = editor.bank();
    // Looked up by address: after the merge the bank lists the same object that the callback
    // receives.
    editor.performanceSelection().select(indexOf(bank.performances, loaded.performances.front().get()), true);
  };
  run(editor, Command{&performanceFileFilter(), WindowServices::Search, nullptr, 0, false, false, true, {},
                      kinds({Bank::Item::Performance}), done});
}

void loadProgram(SlotEditor& slotEditor) {
  if (!slotEditor.canEdit()) return;
  Done done = [&slotEditor](const Bank& loaded) {
    // Read when the load is done, not before the dialog, so the program goes to the slot the
    // editor shows at that moment.
    ProgramSlot& slot = slotEditor.slot();
    if (loaded.programs.empty() || !slot.isReal()) return;
    // The slot plays this program already, so there is nothing to record.
    if (slot.program.get() == loaded.programs.front().get()) return;
    Editor::Edit edit(slotEditor, State::ProgramSlot);
    slotEditor.store([&] { slot.program = loaded.programs.front(); });
  };
  run(slotEditor, Command{&programFileFilter(), WindowServices::Preview | WindowServices::Search,
                          &slotEditor.settings().previewPrograms, 1, false, false, true, {},
                          kinds({Bank::Item::Program}), done});
}

void loadMatrix(SlotEditor& slotEditor) {
  if (!slotEditor.canEdit()) return;
  Done done = [&slotEditor](const Bank& loaded) {
    if (loaded.waveMatrices.empty()) return;
    slotEditor.matrices().select(indexOf(slotEditor.bank().waveMatrices, loaded.waveMatrices.front().get()), true);
  };
  run(slotEditor, Command{&waveMatrixFileFilter(), WindowServices::Search, nullptr, 0, false, false, true, {},
                          kinds({Bank::Item::WaveMatrix}), done});
}

void loadCell(SlotEditor& slotEditor) {
  if (!slotEditor.canEdit()) return;
  // The target as selected now: merging the loaded bank re-binds the selections.
  const CellSelection& selection = slotEditor.cells();
  KVLib::Ref<WaveMatrix> target;
  const auto& matrices = slotEditor.bank().waveMatrices;
  // Kept as a ref, so the matrix stays alive through the dialog and the load. If it is not in the
  // bank, target stays null and the callback does nothing.
  if (const std::size_t at = indexOf(matrices, selection.matrix()); at < matrices.size()) target = matrices[at];
  const std::vector<CellSelection::Cell> cells(selection.cells().begin(), selection.cells().end());
  Done done = [&slotEditor, target, cells](const Bank& loaded) {
    if (loaded.waves.empty() || cells.empty() || !target) return;
    WaveMatrix& matrix = *target;
    const std::size_t columns = matrix.columns(), count = matrix.cells().size();
    // Every position checked before anything changes.
    for (const auto& cell : cells)
      if (std::size_t(cell.y) * columns + cell.x >= count) throw std::out_of_range("cell outside its matrix");
    std::vector<Mapping> values;
    for (const auto& cell : cells) {
      // Starts from the cell's current mapping, so only what setWave changes differs afterwards.
      values.push_back(matrix.cells()[std::size_t(cell.y) * columns + cell.x]);
      values.back().setWave(KVLib::Ref<Wave>(loaded.waves.front()));
    }
    Editor::Edit edit(slotEditor, State::CellMapping);
    // The merge re-bound the cell selection that the state's own record copies: these cells are
    // recorded here, or the undo would leave them playing a wave it takes out of the bank.
    std::vector<CellAt> at;
    for (const auto& cell : cells) at.push_back(CellAt{&matrix, {cell.x, cell.y}});
    addNew<CopyItems<Mapping, CellAt>>(slotEditor, slotEditor, State::CellMapping, at.begin(), at.end());
    install(slotEditor, [&] {
      for (std::size_t i = 0; i < cells.size(); ++i)
        matrix.cells()[std::size_t(cells[i].y) * columns + cells[i].x] = std::move(values[i]);
    });
  };
  // The only command that passes false for reportFailure: run does not turn an exception into a
  // warning but lets it through.
  run(slotEditor, Command{&waveFileFilter(), WindowServices::AutoPlay | WindowServices::Preview | WindowServices::Search,
                          &slotEditor.settings().previewWaves, 3, false, false, false, {},
                          kinds({Bank::Item::Wave}), done});
}

void loadRegion(SlotEditor& slotEditor) {
  if (!slotEditor.canEdit()) return;
  std::string folder;
  auto& regions = slotEditor.regions();
  if (!regions.empty()) {
    const Region& lead = slotEditor.region();
    const KVPlug::SoundItem* source = nullptr;
    // The dialog opens in the folder of what the lead region plays, its wave before its matrix.
    // With neither, the folder stays empty.
    if (Wave* w = lead.wave(); w && Wave::isNotNone(w)) source = w;
    else if (WaveMatrix* m = lead.matrix(); m && m != WaveMatrix::none()) source = m;
    if (source) folder = source->folder();
  }
  // Noted before the dialog for the same reason as in loadCell: the merge re-binds the selections.
  std::vector<KVLib::Ref<Region>> targets;
  if (const Group::Regions* list = regions.list())
    for (std::size_t i : regions.indices())
      if (i < list->size()) targets.push_back((*list)[i]);
  Done done = [&slotEditor, targets](const Bank& loaded) {
    if (targets.empty()) return;
    // Gives all targets the same new source. Only the Mapping part of each region is copied and
    // moved back, so the fields a Region adds to it are left alone.
    auto give = [&](auto set) {
      std::vector<Mapping> values;
      for (const KVLib::Ref<Region>& r : targets) set(values.emplace_back(static_cast<const Mapping&>(*r)));
      Editor::Edit edit(slotEditor, State::RegionMapping);
      install(slotEditor, [&] {
        for (std::size_t i = 0; i < targets.size(); ++i) static_cast<Mapping&>(*targets[i]) = std::move(values[i]);
      });
    };
    // A loaded bank with both kinds runs both steps, and the matrix step starts from the mappings
    // the wave step left.
    if (!loaded.waves.empty()) give([&](Mapping& m) { m.setWave(KVLib::Ref<Wave>(loaded.waves.front())); });
    if (!loaded.waveMatrices.empty())
      give([&](Mapping& m) { m.setMatrix(KVLib::Ref<WaveMatrix>(loaded.waveMatrices.front())); });
  };
  run(slotEditor, Command{&regionTypes(), WindowServices::AutoPlay | WindowServices::Preview | WindowServices::Search,
                          &slotEditor.settings().previewWaves, 2, false, false, true, folder,
                          kinds({Bank::Item::Wave, Bank::Item::WaveMatrix}), done});
}

void loadWaves(SlotEditor& slotEditor) {
  if (!slotEditor.canEdit()) return;
  // The only command that accepts several files at once. It uses plain playback callbacks without
  // a preview setting and needs no callback, as the waves are only added to the bank.
  run(slotEditor, Command{&waveFileFilter(), WindowServices::AutoPlay | WindowServices::Search, nullptr, 0, true, true,
                          true, {}, kinds({Bank::Item::Wave}), {}});
}

} // namespace OM::Ui

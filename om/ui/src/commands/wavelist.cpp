#include <om/ui/commands/wavelist.h>
#include "commands/waveselection.h"

#include <om/ui/commands/filegroups.h>
#include <om/ui/commands/save.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/wavecontext.h>
#include <om/ui/undo/mappings.h>

#include <om/model/program.h>
#include <om/model/tmpwave.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvplug/wave/analysis.h>

#include <algorithm>
#include <unordered_set>

namespace OM::Ui {

namespace {

using KVPlug::Wave::Range;

// Adds the wave to the bank's list and selects it alone.
void addAndSelect(SlotEditor& editor, const KVLib::Ref<Wave>& wave) {
  auto& bank = editor.editedBank();
  editor.store([&] { bank.addWave(wave); });
  editor.waves().setListAndNotify(&bank.waves, editor.bankGeneration());
  editor.waves().selectItem(wave.get(), true);
  editor.waves().notify(true);
}

} // namespace

void duplicateWave(SlotEditor& editor) {
  if (!editor.canEdit() || editor.waves().empty()) return;
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, State::WaveList);
  for (const KVLib::Ref<Wave>& w : WaveSelection::waves(editor)) {
    auto copy = KVLib::makeRef<Wave>(KVLib::URL(), w->source(), &editor.waveContext());
    copy->setName(WaveSelection::freeName(editor, w->name()));
    addAndSelect(editor, copy);
  }
}

KVLib::Ref<Wave> duplicateWaveRange(SlotEditor& editor, KVLib::Ref<Wave> wave, std::optional<Range> range) {
  if (!editor.canEdit() || !wave || !Wave::isNotNone(wave.get())) return {};
  const std::string name = WaveSelection::freeName(editor, wave->name());
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, State::WaveList);
  const Range r = range.value_or(wave->info().range()).clampTo({0, wave->info().frames});
  TmpWaveTransform copier(wave->source());
  auto data = copier.transform(wave->info().slice(r), KVPlug::Wave::Transform::ViewFunction(), std::vector<Range>{r});
  auto made = KVLib::makeRef<Wave>(KVLib::URL(), std::move(data), &editor.waveContext());
  made->setName(std::string(name));
  addAndSelect(editor, made);
  return made;
}

void duplicateRange(SlotEditor& editor, std::optional<Range> range) {
  if (!editor.canEdit() || editor.waves().empty()) return;
  Editor::Edit edit(editor, State::All);
  for (const KVLib::Ref<Wave>& w : WaveSelection::waves(editor)) duplicateWaveRange(editor, w, range);
}

void sortWaves(SlotEditor& editor, const WaveSorter& sorter) {
  SlotEditor::Waves& selection = editor.waves();
  if (!editor.canEdit() || selection.empty() || !sorter) return;
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, State::WaveList);
  auto& list = editor.editedBank().waves;
  const std::size_t first = *selection.indices().begin();
  std::vector<KVLib::Ref<Wave>> sorted = WaveSelection::waves(editor);
  std::stable_sort(sorted.begin(), sorted.end(), [&sorter](const KVLib::Ref<Wave>& a, const KVLib::Ref<Wave>& b) {
    return sorter(a.get(), b.get());
  });
  std::vector<KVLib::Ref<Wave>> next;
  next.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!selection.contains(i)) next.push_back(list[i]);
  const std::size_t at = std::min(first, next.size());
  next.insert(next.begin() + std::ptrdiff_t(at), sorted.begin(), sorted.end());
  editor.store([&] { list.swap(next); });
  selection.clear();
  for (std::size_t i = 0; i < sorted.size(); ++i) selection.select(at + i, false);
  selection.notify(true);
}

void sortWaves(SlotEditor& editor, const WaveSorts& sorts) { sortWaves(editor, make_wave_sorter(sorts)); }

void rebuildSelectedWavePeaks(SlotEditor& editor) {
  for (const KVLib::Ref<Wave>& w : WaveSelection::waves(editor)) {
    if (w->dataReplaced() || w->fromState()) continue;
    w->setPeaks(nullptr);
    editor.build_peaks(w, [](const KVLib::Ref<Wave>&) {});
  }
}

void deleteUnusedWaves(SlotEditor& editor) {
  if (!editor.canEdit()) return;
  std::unordered_set<const Wave*> used;
  forEachMapping(collect_mappings(editor, [](const Mapping&) { return true; }),
                 [&](Mapping& m) { used.insert(m.wave()); });
  auto& list = editor.editedBank().waves;
  std::vector<KVLib::Ref<Wave>> next;
  for (const auto& w : list)
    if (used.contains(w.get())) next.push_back(w);
  if (next.size() == list.size()) return;
  Editor::Edit edit(editor, State::WaveList);
  editor.store([&] { list.swap(next); });
  editor.waves().setListAndNotify(&list, editor.bankGeneration());
}

void clearRoots(SlotEditor& editor) {
  if (!editor.canEdit() || editor.regions().empty()) return;
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, State::RegionMapping);
  const auto& list = editor.group().regions;
  editor.store([&] {
    for (std::size_t i : editor.regions().indices())
      if (i < list.size()) list[i]->resetTuning();
  });
}

void clearCellRoots(SlotEditor& editor) {
  if (!editor.canEdit() || editor.cells().empty()) return;
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, State::CellMapping);
  WaveMatrix& matrix = editor.matrix();
  editor.store([&] {
    for (const CellSelection::Cell& c : editor.cells().cells())
      if (c.x < matrix.columns() && c.y < matrix.rows()) matrix.cell(c.x, c.y).resetTuning();
  });
}

void detectBounds(SlotEditor& editor, std::optional<Range> range, std::optional<float> threshold) {
  if (!editor.canEdit() || editor.waves().empty()) return;
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, State::WaveDataInfo);
  std::vector<KVLib::Ref<Wave>> waves = WaveSelection::waves(editor);
  if (range) {
    Wave* lead = editor.waves().leadItem();
    waves.clear();
    if (lead) waves.emplace_back(lead);
  }
  for (const KVLib::Ref<Wave>& w : waves) {
    auto& info = w->info();
    const Range search = range.value_or(info.range());
    const Range found = KVPlug::Wave::Analysis(*w->source()).find_non_zero(search, threshold.value_or(1.0e-4f));
    if (found == info.range() || found.start == found.end) continue;
    editor.store([&] {
      info.start = found.start;
      info.end = found.end;
    });
  }
}

bool hasBounds(SlotEditor& editor) {
  if (!editor.canEdit()) return false;
  for (const KVLib::Ref<Wave>& w : WaveSelection::waves(editor))
    if (w->info().bounds) return true;
  return false;
}

void removeBounds(SlotEditor& editor) {
  if (!editor.canEdit() || editor.waves().empty()) return;
  Editor::Edit edit(editor, State::WaveDataInfo);
  for (const KVLib::Ref<Wave>& w : WaveSelection::waves(editor)) {
    editor.store([&] { w->info().bounds.reset(); });
  }
}

void detectPitch(SlotEditor& editor, std::optional<Range> range) {
  if (!editor.canEdit() || editor.waves().empty()) return;
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, State::WaveInfo);
  for (const KVLib::Ref<Wave>& w : WaveSelection::waves(editor)) {
    const auto root = KVPlug::Wave::Analysis(*w->source(), w->info(), range).pitch_detect();
    editor.store([&] {
      w->info().rootKey = root.key;
      w->info().fineTune = root.fine;
    });
  }
}

void detectTempo(SlotEditor& editor, std::optional<Range> range) {
  if (!editor.canEdit() || editor.waves().empty()) return;
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, State::WaveInfo);
  for (const KVLib::Ref<Wave>& w : WaveSelection::waves(editor)) {
    const std::vector<float> tempos =
        KVPlug::Wave::Analysis(*w->source(), w->info(), range).find_tempo(KVPlug::Wave::Analysis::OnsetParams{});
    if (tempos.empty()) continue;
    editor.store([&] { w->info().tempo = std::clamp(tempos.front(), 0.0f, 300.0f); });
  }
}

void saveWaves(SlotEditor& editor, bool saveAs) {
  if (saveAs) {
    if (Wave* wave = WaveSelection::lead(editor)) saveItem(editor, saveableWaveFileFilter(), *wave, true, nullptr);
    return;
  }
  for (const KVLib::Ref<Wave>& wave : WaveSelection::waves(editor))
    if (!saveItem(editor, saveableWaveFileFilter(), *wave, false, nullptr)) return;
}

} // namespace OM::Ui

/*
 * Changes segments and waves together with the mappings that refer to them. Most commands keep one
 * order: gather the affected waves, build a test on them, open an edit, record the matching
 * mappings, and only then write through editor.store. Segments are removed and inserted in
 * deleteAndAddLoops, which the other segment deletions call after setting up the selection.
 * loadReplacementWave strings loading, replacing and deleting together by changing the wave
 * selection between the steps, so their order matters.
 */
#include <om/ui/commands/load.h>
#include <om/ui/commands/erase.h>
#include "commands/waveselection.h"
#include <om/ui/commands/mappingedit.h>

#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/undo/mappings.h>

#include <om/model/program.h>

#include <array>
#include <unordered_map>
#include <unordered_set>

namespace OM::Ui {

namespace {

using Segment = KVPlug::Wave::Segment;
using WaveSet = std::unordered_set<const Wave*>;
using Loops = SlotEditor::Loops;

// The last segment of the kind, none without one.
template <class Kind> std::size_t lastOf(const Wave& wave, Kind kind) {
  const auto& loops = wave.info().loops;
  // Testing before the decrement lets the unsigned index reach 0 and makes an empty list fall
  // through to noSegment.
  for (std::size_t i = loops.size(); i-- > 0;)
    if (kind(loops[i].mode)) return i;
  return Mapping::noSegment;
}

// The none wave when nothing is selected.
Wave& leadWave(SlotEditor& editor) {
  Wave* w = WaveSelection::lead(editor);
  return w ? *w : *Wave::none();
}

// Calls apply for each mapping on a selected wave. The lead segment's index means something only
// in the lead wave's own list, so mappings on other waves get nullopt and apply has to choose a
// segment for them.
template <class Apply> void assignSegment(SlotEditor& editor, Apply apply) {
  if (!editor.canEdit() || editor.loops().empty()) return;
  const Wave* lead = &leadWave(editor);
  const std::size_t index = editor.loops().lead();
  const WaveSet selected = WaveSelection::set(editor);
  Editor::Edit edit(editor, State::All);
  auto pred = [&selected](const Mapping& m) { return selected.contains(m.wave()); };
  addMappingRecord(editor, collect_mappings(editor, pred));
  forEachMapping(collect_mappings(editor, pred), [&](Mapping& m) {
    const Wave* w = m.wave();
    editor.store([&] {
      if (w == lead) apply(m, index);
      else if (Wave::isNotNone(w)) apply(m, std::nullopt);
    });
  });
}

// Goes through the bank's list and not the set, so the record follows bank order and leaves out
// pointers that are not in the bank.
void addWaveInfoRecord(SlotEditor& editor, const WaveSet& waves) {
  std::vector<InfoWrapper> infos;
  for (const auto& w : editor.editedBank().waves)
    if (waves.contains(w.get())) infos.push_back({w});
  addNew<CopyItems<KVPlug::Wave::Info, InfoWrapper>>(editor, editor, State::WaveInfo, infos.begin(), infos.end());
}

} // namespace

void assignLoop(SlotEditor& editor) {
  assignSegment(editor, [](Mapping& m, std::optional<std::size_t> lead) {
    // The argument of value_or is worked out even when a lead is given, so m.wave() must be valid
    // in both cases. A wave without a loop yields noSegment, which clears both fields.
    const std::size_t index = lead.value_or(lastOf(*m.wave(), WaveSelection::isLoop));
    m.setRelease(index);
    m.setLoop(index);
  });
}

void assignRange(SlotEditor& editor) {
  assignSegment(editor, [](Mapping& m, std::optional<std::size_t> lead) {
    // On the other waves the last segment that isn't a loop is taken, or noSegment if there is
    // none.
    m.setRange(lead.value_or(lastOf(*m.wave(), [](Segment::Mode mode) { return !WaveSelection::isLoop(mode); })));
  });
}

void bakeRoots(SlotEditor& editor) {
  if (!editor.canEdit() || editor.regions().empty()) return;
  Editor::WaitCursor wait(editor);
  const Group::Regions& list = editor.group().regions;
  std::vector<KVLib::Ref<Region>> regions;
  // A stale index makes at() throw here, before the edit is opened or anything is written.
  for (std::size_t i : editor.regions().indices()) regions.push_back(list.at(i));
  WaveSet waves;
  // A matrix region plays through its cells, so the waves of all its cells count as affected.
  for (const auto& r : regions) {
    if (!r->isMatrix())
      waves.insert(r->wave());
    else
      for (const Mapping& cell : r->matrix()->cells()) waves.insert(cell.wave());
  }
  // Matches mappings on the affected waves wherever they are collected, not just those of the
  // selected regions.
  auto pred = [&waves](const Mapping& m) { return Wave::isNotNone(m.wave()) && waves.contains(m.wave()); };
  Editor::Edit edit(editor, State::All);
  addWaveInfoRecord(editor, waves);
  addMappingRecord(editor, collect_mappings(editor, pred));
  editor.store([&] { for (const auto& r : regions) r->bakeRoot(); });
  forEachMapping(collect_mappings(editor, pred), [&](Mapping& m) {
    editor.store([&] { m.setTuning(m.tuning()); });
  });
}

void bakeCellRoots(SlotEditor& editor) {
  SlotEditor::Cells& selection = editor.cells();
  if (!editor.canEdit() || selection.empty()) return;
  Editor::WaitCursor wait(editor);
  WaveMatrix& matrix = editor.matrix();
  std::vector<CellAt> cells;
  WaveSet waves;
  for (const CellSelection::Cell& c : selection.cells()) {
    // Kept as matrix and coordinates, and resolved again when the cell is written.
    cells.push_back(CellAt{&matrix, {c.x, c.y}});
    const Mapping& m = resolve(cells.back());
    // Only cells that override the root bring their wave into the records, though bakeRoot is
    // called on every selected cell.
    if (m.overridesRoot()) waves.insert(m.wave());
  }
  auto pred = [&waves](const Mapping& m) { return Wave::isNotNone(m.wave()) && waves.contains(m.wave()); };
  Editor::Edit edit(editor, State::All);
  addWaveInfoRecord(editor, waves);
  addMappingRecord(editor, collect_mappings(editor, pred));
  editor.store([&] { for (const CellAt& c : cells) resolve(c).bakeRoot(); });
}

// Removes the selected segments and inserts the given ones at a position counted in the old list,
// or at the end without one. Pinned slices stay even when selected. An empty add makes it a plain
// deletion, which is how deleteLoops uses it.
void deleteAndAddLoops(SlotEditor& editor, std::vector<Segment> add, std::optional<std::size_t> position) {
  SlotEditor::Loops& selection = editor.loops();
  if (!editor.canEdit() || selection.empty()) return;
  std::optional<std::size_t> select;
  {
    Editor::Edit edit(editor, State::All);
    Wave& wave = leadWave(editor);
    const std::vector<Segment> old = wave.info().loops;
    const Wave* target = &wave;
    auto pred = [target](const Mapping& m) { return m.wave() == target; };

    std::vector<std::size_t> removed;
    // The copy below walks this list with a single cursor, so the indices have to be in ascending
    // order.
    for (std::size_t i : selection.indices())
      if (i < old.size() && old[i].mode != Segment::Mode::PinnedSlice) removed.push_back(i);
    // Of six segments with 1 and 4 removed, position 3 becomes 2, because only segment 1 lay
    // before it.
    std::size_t p = position.value_or(old.size());
    // Only the segments before the position move it.
    std::size_t before = 0;
    for (std::size_t i : removed) before += i < p ? 1 : 0;
    p -= before;

    addMappingRecord(editor, collect_mappings(editor, pred));
    // Read now, since closing the edit can move the selection.
    const std::size_t previousLead = selection.lead();
    {
      Editor::Edit segments(editor, State::SegmentList);
      auto& loops = wave.info().loops;
      // The new list is made aside; the audio thread reads the live one until
      // the swap.
      std::vector<Segment> next;
      next.reserve(old.size() + add.size());
      for (std::size_t i = 0, r = 0; i < old.size(); ++i) {
        if (r < removed.size() && removed[r] == i)
          ++r;
        else
          next.push_back(old[i]);
      }
      const std::size_t remaining = next.size();
      p = std::min(p, next.size());
      for (Segment& s : add) {
        s.name = uniqueName(s.name, next, [](const Segment& x) -> const std::string& { return x.name; });
        // Stepping p keeps the added segments in their given order and leaves it one past the last
        // of them.
        next.insert(next.begin() + std::ptrdiff_t(p++), std::move(s));
      }
      // The last added segment is selected. After a plain deletion it is the old lead's place,
      // held inside the list: with lead 4 and four segments left, that is 3. If nothing was added
      // or removed, the selection is left alone.
      if (!add.empty())
        select = p - 1;
      else if (!removed.empty())
        select = remaining == 0 ? Loops::none : std::min(previousLead, remaining - 1);
      // Where each old segment a mapping names stands in the new list, worked out before the
      // lock: the first equal one, none when it went.
      std::unordered_map<std::size_t, std::size_t> moved;
      // From A, B, C with A removed and X added at position 1 the list becomes X, B, C: numbers 1
      // and 2 stay, and 0 becomes noSegment.
      auto renumber = [&](std::size_t c) {
        if (c == Mapping::noSegment || c >= old.size()) return c;
        // The entry starts as noSegment, already the right answer for a removed segment. Later
        // mappings with the same number reuse it without another search.
        auto [at, fresh] = moved.try_emplace(c, Mapping::noSegment);
        if (fresh)
          for (std::size_t i = 0; i < next.size(); ++i)
            if (next[i] == old[c]) {
              at->second = i;
              break;
            }
        return at->second;
      };
      std::vector<std::array<std::size_t, 3>> numbers;
      std::vector<Mapping*> mappings;
      forEachMapping(collect_mappings(editor, pred), [&](Mapping& m) {
        mappings.push_back(&m);
        numbers.push_back({renumber(m.range()), renumber(m.loop()), renumber(m.release())});
      });
      // All numbers are ready by now, so the store only swaps and assigns. The list and its
      // mappings change together.
      editor.store([&] {
        loops.swap(next);
        for (std::size_t i = 0; i < mappings.size(); ++i) {
          mappings[i]->setRange(numbers[i][0]);
          mappings[i]->setLoop(numbers[i][1]);
          mappings[i]->setRelease(numbers[i][2]);
        }
      });
    }
  }
  // After the commit, which moves the selection to the first changed segment.
  if (select) selection.selectAndNotify(*select, true);
}

void deleteLoops(SlotEditor& editor) { deleteAndAddLoops(editor, {}); }

void deleteAllSlices(SlotEditor& editor) {
  if (!editor.canEdit()) return;
  const auto& loops = leadWave(editor).info().loops;
  SlotEditor::Loops& selection = editor.loops();
  std::vector<std::size_t> slices;
  for (std::size_t i = 0; i < loops.size(); ++i)
    if (loops[i].mode == Segment::Mode::Slice || loops[i].mode == Segment::Mode::PinnedSlice) slices.push_back(i);
  // Leaves before the selection is touched when there is nothing to delete.
  if (slices.empty()) return;
  // A copy, so that listeners are told only if selecting the slices really changed something.
  const auto before = selection.indices();
  const std::size_t lead = selection.lead();
  selection.clear();
  for (std::size_t i : slices) selection.select(i, false);
  selection.notify(before != selection.indices() || lead != selection.lead());
  deleteAndAddLoops(editor, {});
}

void deleteWave0(SlotEditor& editor, State state) {
  SlotEditor::Waves& selection = editor.waves();
  if (!editor.canEdit() || selection.empty()) return;
  Editor::Edit edit(editor, state);
  // Gathered before the erase, while the selection still names the waves to go.
  const WaveSet waves = WaveSelection::set(editor);
  Erase::withMappings(editor, selection, editor.editedBank().waves,
                      [&waves](const Mapping& m) { return Wave::isNotNone(m.wave()) && waves.contains(m.wave()); });
}

void deleteWave(SlotEditor& editor) { deleteWave0(editor, State::WaveList); }

// Points the mappings of the other selected waves at the lead. With A, B and C selected and B
// leading, mappings on A and C play B afterwards; the waves themselves stay in the bank.
void replaceWaves(SlotEditor& editor) {
  if (!editor.canEdit() || editor.waves().size() < 2) return;
  const KVLib::Ref<Wave> replacement(&leadWave(editor));
  WaveSet waves = WaveSelection::set(editor);
  // Without this the lead's own mappings would be recorded and rewritten for nothing.
  waves.erase(replacement.get());
  auto pred = [&waves](const Mapping& m) { return waves.contains(m.wave()); };
  Editor::Edit edit(editor, State::All);
  addMappingRecord(editor, collect_mappings(editor, pred));
  forEachMapping(collect_mappings(editor, pred), [&](Mapping& m) {
    editor.store([&] { m.setWave(replacement); });
  });
}

void loadReplacementWave(SlotEditor& editor) {
  if (!editor.canEdit() || editor.waves().empty()) return;
  // Held by reference and looked up by pointer later, so changes to the list can't make it mean
  // another wave.
  const KVLib::Ref<Wave> replaced(&leadWave(editor));
  auto& waves = editor.editedBank().waves;
  const std::size_t before = waves.size();
  Editor::Edit edit(editor, State::All);
  loadWaves(editor);
  // The load appends what it read; the last wave is the replacement.
  if (waves.size() <= before) return;
  const KVLib::Ref<Wave> loaded = waves.back();
  auto index = [&](const Wave* w) {
    for (std::size_t i = 0; i < waves.size(); ++i)
      if (waves[i].get() == w) return i;
    return SlotEditor::Waves::none;
  };
  // The selection must know the grown list before the new wave's index can be selected.
  editor.waves().setListAndNotify(&waves, editor.bankGeneration());
  // First the old wave alone, then the loaded one added as lead: replaceWaves takes the lead as
  // replacement and treats the rest as replaced. Waves selected earlier drop out and keep their
  // mappings.
  editor.waves().select(index(replaced.get()), true);
  editor.waves().selectAndNotify(index(loaded.get()), false);
  replaceWaves(editor);
  // Narrowed to the old wave, because the deletion removes whatever is selected.
  editor.waves().selectAndNotify(index(replaced.get()), true);
  deleteWave0(editor, State::All);
}

} // namespace OM::Ui

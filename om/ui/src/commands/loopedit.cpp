/*
 * Edits the segments of waves and the start and end points of segments and waves, working from the
 * editor's current selection. New and duplicated segments go through addLoop, while merging and
 * loop detection build a whole list and swap it in. Mappings name segments by index, so adding or
 * merging also renumbers the mappings whose segments move. Writes to live data go through
 * editor.store, and the larger work is done before it is entered. The four setters clamp what they
 * are given and return the value the lead really got.
 */
#include <om/ui/commands/loopedit.h>
#include "commands/waveselection.h"
#include <om/ui/commands/mappingedit.h>
#include <om/ui/commands/splice.h>

#include <om/ui/core/process.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/undo/mappings.h>

#include <om/io/process.h>
#include <om/model/program.h>

#include <kvplug/wave/loopfinder.h>

#include <algorithm>
#include <stdexcept>

namespace OM::Ui {

namespace {

using Segment = KVPlug::Wave::Segment;

[[noreturn]] void outOfRange() { throw std::out_of_range("invalid vector subscript"); }

// The setters below have to return a number and have none to give without a lead wave, so they
// throw where the commands simply return.
Wave& leadWaveOrThrow(SlotEditor& editor) {
  Wave* w = WaveSelection::lead(editor);
  if (!w) outOfRange();
  return *w;
}

// The lead wave's list with the segment inserted: made aside, swapped in under the mutex.
void insertSegment(SlotEditor& editor, Wave& wave, Segment segment, std::size_t index) {
  auto& loops = wave.info().loops;
  // The name is settled against the list before the copy is made, so the copied list needs no
  // second pass.
  segment.name = uniqueName(segment.name, loops, [](const Segment& s) -> const std::string& { return s.name; });
  std::vector<Segment> next;
  next.reserve(loops.size() + 1);
  next = loops;
  // An index past the end turns into an append.
  index = std::min(index, next.size());
  next.insert(next.begin() + std::ptrdiff_t(index), std::move(segment));
  // After the swap next holds the old list, so its memory is freed on return and not inside the
  // store.
  editor.store([&] { loops.swap(next); });
}

// Clips the range to the wave before adding. With a wave of 100 to 1000, a range of 50 to 2000
// becomes 100 to 1000, and one of 10 to 50 collapses to the empty segment 100 to 100 because the
// end is never allowed below the start. Without a range the whole wave is taken.
void addSegment(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range, const char* name, Segment::Mode mode) {
  if (!editor.canEdit()) return;
  Wave* wave = WaveSelection::lead(editor);
  if (!wave) return;
  const auto& info = wave->info();
  KVPlug::Wave::Range r = range.value_or(info.range());
  r.start = std::max(r.start, info.start);
  r.end = std::min(r.end, info.end);
  addLoop(editor, Segment(name, r.start, std::max(r.start, r.end), mode));
}

} // namespace

// Without an index, or with one past the end, the segment is appended and no mapping needs a new
// number. This function doesn't ask canEdit; addSegment and duplicateLoop do that before they call
// it.
void addLoop(SlotEditor& editor, Segment segment, std::optional<std::size_t> index) {
  Wave* wave = WaveSelection::lead(editor);
  if (!wave) return;
  const std::size_t size = wave->info().loops.size();
  const std::size_t at = std::min(index.value_or(size), size);
  {
    Editor::Edit edit(editor, State::All);
    // Mappings of the segments behind the new one follow them.
    const Wave* target = wave;
    // The insertion itself changes no mapping, so this test picks the same mappings for the record
    // before it and for the renumbering after it.
    auto pred = [target, at](const Mapping& m) {
      auto behind = [at](std::size_t i) { return i != Mapping::noSegment && i >= at; };
      return m.wave() == target && (behind(m.range()) || behind(m.loop()) || behind(m.release()));
    };
    // Recorded while the mappings still hold their old numbers.
    if (at < size) addMappingRecord(editor, collect_mappings(editor, pred));
    Editor::Edit segments(editor, State::SegmentList);
    insertSegment(editor, *wave, std::move(segment), at);
    if (at < size) {
      // With four segments and an insertion at 1, the numbers 1, 2 and 3 become 2, 3 and 4, and 0
      // stays. noSegment and numbers that were already past the old list pass through unchanged.
      auto to = [at, size](std::size_t i) { return i != Mapping::noSegment && i >= at && i < size ? i + 1 : i; };
      forEachMapping(collect_mappings(editor, pred), [&](Mapping& m) {
        editor.store([&] {
          m.setRange(to(m.range()));
          m.setLoop(to(m.loop()));
          m.setRelease(to(m.release()));
        });
      });
    }
  }
  // Selected after both edits have closed, since closing them can move the selection.
  editor.loops().selectAndNotify(at, true);
}

void newLoop(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range) {
  addSegment(editor, range, "New Loop", Segment::Mode::Forward);
}

void newRange(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range) {
  addSegment(editor, range, "New Range", Segment::Mode::None);
}

void duplicateLoop(SlotEditor& editor) {
  if (!editor.canEdit() || editor.loops().empty()) return;
  Wave* wave = WaveSelection::lead(editor);
  if (!wave) return;
  const std::size_t lead = editor.loops().lead();
  const auto& loops = wave->info().loops;
  if (lead >= loops.size()) outOfRange();
  // The segment is copied into the by-value parameter before the list changes. With lead 2 the
  // copy lands at 3 and the old 3 becomes 4, so mappings on the original stay with it.
  addLoop(editor, loops[lead], lead + 1);
}

void deleteAllLoops(SlotEditor& editor) {
  if (!editor.canEdit() || editor.waves().empty()) return;
  SlotEditor::Waves& waves = editor.waves();
  const std::size_t previousLead = waves.lead();
  // Copied because the loop below changes the very selection these indices come from.
  const std::vector<std::size_t> indices(waves.indices().begin(), waves.indices().end());
  {
    Editor::Edit edit(editor, State::All);
    for (std::size_t i : indices) {
      // Making a selected wave the lead keeps the others selected.
      waves.selectAndNotify(i, false);
      const Wave* wave = WaveSelection::lead(editor);
      if (!wave) continue;
      if (!wave->info().loops.empty()) editor.loops().selectAndNotify(0, true);
      deleteLoops(editor);
    }
  }
  waves.selectAndNotify(previousLead, false);
}

// Widens the lead segment to cover the given one as well: a lead of 100 to 200 merged with 150 to
// 400 becomes 100 to 400. If the list holds an equal segment elsewhere, that entry is dropped and
// its mappings go to the lead.
void mergeIntoLoop(SlotEditor& editor, const Segment& segment) {
  if (!editor.canEdit() || editor.loops().empty()) return;
  Wave* wave = WaveSelection::lead(editor);
  if (!wave) return;
  auto& loops = wave->info().loops;
  const std::size_t lead = editor.loops().lead();
  if (lead >= loops.size()) outOfRange();
  // The list size stands for "not in the list"; every later test on found relies on that.
  std::size_t found = loops.size();
  for (std::size_t i = 0; i < loops.size(); ++i)
    if (loops[i] == segment) {
      found = i;
      break;
    }
  // Merging the lead into itself only widens it by nothing.
  if (found == lead) found = loops.size();

  const std::size_t oldSize = loops.size();
  const bool removing = found < oldSize;
  Editor::Edit edit(editor, State::All);
  const Wave* target = wave;
  auto pred = [target](const Mapping& m) { return m.wave() == target; };
  if (removing) addMappingRecord(editor, collect_mappings(editor, pred));
  Editor::Edit segments(editor, State::SegmentList);
  std::vector<Segment> next = loops;
  // Widened before the erase, which would shift the lead's index when the removed entry sits in
  // front of it.
  next[lead].start = std::min(next[lead].start, segment.start);
  next[lead].end = std::max(next[lead].end, segment.end);
  const std::size_t newLead = found < lead ? lead - 1 : lead;
  if (removing) next.erase(next.begin() + std::ptrdiff_t(found));
  // Mappings of the removed segment play the widened one; those after it move down by one.
  auto to = [&](std::size_t i) {
    // With five segments, lead 3 and found 1, the lead ends up at 2: number 1 becomes 2, 3 becomes
    // 2, 4 becomes 3 and 0 stays.
    if (i == Mapping::noSegment || i >= oldSize) return i;
    if (i == found) return newLead;
    return i > found ? i - 1 : i;
  };
  // The list and the numbers pointing into it change within one store, so nothing that takes the
  // same mutex sees one without the other.
  editor.store([&] {
    loops.swap(next);
    if (removing)
      forEachMapping(collect_mappings(editor, pred), [&](Mapping& m) {
        m.setRange(to(m.range()));
        m.setLoop(to(m.loop()));
        m.setRelease(to(m.release()));
      });
  });
}

std::uint32_t setLoopStart(SlotEditor& editor, std::uint32_t value) {
  Wave& wave = leadWaveOrThrow(editor);
  auto& info = wave.info();
  auto& loops = info.loops;
  {
    editor.store([&] {
      for (std::size_t i : editor.loops().indices()) {
        if (i >= loops.size()) continue;
        Segment& s = loops[i];
        // The start may not pass the segment's own end or the wave's end. With a wave of 100 to
        // 1000 and a segment ending at 600, a value of 700 gives 600 and 50 gives 100.
        const std::uint32_t hi = std::min(s.end, info.end);
        s.start = value > hi ? hi : std::max(value, info.start);
        // The crossfade may not outlast the segment: with 200 to 600 and a crossfade of 300,
        // moving the start to 500 cuts it to 100. The comparison keeps the unsigned subtraction
        // from wrapping.
        s.xfade = std::min(s.xfade, s.end >= s.start ? s.end - s.start : 0u);
      }
    });
  }
  const std::size_t lead = editor.loops().lead();
  if (lead >= loops.size()) outOfRange();
  // The lead's stored value, which differs from the requested one when it was clamped.
  return loops[lead].start;
}

std::uint32_t setLoopEnd(SlotEditor& editor, std::uint32_t value) {
  Wave& wave = leadWaveOrThrow(editor);
  auto& info = wave.info();
  auto& loops = info.loops;
  {
    editor.store([&] {
      for (std::size_t i : editor.loops().indices()) {
        if (i >= loops.size()) continue;
        Segment& s = loops[i];
        // The end stays at or behind both starts. With a wave of 100 to 1000 and a segment
        // starting at 200, a value of 150 gives 200 and 1500 gives 1000.
        const std::uint32_t lo = std::max(info.start, s.start);
        s.end = value > info.end ? info.end : std::max(value, lo);
        s.xfade = std::min(s.xfade, s.end >= s.start ? s.end - s.start : 0u);
      }
    });
  }
  const std::size_t lead = editor.loops().lead();
  if (lead >= loops.size()) outOfRange();
  return loops[lead].end;
}

// Sets the start of each selected wave, held at or below that wave's own end, so one value can
// give different results per wave. Only the lead's result is returned.
std::uint32_t setWaveStart(SlotEditor& editor, std::uint32_t value) {
  Wave& lead = leadWaveOrThrow(editor);
  auto& waves = editor.editedBank().waves;
  {
    editor.store([&] {
      for (std::size_t i : editor.waves().indices())
        if (i < waves.size()) waves[i]->info().start = std::min(value, waves[i]->info().end);
    });
  }
  return lead.info().start;
}

std::uint32_t setWaveEnd(SlotEditor& editor, std::uint32_t value) {
  Wave& lead = leadWaveOrThrow(editor);
  auto& waves = editor.editedBank().waves;
  {
    editor.store([&] {
      for (std::size_t i : editor.waves().indices()) {
        if (i >= waves.size()) continue;
        auto& info = waves[i]->info();
        // The upper limit is the number of frames the wave has, the lower one its start.
        info.end = value > info.frames ? info.frames : std::max(value, info.start);
      }
    });
  }
  return lead.info().end;
}

namespace {

void findLoop0(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range, float crossfade, bool singleCycle,
               bool replaceExisting) {
  if (!editor.canEdit() || editor.waves().empty()) return;
  KVPlug::Wave::LoopFinder finder;
  finder.crossfade = std::clamp(crossfade, 0.0f, 1.0f);
  finder.maxLoops = 1;
  finder.usePitch = singleCycle;
  finder.replaceLoops = replaceExisting;
  Process process(editor, std::string("Loop detect"), false);
  Editor::Edit edit(editor, State::All);
  Editor::WaitCursor wait(editor);
  SlotEditor::Waves& waves = editor.waves();
  const std::size_t lead = waves.lead();
  std::vector<std::size_t> indices(waves.indices().begin(), waves.indices().end());
  // A range is given in frames of one wave, so only the lead is searched then.
  if (range) indices = {lead};
  const auto& list = editor.editedBank().waves;
  try {
    for (std::size_t i : indices) {
      if (i >= list.size()) continue;
      // The reference keeps the wave alive through a search that reports progress along the way.
      const KVLib::Ref<Wave> wave = list[i];
      auto found = finder.find(*wave->source(), range, [&](double p) {
        process.progress(std::pair<std::string, std::string>("Detecting loop", loopFinderProgress(p)));
      });
      waves.selectAndNotify(i, false);
      auto& loops = wave->info().loops;
      const std::size_t old = loops.size();
      // What the finder adds is new; a list it replaced is new as a whole.
      const bool kept = found.size() >= old && std::equal(loops.begin(), loops.end(), found.begin());
      // If the wave had two loops and the finder returns the same two and one more, only the third
      // is renamed. If the old entries don't come back unchanged at the front, naming starts at 0.
      const std::size_t firstNew = kept ? old : 0;
      std::vector<Segment> named(found.begin(), found.begin() + std::ptrdiff_t(firstNew));
      for (std::size_t k = firstNew; k < found.size(); ++k) {
        Segment s = found[k];
        // Compared with the entries accepted so far, so several new loops in one result get
        // different names.
        s.name = uniqueName("New Loop", named, [](const Segment& x) -> const std::string& { return x.name; });
        named.push_back(std::move(s));
      }
      {
        Editor::Edit segments(editor, State::SegmentList);
        editor.store([&] { loops.swap(named); });
      }
      if (loops.size() > old) editor.loops().selectAndNotify(old, true);
    }
  } catch (const OM::AbortProcess&) {
    // What was stored before the cancel stays.
  }
  // Reached after a cancel too, so the lead the user had comes back either way.
  waves.selectAndNotify(lead, false);
}

} // namespace

void findLoop(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range, float crossfade, bool replaceExisting) {
  findLoop0(editor, range, crossfade, false, replaceExisting);
}

void findSingleCycleLoop(SlotEditor& editor, std::optional<KVPlug::Wave::Range> range, bool replaceExisting) {
  findLoop0(editor, range, 0, true, replaceExisting);
}

} // namespace OM::Ui

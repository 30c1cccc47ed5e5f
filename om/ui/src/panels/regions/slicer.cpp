/*
 * Cuts a wave into segments by one of several schemes and lays the resulting slices out again as
 * regions in the groups that play them. The constructor fixes the wave and finds those groups;
 * apply then calls run through m_operation and may be repeated with other parameters. A run
 * computes segments and region lists first, records the old state for undo, then swaps the
 * segments and afterwards the region lists. m_firstRun limits the recording to once per outermost
 * edit, apart from a second pass for groups found late.
 */
#include <om/ui/panels/regions/slicer.h>

#include <om/ui/core/layout.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/undo/actions.h>
#include <om/ui/undo/copyitems.h>
#include <om/ui/undo/mappings.h>

#include <om/model/bank.h>
#include <om/model/program.h>
#include <om/settings/settings.h>

#include <algorithm>
#include <string>

namespace OM::Ui {

namespace {

using Segment = KVPlug::Wave::Segment;
using Mode = KVPlug::Wave::SegmentBase::Mode;

// The region's range is an index into the wave's segment list, so it is checked against the list
// size and against the kind of segment found there.
bool slicePlayed(const Region& r, const Wave* wave) {
  if (r.wave() != wave || !r.isSlice()) return false;
  const auto& loops = wave->info().loops;
  return r.range() < loops.size() && loops[r.range()].isSlice();
}

// The list sorts segments by start, so a loop may sit between two neighbouring slices.
std::size_t nextSlice(const std::vector<Segment>& loops, std::size_t after) {
  std::size_t i = after + 1;
  while (i < loops.size() && !loops[i].isSlice()) ++i;
  return i;
}

bool boundsLess(const KVLib::Ref<Region>& a, const KVLib::Ref<Region>& b) { return a->bounds() < b->bounds(); }

// An index of the old list moved to the first equal segment of the new one; none when gone.
std::size_t moved(std::size_t index, const std::vector<Segment>& before, const std::vector<Segment>& after) {
  // An index outside the old list points at no segment and is returned unchanged. Going from
  // segments A, B, C to A, C, index 2 becomes 1 and index 1 becomes noSegment.
  if (index >= before.size()) return index;
  const auto it = std::find(after.begin(), after.end(), before[index]);
  return it == after.end() ? Mapping::noSegment : std::size_t(it - after.begin());
}

} // namespace

Slicer::Slicer(SlotEditor& editor, Scheme scheme)
    : m_editor(editor), m_scheme(scheme),
      m_wave(editor.waves().empty() || !editor.waves().leadItem() ? Wave::none() : editor.waves().leadItem()) {
  m_groups = collectSliceGroups(editor, m_wave);
  m_operation = KVLib::invokable<void(const SliceParams&)>([this](const SliceParams& p) { run(p); });
  // Each outermost edit is its own undo step, so each needs the records of what it changes.
  m_edits = editor.events().addListener([this](const Editor::Event& e) {
    // While an enclosing edit is open, repeated runs share the records made by the first. When it
    // ends, the next run must record afresh.
    if (e.tag == EditorTags::editEnd && !m_editor.isEditing()) m_firstRun = true;
  });
}

Slicer::~Slicer() = default;

void Slicer::apply(const SliceParams& params) { m_operation(params); }

// Gathers the first unbroken run of slice regions in group order. Each must start one key above
// the previous one and play the next slice; regions that are not slices of this wave are skipped
// without ending the run.
Slicer::Regions Slicer::collectSliceRun(KVLib::Ref<Wave> wave, KVLib::Ref<Group> group) {
  Regions run;
  int previousHigh = 0;
  std::size_t previousRange = 0;
  for (const KVLib::Ref<Region>& r : group->regions) {
    if (!slicePlayed(*r, wave.get())) continue;
    if (!run.empty()) {
      const int low = r->bounds().low.key;
      // Keys stop at 127, so slices that no longer fit may share that key. There previousHigh + 1
      // is 128, which no key can equal, hence the second test.
      const bool adjacent = low == previousHigh + 1 || (low == 127 && previousHigh == 127);
      if (!adjacent || r->range() != nextSlice(wave->info().loops, previousRange)) break;
    }
    run.push_back(r);
    previousHigh = r->bounds().high.key;
    previousRange = r->range();
  }
  return run;
}

Slicer::Groups Slicer::collectSliceGroups(SlotEditor& editor, KVLib::Ref<Wave> wave) {
  Groups groups;
  for (const KVLib::Ref<Program>& p : editor.editedBank().programs)
    for (const KVLib::Ref<Group>& g : p->groups)
      if (!collectSliceRun(wave, g).empty()) groups.try_emplace(g);
  return groups;
}

std::vector<Segment> Slicer::segmentsFor(const SliceParams& params) {
  const KVPlug::Wave::DataInfo& info = m_wave->info();
  const KVPlug::Wave::Range whole{0, info.frames};
  const KVPlug::Wave::Analysis analysis(*m_wave->source(), info, whole);
  std::vector<Segment> out;
  switch (m_scheme) {
  case Scheme::Evenly:
    // A negative slice count is raised to 0 before the unsigned cast, which would otherwise make
    // it huge.
    return analysis.divide_slices(std::uint32_t(std::max(params.slices, 0)));
  case Scheme::Transient:
    // The onset data is kept between runs, so later parameter changes update it instead of
    // building it anew.
    if (!m_onsetCache) m_onsetCache.emplace(analysis, params.onsets);
    else m_onsetCache->update(analysis, params.onsets);
    return analysis.find_slices(*m_onsetCache);
  case Scheme::Envelope: {
    const auto ranges = analysis.find_non_silence(params.volumeThreshold, std::clamp(params.attack * 0.001f, 0.0f, 500.0f),
                                                  std::clamp(params.release * 0.001f, 0.0f, 500.0f),
                                                  std::clamp(params.minSilence * 0.001f, 0.0f, 3000.0f));
    for (const auto& r : ranges) out.emplace_back(std::to_string(out.size() + 1), r.start, r.end, Mode::Slice);
    return out;
  }
  case Scheme::Beat: {
    std::vector<std::uint32_t> at =
        analysis.find_beats(params.beatThreshold, params.sensitivity, params.hold * 0.001f, float(params.lopass));
    if (at.empty()) return out;
    // The wave's end closes the last slice. Beats at 100 and 500 in a wave of 1000 frames give 100
    // to 500 and 500 to 1000; the frames before the first beat belong to no slice.
    at.push_back(whole.end);
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
      out.emplace_back(std::to_string(i + 1), at[i], at[i + 1], Mode::Slice);
    return out;
  }
  }
  return out;
}

void Slicer::run(const SliceParams& params) {
  Editor::Edit edit(m_editor, State::SegmentList);
  if (!Wave::isNotNone(m_wave.get())) return;
  const std::vector<Segment> next = segmentsFor(params);
  const auto width = std::uint8_t(std::clamp<int>(m_editor.settings().fixedKeyRange, 0, 127));

  // Only the planned lists in m_groups change in this loop; the groups themselves are written
  // further down, in the store.
  for (auto& [group, list] : m_groups) {
    Regions run = collectSliceRun(m_wave, group);
    if (run.empty()) continue;
    Regions sorted = group->regions;
    std::stable_sort(sorted.begin(), sorted.end(), boundsLess);
    std::stable_sort(run.begin(), run.end(), boundsLess);
    // By identity: another region with the bounds of a run region is no slice of this run.
    Regions kept;
    for (const KVLib::Ref<Region>& r : sorted)
      if (std::none_of(run.begin(), run.end(), [&](const KVLib::Ref<Region>& s) { return s.get() == r.get(); }))
        kept.push_back(r);
    Midi::Bounds start = run.front()->bounds();
    if (!kept.empty()) {
      // New slices begin right after the last kept region: if it ends at key 59, they start at 60.
      // Past 127 the start wraps to key 0. With no kept region, they begin where the old run
      // began.
      const int key = kept.back()->bounds().high.key + 1;
      start = Midi::Bounds{{std::int8_t(key > 127 ? 0 : key), 0}, {127, 127}};
    }
    Regions made = makeSliceRegions(m_wave, next, start, width);
    list = std::move(kept);
    list.insert(list.end(), made.begin(), made.end());
  }

  const Wave* wave = m_wave.get();
  auto views = collect_mappings(m_editor, [wave](const Mapping& m) { return m.wave() == wave; });
  // The records must be made before the stores below, while mappings and region lists still hold
  // their old state.
  if (m_firstRun) {
    addMappingRecord(m_editor, views);
    std::vector<RegionListAt> lists;
    lists.reserve(m_groups.size());
    for (const auto& entry : m_groups) lists.push_back(RegionListAt{entry.first});
    addNew<RegionListRecord>(m_editor, m_editor, State::RegionList, lists.begin(), lists.end());
    m_firstRun = false;
  }

  {
    // Copied before the lock; the list it replaces goes after it.
    const std::vector<Segment> before = m_wave->info().loops;
    // Filled only when the segments differ. After the swap it holds the old list, which is then
    // freed outside the store.
    std::vector<Segment> fresh = before != next ? next : std::vector<Segment>();
    // The indices and the list they point into change together for the voices.
    m_editor.store([&] {
      // The list first: a streamed mapping reads its new range segment when it is set.
      if (before != next) m_wave->info().loops.swap(fresh);
      forEachMapping(views, [&](Mapping& m) {
        if (m.wave() != wave) return;
        // Mappings refer to segments by index, so range, loop and release must each follow their
        // segment to its new position. The new regions already use new indices and join their
        // groups only in the later store.
        m.setRange(moved(m.range(), before, next));
        m.setLoop(moved(m.loop(), before, next));
        m.setRelease(moved(m.release(), before, next));
      });
    });
  }
  m_editor.notify(State::SegmentList, EditorTags::editChange);

  {
    m_editor.store([&] {
      for (auto& [group, list] : m_groups)
        if (!list.empty()) group->regions = list;
    });
  }
  if (!m_groups.empty()) {
    m_editor.notify(State::RegionList, EditorTags::editChange);
    return;
  }
  // No group played a slice of this wave before, but the new segments may have turned existing
  // ranges into slices, so the search is repeated.
  Groups found = collectSliceGroups(m_editor, m_wave);
  m_groups.swap(found);
  if (m_groups.empty()) {
    m_editor.notify(State::RegionList, EditorTags::editChange);
    return;
  }
  // The first pass recorded no region list: the found groups need theirs.
  m_firstRun = true;
  // Runs once more to lay out the found groups. m_groups is no longer empty, so that pass returns
  // before reaching this point and the recursion ends.
  m_operation(params);
}

} // namespace OM::Ui

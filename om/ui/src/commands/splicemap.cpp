#include <om/ui/commands/splicemap.h>
#include <om/ui/commands/loopedit.h>
#include <om/ui/commands/waveprocess.h>
#include <om/ui/commands/wavelist.h>

#include "waveselection.h"

#include <om/ui/core/adding.h>
#include <om/ui/core/layout.h>
#include <om/ui/core/process.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/wavecontext.h>
#include <om/ui/undo/copylist.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>
#include <om/sampler/wavename.h>

#include <kvplug/wave/analysis.h>
#include <kvplug/wave/loopfinder.h>
#include <kvplug/wave/source.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

using Range = KVPlug::Wave::Range;
using Segment = KVPlug::Wave::Segment;
using Message = OM::ProcessCallbacks::Message;

Message pair(std::string a, std::string b) { return std::pair<std::string, std::string>(std::move(a), std::move(b)); }

// The index of the segment equal to the loop (bounds and mode), appended (named by its position)
// when the list has none.
std::size_t findOrAddLoop(std::vector<Segment>& segments, const Segment& loop) {
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].start == loop.start && segments[i].end == loop.end && segments[i].mode == loop.mode) return i;
  segments.emplace_back(std::to_string(segments.size() + 1), loop.start, loop.end, loop.mode);
  return segments.size() - 1;
}

// What the finder proposes beyond what the wave and its file already hold, named as new loops.
std::vector<Segment> newLoops(const std::vector<Segment>& found, const std::vector<Segment>& present,
                              const std::vector<Segment>& fileLoops) {
  std::vector<Segment> named = present;
  std::vector<Segment> out;
  for (const Segment& s : found) {
    auto same = [&](const Segment& x) { return x.start == s.start && x.end == s.end && x.mode == s.mode; };
    if (std::any_of(present.begin(), present.end(), same) || std::any_of(fileLoops.begin(), fileLoops.end(), same))
      continue;
    Segment n = s;
    n.name = uniqueName("New Loop", named, [](const Segment& x) -> const std::string& { return x.name; });
    named.push_back(n);
    out.push_back(std::move(n));
  }
  return out;
}

Midi::Bounds mappingArea(const SpliceMapOptions& o) {
  return {{std::int8_t(std::min<int>(o.mapLo, 127)), std::int8_t(std::min<int>(o.mapLoSecond, 127))},
          {std::int8_t(std::min<int>(o.mapHi, 127)), std::int8_t(std::min<int>(o.mapHiSecond, 127))}};
}

// The keys the rooted items share, then the rootless ones stacked on singleKey + 1 keys from the
// area's low key (never past 127).
std::vector<LayoutItem> layoutBucket(const std::vector<LayoutItem>& bucket, const SpliceMapOptions& o) {
  auto [keys, layers] = splitForLayout(bucket);
  const Midi::Bounds area = mappingArea(o);
  std::vector<LayoutItem> list = layoutMappings(keys, area, o.singleKey != 0, 1, false, true);
  Midi::Bounds stack = area;
  stack.high.key = std::int8_t(std::min<int>(area.low.key + o.singleKey, 127));
  std::vector<LayoutItem> stacked = layoutVelocityLayers(layers, stack);
  // The layers keep their order but not what the items play: their segments, loops and slices.
  for (std::size_t i = 0; i < stacked.size() && i < layers.size(); ++i) {
    stacked[i].segment = layers[i].segment;
    stacked[i].loop = layers[i].loop;
    stacked[i].slice = layers[i].slice;
  }
  list.insert(list.end(), stacked.begin(), stacked.end());
  return list;
}

const Wave* itemWave(const LayoutItem& item) {
  const auto* w = std::get_if<KVLib::Ref<Wave>>(&item.source);
  return w ? w->get() : nullptr;
}

} // namespace

void cutWave(SpliceRun& run, const KVLib::Ref<Wave>& wave, std::vector<Range> stretches, std::optional<Range> range) {
  const SpliceMapOptions& o = run.options;
  SlotEditor& editor = run.editor;
  SpliceCut cut = prepareSpliceCut(wave->info(), o.source, std::move(stretches), range);
  KVPlug::Wave::DataInfo& copy = cut.info;
  const std::uint32_t frames = wave->info().frames;
  const KVPlug::Wave::Analysis analysis(*wave->source(), wave->info(), Range{0, frames});
  const std::string& name = wave->name();
  run.progress.progress(name);
  for (const Range& whole : cut.ranges) {
    const std::string d = spliceRangeText(whole);
    run.progress.progress(pair(name, d));
    Range r = whole.clampTo({0, frames});
    if (o.trim) {
      const Range audible = analysis.find_non_zero(r, o.threshold);
      if (audible.end > audible.start) r = audible;
    }
    const std::string s = name + ": " + d;
    std::vector<Segment> found;
    if (o.loop) {
      run.progress.progress(pair("Loop detect", s));
      KVPlug::Wave::LoopFinder finder;
      finder.crossfade = std::clamp(o.crossfade, 0.0f, 1.0f);
      finder.maxLoops = 1;
      const auto all = finder.find(*wave->source(), r, [&](double x) {
        run.progress.progress(pair("Loop detect", s + ": " + loopFinderProgress(x)));
      });
      found = newLoops(all, wave->info().loops, wave->source()->info().loops);
      copy.loops = wave->info().loops;
      copy.loops.insert(copy.loops.end(), found.begin(), found.end());
    }
    if (o.pitch) {
      run.progress.progress(pair("Pitch detect", s));
      const auto root = analysis.pitch_detect(r);
      copy.rootKey = root.key;
      copy.fineTune = root.fine;
    }
    if (o.unstored) {
      editor.addAction(std::make_unique<CopyList<Segment, Wave>>(static_cast<Editor&>(editor), State::SegmentList,
                                                                  wave->info().loops, *wave));
      LayoutItem item;
      item.source = wave;
      item.rootKey = copy.rootKey;
      item.fineTune = copy.fineTune;
      {
        editor.store([&] {
          item.segment = findOrAddSegment(wave->info().loops, r);
          if (!found.empty()) item.loop = findOrAddLoop(wave->info().loops, found.back());
        });
      }
      run.items.push_back(std::move(item));
      continue;
    }
    run.progress.progress(pair("Split wave", s));
    KVPlug::Wave::DataInfo piece = copy.slice(r);
    // The piece reads the wave's frames through a window: no sample data is copied.
    const Range window(r.start, r.start + piece.frames);
    auto sub = std::make_shared<KVPlug::Wave::SubSource>(wave->source(), std::move(piece), window);
    auto made = KVLib::makeRef<Wave>(KVLib::URL(), std::move(sub), &editor.waveContext());
    made->setName(std::string(name));
    run.origins[made.get()] = wave;
    run.items.emplace_back(made, LayoutItem::noSegment);
    run.newWaves.push_back(std::move(made));
  }
  run.progress.endStep();
}

void placeSpliceRuns(const std::vector<LayoutItem>& list, std::uint8_t variation, const SpliceMapOptions& options,
                     SpliceOrigins& origins, const std::vector<KVLib::Ref<WaveMatrix>>& named,
                     KVLib::Ref<WaveMatrix>& matrix) {
  std::size_t at = 0;
  while (at < list.size()) {
    // A run reaches the first greater root; the rootless items after the rooted ones are not
    // sorted, so the end is searched item by item.
    const int root = list[at].root();
    std::size_t end = at + 1;
    while (end < list.size() && list[end].root() <= root) ++end;
    if (!matrix) {
      matrix = KVLib::makeRef<WaveMatrix>();
    } else {
      matrix->setColumnCount(matrix->columns() + 1, false);
    }
    matrix->setRowCount(end - at, true);
    const std::size_t columns = matrix->columns();
    for (std::size_t j = 0; j < end - at; ++j) {
      const Region cell(list[at + j], Mapping::Mode::Auto);
      matrix->cells()[j * columns + columns - 1] = static_cast<const Mapping&>(cell);
    }
    if (matrix->name().empty()) {
      const auto& first = matrix->cells().front().source();
      KVLib::Ref<Wave> origin;
      if (const auto* w = std::get_if<KVLib::Ref<Wave>>(&first)) {
        auto it = origins.find(w->get());
        origin = it != origins.end() && it->second ? it->second : *w;
      }
      WaveNameFacts facts;
      facts.bounds = list[at].bounds;
      facts.rootKey = std::int8_t(list[at].root());
      facts.values = {variation};
      facts.baseName = origin ? origin->name() : std::string();
      matrix->setName(uniqueName(formatEditorWaveName(options.secondName, facts), named,
                                 [](const KVLib::Ref<WaveMatrix>& m) -> const std::string& { return m->name(); }));
      if (origin) origins[matrix.get()] = origin;
    }
    matrix->xAxis.source = options.xAxis;
    matrix->yAxis.source = OMEngine::Modulation::Source(12);
    at = end;
  }
}

void spliceMap(SlotEditor& editor, const SpliceMapOptions& options, std::optional<Range> range,
               OM::ProcessCallbacks* progress) {
  using Source = SpliceMapOptions::Source;
  using Result = SpliceMapOptions::ResultType;
  if (!editor.canEdit()) return;
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, StateSet{State::ProgramSlot, State::Program, State::ProgramList, State::GroupList,
                                     State::WaveList, State::MatrixList});
  std::optional<Process> screen;
  if (!progress) progress = &screen.emplace(editor, std::string("Splice mapper"), true, 1);
  SpliceRun run(editor, options, *progress);
  Bank staging;
  std::vector<KVLib::Ref<Group>> groups;
  KVLib::Ref<Program> program;
  try {
    const auto& list = editor.editedBank().waves;
    if (options.source == Source::SelectedWaves || options.source == Source::AllWaves) {
      if (options.source == Source::AllWaves)
        for (std::size_t i = 0; i < list.size(); ++i) editor.waves().selectAndNotify(i, i == 0);
      if (options.trim) autoTrimWave(editor);
      for (const KVLib::Ref<Wave>& w : WaveSelection::waves(editor)) run.items.emplace_back(w, LayoutItem::noSegment);
      if (options.pitch) detectPitch(editor);
      if (options.loop) findLoop(editor, std::nullopt, options.crossfade, false);
    } else {
      const std::vector<KVLib::Ref<Wave>> selected = WaveSelection::waves(editor);
      for (const KVLib::Ref<Wave>& w : selected) {
        if (options.source == Source::Slices) {
          cutWave(run, w, {}, range);
          continue;
        }
        const std::uint32_t frames = w->info().frames;
        const Range over = selected.size() == 1 && range ? range->clampTo({0, frames}) : Range{0, frames};
        const KVPlug::Wave::Analysis analysis(*w->source(), w->info(), over);
        cutWave(run, w, analysis.find_non_silence(options.threshold, 0.0015f, 0.1f, 0.3f));
      }
    }
    for (const LayoutItem& item : run.items)
      if (const Wave* w = itemWave(item)) staging.addWave(KVLib::Ref<Wave>(const_cast<Wave*>(w)));
    progress->progress(std::string("Building mappings"));

    const std::vector<std::vector<LayoutItem>> buckets = dealVariations(run.items, spliceVariations(options));
    KVLib::Ref<WaveMatrix> matrix;
    for (std::size_t p = 0; p < buckets.size(); ++p) {
      const auto variation = std::uint8_t(p);
      const std::vector<LayoutItem> laid = layoutBucket(buckets[p], options);
      if (laid.empty()) continue;
      if (!run.newWaves.empty())
        for (const LayoutItem& item : laid) renameNewWave(item, options, variation, staging.waves);
      if (options.resultType == Result::Matrices) {
        placeSpliceRuns(laid, variation, options, run.origins, staging.waveMatrices, matrix);
        if (matrix && std::find(staging.waveMatrices.begin(), staging.waveMatrices.end(), matrix) ==
                          staging.waveMatrices.end())
          staging.insertWaveMatrix(matrix);
      } else if (Group* g = makeVariationGroup(laid, variation, options, run.origins, groups).get()) {
        g->setKeySwitch(variationKeySwitch(options, variation));
      }
    }
    if (!staging.waveMatrices.empty()) {
      std::vector<LayoutItem> cells;
      for (const KVLib::Ref<WaveMatrix>& m : staging.waveMatrices) cells.emplace_back(m, LayoutItem::noSegment);
      makeVariationGroup(layoutMappings(cells, mappingArea(options), options.singleKey != 0, 1, false, true), 0,
                         options, run.origins, groups);
    }
    if (!groups.empty()) {
      Program& current = editor.program();
      if (&current == Program::none()) {
        program = KVLib::makeRef<Program>();
        program->setName(std::string(groups.front()->name));
        program->groups = groups;
        staging.insertProgram(program);
      } else {
        for (const KVLib::Ref<Group>& g : groups) {
          if (!current.soundShapes.empty()) g->sound = current.soundShapes.front();
          addGroup(editor, g, State::GroupList, true);
        }
      }
    }
    progress->endStep();
  } catch (const OM::AbortProcess&) {
    // What changed so far stays in the one step; nothing made by the run joins the bank.
    return;
  }
  screen.reset();
  if (!staging.empty()) editor.replaceBank(staging, false, false);
  if (program) setProgram(editor, program);
  if (!groups.empty()) {
    const KVLib::Ref<Group>& last = groups.back();
    editor.groups().selectItem(last.get(), true);
    if (!last->regions.empty()) editor.regions().selectItem(last->regions.back().get(), true);
  }
}

} // namespace OM::Ui

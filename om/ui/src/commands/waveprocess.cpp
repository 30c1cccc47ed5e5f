#include <om/ui/commands/waveprocess.h>
#include "commands/waveselection.h"

#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/undo/mappings.h>

#include <om/model/tmpwave.h>

#include <kvplug/wave/analysis.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace OM::Ui {

namespace {

using KVPlug::Wave::DataInfo;
using KVPlug::Wave::Processing;
using KVPlug::Wave::Range;
using Segment = KVPlug::Wave::Segment;
using IndexMap = DataInfo::IndexMap;
using Step = std::function<void(Wave&)>;

template <class Views> void refresh(SlotEditor& editor, Views&& views) {
  forEachMapping(views, [&](Mapping& m) {
    editor.store([&] { m.sourceChanged(); });
  });
}

// The selected waves in ascending order through the step, inside one edit of the waves with the
// record of every mapping that plays them. The mappings are refreshed on every way out, so that
// those of the waves already processed never keep data built from the old samples.
void processWave0(SlotEditor& editor, const Step& step) {
  if (!editor.canEdit() || editor.waves().empty()) return;
  const std::unordered_set<const Wave*> waves = WaveSelection::set(editor);
  auto pred = [&waves](const Mapping& m) { return Wave::isNotNone(m.wave()) && waves.contains(m.wave()); };
  Editor::Edit edit(editor, State::Wave);
  addMappingRecord(editor, collect_mappings(editor, pred));
  const std::vector<std::size_t> indices(editor.waves().indices().begin(), editor.waves().indices().end());
  try {
    for (std::size_t i : indices) {
      const KVLib::Ref<Wave> wave = editor.editedBank().waves.at(i);
      step(*wave);
    }
  } catch (...) {
    try {
      refresh(editor, collect_mappings(editor, pred));
    } catch (...) {
      // The first failure is the one the caller hears of.
    }
    throw;
  }
  refresh(editor, collect_mappings(editor, pred));
}

void install(SlotEditor& editor, Wave& wave, std::shared_ptr<KVPlug::Wave::Source> data) {
  editor.store([&] { wave.replaceData(std::move(data)); });
}

using Operation = std::function<Processing::Result(const Processing&)>;
using FollowUp = std::function<void(Wave&, const Processing&)>;

void processWaveRange(SlotEditor& editor, const Operation& operation, const FollowUp& followUp, WaveRange range) {
  Editor::WaitCursor wait(editor);
  processWave0(editor, [&](Wave& wave) {
    TmpWaveProcessor processor(wave.source(), wave.info(), range);
    install(editor, wave, operation(processor.processing()));
    if (followUp) followUp(wave, processor.processing());
  });
}

void processWave(SlotEditor& editor, const Operation& operation, WaveRange range) {
  processWaveRange(editor, operation, {}, range);
}

// The cut's and trim's range: the play range for one as long as the wave, within the data.
Range effectiveRange(const Processing& p) {
  const Range asked = p.range();
  const Range r = asked.start == 0 && asked.end == p.info().frames ? p.info().range() : asked;
  return r.clampTo({0, p.info().frames});
}

// Old index to new; none for an index without an entry.
void renumber(SlotEditor& editor, const Wave& wave, const IndexMap& map) {
  const Wave* target = &wave;
  auto pred = [target](const Mapping& m) { return m.wave() == target; };
  auto to = [&map](std::size_t i) {
    const auto it = map.find(i);
    return it == map.end() ? Mapping::noSegment : std::size_t(it->second);
  };
  forEachMapping(collect_mappings(editor, pred), [&](Mapping& m) {
    editor.store([&] {
      m.setRange(to(m.range()));
      m.setLoop(to(m.loop()));
      m.setRelease(to(m.release()));
    });
  });
}

bool confirmMany(SlotEditor& editor, const char* title, const char* what) {
  if (editor.waves().size() <= 1) return true;
  WindowServices::Question q;
  q.title = title;
  q.text = std::string("More than one wave selected for ") + what + ". Is this really what you want?";
  q.yesNo = true;
  q.icon = WindowServices::Icon::warning;
  return editor.window().ask(q).button == WindowServices::Answer::yes;
}

// Cut and trim: the segment map of each wave is that of the range the processing works on.
void cutOrTrim(SlotEditor& editor, WaveRange range, bool cut) {
  if (!confirmMany(editor, cut ? "Cut waves" : "Trim waves", cut ? "cut" : "trim")) return;
  Editor::Edit edit(editor, State::SegmentList);
  processWaveRange(
      editor, [cut](const Processing& p) { return cut ? p.cut() : p.trim(); },
      [&editor, cut](Wave& wave, const Processing& p) {
        // The processing keeps its own copy of the old description.
        IndexMap map;
        if (cut)
          p.info().cut(effectiveRange(p), &map);
        else
          p.info().slice(effectiveRange(p), &map);
        renumber(editor, wave, map);
      },
      range);
}

} // namespace

void boostWave(SlotEditor& editor, float level, WaveRange range) {
  processWave(
      editor, [level](const Processing& p) { return p.boost(level); }, range);
}
void dcRemoveWave(SlotEditor& editor, WaveRange range) {
  processWave(
      editor, [](const Processing& p) { return p.dc_remove(); }, range);
}
void fadeInWave(SlotEditor& editor, WaveRange range) {
  processWave(
      editor, [](const Processing& p) { return p.fade_in(); }, range);
}
void fadeOutWave(SlotEditor& editor, WaveRange range) {
  processWave(
      editor, [](const Processing& p) { return p.fade_out(); }, range);
}
void normalizeWave(SlotEditor& editor, WaveRange range) {
  processWave(
      editor, [](const Processing& p) { return p.normalize(); }, range);
}
void reverseWave(SlotEditor& editor, WaveRange range) {
  processWave(
      editor, [](const Processing& p) { return p.reverse(); }, range);
}
void stereoToMonoWave(SlotEditor& editor, WaveRange range) {
  processWave(
      editor, [](const Processing& p) { return p.stereo2mono(); }, range);
}
void monoToStereoWave(SlotEditor& editor, WaveRange range) {
  processWave(
      editor, [](const Processing& p) { return p.mono2stereo(); }, range);
}
void swapWaveChannels(SlotEditor& editor, WaveRange range) {
  processWave(
      editor, [](const Processing& p) { return p.swap_channels(); }, range);
}
void pitchShiftWave(SlotEditor& editor, int cents, WaveRange range) {
  processWave(
      editor, [cents](const Processing& p) { return p.pitch_shift(cents); }, range);
}

void normalizeWavetable(SlotEditor& editor, WaveRange range) {
  processWave(
      editor,
      [](const Processing& p) {
        const DataInfo& info = p.info();
        const bool table = (info.flags & DataInfo::WavetableFlag) != 0 && !info.loops.empty();
        const std::uint32_t length = table ? info.loops.front().end - info.loops.front().start : 0;
        // An empty first segment gives no cycle: the wave is normalised as a whole.
        if (!table || length == 0 || info.loops.front().end < info.loops.front().start) return p.normalize();
        std::vector<Range> cycles;
        for (std::uint32_t c = 0; c < info.frames;) {
          const std::uint32_t d = info.frames - c < length ? info.frames : c + length;
          cycles.push_back({c, d});
          c = d;
        }
        return p.normalize_ranges(cycles);
      },
      range);
}

// One segment per wave, trimmed to through the same steps as trimWave.
void trimToLoop(SlotEditor& editor) {
  Editor::Edit edit(editor, State::SegmentList);
  const Wave* lead = editor.waves().empty() ? nullptr : editor.waves().leadItem();
  const bool loopSelected = !editor.loops().empty();
  const std::size_t loop = editor.loops().lead();
  processWave0(editor, [&](Wave& wave) {
    const auto& loops = wave.info().loops;
    if (loops.empty()) return;
    const Segment chosen = &wave == lead && loopSelected ? wave.info().loop(loop) : loops.back();
    // A lead index past the list names no segment: nothing to trim to.
    if (chosen.end <= chosen.start) return;
    TmpWaveProcessor processor(wave.source(), wave.info(), Range{chosen.start, chosen.end});
    install(editor, wave, processor.processing().trim());
    IndexMap map;
    processor.processing().info().slice(effectiveRange(processor.processing()), &map);
    renumber(editor, wave, map);
  });
}

void autoTrimWave(SlotEditor& editor) {
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, State::SegmentList);
  processWave0(editor, [&](Wave& wave) {
    const DataInfo& info = wave.info();
    const Range play = info.range();
    const Range r = KVPlug::Wave::Analysis(*wave.source()).find_non_zero(play, 1.0e-4f);
    if (r == play || r.start == r.end) return;
    TmpWaveProcessor processor(wave.source(), wave.info(), r);
    install(editor, wave, processor.processing().trim());
    IndexMap map;
    processor.processing().info().slice(effectiveRange(processor.processing()), &map);
    renumber(editor, wave, map);
  });
}

void cutWaveRange(SlotEditor& editor, WaveRange range) { cutOrTrim(editor, range, true); }
void trimWave(SlotEditor& editor, WaveRange range) { cutOrTrim(editor, range, false); }

} // namespace OM::Ui

#include <om/ui/commands/slices.h>
#include <om/ui/commands/wavelist.h>

#include <om/ui/core/adding.h>
#include <om/ui/core/layout.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/undo/lambdaaction.h>

#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/settings/settings.h>

#include <algorithm>
#include <memory>

namespace OM::Ui {

namespace {

using Segment = KVPlug::Wave::Segment;

// The lead wave when it has slices (or when only a selection is asked for).
Wave* slicedLead(SlotEditor& editor, bool needSlices = true) {
  if (!editor.canEdit() || editor.waves().empty()) return nullptr;
  Wave* w = editor.waves().leadItem();
  if (!w || !Wave::isNotNone(w)) return nullptr;
  if (needSlices &&
      std::none_of(w->info().loops.begin(), w->info().loops.end(), [](const Segment& s) { return s.isSlice(); }))
    return nullptr;
  return w;
}

} // namespace

void layoutSlices(SlotEditor& editor) {
  Wave* wave = slicedLead(editor);
  if (!wave) return;
  Editor::WaitCursor wait(editor);
  const KVLib::Ref<Wave> held(wave);
  Group::Regions regions = makeSliceRegions(held, wave->info().loops, std::nullopt,
                                            std::uint8_t(std::clamp<int>(editor.settings().fixedKeyRange, 0, 127)));

  Editor::Edit edit(editor, State::All);
  if (&editor.program() == Program::none()) {
    auto program = KVLib::makeRef<Program>();
    program->setName(std::string(wave->name()));
    setProgram(editor, program);
  }
  auto group = KVLib::makeRef<Group>(wave->name());
  addGroup(editor, group, State::GroupList, true);
  // The group's list swaps with the new one; undo swaps it back.
  auto other = std::make_shared<Group::Regions>(std::move(regions));
  // The undo queue lives with the editor's root.
  EditorRoot* root = &editor.root();
  auto swap = [group, other, root] { Editor::store(*root, [&] { group->regions.swap(*other); }); };
  editor.execute(std::make_unique<LambdaAction>("slice", State::RegionList, swap, swap));
}

void slicesToWaves(SlotEditor& editor) {
  Wave* wave = slicedLead(editor);
  if (!wave) return;
  const KVLib::Ref<Wave> held(wave);
  const std::vector<Segment> loops = wave->info().loops;
  Editor::Edit edit(editor, State::All);
  for (const Segment& s : loops)
    if (s.isSlice()) duplicateWaveRange(editor, held, KVPlug::Wave::Range{s.start, s.end});
}

void removeSliceOverlap(SlotEditor& editor) {
  Wave* wave = slicedLead(editor);
  if (!wave) return;
  std::vector<Segment> next = wave->info().loops;
  std::uint32_t limit = wave->info().end;
  for (auto it = next.rbegin(); it != next.rend(); ++it) {
    if (it->mode == Segment::Mode::Slice) {
      it->end = std::min(it->end, limit);
      it->start = std::min(it->start, it->end);
      limit = it->start;
    } else if (it->mode == Segment::Mode::PinnedSlice) {
      limit = it->start;
    }
  }
  Editor::Edit edit(editor, State::SegmentList);
  editor.store([&] { wave->info().loops.swap(next); });
}

void setSlicePinned(SlotEditor& editor, bool pinned) {
  Wave* wave = slicedLead(editor, false);
  if (!wave || editor.loops().empty()) return;
  const std::size_t lead = editor.loops().lead();
  auto& loops = wave->info().loops;
  if (lead >= loops.size() || !loops[lead].isSlice()) return;
  Editor::Edit edit(editor, State::Segment);
  editor.store([&] { loops[lead].setSlice(pinned); });
}

} // namespace OM::Ui

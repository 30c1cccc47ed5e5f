/*
 * Changes the selected regions of the current group: key and velocity bounds, fades, sound
 * offsets, tuning, copies and deletion. The commands mostly follow one pattern: collect references
 * to the selected regions, open an edit for the affected state, then change the regions inside
 * editor.store, which keeps the rendering engine out. leadSoundOverride picks the offsets that
 * bakeSoundOverride and setSoundOverride work with.
 */
#include <om/ui/commands/region.h>

#include <om/ui/core/adding.h>
#include <om/ui/core/sloteditor.h>

#include <om/ui/commands/erase.h>

#include <om/model/group.h>
#include <om/model/region.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace OM::Ui {

namespace {

// The selected regions in ascending index order; std::out_of_range for an index past the list,
// before anything changed.
std::vector<KVLib::Ref<Region>> selectedRegions(SlotEditor& editor) {
  const Group::Regions& list = editor.group().regions;
  std::vector<KVLib::Ref<Region>> out;
  for (std::size_t i : editor.regions().indices()) out.push_back(list.at(i));
  return out;
}

// New bounds and fade corners at once: the fade corners are brought inside the new bounds.
void place(Region& region, const Midi::Bounds& bounds, const Midi::Bounds& fade) {
  // The bounds go first and the fade corners after them; the other way round the corners would be
  // overwritten.
  region.setBoundsAndFade(bounds);
  region.setFadeLowKey(fade.low.key);
  region.setFadeHighKey(fade.high.key);
  region.setFadeLowVelocity(fade.low.velocity);
  region.setFadeHighVelocity(fade.high.velocity);
}

// Which member of a note, and which side.
using Member = std::int8_t Midi::Note::*;

// Moves one edge of all selected regions to the outermost value among them: the smallest for a low
// edge, the largest for a high one. Low keys 40, 36 and 48 all become 36.
void align(SlotEditor& editor, Member member, bool high) {
  if (editor.regions().empty()) return;
  const std::vector<KVLib::Ref<Region>> regions = selectedRegions(editor);
  const Region& lead = *editor.group().regions.at(editor.regions().lead());
  auto side = [&](const Midi::Bounds& b) { return high ? b.high.*member : b.low.*member; };
  // The lead only supplies a starting value for the search.
  std::int8_t value = side(lead.bounds());
  for (const auto& r : regions) value = high ? std::max(value, side(r->bounds())) : std::min(value, side(r->bounds()));
  // A stored byte with bit 7 set reads as negative here, and 0 takes its place.
  if (value < 0) value = 0;
  Editor::Edit edit(editor, State::RegionMapping);
  // The engine matches notes against these bounds while it renders.
  editor.store([&] {
    for (const auto& r : regions) {
      Midi::Bounds bounds = r->bounds();
      Midi::Bounds fade = r->fade();
      Midi::Note& edge = high ? bounds.high : bounds.low;
      Midi::Note& corner = high ? fade.high : fade.low;
      edge.*member = value;
      // The fade corner moves with the edge, so no fade remains on that side; the opposite side
      // keeps its own.
      corner.*member = value;
      place(*r, bounds, fade);
    }
  });
}

// Splits the span covered by the selected regions into equal, adjoining parts, handed out in order
// of their present low and high values. Only the local vector is sorted; the group's list keeps
// its order.
void distribute(SlotEditor& editor, Member member) {
  if (editor.regions().empty()) return;
  std::vector<KVLib::Ref<Region>> regions = selectedRegions(editor);
  Editor::Edit edit(editor, State::RegionMapping);
  std::stable_sort(regions.begin(), regions.end(), [member](const auto& a, const auto& b) {
    const Midi::Bounds x = a->bounds(), y = b->bounds();
    if (x.low.*member != y.low.*member) return x.low.*member < y.low.*member;
    return x.high.*member < y.high.*member;
  });
  int lo = regions.front()->bounds().low.*member, hi = regions.front()->bounds().high.*member;
  for (const auto& r : regions) {
    lo = std::min<int>(lo, r->bounds().low.*member);
    hi = std::max<int>(hi, r->bounds().high.*member);
  }
  // At least one key or velocity each. From 36 to 60 with three regions the step is 8, giving
  // 36-43, 44-51 and 52-60.
  const double step = std::max(1.0, double(hi - lo) / double(regions.size()));
  // A byte with bit 7 set is no key or velocity.
  auto byte = [](long v) { return std::int8_t(v & 0x80 ? 0 : v); };
  // Stays unrounded so that rounding errors do not pile up: 0 to 127 over three regions gives
  // 0-41, 42-84 and 85-127.
  double pos = lo;
  editor.store([&] {
    for (const auto& r : regions) {
      const long start = std::lround(pos);
      pos += step;
      long end = std::min<long>(hi, std::lround(pos));
      // One less than the next region's start, so neighbours do not overlap; the region that
      // reaches hi keeps it.
      if (end != hi) --end;
      Midi::Bounds bounds = r->bounds();
      Midi::Bounds fade = r->fade();
      bounds.low.*member = fade.low.*member = byte(start);
      bounds.high.*member = fade.high.*member = byte(end);
      place(*r, bounds, fade);
      // With more regions than values the top is reached early, and the regions left over keep
      // their bounds. For 60 to 62 and five regions, the first two get 60-60 and 61-62.
      if (end == hi) break;
    }
  });
}

} // namespace

void clearSoundOverride(SlotEditor& editor) {
  SlotEditor::Regions& selection = editor.regions();
  if (selection.empty()) return;
  const std::vector<KVLib::Ref<Region>> regions = selectedRegions(editor);
  Editor::Edit edit(editor, State::RegionMapping);
  // The engine reads the offsets while it renders.
  editor.store([&] {
    for (const auto& region : regions) {
      // Regions without offsets are left alone and not touched.
      if (!region->offsets()) continue;
      region->setOffsets(nullptr);
      region->touch();
    }
  });
}

void alignLowKey(SlotEditor& editor) { align(editor, &Midi::Note::key, false); }
void alignLowVelocity(SlotEditor& editor) { align(editor, &Midi::Note::velocity, false); }
void alignHighKey(SlotEditor& editor) { align(editor, &Midi::Note::key, true); }
void alignHighVelocity(SlotEditor& editor) { align(editor, &Midi::Note::velocity, true); }
void distributeKeys(SlotEditor& editor) { distribute(editor, &Midi::Note::key); }
void distributeVelocities(SlotEditor& editor) { distribute(editor, &Midi::Note::velocity); }

void duplicateRegions(SlotEditor& editor) {
  if (editor.regions().empty()) return;
  // Collected before the first addRegion, because the loop adds to the list that these indices
  // refer to.
  const std::vector<KVLib::Ref<Region>> regions = selectedRegions(editor);
  Editor::Edit edit(editor, State::RegionList);
  bool first = true;
  for (const auto& r : regions) {
    addRegion(editor, KVLib::makeRef<Region>(*r), State::All, first);
    first = false;
  }
}

void deleteRegions(SlotEditor& editor) {
  if (editor.regions().empty()) return;
  Editor::Edit edit(editor, State::RegionList);
  // The engine walks the region list while it renders.
  Group::Regions& list = editor.group().regions;
  // The result of take tells reselect what was removed, so the two calls belong together in this
  // order.
  const Erase::Taken<Group::Regions> taken = Erase::take(editor, editor.regions(), list);
  Erase::reselect(editor.regions(), list, taken);
}

// Returns a copy, so callers can clear or replace the regions' offsets afterwards. Indices are
// checked against the list size, so one past its end is passed over instead of throwing.
OMEngine::SoundParameterOffsets leadSoundOverride(SlotEditor& editor) {
  const SlotEditor::Regions& selection = editor.regions();
  const Group::Regions& list = editor.group().regions;
  // Offsets on the lead win even when they are all zero; the search below runs only if the lead
  // has none.
  if (!selection.empty() && selection.lead() < list.size() && list[selection.lead()]->offsets())
    return *list[selection.lead()]->offsets();
  for (std::size_t i : selection.indices())
    if (i < list.size() && list[i]->offsets() && !list[i]->offsets()->isZero()) return *list[i]->offsets();
  return {};
}

// Moves the chosen offsets into the group's sound and clears the offsets of all selected regions,
// including those whose values differed. Groups that share this sound change with it.
void bakeSoundOverride(SlotEditor& editor) {
  Group& group = editor.group();
  if (&group == Group::none()) return;
  const OMEngine::SoundParameterOffsets offsets = leadSoundOverride(editor);
  if (offsets.isZero()) return;
  const std::vector<KVLib::Ref<Region>> regions = selectedRegions(editor);
  SoundParams* sound = group.sound.get();
  if (!sound || sound == SoundParams::none()) return;
  editor.sounds().selectItem(sound, true);
  Editor::Edit edit(editor, {State::RegionMapping, State::SoundParams});
  editor.store([&] {
    // Applied in the same store call that clears the regions, so the engine never renders the
    // offsets twice or not at all.
    sound->applyOffsets(offsets);
    for (const auto& r : regions) {
      if (!r->offsets()) continue;
      r->setOffsets(nullptr);
      r->touch();
    }
  });
}

void setSoundOverride(SlotEditor& editor) {
  if (!editor.canEdit() || editor.regions().empty()) return;
  const OMEngine::SoundParameterOffsets offsets = leadSoundOverride(editor);
  if (offsets.isZero()) return;
  const std::vector<KVLib::Ref<Region>> regions = selectedRegions(editor);
  // Made before the lock: nothing below can fail.
  std::vector<std::unique_ptr<OMEngine::SoundParameterOffsets>> copies;
  // One copy per region, because setOffsets takes ownership of what it is given.
  for (std::size_t i = 0; i < regions.size(); ++i) copies.push_back(std::make_unique<OMEngine::SoundParameterOffsets>(offsets));
  Editor::Edit edit(editor, State::RegionMapping);
  editor.store([&] {
    for (std::size_t i = 0; i < regions.size(); ++i) {
      regions[i]->setOffsets(std::move(copies[i]));
      regions[i]->touch();
    }
  });
}

void resetFades(SlotEditor& editor) {
  if (editor.regions().empty()) return;
  const std::vector<KVLib::Ref<Region>> regions = selectedRegions(editor);
  Editor::Edit edit(editor, State::RegionMapping);
  // Passing a region its own bounds puts the fade corners back on them.
  editor.store([&] { for (const auto& r : regions) r->setBoundsAndFade(r->bounds()); });
}

void clearRootOverrides(SlotEditor& editor) {
  if (!editor.canEdit() || editor.regions().empty()) return;
  const std::vector<KVLib::Ref<Region>> regions = selectedRegions(editor);
  // Declared before the edit and so destroyed after it, which keeps the cursor up until the edit
  // has closed.
  Editor::WaitCursor wait(editor);
  Editor::Edit edit(editor, State::RegionMapping);
  editor.store([&] { for (const auto& r : regions) r->resetTuning(); });
}

} // namespace OM::Ui

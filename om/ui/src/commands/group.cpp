/*
 * Rewrites the group, region and sound lists of the program an editor shows. The commands first
 * collect refs or build new lists in locals, then open an Editor::Edit naming the states they
 * touch, and only then change the program, through editor.store, addGroup or Erase. Where Erase
 * removes groups, its take or prepare result goes on to reselect, because the selection works with
 * indices into a list that has just changed.
 */
#include <om/ui/commands/group.h>

#include <om/ui/core/adding.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>

#include <om/ui/commands/erase.h>

#include <om/model/group.h>
#include <om/model/program.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace OM::Ui {

namespace {

// The selected groups in ascending index order; std::out_of_range for an index past the list,
// before anything changed.
std::vector<KVLib::Ref<Group>> selectedGroups(SlotEditor& editor) {
  const Program::Groups& list = editor.program().groups;
  // Refs rather than indices, so the groups stay reachable while a command reorders or shortens
  // the list.
  std::vector<KVLib::Ref<Group>> out;
  for (std::size_t i : editor.groups().indices()) out.push_back(list.at(i));
  return out;
}

// With nothing selected group() yields the shared placeholder, which is recognised by its address.
bool groupSelected(SlotEditor& editor) { return &editor.group() != Group::none(); }

// Builds changed copies of the regions of the selected groups, then swaps them in and resets the
// group settings folded into them. The change callback still sees the group's old settings. The
// reset runs in the same hold as the swap, so no block applies a setting in both region and group.
template <class Change, class Reset> void bake(SlotEditor& editor, Change change, Reset reset) {
  if (!editor.canEdit() || !groupSelected(editor)) return;
  const std::vector<KVLib::Ref<Group>> groups = selectedGroups(editor);
  // Made before the lock: copying regions allocates.
  std::vector<Group::Regions> lists;
  // A throw while copying leaves the program as it was: no edit is open and no list has changed
  // yet.
  for (const auto& g : groups) {
    Group::Regions copies;
    for (const auto& r : g->regions) {
      auto copy = KVLib::makeRef<Region>(*r);
      change(*g, *copy);
      copies.push_back(std::move(copy));
    }
    lists.push_back(std::move(copies));
  }
  Editor::Edit edit(editor, {State::RegionList, State::GroupParams});
  editor.store([&] {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      // The old regions end up in lists and are let go when bake returns, after the store.
      groups[i]->regions.swap(lists[i]);
      reset(*groups[i]);
    }
  });
}

} // namespace

void bakePitch(SlotEditor& editor) {
  bake(
      editor,
      [](const Group& g, Region& r) {
        // The sum wraps modulo 256 instead of saturating: shift 100 with coarse 50 gives 150, kept
        // as -106. A result of -128, as from -100 and -28, becomes -127.
        std::int8_t shift = std::int8_t(std::uint8_t(r.shift[0]) + std::uint8_t(g.coarse));
        r.shift[0] = shift == -128 ? std::int8_t(-127) : shift;
        // Fine tuning saturates instead: 40 with a fine of 20 ends at 50, and the remaining 10 are
        // gone once fine is reset.
        r.tune[0] = std::int8_t(std::clamp(int(r.tune[0]) + int(g.fine), -50, 50));
      },
      [](Group& g) {
        g.coarse = 0;
        g.fine = 0;
      });
}

void bakeVolumePan(SlotEditor& editor) {
  bake(
      editor,
      [](const Group& g, Region& r) {
        // Volume multiplies and pan adds, hence the neutral values 1 and 0 in the reset. A volume
        // of 2 on a level of 40 gives 80, held at 64; pans of -0.7 and -0.5 end at -1.
        r.level[0] = std::clamp(g.volume * r.level[0], 0.0f, 64.0f);
        r.pan[0] = std::clamp(g.pan + r.pan[0], -1.0f, 1.0f);
      },
      [](Group& g) {
        g.volume = 1.0f;
        g.pan = 0.0f;
      });
}

void deleteUnusedSounds(SlotEditor& editor) {
  if (!editor.canEdit()) return;
  Program& program = editor.program();
  if (&program == Program::none() || program.soundShapes.empty()) return;
  Program::Shapes kept;
  for (const auto& shape : program.soundShapes)
    if (std::any_of(program.groups.begin(), program.groups.end(),
                    [&](const KVLib::Ref<Group>& g) { return g->sound.get() == shape.get(); }))
      kept.push_back(shape);
  // Equal sizes mean every shape is in use, so no edit is opened.
  if (kept.size() == program.soundShapes.size()) return;
  Editor::Edit edit(editor, State::SoundList);
  // The engine reaches the shapes through this list while it renders.
  editor.store([&] { program.soundShapes.swap(kept); });
}

void duplicateGroups(SlotEditor& editor) {
  if (!editor.canEdit() || !groupSelected(editor)) return;
  // Taken before the first addGroup, so the loop does not depend on a selection or list that
  // adding may alter.
  const std::vector<KVLib::Ref<Group>> groups = selectedGroups(editor);
  Editor::Edit edit(editor, State::GroupList);
  bool first = true;
  for (const auto& g : groups) {
    addGroup(editor, KVLib::makeRef<Group>(g->clone()), State::All, first);
    first = false;
  }
}

void deleteGroups(SlotEditor& editor) {
  if (!editor.canEdit() || editor.groups().empty()) return;
  Editor::Edit edit(editor, State::GroupList);
  // The engine walks the group list while it renders.
  Program::Groups& list = editor.program().groups;
  const Erase::Taken<Program::Groups> taken = Erase::take(editor, editor.groups(), list);
  Erase::reselect(editor.groups(), list, taken);
}

void deleteEmptyGroups(SlotEditor& editor) {
  if (!editor.canEdit()) return;
  Program& program = editor.program();
  if (&program == Program::none()) return;
  std::vector<std::size_t> empty;
  for (std::size_t i = 0; i < program.groups.size(); ++i)
    if (program.groups[i]->empty()) empty.push_back(i);
  if (empty.empty()) return;
  Editor::Edit edit(editor, State::GroupList);
  // Erase works on a selection, so the user's own is replaced by the empty groups. The return
  // above keeps it intact when there are none.
  SlotEditor::Groups& selection = editor.groups();
  selection.clear();
  for (std::size_t i : empty) selection.select(i, false);
  const Erase::Taken<Program::Groups> taken = Erase::take(editor, selection, program.groups);
  Erase::reselect(selection, program.groups, taken);
}

void deleteUnusedItems(SlotEditor& editor) {
  if (!editor.canEdit()) return;
  Editor::Edit all(editor, State::All);
  // Groups go first: a sound whose last user was an empty group is unused only after that group
  // has left.
  deleteEmptyGroups(editor);
  deleteUnusedSounds(editor);
}

bool hasOverlappingSelection(SlotEditor& editor) {
  const Program::Groups& list = editor.program().groups;
  // An index past the list is skipped here, whereas selectedGroups throws for it.
  for (std::size_t i : editor.groups().indices())
    if (i < list.size() && list[i]->hasOverlaps()) return true;
  return false;
}

void mergeGroups(SlotEditor& editor) {
  if (!editor.canEdit() || !groupSelected(editor)) return;
  SlotEditor::Groups& selection = editor.groups();
  const std::vector<KVLib::Ref<Group>> groups = selectedGroups(editor);
  KVLib::Ref<Group> lead(&editor.group());
  // The lead's regions come first, then those of the others in index order: 3 in the lead and 2
  // and 4 elsewhere make 9.
  Group::Regions merged = lead->regions;
  for (const auto& g : groups)
    if (g.get() != lead.get()) merged.insert(merged.end(), g->regions.begin(), g->regions.end());
  Editor::Edit edit(editor, {State::RegionList, State::GroupList});
  Program& program = editor.program();
  // The lead stays: only the others leave the list.
  selection.changeSelection(selection.indexOf(lead.get()), 4);
  Erase::Prepared<Program::Groups> out = Erase::prepare(selection, program.groups);
  // In one hold: no block plays the moved regions twice.
  editor.store([&] {
    lead->regions.swap(merged);
    out.swapInto(program.groups);
  });
  Erase::reselect(selection, program.groups, out.taken);
  selection.selectItem(lead.get(), true);
}

void separateOverlapping(SlotEditor& editor) {
  if (!editor.canEdit() || !groupSelected(editor) || &editor.program() == Program::none()) return;
  const std::vector<KVLib::Ref<Group>> groups = selectedGroups(editor);
  Editor::Edit edit(editor, {State::RegionList, State::GroupParams, State::GroupList});
  std::vector<KVLib::Ref<Group>> made;
  for (const auto& g : groups) {
    // Split on a copy over the same regions, so the live list changes in one store.
    Group work(*g);
    // Takes the split-off regions out of work and returns them in new groups; an empty result
    // leaves the live group untouched.
    std::vector<KVLib::Ref<Group>> split = work.splitOverlaps();
    if (split.empty()) continue;
    editor.store([&] { g->regions.swap(work.regions); });
    made.insert(made.end(), split.begin(), split.end());
  }
  bool first = true;
  // The new groups are added only after all selected groups have been split, so the indices read
  // at the start were still valid for them.
  for (auto& g : made) {
    addGroup(editor, std::move(g), State::All, first);
    first = false;
  }
}

} // namespace OM::Ui

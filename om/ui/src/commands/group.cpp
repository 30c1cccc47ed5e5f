#include <om/ui/commands/group.h>

#include <om/ui/core/adding.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

#include "commands/erase.h"

#include <om/model/group.h>
#include <om/model/program.h>

#include <algorithm>
#include <vector>

namespace OM::Ui {

namespace {

// The selected groups in ascending index order; std::out_of_range for an index past the list,
// before anything changed.
std::vector<KVLib::Ref<Group>> selectedGroups(SlotEditor& editor) {
  const Program::Groups& list = editor.program().groups;
  std::vector<KVLib::Ref<Group>> out;
  for (std::size_t i : editor.groups().indices()) out.push_back(list.at(i));
  return out;
}

bool groupSelected(SlotEditor& editor) { return &editor.group() != Group::none(); }

} // namespace

void deleteUnusedSounds(SlotEditor& editor) {
  if (!editor.canEdit()) return;
  Program& program = editor.program();
  if (&program == Program::none() || program.soundShapes.empty()) return;
  Program::Shapes kept;
  for (const auto& shape : program.soundShapes)
    if (std::any_of(program.groups.begin(), program.groups.end(),
                    [&](const KVLib::Ref<Group>& g) { return g->sound.get() == shape.get(); }))
      kept.push_back(shape);
  if (kept.size() == program.soundShapes.size()) return;
  Editor::Edit edit(editor, State::SoundList);
  // The engine reaches the shapes through this list while it renders.
  ProductLock lock(editor.root());
  program.soundShapes.swap(kept);
}

void duplicateGroups(SlotEditor& editor) {
  if (!editor.canEdit() || !groupSelected(editor)) return;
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
  ProductLock lock(editor.root());
  Erase::selected(editor.groups(), editor.program().groups);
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
  ProductLock lock(editor.root());
  SlotEditor::Groups& selection = editor.groups();
  selection.clear();
  for (std::size_t i : empty) selection.select(i, false);
  Erase::selected(selection, program.groups);
}

bool hasOverlappingSelection(SlotEditor& editor) {
  const Program::Groups& list = editor.program().groups;
  for (std::size_t i : editor.groups().indices())
    if (i < list.size() && list[i]->hasOverlaps()) return true;
  return false;
}

void mergeGroups(SlotEditor& editor) {
  if (!editor.canEdit() || !groupSelected(editor)) return;
  SlotEditor::Groups& selection = editor.groups();
  const std::vector<KVLib::Ref<Group>> groups = selectedGroups(editor);
  KVLib::Ref<Group> lead(&editor.group());
  Group::Regions merged = lead->regions;
  for (const auto& g : groups)
    if (g.get() != lead.get()) merged.insert(merged.end(), g->regions.begin(), g->regions.end());
  Editor::Edit edit(editor, {State::RegionList, State::GroupList});
  Program& program = editor.program();
  ProductLock lock(editor.root());
  lead->regions.swap(merged);
  selection.changeSelection(selection.indexOf(lead.get()), 4);
  Erase::selected(selection, program.groups);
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
    std::vector<KVLib::Ref<Group>> split = work.splitOverlaps();
    if (split.empty()) continue;
    {
      ProductLock lock(editor.root());
      g->regions.swap(work.regions);
    }
    made.insert(made.end(), split.begin(), split.end());
  }
  bool first = true;
  for (auto& g : made) {
    addGroup(editor, std::move(g), State::All, first);
    first = false;
  }
}

} // namespace OM::Ui

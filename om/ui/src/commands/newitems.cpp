/*
 * Creates programs, groups, sounds and regions, making the parents that a new item needs along the
 * way. newRegion relies on ensureSoundItems, which supplies a program, a sound and a group in that
 * order. The commands that can create several things open an edit over State::All first, and the
 * helpers they call open their own edits inside it. Missing programs and groups are recognised by
 * comparing addresses with the shared none() objects.
 */
#include <om/ui/commands/newitems.h>

#include <om/ui/core/adding.h>
#include <om/ui/core/sloteditor.h>

#include <om/ui/commands/erase.h>

#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>

#include <utility>
#include <vector>

namespace OM::Ui {

namespace {

std::string orDefault(const std::string& name, const char* fallback) { return name.empty() ? fallback : name; }

bool hasProgram(SlotEditor& editor) { return &editor.program() != Program::none(); }

} // namespace

void newProgram(Editor& editor, const std::string& name) {
  if (!editor.canEdit()) return;
  auto program = KVLib::makeRef<Program>();
  program->setName(orDefault(name, "New Program"));
  addProgram(editor, std::move(program));
}

// The slot version makes the program the slot's own through setProgram, where the overload above
// goes through addProgram.
void newProgram(SlotEditor& editor, const std::string& name) {
  if (!editor.canEdit()) return;
  auto program = KVLib::makeRef<Program>();
  program->setName(orDefault(name, "New Program"));
  setProgram(editor, std::move(program));
}

void newGroup(SlotEditor& editor, const std::string& name) {
  if (!editor.canEdit()) return;
  Editor::Edit all(editor, State::All);
  // Has to come before the reference below is taken, or the group would be built from the program
  // that is being replaced.
  if (!hasProgram(editor)) newProgram(editor, name);
  Program& program = editor.program();
  // The engine reads a group's sound while it renders: never a null one.
  auto group = KVLib::makeRef<Group>(program.soundShapes.empty() ? KVLib::Ref<SoundParams>(SoundParams::none())
                                                                 : KVLib::Ref<SoundParams>(program.soundShapes.back()));
  group->name = orDefault(name, "New Group");
  SlotEditor::Regions& selection = editor.regions();
  if (!selection.empty()) {
    Group& lead = editor.group();
    // References are collected before the removal, because the selected indices refer to the list
    // as it is now. A bad index throws here, while the old group still has its regions.
    std::vector<KVLib::Ref<Region>> moving;
    for (std::size_t i : selection.indices()) moving.push_back(lead.regions.at(i));
    {
      Editor::Edit list(editor, State::RegionList);
      const Erase::Taken<Group::Regions> taken = Erase::take(editor, selection, lead.regions);
      Erase::reselect(selection, lead.regions, taken);
    }
    // Not in the model yet: no lock needed.
    group->regions = std::move(moving);
  }
  // Joins the program after its regions have left the old group, so the engine does not find a
  // region in both.
  addGroup(editor, std::move(group), State::GroupList, true);
}

// Gives the sound a name not yet used in the program, appends it and assigns it to each selected
// group. The caller hands over a sound that is not in the model yet, which is why its name is set
// outside the store call.
void addSound(SlotEditor& editor, KVLib::Ref<SoundParams> sound) {
  Program& program = editor.program();
  std::string name = uniqueName(sound->name, program.soundShapes,
                                [](const KVLib::Ref<SoundParams>& s) -> const std::string& { return s->name; });
  std::vector<KVLib::Ref<Group>> groups;
  for (std::size_t i : editor.groups().indices()) groups.push_back(program.groups.at(i));
  Editor::Edit edit(editor, {State::SoundList, State::GroupParams});
  sound->name = std::move(name);
  {
    // The engine reaches shapes through the list and the groups while it renders.
    editor.store([&] {
      program.soundShapes.push_back(sound);
      for (const auto& g : groups) g->sound = sound;
    });
  }
  // Selected last, since the list must already contain the sound.
  editor.sounds().setListAndSelect(&program.soundShapes, sound.get());
}

void newSound(SlotEditor& editor, const std::string& name) {
  if (!editor.canEdit()) return;
  Editor::Edit all(editor, State::All);
  if (!hasProgram(editor)) newProgram(editor, name);
  // Checked again because newProgram may leave the slot without a program, and addSound would then
  // write into the shared none() object.
  if (!hasProgram(editor)) return;
  // The name argument goes to a newly made program, not to the sound.
  addSound(editor, KVLib::makeRef<SoundParams>("New Sound"));
}

void ensureSoundItems(SlotEditor& editor, const std::string& name) {
  if (!hasProgram(editor)) newProgram(editor, name);
  if (editor.program().soundShapes.empty() && editor.canEdit()) {
    Editor::Edit all(editor, State::All);
    if (!hasProgram(editor)) newProgram(editor);
    if (hasProgram(editor)) addSound(editor, KVLib::makeRef<SoundParams>("New Sound"));
  }
  // Comes after the sound was made: newGroup takes the last sound of the program, and would fall
  // back to SoundParams::none() without one.
  if (hasProgram(editor) && editor.program().groups.empty()) newGroup(editor, name);
}

void newRegion(SlotEditor& editor, const std::string& name) {
  if (!editor.canEdit()) return;
  Editor::Edit all(editor, State::All);
  ensureSoundItems(editor, name);
  // The program may have groups with none of them current; the first is then selected so that the
  // region has somewhere to go.
  if (&editor.group() == Group::none() && !editor.program().groups.empty()) editor.groups().selectAndNotify(0, true);
  if (&editor.group() == Group::none()) return;
  addRegion(editor, KVLib::makeRef<Region>(), State::RegionList, true);
}

} // namespace OM::Ui

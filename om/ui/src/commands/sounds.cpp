#include <om/ui/commands/sounds.h>

#include <om/ui/core/adding.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/undo/actions.h>
#include <om/ui/undo/copyitems.h>

#include <om/model/program.h>

#include <kvlib/core/uuid.h>

#include <algorithm>
#include <stdexcept>
#include <vector>
#include <utility>

namespace OM::Ui {

void addSound(SlotEditor& editor, KVLib::Ref<SoundParams> sound) {
  Program& program = editor.program();
  if (&program == Program::none()) throw std::invalid_argument("No program to add a sound to");
  std::string name = uniqueName(sound->name, program.soundShapes,
                                [](const KVLib::Ref<SoundParams>& s) -> const std::string& { return s->name; });
  Editor::Edit edit(editor, Editor::States{State::SoundList, State::GroupParams});
  sound->name = std::move(name);
  {
    ProductLock lock(editor.root());
    program.soundShapes.push_back(sound);
    for (std::size_t i : editor.groups().indices())
      if (i < program.groups.size()) program.groups[i]->sound = sound;
  }
  editor.sounds().setListAndSelectIndex(&program.soundShapes, program.soundShapes.size() - 1);
}

void newSound(SlotEditor& editor) {
  if (!editor.canEdit()) return;
  Editor::Edit all(editor, State::All);
  if (&editor.program() == Program::none()) {
    auto program = KVLib::makeRef<Program>();
    program->setName("New Program");
    setProgram(editor, std::move(program));
  }
  addSound(editor, KVLib::makeRef<SoundParams>("New Sound"));
}

void duplicateSound(SlotEditor& editor) {
  if (&editor.program() == Program::none()) return;
  auto copy = KVLib::makeRef<SoundParams>(editor.sound());
  copy->id = KVLib::UUID::create();
  addSound(editor, std::move(copy));
}

void deleteSound(SlotEditor& editor) {
  if (!editor.canEdit() || editor.sounds().empty()) return;
  Program& program = editor.program();
  const std::size_t at = editor.sounds().lead();
  if (at >= program.soundShapes.size()) return;
  KVLib::Ref<SoundParams> gone = program.soundShapes[at];
  KVLib::Ref<SoundParams> replacement(SoundParams::none());
  if (at + 1 < program.soundShapes.size()) replacement = program.soundShapes[at + 1];
  else if (at > 0) replacement = program.soundShapes[at - 1];
  std::vector<KVLib::Ref<Group>> players;
  for (const auto& g : program.groups)
    if (g->sound.get() == gone.get()) players.push_back(g);
  Editor::Edit edit(editor, State::SoundList);
  // The groups that played it, whether selected or not, come back with the undo step.
  addNew<CopyItems<GroupParamsImpl, KVLib::Ref<Group>>>(editor, editor, State::GroupParams, players.begin(), players.end());
  {
    ProductLock lock(editor.root());
    for (const auto& g : players) g->sound = replacement;
  }
  {
    ProductLock lock(editor.root());
    program.soundShapes.erase(program.soundShapes.begin() + std::ptrdiff_t(at));
  }
  editor.sounds().setListAndSelectIndex(&program.soundShapes, std::min(at, program.soundShapes.size() - 1));
  // The removed sound dies after the unlock.
  gone = nullptr;
}

} // namespace OM::Ui

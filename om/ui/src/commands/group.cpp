#include <om/ui/commands/group.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/group.h>
#include <om/model/program.h>

#include <algorithm>

namespace OM::Ui {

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

} // namespace OM::Ui

#include <om/ui/commands/slots.h>

#include <om/ui/core/adding.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/performance.h>
#include <om/model/program.h>

#include <algorithm>
#include <utility>

namespace OM::Ui {

void newProgram(SlotEditor& editor, const std::string& name) {
  if (!editor.canEdit()) return;
  auto program = KVLib::makeRef<Program>();
  program->setName(name.empty() ? std::string("New Program") : std::string(name));
  setProgram(editor, std::move(program));
}

void duplicateSlot(SlotEditor& editor) {
  if (!editor.canEdit() || editor.unit() < 0) return;
  addSlot(editor, KVLib::makeRef<ProgramSlot>(editor.slot()));
}

void deleteSlot(Editor& editor) {
  if (!editor.canEdit()) return;
  auto& selection = editor.impl().slotSelection();
  Performance& performance = editor.activePerformance();
  if (selection.empty() || &performance == Performance::none()) return;
  const std::size_t at = selection.lead();
  if (at >= performance.slots.size()) return;
  KVLib::Ref<ProgramSlot> gone = performance.slots[at];
  {
    Editor::Edit edit(editor, State::SlotList);
    {
      ProductLock lock(editor.root());
      performance.slots.erase(performance.slots.begin() + std::ptrdiff_t(at));
    }
    const std::size_t n = performance.slots.size();
    selection.setListAndSelectIndex(&performance.slots, n == 0 ? Editor::Impl::SlotSelection::none : std::min(at, n - 1));
  }
  // The slot is released after the unlock, and after its views went with the edit's end.
  gone = nullptr;
}

} // namespace OM::Ui

// What the slot editor's wave commands share: the selected waves of the bank's list (indices
// past the list select nothing), the lead wave, and a name no wave of the bank carries.
#pragma once

#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/program.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace OM::Ui::WaveSelection {

// After a removal from a selected list (waves, matrices): the previous lead when still inside,
// else the last index.
template <class Sel> void keepOneIndex(Sel& selection, std::size_t previousLead, std::size_t size) {
  if (size == 0)
    selection.clear();
  else
    selection.select(previousLead < size ? previousLead : size - 1, true);
}

// In ascending index order.
inline std::vector<KVLib::Ref<Wave>> waves(SlotEditor& editor) {
  std::vector<KVLib::Ref<Wave>> out;
  const auto& list = editor.editedBank().waves;
  for (std::size_t i : editor.waves().indices())
    if (i < list.size()) out.push_back(list[i]);
  return out;
}

inline std::unordered_set<const Wave*> set(SlotEditor& editor) {
  std::unordered_set<const Wave*> out;
  for (const KVLib::Ref<Wave>& w : waves(editor)) out.insert(w.get());
  return out;
}

// Null when nothing (or nothing in the list) is selected.
inline Wave* lead(SlotEditor& editor) {
  const auto& list = editor.editedBank().waves;
  const std::size_t i = editor.waves().lead();
  return editor.waves().empty() || i >= list.size() ? nullptr : list[i].get();
}

inline std::string freeName(SlotEditor& editor, const std::string& base) {
  return uniqueName(base, editor.editedBank().waves,
                    [](const KVLib::Ref<Wave>& w) -> const std::string& { return w->name(); });
}

inline bool isLoop(KVPlug::Wave::Segment::Mode m) noexcept {
  using Mode = KVPlug::Wave::Segment::Mode;
  return m == Mode::Forward || m == Mode::Backward || m == Mode::Bidirectional;
}

} // namespace OM::Ui::WaveSelection

// Erasing the selected entries of a list the audio thread reads (call it under the plug-in
// mutex): the entries go from the highest index down, then the entry now at the old lead
// position is selected alone, else the new last one, else nothing. The listeners hear of it
// once, with the selection's position from before.
#pragma once

#include <om/ui/core/selection.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OM::Ui::Erase {

// The number of entries removed; indices past the list are skipped. The generation is the one
// the selection was bound with.
template <class Sel, class List>
std::size_t selected(Sel& selection, List& list, std::uint64_t generation = 0) {
  if (selection.empty()) return 0;
  const std::size_t lead = selection.lead();
  const std::vector<std::size_t> indices(selection.indices().begin(), selection.indices().end());
  // The entries stay alive until the listeners have been told.
  List held;
  for (auto it = indices.rbegin(); it != indices.rend(); ++it)
    if (*it < list.size()) {
      held.push_back(list[*it]);
      list.erase(list.begin() + std::ptrdiff_t(*it));
    }
  if (held.empty()) return 0;
  const std::size_t n = list.size();
  selection.setListAndSelectIndex(&list, lead < n ? lead : n > 0 ? n - 1 : Sel::none, generation);
  return held.size();
}

} // namespace OM::Ui::Erase

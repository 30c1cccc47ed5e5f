// Erasing the selected entries of a list the audio thread reads, in two steps: take them out
// under the plug-in mutex (from the highest index down), then, after it is released, select the
// entry now at the old lead position alone, else the new last one, else nothing. The listeners
// hear of it once, with the selection's position from before, and never under the mutex.
#pragma once

#include <om/ui/core/selection.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OM::Ui::Erase {

// The entries taken out (kept alive until the listeners have been told) and the old lead.
template <class List> struct Taken {
  List entries;
  std::size_t lead = 0;
  std::size_t count() const noexcept { return entries.size(); }
};

// Under the plug-in mutex. Indices past the list are skipped.
template <class Sel, class List> Taken<List> take(const Sel& selection, List& list) {
  Taken<List> taken;
  if (selection.empty()) return taken;
  taken.lead = selection.lead();
  const std::vector<std::size_t> indices(selection.indices().begin(), selection.indices().end());
  for (auto it = indices.rbegin(); it != indices.rend(); ++it)
    if (*it < list.size()) {
      taken.entries.push_back(list[*it]);
      list.erase(list.begin() + std::ptrdiff_t(*it));
    }
  return taken;
}

// After the mutex is released; nothing when nothing was taken. The generation is the one the
// selection was bound with.
template <class Sel, class List>
void reselect(Sel& selection, const List& list, const Taken<List>& taken, std::uint64_t generation = 0) {
  if (taken.entries.empty()) return;
  const std::size_t n = list.size();
  selection.setListAndSelectIndex(&list, taken.lead < n ? taken.lead : n > 0 ? n - 1 : Sel::none, generation);
}

} // namespace OM::Ui::Erase

// Erasing the selected entries of a list the audio thread reads, in three steps: the list without
// them is made aside, then swapped in under the plug-in mutex, and after the mutex is released
// the old list goes and the selection takes the entry now at the old lead position alone, else
// the new last one, else nothing. The listeners hear of it once, with the selection's position
// from before, and never under the mutex.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/selection.h>
#include <om/ui/undo/mappings.h>

#include <om/model/wave.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace OM::Ui::Erase {

// The entries taken out (kept alive until the listeners have been told) and the old lead.
template <class List> struct Taken {
  List entries;
  std::size_t lead = 0;
  std::size_t count() const noexcept { return entries.size(); }
};

// The list without the selected entries, made outside the plug-in mutex, and what leaves it:
// swapInto exchanges it with the live list under the mutex (one hold may swap more beside it).
template <class List> struct Prepared {
  Taken<List> taken;
  List next;
  void swapInto(List& list) noexcept {
    if (!taken.entries.empty()) list.swap(next);
  }
};

// Indices past the list are skipped.
template <class Sel, class List> Prepared<List> prepare(const Sel& selection, const List& list) {
  Prepared<List> p;
  if (selection.empty()) return p;
  p.taken.lead = selection.lead();
  const std::vector<std::size_t> indices(selection.indices().begin(), selection.indices().end());
  for (auto it = indices.rbegin(); it != indices.rend(); ++it)
    if (*it < list.size()) p.taken.entries.push_back(list[*it]);
  if (p.taken.entries.empty()) return p;
  p.next.reserve(list.size() - p.taken.entries.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!selection.contains(i)) p.next.push_back(list[i]);
  return p;
}

// Prepares, swaps under the mutex, and releases the old list after it.
template <class Sel, class List> Taken<List> take(const Editor& editor, const Sel& selection, List& list) {
  Prepared<List> p = prepare(selection, list);
  if (!p.taken.entries.empty()) editor.store([&] { p.swapInto(list); });
  return std::move(p.taken);
}

// The entries `keep` accepts stay, the same way: the shorter list made before the mutex, the
// old one released after it. False when every entry stays.
template <class List, class Keep> bool keepOnly(const Editor& editor, List& list, Keep keep) {
  List next;
  next.reserve(list.size());
  for (const auto& e : list)
    if (keep(e)) next.push_back(e);
  if (next.size() == list.size()) return false;
  editor.store([&] { list.swap(next); });
  return true;
}

// After the mutex is released; nothing when nothing was taken. The generation is the one the
// selection was bound with.
template <class Sel, class List>
void reselect(Sel& selection, const List& list, const Taken<List>& taken, std::uint64_t generation = 0) {
  if (taken.entries.empty()) return;
  const std::size_t n = list.size();
  selection.setListAndSelectIndex(&list, taken.lead < n ? taken.lead : n > 0 ? n - 1 : Sel::none, generation);
}

// Deletes the selected entries of one of the bank's lists (waves, wave matrices): every mapping
// that plays one of them plays nothing from then on, one short hold each, recorded as one undo
// record, and what a mapping held (its source, its buffer) is released after its hold; then the
// list goes the way of take. The selection keeps the old lead position, else takes the new last
// entry, and is told once when something went.
template <class Sel, class List, class Plays>
void withMappings(Editor& editor, Sel& selection, List& list, Plays plays) {
  addMappingRecord(editor, collect_mappings(editor, plays));
  forEachMapping(collect_mappings(editor, plays), [&](Mapping& m) {
    const std::pair<Mapping::Source, KVLib::Ref<RangedWaveBuffer>> held{m.source(), m.buffer()};
    editor.store([&] { m.setWave(Wave::none()); });
  });
  const std::size_t previousLead = selection.lead();
  const Taken<List> taken = take(editor, selection, list);
  const std::size_t n = list.size();
  if (n == 0)
    selection.clear();
  else
    selection.select(previousLead < n ? previousLead : n - 1, true);
  if (taken.count() > 0) selection.notify(true);
}

} // namespace OM::Ui::Erase

// Every mapping of the bank that a command concerns, and the one undo record of
// their changes. A mapping lives in a region (of any group of any program) or
// in a wave-matrix cell; the commands that change waves find them all through
// collect_mappings, save them in CopyItems<Mapping, AnyMapping> ("Edit
// Mapping") and change them in place.
#pragma once

#include <om/ui/undo/copyitems.h>

#include <om/model/bank.h>
#include <om/model/program.h>
#include <om/ui/core/product.h>

#include <kvlib/core/rangeviews.h>

#include <variant>
#include <vector>

namespace OM::Ui {

// A region (counted) or a cell of a matrix (not counted: the bank holds the
// matrix).
using AnyMapping = std::variant<KVLib::Ref<Region>, CellAt>;

// The region's own mapping, or the resolved cell (std::out_of_range past the
// matrix).
Mapping& resolve(const AnyMapping& at);

// The regions (programs, groups, regions, in list order) and the cells
// (matrices in list order, cells in storage order) of the edited bank whose
// mapping the predicate accepts, as lazy views: each walk reads the model as it
// is then. Nothing may add or remove items during a walk.
template <class Pred> auto collect_mappings(Bank& bank, Pred pred) {
  using namespace KVLib;
  auto groups = flatten(transform(make_range(bank.programs), [](Ref<Program>& p) { return make_range(p->groups); }));
  auto regions = flatten(transform(groups, [](Ref<Group>& g) { return make_range(g->regions); }));
  auto cells = flatten(transform(make_range(bank.waveMatrices), [](Ref<WaveMatrix>& m) {
    WaveMatrix* matrix = m.get();
    const auto all = matrix->cells();
    return transform(positions(make_range(all.begin(), all.end())), [matrix, first = all.begin()](auto at) {
      const std::size_t i = std::size_t(at - first), n = matrix->columns();
      return CellAt{matrix, {std::uint8_t(i % n), std::uint8_t(i / n)}};
    });
  }));
  return std::pair{filter(regions, [pred](Ref<Region>& r) { return pred(static_cast<const Mapping&>(*r)); }),
                   filter(cells, [pred](CellAt c) { return pred(static_cast<const Mapping&>(resolve(c))); })};
}

template <class Pred> auto collect_mappings(Ombrix& plugin, Pred pred) { return collect_mappings(editedBank(plugin), pred); }
template <class Pred> auto collect_mappings(const Editor& editor, Pred pred) {
  return collect_mappings(editor.editedBank(), pred);
}

// Regions first, then cells, each once.
template <class Views> std::vector<AnyMapping> addresses(Views&& views) {
  std::vector<AnyMapping> out;
  for (auto it = views.first.begin(); !(it == views.first.end()); ++it) out.emplace_back(KVLib::Ref<Region>(*it));
  for (auto it = views.second.begin(); !(it == views.second.end()); ++it) out.emplace_back(CellAt(*it));
  return out;
}

// Calls f with each collected mapping, regions first, a region held while f
// runs.
template <class Views, class F> void forEachMapping(Views&& views, F f) {
  for (auto it = views.first.begin(); !(it == views.first.end()); ++it) {
    KVLib::Ref<Region> region = *it;
    f(static_cast<Mapping&>(*region));
  }
  for (auto it = views.second.begin(); !(it == views.second.end()); ++it) f(resolve(CellAt(*it)));
}

template <> struct ItemRule<Mapping, AnyMapping> : MappingRule<AnyMapping> {};

// A mapping that plays other data now: the voices of its wave stop.
template <> struct ItemCheck<Mapping, AnyMapping> {
  static void run(Ombrix& plugin, const std::vector<std::pair<AnyMapping, Mapping>>& items);
};

// Mappings live in regions and cells: their views hear of it, whatever state
// the record was made in.
template <> struct ItemNotify<Mapping, AnyMapping> {
  static void run(Editor& editor, State) {
    editor.notify(State::RegionMapping, EditorTags::editChange);
    editor.notify(State::CellMapping, EditorTags::editChange);
  }
};

using MappingRecord = CopyItems<Mapping, AnyMapping>;

// The record of the collected mappings, copied now, handed to the editor's
// batch.
template <class Views> void addMappingRecord(Editor& editor, Views&& views) {
  const std::vector<AnyMapping> at = addresses(views);
  addNew<MappingRecord>(editor, editor, State::All, at.begin(), at.end());
}

} // namespace OM::Ui

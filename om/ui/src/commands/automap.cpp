/*
 * Lets the user set the options of a generator in a dialog, runs it, and puts mapped regions in
 * place of the selected ones. The two run functions need at least one input and name the dialog
 * after the last. replaceSelectedRegions takes the mapper's result, changes the group inside
 * store, and only then touches the selection.
 */
#include <om/ui/commands/automap.h>

#include <om/ui/core/editor.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/windowservices.h>

#include <om/model/group.h>
#include <om/settings/settings.h>

#include <algorithm>
#include <utility>

namespace OM::Ui {

AutoMapResult runAutoMapper(Editor& editor, const std::vector<KVLib::Ref<Region>>& regions, AutoMapperOptions& options) {
  if (regions.empty()) return {};
  // The dialog edits a copy, so cancelling leaves the caller's options as they were; they are
  // written back only once confirmed.
  AutoMapperOptions working = options;
  const int octaveOffset = editor.settings().octaveOffset;
  if (!editor.window().editTokens(working, regions.back()->name())) return {};
  options = working;
  return AutoMapper(options, octaveOffset).map(regions);
}

std::vector<KVLib::Ref<WaveMatrix>> runMatrixGenerator(SlotEditor& editor, const std::vector<KVLib::Ref<Wave>>& waves,
                                                       MatrixGenOptions& options) {
  if (waves.empty()) return {};
  MatrixGenOptions working = options;
  if (!editor.window().editMatrixTokens(working, waves.back()->name())) return {};
  options = working;
  // The lead selected matrix, else none (the placeholder).
  return MatrixGenerator(options).generate(waves, &editor.matrix());
}

bool replaceSelectedRegions(SlotEditor& editor, const AutoMapResult& result) {
  if (result.regions.empty() || !editor.canEdit()) return false;
  // The name has its own undo record.
  Editor::Edit edit(editor, {State::RegionList, State::GroupParams, State::GroupName});
  Group& group = editor.group();
  SlotEditor::Regions& selection = editor.regions();
  const std::vector<std::size_t> taken(selection.indices().begin(), selection.indices().end());
  {
    editor.store([&] {
      // From the highest index down, so an erase never moves an entry still to go: with 1 and 3
      // taken, 3 goes first and 1 still names the same region.
      for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        if (*it < group.regions.size()) group.regions.erase(group.regions.begin() + std::ptrdiff_t(*it));
      group.regions.insert(group.regions.end(), result.regions.begin(), result.regions.end());
      if (result.name) group.name = *result.name;
    });
  }
  // Listeners hear of it after the mutex is released.
  bool first = true;
  // The first region found binds the selection to the list and is selected alone; the later ones
  // are added to it.
  for (const KVLib::Ref<Region>& r : result.regions) {
    auto at = std::find(group.regions.begin(), group.regions.end(), r);
    if (at == group.regions.end()) continue;
    const std::size_t i = std::size_t(at - group.regions.begin());
    if (std::exchange(first, false)) selection.setListAndSelectIndex(&group.regions, i);
    else selection.selectAndNotify(i, false);
  }
  return true;
}

} // namespace OM::Ui

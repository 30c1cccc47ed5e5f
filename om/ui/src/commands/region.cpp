#include <om/ui/commands/region.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/group.h>
#include <om/model/region.h>

#include <stdexcept>
#include <vector>

namespace OM::Ui {

void clearSoundOverride(SlotEditor& editor) {
  SlotEditor::Regions& selection = editor.regions();
  if (selection.empty()) return;
  Editor::Edit edit(editor, State::RegionMapping);
  const Group::Regions& list = editor.group().regions;
  std::vector<Region*> regions;
  for (std::size_t i : selection.indices()) regions.push_back(list.at(i).get());
  // The engine reads the offsets while it renders.
  ProductLock lock(editor.root());
  for (Region* region : regions) {
    if (!region->offsets()) continue;
    region->setOffsets(nullptr);
    region->touch();
  }
}

} // namespace OM::Ui

// The slot's program: the slot itself, the program, its groups with their names, colours,
// values and key switches, the groups' regions and the arpeggiator.
#include "rows.h"

#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

namespace OM::Ui::UndoRows {

namespace {

auto groups(SlotEditor& editor) { return selectedItems(editor.groups()); }

void programSlot(SlotEditor& editor, State state) {
  addItems<ProgramSlot>(editor, state, std::vector<KVLib::Ref<ProgramSlot>>{KVLib::Ref<ProgramSlot>(&editor.slot())});
}

void program(SlotEditor& editor, State state) { addItems<Program>(editor, state, selectedItems(editor.programs())); }

void groupParams(SlotEditor& editor, State state) { addItems<GroupParamsImpl>(editor, state, groups(editor)); }

void groupName(SlotEditor& editor, State state) { addItems<ItemName<Group>>(editor, state, groups(editor)); }

void groupColor(SlotEditor& editor, State state) {
  std::vector<KVUi::Color*> colours;
  for (const KVLib::Ref<Group>& g : groups(editor)) colours.push_back(&g->color);
  addItems<KVUi::Color>(editor, state, colours);
}

void keySwitch(SlotEditor& editor, State state) {
  addItems<KeySwitchValue>(editor, state, groups(editor));
  addItems<Region>(editor, state, selectedItems(editor.regions()));
  addItems<OMEngine::SoundParameters>(editor, state, selectedItems(editor.sounds()));
}

void regionMapping(SlotEditor& editor, State state) { addItems<Region>(editor, state, selectedItems(editor.regions())); }

void arpeggiator(SlotEditor& editor, State) { addNew<CopyArp>(editor, editor); }

void groupList(SlotEditor& editor, State state) {
  Program& p = editor.program();
  addList(editor, state, p.groups, p);
}

void regionList(SlotEditor& editor, State state) {
  Program& p = editor.program();
  for (std::size_t i : editor.groups().indices()) {
    Group& group = *p.groups.at(i);
    addList(editor, state, group.regions, group);
  }
}

const UndoRow rows[] = {
    {State::ProgramSlot, &programSlot},
    {State::Program, &program},
    {State::GroupParams, &groupParams},
    {State::GroupName, &groupName},
    {State::GroupColor, &groupColor},
    {State::KeySwitch, &keySwitch},
    {State::RegionMapping, &regionMapping},
    {State::Arpeggiator, &arpeggiator},
    {State::GroupList, &groupList},
    {State::RegionList, &regionList},
};

} // namespace

std::span<const UndoRow> program() { return rows; }

} // namespace OM::Ui::UndoRows

// The undo factories of the editor states: what an edit of each state may change is snapshot
// when the edit begins, one action at a time, each handed to the editor's batch as soon as it
// exists. The slot editor's factory covers one program's states from its selections, then the
// editor's covers the bank, the current performance and the settings.
#include <om/ui/undo/copyitems.h>
#include <om/ui/undo/copylist.h>
#include <om/ui/undo/snapshots.h>

#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/ui/core/product.h>

#include <stdexcept>
#include <vector>

namespace OM::Ui {

namespace {

// The selected items, ascending; std::out_of_range for an index past the list.
template <class Sel> auto selectedItems(const Sel& selection) {
  using Entry = typename Sel::Entry;
  std::vector<Entry> out;
  for (std::size_t i : selection.indices()) {
    if (!selection.list() || i >= selection.list()->size()) throw std::out_of_range("invalid vector subscript");
    out.push_back((*selection.list())[i]);
  }
  return out;
}

template <class T, class Acc> void addItems(Editor& editor, State state, const std::vector<Acc>& range) {
  addNew<CopyItems<T, Acc>>(editor, editor, state, range.begin(), range.end());
}

template <class Item, class Parent, class E> void addList(E& editor, State state, std::vector<Item>& list, Parent& parent) {
  addNew<CopyList<Item, Parent>>(editor, editor, state, list, parent);
}

// The editor's states: the bank, the current performance, the settings.
void editorUndo(Editor& editor, State state) {
  Ombrix& plugin = editor.plugin();
  Bank& bank = plugin.editedBank();
  switch (state) {
  case State::Performance:
    addItems<Performance>(editor, state, selectedItems(editor.impl().performanceSelection()));
    addNew<CopyMappings>(editor, editor);
    break;
  case State::AutomationMapping: addNew<CopyMappings>(editor, editor); break;
  case State::EffectParams: addNew<CopyEffectParams>(editor, editor); break;
  case State::PerformanceList:
    addList(editor, state, bank.performances, bank);
    addNew<SetParamAction<KVLib::Ref<Performance>>>(editor, "Active performance", plugin, &bank.currentPerformance,
                                                     bank.currentPerformance, State::SlotList);
    break;
  case State::SlotList:
    addList(editor, state, editor.activePerformance().slots, editor.activePerformance());
    addNew<CopyMappings>(editor, editor);
    break;
  case State::ProgramList:
    addList(editor, state, bank.programs, bank);
    addNew<CopyMappings>(editor, editor);
    break;
  case State::WaveList: addList(editor, state, bank.waves, bank); break;
  case State::MatrixList: addList(editor, state, bank.waveMatrices, bank); break;
  case State::Settings:
    addItems<SettingsBase>(editor, state, std::vector<SettingsBase*>{&editor.settings()});
    break;
  case State::BankParams: addItems<BankParams>(editor, state, std::vector<BankParams*>{&bank}); break;
  case State::AutoParams: {
    std::vector<float*> values;
    values.reserve(bank.automationOffsets.size());
    for (float& v : bank.automationOffsets) values.push_back(&v);
    addItems<float>(editor, state, values);
    break;
  }
  case State::ExternalControllers: {
    std::vector<XCtrl*> controls;
    controls.reserve(bank.xctrls.size());
    for (XCtrl& c : bank.xctrls) controls.push_back(&c);
    addItems<XCtrl>(editor, state, controls);
    break;
  }
  case State::Places: addList(editor, state, editor.settings().places, editor.settings()); break;
  default: break;
  }
}

template <class X> std::vector<KVLib::Ref<X>> refs(const std::vector<KVLib::Ref<X>>& items) { return items; }

// The slot editor's states: its program, from its selections.
void slotUndo(SlotEditor& editor, State state) {
  Program& program = editor.program();
  auto regionsAndSound = [&](State s) {
    addItems<Region>(editor, s, selectedItems(editor.regions()));
    addItems<OMEngine::SoundParameters>(editor, s, selectedItems(editor.sounds()));
  };
  auto groups = [&] { return selectedItems(editor.groups()); };
  switch (state) {
  case State::ProgramSlot:
    addItems<ProgramSlot>(editor, state, std::vector<KVLib::Ref<ProgramSlot>>{KVLib::Ref<ProgramSlot>(&editor.slot())});
    break;
  case State::Program: addItems<Program>(editor, state, selectedItems(editor.programs())); break;
  case State::GroupParams: addItems<GroupParamsImpl>(editor, state, groups()); break;
  case State::GroupName: addItems<ItemName<Group>>(editor, state, groups()); break;
  case State::GroupColor: {
    std::vector<KVUi::Color*> colours;
    for (const KVLib::Ref<Group>& g : groups()) colours.push_back(&g->color);
    addItems<KVUi::Color>(editor, state, colours);
    break;
  }
  case State::SoundParams: regionsAndSound(state); break;
  case State::SoundName: addItems<ItemName<SoundParams>>(editor, state, selectedItems(editor.sounds())); break;
  case State::SoundModulation:
  case State::ModEntry: {
    // Nothing selected: nothing can change, and the gesture goes on without a record.
    if (editor.sounds().empty()) break;
    SoundParams& shape = *program.soundShapes.at(editor.sounds().lead());
    if (state == State::SoundModulation) addNew<CopyModEntry>(editor, editor, state, shape);
    else if (!editor.modEntries().empty()) addNew<CopyModEntry>(editor, editor, state, shape, editor.modEntries().lead());
    break;
  }
  case State::KeySwitch:
    addItems<KeySwitchValue>(editor, state, groups());
    regionsAndSound(state);
    break;
  case State::RegionMapping: addItems<Region>(editor, state, selectedItems(editor.regions())); break;
  case State::WaveDataInfo:
  case State::WaveInfo: {
    std::vector<InfoWrapper> waves;
    for (const KVLib::Ref<Wave>& w : selectedItems(editor.waves())) waves.push_back({w});
    if (state == State::WaveDataInfo) addItems<KVPlug::Wave::DataInfo>(editor, state, waves);
    else addItems<KVPlug::Wave::Info>(editor, state, waves);
    break;
  }
  case State::Wave: addItems<Wave>(editor, state, selectedItems(editor.waves())); break;
  case State::Segment: {
    std::vector<SegmentAt> segments;
    auto* list = const_cast<std::vector<KVPlug::Wave::Segment>*>(editor.loops().list());
    for (std::size_t i : editor.loops().indices()) segments.push_back({list, i});
    addItems<KVPlug::Wave::Segment>(editor, state, segments);
    break;
  }
  case State::WaveMatrix: addItems<WaveMatrix>(editor, state, selectedItems(editor.matrices())); break;
  case State::CellMapping: {
    std::vector<CellAt> cells;
    auto* matrix = const_cast<WaveMatrix*>(editor.cells().matrix());
    for (const CellSelection::Cell& c : editor.cells().cells()) cells.push_back({matrix, {c.x, c.y}});
    addItems<Mapping>(editor, state, cells);
    break;
  }
  case State::Arpeggiator: addNew<CopyArp>(editor, editor); break;
  case State::GroupList: addList(editor, state, program.groups, program); break;
  case State::SoundList:
    addList(editor, state, program.soundShapes, program);
    addNew<CopyMappings>(editor, editor);
    break;
  case State::RegionList:
    for (std::size_t i : editor.groups().indices()) {
      Group& group = *program.groups.at(i);
      addList(editor, state, group.regions, group);
    }
    break;
  case State::SegmentList: {
    // No wave selected: nothing to record, the edit goes on.
    if (editor.waves().empty()) break;
    Wave& wave = *editor.plugin().editedBank().waves.at(editor.waves().lead());
    addList(editor, state, wave.info().loops, wave);
    break;
  }
  default: break;
  }
  editorUndo(editor, state);
}

// Installed when the undo layer is part of the program (our libraries are linked whole).
const bool installed = [] {
  Editor::installUndoFactories({&editorUndo, &slotUndo});
  return true;
}();

} // namespace

} // namespace OM::Ui

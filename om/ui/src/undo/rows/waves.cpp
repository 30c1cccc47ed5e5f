// The bank's waves: their data and file information, the waves themselves, their loops and the
// wave list.
#include "rows.h"

#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

namespace OM::Ui::UndoRows {

namespace {

void waveInfo(SlotEditor& editor, State state) {
  std::vector<InfoWrapper> waves;
  for (const KVLib::Ref<Wave>& w : selectedItems(editor.waves())) waves.push_back({w});
  if (state == State::WaveDataInfo) addItems<KVPlug::Wave::DataInfo>(editor, state, waves);
  else addItems<KVPlug::Wave::Info>(editor, state, waves);
}

void wave(SlotEditor& editor, State state) { addItems<Wave>(editor, state, selectedItems(editor.waves())); }

void segment(SlotEditor& editor, State state) {
  std::vector<SegmentAt> segments;
  auto* list = const_cast<std::vector<KVPlug::Wave::Segment>*>(editor.loops().list());
  for (std::size_t i : editor.loops().indices()) segments.push_back({list, i});
  addItems<KVPlug::Wave::Segment>(editor, state, segments);
}

// No wave selected: nothing to record, the edit goes on.
void segmentList(SlotEditor& editor, State state) {
  if (editor.waves().empty()) return;
  Wave& w = *editor.plugin().editedBank().waves.at(editor.waves().lead());
  addList(editor, state, w.info().loops, w);
}

void waveList(Editor& editor, State state) {
  Bank& bank = editor.plugin().editedBank();
  addList(editor, state, bank.waves, bank);
}

const UndoRow rows[] = {
    {State::WaveDataInfo, &waveInfo},
    {State::WaveInfo, &waveInfo},
    {State::Wave, &wave},
    {State::Segment, &segment},
    {State::SegmentList, &segmentList},
    {State::WaveList, nullptr, &waveList},
};

} // namespace

std::span<const UndoRow> waves() { return rows; }

} // namespace OM::Ui::UndoRows

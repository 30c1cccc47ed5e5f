// The table of the bank's waves: for the selected waves it edits the name, root key, fine tune,
// start and end (the slot editor clamps them into each wave; four buttons step them to the
// previous or next zero crossing, repeating while held), tempo and the optional key and velocity
// bounds, each gesture one undo step (the name as part of the waves, the rest as their data
// information). An empty "Lo K"
// (or any bound cell) removes the bounds, a bound typed into a wave without any first gives it
// the full range. The table state is saved under 'WLST'; saved, unchanged waves leave as files
// (WaveListTransferHandler). UI thread only; the slot editor outlives the list.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/tables/edittable.h>
#include <om/ui/tables/listpane.h>

#include <kvui/widgets/button.h>
#include <kvui/widgets/table.h>

#include <cstdint>
#include <memory>
#include <string>

namespace OM::Ui {

class WaveListModel;

class WaveList : public Tables::ListPane<WaveListModel> {
public:
  static constexpr int componentId = 0x574C5354;  // 'WLST'

  using WaveModel = WaveListModel;
  explicit WaveList(SlotEditor& editor);
  ~WaveList() override;

  static KVLib::Logger& logger();

private:
  static Parts build(SlotEditor& editor);
};

class WaveListModel : public StepEditTableModel<KVLib::Ref<Wave>, SlotEditor::Waves> {
  using Base = StepEditTableModel<KVLib::Ref<Wave>, SlotEditor::Waves>;

public:
  enum Col : std::uint64_t {
    Name, Root, Fine, StartBack, Start, StartForward, EndBack, End, EndForward, Tempo, LoKey, HiKey, LoVel, HiVel, Count
  };

  explicit WaveListModel(SlotEditor& editor);
  ~WaveListModel() override;

  bool isCellEditable(KVUi::TableCell cell) override;
  // Edits of the waves' information made elsewhere: every cell is read again.
  void onEditorEvent(std::uint64_t tag, State state) override;

  // A bound byte as the cells show it: -1 for a wave without bounds.
  enum Bound { LowKey, HighKey, LowVelocity, HighVelocity };
  static std::int8_t bound(const Wave& wave, Bound which);
  // Sets one bound of the wave (v -1 removes them all; a wave without bounds first gets 0..127
  // for keys and velocities), low never above high, no byte negative.
  static void setBound(Wave& wave, Bound which, std::int8_t v);
};

} // namespace OM::Ui

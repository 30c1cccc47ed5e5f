// The table of the current wave's segments (loops, plain ranges, slices) in the wave's order: for
// the selected segments it edits the name, the mode, start and end (the slot editor clamps them
// into the play range and each other; four buttons step them to the previous or next zero
// crossing, repeating while held), the cross-fade length (the lead loop only) and the repeat
// count, each gesture (a held button with all its repeats too) one undo step of the segments. Cross-fade and repeat
// belong to loops only: other rows show "--" there. The table state is saved under 'LLST'; loops
// are dragged, copied and pasted through LoopTransferHandler. UI thread only; the slot editor
// outlives the list.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/tables/edittable.h>
#include <om/ui/tables/listpane.h>

#include <kvplug/wave/types.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/table.h>

#include <memory>

namespace KVLib {
class Logger;
}

namespace OM::Ui {

class LoopListModel;

class LoopList : public Tables::ListPane<LoopListModel> {
public:
  static constexpr int componentId = 0x4C4C5354;  // 'LLST'

  using LoopModel = LoopListModel;
  explicit LoopList(SlotEditor& editor);
  ~LoopList() override;

  // "Loop List": the deferred edits' messages.
  static KVLib::Logger& logger();

private:
  static Parts build(SlotEditor& editor);
};

class LoopListModel : public StepEditTableModel<KVPlug::Wave::Segment, SlotEditor::Loops> {
  using Base = StepEditTableModel<KVPlug::Wave::Segment, SlotEditor::Loops>;

public:
  enum Col : std::uint64_t { Name, Mode, StartBack, Start, StartForward, EndBack, End, EndForward, XFade, Repeat, Count };

  explicit LoopListModel(SlotEditor& editor);
  ~LoopListModel() override;

  // Cross-fade and repeat only for loops; an index outside the segments throws std::out_of_range.
  bool isCellEditable(KVUi::TableCell cell) override;

  // The segment the cell editors show: the lead selected one, else an empty "None" segment.
  const KVPlug::Wave::Segment& leadSegment() const;
  static bool isLoop(const KVPlug::Wave::Segment& s) noexcept {
    using M = KVPlug::Wave::Segment::Mode;
    return s.mode == M::Forward || s.mode == M::Backward || s.mode == M::Bidirectional;
  }
  // "None" ... "PinnedSlice" to the mode; std::invalid_argument "Could not match input: <text>".
  static KVPlug::Wave::Segment::Mode modeFromText(const std::string& text);
};

} // namespace OM::Ui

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

#include <kvplug/wave/types.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/table.h>

#include <memory>

namespace KVLib {
class Logger;
}

namespace OM::Ui {

class LoopList : public KVUi::ScrollPane {
public:
  static constexpr int componentId = 0x4C4C5354;  // 'LLST'

  class LoopModel;
  explicit LoopList(SlotEditor& editor);
  ~LoopList() override;

  // "Loop List": the deferred edits' messages.
  static KVLib::Logger& logger();

  KVUi::Table& table() const noexcept { return *m_table; }
  const std::shared_ptr<LoopModel>& model() const noexcept { return m_model; }

private:
  struct Parts {
    std::shared_ptr<LoopModel> model;
    KVLib::Ref<KVUi::Table> table;
  };
  static Parts build(SlotEditor& editor);
  explicit LoopList(Parts parts);

  std::shared_ptr<LoopModel> m_model;
  KVLib::Ref<KVUi::Table> m_table;
};

class LoopList::LoopModel : public SlotEditTableModel<KVPlug::Wave::Segment, SlotEditor::Loops> {
  using Base = SlotEditTableModel<KVPlug::Wave::Segment, SlotEditor::Loops>;

public:
  enum Col : std::uint64_t { Name, Mode, StartBack, Start, StartForward, EndBack, End, EndForward, XFade, Repeat, Count };

  explicit LoopModel(SlotEditor& editor);
  ~LoopModel() override;

  // Cross-fade and repeat only for loops; an index outside the segments throws std::out_of_range.
  bool isCellEditable(KVUi::TableCell cell) override;
  bool shouldEdit(KVUi::Table& table, KVUi::TableCell cell, KVUi::ButtonState buttons) override;
  void prepareEditor(KVUi::Table& table, KVUi::TableCell cell, KVUi::Component& widget) override;
  static bool isStepColumn(std::uint64_t c) noexcept {
    return c == StartBack || c == StartForward || c == EndBack || c == EndForward;
  }
  KVLib::Ref<KVUi::Component> cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                            bool editing) override;

  // The segment the cell editors show: the lead selected one, else an empty "None" segment.
  const KVPlug::Wave::Segment& leadSegment() const;
  static bool isLoop(const KVPlug::Wave::Segment& s) noexcept {
    using M = KVPlug::Wave::Segment::Mode;
    return s.mode == M::Forward || s.mode == M::Backward || s.mode == M::Bidirectional;
  }
  // "None" ... "PinnedSlice" to the mode; std::invalid_argument "Could not match input: <text>".
  static KVPlug::Wave::Segment::Mode modeFromText(const std::string& text);


private:
  Tables::StepButtons m_buttons;
};

} // namespace OM::Ui

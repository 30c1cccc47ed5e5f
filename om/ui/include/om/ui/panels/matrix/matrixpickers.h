// The drop-downs that choose what the lead cell of the current matrix plays: its wave, from the
// bank's waves, and its play range, loop and release, from that wave's segments ("<none>" first).
// Unlike the other cell controls they write the lead cell only, each choice one undo step of
// the selected cells, under the plug-in mutex. They follow the cell selection and every change
// of the cells. UI thread only; the slot editor outlives them.
#pragma once

#include <om/ui/core/sloteditor.h>

#include <kvui/models/listmodel.h>

#include <array>
#include <memory>

namespace OM::Ui {

struct CellPickers {
  std::shared_ptr<KVUi::ListModel> waves;
  std::shared_ptr<KVUi::ListSelectionModel> wave;
  // One list per picker (they all list the lead cell's wave's segments): range, loop, release.
  std::array<std::shared_ptr<KVUi::ListModel>, 3> segments;
  std::array<std::shared_ptr<KVUi::ListSelectionModel>, 3> segment;
};

CellPickers makeCellPickers(SlotEditor& editor);

} // namespace OM::Ui

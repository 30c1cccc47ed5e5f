// The control panel of the wave-matrix page: the list of the bank's matrices above a grid of
// controls for the selected matrices' axes (source, curve, round-robin source) and the selected
// cells (the lead cell's thresholds; wave, play range, loop and release of the lead cell only;
// fine tune, attenuation, shift, tune, pan, playback mode and reverse of every selected cell).
// Matrix controls are enabled while a matrix is selected, cell controls while a cell is. Each
// gesture is one undo step of the selected matrices or cells. UI thread only; the slot editor
// outlives the panel.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/editing.h>
#include <om/ui/panels/matrix/matrixmodels.h>
#include <om/ui/panels/matrix/matrixpickers.h>

#include <om/model/wavematrix.h>

#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/list.h>

#include <memory>
#include <vector>

namespace OM::Ui {

class MatrixEditor : public KVUi::Panel, public WidgetController<WaveMatrix, SlotEditor> {
public:
  explicit MatrixEditor(SlotEditor& editor);
  ~MatrixEditor() override;

  KVUi::List& list() const noexcept { return *m_list; }
  KVUi::ChangeBinding<bool>& matrixBinding() noexcept { return *m_matrixOn; }
  KVUi::ChangeBinding<bool>& cellBinding() noexcept { return *m_cellOn; }

private:
  std::unique_ptr<KVUi::ChangeBinding<bool>> m_matrixOn, m_cellOn;
  KVLib::Ref<KVUi::List> m_list;
  CellModels m_cells;
  AxisModels m_x, m_y;
  CellPickers m_pickers;
};

} // namespace OM::Ui

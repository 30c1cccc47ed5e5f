// The value models of the wave-matrix controls that edit cells: the lead cell's column and row
// thresholds (re-read at every editor event, so a threshold dragged on the grid shows during the
// drag) and the cell parameters of every selected cell (attenuation on a cube-root slider, pan,
// shift, tune, fine tune, reverse). Each shows the lead cell and writes every selected cell in
// row order under the plug-in mutex; the panel's controller makes each gesture one undo step.
// UI thread only; the slot editor outlives the models.
#pragma once

#include <om/ui/core/selectionmodel.h>

#include <kvui/models/valuemodel.h>

#include <functional>
#include <memory>

namespace OM::Ui {

class SlotEditor;

struct CellModels {
  std::shared_ptr<KVUi::NumberModel> xThreshold, yThreshold;
  // The slider's integer view: gain 1 lies at 24997 of 0..100000.
  std::shared_ptr<KVUi::NumberModel> attenuation;
  std::shared_ptr<KVUi::NumberModel> pan, shift, tune, fine, reverse;
  // The root key, -1 (none) to 127, shown with "*" while the cell overrides its wave's root or
  // fine tune; writing keeps each cell's fine tune.
  std::shared_ptr<KVUi::NumberModel> root;
  // The playback mode, by position ("--", "RAM", "DFD", "WT").
  std::shared_ptr<KVUi::NumberModel> mode;
};

CellModels makeCellModels(SlotEditor& editor);

// The axis settings of the selected matrices: the lead matrix shown, each selected one written in
// index order; the curve modifier hands every selected matrix's curve reference to the function.
struct AxisModels {
  std::shared_ptr<KVUi::NumberModel> source, roundRobin;
  std::function<KVLib::Ref<OMEngine::ModCurve>&()> curve;
  std::function<void(const std::function<void(KVLib::Ref<OMEngine::ModCurve>&)>&)> modifyCurves;
};

// x: the column axis, else the row axis.
AxisModels makeAxisModels(SlotEditor& editor, bool x);

} // namespace OM::Ui

// Fixtures of the wave-matrix panels' tests: a slot editor over a one-program bank, matrices
// added to the bank, cells selected in order (the last one leads), controls found by tooltip, the
// generator's token dialog answered from a queue.
#pragma once

#include "paneltest.h"
#include "scripted.h"

#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/bank.h>
#include <om/presets/matrixgen.h>

#include <kvui/components/component.h>

#include <initializer_list>
#include <optional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace MatrixTest {

using Cell = OM::Ui::CellSelection::Cell;

template <class Base> class SlotFixture : public Base {
protected:
  // The program plays these waves; the slot editor edits its slot.
  void makeSlot(std::vector<std::string> waves = {"kick"}) {
    std::vector<ModelTest::Builder::RegionDesc> regions;
    for (auto& w : waves) regions.push_back({w, 0, 127});
    this->build.program({"P", {{"G", "S", regions}}});
    this->install(this->build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<OM::Ui::SlotEditor>(this->editor(), this->plugin->editedBank().currentPerformance->slots.at(0));
  }
  KVLib::Ref<OM::WaveMatrix> addMatrix(const ModelTest::Builder::MatrixDesc& desc) {
    auto m = this->build.matrix(desc);
    OM::Ui::ProductLock lock(this->editor().root());
    this->plugin->editedBank().addWaveMatrix(m);
    return m;
  }
  // The matrix selected alone, its cells the cell selection's.
  void edit(OM::WaveMatrix& m) {
    se->matrices().selectItem(&m, true);
    se->cells().setListAndNotify(&m);
  }
  void select(std::initializer_list<Cell> cells) {
    se->cells().clear();
    se->cells().notify(true);
    for (Cell c : cells) se->cells().selectAndNotify(c, false);
  }
  std::size_t steps() { return this->editor().undoQueue().undoActions().size(); }
  void TearDown() override {
    se.reset();
    Base::TearDown();
  }

  std::unique_ptr<OM::Ui::SlotEditor> se;
};

// Answers the matrix generator's token dialog with the queued choice (none cancels) and notes
// each example name it was shown.
struct Tokens : EditorTest::Scripted {
  bool editMatrixTokens(OM::MatrixGenOptions& options, const std::string& example) override {
    examples.push_back(example);
    if (!answer) return false;
    options = *answer;
    return true;
  }
  std::optional<OM::MatrixGenOptions> answer;
  std::vector<std::string> examples;
};

// The control whose tooltip is the text, anywhere below c; null when none.
inline KVUi::Component* byTooltip(KVUi::Component& c, const std::string& tip) {
  const auto& v = c.tooltipValue();
  if (const auto* s = std::get_if<std::string>(&v); s && *s == tip) return &c;
  for (const auto& child : c.children())
    if (KVUi::Component* found = byTooltip(*child, tip)) return found;
  return nullptr;
}

} // namespace MatrixTest

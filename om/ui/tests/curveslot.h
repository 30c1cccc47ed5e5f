// The curve tests' fixture: one program slot, its slot editor, and a sound that takes the slot's
// velocity curve, so every note start reads the slot's curve.
#pragma once

#include <om/ui/core/sloteditor.h>

#include "editortest.h"

#include <memory>

namespace CurveTest {

class SlotFixture : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    for (const auto& sound : program("P")->soundShapes) sound->velocityCurve = nullptr;
    install(build.bank({{"Perf", {{0, "P"}}}}));
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots[0]);
  }
  void TearDown() override {
    slot.reset();
    Fixture::TearDown();
  }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
};

} // namespace CurveTest

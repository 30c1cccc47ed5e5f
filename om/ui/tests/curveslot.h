// The curve tests' fixture: one program slot, its slot editor, and a sound that takes the slot's
// velocity curve, so every note start reads the slot's curve.
#pragma once

#include <om/ui/core/sloteditor.h>

#include "paneltest.h"

#include <memory>

namespace CurveTest {

// Over the plain editor fixture, or over the panel fixture where widgets are made.
template <class Base = EditorTest::Fixture> class SlotFixtureOn : public Base {
protected:
  using Base::build;
  using Base::editor;
  using Base::install;
  using Base::make;
  using Base::plugin;
  using Base::program;

  void SetUp() override {
    Base::SetUp();
    make();
    for (const auto& sound : program("P")->soundShapes) sound->velocityCurve = nullptr;
    install(build.bank({{"Perf", {{0, "P"}}}}));
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots[0]);
  }
  void TearDown() override {
    slot.reset();
    Base::TearDown();
  }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
};
using SlotFixture = SlotFixtureOn<>;

} // namespace CurveTest

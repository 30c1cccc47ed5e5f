// Helpers of the list and table tests: one gesture of a column's widget, a wave found by name, and
// the fixture of a list over the first slot's editor.
#pragma once

#include "paneltest.h"

#include <om/ui/core/sloteditor.h>

#include <om/model/bank.h>
#include <om/model/wave.h>

#include <kvui/models/value.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace EditorTest {

// One gesture of an editing widget, setting its model's value; the gesture ends also when the
// value is refused.
template <class W> void gesture(W& w, const KVUi::Value& v) {
  w.beginEdit();
  try {
    w.model()->setValue(v);
  } catch (...) {
    w.endEdit();
    throw;
  }
  w.endEdit();
}

inline OM::Wave& waveNamed(const OM::Bank& bank, const std::string& name) {
  for (auto& w : bank.waves)
    if (w->name() == name) return *w;
  throw std::out_of_range(name);
}

// SetUp installs the bank, calls makeSlotEditor, then makes the list of it.
template <class List> class SlotListFixture : public PanelFixture {
protected:
  void makeSlotEditor() {
    se = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
  }
  void TearDown() override {
    list = nullptr;
    se.reset();
    PanelFixture::TearDown();
  }
  auto& model() { return *list->model(); }
  OM::Wave& wave(const std::string& name) { return waveNamed(plugin->bank(), name); }

  std::unique_ptr<OM::Ui::SlotEditor> se;
  KVLib::Ref<List> list;
};

} // namespace EditorTest

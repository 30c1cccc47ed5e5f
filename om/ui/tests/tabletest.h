// Helpers of the list and table tests: one gesture of a column's widget, a wave found by name.
#pragma once

#include <om/model/bank.h>
#include <om/model/wave.h>

#include <kvui/models/value.h>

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

} // namespace EditorTest

/*
 * Makes the value models behind the matrix controls. The thresholds read and write the lead cell's
 * column or row through a getter and setter of their own; most other values pair small lambdas
 * over one mapping or one matrix with a selection. Ranged cell values are limited in their setters
 * before they are stored. The models refer to the editor and its selections, so the editor must
 * outlive them.
 */
#include <om/ui/panels/matrix/matrixmodels.h>

#include <om/ui/core/rootkeymodel.h>
#include <om/ui/core/sloteditor.h>

#include <kvlib/math/remap.h>
#include <kvplug/param/typed/catalogue.h>
#include <omengine/paramtypes.h>
#include <kvui/models/remapwrapper.h>

#include <algorithm>

namespace OM::Ui {

namespace {

namespace T = KVPlug::ParamTypes;

// The lead cell's column (x) or row threshold; 0 without a lead. A byte stored negative reads
// 127: the threshold is unsigned in the controls.
std::uint32_t leadThreshold(const CellSelection& cells, bool x) {
  const WaveMatrix* m = cells.matrix();
  if (cells.empty() || !m) return 0;
  const auto t = x ? m->columnThresholds() : m->rowThresholds();
  const std::size_t i = x ? cells.lead().x : cells.lead().y;
  if (i >= t.size()) return 0;
  return t[i] < 0 ? 127u : std::uint32_t(t[i]);
}

std::shared_ptr<KVUi::NumberModel> threshold(SlotEditor& editor, bool x) {
  CellSelection& cells = editor.cells();
  auto get = [&cells, x] { return leadThreshold(cells, x); };
  auto set = [&editor, &cells, x](std::uint32_t value) {
    // The selection hands out a const matrix, and this cast is what permits the edit. Without a
    // selected cell the call does nothing, whereas a lead outside the matrix throws.
    auto* m = const_cast<WaveMatrix*>(cells.matrix());
    if (cells.empty() || !m) return;
    const std::size_t i = x ? cells.lead().x : cells.lead().y;
    if (i >= (x ? m->columns() : m->rows())) throw std::out_of_range("invalid vector subscript");
    // Limited while still unsigned: 200 becomes 127, where a direct cast to int8_t would give -56.
    const auto v = std::int8_t(std::min<std::uint32_t>(value, 127));
    editor.store([&] {
      if (x) m->setColumnThreshold(i, v);
      else m->setRowThreshold(i, v);
    });
  };
  using Wrapper = KVUi::get_set_wrapper<decltype(get), decltype(set)>;
  using Model = SModel<KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<T::PlainU32_0_127, Wrapper>>, CellSelection>;
  // Every editor event: a drag on the grid shows while it runs.
  return std::make_shared<Model>(editor, Trigger::StateEvents, cells, Wrapper{std::move(get), std::move(set)});
}

} // namespace

CellModels makeCellModels(SlotEditor& editor) {
  CellModels m;
  m.xThreshold = threshold(editor, true);
  m.yThreshold = threshold(editor, false);
  auto& cells = editor.cells();
  auto gain = make_selection_model<T::Gain_0_64_d1>(
      editor, Trigger::Poll, cells, [](const Mapping& c) { return c.level[0]; },
      [](Mapping& c, float v) { c.level[0] = std::clamp(v, 0.0f, 64.0f); });
  // The control works on the remapped value, while the cell keeps the plain gain from 0 to 64.
  m.attenuation = KVUi::remapped<KVLib::Math::RemapExpFixed<3>>(gain);
  m.pan = make_selection_model<T::Level_m1_1>(
      editor, Trigger::Poll, cells, [](const Mapping& c) { return c.pan[0]; },
      [](Mapping& c, float v) { c.pan[0] = std::clamp(v, -1.0f, 1.0f); });
  m.shift = make_selection_model<T::Velocity_m127_127>(
      editor, Trigger::Poll, cells, [](const Mapping& c) { return c.shift[0]; },
      [](Mapping& c, std::int8_t v) { c.shift[0] = std::max<std::int8_t>(v, -127); });
  m.tune = make_selection_model<T::Velocity_m50_50>(
      editor, Trigger::Poll, cells, [](const Mapping& c) { return c.tune[0]; },
      [](Mapping& c, std::int8_t v) { c.tune[0] = std::clamp<std::int8_t>(v, -50, 50); });
  m.fine = make_selection_model<T::Velocity_m50_50>(
      editor, Trigger::Poll, cells, [](const Mapping& c) { return c.fine(); },
      [](Mapping& c, std::int8_t v) { c.setFine(std::clamp<std::int8_t>(v, -50, 50)); });
  m.root = makeRootKeyModel(editor);
  auto wrapper = wrap_selection(
      editor, cells, [](const Mapping& c) { return std::int64_t(c.isReversed() ? 1 : 0); },
      [](Mapping& c, std::int64_t v) { c.setReverse(v != 0); });
  using Reverse = SModel<KVPlug::PollingValueModel<KVUi::NumberModelImpl<decltype(wrapper)>>, CellSelection>;
  // The flag travels as a number from 0 to 1, and any non-zero value written sets reverse.
  m.reverse = std::make_shared<Reverse>(editor, Trigger::Poll, cells, std::move(wrapper), 0, 1);
  using ModeParam = KVPlug::EnumParam<KVLib::enum_sequence<Mapping::Mode, 4>>;
  m.mode = make_selection_model<ModeParam>(
      editor, Trigger::Poll, cells, [](const Mapping& c) { return c.mode(); },
      [](Mapping& c, Mapping::Mode v) { c.setMode(v); });
  return m;
}

AxisModels makeAxisModels(SlotEditor& editor, bool x) {
  using Axis = WaveMatrix::Axis;
  // The axis is picked once as a member pointer, so x and y share the lambdas below and each
  // matrix resolves it for itself.
  Axis WaveMatrix::*axis = x ? &WaveMatrix::xAxis : &WaveMatrix::yAxis;
  auto& matrices = editor.matrices();
  AxisModels m;
  m.source = make_selection_model<OMEngine::ParamTypes::ModSource>(
      editor, Trigger::Poll, matrices, [axis](const WaveMatrix& w) { return (w.*axis).source; },
      [axis](WaveMatrix& w, OMEngine::Modulation::Source v) {
        (w.*axis).source = v;
        // The field is written directly, so touch() has to tell the matrix about the change.
        w.touch();
      });
  m.roundRobin = make_selection_model<OMEngine::ParamTypes::RoundRobinSource>(
      editor, Trigger::Poll, matrices, [axis](const WaveMatrix& w) { return (w.*axis).roundRobinSource; },
      [axis](WaveMatrix& w, OMEngine::RRSource v) {
        (w.*axis).roundRobinSource = v;
        w.touch();
      });
  // Looks up the matrix at each call and so follows the selection. The explicit reference return
  // matters: without it the lambda would return a copy, and a curve assigned through it would not
  // reach the matrix.
  m.curve = [&editor, axis]() -> KVLib::Ref<OMEngine::ModCurve>& {
    WaveMatrix& w = editor.matrix();
    return (w.*axis).curve;
  };
  m.modifyCurves = [&editor, axis](const std::function<void(KVLib::Ref<OMEngine::ModCurve>&)>& f) {
    // Checked up front, so an empty function throws even with nothing selected.
    if (!f) throw std::bad_function_call();
    auto& selection = editor.matrices();
    for (std::size_t i : selection.indices()) {
      // Checked for each matrix in turn, so a bad index throws after f has already run on the ones
      // before it.
      if (!selection.list() || i >= selection.list()->size()) throw std::out_of_range("invalid vector subscript");
      f(((*selection.list())[i].get()->*axis).curve);
    }
  };
  return m;
}

} // namespace OM::Ui

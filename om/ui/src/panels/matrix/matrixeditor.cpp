/*
 * Builds the panel for editing a slot's wave matrices: a scrolling matrix list, then a grid of
 * labelled controls for the two axes and the selected cells. The constructor makes the models and
 * pickers first, since the controls are built on them, then adds the controls row by row through
 * local helpers. Two change bindings follow the matrix and the cell selection and enable the
 * controls that depend on each.
 */
#include <om/ui/panels/matrix/matrixeditor.h>

#include <om/ui/panels/matrix/matrixlist.h>
#include <om/ui/widgets/curvebutton.h>
#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/midieditor.h>

#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/textslider.h>
#include <omengine/modulation.h>
#include <omengine/ui/modsourcemenu.h>

#include <any>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {
// Packs four characters into an int with the first in the highest byte: "MTRL" gives 0x4D54524C.
// The parameter takes only arrays of five, so a literal of another length does not compile. Going
// through uint8_t keeps a negative char from spreading its sign over the other bytes.
constexpr int packedId(const char (&s)[5]) {
  return int(std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
             std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3])));
}
} // namespace

MatrixEditor::MatrixEditor(SlotEditor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5.0, 5.0)), 2), WidgetController(editor),
      m_cells(makeCellModels(editor)), m_x(makeAxisModels(editor, true)), m_y(makeAxisModels(editor, false)),
      m_pickers(makeCellPickers(editor)) {
  addStyleClass("matrix-editor");
  SlotEditor* ed = &editor;
  // True while at least one matrix is selected. The binding captures a pointer to the editor, so
  // the editor must outlive this panel.
  m_matrixOn = std::make_unique<KVUi::ChangeBinding<bool>>([ed] { return !ed->matrices().empty(); });
  m_matrixOn->on(editor.matrices().listeners());
  // The cell controls need a real matrix as well as a selected cell, so null and none() both count
  // as off.
  m_cellOn = std::make_unique<KVUi::ChangeBinding<bool>>(
      [ed] { return ed->cells().matrix() && ed->cells().matrix() != WaveMatrix::none() && !ed->cells().empty(); });
  m_cellOn->on(editor.cells().listeners());

  m_list = makeMatrixList(editor);
  auto pane = KVLib::makeRef<KVUi::ScrollPane>(m_list, 2);
  // Differs from the id that makeMatrixList() gives the list, so the saved view states of pane and
  // list can be told apart.
  pane->setComponentId(packedId("MTRL"));
  pane->setSavesViewState(true);
  insert(pane, std::any(), nullptr, true);

  auto grid = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5.0, 5.0)), 3);
  using Cell = KVUi::GridBagContraints;
  // The grid is used as six columns: controls spanning 2 stand three to a row, and the axis titles
  // span all 6.
  auto at = [](int x, int y, int w) { return std::any(Cell{}.at(x, y).span(w, 1)); };
  auto label = [&](const char* text, int x, int y, int w) {
    grid->insert(KVLib::makeRef<KVUi::Label>(std::string(text), 0, 0), at(x, y, w), nullptr, true);
  };
  // Placed at a cell, or (no cell) after the one before it; given its looks and enabling.
  auto place = [&](auto control, std::any cell, const char* styleId, const char* tip, KVUi::ChangeBinding<bool>& on,
                   std::optional<State> state) {
    // The pointer is taken before the move, after which control may be empty; the grid's reference
    // keeps the widget alive for the calls below.
    auto* w = control.get();
    grid->insert(KVLib::Ref<KVUi::Component>(std::move(control)), std::move(cell), nullptr, true);
    if (styleId) w->setStyleId(styleId);
    if (tip) w->setTooltip(KVUi::Component::Tooltip(tip));
    on.bindSetter(*w, KVUi::ChangeBinding<bool>::enabling());
    if (state) watch(*w, *state);
    return w;
  };
  auto& matrixOn = *m_matrixOn;
  auto& cellOn = *m_cellOn;

  auto axis = [&](const AxisModels& m, int row, const char* title, const char* src, const char* srcTip,
                  const char* curveTip, const char* rr) {
    label(title, 0, row, 6);
    auto menu = KVLib::makeRef<OMEngine::Ui::ModSourceMenu>(m.source, 0, 0);
    // Neither axis can follow the tempo ratio.
    if (auto item = menu->findItem(KVUi::Value(OMEngine::Modulation::Source(20)), false)) menu->remove(item.get());
    // The menu takes columns 0 to 3 of its row. The curve button and round robin menu carry no
    // cell, so they must be added straight after it, in this order.
    place(menu, at(0, row + 1, 4), src, srcTip, matrixOn, State::WaveMatrix);
    place(KVLib::makeRef<ModCurveButton<WaveMatrix>>(editor, m.curve, m.modifyCurves, false), std::any(), nullptr,
          curveTip, matrixOn, std::nullopt);
    place(KVLib::makeRef<RRSourceMenu>(m.roundRobin, editor, 0), std::any(), rr, "Round robin source", matrixOn,
          State::WaveMatrix);
  };
  axis(m_x, 0, "X source", "x-source", "Matrix x-axis source", "X axis modulation curve", "x-rr-src");
  axis(m_y, 2, "Y source", "y-source", "Matrix y-axis source", "Y axis modulation curve", "y-rr-src");

  label("Cell", 0, 4, 2);
  auto slider = [&](const std::shared_ptr<KVUi::NumberModel>& m, std::uint32_t flags, std::any cell, const char* id,
                    const char* tip, State state) {
    place(KVLib::makeRef<KVUi::TextSlider>(m, 0, KVUi::StyleFlags{flags}), std::move(cell), id, tip, cellOn, state);
  };
  slider(m_cells.xThreshold, 0x1000000, at(2, 4, 2), "x-threshold", "X-axis threshold", State::WaveMatrix);
  slider(m_cells.yThreshold, 0x1000000, at(4, 4, 2), "y-threshold", "y-axis threshold", State::WaveMatrix);

  // The pickers open their own steps.
  place(KVLib::makeRef<KVUi::Dropdown>(m_pickers.waves, m_pickers.wave, nullptr, 0, KVUi::StyleFlags{0x10000}),
        at(0, 5, 6), "wave", "Cell Wave", cellOn, std::nullopt);
  label("Rng.", 0, 6, 2);
  label("Loop", 2, 6, 2);
  label("Rel.", 4, 6, 2);
  // k = 0, 1, 2 gives columns 0, 2 and 4, so the order of m_pickers.segments has to match the
  // three labels above.
  for (int k = 0; k < 3; ++k)
    place(KVLib::makeRef<KVUi::Dropdown>(m_pickers.segments[std::size_t(k)], m_pickers.segment[std::size_t(k)],
                                         nullptr, 4, KVUi::StyleFlags{0x10000}),
          at(2 * k, 7, 2), nullptr, nullptr, cellOn, std::nullopt);

  label("Root", 0, 8, 2);
  label("Fine", 2, 8, 2);
  label("Att.", 4, 8, 2);
  place(KVLib::makeRef<MidiEditor>(editor, m_cells.root, 0, 0x4000), at(0, 9, 2), "cell-root", "Cell root override",
        cellOn, State::CellMapping);
  place(KVLib::makeRef<MidiEditor>(editor, m_cells.fine, 0, 0x4000, MidiEditor::Field::Velocity), at(2, 9, 2),
        "cell-root", "Cell fine tune override", cellOn, State::CellMapping);
  slider(m_cells.attenuation, 0x4000, at(4, 9, 2), "cell-attenuation", "Cell attenuation", State::CellMapping);

  label("Shift", 0, 10, 2);
  label("Tune", 2, 10, 2);
  label("Pan", 4, 10, 2);
  slider(m_cells.shift, 0x4000, at(0, 11, 2), "cell-shift", "Cell shift", State::CellMapping);
  slider(m_cells.tune, 0x4000, at(2, 11, 2), "cell-tune", "Cell tune", State::CellMapping);
  slider(m_cells.pan, 0x4000, at(4, 11, 2), "cell-pan", "Cell pan", State::CellMapping);

  label("Mode", 0, 12, 2);
  // The playback modes by position.
  std::vector<KVUi::Value> modes;
  // One name for each of the four values the mode model covers. The chosen row stands for the
  // mode, so reordering the names would store a different mode.
  for (const char* name : {"--", "RAM", "DFD", "WT"}) modes.emplace_back(std::string(name));
  place(KVLib::makeRef<KVUi::Dropdown>(std::make_shared<KVUi::ListModelAdaptor<KVUi::Value>>(modes),
                                       std::make_shared<KVUi::ListSelectionModelAdaptor>(m_cells.mode), nullptr, 4,
                                       KVUi::StyleFlags{0x10000}),
        at(2, 12, 2), "cell-mode", "Playback mode", cellOn, State::CellMapping);
  place(KVLib::makeRef<KVUi::Checkbox>(m_cells.reverse, std::string("Rev."), 0, KVUi::StyleFlags{}), at(4, 12, 2),
        "cell-reverse", "Reverse playback", cellOn, State::CellMapping);

  insert(grid, std::any(), nullptr, true);
  // The bindings otherwise act on selection changes, so this first run sets the enabled state for
  // the selection that exists now. It must follow the last place() call.
  m_matrixOn->update();
  m_cellOn->update();
}

MatrixEditor::~MatrixEditor() {
  // This body runs before the members and the base panel are destroyed, so no selection event can
  // reach a setter whose control is gone.
  m_cellOn.reset();
  m_matrixOn.reset();
}

} // namespace OM::Ui

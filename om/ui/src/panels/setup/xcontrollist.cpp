/*
 * Shows the bank's sixteen external controllers as a table and lets the user change their MIDI
 * controller and bias. Cells are drawn from the bank's entries, while the cell editors read the
 * current row of the selection. Writes take another path: they go through setExternalControllers()
 * and reach all selected rows at once. The model is its own selection, and the columns keep a
 * reference to that part of it.
 */
#include <om/ui/panels/setup/xcontrollist.h>
#include <om/ui/panels/setup/lists.h>

#include <om/ui/core/setupvalues.h>
#include <om/settings/settings.h>
#include <om/ui/widgets/menus.h>

#include <kvplug/midi/controllers.h>
#include <kvplug/uix/parammodel.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace OM::Ui::SetupPanel {

namespace {

using Model = XControlList::XControlModel;
using Column = EditTableModel<Editor, XCtrl>::Column;
using CtrlValue = KVPlug::Uix::TypedValue<Model::Controller>;
using BiasValue = KVPlug::Uix::TypedValue<Model::Bias>;

// The rows are written only through setExternalControllers: the table's own writes are ignored.
std::array<XCtrl, 16>& entries(Editor& editor) { return const_cast<Bank&>(editor.bank()).xctrls; }

// Negative offsets are shown as 0, so -1 reads 0 and 5 stays 5. The stored value is not changed by
// showing it.
std::int8_t shownBias(std::int8_t b) noexcept { return b < 0 ? std::int8_t(0) : b; }

using Selection = KVUi::ListSelectionT<>;

// The columns are made while the model's table part is being built: they reach the editor and
// the selection (built first), never the model itself.
std::size_t currentOf(const Selection& sel) { return currentRow(sel, Model::rows); }

// Reads one row but writes many: get() takes the current row, set() changes every selected one.
// With rows 2, 5 and 7 selected, a new controller goes to all three, and the empty bias argument
// leaves their offsets alone.
struct ControllerWrapper {
  Editor* editor;
  const Selection* sel;
  Midi::Ctrl get() const { return Midi::Ctrl(entries(*editor).at(currentOf(*sel)).ctrl); }
  void set(Midi::Ctrl c) const {
    setExternalControllers(*editor, sel->selectedIndices(), std::uint8_t(c), std::nullopt);
  }
};
// The counterpart for the bias, which leaves the controller numbers alone. get() applies the same
// limit as the cells, so editor and cell show the same number.
struct BiasWrapper {
  Editor* editor;
  const Selection* sel;
  std::int8_t get() const { return shownBias(entries(*editor).at(currentOf(*sel)).offset); }
  void set(std::int8_t bias) const {
    setExternalControllers(*editor, sel->selectedIndices(), std::nullopt, bias);
  }
};

// Brings the editor's text in line with its model. A text field without a model is emptied, and
// other kinds of component are left as they are.
void showText(KVUi::Table&, KVUi::Component& c) {
  if (auto* f = dynamic_cast<KVUi::TextField*>(&c)) f->setText(f->model() ? f->model()->value().toString() : std::string());
  if (auto* s = dynamic_cast<KVUi::TextSlider*>(&c)) s->setText(s->displayText());
}

// Builds a comparator that unpacks both cells as V and compares their keys, so V must be the type
// the column puts in its cells.
template <class V, class F> Tables::Comparator by(F key) {
  return [key](const KVUi::Value& a, const KVUi::Value& b) { return key(a.as<V>()) < key(b.as<V>()); };
}

std::vector<Column> controlColumns(Editor& editor, const Selection& sel) {
  std::vector<Column> cols;
  // The setter does nothing, so text entered in the index field changes no entry.
  auto index = KVLib::makeRef<KVUi::TextField>(
      std::make_shared<Tables::RowsModel>([&sel] { return KVUi::Value(std::to_string(currentOf(sel))); },
                                          [](const KVUi::Value&) {}, KVUi::Value(std::string())),
      0, 0);
  // The index is worked out from the row's address: the fourth entry lies 3 past the start and
  // shows 3. This holds only for a reference into the bank's own array, not for a copy of a row.
  cols.push_back(Model::column(
      KVUi::Value(std::string("XCtrl")),
      [&editor](const XCtrl& row) { return KVUi::Value(std::to_string(&row - entries(editor).data())); }, index,
      State::ExternalControllers, by<std::string>([](const std::string& s) { return s; }), showText));
  auto menu = KVLib::makeRef<MidiCCMenu>(
      std::make_shared<KVPlug::Uix::ParamModel<Model::Controller, ControllerWrapper>>(ControllerWrapper{&editor, &sel}),
      editor.midiSelect(), 0, 0);
  // Sorted by controller number, not by name, so 7 comes before 10 whatever they are called.
  cols.push_back(Model::column(KVUi::Value(std::string("Midi Control")),
                               [](const XCtrl& row) { return KVUi::Value(CtrlValue{Midi::Ctrl(row.ctrl)}); }, menu,
                               State::ExternalControllers,
                               by<CtrlValue>([](const CtrlValue& v) { return std::uint8_t(v.value); })));
  auto slider = KVLib::makeRef<KVUi::TextSlider>(
      std::make_shared<KVPlug::Uix::ParamModel<Model::Bias, BiasWrapper>>(BiasWrapper{&editor, &sel}), 0,
      KVUi::StyleFlags{0x4000});
  cols.push_back(Model::column(KVUi::Value(std::string("Bias")),
                               [](const XCtrl& row) { return KVUi::Value(BiasValue{shownBias(row.offset)}); }, slider,
                               State::ExternalControllers, by<BiasValue>([](const BiasValue& v) { return v.value; }),
                               showText));
  return cols;
}

} // namespace

// The columns refer to this object's selection part, which belongs to the same model and so lasts
// as long as they do.
Model::XControlListModel(Editor& editor)
    : Base(editor, listLogger(), controlColumns(editor, static_cast<const Selection&>(*this)), State::ExternalControllers, State::ExternalControllers),
      m_cellLabel(KVLib::makeRef<KVUi::Label>(std::string(), 0, 0)) {}

Model::~XControlListModel() = default;

// An index of 16 or more throws instead of reading past the array.
XCtrl& Model::row(std::uint64_t i) { return entries(editor()).at(std::size_t(i)); }
const XCtrl& Model::row(std::uint64_t i) const { return entries(editor()).at(std::size_t(i)); }

std::size_t Model::currentRow() const { return currentOf(*this); }

// Pads the number to three digits, so controller 7 starts with "007: ". A byte is at most 255, so
// the digits and the terminator fit the buffer.
std::string Model::controllerText(std::uint8_t ctrl) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03u", unsigned(ctrl));
  return std::string(buf) + ": " + std::string(Midi::ctrlName(ctrl));
}

// Controller cells that are not being edited share one label, whose text is replaced on each call,
// so the result must be used before the next cell is asked for. Other cells, and values of another
// type, go to the base class.
KVLib::Ref<KVUi::Component> Model::cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                                 bool editing) {
  if (!editing && cell.x == Control) {
    if (const auto* v = value.get<CtrlValue>()) {
      m_cellLabel->setText(controllerText(std::uint8_t(v->value)));
      return m_cellLabel;
    }
  }
  return Base::cellComponent(table, value, cell, editing);
}

// Uses the same wrapper as the cell editor, so it too writes to every selected row.
void Model::storeController(std::uint8_t ctrl) { ControllerWrapper{&editor(), this}.set(Midi::Ctrl(ctrl)); }

void Model::storeBias(std::int8_t bias) { BiasWrapper{&editor(), this}.set(bias); }

XControlList::Parts XControlList::build(Editor& editor) {
  auto model = std::make_shared<XControlModel>(editor);
  // The table gets the model before the return statement moves it, so both parts share one model.
  auto table = makeListTable(model);
  return {std::move(model), std::move(table)};
}

XControlList::XControlList(Editor& editor) : ListPane(build(editor)) {
  setStyleId("xcontrols");
  setStyleClasses({"setup-panel"});
}

// Removes the children while the base class and the parts it was built from still exist.
XControlList::~XControlList() { removeAll(); }

} // namespace OM::Ui::SetupPanel

/*
 * Shows the bank's 128 automation offsets as a table, a row per parameter, with its name and an
 * offset that can be edited. A row is the array element itself, so reads go straight to the bank,
 * while a change travels from the slider through OffsetWrapper and storeAll to
 * setAutomationOffsets. The widgets read the current row but write to the whole selection.
 * Selection and table model are one object, and the columns hold references to it and to the
 * editor, so both must outlive the widgets.
 */
#include <om/ui/panels/setup/autolist.h>
#include <om/ui/panels/setup/lists.h>

#include <om/model/bank.h>
#include <om/automation/automation.h>
#include <om/ui/core/setupvalues.h>
#include <om/settings/settings.h>

#include <kvplug/uix/parammodel.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <algorithm>
#include <stdexcept>

namespace OM::Ui::SetupPanel {

namespace {

using Model = AutoList::AutoModel;
using Column = EditTableModel<Editor, float>::Column;
using Offset = Model::Offset;
using OffsetValue = KVPlug::Uix::TypedValue<Offset>;

// The rows are written only through setAutomationOffsets: the table's own writes are ignored.
std::array<float, 128>& offsets(Editor& editor) { return const_cast<Bank&>(editor.bank()).automationOffsets; }

using Selection = KVUi::ListSelectionT<>;

// The columns are made while the model's table part is being built: they reach the editor and
// the selection (built first), never the model itself.
std::size_t currentOf(const Selection& sel) { return currentRow(sel, Model::rows); }

std::string parameterNameOf(Editor& editor, std::size_t i) { return editor.automation().name(int(i), 3); }

// The value is brought into Offset's range once, here, so the selected rows receive the same
// limited number.
void storeAll(Editor& editor, const Selection& sel, float x) {
  setAutomationOffsets(editor, sel.selectedIndices(), Offset::limited(x));
}

// Gives ParamModel a single float to work on, though several rows may be selected: get answers for
// the current row, set writes to the selection. It holds bare pointers and owns neither object.
struct OffsetWrapper {
  Editor* editor;
  const Selection* sel;
  // With nothing selected, currentOf answers 0, so the slider shows the first offset instead of
  // failing.
  float get() const { return offsets(*editor).at(currentOf(*sel)); }
  void set(float x) const { storeAll(*editor, *sel, x); }
};

// Both columns use this function, so it tests which widget it was given. A text field without a
// model is emptied, not left with its last text.
void showText(KVUi::Table&, KVUi::Component& c) {
  if (auto* f = dynamic_cast<KVUi::TextField*>(&c)) f->setText(f->model() ? f->model()->value().toString() : std::string());
  if (auto* s = dynamic_cast<KVUi::TextSlider*>(&c)) s->setText(s->displayText());
}

std::vector<Column> autoColumns(Editor& editor, const Selection& sel) {
  std::vector<Column> cols;
  // The name is the host's: typed text is dropped.
  auto name = KVLib::makeRef<KVUi::TextField>(
      std::make_shared<Tables::RowsModel>([&editor, &sel] { return KVUi::Value(parameterNameOf(editor, currentOf(sel))); },
                                          [](const KVUi::Value&) {}, KVUi::Value(std::string())),
      0, 0);
  // The row number comes from the address of the element: a row at data() + 5 is parameter 5. This
  // holds only while the table passes references into the array itself; a copied float would give
  // a meaningless index.
  cols.push_back(Model::column(
      KVUi::Value(std::string("Parameter")),
      [&editor](const float& row) { return KVUi::Value(parameterNameOf(editor, std::size_t(&row - offsets(editor).data()))); },
      name, State::AutoParams, Tables::none(), showText));
  auto slider = KVLib::makeRef<KVUi::TextSlider>(
      std::make_shared<KVPlug::Uix::ParamModel<Offset, OffsetWrapper>>(OffsetWrapper{&editor, &sel}), 8,
      KVUi::StyleFlags{0x4000});
  cols.push_back(Model::column(KVUi::Value(std::string("Offset")),
                               [](const float& row) { return KVUi::Value(OffsetValue{row}); }, slider, State::AutoParams,
                               Tables::none(), showText));
  return cols;
}

} // namespace

Model::AutoListModel(Editor& editor)
    : Base(editor, listLogger(), autoColumns(editor, static_cast<const Selection&>(*this)), State::AutoParams, State::AutoParams) {}

Model::~AutoListModel() = default;

// An index of 128 or more throws std::out_of_range through at().
float& Model::row(std::uint64_t i) { return offsets(editor()).at(std::size_t(i)); }
const float& Model::row(std::uint64_t i) const { return offsets(editor()).at(std::size_t(i)); }

std::size_t Model::currentRow() const { return currentOf(*this); }

std::string Model::parameterName(std::size_t i) const { return parameterNameOf(editor(), i); }

void Model::storeOffset(float x) { storeAll(editor(), *this, x); }

AutoList::Parts AutoList::build(Editor& editor) {
  auto model = std::make_shared<AutoModel>(editor);
  // The table is made before the model is moved into the result; the other way round it would be
  // built on an empty pointer.
  auto table = makeListTable(model);
  return {std::move(model), std::move(table)};
}

AutoList::AutoList(Editor& editor) : ListPane(build(editor)) {
  setStyleId("autoparams");
  setStyleClasses({"setup-panel"});
}

AutoList::~AutoList() { removeAll(); }

} // namespace OM::Ui::SetupPanel

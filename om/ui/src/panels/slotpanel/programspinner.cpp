/*
 * Lets the user pick the slot's program from the bank in a drop-down. The list model supplies the
 * names, and the selection model turns the editor's programs() selection into a row and a picked
 * row into an edit of the slot. That selection is the state they share: its listener reports
 * changes made elsewhere, while select reports its own once its edit has closed.
 */
#include <om/ui/panels/slotpanel/programspinner.h>

#include <om/ui/core/preview.h>
#include <om/ui/core/selection.h>
#include <om/ui/widgets/perfselector.h>

#include <om/model/bank.h>
#include <om/model/program.h>
#include <om/settings/settings.h>

#include <kvui/graphics/graphics.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace OM::Ui {

namespace {

const std::vector<KVLib::Ref<Program>>& programsOf(const SlotEditor& editor) { return editor.bank().programs; }

std::uint64_t row(std::size_t index) { return index == SlotEditor::Programs::none ? KVUi::NoRow : index; }

} // namespace

// --- list ---

ProgramListModel::ProgramListModel(SlotEditor& editor)
    : ItemNameListModel(editor, {&Bank::programs, [](SlotEditor& e) -> Sel& { return e.programs(); }, State::Program,
                                 true}) {}

// --- selection ---

ProgramSelectionModel::ProgramSelectionModel(SlotEditor& editor) : m_editor(editor) {
  m_seenLead = lead();
  m_seenRange = range();
  m_registration = m_editor.programs().listeners().bind([this](auto&) {
    if (!isUpdating()) checkNotify();
  });
}

ProgramSelectionModel::~ProgramSelectionModel() = default;

std::uint64_t ProgramSelectionModel::lead() const {
  const auto& s = m_editor.programs();
  return s.empty() ? KVUi::NoRow : row(s.lead());
}

// One program per slot: every pick replaces.
void ProgramSelectionModel::select(std::uint64_t index, Mode) {
  // Picking the row already shown opens no edit.
  if (index == lead() || !m_editor.canEdit()) return;
  // NoRow passes and clears the choice. With three programs, rows 0 to 2 pass as well and row 3 is
  // ignored.
  if (index != KVUi::NoRow && index >= programsOf(m_editor).size()) return;
  {
    Editor::Edit edit(m_editor, State::ProgramSlot);
    m_editor.programs().changeSelection(index == KVUi::NoRow ? SlotEditor::Programs::none : std::size_t(index), 0);
  }
  if (!m_updating) checkNotify();
}

// --- the drop-down ---

namespace {

KVUi::PrefixCellEditor::Mark programModifiedMark(SlotEditor& editor) {
  return [&editor](KVUi::Dropdown&, const KVUi::Value&, std::uint64_t row) {
    const auto& list = editor.bank().programs;
    return row < list.size() && list[std::size_t(row)]->isModified();
  };
}

} // namespace

ProgramSpinner::ProgramSpinner(SlotEditor& editor)
    : DropdownSpinner(std::make_shared<ProgramListModel>(editor), std::make_shared<ProgramSelectionModel>(editor),
                      std::make_shared<OptPrefixCellEditor>(editor.settings(), 3, programModifiedMark(editor)), 0, 0u),
      m_editor(editor), m_painter([&editor] { return editor.preview().previewing(); }) {
  setComponentId(1);
  // Repainted while the frame shows, and whenever it may come.
  m_preview = editor.preview().source().addListener([this](const Preview::Event&) {
    // m_shown holds what the last paint drew, so the event that ends a preview still repaints and
    // wipes the frame.
    if (m_shown || previewed()) repaint();
  });
}

ProgramSpinner::~ProgramSpinner() = default;

// Mode 1 is this control's component id, which SlotView::notify sets as the mode when the focus
// lies in it. The second test keeps the spinners of the other slots out.
bool ProgramSpinner::previewed() const { return m_editor.preview().mode() == 1 && m_editor.slotEditor() == &m_editor; }

void ProgramSpinner::applyStyle(const KVUi::Style& style) {
  DropdownSpinner::applyStyle(style);
  m_painter.applyStyle(style);
}

void ProgramSpinner::paintAll(KVUi::Graphics& g) {
  DropdownSpinner::paintAll(g);
  m_shown = previewed();
  // Over the bounds, in the parent's coordinates as paintAll draws.
  if (m_shown) m_painter.paint(g, bounds());
}

} // namespace OM::Ui

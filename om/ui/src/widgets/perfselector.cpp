#include <om/ui/widgets/perfselector.h>

#include <om/ui/core/selection.h>

#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/settings/settings.h>

#include <stdexcept>

namespace OM::Ui {

namespace {

PerformanceSelection& selectionOf(const Editor& editor) { return editor.performanceSelection(); }

std::uint64_t row(std::size_t index) { return index == PerformanceSelection::none ? KVUi::NoRow : index; }

} // namespace

// --- list ---

PerformanceListModel::PerformanceListModel(const Editor& editor)
    : ItemNameListModel(editor, {&Bank::performances, [](Editor& e) -> Sel& { return selectionOf(e); },
                                 State::Performance, false}) {}

KVUi::Value PerformanceListModel::noneValue() const { return KVUi::Value(std::string(Performance::none()->name())); }

// --- selection ---

PerformanceSelectionModel::PerformanceSelectionModel(const Editor& editor) : m_editor(editor) {
  m_seenLead = lead();
  m_seenRange = range();
  m_registration = selectionOf(m_editor).listeners().bind([this](auto&) {
    if (!isUpdating()) checkNotify();
  });
}

PerformanceSelectionModel::~PerformanceSelectionModel() = default;

std::uint64_t PerformanceSelectionModel::lead() const { return row(selectionOf(m_editor).lead()); }

std::uint64_t PerformanceSelectionModel::first() const {
  const auto& s = selectionOf(m_editor);
  return s.empty() ? KVUi::NoRow : row(s.first());
}

std::uint64_t PerformanceSelectionModel::last() const { return first(); }

bool PerformanceSelectionModel::isSelected(std::uint64_t index) const {
  const auto& s = selectionOf(m_editor);
  return !s.empty() && index == s.first();
}

bool PerformanceSelectionModel::isEmpty() const { return selectionOf(m_editor).empty(); }

std::vector<std::uint64_t> PerformanceSelectionModel::selectedIndices() const {
  const auto& s = selectionOf(m_editor);
  if (s.lead() == s.none) return {};
  std::vector<std::uint64_t> out;
  if (!s.empty() && s.first() != s.lead()) out.push_back(s.first());
  out.push_back(s.lead());
  return out;
}

void PerformanceSelectionModel::select(std::uint64_t index, Mode mode) {
  const std::size_t key = index == KVUi::NoRow ? PerformanceSelection::none : std::size_t(index);
  // A pick switches the active performance, which re-selects on the way: one report of where it
  // ended, not of every step.
  {
    const detail::Updating updating(m_updating);
    selectionOf(m_editor).changeSelection(key, int(mode));
  }
  if (!m_updating) checkNotify();
}

// --- cells ---

OptPrefixCellEditor::OptPrefixCellEditor(const Settings& settings, std::uint32_t digits, Mark mark)
    : KVUi::PrefixCellEditor(digits, mark), m_settings(settings), m_mark(mark), m_plain(0, std::move(mark)) {}

KVLib::Ref<KVUi::Component> OptPrefixCellEditor::cellComponent(KVUi::Dropdown& view, const KVUi::Value& value,
                                                               std::uint64_t row, bool editing) {
  if (m_settings.showProgramNumbers) return KVUi::PrefixCellEditor::cellComponent(view, value, row, editing);
  if (!m_mark || editing || !m_mark(view, value, row)) return nullptr;
  return m_plain.cellComponent(view, value, row, editing);
}

KVUi::PrefixCellEditor::Mark performanceModifiedMark(const Editor& editor) {
  Editor handle = editor;
  return [handle](KVUi::Dropdown&, const KVUi::Value&, std::uint64_t row) {
    const auto& list = handle.bank().performances;
    return row < list.size() && list[std::size_t(row)]->isModified();
  };
}

KVLib::Ref<KVPlug::Uix::DropdownSpinner> makePerformanceSelector(const Editor& editor) {
  auto cells = std::make_shared<OptPrefixCellEditor>(editor.settings(), 3, performanceModifiedMark(editor));
  return KVLib::makeRef<KVPlug::Uix::DropdownSpinner>(std::make_shared<PerformanceListModel>(editor),
                                                      std::make_shared<PerformanceSelectionModel>(editor), cells, 0, 8u);
}

} // namespace OM::Ui

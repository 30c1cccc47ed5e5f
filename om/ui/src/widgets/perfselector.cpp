#include <om/ui/widgets/perfselector.h>

#include <om/ui/core/selection.h>
#include <om/ui/core/sharedstate.h>

#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/settings/settings.h>

#include <stdexcept>

namespace OM::Ui {

namespace {

Editor::Impl::PerformanceSelection& selectionOf(const Editor& editor) { return editor.impl().performanceSelection(); }

const std::vector<KVLib::Ref<Performance>>& performancesOf(const Editor& editor) { return editor.bank().performances; }

std::uint64_t row(std::size_t index) { return index == Editor::Impl::PerformanceSelection::none ? KVUi::NoRow : index; }

} // namespace

// --- list ---

PerformanceListModel::PerformanceListModel(const Editor& editor)
    : m_editor(editor), m_list(&performancesOf(editor)), m_count(performancesOf(editor).size()) {
  m_selection = selectionOf(m_editor).listeners().bind([this](auto&) {
    const auto& list = performancesOf(m_editor);
    if (&list == m_list && list.size() == m_count) return;
    m_list = &list;
    m_count = list.size();
    fireStructureChanged();
  });
  m_edits = m_editor.events().addListener(EditorTags::editChange, [this](const Editor::Event& e) {
    if (e.state == State::Performance) {
      fireRow(row(selectionOf(m_editor).lead()));
    } else if (e.state == State::Settings || e.state == State::Saved) {
      fireRow(KVUi::NoRow);
    }
  });
}

PerformanceListModel::~PerformanceListModel() = default;

std::uint64_t PerformanceListModel::size() const { return performancesOf(m_editor).size(); }

KVUi::Value PerformanceListModel::valueAt(std::uint64_t index) const {
  const auto& list = performancesOf(m_editor);
  if (index >= list.size()) throw std::out_of_range("invalid vector subscript");
  return KVUi::Value(std::string(list[std::size_t(index)]->name()));
}

void PerformanceListModel::setValue(const KVUi::Value& v, std::uint64_t index) {
  const auto& list = performancesOf(m_editor);
  if (index >= list.size()) throw std::out_of_range("invalid vector subscript");
  KVLib::Ref<Performance> performance = list[std::size_t(index)];
  std::string name = v.toString();
  if (name == performance->name()) return;
  Editor::Edit edit(m_editor, State::Performance);
  performance->setName(std::move(name));
}

void PerformanceListModel::fireRow(std::uint64_t index) {
  KVUi::ListModelEvent e;
  e.source = this;
  e.tag = KVUi::ListChangedTag;
  e.index = index;
  KVUi::Value now;
  if (index != KVUi::NoRow && index < size()) now = valueAt(index);
  e.value = &now;
  fire(e);
}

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
  const std::size_t key = index == KVUi::NoRow ? Editor::Impl::PerformanceSelection::none : std::size_t(index);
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

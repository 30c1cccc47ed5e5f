/*
 * Supplies the list of the bank's matrices: a model that reads names from the bank on demand, a
 * row editor that shows them through one shared text field, and makeMatrixList(), which joins both
 * to the editor's selection and to drag and drop. Renaming goes through store() as an edit, and a
 * listener on edit events repaints the rows.
 */
#include <om/ui/panels/matrix/matrixlist.h>

#include <om/ui/core/states.h>
#include <om/ui/panels/matrix/matrixlisttransfer.h>
#include <om/ui/tables/edittable.h>

#include <kvui/undo/queue.h>

#include <stdexcept>
#include <string>

namespace OM::Ui {

MatrixListModel::MatrixListModel(SlotEditor& editor) : m_editor(editor) {
  m_list = &m_editor.bank().waveMatrices;
  m_count = m_editor.bank().waveMatrices.size();
  // Selection events also arrive while the list stays the same, so the last list and count are
  // compared and a structure change is fired only when one differs.
  m_selection = m_editor.matrices().listeners().bind([this] {
    const auto* list = m_editor.matrices().list();
    const std::size_t n = list ? list->size() : 0;
    if (list == m_list && n == m_count) return;
    m_list = list;
    m_count = n;
    fireStructureChanged();
  });
}

// The callback captures this, so it is unregistered before the other members go.
MatrixListModel::~MatrixListModel() { m_selection.reset(); }

std::uint64_t MatrixListModel::size() const { return m_editor.bank().waveMatrices.size(); }

KVUi::Value MatrixListModel::valueAt(std::uint64_t index) const {
  const auto& list = m_editor.bank().waveMatrices;
  if (index >= list.size()) throw std::out_of_range("invalid vector subscript");
  return KVUi::Value(std::string(list[std::size_t(index)]->name()));
}

bool MatrixListModel::isModified(std::uint64_t row) const {
  const auto& list = m_editor.bank().waveMatrices;
  // A row past the end counts as unmodified, whereas valueAt() and store() throw.
  return row < list.size() && list[std::size_t(row)]->isModified();
}

void MatrixListModel::store(const KVUi::Value& v, std::uint64_t index) {
  const auto& list = m_editor.bank().waveMatrices;
  if (index >= list.size()) throw std::out_of_range("invalid vector subscript");
  // Holds its own reference to the matrix, because selection listeners may run before the name is
  // set.
  KVLib::Ref<WaveMatrix> matrix = list[std::size_t(index)];
  auto& selection = m_editor.matrices();
  if (!selection.contains(std::size_t(index))) selection.selectAndNotify(std::size_t(index), true);
  Editor::Edit edit(m_editor, State::WaveMatrix);
  matrix->setName(v.toString());
}

} // namespace OM::Ui

namespace OM::Ui {

MatrixRowEditor::MatrixRowEditor(std::shared_ptr<const MatrixListModel> model)
    : m_model(std::move(model)), m_field(KVLib::makeRef<KVUi::PrefixTextField>()) {}

bool MatrixRowEditor::shouldEdit(KVUi::List& view, std::uint64_t row, KVUi::ButtonState buttons) {
  // The list's own rule (the flags' double click, the first button), asking this editor.
  return view.KVUi::ListT<KVUi::List, std::uint64_t>::shouldEdit(view, row, buttons);
}

KVLib::Ref<KVUi::Component> MatrixRowEditor::cellComponent(KVUi::List&, const KVUi::Value& value, std::uint64_t row,
                                                           bool editing) {
  if (editing) return nullptr;
  m_field->setNumber(-1);
  // The same field serves each row, so its text and modified mark hold only until the next call.
  m_field->model()->setValue(KVUi::Value(value.toString()));
  m_field->setModified(m_model->isModified(row));
  return KVLib::Ref<KVUi::Component>(m_field);
}

KVLib::Ref<KVUi::List> makeMatrixList(SlotEditor& editor) {
  auto model = std::make_shared<MatrixListModel>(editor);
  auto selection = std::make_shared<SelectionModel<SlotEditor::Matrices>>(editor.matrices());
  auto cells = std::make_shared<MatrixRowEditor>(model);
  auto list = KVLib::makeRef<KVUi::List>(model, selection, cells, 0, KVUi::ListFlags::EditOnDoubleClick);
  list->setMinimumRows(6);
  list->setStyleId("matrices");
  list->setSavesViewState(true);
  list->setComponentId(int(std::uint32_t('M') << 24 | std::uint32_t('L') << 16 | std::uint32_t('S') << 8 | 'T'));
  // Taken before setTransferHandler() replaces it, so the list's own handler lives on as the
  // second link of the chain.
  KVLib::Ref<KVUi::TransferHandler> own(list->transferHandler());
  std::vector<KVLib::Ref<KVUi::TransferHandler>> chain{KVLib::makeRef<MatrixListTransferHandler>(editor)};
  if (own) chain.push_back(own);
  list->setTransferHandler(KVLib::makeRef<KVUi::ChainedTransferHandler>(std::move(chain)));
  KVUi::List* view = list.get();
  SlotEditor* se = &editor;
  // The list keeps the registration, so the callback lasts no longer than view. A counted
  // reference in the capture would make the list own itself and never be freed.
  list->keepAlive(std::make_shared<KVUi::Event::Registration>(
      editor.events().addListener(EditorTags::editChange, [view, se](const Editor::Event& e) {
        // Saving can change the modified mark of any row, so the whole list is redrawn.
        if (e.state == State::Saved) {
          view->repaint();
          return;
        }
        if (e.state != State::WaveMatrix && e.state != State::CellMapping) return;
        const std::uint64_t lead = view->selectionModel()->lead();
        // Undo and redo may change rows other than the lead, so they redraw everything; an
        // ordinary edit redraws the lead row alone.
        if (se->undoQueue().isApplying() || lead == KVUi::NoRow) view->repaint();
        else view->repaintRect(view->rectToParent(view->rowBounds(lead)));
      })));
  return list;
}

} // namespace OM::Ui

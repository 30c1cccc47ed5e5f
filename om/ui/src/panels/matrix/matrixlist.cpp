#include <om/ui/panels/matrix/matrixlist.h>

#include <stdexcept>
#include <string>

namespace OM::Ui {

MatrixListModel::MatrixListModel(SlotEditor& editor) : m_editor(editor) {
  m_list = &m_editor.bank().waveMatrices;
  m_count = m_editor.bank().waveMatrices.size();
  m_selection = m_editor.matrices().listeners().bind([this] {
    const auto* list = m_editor.matrices().list();
    const std::size_t n = list ? list->size() : 0;
    if (list == m_list && n == m_count) return;
    m_list = list;
    m_count = n;
    fireStructureChanged();
  });
}

MatrixListModel::~MatrixListModel() { m_selection.reset(); }

std::uint64_t MatrixListModel::size() const { return m_editor.bank().waveMatrices.size(); }

KVUi::Value MatrixListModel::valueAt(std::uint64_t index) const {
  const auto& list = m_editor.bank().waveMatrices;
  if (index >= list.size()) throw std::out_of_range("invalid vector subscript");
  return KVUi::Value(std::string(list[std::size_t(index)]->name()));
}

bool MatrixListModel::isModified(std::uint64_t row) const {
  const auto& list = m_editor.bank().waveMatrices;
  return row < list.size() && list[std::size_t(row)]->isModified();
}

void MatrixListModel::store(const KVUi::Value& v, std::uint64_t index) {
  const auto& list = m_editor.bank().waveMatrices;
  if (index >= list.size()) throw std::out_of_range("invalid vector subscript");
  KVLib::Ref<WaveMatrix> matrix = list[std::size_t(index)];
  auto& selection = m_editor.matrices();
  if (!selection.contains(std::size_t(index))) selection.selectAndNotify(std::size_t(index), true);
  Editor::Edit edit(m_editor, State::WaveMatrix);
  matrix->setName(v.toString());
}

} // namespace OM::Ui

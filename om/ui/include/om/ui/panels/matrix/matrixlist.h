// The rows of the wave-matrix list: the bank's matrices by name. A row edited in place renames
// its matrix in one undo step; a matrix with unsaved changes (its own or a cell's) is marked. The
// rows are counted again whenever the slot editor's matrix selection re-binds to another list
// or a list of another length. UI thread only; the slot editor outlives the model.
#pragma once

#include <om/ui/core/sloteditor.h>

#include <kvlib/core/notifications.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/list.h>
#include <kvui/widgets/textfield.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace OM::Ui {

class MatrixListModel : public KVUi::ListModel {
public:
  explicit MatrixListModel(SlotEditor& editor);
  ~MatrixListModel() override;

  // std::out_of_range past the last matrix.
  KVUi::Value valueAt(std::uint64_t index) const override;
  KVUi::Value noneValue() const override { return KVUi::Value(std::string()); }
  std::uint64_t size() const override;
  bool isEditable(std::uint64_t) const override { return true; }
  // Whether the row's matrix has unsaved changes; false past the end.
  bool isModified(std::uint64_t row) const;

protected:
  // The rename: the row's matrix is selected first when it is not, so that the step's record of
  // the selected matrices holds its old name.
  void store(const KVUi::Value& v, std::uint64_t index) override;

private:
  SlotEditor& m_editor;
  const void* m_list = nullptr;
  std::size_t m_count = 0;
  KVLib::NotificationBinder::Handle m_selection;
};

// Draws the list's rows with one shared field, marked for matrices with unsaved changes; a row is
// renamed on a double click in a plain field of the list's own (never marked).
class MatrixRowEditor : public KVUi::List::Editor {
public:
  explicit MatrixRowEditor(std::shared_ptr<const MatrixListModel> model);

  bool isEditable(KVUi::List&, std::uint64_t) override { return true; }
  bool shouldEdit(KVUi::List& view, std::uint64_t row, KVUi::ButtonState buttons) override;
  // Null while editing.
  KVLib::Ref<KVUi::Component> cellComponent(KVUi::List& view, const KVUi::Value& value, std::uint64_t row,
                                            bool editing) override;
  KVUi::PrefixTextField& field() noexcept { return *m_field; }

private:
  std::shared_ptr<const MatrixListModel> m_model;
  KVLib::Ref<KVUi::PrefixTextField> m_field;
};

// The list of the bank's wave matrices: its selection is the slot editor's matrix selection, its
// transfers go to a MatrixListTransferHandler before the list's own, and it repaints the lead
// row after an edit of the selected matrices or cells (all of it during an undo or redo, with no
// lead, or after a save). Component id 'MLST' (its view state saved), at least six rows high.
KVLib::Ref<KVUi::List> makeMatrixList(SlotEditor& editor);

} // namespace OM::Ui

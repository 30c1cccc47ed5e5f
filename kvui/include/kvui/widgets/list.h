// List: the single-column list view over a list model, on the list-view base with the row as key.
// It measures its rows (one height for all with uniformRows), paints them with the base's looks,
// follows the model, saves its selection ("SELE": the selected rows, then the lead) and copies
// the selected elements out as lines of text and an HTML list (item text escaped).
#pragma once

#include <kvui/components/transferhandler.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/listbase.h>

#include <memory>
#include <optional>

namespace KVUi {

class List : public ListT<List, std::uint64_t> {
public:
  // Exports a list's selected elements as text and HTML; one instance serves every list.
  class ListTransferHandler : public TransferHandler {
  public:
    std::unique_ptr<Transferable> create(Component& component) override;
    static const KVLib::Ref<ListTransferHandler>& shared();
  };

  List(std::shared_ptr<ListModel> model, std::shared_ptr<ListSelectionModel> selection,
       std::shared_ptr<Editor> cellEditor, std::uint64_t widthInChars, std::uint32_t flags);
  ~List() override;

  const std::shared_ptr<ListModel>& model() const noexcept { return m_model; }
  void setPrototypeValue(Value v);
  Size cellSize(const std::shared_ptr<Editor>& editor, const Value& v, std::uint64_t row, std::optional<Size> fallback);
  void paintCellComponent(Graphics& g, Component& c, const Rect& r);
  // Null when nothing is selected.
  std::unique_ptr<TextSelection> createTransferable();
  bool copyToClipboard();

  bool isSelected(std::uint64_t row) override { return row != NoRow && m_selection->isSelected(row); }
  Value valueAt(std::uint64_t row) override { return m_model->valueAt(row); }
  void setValueAt(const Value& v, std::uint64_t row) override { m_model->setValue(v, row); }
  void select(std::uint64_t row, ListSelectionModel::Mode mode) override { m_selection->select(row, mode); }
  Rect cellBounds(std::uint64_t row) override { return rowBounds(row); }
  Rect highlightBounds(std::uint64_t row) override { return rowBounds(row); }
  std::pair<Rect, std::uint64_t> hitTest(const Point& p) override;
  std::uint64_t modelKey(std::uint64_t row) override { return row; }
  bool isValidKey(std::uint64_t row) override { return row < m_model->size(); }
  std::uint64_t count() override { return m_model->size(); }
  void layoutRows() override;
  bool isEditable(List& view, std::uint64_t row) override;

  std::optional<std::vector<std::uint8_t>> saveState() override;
  // Truncated chunks throw std::ios_base::failure "eof"; rows added before stay selected.
  void restoreState(const std::vector<std::uint8_t>& state) override;
  void paintComponent(Graphics& g) override;

private:
  void modelEvent(const ListModelEvent& e);

  std::shared_ptr<ListModel> m_model;
  Value m_prototype;
  std::uint64_t m_widthInChars;
  Event::Registration m_modelReg;
};

} // namespace KVUi

// The setup tabs of the current bank's performances and programs: one row per item in bank order,
// with a remove and a duplicate button, the item's position ("001") and its name, and a "Merge"
// button under the table. A name typed goes to every selected item, one rename action each; the
// rows' selection is the page's own (not the editor's active performance) and follows the bank's
// list by position when the list changes. UI thread only.
#pragma once

#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/ui/core/editor.h>
#include <om/ui/core/selection.h>
#include <om/ui/panels/setup/lists.h>
#include <om/ui/tables/edittable.h>

#include <kvui/components/layouts.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/table.h>
#include <kvui/widgets/textfield.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OM::Ui::SetupPanel {


// T: OM::Performance or OM::Program.
template <class T> class ProgramList : public KVUi::Panel {
public:
  class Model;
  explicit ProgramList(Editor& editor);
  ~ProgramList() override;

  KVUi::Table& table() const noexcept { return *m_table; }
  KVUi::Button& mergeButton() const noexcept { return *m_merge; }
  const std::shared_ptr<Model>& model() const noexcept { return m_model; }

  // Merges the selected items into one (the command does nothing for fewer than two), then
  // selects the smallest index that was selected, alone. std::out_of_range "invalid vector
  // subscript" for a selected index past the list.
  static void mergeSelection(Model& model);

private:
  std::shared_ptr<Model> m_model;
  KVLib::Ref<KVUi::Table> m_table;
  KVLib::Ref<KVUi::Button> m_merge;
  KVUi::Event::Registration m_mergeReg;
};

template <class T>
class ProgramList<T>::Model : public ItemTableModel<T> {
  using Base = ItemTableModel<T>;

public:
  enum Col : std::uint64_t { Remove, Duplicate, Position, Name, Count };

  explicit Model(Editor& editor);

  using Base::list;
  using Base::rowCount;
  bool isCellEditable(KVUi::TableCell cell) override { return cell.x != Position; }
  bool shouldEdit(KVUi::Table& table, KVUi::TableCell cell, KVUi::ButtonState buttons) override;
  void prepareEditor(KVUi::Table& table, KVUi::TableCell cell, KVUi::Component& widget) override;
  KVLib::Ref<KVUi::Component> cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                            bool editing) override;
  void onEditorEvent(std::uint64_t tag, State state) override;

  // The lead item, the placeholder without one.
  T* leadItem() const;
  // The row buttons' actions: nothing unless on.
  void remove(T* item, bool on);
  // The listeners' removal by id, of the selection's and the table's, stays in reach beside it.
  using KVLib::Notifications<const KVUi::ListSelectionEvent&>::remove;
  using KVLib::Notifications<const KVUi::TableModelEvent&>::remove;
  void duplicate(T* item, bool on);
  // One undoable rename, nothing when the name is the same.
  void rename(T* item, const std::string& name);
  // Every selected item, ascending; std::out_of_range "invalid vector subscript" past the list.
  std::vector<KVLib::Ref<T>> selectedItems() const;
  // "001" for the first row; "-1" for an item not in the list.
  std::string positionText(const T* item) const;

  KVUi::Button& removeRenderer() const noexcept { return *m_removeRenderer; }
  KVUi::Button& duplicateRenderer() const noexcept { return *m_duplicateRenderer; }
  KVUi::PrefixTextField& modifiedNameRenderer() const noexcept { return *m_modifiedNameRenderer; }

private:
  KVLib::Ref<KVUi::Button> m_removeRenderer, m_duplicateRenderer;
  KVLib::Ref<KVUi::PrefixTextField> m_modifiedNameRenderer;
};

using PerformanceList = ProgramList<Performance>;
using ProgramsList = ProgramList<Program>;

extern template class ProgramList<Performance>;
extern template class ProgramList<Program>;

} // namespace OM::Ui::SetupPanel

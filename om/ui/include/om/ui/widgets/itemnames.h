// The names of one of the bank's item lists (programs, performances) for a drop-down, picked
// through one of the editor's selections of that list. 'LISTSTRC' when the selection reports that
// the list changed; 'LISTCHNG' for the lead's row after an edit of the items' state, for every row
// after a save or a settings change. A rename is one undoable edit of that state. UI thread only.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/states.h>

#include <om/model/bank.h>

#include <kvlib/core/notifications.h>
#include <kvui/models/listmodel.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace OM::Ui {

// T: the items' class; E: how the model holds the editor (an Editor handle, or a reference to an
// editor that outlives the model).
template <class T, class E> class ItemNameListModel : public KVUi::ListModel {
public:
  using Items = std::vector<KVLib::Ref<T>>;
  using Sel = Selection<Items>;
  using EditorRef = std::remove_reference_t<E>&;
  struct Source {
    Items Bank::*list;
    Sel& (*selection)(EditorRef);
    State state;
    // Renames only while the editor may edit.
    bool guarded;
  };

  ItemNameListModel(std::conditional_t<std::is_reference_v<E>, E, const E&> editor, Source source)
      : m_editor(editor), m_source(source), m_list(&items()), m_count(items().size()) {
    m_selection = m_source.selection(m_editor).listeners().bind([this](auto&) {
      const Items& list = items();
      if (&list == m_list && list.size() == m_count) return;
      m_list = &list;
      m_count = list.size();
      fireStructureChanged();
    });
    m_edits = m_editor.events().addListener(EditorTags::editChange, [this](const Editor::Event& e) {
      if (e.state == m_source.state) fireRow(row(m_source.selection(m_editor).lead()));
      else if (e.state == State::Settings || e.state == State::Saved) fireRow(KVUi::NoRow);
    });
  }

  std::uint64_t size() const override { return items().size(); }
  // std::out_of_range at or past the end.
  KVUi::Value valueAt(std::uint64_t index) const override {
    const Items& list = items();
    if (index >= list.size()) throw std::out_of_range("invalid vector subscript");
    return KVUi::Value(std::string(list[std::size_t(index)]->name()));
  }
  KVUi::Value noneValue() const override { return KVUi::Value(); }
  bool isEditable(std::uint64_t) const override { return true; }
  // Renames, in an edit of the items' state; std::out_of_range at or past the end.
  void setValue(const KVUi::Value& v, std::uint64_t index) override {
    const Items& list = items();
    if (index >= list.size()) throw std::out_of_range("invalid vector subscript");
    KVLib::Ref<T> item = list[std::size_t(index)];
    std::string name = v.toString();
    if (name == item->name() || (m_source.guarded && !m_editor.canEdit())) return;
    Editor::Edit edit(m_editor, m_source.state);
    item->setName(std::move(name));
  }
  void store(const KVUi::Value& v, std::uint64_t index) override { setValue(v, index); }

private:
  const Items& items() const { return m_editor.bank().*m_source.list; }
  static std::uint64_t row(std::size_t index) { return index == Sel::none ? KVUi::NoRow : index; }

  void fireRow(std::uint64_t index) {
    KVUi::ListModelEvent e;
    e.source = this;
    e.tag = KVUi::ListChangedTag;
    e.index = index;
    KVUi::Value now;
    if (index != KVUi::NoRow && index < size()) now = valueAt(index);
    e.value = &now;
    fire(e);
  }

  E m_editor;
  Source m_source;
  const void* m_list = nullptr;
  std::size_t m_count = 0;
  KVLib::NotificationBinder::Handle m_selection;
  KVUi::Event::Registration m_edits;
};

} // namespace OM::Ui

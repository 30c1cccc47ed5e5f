// The list snapshot: one list a parent owns (a program's groups or shapes, a group's regions, the
// bank's performances, programs, waves and wave matrices, a performance's slots, a wave's loops,
// the settings' places), copied when the edit begins, together with the parent's counter pair.
// Undo and redo trade the copy with the live list under the plug-in mutex (the vectors exchange
// their storage: constant time, nothing counted) and the pairs with it; the lock is taken
// first, so a refused lock changes neither. Voices of items that left the list stop afterwards.
// Made with a slot editor, the action moves that editor's selection to what came back.
#pragma once

#include <om/ui/undo/actions.h>
#include <om/ui/undo/copyitems.h>

#include <om/ui/core/sloteditor.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/program.h>
#include <om/settings/settings.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

namespace OM::Ui {

template <class Item> struct ItemOf {
  using type = Item;
};
template <class X> struct ItemOf<KVLib::Ref<X>> {
  using type = X;
};

// Moves the slot editor's selection of the item kind after a list step: to the first live item
// that differs from the other version, else to the last live item.
template <class Item> class SelectionModify {
public:
  virtual ~SelectionModify() = default;
  virtual void apply(Editor& editor, const std::vector<Item>& other, const std::vector<Item>& live) = 0;
};

template <class Item> std::unique_ptr<SelectionModify<Item>> create_selection_modify(SlotEditor& editor);

// Stops the voices of the items that left a list (the ones with voices; places have none).
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<Group>>& items);
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<Performance>>& items);
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<Program>>& items);
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<ProgramSlot>>& items);
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<Region>>& items);
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<SoundParams>>& items);
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<Wave>>& items);
void stopItemVoices(Ombrix& plugin, const std::vector<KVLib::Ref<WaveMatrix>>& items);

// The mappings of the wave that use a range segment re-derive their play data.
void checkSegmentList(Ombrix& plugin, const Wave& wave);

template <class Item, class Parent> class CopyList final : public ModCountParentAction {
public:
  CopyList(Editor& editor, State state, std::vector<Item>& list, Parent& parent)
      : ModCountParentAction(parent), m_plugin(&pluginOf(editor)), m_label(label()), m_state(state), m_list(&list),
        m_snapshot(list), m_parent(&parent) {}
  CopyList(SlotEditor& editor, State state, std::vector<Item>& list, Parent& parent)
      : CopyList(static_cast<Editor&>(editor), state, list, parent) {
    m_selection = create_selection_modify<Item>(editor);
  }

  static std::string label() { return "Edit " + std::string(UndoName<typename ItemOf<Item>::type>::value) + "s"; }

  std::string name() const override { return m_label; }
  // The selection follows an undo or redo; the commit keeps what the command selected.
  void notify(Editor& editor) override {
    if (m_selection && std::exchange(m_swapped, false)) m_selection->apply(editor, m_snapshot, *m_list);
    editor.notify(m_state, EditorTags::editChange);
  }

  // Equal lists (by identity for references) drop the action; else the parent is touched once.
  bool isEmpty() const override {
    if (sameList()) return true;
    touchLocked(*m_plugin, {&parentCounter()});
    const_cast<CopyList*>(this)->listChanged();
    return false;
  }

  void swap() override {
    logSwap(UndoName<typename ItemOf<Item>::type>::value);
    {
      std::optional<UndoLock> lock;
      beforeExchange([&] { lock.emplace(*m_plugin); });
      exchangeCounters();
      m_list->swap(m_snapshot);
    }
    m_swapped = true;
    listChanged();
  }

  // The items of the snapshot that the live list no longer holds, in snapshot order.
  std::vector<Item> droppedItems() const {
    std::vector<Item> out;
    out.reserve(m_snapshot.size());
    if constexpr (requires(const Item& i) { i.get(); }) {
      // Long lists (a bank's programs or waves) by address: a search per item is quadratic.
      if (m_list->size() > 16) {
        std::unordered_set<const void*> live;
        live.reserve(m_list->size());
        for (const Item& i : *m_list) live.insert(i.get());
        for (const Item& s : m_snapshot)
          if (!live.contains(s.get())) out.push_back(s);
        return out;
      }
    }
    for (const Item& s : m_snapshot)
      if (std::find(m_list->begin(), m_list->end(), s) == m_list->end()) out.push_back(s);
    return out;
  }

  const std::vector<Item>& snapshot() const noexcept { return m_snapshot; }
  State state() const noexcept { return m_state; }

private:
  bool sameList() const { return *m_list == m_snapshot; }

  void listChanged() {
    if constexpr (std::is_same_v<Item, KVPlug::Wave::Segment>) {
      if constexpr (std::is_same_v<Parent, Wave>) checkSegmentList(*m_plugin, *m_parent);
    } else if constexpr (!std::is_same_v<Item, KVLib::Ref<Place>>) {
      stopItemVoices(*m_plugin, droppedItems());
    }
  }

  Ombrix* m_plugin;
  std::string m_label;
  State m_state;
  std::vector<Item>* m_list;
  std::vector<Item> m_snapshot;
  Parent* m_parent;
  std::unique_ptr<SelectionModify<Item>> m_selection;
  bool m_swapped = false;
};

} // namespace OM::Ui

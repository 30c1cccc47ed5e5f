// The ground of the editor's undo actions: the names actions are labelled with, the base of actions
// bound to one parent object (whose counter pair travels with every undo and redo), and the
// action that records one value at a known address.
//
// Every action is made, applied and destroyed on the editor's thread. An undo or redo that fails
// changes nothing: whatever can throw (finding a position, copying a value, taking the lock)
// happens before the first exchange, and the exchanges themselves cannot fail. The locks under
// which an action trades its snapshot with what the audio thread reads are the core's
// (core/product.h).
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/product.h>
#include <om/ui/core/states.h>

#include <kvlib/core/refcount.h>
#include <kvlib/log/logger.h>
#include <kvui/undo/queue.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>


namespace OM::Ui {


// Runs the work an exchange needs before anything changes. Its failure means nothing changed,
// which the undo queue is told with AbortUndo (the step keeps its place, so the next undo or
// redo tries the same direction again); the original error is nested inside.
template <class F> decltype(auto) beforeExchange(F&& work) {
  try {
    return work();
  } catch (const KVUi::Undo::AbortUndo&) {
    throw;
  } catch (const std::exception& e) {
    std::throw_with_nested(KVUi::Undo::AbortUndo(e.what()));
  }
}

// The text an action's label shows for a type: the tail of its qualified name after the last
// ':' ("Group>" for a name view of a group). One specialisation per type that has an action.
template <class T> struct UndoName;

// "Swapping {}" at DEBUG, formatted only when the logger admits it.
void logSwap(std::string_view what);


// An action bound to one parent object: its counter pair at construction ({changes, 0}) trades
// places with the parent's on every undo and redo, so an undo brings back the modified reading
// of a parent that was never changed or saved before.
class ModCountParentAction : public Editor::Action {
public:
  explicit ModCountParentAction(KVLib::ModCounted& parent) noexcept : m_parent(&parent) {
    m_counters.setCounts(parent.modCount(), 0);
  }

  void redo() final { swap(); }
  void undo() final { swap(); }
  std::string name() const override { return {}; }
  // Trades the snapshot and the counters with the live object.
  virtual void swap() { exchangeCounters(); }

protected:
  void exchangeCounters() noexcept { m_parent->exchangeCounts(m_counters); }
  KVLib::ModCounted& parentCounter() const noexcept { return *m_parent; }

private:
  KVLib::ModCounted* m_parent;
  KVLib::ModCounted m_counters;
};

// One value kept at a known address (the bank's current performance, a group's region list),
// restored by exchange. No counters: the value is a reference or a list of references.
template <class T> class SetParamAction final : public Editor::Action {
public:
  SetParamAction(std::string label, Ombrix& plugin, T* target, T saved, std::optional<State> notifyState)
      : m_label(std::move(label)), m_plugin(&plugin), m_target(target), m_saved(std::move(saved)),
        m_state(notifyState) {}
  SetParamAction(std::string label, const Editor& editor, T* target, T saved, std::optional<State> notifyState)
      : SetParamAction(std::move(label), pluginOf(editor), target, std::move(saved), notifyState) {}

  void redo() override { swap(); }
  void undo() override { swap(); }
  std::string name() const override { return m_label; }
  void notify(Editor& editor) override {
    if (m_state) editor.notify(*m_state, EditorTags::editChange);
  }
  bool isEmpty() const override { return *m_target == m_saved; }

private:
  void swap() {
    if constexpr (std::is_same_v<T, KVLib::Ref<Performance>>) {
      // The plug-in rebuilds the effects of the performance it makes current.
      T old = *m_target;
      selectPerformance(*m_plugin, m_saved);
      m_saved = std::move(old);
    } else {
      std::optional<UndoLock> lock;
      beforeExchange([&] { lock.emplace(*m_plugin); });
      std::swap(*m_target, m_saved);
    }
  }

  std::string m_label;
  Ombrix* m_plugin;
  T* m_target;
  T m_saved;
  std::optional<State> m_state;
};

// Hands the action to the editor's batch; when the batch could not take it, it is destroyed.
template <class A, class... Args> void addNew(Editor& editor, Args&&... args) {
  editor.addAction(std::make_unique<A>(std::forward<Args>(args)...));
}

} // namespace OM::Ui

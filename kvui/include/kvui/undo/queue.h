// The editor's undo queue: undoable actions in the order they were made, a position between
// the done and the undone ones, a size limit that drops the oldest, and events for listeners
// ('UNDOADD\0', 'UNDOUNDO', 'UNDOREDO', 'UNDOCLEA').
//
// An action may add an action while it is undone or redone (a model listener recording its own
// change is the common case): the add discards the redo branch, but the running action lives on
// until its undo or redo and the event that reports it are over.
#pragma once

#include <kvui/models/event.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace KVUi::Undo {

// Thrown by an action that refuses to be applied, or fails to; its message is shown to the user.
struct AbortUndo : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Action {
public:
  virtual ~Action() = default;
  virtual void redo() = 0;
  virtual void undo() = 0;
  virtual std::string name() const = 0;
};

class Queue;

struct QueueEvent : Event::Object<Queue> {
  Action* action = nullptr;  // valid while the event is delivered
};

// Not thread-safe: one editor thread uses it.
class Queue : public Event::Source<QueueEvent> {
public:
  static constexpr std::uint64_t Added = Event::tag("UNDOADD\0");
  static constexpr std::uint64_t Undone = Event::tag("UNDOUNDO");
  static constexpr std::uint64_t Redone = Event::tag("UNDOREDO");
  static constexpr std::uint64_t Cleared = Event::tag("UNDOCLEA");

  explicit Queue(std::size_t limit = 20) : m_limit(limit) {}
  virtual ~Queue() = default;

  // Stores the action as the newest done one without applying it; the undone actions go, and
  // the oldest beyond the limit right after the 'UNDOADD\0' event.
  virtual void add(std::unique_ptr<Action> action);
  // An action of a name and two functions (neither is run here); an empty function throws
  // std::bad_function_call when its direction is applied.
  void push(std::string name, std::function<void()> redo, std::function<void()> undo);
  // Undo or redo one action; nothing when there is none or while an undo runs. AbortUndo from
  // the action leaves the position where it was and passes on; other exceptions pass on with
  // the position moved.
  virtual void undo();
  virtual void redo();
  void clear();

  bool canUndo() const noexcept { return m_position > 0; }
  bool canRedo() const noexcept { return m_position < m_actions.size(); }
  bool canUndoNow() const noexcept { return canUndo() && m_state != Undoing; }
  bool canRedoNow() const noexcept { return canRedo() && m_state != Undoing; }
  bool isApplying() const noexcept { return m_state != Idle; }
  bool isUndoing() const noexcept { return m_state == Undoing; }
  bool isRedoing() const noexcept { return m_state == Redoing; }
  // The names of the action just before the position and at it; empty when there is none.
  std::string undoName() const { return canUndo() ? m_actions[m_position - 1]->name() : std::string(); }
  std::string redoName() const { return canRedo() ? m_actions[m_position]->name() : std::string(); }
  // The done actions (oldest first) and the undone ones (next to redo first).
  std::span<const std::shared_ptr<Action>> undoActions() const noexcept { return {m_actions.data(), m_position}; }
  std::span<const std::shared_ptr<Action>> redoActions() const noexcept {
    return {m_actions.data() + m_position, m_actions.size() - m_position};
  }
  std::size_t size() const noexcept { return m_actions.size(); }
  std::size_t position() const noexcept { return m_position; }
  std::size_t limit() const noexcept { return m_limit; }

private:
  static constexpr std::uint8_t Idle = 0, Undoing = 1, Redoing = 2;
  void fireEvent(std::uint64_t tag, Action* action);

  std::size_t m_limit;
  std::uint8_t m_state = Idle;
  std::vector<std::shared_ptr<Action>> m_actions;
  std::size_t m_position = 0;  // actions before it are done
  std::uint64_t m_adds = 0;    // counts adds, so that an apply can tell one happened meanwhile
};

} // namespace KVUi::Undo

// The editor's undo queue: undoable actions in the order they were made, a position between
// the undone and the done ones, and a size limit that drops the oldest.
#pragma once

#include <cstddef>
#include <memory>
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

// Not thread-safe: one editor thread uses it.
class Queue {
public:
  explicit Queue(std::size_t limit = 50) : m_limit(limit) {}

  // Stores the action as the newest done one without applying it; the undone actions go, and
  // the oldest beyond the limit.
  void add(std::unique_ptr<Action> action);
  // Undo or redo one action; nothing when there is none. When the action throws, the position
  // stays where it was and the exception passes on.
  void undo();
  void redo();
  void clear();

  bool canUndo() const noexcept { return m_position > 0; }
  bool canRedo() const noexcept { return m_position < m_actions.size(); }
  std::size_t size() const noexcept { return m_actions.size(); }
  std::size_t position() const noexcept { return m_position; }

private:
  std::size_t m_limit;
  std::vector<std::unique_ptr<Action>> m_actions;
  std::size_t m_position = 0;  // actions before it are done
};

} // namespace KVUi::Undo

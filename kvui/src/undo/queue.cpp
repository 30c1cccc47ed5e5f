/*
 * Keeps a linear undo history: the actions before m_position are done, those from it on can be
 * redone. add cuts off the redoable tail, while undo and redo step the position across one action,
 * run it and then fire an event. m_adds lets them see whether the action itself added to the
 * history.
 */
#include <kvui/undo/queue.h>

namespace KVUi::Undo {

void Queue::fireEvent(std::uint64_t tag, Action* action) {
  QueueEvent e;
  e.source = this;
  e.tag = tag;
  e.action = action;
  fire(e);
}

void Queue::add(std::unique_ptr<Action> action) {
  std::shared_ptr<Action> a(std::move(action));
  m_actions.resize(m_position);
  m_actions.push_back(a);
  m_position = m_actions.size();
  ++m_adds;
  fireEvent(Added, a.get());
  // Trimmed from the front: with a limit of 3, a fourth action drops the oldest and the position
  // becomes 3.
  if (m_actions.size() > m_limit)
    m_actions.erase(m_actions.begin(), m_actions.begin() + std::ptrdiff_t(m_actions.size() - m_limit));
  m_position = m_actions.size();
}

void Queue::push(std::string name, std::function<void()> redo, std::function<void()> undo) {
  class FuncAction final : public Action {
  public:
    FuncAction(std::string n, std::function<void()> r, std::function<void()> u)
        : m_name(std::move(n)), m_redo(std::move(r)), m_undo(std::move(u)) {}
    void redo() override { m_redo(); }
    void undo() override { m_undo(); }
    std::string name() const override { return m_name; }

  private:
    std::string m_name;
    std::function<void()> m_redo, m_undo;
  };
  add(std::make_unique<FuncAction>(std::move(name), std::move(redo), std::move(undo)));
}

namespace {
// Puts the state back however the apply ends.
struct StateScope {
  std::uint8_t& state;
  std::uint8_t saved;
  ~StateScope() { state = saved; }
};
} // namespace

void Queue::undo() {
  if (m_position == 0 || m_state == Undoing) return;
  StateScope scope{m_state, m_state};
  m_state = Undoing;
  // Moved before the action runs, so that an add made from inside it cuts the history at this
  // point.
  --m_position;
  // Held here: an add from inside the undo may drop it from the history.
  std::shared_ptr<Action> action = m_actions[m_position];
  const std::uint64_t adds = m_adds;
  try {
    action->undo();
  } catch (const AbortUndo&) {
    // An aborted undo leaves the action done, so the step is taken back, unless an add has set a
    // new position meanwhile.
    if (m_adds == adds) ++m_position;
    throw;
  }
  fireEvent(Undone, action.get());
}

void Queue::redo() {
  if (m_position >= m_actions.size() || m_state == Undoing) return;
  StateScope scope{m_state, m_state};
  m_state = Redoing;
  std::shared_ptr<Action> action = m_actions[m_position];
  ++m_position;
  const std::uint64_t adds = m_adds;
  try {
    action->redo();
  } catch (const AbortUndo&) {
    if (m_adds == adds) --m_position;
    throw;
  }
  fireEvent(Redone, action.get());
}

void Queue::clear() {
  m_actions.clear();
  m_position = 0;
  fireEvent(Cleared, nullptr);
}

} // namespace KVUi::Undo

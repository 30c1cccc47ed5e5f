#include <kvui/undo/queue.h>

namespace KVUi::Undo {

void Queue::add(std::unique_ptr<Action> action) {
  m_actions.resize(m_position);
  m_actions.push_back(std::move(action));
  while (m_actions.size() > m_limit && !m_actions.empty()) m_actions.erase(m_actions.begin());
  m_position = m_actions.size();
}

void Queue::undo() {
  if (!canUndo()) return;
  m_actions[m_position - 1]->undo();
  --m_position;
}

void Queue::redo() {
  if (!canRedo()) return;
  m_actions[m_position]->redo();
  ++m_position;
}

void Queue::clear() {
  m_actions.clear();
  m_position = 0;
}

} // namespace KVUi::Undo

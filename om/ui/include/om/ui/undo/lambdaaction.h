// An undo record made of two functions: one applies the change, the other takes it back. For
// changes that no snapshot of a model item covers (the settings' place list, for one).
#pragma once

#include <om/ui/core/editor.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace OM::Ui {

class LambdaAction : public Editor::Action {
public:
  // An empty function makes its direction do nothing; without a state nothing is announced.
  LambdaAction(std::string name, std::optional<State> state, std::function<void()> redo, std::function<void()> undo)
      : m_name(std::move(name)), m_state(state), m_redo(std::move(redo)), m_undo(std::move(undo)) {}

  void redo() override {
    if (m_redo) m_redo();
  }
  void undo() override {
    if (m_undo) m_undo();
  }
  std::string name() const override { return m_name; }
  // 'EDITCHNG' for the state.
  void notify(Editor& editor) override {
    if (m_state) editor.notify(*m_state, EditorTags::editChange);
  }

private:
  std::string m_name;
  std::optional<State> m_state;
  std::function<void()> m_redo, m_undo;
};

} // namespace OM::Ui

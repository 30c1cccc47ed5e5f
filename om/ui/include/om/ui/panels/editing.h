// The editing state of the panels: StatefulEditing turns the edit events of one widget gesture
// into one edit scope of the editor, and so into one undo step. A wheel step is a whole
// begin/change/end sequence of its own, so its close is deferred: steps on the same widget stay
// in one scope until 800 ms pass after the last one or something else happens in the frame or
// the editor. WidgetController binds widgets to states and hands their events to its
// StatefulEditing. UI thread only.
#pragma once

#include <om/ui/core/editor.h>

#include <kvui/components/component.h>
#include <kvui/models/event.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace KVUi {
class Timer;
}

namespace OM::Ui {

class StatefulEditing {
public:
  // The milliseconds a wheel burst stays open after its last step.
  static constexpr std::uint64_t wheelCloseMs = 800;

  struct PendingEdit;

  StatefulEditing() noexcept;
  // Commits a pending edit, armed or not.
  ~StatefulEditing();
  StatefulEditing(const StatefulEditing&) = delete;
  StatefulEditing& operator=(const StatefulEditing&) = delete;

  // Only 'EDITBEGI', 'EDITCHNG' and 'EDITEND ' do anything; call after the owner's own handling.
  void handleEvent(Editor& editor, KVUi::Component* widget, std::uint64_t tag, Editor::State state);
  bool isEditing() const noexcept { return bool(m_pending); }

private:
  static bool isWheelStep(const KVUi::Component* widget) noexcept;
  void open(Editor& editor, KVUi::Component* widget, Editor::State state);
  void armClose(Editor& editor);
  void disarm();
  // Safe from the armed listeners and the timer: nothing is pending once it starts.
  void end() noexcept;

  std::unique_ptr<PendingEdit> m_pending;
};

// Fields in this order, so that destruction stops the timer, closes the scope, then removes
// the registrations.
struct StatefulEditing::PendingEdit {
  PendingEdit(Editor& editor, KVUi::Component* widget, Editor::State state);
  ~PendingEdit();

  std::vector<KVUi::Event::Registration> registrations;
  Editor::Edit edit;
  KVUi::Component* widget;  // compared by identity only
  std::unique_ptr<KVUi::Timer> closeTimer;
};

// The base of the panels and of the editable table models: the editor, the gesture state, and
// the registrations on the widgets it binds (removed first when it goes).
template <class Model, class EditorType = Editor> class WidgetController {
public:
  using model_type = Model;
  using editor_type = EditorType;

  explicit WidgetController(EditorType& editor) : m_editor(editor) {}
  WidgetController(const WidgetController&) = delete;
  WidgetController& operator=(const WidgetController&) = delete;
  virtual ~WidgetController() = default;

  EditorType& editor() const noexcept { return m_editor; }
  StatefulEditing& editing() noexcept { return m_editing; }
  const StatefulEditing& editing() const noexcept { return m_editing; }

  // Every edit event of the widget goes to the gesture state with this state.
  template <class W> void watch(W& widget, Editor::State state) {
    KVUi::Component* component = &widget;
    m_registrations.push_back(widget.addListener([this, component, state](const auto& e) {
      m_editing.handleEvent(m_editor, component, e.tag, state);
    }));
  }

protected:
  // Registrations the derived controller makes on its widgets, removed with the others.
  void keep(KVUi::Event::Registration registration) { m_registrations.push_back(std::move(registration)); }

private:
  EditorType& m_editor;
  StatefulEditing m_editing;
  std::vector<KVUi::Event::Registration> m_registrations;
};

} // namespace OM::Ui

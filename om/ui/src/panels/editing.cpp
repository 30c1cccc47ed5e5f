/*
 * Turns a widget's begin, change and end notices into one Editor::Edit scope held in m_pending.
 * Outside a wheel dispatch the end notice closes the scope at once; inside one it arms a delayed
 * close, so further wheel steps on the same widget join the same edit. An armed edit closes on a
 * press or click, an editor event, a frame event or the timer. open() fills m_pending, and
 * armClose() and disarm() need it filled.
 */
#include <om/ui/panels/editing.h>

#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/loop/timer.h>
#include <kvui/models/edittags.h>

#include <utility>

namespace OM::Ui {

StatefulEditing::PendingEdit::PendingEdit(Editor& editor, KVUi::Component* widget, Editor::State state)
    : edit(editor, state), widget(widget) {}

StatefulEditing::PendingEdit::~PendingEdit() = default;

StatefulEditing::StatefulEditing() noexcept = default;

StatefulEditing::~StatefulEditing() { end(); }

bool StatefulEditing::isWheelStep(const KVUi::Component* widget) noexcept {
  if (!widget || !widget->isAttached()) return false;
  const KVUi::Frame* frame = widget->frame();
  return frame && frame->dispatchPhase() == KVUi::Frame::Wheel;
}

void StatefulEditing::handleEvent(Editor& editor, KVUi::Component* widget, std::uint64_t tag, Editor::State state) {
  const bool wheel = isWheelStep(widget);
  if (tag == KVUi::Tags::editBegin) {
    // A further wheel step on the same widget cancels the armed close and keeps the scope; any
    // other begin falls through, which closes the pending edit before a new one opens.
    if (m_pending && wheel && m_pending->widget == widget) {
      disarm();
      return;
    }
    end();
    open(editor, widget, state);
  } else if (tag == KVUi::Tags::editChange) {
    if (!m_pending) return;
    // An armed editor listener ends the edit on this notice and frees the scope: notify from a
    // copy of its states, never through the scope itself.
    const Editor::States states = m_pending->edit.states();
    editor.notify(states, EditorTags::editEdit);
  } else if (tag == KVUi::Tags::editEnd) {
    if (!wheel) {
      end();
    } else if (m_pending) {
      armClose(editor);
    }
  }
}

void StatefulEditing::open(Editor& editor, KVUi::Component* widget, Editor::State state) {
  m_pending = std::make_unique<PendingEdit>(editor, widget, state);
}

void StatefulEditing::armClose(Editor& editor) {
  PendingEdit& p = *m_pending;
  KVUi::Frame* frame = p.widget->frame();
  p.registrations.push_back(frame->componentMouseEvents().addListener([this](const KVUi::MouseEvent& e) {
    if (e.tag == KVUi::MouseEvent::Pressed || e.tag == KVUi::MouseEvent::Clicked) end();
  }));
  p.registrations.push_back(editor.events().addListener([this](const Editor::Event&) { end(); }));
  KVUi::Component* widget = p.widget;
  p.registrations.push_back(frame->addListener([this, widget](const KVUi::FrameEvent& e) {
    const bool treeChange = e.tag == KVUi::Tags::childAdded || e.tag == KVUi::Tags::childRemoved;
    // A child added or removed elsewhere leaves the edit open; the same change to the edited
    // widget ends it, as does any other frame event.
    if (treeChange && e.component != widget) return;
    end();
  }));
  p.closeTimer = std::make_unique<KVUi::Timer>([this] { end(); }, wheelCloseMs);
  p.closeTimer->start();
}

void StatefulEditing::disarm() {
  m_pending->registrations.clear();
  m_pending->closeTimer.reset();
}

void StatefulEditing::end() noexcept {
  // Emptying the member first means that a listener calling end() again while the scope closes
  // finds null and returns.
  std::unique_ptr<PendingEdit> p = std::move(m_pending);
  if (!p) return;
  // Stops the timer, closes the scope (which reports a failure of its end through the plug-in,
  // never throwing), then removes the registrations.
  p.reset();
}

} // namespace OM::Ui

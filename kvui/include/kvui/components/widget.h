// A widget is a component that is also the source of its own widget events. What the user does to
// it is reported as edit gestures: 'EDITBEGI', any number of 'EDITCHNG', 'EDITEND '; the editing
// flag is set while a gesture runs, so listeners of the first and last events read it as true.
#pragma once

#include <kvui/components/component.h>
#include <kvui/models/edittags.h>
#include <kvui/models/event.h>

#include <exception>

namespace KVUi {

namespace detail {
struct IsWidget {};
void logEditScopeFailure(std::exception_ptr e) noexcept;
} // namespace detail

template <typename Base = Component, typename E = Event::Object<Component>>
class Widget : public Base, public Event::Source<E>, public detail::IsWidget {
public:
  using Base::Base;

  bool editing() const noexcept { return m_editing; }

  // Ends a running gesture first.
  void beginEdit() {
    if (m_editing) deliver(Tags::editEnd);
    m_editing = true;
    deliver(Tags::editBegin);
  }

  void endEdit() {
    if (!m_editing) return;
    deliver(Tags::editEnd);
    m_editing = false;
  }

  // One change, inside a gesture of its own when none runs.
  void fireChange() {
    const bool was = m_editing;
    if (!was) {
      m_editing = true;
      deliver(Tags::editBegin);
    }
    try {
      deliver(Tags::editChange);
    } catch (...) {
      if (!was) endEdit();
      throw;
    }
    // A listener may have ended the gesture already.
    if (!was && m_editing) {
      deliver(Tags::editEnd);
      m_editing = false;
    }
  }

  // Starts a gesture unless one runs; its end ends only the gesture it started.
  class EditScope {
  public:
    explicit EditScope(Widget& w) : m_widget(w), m_wasEditing(w.m_editing) {
      if (!m_wasEditing) {
        w.m_editing = true;
        w.deliver(Tags::editBegin);
      }
    }
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;
    // A listener's failure here cannot leave a destructor: it is logged and the gesture ends.
    ~EditScope() {
      if (m_wasEditing || !m_widget.m_editing) return;
      try {
        m_widget.deliver(Tags::editEnd);
      } catch (...) {
        detail::logEditScopeFailure(std::current_exception());
      }
      m_widget.m_editing = false;
    }

  private:
    Widget& m_widget;
    bool m_wasEditing;
  };

  // Taken out of its frame mid-gesture: the gesture ends.
  void onDetached(Component* parent) override {
    if (m_editing) {
      m_editing = false;
      try {
        deliver(Tags::editEnd);
      } catch (...) {
        detail::logEditScopeFailure(std::current_exception());
      }
    }
    Base::onDetached(parent);
  }

protected:
  void deliver(std::uint64_t tag) {
    E e{};
    e.source = this;
    e.tag = tag;
    static_cast<Event::Source<E>&>(*this).notify(e);
  }

private:
  bool m_editing = false;
};

// Hands the event to every component below c (not c itself), each before its children.
void notifyDescendants(Component& c, const Event::Object<Component>& event);

} // namespace KVUi

// ChangeBinding: a derived state (a predicate) kept in step with the components it drives. The
// binding caches the predicate's value; when one of its sources fires it evaluates again and, only
// when the value changed, calls its targets with it. update() evaluates and applies to every
// target, changed or not (the first apply after building).
//
// Targets refer to their components without owning them (a component that keeps its own binding
// would otherwise never go): keep the binding with the components it drives, or with their
// container (Component::keepAlive). The sources' registrations end with the binding. UI thread only.
#pragma once

#include <kvui/components/component.h>
#include <kvui/models/event.h>

#include <kvlib/core/notifications.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace KVUi {

template <class T> class ChangeBinding {
public:
  using Target = std::function<void(const T&)>;
  using Setter = void (Component::*)(T);

  explicit ChangeBinding(std::function<T()> predicate) : m_predicate(std::move(predicate)) {}
  ChangeBinding(const ChangeBinding&) = delete;
  ChangeBinding& operator=(const ChangeBinding&) = delete;

  // Component::setEnabled as a setter for bindSetter.
  static constexpr Setter enabling() noexcept
    requires std::is_same_v<T, bool>
  {
    return &Component::setEnabled;
  }

  ChangeBinding& addTarget(Target target) {
    m_targets.push_back(std::move(target));
    return *this;
  }
  ChangeBinding& bindSetter(Component& c, Setter setter) {
    return addTarget([c = &c, setter](const T& v) { (c->*setter)(v); });
  }
  // Repaints the component whenever the value changes.
  ChangeBinding& invalidates(Component& c) {
    return addTarget([c = &c](const T&) { c->repaint(); });
  }

  // Evaluated again on every notification of the source.
  ChangeBinding& on(KVLib::NotificationBinder& source) {
    m_registrations.emplace_back(source.bind([this] { changed(); }));
    return *this;
  }
  template <class E> ChangeBinding& on(Event::Source<E>& source) {
    m_registrations.emplace_back(source.addListener([this](const E&) { changed(); }));
    return *this;
  }

  // Evaluates; the targets run only when the value differs from the cached one.
  void changed() {
    T v = m_predicate();
    if (m_value && *m_value == v) return;
    m_value = std::move(v);
    apply();
  }
  // Evaluates and applies to every target.
  void update() {
    m_value = m_predicate();
    apply();
  }
  // None before the first evaluation.
  const std::optional<T>& value() const noexcept { return m_value; }

private:
  void apply() {
    const T v = *m_value;  // a target may re-evaluate the binding
    for (std::size_t i = 0; i < m_targets.size(); ++i) m_targets[i](v);
  }

  std::function<T()> m_predicate;
  std::optional<T> m_value;
  std::vector<Target> m_targets;
  std::vector<KVLib::NotificationBinder::Handle> m_registrations;
};

} // namespace KVUi

// The automated-control side of a kvui component: its widget events carry the edit gestures, its
// mouse events the right click, its attachments keep the binding's listeners as long as it lives,
// and the binding's menu opens as a KVUi::Menu at the last click, drawn by the editor's presenter.
// UI thread only.
#pragma once

#include <kvplug/uix/automatedcontrol.h>

#include <kvui/components/component.h>
#include <kvui/models/event.h>

#include <concepts>
#include <memory>
#include <type_traits>

namespace KVUi {
class Frame;
class Menu;
} // namespace KVUi

namespace KVPlug::Uix {

class WidgetControl : public AutomatedControl {
public:
  using WidgetEvents = KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>;

  // Neither is owned. Bound by reference the control must outlive the component's events;
  // bound as a temporary (below) the component's listeners hold it.
  WidgetControl(KVUi::Component& component, WidgetEvents& widgetEvents) noexcept
      : m_component(&component), m_widgetEvents(&widgetEvents) {}
  // Any kvui widget: a component that is the source of its own widget events.
  template <class W>
    requires std::derived_from<W, KVUi::Component> && std::derived_from<W, WidgetEvents>
  explicit WidgetControl(W& widget) noexcept
      : WidgetControl(static_cast<KVUi::Component&>(widget), static_cast<WidgetEvents&>(widget)) {}

  Registration onEdit(std::function<void(std::uint64_t tag)> listener) override;
  Registration onMouse(std::function<void(std::uint64_t tag, int button)> listener) override;
  void keep(Registration registration) override;
  // Null when the component is in no frame or the menu was dismissed; std::runtime_error "Could
  // not create menu" when the frame has no menu presenter.
  const AutomationMenu::Item* popup(const AutomationMenu& menu) override;

  KVUi::Component& component() const noexcept { return *m_component; }

private:
  KVUi::Component* m_component;
  WidgetEvents* m_widgetEvents;
  KVUi::Point m_lastClick;  // in the component's parent coordinates, as mouse events carry it
};

// A kvui Menu of the model's items (submenus, check marks, greyed items, columns); the entry
// chosen from it maps back to its model item.
class AutomationMenuView {
public:
  explicit AutomationMenuView(const AutomationMenu& menu);
  ~AutomationMenuView();

  KVUi::Menu& menu() const noexcept;
  // The model item of an entry of the menu or of one of its submenus; null for others.
  const AutomationMenu::Item* itemOf(const void* entry) const;
  // Tracks the menu at a frame point; the chosen model item or null.
  const AutomationMenu::Item* choose(KVUi::Frame* frame, const KVUi::Point& at);

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// For a control made in the call, as in bindWidget(automated, WidgetControl(dial), key, filter):
// the binding's menu listener holds the control, and the component holds the listener.
template <class C>
  requires std::derived_from<C, AutomatedControl> && (!std::is_lvalue_reference_v<C>)
void bindWidget(Automated& automated, C&& control, std::any key, Filter filter, std::optional<int> mode = std::nullopt) {
  bindWidget(automated, std::shared_ptr<AutomatedControl>(std::make_shared<C>(std::move(control))), std::move(key),
             std::move(filter), mode);
}

} // namespace KVPlug::Uix

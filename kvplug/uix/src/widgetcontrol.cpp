/*
 * Connects a widget's edit and mouse events to listeners and opens an automation menu at the last
 * click. popup builds a short-lived tree of menus from the model, shows it, and maps the chosen
 * entry back to the model's item. The click point comes from the handler that onMouse installs, so
 * that has to be registered before popup can open where the mouse was pressed.
 */
#include <kvplug/uix/widgetcontrol.h>

#include <kvui/components/events.h>
#include <kvui/models/styleflags.h>
#include <kvui/widgets/menu.h>

#include <unordered_map>
#include <utility>

namespace KVPlug::Uix {

namespace {

// A menu that answers its chosen entry without selecting it: the view is built for one opening.
class ContextMenu : public KVUi::Menu {
public:
  // MultiSelect: an entry's Selected flag shows as its check mark.
  ContextMenu() : KVUi::Menu(std::uint32_t(KVUi::StyleFlags::MultiSelect)) {}
  Item* track(KVUi::Frame* frame, const KVUi::Point& at) { return show(frame, at); }
};

} // namespace

struct AutomationMenuView::Impl {
  KVLib::Ref<ContextMenu> root;
  // Keyed by the entry's address in its menu. The values point into the model, which must outlive
  // this view.
  std::unordered_map<const void*, const AutomationMenu::Item*> items;

  KVLib::Ref<ContextMenu> build(const AutomationMenu& model) {
    auto m = KVLib::makeRef<ContextMenu>();
    // Negative sizes become 0, as the cast would turn them into a huge column.
    m->setColumnLength(std::uint64_t(model.columnSize > 0 ? model.columnSize : 0));
    for (const AutomationMenu::Item& i : model.items) {
      if (i.submenu) {
        // The entry that opens a submenu is not put into items, so itemOf answers null for it; the
        // submenu's own entries share the same map.
        m->addSubmenu(build(*i.submenu), KVUi::Value(i.text));
        continue;
      }
      KVUi::Menu::Item entry{KVUi::Value(i.text)};
      entry.set(KVUi::Menu::Item::Selected, i.has(AutomationMenu::Checked));
      entry.set(KVUi::Menu::Item::Grayed, i.has(AutomationMenu::Greyed));
      items.emplace(m->add(entry), &i);
    }
    return m;
  }
};

AutomationMenuView::AutomationMenuView(const AutomationMenu& menu) : m_impl(std::make_unique<Impl>()) {
  m_impl->root = m_impl->build(menu);
}

AutomationMenuView::~AutomationMenuView() = default;

KVUi::Menu& AutomationMenuView::menu() const noexcept { return *m_impl->root; }

const AutomationMenu::Item* AutomationMenuView::itemOf(const void* entry) const {
  const auto it = m_impl->items.find(entry);
  return it == m_impl->items.end() ? nullptr : it->second;
}

const AutomationMenu::Item* AutomationMenuView::choose(KVUi::Frame* frame, const KVUi::Point& at) {
  if (!frame) return nullptr;
  return itemOf(m_impl->root->track(frame, at));
}

AutomatedControl::Registration WidgetControl::onEdit(std::function<void(std::uint64_t)> listener) {
  return m_widgetEvents->addListener(
      [f = std::move(listener)](const KVUi::Event::Object<KVUi::Component>& e) { f(e.tag); });
}

AutomatedControl::Registration WidgetControl::onMouse(std::function<void(std::uint64_t, int)> listener) {
  return m_component->mouseEvents().addListener([this, f = std::move(listener)](const KVUi::MouseEvent& e) {
    // Stored before the listener runs, since that may open the popup at once.
    m_lastClick = e.point;
    f(e.tag, e.button);
  });
}

void WidgetControl::keep(Registration registration) {
  m_component->keepAlive(std::make_shared<Registration>(std::move(registration)));
}

const AutomationMenu::Item* WidgetControl::popup(const AutomationMenu& menu) {
  // The component may go while its menu is open (a nested loop runs).
  KVLib::Ref<KVUi::Component> alive(m_component);
  KVUi::Frame* frame = m_component->frame();
  if (!frame) return nullptr;
  AutomationMenuView view(menu);
  // The result points into menu, not into view, so it stays valid after view is gone.
  return view.choose(frame, m_component->pointToRoot(m_lastClick));
}

} // namespace KVPlug::Uix

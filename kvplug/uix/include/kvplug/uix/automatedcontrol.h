// Binding an editor control to an automatable parameter: its edit gestures become the host's
// begin, perform and end edit of the slot assigned to the parameter's key, and its context menu
// assigns the parameter to a controller or a host slot, starts a learn or removes an
// assignment. The control is reached through a small interface that the editor's widgets
// implement; everything here runs on the UI thread.
#pragma once

#include <kvplug/uix/automated.h>

#include <kvlib/core/notifications.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KVPlug::Uix {

// A popup menu as the binding builds it: items with a text, state bits and either a submenu or
// an action.
struct AutomationMenu {
  enum Flag : int { Checked = 2, Greyed = 4 };

  struct Item {
    std::string text;
    int flags = 0;
    std::shared_ptr<const AutomationMenu> submenu;
    std::function<void()> action;
    bool has(Flag f) const noexcept { return (flags & f) != 0; }
  };

  std::vector<Item> items;
  // Items per column; 0: one column.
  int columnSize = 0;
};

// What a bound control offers: its widget events (tags 'EDITBEGI', 'EDITCHNG', 'EDITEND '),
// its mouse events (tag and button, 3 the right one), a place that keeps the binding's
// listeners as long as the control lives, and the popup of a menu at the last click.
class AutomatedControl {
public:
  using Registration = KVLib::NotificationBinder::Handle;

  virtual ~AutomatedControl() = default;
  virtual Registration onEdit(std::function<void(std::uint64_t tag)> listener) = 0;
  virtual Registration onMouse(std::function<void(std::uint64_t tag, int button)> listener) = 0;
  virtual void keep(Registration registration) = 0;
  // The chosen item (of the menu or one of its submenus), null for none.
  virtual const AutomationMenu::Item* popup(const AutomationMenu& menu) = 0;
};

// Binding modes: 0 controllers and host slots, 1 host slots only, 2 controllers only.
enum Mappable : int { Both = 0, SlotsOnly = 1, ControllersOnly = 2 };

// Registers the edit forwarding (unless the mode is 2) and the context menu. The key holds
// what the automation handler's keys hold; the filter may be empty.
void bindWidget(Automated& automated, AutomatedControl& control, std::any key, Filter filter,
                std::optional<int> mode = std::nullopt);
// The same with the control held by the menu listener (which the control keeps).
void bindWidget(Automated& automated, std::shared_ptr<AutomatedControl> control, std::any key, Filter filter,
                std::optional<int> mode = std::nullopt);

// The 128 controllers by number, their names as text, 32 to a column; built once.
std::shared_ptr<const AutomationMenu> controllerMenu();

} // namespace KVPlug::Uix

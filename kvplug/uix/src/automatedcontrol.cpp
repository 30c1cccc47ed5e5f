/*
 * Connects a control to the automation of one key: its edit gestures are forwarded to the host,
 * and a right click opens a menu for assigning sources. bindWidget() registers both listeners and
 * lets the control keep the registrations. Menu choices end in Automated::assign(), either
 * directly or, for "Listen", once a source has been learned. The mode decides which kinds of
 * source are offered and learned. The listeners hold a plain pointer to the Automated, which must
 * outlive them.
 */
#include <kvplug/uix/automatedcontrol.h>

#include <kvplug/midi/controllers.h>

#include <kvui/models/edittags.h>
#include <kvui/models/event.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace KVPlug::Uix {

namespace {

using KVUi::Event::tag;
using KVUi::Tags::editBegin;
using KVUi::Tags::editChange;
using KVUi::Tags::editEnd;

constexpr std::uint64_t mouseClick = tag("MOUSCLCK");
constexpr int rightButton = 3;
constexpr int itemsPerColumn = 32;

int slotCount(const Automated& a) { return a.plugin.parameterHandler->count; }

void checkSlot(const Automated& a, std::int32_t slot) {
  if (slot < 0 || slot >= slotCount(a)) throw std::out_of_range("index : " + std::to_string(slot));
}

std::string slotName(Automated& a, std::int32_t slot) { return a.plugin.parameterHandler->name(slot, NameWithIdPrefix); }

// The slot is looked up at every event, so a changed mapping takes effect without binding again; a
// key without a slot sends nothing to the host.
void forwardEdit(Automated& a, const std::any& key, std::uint64_t t) {
  if (t != editBegin && t != editChange && t != editEnd) return;
  const auto slot = a.automationIndexOf(key);
  if (!slot) return;
  if (t == editBegin) {
    checkSlot(a, *slot);
    a.plugin.dispatcher->beginEdit(*slot);
  } else if (t == editChange) {
    a.plugin.parameterEdited(*slot);
  } else {
    checkSlot(a, *slot);
    a.plugin.dispatcher->endEdit(*slot);
  }
}

// Works as a switch: choosing it while listening only stops, even if another key's menu had
// started it.
void chooseListen(Automated& a, const std::any& key, const ParameterPtr& parameter, const Filter& filter, int mode) {
  if (a.listener.isListening()) {
    a.listener.stopListening();
    return;
  }
  Filter learnFilter = filter;
  if (mode == SlotsOnly || mode == ControllersOnly) {
    const bool controllers = mode != SlotsOnly, slots = mode != ControllersOnly;
    // Refuses the kind of source the mode excludes before asking the caller's filter: with
    // SlotsOnly, a moved MIDI controller does not end the learning.
    learnFilter = [filter, controllers, slots](const std::any& k, Source s, std::optional<Midi::Channel> ch) {
      if (s.index() == 1 ? !controllers : !slots) return false;
      return !filter || filter(k, s, ch);
    };
  }
  Automated* automated = &a;
  a.listener.listen(key, std::move(learnFilter), [automated, key, parameter, filter](Source learned) {
    automated->assign(key, learned, parameter, filter);
  });
}

void openMenu(Automated& a, AutomatedControl& control, const std::any& key, const Filter& filter, int mode) {
  const std::vector<Source> sources = a.mappingsOf(key);
  const ParameterPtr parameter = a.parameterFor(key);
  const bool learning = a.listener.isListening();

  AutomationMenu menu;
  menu.items.push_back({std::string(parameter->name()), AutomationMenu::Greyed, nullptr, nullptr});
  if (mode != SlotsOnly) {
    // The shared submenu carries no actions: its item's position is the controller.
    menu.items.push_back({"Midi CC", 0, controllerMenu(), nullptr});
  }
  if (mode != ControllersOnly) {
    auto slots = std::make_shared<AutomationMenu>();
    slots->columnSize = itemsPerColumn;
    for (int i = 0; i < slotCount(a); ++i)
      slots->items.push_back({slotName(a, i), 0, nullptr, [&a, key, parameter, filter, i] {
                                a.assign(key, Source(std::in_place_index<0>, i), parameter, filter);
                              }});
    menu.items.push_back({"Auto", 0, std::move(slots), nullptr});
  }
  // Greyed once the key has a source, and checked while any key is being learned.
  menu.items.push_back({"Listen", (sources.empty() ? 0 : int(AutomationMenu::Greyed)) |
                                      (learning ? int(AutomationMenu::Checked) : 0),
                        nullptr, [&a, key, parameter, filter, mode] { chooseListen(a, key, parameter, filter, mode); }});
  // The key's present sources follow as checked entries; choosing one assigns that source an empty
  // parameter and filter.
  for (const Source& s : sources) {
    const std::string text = s.index() == 1 ? std::string(Midi::ctrlName(std::uint8_t(std::get<1>(s))))
                                            : slotName(a, std::get<0>(s));
    menu.items.push_back({text, AutomationMenu::Checked, nullptr, [&a, key, s] { a.assign(key, s, {}, {}); }});
  }

  // The chosen item points into this local menu or a submenu it holds, so its action has to run
  // before the function returns.
  const AutomationMenu::Item* chosen = control.popup(menu);
  if (!chosen) return;
  if (chosen->action) {
    chosen->action();
    return;
  }
  // An item of the shared controller menu.
  const auto& ctrls = controllerMenu()->items;
  // The item's address gives the controller: the eighth entry, at offset 7, is controller 7. Any
  // other item without an action, such as the title, falls outside the range and does nothing.
  if (chosen >= ctrls.data() && chosen < ctrls.data() + ctrls.size())
    a.assign(key, Source(std::in_place_index<1>, Midi::Ctrl(chosen - ctrls.data())), parameter, filter);
}

} // namespace

// Built once and shared by all menus, which keeps the item addresses stable for openMenu(). Entry
// order must remain the controller order; 128 entries at 32 a column make four columns.
std::shared_ptr<const AutomationMenu> controllerMenu() {
  static const std::shared_ptr<const AutomationMenu> menu = [] {
    auto m = std::make_shared<AutomationMenu>();
    m->columnSize = itemsPerColumn;
    for (int c = 0; c < 128; ++c) m->items.push_back({std::string(Midi::ctrlName(std::uint8_t(c))), 0, nullptr, nullptr});
    return m;
  }();
  return menu;
}

void bindWidget(Automated& automated, AutomatedControl& control, std::any key, Filter filter, std::optional<int> mode) {
  // Not owned: the caller keeps the control alive.
  bindWidget(automated, std::shared_ptr<AutomatedControl>(std::shared_ptr<void>(), &control), std::move(key),
             std::move(filter), mode);
}

// The mouse listener holds the control, so a shared control lives as long as that registration.
// The edit listener copies the key and has to be made first, as the mouse listener then moves it
// away. With ControllersOnly no edits are forwarded.
void bindWidget(Automated& automated, std::shared_ptr<AutomatedControl> control, std::any key, Filter filter,
                std::optional<int> mode) {
  const int m = mode ? *mode : automated.defaultMode;
  Automated* a = &automated;
  AutomatedControl& c = *control;
  if (m != ControllersOnly)
    c.keep(c.onEdit([a, key](std::uint64_t t) { forwardEdit(*a, key, t); }));
  c.keep(c.onMouse([a, control, key = std::move(key), filter = std::move(filter), m](std::uint64_t t, int button) {
    if (t == mouseClick && button == rightButton) openMenu(*a, *control, key, filter, m);
  }));
}

} // namespace KVPlug::Uix

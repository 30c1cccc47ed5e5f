// A panel's context menu: its entries, and a right press on a component that opens the menu at
// the pointer. UI thread only; the menu and the component outlive the listener.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvui/components/component.h>
#include <kvui/components/events.h>
#include <kvui/widgets/menu.h>

#include <functional>

namespace OM::Ui {

// The mouse listener for on; presses on the menu itself are left to it.
std::function<void(const KVUi::MouseEvent&)> popupOnRightPress(KVUi::Menu& menu, KVUi::Component& on);

// An entry of the text that runs run, enabled while enabled answers true (always without one).
KVLib::Ref<KVUi::Menu::Item> menuItem(const char* text, std::function<void()> run, std::function<bool()> enabled = {});
KVLib::Ref<KVUi::Menu::Item> menuSeparator();

} // namespace OM::Ui

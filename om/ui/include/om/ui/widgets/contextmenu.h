// A panel's context menu: a right press on a component opens the menu at the pointer. UI thread
// only; the menu and the component outlive the listener.
#pragma once

#include <kvui/components/component.h>
#include <kvui/components/events.h>
#include <kvui/widgets/menu.h>

#include <functional>

namespace OM::Ui {

// The mouse listener for on; presses on the menu itself are left to it.
std::function<void(const KVUi::MouseEvent&)> popupOnRightPress(KVUi::Menu& menu, KVUi::Component& on);

} // namespace OM::Ui

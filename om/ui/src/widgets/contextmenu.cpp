#include <om/ui/widgets/contextmenu.h>

#include <kvui/components/frame.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace OM::Ui {

std::function<void(const KVUi::MouseEvent&)> popupOnRightPress(KVUi::Menu& menu, KVUi::Component& on) {
  KVUi::Menu* m = &menu;
  KVUi::Component* c = &on;
  return [m, c](const KVUi::MouseEvent& e) {
    if (e.tag != KVUi::MouseEvent::Pressed || e.button != 3 || e.source == m) return;
    KVUi::Frame* frame = c->frame();
    if (!frame) return;
    e.handled = true;
    m->popup(frame, c->pointToRoot(e.point));
  };
}

KVLib::Ref<KVUi::Menu::Item> menuItem(const char* text, std::function<void()> run, std::function<bool()> enabled) {
  auto i = KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(std::string(text)), 0);
  i->setAction(std::move(run));
  if (enabled) i->setEnabledTest(std::move(enabled));
  return i;
}

KVLib::Ref<KVUi::Menu::Item> menuSeparator() {
  using Item = KVUi::Menu::Item;
  return KVLib::makeRef<Item>(std::initializer_list<Item::Flag>{Item::Separator});
}

} // namespace OM::Ui

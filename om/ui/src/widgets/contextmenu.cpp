#include <om/ui/widgets/contextmenu.h>

#include <kvui/components/frame.h>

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

} // namespace OM::Ui

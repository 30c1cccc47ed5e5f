#include <om/ui/widgets/toolbar.h>

#include <kvui/components/layouts.h>

namespace OM::Ui::Toolbar {

void separator(KVUi::Component& bar) {
  auto s = KVLib::makeRef<KVUi::HSpacer>(0);
  s->addStyleClass("toolbar-separator");
  bar.add(KVLib::Ref<KVUi::Component>(std::move(s)));
}

KVUi::Button* button(KVUi::Component& bar, const char* styleId, const char* tip, std::uint32_t flags,
                     std::function<void()> run, std::vector<KVUi::Event::Registration>& registrations) {
  auto* b = add(bar, KVLib::makeRef<KVUi::Button>(std::string(), 0, flags), styleId, tip);
  registrations.push_back(b->addActionListener(std::move(run)));
  return b;
}

} // namespace OM::Ui::Toolbar

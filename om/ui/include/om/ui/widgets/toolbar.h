// The controls of a panel's toolbar: each added with its style id and tooltip (an empty text sets
// none), groups of them apart by separators. UI thread only.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvui/components/component.h>
#include <kvui/widgets/button.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace OM::Ui::Toolbar {

template <class W> W* add(KVUi::Component& bar, KVLib::Ref<W> widget, const char* styleId, const char* tip) {
  W* w = widget.get();
  bar.add(KVLib::Ref<KVUi::Component>(std::move(widget)));
  if (*styleId) w->setStyleId(styleId);
  if (*tip) w->setTooltip(KVUi::Component::Tooltip(std::string(tip)));
  return w;
}

// A spacer of style class "toolbar-separator".
void separator(KVUi::Component& bar);

// A text-less push button of the flags that runs run; its registration goes to registrations.
KVUi::Button* button(KVUi::Component& bar, const char* styleId, const char* tip, std::uint32_t flags,
                     std::function<void()> run, std::vector<KVUi::Event::Registration>& registrations);

} // namespace OM::Ui::Toolbar

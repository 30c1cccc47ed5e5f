#include <kvui/components/widget.h>

#include <kvlib/log/logger.h>

namespace KVUi {

namespace detail {
void logEditScopeFailure(std::exception_ptr e) noexcept {
  static KVLib::Logger log("Widget");
  try {
    log.log(KVLib::Logger::ERROR, "Edit end failed: {}", e);
  } catch (...) {
  }
}
} // namespace detail

void notifyDescendants(Component& c, const Event::Object<Component>& event) {
  // A snapshot: a receiver may change the tree.
  Component::Children kids(c.children());
  for (auto& k : kids) {
    k->notify(event);
    notifyDescendants(*k, event);
  }
}

} // namespace KVUi

#include <kvui/widgets/popuprun.h>

#include <kvui/widgets/button.h>

namespace KVUi {

Rect placePopup(Point anchor, Size size, std::optional<Point> owner, int openMode, std::optional<Point> offset, Size desktop) {
  Rect r(anchor, size);
  if (owner && !(openMode & 0x80)) r = r.translated(*owner);
  if (offset) r = r.translated(*offset);
  const double right = std::max(0.0, r.x2 - desktop.w), down = std::max(0.0, r.y2 - desktop.h);
  r = r.translated({-right, -down});
  const double left = std::max(0.0, -r.x1), up = std::max(0.0, -r.y1);
  return r.translated({left, up});
}

namespace {
constexpr std::uint8_t returnKey = 4, escapeKey = 6, selectKey = 19;
} // namespace

PopupRun::PopupRun(Component& root, Button* ok, Button* cancel, int loopType, Exit exit)
    : m_root(root), m_exit(std::move(exit)), m_type(loopType) {
  if (ok) m_registrations.push_back(ok->addActionListener([this] { end(accepted); }));
  if (cancel) m_registrations.push_back(cancel->addActionListener([this] { end(cancelled); }));
  // Bound for this run only: the destructor takes them away again.
  auto bind = [this](std::uint8_t special, Component::KeyedListener f) {
    KeyCode k;
    k.special = special;
    m_root.removeKeyedListener(k, 1);
    m_root.addKeyedListener(k, std::move(f), 1);
    m_keys.push_back(k);
  };
  auto accept = [this, ok](Component*) {
    if (ok && ok->isEnabled()) end(accepted);
  };
  if (ok) {
    bind(returnKey, accept);
    bind(selectKey, accept);
  }
  if (cancel) bind(escapeKey, [this](Component*) { end(cancelled); });
}

PopupRun::~PopupRun() {
  m_live = false;
  m_registrations.clear();
  for (const KeyCode& k : m_keys) m_root.removeKeyedListener(k, 1);
}

void PopupRun::end(Status s) {
  if (!m_live || m_status) return;
  m_status = s;
  if (m_exit) m_exit(s);
}

void PopupRun::deactivated(bool focusStaysInside) {
  if (m_type != 0 && !focusStaysInside) end(accepted);
}

void PopupRun::ownerActivated() {
  if (m_type != 0) end(accepted);
}

} // namespace KVUi

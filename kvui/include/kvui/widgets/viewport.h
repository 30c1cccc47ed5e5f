// ViewPort: a window onto one larger child, its view. The offset is minus the view's top-left;
// packing makes the view at least as large as the port and keeps no empty space past its far
// edges; scrolling a rectangle into sight ends the tree's scroll chain here. Listeners hear
// 'VPRTOFFS' when the view moved and 'COMPSIZE' when the view's sizes changed. UI thread only.
#pragma once

#include <kvui/components/component.h>
#include <kvui/models/event.h>

namespace KVUi {

namespace Tags {
inline constexpr std::uint64_t viewportOffset = Event::tag("VPRTOFFS");
} // namespace Tags

class ViewPort : public Component, public Event::Source<Event::Object<Component>> {
public:
  enum : std::uint8_t { Horizontal = 1, Vertical = 2 };

  ViewPort(KVLib::Ref<Component> view, std::uint8_t axes);
  ~ViewPort() override;

  KVLib::Ref<Component> view() const { return KVLib::Ref<Component>(firstChild()); }
  Point offset() const;
  // Not clamped: callers keep the offset in range.
  void setOffset(const Point& p);
  std::uint8_t axes() const noexcept { return m_axes; }

  Size computeMinimalSize() override;
  std::uint8_t stretch() override;
  void doPack() override;
  void scrollRectToVisible(const Rect& r) override;
  void notify(const Event::Object<Component>& e) override;

private:
  void fire(std::uint64_t tag);
  std::uint8_t m_axes;
};

} // namespace KVUi

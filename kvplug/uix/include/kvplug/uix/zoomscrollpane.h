// ZoomScrollPane: a scroll pane whose content zooms. The pane does not scale the content: it
// turns the "-" and "+" buttons on its bars and the mouse wheel into 'ZOOMCHNG' events of zoom
// steps; the content's owner resizes the content, and the pane then scrolls so that the point
// under the mouse (or the middle of the view for the buttons) stays where it was. Its view state
// keeps the zoom levels ("ZOOM") beside the scroll pane's own offset ("OFFS"). UI thread only.
//
// Wheel: vertical zooms x, with Shift y; horizontal zooms y, with Shift x; with Control both.
#pragma once

#include <kvui/widgets/scrollpane.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace KVPlug::Uix {

inline constexpr std::uint64_t zoomChangedTag = KVUi::Event::tag("ZOOMCHNG");

// A content that knows its zoom levels; its owner applies 'ZOOMCHNG' steps to them.
class Zoomed {
public:
  virtual ~Zoomed() = default;
  virtual std::pair<int, int> zoom() const = 0;
};

// {content, steps x, steps y}.
struct ZoomEvent : KVUi::Event::Object<KVUi::Component> {
  KVUi::Component* content = nullptr;
  int dx = 0;
  int dy = 0;
};

class ZoomScrollPane : public KVUi::ScrollPane {
public:
  ZoomScrollPane(KVLib::Ref<KVUi::Component> content, std::uint32_t flags);
  ~ZoomScrollPane() override;

  // Sends 'ZOOMCHNG'; a size change of the content during the call scrolls so that the anchor
  // (in the view port's coordinates; the middle of the visible part when none) stays in place.
  void zoom(int dx, int dy, std::optional<KVUi::Point> anchor = std::nullopt);

  KVUi::Event::Source<ZoomEvent>& zoomEvents() noexcept { return m_zoomEvents; }

  std::optional<std::vector<std::uint8_t>> saveState() override;
  // A damaged chunk ends the reading; a state without "OFFS" is a plain scroll pane's.
  void restoreState(const std::vector<std::uint8_t>& state) override;
  void notify(const KVUi::Event::Object<KVUi::Component>& event) override;

private:
  struct Pending {
    KVUi::Rect content, visible;
    KVUi::Point anchor;
    bool hasAnchor = false;
  };
  class Events : public KVUi::Event::Source<ZoomEvent> {
  public:
    void send(const ZoomEvent& e) { fire(e); }
  };

  void wheel(const KVUi::MouseWheelEvent& e);
  void keepAnchor();

  std::unique_ptr<Pending> m_pending;
  Events m_zoomEvents;
  KVUi::Event::Registration m_wheel;
  std::vector<KVUi::Event::Registration> m_buttons;
};

} // namespace KVPlug::Uix

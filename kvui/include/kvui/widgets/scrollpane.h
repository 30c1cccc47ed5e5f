// ScrollPane: one larger view seen through a clipping view port, with optional skinned scroll bars,
// an optional header above the view port, wheel scrolling, middle-button drag with flick and
// automatic scrolling while a drag-and-drop hovers near an edge. The scroll offsets live in two
// number models shared by the view port and the bars; everything that moves the view goes
// through them, so the bars, the wheel and the flick never leave [0, maximum].
//
// UI thread only. The view port's state word keeps layout from re-entering itself: while it is 2
// the value listeners and nested notifications leave the view where it is.
#pragma once

#include <kvui/components/widget.h>
#include <kvui/graphics/background.h>
#include <kvui/loop/timer.h>
#include <kvui/models/styleflags.h>
#include <kvui/models/valuemodel.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace KVUi {

class ScrollPane : public Component, public UseStyleFlags {
public:
  enum : std::uint32_t {
    HorizontalBar = 0x1,
    VerticalBar = 0x2,
    ExtraInset = 0x80,
    BarsAsNeeded = 0x2000,
    DragScroll = 0x80000,
  };
  static constexpr int HorizontalAreaId = 0x48534300;  // 'HSC\0'
  static constexpr int VerticalAreaId = 0x56534300;    // 'VSC\0'
  static constexpr int HorizontalBarId = 0x48534200;   // 'HSB\0'
  static constexpr int VerticalBarId = 0x56534200;     // 'VSB\0'

  class Scrollbar;

  // The view port: the view is its only child.
  class Impl : public Component {
  public:
    // One scroll offset: value within [0, maximum], maximum = total - visible.
    class _ScrollValue : public NumberModel {
    public:
      std::int64_t minimum() const override { return 0; }
      std::int64_t maximum() const override { return m_maximum; }
      std::int64_t defaultNumber() const override { return m_total; }
      std::int64_t number() const override { return m_value; }
      Value valueOf(std::int64_t n) const override { return Value(n); }
      void storeNumber(std::int64_t n) override { m_value = n; }
      Stepping stepping() const override { return {0, 1}; }
      std::int64_t total() const noexcept { return m_total; }
      // Stores the three numbers, truncated; fires 'VALUCHNG' without values when any changed.
      void update(double total, double visible, double value);

    private:
      std::int64_t m_value = 0, m_maximum = 0, m_total = 0;
    };

    explicit Impl(ScrollPane& owner);
    ~Impl() override;

    void scrollRectToVisible(const Rect& r) override;
    void notify(const Event::Object<Component>& event) override;
    // c: the view in view-port coordinates; v: the view port in the pane's coordinates.
    void setViewBounds(const Rect& c, const Rect& v);
    bool updateView();

    const std::shared_ptr<_ScrollValue>& horizontal() const noexcept { return m_h; }
    const std::shared_ptr<_ScrollValue>& vertical() const noexcept { return m_v; }
    std::uint32_t state() const noexcept { return m_state; }
    bool hasPending() const noexcept { return m_pendingSet; }
    Timer& flickTimer() noexcept { return m_flick; }
    Point velocity() const noexcept { return m_velocity; }

  private:
    friend class ScrollPane;
    bool moveView();
    void dragScroll();

    ScrollPane& m_owner;
    std::shared_ptr<_ScrollValue> m_h, m_v;
    Event::Registration m_hReg, m_vReg;
    Timer m_flick;
    std::uint64_t m_pressTime = 0;
    Point m_last;
    Point m_velocity;
    std::uint32_t m_state = 0;
    KVLib::Ref<Component> m_header;
    Rect m_pending;
    bool m_pendingSet = false;
  };

  // Throws std::invalid_argument "bad component" for an empty view.
  ScrollPane(KVLib::Ref<Component> view, std::uint32_t flags);
  ~ScrollPane() override;

  std::uint32_t flags() const noexcept { return m_styleFlagSet; }
  KVLib::Ref<Component> view() const;
  Impl& viewport() const noexcept { return *m_port; }
  // An empty reference removes the header.
  void setHeader(KVLib::Ref<Component> header);
  const KVLib::Ref<Component>& header() const noexcept { return m_port->m_header; }
  Scrollbar* horizontalScrollBar() const noexcept;
  Scrollbar* verticalScrollBar() const noexcept;
  Component* horizontalBarArea() const noexcept { return findChild(HorizontalAreaId); }
  Component* verticalBarArea() const noexcept { return findChild(VerticalAreaId); }
  double horizontalBarHeight();
  double verticalBarWidth();
  void addToHorizontalBarArea(KVLib::Ref<Component> c, bool beforeBar);
  void addToVerticalBarArea(KVLib::Ref<Component> c, bool beforeBar);
  Rect viewportBounds() const noexcept { return m_port->bounds(); }
  Size viewportSize() const noexcept { return m_port->bounds().size(); }
  Size viewSize() const;
  // Room for the view per axis; -1 for an axis that scrolls.
  Size viewSizeLimit();
  Point inset() const noexcept { return m_inset; }

  // Four little-endian doubles: the view's visible rectangle in its own coordinates.
  std::optional<std::vector<std::uint8_t>> saveState() override;
  // Shorter or non-finite states are ignored.
  void restoreState(const std::vector<std::uint8_t>& state) override;
  Size computeMinimalSize() override;
  Size computePreferredSize() override;
  std::uint8_t stretch() override;
  void doPack() override;
  void notify(const Event::Object<Component>& event) override;
  void applyStyle(const Style& style) override;

  // The flick's timer step (public for its timer).
  void flickStep();

private:
  Size sizeFor(Size s, bool preferred);
  void viewMouse(const MouseEvent& e);
  void wheel(const MouseWheelEvent& e);

  KVLib::Ref<Impl> m_port;
  Point m_inset;
  Event::Registration m_wheelReg, m_dragReg;
};

// A scroll bar over one of the view port's scroll values.
class ScrollPane::Scrollbar : public Widget<Component>, public UseStyleFlags {
public:
  enum Part : std::uint8_t { None = 0, Decrement = 1, Thumb = 2, Increment = 3 };

  Scrollbar(int id, std::shared_ptr<NumberModel> model, std::uint32_t orientation);
  ~Scrollbar() override;

  const std::shared_ptr<NumberModel>& model() const noexcept { return m_model; }
  bool horizontal() const noexcept { return m_styleFlagSet == 1; }
  Rect thumbRect() const;
  Part hitTest(const Point& p) const;
  bool scrollBy(double fraction);
  bool repeatStep();
  void updateProportion();

  double proportion() const noexcept { return m_proportion; }
  const Rect& track() const noexcept { return m_track; }
  Part hoverPart() const noexcept { return m_hover; }
  bool dragging() const noexcept { return m_dragging; }
  double step() const noexcept { return m_step; }
  const Timer& repeatTimer() const noexcept { return m_repeat; }
  const Pen& pen() const noexcept { return m_pen; }
  const KVLib::Ref<Background>& buttonBackground() const noexcept { return m_buttons; }
  void setButtonBackground(KVLib::Ref<Background> b) { m_buttons = std::move(b); resized(); }
  void setPen(const Pen& p) { m_pen = p; }

  Size computeMinimalSize() override;
  std::uint8_t stretch() override { return 3; }
  void paintComponent(Graphics& g) override;
  void mousePressed(MouseEvent& e) override;
  void mouseReleased(MouseEvent& e) override;
  void mouseMoved(MouseEvent& e) override;
  void mouseDragged(MouseEvent& e) override;
  void mouseEntered(MouseEvent& e) override;
  void mouseExited(MouseEvent& e) override;
  void mouseWheelMoved(MouseWheelEvent& e) override;
  // Arrows step one unit, ten with Shift.
  void keyPressed(KeyEvent& e) override;
  void resized() override;
  void applyStyle(const Style& style) override;
  void modelChanged(const ValueModelEvent& e);

private:
  Rect inner() const noexcept;
  double along(const Point& p) const noexcept { return horizontal() ? p.x : p.y; }
  std::uint8_t buttonState(Part end) const;

  std::shared_ptr<NumberModel> m_model;
  Event::Registration m_reg;
  Pen m_pen;
  KVLib::Ref<Brush> m_over;
  KVLib::Ref<Background> m_buttons;
  Point m_inset;
  Rect m_track;
  double m_proportion = 0;
  Timer m_repeat;
  Point m_press;
  Rect m_thumbCache;
  bool m_dragging = false;
  Part m_hover = None;
  double m_step = 0;
};

} // namespace KVUi

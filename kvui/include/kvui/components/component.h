// Component: the element of every editor window, a reference-counted node of a tree whose root is
// the content of a frame. Layout is lazy: changes clear the packed bit and the size caches up the
// tree, and the layout runs when the component is next painted (at once for a detached one whose
// bounds change).
#pragma once

#include <kvui/components/decorator.h>
#include <kvui/components/events.h>
#include <kvui/graphics/background.h>
#include <kvui/graphics/baseobject.h>
#include <kvui/loop/idletask.h>
#include <kvui/skin/styleselector.h>
#include <kvui/transfer/transfer.h>
#include <kvui/types/geometry.h>

#include <any>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace KVUi {

class Button;
class DropHandler;
struct DropLocation;
class Frame;
class Transferable;
class TransferHandler;
class Path;
class Style;
namespace Animation {
class Animator;
}

// What the skin calls when it styles an object.
class Styled {
public:
  virtual ~Styled() = default;
  virtual void applyStyle(const Style& style) { (void)style; }
};

// Answers a tooltip text for a component at a point, with the rectangle the tip belongs to.
class TooltipProvider : public BaseObject {
public:
  virtual std::string tooltip(Component* c, const Point& p, Rect& anchor) = 0;
};

// An attachment that learns when it is added to a component and when the component lets it go.
class Binding : public BaseObject {
public:
  virtual void attach(Component* c, std::size_t entry) {
    (void)c;
    (void)entry;
  }
  virtual void release(Component* c) noexcept { (void)c; }
};

class Component : public BaseObject, public Styled, public StyleSelector, public IdleTask {
public:
  enum Flag : std::uint32_t {
    Enabled = 1u << 0,
    NoBackground = 1u << 1,
    Focusable = 1u << 2,
    Packed = 1u << 3,
    Attached = 1u << 4,
    Visible = 1u << 5,
    NeedsRepaint = 1u << 6,
    WantsIdle = 1u << 7,
    ScrollPending = 1u << 8,
    SavesViewState = 1u << 9,
    DragEnabled = 1u << 10,
    FocusTraversable = 1u << 11,
  };
  static constexpr std::uint32_t initialFlags = 0xC21;
  static constexpr int weightAdjustShift = 12;

  using Tooltip = std::variant<std::monostate, std::string, KVLib::Ref<TooltipProvider>>;
  using Children = std::vector<KVLib::Ref<Component>>;

  explicit Component(int id = 0);
  ~Component() override;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // Identity.
  int id() const noexcept { return m_id; }
  Frame* frame() const noexcept { return m_frame; }
  Component* parent() const noexcept { return m_parent; }
  const Rect& bounds() const noexcept { return m_bounds; }
  const Rect& hitBounds() const noexcept { return m_hitBounds; }
  std::uint32_t flags() const noexcept { return m_flags; }
  bool isEnabled() const noexcept { return m_flags & Enabled; }
  bool isVisible() const noexcept { return m_flags & Visible; }
  bool isAttached() const noexcept { return m_flags & Attached; }
  bool isPacked() const noexcept { return m_flags & Packed; }
  bool isFocusable() const noexcept { return m_flags & Focusable; }
  // Enabled, focusable and focus traversable.
  bool canTakeFocus() const noexcept {
    return (m_flags & (Enabled | Focusable | FocusTraversable)) == (Enabled | Focusable | FocusTraversable);
  }
  float opacity() const noexcept { return m_opacity; }
  void setOpacity(float o) noexcept { m_opacity = o; }
  int weight() const noexcept { return m_weight; }
  void setWeight(int w) noexcept;
  int weightAdjust() const noexcept;
  const KVLib::Ref<Background>& background() const noexcept { return m_background; }
  void setBackground(KVLib::Ref<Background> b);

  // Tree. Positions count from the first child, which lies at the back.
  const Children& children() const noexcept;
  Component* firstChild() const noexcept;
  Component* lastChild() const noexcept;
  bool hasChildren() const noexcept { return !children().empty(); }
  bool isChild(const Component* c) const noexcept { return indexOf(c) >= 0; }
  Component* insert(KVLib::Ref<Component>&& child, const std::any& constraints, Component* before, bool recompute);
  Component* add(KVLib::Ref<Component>&& child) { return insert(std::move(child), {}, nullptr, true); }
  Component* addBefore(KVLib::Ref<Component>&& child, Component* before, bool recompute) {
    return insert(std::move(child), {}, before, recompute);
  }
  void remove(Component* child, bool recompute);
  void removeAll();
  Component* replace(KVLib::Ref<Component>&& newChild, Component* old);
  // The position of a child; -1 when it is not one.
  std::ptrdiff_t indexOf(const Component* child) const noexcept;

  // This component or a descendant with the id, depth first; null when none.
  Component* find(int id) noexcept;
  Component* findDescendant(int id) noexcept;
  Component* findChild(int id) const noexcept;
  Component* root() noexcept;

  // State.
  void setEnabled(bool on);
  void setVisible(bool on);
  void setFocusable(bool on) noexcept { setFlag(Focusable, on); }
  void setFocusTraversable(bool on) noexcept { setFlag(FocusTraversable, on); }
  void setSavesViewState(bool on) noexcept { setFlag(SavesViewState, on); }
  void setDragEnabled(bool on) noexcept { setFlag(DragEnabled, on); }
  bool isDragEnabled() const noexcept { return m_flags & DragEnabled; }
  void setDragButton(std::uint8_t b) noexcept { m_dragButton = b; }
  std::uint8_t dragButton() const noexcept { return m_dragButton; }
  void setWantsIdle(bool on);
  void setWeightAdjust(int v) noexcept;
  void setStyleType(std::string_view t) { setType(t); }
  void setStyleId(std::string_view t) { setId(t); }
  void addStyleClass(std::string_view c) { addClass(c); }
  // Replaces the classes.
  void setStyleClasses(const std::vector<std::string>& classes);
  void setTooltip(Tooltip t) { m_tooltip = std::move(t); }
  const Tooltip& tooltipValue() const noexcept { return m_tooltip; }
  void setMouseOverride(std::optional<bool> v) noexcept { m_mouseOverride = v; }
  void setKeyOverride(std::optional<bool> v) noexcept { m_keyOverride = v; }
  void setInputOverride(std::optional<bool> v) noexcept { m_inputOverride = v; }
  void setWheelOverride(std::optional<bool> v) noexcept { m_wheelOverride = v; }
  // The stamp of the skin application that styled the component last.
  std::uint32_t skinStamp() const noexcept { return m_skinStamp; }
  void setSkinStamp(std::uint32_t s) noexcept { m_skinStamp = s; }
  // Background (no-background bit when none), weight, then the decorator's style.
  void applyStyle(const Style& style) override;

  // Adds one; a second makes the decorator a Decorators holding both.
  void decorator(KVLib::Ref<Decorator>&& d);
  const KVLib::Ref<Decorator>& decorator() const noexcept { return m_decorator; }

  // Attachments, released with the component in the order they were added.
  void keepAlive(std::shared_ptr<void> object);
  void addBinding(KVLib::Ref<Binding> binding);

  // Sizes and layout.
  Size minimalSize();
  Size preferredSize();
  void pack();
  // Whether the component was packed.
  bool forceRecompute();
  void forceRecomputeTree(bool deep);
  void setBounds(const Rect& r, bool repaint = true, bool setHitBounds = true);

  // Focus: the frame records the owner; detached components ignore these.
  void requestFocus();
  void releaseFocus();
  bool hasFocus() const noexcept;
  bool focusNext(bool backward);
  // The component focusNext would give the focus to; null when none.
  Component* nextFocus(bool backward) noexcept;

  // Frame side: called by the tree operations and the frame, not by applications.
  void attach(Component* child);
  void detach(Component* child);
  void frameStateChanged(bool open);
  // Makes this component the root of a frame's tree (null detaches it).
  void setRootFrame(Frame* f);

  void notify(const Event::Object<Component>& event) override;
  void send(std::uint64_t tag);

  // Input. Sources are made on first request; asking whether one has listeners makes none.
  Event::Source<MouseEvent>& mouseEvents();
  Event::Source<KeyEvent>& keyEvents();
  Event::Source<InputEvent>& inputEvents();
  Event::Source<MouseWheelEvent>& mouseWheelEvents();
  bool acceptsMouse() const noexcept;
  bool acceptsKeys() const noexcept;
  bool acceptsInput() const noexcept;
  bool acceptsMouseWheel() const noexcept;
  // Presence alone makes the component take key events; not owned.
  void setKeyHandler(const void* handler) { extension().keyHandler = handler; }
  using KeyedListener = std::function<void(Component* focusOwner)>;
  // kind 0: while this component has the focus; 1: while the focus is anywhere in its subtree.
  // An equal stroke already bound keeps its first listener.
  void addKeyedListener(const KeyCode& stroke, KeyedListener listener, int kind);
  // Removes the binding of an equal stroke, if any.
  void removeKeyedListener(const KeyCode& stroke, int kind);
  static void dispatchShortcut(Component* focusOwner, KeyEvent& e);
  bool backgroundHandlesState(int state) const;
  // Points in this component's bounds space.
  bool hitTest(const Point& p) const noexcept;
  Component* childAt(const Point& p) const noexcept;
  Component* deepestAt(const Point& p) const noexcept;

  // Painting, repaint requests and coordinates. A component paints itself in its bounds space
  // (its parent's local space); its children's bounds are in its local space.
  static void paintChild(Graphics& g, Component* child);
  void paintBackgroundAt(Graphics& g, int value, std::uint8_t state) { paintBackground(g, m_bounds, value, state); }
  // In bounds space; nothing while detached or invisible, nor for an empty rectangle.
  void repaintRect(const Rect& r);
  void repaintNow();
  Rect visibleRect() { return visibleRect(m_bounds); }
  Rect visibleRect(const Rect& r);
  void scrollIntoView();
  Point pointToParent(const Point& p) const noexcept { return {p.x + m_bounds.x1, p.y + m_bounds.y1}; }
  Point pointFromParent(const Point& p) const noexcept { return {p.x - m_bounds.x1, p.y - m_bounds.y1}; }
  Rect rectToParent(const Rect& r) const noexcept { return r.translated({m_bounds.x1, m_bounds.y1}); }
  Rect rectFromParent(const Rect& r) const noexcept { return r.translated({-m_bounds.x1, -m_bounds.y1}); }
  Point pointToRoot(const Point& p) const noexcept;
  Point pointFromRoot(const Point& p) const noexcept;
  Rect rectToRoot(const Rect& r) const noexcept;
  Rect rectFromRoot(const Rect& r) const noexcept;

  // The view state of the subtree: the saveState bytes of every component that saves view state
  // and has an id, as nested chunks matched back by id in depth-first order.
  std::vector<std::uint8_t> saveTreeState();
  // Damaged input throws (std::ios_base::failure "eof", std::runtime_error); what was restored
  // before stays restored.
  void restoreTreeState(const std::vector<std::uint8_t>& bytes);

  // Overridable operations.
  virtual void invalidate(bool repaint);
  virtual bool needsRepaint() { return m_flags & NeedsRepaint; }
  virtual std::optional<std::vector<std::uint8_t>> saveState() { return std::nullopt; }
  virtual void restoreState(const std::vector<std::uint8_t>& state) { (void)state; }
  virtual Size computeMinimalSize();
  virtual Size computePreferredSize() { return minimalSize(); }
  // Bit 0: fill horizontally, bit 1: fill vertically.
  virtual std::uint8_t stretch() { return 0; }
  virtual Rect focusRect() { return m_bounds; }
  // The focus ring's outline, in bounds space; false draws the ring around focusRect.
  virtual bool focusShape(Path& out) {
    (void)out;
    return false;
  }
  virtual void resized() {}
  virtual void focusLost() {}
  virtual void focusGained() {}
  virtual void onAttached(Component* parent) { (void)parent; }
  virtual void onDetached(Component* parent) { (void)parent; }
  virtual void addedTo(Component* parent) { (void)parent; }
  virtual void removedFrom(Component* parent) { (void)parent; }
  // Without a tooltip of its own: cutText.
  virtual std::string tooltip(const Point& p, Rect& anchor);
  // The whole text of what the component shows cut (ending in an ellipsis) at p, a point of the
  // root's, with the area it covers there; empty where nothing is cut. None by default.
  virtual std::string cutText(const Point& p, Rect& anchor) {
    (void)p;
    (void)anchor;
    return {};
  }
  // Data transfer (components/transferhandler.h). Setting a handler gives the component the default
  // drop handler when it has none; setting none removes the drop handler too.
  void setTransferHandler(KVLib::Ref<TransferHandler> h);
  TransferHandler* transferHandler() const noexcept;
  void setDropHandler(KVLib::Ref<DropHandler> h);
  DropHandler* dropHandler() const noexcept;
  // Drags data from p (bounds space) with copy, move and link allowed; the action the target took.
  Transfer startDrag(const Point& p, TransferHandler& handler, std::unique_ptr<Transferable> data);
  // Where a drop at p (local space) would land; empty by default.
  virtual std::any locationAt(const Point& p) {
    (void)p;
    return {};
  }
  // Drop feedback; null clears it.
  virtual void showLocation(const DropLocation* location) { (void)location; }
  // The area of a location, in bounds space; the bounds by default.
  virtual Rect locationBounds(const DropLocation& location);
  // Runs popup (widgets/dialogframe.h) at the centre of this component, owned by its frame; loop
  // type 0 modal, 1 ending when the user turns away. True when accepted.
  bool runPopup(Frame& popup, int loopType, std::optional<int> openMode = std::nullopt, Button* ok = nullptr,
                Button* cancel = nullptr, std::optional<Point> offset = std::nullopt);
  // The frame's animator while attached, else null.
  virtual Animation::Animator* animator();
  virtual void doPack() {}
  virtual void paintComponent(Graphics& g);
  virtual void paintAll(Graphics& g);
  virtual void paintBackground(Graphics& g, const Rect& r, int value, std::uint8_t state);
  // 2 pressed, 1 hovered (or an ancestor of the hovered one), 0 otherwise; the frame knows which.
  virtual std::uint8_t paintState();
  virtual bool paintsOwnFocus() { return false; }
  virtual Size preferredViewportSize() { return {}; }
  virtual std::uint8_t styleFlags() { return m_styleFlags; }
  virtual void setStyleFlags(std::uint8_t f) { m_styleFlags = f; }
  virtual void childAdded(Component* child, const std::any& constraints) {
    (void)child;
    (void)constraints;
  }
  virtual void childRemoving(Component* child, std::size_t position) {
    (void)child;
    (void)position;
  }
  virtual void mousePressed(MouseEvent&) {}
  virtual void mouseReleased(MouseEvent&) {}
  virtual void mouseClicked(MouseEvent&) {}
  virtual void mouseMoved(MouseEvent&) {}
  virtual void mouseDragged(MouseEvent&) {}
  virtual void mouseEntered(MouseEvent&) {}
  virtual void mouseExited(MouseEvent&) {}
  virtual void keyPressed(KeyEvent&) {}
  virtual void keyReleased(KeyEvent&) {}
  virtual void keyTyped(KeyEvent&) {}
  virtual void textInput(InputEvent&) {}
  virtual void mouseWheelMoved(MouseWheelEvent&) {}
  virtual void processMouseEvent(MouseEvent& e);
  virtual void processKeyEvent(KeyEvent& e);
  virtual void processInputEvent(InputEvent& e);
  virtual void processMouseWheelEvent(MouseWheelEvent& e);
  virtual bool repaintsOnHover(const MouseEvent&) { return backgroundHandlesState(1); }
  // r in local space.
  virtual void scrollRectToVisible(const Rect& r);
  // Asks the frame to paint the component again; nothing while detached.
  virtual void repaint();

  // For components whose constructors take no id (a dialog's OK and Cancel buttons, generated
  // controls, a control put in a placeholder's place).
  void setComponentId(int id) noexcept { m_id = id; }

protected:
  // The root's request to the frame to invalidate r (frame space).
  virtual void frameInvalidate(const Rect& r);
  void setFlag(std::uint32_t bit, bool on) noexcept { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }

private:
  struct Attachment {
    std::shared_ptr<void> kept;
    KVLib::Ref<Binding> binding;
  };
  struct Extension {
    Children children;
    KVLib::Ref<TransferHandler> transferHandler;
    KVLib::Ref<DropHandler> dropHandler;
    std::optional<Size> minimal;
    std::optional<Size> preferred;
    std::unique_ptr<Event::Source<KeyEvent>> keys;
    std::unique_ptr<Event::Source<MouseEvent>> mouse;
    std::unique_ptr<Event::Source<InputEvent>> input;
    std::unique_ptr<Event::Source<MouseWheelEvent>> wheel;
    std::unique_ptr<std::unordered_map<KeyCode, KeyedListener, KeyCodeHash>> keyed[2];
    const void* keyHandler = nullptr;
    std::vector<Attachment> attachments;
  };

  Extension& extension();
  void removeAt(std::size_t position);
  void dismantle() noexcept;

  KVLib::Ref<Background> m_background;
  Rect m_hitBounds;
  float m_opacity = 1.0f;
  Rect m_bounds;
  Frame* m_frame = nullptr;
  Component* m_parent = nullptr;
  KVLib::Ref<Decorator> m_decorator;
  std::unique_ptr<Extension> m_ext;
  std::uint32_t m_flags = initialFlags;
  Tooltip m_tooltip;
  int m_id = 0;
  std::int8_t m_weight = 0;
  std::uint8_t m_dragButton = 1;
  std::optional<bool> m_mouseOverride, m_keyOverride, m_inputOverride, m_wheelOverride;
  std::uint8_t m_styleFlags = 0;
  std::uint32_t m_skinStamp = 0;
  bool m_frameOpen = false;
};

// {type#id.class...}
std::ostream& operator<<(std::ostream& os, const Component& c);

// b is a or one of a's ancestors (false for a null b).
bool isInside(const Component* a, const Component* b) noexcept;
// a is b or one of b's ancestors (false for a null a).
bool isAncestorOf(const Component* a, const Component* b) noexcept;

namespace Tags {
inline constexpr std::uint64_t recompute = tag("COMPRCMP");
inline constexpr std::uint64_t sizeChanged = tag("COMPSIZE");
inline constexpr std::uint64_t stateChanged = tag("STATCHNG");
inline constexpr std::uint64_t dragMove = tag("DRAGMOVE");
inline constexpr std::uint64_t frameOpen = tag("FRAMOPEN");
} // namespace Tags

} // namespace KVUi

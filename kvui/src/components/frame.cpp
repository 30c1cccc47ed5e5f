/*
 * Hosts a component tree in a native window. The window's callbacks enter through Frame::Window,
 * which marks the frame as the thread's current one, and the dispatch functions translate each
 * event to component coordinates and hand it to the component under the pointer, the one holding
 * the gesture, the focus owner or a drop handler. open() links a frame to its owner and close()
 * undoes this, together with focus, hover and grab. Handlers may remove components or drop the
 * frame itself, so the dispatch code holds references while it calls them.
 */
#include <kvui/components/frame.h>

#include <kvui/components/animator.h>
#include <kvui/components/messageloop.h>
#include <kvui/components/tooltipsupport.h>
#include <kvui/components/transferhandler.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/path.h>
#include <kvui/loop/runloop.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/skin/style.h>

#include <kvlib/log/logger.h>

#include "graphics/boxcache.h"

#include <cmath>
#include <iostream>
#include <locale>
#include <ostream>
#include <stdexcept>

namespace KVUi {

namespace {

KVLib::Logger& frameLog() {
  static KVLib::Logger l("Frame");
  return l;
}

// Lets a component pointer be logged without a null check at the call.
struct Printed {
  const Component* c;
};
std::ostream& operator<<(std::ostream& os, const Printed& p) {
  if (!p.c) return os << "null";
  return os << *p.c;
}

// Binary 111110, bits 1 to 5: if one of them is set in a state, a button counts as held.
constexpr std::uint16_t mouseButtons = 0x3E;

std::uint16_t buttonBit(int button) noexcept {
  switch (button) {
  case 1: return ButtonState::Left;
  case 2: return ButtonState::Middle;
  case 3: return ButtonState::Right;
  case 4: return ButtonState::X1;
  case 5: return ButtonState::X2;
  // Zero is harmless to both uses: toggling it leaves a state unchanged, and masking with it never
  // matches.
  default: return 0;
  }
}

// Sets a one-byte state for a scope and puts the old value back, also when an exception passes.
template <typename T>
struct Keep {
  T& ref;
  T saved;
  // The old value is saved before the body overwrites it. Nested scopes on one variable end in
  // reverse order, so each puts back what it found.
  Keep(T& r, T v) : ref(r), saved(r) { ref = v; }
  ~Keep() { ref = saved; }
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;
};

// Set by setActive and cleared by deactivate or the destructor; each thread has its own.
thread_local Frame* t_focused = nullptr;
// One hook for the whole process, unlike the two thread-local pointers beside it.
Frame::CloseHook g_closeHook = nullptr;
thread_local Frame* t_current = nullptr;

// A component hit at p (in its bounds space), its topmost accepting descendant first. A hit
// child without an accepting descendant under p is transparent.
Component* hit(Component* c, const Point& p) {
  if (!c->isVisible() || !c->hitTest(p)) return nullptr;
  // Children are tested in the component's own space, so the point is converted once per level.
  Point local = c->pointFromParent(p);
  auto& kids = c->children();
  // Runs from the last child, the topmost, to the first. The test comes before the decrement, so
  // three children give 2, 1, 0 and an empty list gives no pass, though the index may be unsigned.
  for (auto k = kids.size(); k-- > 0;)
    if (Component* h = hit(kids[k].get(), local)) return h;
  return c->acceptsMouse() ? c : nullptr;
}

// Classification of host keys: the user's locale with its wide rules, the classic one when the
// environment names a locale this system lacks.
const std::locale& hostLocale() {
  static const std::locale loc = [] {
    try {
      return std::locale("");
    } catch (const std::exception&) {
      return std::locale::classic();
    }
  }();
  return loc;
}

// What the skins and the drawing layer ask of frames: the component a pop-up was opened from,
// and the scale of a frame's window.
Component* invokerOf(const Frame* f) { return f ? f->invoker() : nullptr; }
std::optional<Point> scaleOf(const Frame* f) {
  if (!f || !f->isOpen()) return std::nullopt;
  return f->scale();
}
void installFrameServices() {
  // The static's initializer runs once however many frames are made, also when threads make them
  // at the same time.
  static const bool once = [] {
    Skin::setFrameOwner(&invokerOf);
    Graphics::setFrameScale(&scaleOf);
    return true;
  }();
  (void)once;
}

} // namespace

// A new hook replaces the former one, and null switches the call in close() off.
void Frame::setCloseHook(CloseHook hook) noexcept { g_closeHook = hook; }

// What the native window needs of its frame.
class Frame::Window final : public PlatformFrame::Client {
public:
  explicit Window(Frame& f) : frame(f) {}
  void paint(Graphics& g, const Rect& dirty) override {
    Serving s(frame);
    frame.paint(g, dirty);
  }
  void setActive(bool a) override {
    Serving s(frame);
    frame.setActive(a);
  }
  void platformClosed() override {
    Serving s(frame);
    frame.platformClosed();
  }
  void dpiChanged() override {
    Serving s(frame);
    frame.dpiChanged();
  }
  bool canClose() override { return frame.canClose(); }
  Size computeMinimalSize() override { return frame.minimalSize(); }
  void setBounds(const Rect& r) override {
    // Tells resized() that the new size came from the window; otherwise it would send the size
    // straight back.
    Keep<bool> k(fromWindow, true);
    frame.setBounds(r, true, true);
  }
  void dispatchInput(WindowInputEvent& e) override {
    Serving s(frame);
    frame.dispatchWindowInput(e);
  }
  void dispatchDrag(WindowDragEvent& e) override {
    Serving s(frame);
    frame.dispatchWindowDrag(e);
  }
  void dragFailed() override {
    // Without an error callback a failed drag goes unreported here.
    if (frame.errorCallback()) frame.errorCallback()();
  }
  void dispatchShortcut(WindowInputEvent& e) override {
    Serving s(frame);
    frame.dispatchWindowShortcut(e);
  }

  // The frame is the thread's current one while its window is served, and kept alive.
  // Released first: a frame whose last reference a handler dropped goes while it is still the
  // current one, so that its window outlives the window's own handler (see ~Frame).
  struct Serving {
    Keep<Frame*> current;
    // Members are destroyed in reverse order, so this has to stay declared after current for the
    // release to come first.
    KVLib::Ref<Frame> keep;
    // A frame nobody counts (made on the stack) is not kept: the release would delete it.
    explicit Serving(Frame& f) : current(t_current, &f), keep(f.refCount() > 0 ? &f : nullptr) {}
  };

  Frame& frame;
  bool fromWindow = false;
};

// The transfer of a drag from another program over the window: the formats it offers while it
// moves, its data at the drop.
struct Frame::WindowDrag {
  // Answers which flavours the source offers; the bytes come only with the drop.
  struct Offered final : Transferable {
    std::any data(const DataFlavour&) const override { throwUnsupportedFlavour(); }
    FlavourSet flavours() const override { return set; }
    // Filled by dispatchWindowDrag from the type names the source announces.
    FlavourSet set;
  };
  TransferSupport support;
  Offered offered;
  // Built on offered, so it must stay declared after it.
  ConvertingTransferable<const Transferable&> offeredView{offered};
};

// What the tooltip support needs of its frame.
class Frame::TooltipHost final : public TooltipSupport::Host {
public:
  explicit TooltipHost(Frame& f) : frame(f) {}
  Rect frameBounds() const override { return frame.bounds(); }
  Point mousePosition() const override { return frame.lastMousePosition(); }
  std::string tooltipOf(Component& c, const Point& p, Rect& area) override { return frame.tooltipOf(&c, p, area); }
  std::unique_ptr<TooltipDisplay> createDisplay() override { return TooltipDisplay::balloon(frame.m_platform); }
  Frame& frame;
};

// The platform frame receives a reference to the Window adapter, so the adapter has to be
// constructed first. The native window itself is only created by open().
Frame::Frame(KVLib::Ref<Layout>&& layout, Component* invoker)
    : Panel(std::move(layout)), m_window(std::make_unique<Window>(*this)),
      m_platform(std::make_shared<PlatformFrame>(*m_window)), m_invoker(invoker),
      m_deferredTimer([this] { runDeferred(); }, 0) {
  installFrameServices();
  m_focusRingBrush = SolidColor::red();
  setStyleType("frame");
  setStyleClasses({"ui-frame"});
  setMouseOverride(true);
  setRootFrame(this);
}

Frame::~Frame() {
  // Destructors are noexcept by default, so an exception leaving this one would end the program.
  // Those derived from std::exception are logged and the teardown goes on.
  try {
    close();
  } catch (const std::exception& e) {
    frameLog().log(KVLib::Logger::ERROR, "Closing on destruction: {}", std::string(e.what()));
  }
  m_tooltips.reset();
  m_animator = nullptr;
  // Clears hover, grab and focus that still point into the tree, while m_dying is not yet set and
  // listeners can still be told.
  componentDetached(this);
  // From here the tree is only taken apart: nothing is told, nothing is kept.
  m_dying = true;
  setRootFrame(nullptr);
  // Stopped before the queue is cleared, so that runDeferred is not called for a frame that is
  // going away. Functions still waiting are dropped without being run.
  m_deferredTimer.stop();
  m_deferred.clear();
  if (t_focused == this) t_focused = nullptr;
  // Destroyed from inside its own window's handler: the window object goes at the next dispatch,
  // after that handler has returned (closed, it tells nobody anything more).
  if (t_current == this) RunLoop::instance().post([p = std::move(m_platform)] {});
}

void Frame::fire(std::uint64_t t, Component* c) {
  FrameEvent e;
  e.source = this;
  e.tag = t;
  e.component = c;
  m_events.fire(e);
}

// Tells this frame's listeners and then those of each owner up the chain. The source stays this
// frame: a component added to a menu opened from a dialog reaches the dialog's listeners with the
// menu as source.
void Frame::fireUp(std::uint64_t t, Component* c) {
  FrameEvent e;
  e.source = this;
  e.tag = t;
  e.component = c;
  for (Frame* f = this; f; f = f->m_owner) f->m_events.fire(e);
}

bool Frame::isOpen() const noexcept { return m_platform->isOpen(); }
std::uintptr_t Frame::nativeHandle() const noexcept { return m_platform->nativeHandle(); }

void Frame::open(const Rect& bounds, std::uintptr_t parent, OpenMode mode, int placement) {
  // Opening an open frame again replaces its window: the old one is closed first, so that its
  // owner does not count it twice.
  close();
  if (!m_styled) applySkin(this, nullptr);
  // An invoker that is no longer attached gives no owner.
  if (m_invoker) m_owner = m_invoker->isAttached() ? m_invoker->frame() : nullptr;
  m_skinDerived = false;
  if (!m_skin && m_owner) {
    if (KVLib::Ref<Skin> s = m_owner->skin()) {
      // A copy, because dpiChanged scales a frame's own skin and the owner's must not change with
      // it. m_skinDerived lets close() drop the copy, so that the next open takes a fresh one.
      m_skin = KVLib::makeRef<Skin>(*s);
      m_skinDerived = true;
    }
  }
  // The parent window is the one passed in, else the owner's, else that of the open frame now
  // being served.
  if (!parent && m_owner) parent = m_owner->nativeHandle();
  if (!parent && t_current && t_current != this && t_current->isOpen()) parent = t_current->nativeHandle();
  m_mode = mode;
  // Kept apart from m_owner so that the failure path takes the count back from the very frame that
  // received it.
  Frame* counted = m_owner;
  if (counted) ++counted->m_openOwned;
  {
    // The window is made at these bounds: no resize request back to it.
    Keep<bool> sizing(m_window->fromWindow, true);
    Rect actual;
    try {
      setBounds(bounds, true, true);
      // The Modal bit is held back from the window, since the message loop below does that part.
      actual = m_platform->create(parent, bounds, mode & ~Modal, placement);
    } catch (...) {
      // A window that never opened is not counted by its owner.
      if (counted) --counted->m_openOwned;
      if (m_skinDerived) m_skin = nullptr, m_skinDerived = false;
      m_owner = nullptr;
      throw;
    }
    // The frame's own bounds start at 0, 0 wherever the window landed. If 300 by 200 was asked for
    // and 300 by 180 came out, the tree is laid out again at 300 by 180.
    setBounds(Rect(0, 0, actual.width(), actual.height()), true, true);
  }
  frameStateChanged(true);
  fire(Tags::frameOpen);
  if (m_owner) m_owner->fire(Tags::framePopup, this);
  // Comes last because open() stays in the modal loop until that ends; the listeners above have to
  // hear of the opening before it.
  if (mode & Modal) {
    MessageLoop loop(*this, MessageLoop::modal);
    loop.runModal();
  }
}

// Does nothing for a frame that is not open, which is why open() and the destructor can call it
// unconditionally.
void Frame::close() {
  if (!isOpen()) return;
  // A menu open over this frame ends first, as dismissed.
  if (g_closeHook) g_closeHook(*this);
  if (m_tooltips) m_tooltips->hideToolTip();
  // The components are told while the native window still exists.
  frameStateChanged(false);
  // Has to precede the platform close, as setCursor acts only on an open frame.
  setCursor(0);
  m_platform->releasePointer();
  m_platform->close();
  if (m_owner) --m_owner->m_openOwned;
  setWantsIdle(false);
  // Runs while the frame may still be active, so the focus owner gets its focusLost.
  setFocus(nullptr);
  m_focusRingArea.reset();
  m_grab = nullptr;
  m_hover = nullptr;
  m_dropHandler = nullptr;
  m_buttonsHeld = false;
  m_owner = nullptr;
  if (m_skinDerived) {
    m_skin = nullptr;
    m_skinDerived = false;
  }
  if (m_active) deactivate();
  // Fired last: listeners find the frame without owner, focus or grab, and may open it again.
  fire(Tags::frameClosed);
}

void Frame::platformClosed() {
  if (m_tooltips) m_tooltips->hideToolTip();
  if (m_active) deactivate();
  // The window went without close: the owner stops counting it, or it would stay "open" there.
  if (m_owner) --m_owner->m_openOwned;
  m_owner = nullptr;
  fire(Tags::frameClosed);
}

void Frame::setActive(bool active) {
  if (active == m_active) return;
  frameLog().log(KVLib::Logger::DEBUG, "Activate {}: {}", static_cast<const void*>(this), int(active));
  if (!active) return deactivate();
  // Set before setFocus, which on an inactive frame would merely note the component as pending.
  m_active = true;
  t_focused = this;
  setFocus(m_pendingFocus.get());
  fire(Tags::frameActivated);
}

void Frame::deactivate() {
  if (m_tooltips) m_tooltips->hideToolTip();
  // Must happen while m_active is still true. Afterwards setFocus would only change the pending
  // component, and the focus owner would not hear that it lost the focus.
  setFocus(nullptr);
  m_active = false;
  if (t_focused == this) t_focused = nullptr;
  fire(Tags::frameDeactivated);
}

Frame* Frame::focusedFrame() noexcept { return t_focused; }
Frame* Frame::current() noexcept { return t_current; }

void Frame::focusWindow() {
  if (isOpen()) m_platform->focus();
}

// Moves the focus, telling the old owner and its ancestors first, then the new one's ancestors and
// the new owner itself. Null clears the focus.
void Frame::setFocus(Component* c) {
  if (c == m_focus.get()) return;
  // An inactive frame only remembers the wish; setActive carries it out.
  if (!m_active) {
    m_pendingFocus = c;
    return;
  }
  // A detached component or one from another frame is treated as null, so asking for it clears the
  // focus. The comparison is then repeated, as there may be nothing left to change.
  if (c && (!c->isAttached() || c->frame() != this)) c = nullptr;
  if (c == m_focus.get()) return;
  // Holds the old owner alive through its own notifications. m_focus already names the new one by
  // then, so handlers that ask see the new state.
  KVLib::Ref<Component> old = std::move(m_focus);
  m_focus = c;
  if (old) {
    Event::Object<Component> lost{old.get(), Tags::focusLost};
    for (Component* a = old->parent(); a; a = a->parent()) a->notify(lost);
    old->focusLost();
    if (m_focusRingArea) {
      // The ring may reach outside the component, so the area recorded when it was painted is what
      // gets repainted.
      Rect area = *m_focusRingArea;
      m_focusRingArea.reset();
      old->repaintRect(area);
    }
  }
  if (!c) return;
  KVLib::Ref<Component> now = c;
  Event::Object<Component> gained{c, Tags::focusGained};
  // A handler may move the focus again. Each step therefore checks that c still has it, so that no
  // component is told of a focus it has already lost.
  for (Component* a = c->parent(); a && m_focus.get() == c; a = a->parent()) a->notify(gained);
  if (m_focus.get() == c) c->focusGained();
  if (m_focus.get() == c) c->repaintRect(c->bounds().grown(m_focusRingWidth));
}

void Frame::captureMouse(Component* c) {
  // Steers the rest of the gesture to c. The native grab below is a separate matter and is taken
  // only for an open popup window.
  if (m_grab.get() != c) m_grab = c;
  // While a button is held X grabs the pointer for the window already.
  if (!m_buttonsHeld && (m_mode & PlatformFrame::Popup) && isOpen() && !m_platform->pointerGrabbed())
    m_platform->grabPointer();
}

// Gives back only the native pointer; m_grab stays until the gesture ends or is replaced.
void Frame::releaseMouse() { m_platform->releasePointer(); }

void Frame::setHoverComponent(Component* c) { m_hover = c; }

// A container counts as hovered while the pointer is over one of its descendants.
bool Frame::isHovered(const Component* c) const noexcept { return c && isAncestorOf(c, m_hover.get()); }

void Frame::setCursor(int kind) {
  if (isOpen()) m_platform->setCursor(kind);
}

void Frame::setTitle(const std::string& utf8) { m_platform->setTitle(utf8); }

Point Frame::position() const {
  Point o = m_platform->screenOrigin();
  Point s = scale();
  // Screen pixels to logical units: an origin of 300, 150 at scale 1.5 gives 200, 100.
  return {o.x / s.x, o.y / s.y};
}

Point Frame::scale() const { return m_platform->scale(); }

Size Frame::screenSize() const {
  Rect d = m_platform->desktop();
  Point s = scale();
  return {d.width() / s.x, d.height() / s.y};
}

Point Frame::mousePosition() const { return m_platform->mousePosition(); }
ButtonState Frame::modifiers() const { return m_platform->keyModifiers(); }
void Frame::reparent(std::uintptr_t parent, Point at) { m_platform->reparent(parent, at); }
void Frame::hideAsync() { m_platform->setVisible(false); }
void Frame::showAsync() { m_platform->setVisible(true); }

// After the pointer has left there is no remembered position, and the platform is asked instead.
Point Frame::lastMousePosition() const { return m_lastMouse ? *m_lastMouse : mousePosition(); }
Point Frame::pressPosition() const { return m_pressPosition.value_or(lastMousePosition()); }

void Frame::componentAttached(Component* c) {
  // Components added before the first styling wait: open() or a size computation then applies the
  // skin starting from the frame.
  if (m_styled || isOpen()) applySkin(c, nullptr);
  fireUp(Tags::childAdded, c);
}

void Frame::componentDetached(Component* c) {
  if (m_tooltips) m_tooltips->componentRemoved(c);
  if (m_animator && c) m_animator->removeAll(*c);
  if (isAncestorOf(c, m_hover.get())) m_hover = nullptr;
  if (c == m_grab.get()) m_grab = nullptr;
  if (isAncestorOf(c, m_pendingFocus.get())) m_pendingFocus = nullptr;
  // A dying frame merely forgets the focus owner, while a live one goes through setFocus below so
  // that focusLost is delivered.
  if (m_dying) {
    if (isAncestorOf(c, m_focus.get())) m_focus = nullptr;
    return;
  }
  if (isAncestorOf(c, m_focus.get())) setFocus(nullptr);
  fireUp(Tags::childRemoved, c);
}

void Frame::invokeLater(std::function<void()> f) {
  m_deferred.push_back(std::move(f));
  m_deferredTimer.start();
}

void Frame::runDeferred() {
  // The timer is stopped and the queue emptied before anything runs. A function that calls
  // invokeLater thus starts a new batch instead of growing the vector being iterated.
  m_deferredTimer.stop();
  std::vector<std::function<void()>> batch = std::move(m_deferred);
  // A moved-from vector is valid but its content is unspecified, hence the explicit clear.
  m_deferred.clear();
  for (auto& f : batch)
    if (f) f();
}

void Frame::setTooltipsEnabled(bool on) {
  if (!on) {
    m_tooltips.reset();
    return;
  }
  if (m_tooltips) return;
  // The host outlives switching tooltips off and is used again when they come back on.
  if (!m_tooltipHost) m_tooltipHost = std::make_unique<TooltipHost>(*this);
  m_tooltips = std::make_unique<TooltipSupport>(*m_tooltipHost, 1000);
}

Animation::Animator* Frame::animator() {
  // During destruction no new animator is made, so the result can be null then.
  if (m_dying) return m_animator.get();
  if (!m_animator) m_animator = KVLib::makeRef<Animation::Animator>();
  return m_animator.get();
}

bool Frame::hasTooltip(const Component* c) const noexcept {
  return c && !std::holds_alternative<std::monostate>(c->tooltipValue());
}

std::string Frame::tooltipOf(Component* c, Point p, Rect& anchor) { return c ? c->tooltip(p, anchor) : std::string(); }

// A frame counts as its own owner. If A opened B and B opened C, A owns C but C does not own A.
bool Frame::isOwnerOf(const Frame* f) const noexcept {
  for (; f; f = f->m_owner)
    if (f == this) return true;
  return false;
}

void Frame::dpiChanged() {
  fire(Tags::dpiChanged);
  // Only a skin held by this frame is rescaled; one found through the owner or invoker is left
  // alone.
  if (m_skin) m_skin->setScale(scale());
  repaint();
}

// Looks at the frame's own skin, then the owner's, then that of the invoker's frame. The
// comparison with this stops an endless recursion when the invoker sits in this very frame. Null
// makes applySkin fall back to LookAndFeel.
KVLib::Ref<Skin> Frame::skin() const {
  if (m_skin) return m_skin;
  if (m_owner) return m_owner->skin();
  if (m_invoker && m_invoker->frame() && m_invoker->frame() != this) return m_invoker->frame()->skin();
  return nullptr;
}

void Frame::setSkin(KVLib::Ref<Skin> s) {
  if (s.get() == m_skin.get()) return;
  m_skin = std::move(s);
  m_styled = false;
  BoxCache::drop();
  if (m_skin) m_skin->setScale(scale());
  applySkin(this, nullptr);
  fire(Tags::skinAdded);
}

void Frame::applySkin(Component* c, Component* context) {
  if (!skinningEnabled || !c) return;
  KVLib::Ref<Skin> s = skin();
  // Already styled by this skin: nothing to do. reapplySkin has no such shortcut.
  if (s && s->isApplied(*c, *c)) return;
  if (!context && c->isAttached()) context = c->parent();
  // A pop-up is matched below the component that opened it, as its components are.
  if (!context && c == this) context = m_invoker;
  if (s) s->apply(*c, context, false);
  else LookAndFeel::apply(*c, context, false);
}

// Takes the context as given, without looking up the parent or invoker as applySkin does.
void Frame::reapplySkin(Component* c, Component* context, bool force) {
  if (!skinningEnabled || !c) return;
  if (KVLib::Ref<Skin> s = skin()) s->apply(*c, context, force);
  else LookAndFeel::apply(*c, context, force);
}

void Frame::applyStyle(const Style& style) {
  Panel::applyStyle(style);
  style.element(
      [this](const Style& focus) {
        // The style works on a copy of the reference, and a null result falls back to red, so
        // painting always has a ring brush.
        KVLib::Ref<Brush> brush = m_focusRingBrush;
        focus.colorBrush(brush, SolidColor::red());
        m_focusRingBrush = brush ? brush : SolidColor::red();
        focus.lineWidth(m_focusRingWidth, 1);
      },
      "", "", "focus");
  style.element([this](const Style& disabled) { disabled.background(m_disabledOverlay, {}); }, "", "", "disabled");
  // From here on open() and the size computations no longer apply the skin themselves.
  m_styled = true;
}

Size Frame::computeMinimalSize() {
  // A size may be asked for before the first open, and it depends on the style.
  if (!m_styled) applySkin(this, nullptr);
  return Panel::computeMinimalSize();
}

Size Frame::computePreferredSize() {
  if (!m_styled) applySkin(this, nullptr);
  return Panel::computePreferredSize();
}

void Frame::resized() {
  // Only a change made by the program is passed on to the window; one that came from it is already
  // in effect there.
  if (!m_window->fromWindow && isOpen()) m_platform->setSize(bounds().size());
  // While the tree is laid out, invalidate() ignores the requests this causes.
  Keep<bool> k(m_inResize, true);
  forceRecomputeTree(true);
}

void Frame::paint(Graphics& g, const Rect& dirty) {
  if (dirty.isEmpty()) return;
  g.fillClear(dirty, Color(255, 255, 255));
  {
    Graphics::ClipScope clip(g, dirty);
    // Lets repaintNow, called from paint code, mark the area without forcing a nested update.
    Keep<bool> painting(m_painting, true);
    paintChild(g, this);
  }
  // Drawn after the clip scope has ended, and on top of the whole tree.
  if (m_overlay) m_overlay->paintOverlay(g, dirty, *this);
}

void Frame::paintChild(Graphics& g, Component* c) {
  if (!c->isVisible()) return;
  c->pack();
  // Components that paint their own focus mark get no ring from the frame.
  const bool ring = c == m_focus.get() && !c->paintsOwnFocus();
  Path shape;
  const bool shaped = ring && c->focusShape(shape);
  if (shaped) {
    // Drawn behind the component.
    Rect area = shape.bounds();
    // Remembered so that setFocus can repaint the place when the focus moves away.
    m_focusRingArea = area;
    if (!area.isEmpty()) {
      g.setFill(m_focusRingBrush);
      g.setAntialias(1);
      g.paintPath(shape, Graphics::Fill);
    }
  }
  Component::paintChild(g, c);
  // Without a shape of its own the component gets a rectangle, drawn on top of it rather than
  // behind.
  if (ring && !shaped) {
    Rect r = c->focusRect();
    // The clip is widened by the line width because a stroke extends beyond its rectangle: a ring
    // just outside the clip can still show inside it.
    if (!r.isEmpty() && !r.clampedTo(g.clipBounds().grown(m_focusRingWidth)).isEmpty()) {
      g.setStroke(m_focusRingBrush);
      g.setLineStyle(LineStyle::solid());
      g.setLineWidth(m_focusRingWidth);
      g.setAntialias(1);
      g.paintRect(r, Graphics::Stroke);
      m_focusRingArea = r.grown(m_focusRingWidth);
    }
  }
}

void Frame::invalidate(const Rect& r) {
  if (isVisible() && !m_inResize) m_platform->invalidate(r);
}

void Frame::repaintNow(Component* c) {
  if (!c) return;
  c->repaint();
  // Forces the pending repaint through at once, except while a paint is already running.
  if (!m_painting) m_platform->update();
}

Component* Frame::componentAt(const Point& p) { return hit(this, p); }

void Frame::deliverCrossing(Component* c, std::uint64_t t, const MouseEvent& from) {
  MouseEvent e;
  e.source = c;
  e.tag = t;
  e.point = c->pointFromRoot(from.point);
  e.state = from.state;
  e.button = from.button;
  // Observers come first, and marking the event handled keeps it from the component. Disabled
  // components are skipped as well, but the tooltips hear of each crossing.
  m_componentMouse.notify(e);
  if (!e.handled && c->isEnabled()) {
    c->processMouseEvent(e);
    if (!e.handled && c->backgroundHandlesState(1)) c->repaint();
  }
  if (m_tooltips) m_tooltips->mouseEvent(e);
}

// Works in fixed stages: the filter, then hover, then the gesture's target, then focus on a first
// press, then a possible drag start, and last the delivery. Several stages can end the event
// early.
void Frame::dispatchMouseEvent(MouseEvent& e) {
  Keep<Phase> phase(m_phase, Mouse);
  m_lastMouse = e.point;
  m_buttonsHeld = (e.state.bits & mouseButtons) != 0;
  // A destructor, so that the position is forgotten on every way out, early returns included,
  // while the handlers of the exit can still read it.
  struct ForgetOnExit {
    Frame& f;
    bool exit;
    ~ForgetOnExit() {
      if (exit) f.m_lastMouse.reset();
    }
  } forget{*this, e.tag == MouseEvent::Exited};
  // The filter sees the event in frame coordinates before hover and grab change; handling it
  // leaves both untouched.
  if (!m_mouseFilter.empty()) {
    m_mouseFilter.notify(e);
    if (e.handled) return;
  }
  KVLib::Ref<Component> target = componentAt(e.point);
  if (target.get() != m_hover.get() || e.tag == MouseEvent::Exited) {
    if (!target || target.get() == this || e.tag == MouseEvent::Exited) {
      // The chain is collected before the first call, since an exit handler may detach components
      // and break the parent links.
      std::vector<KVLib::Ref<Component>> chain;
      for (Component* c = m_hover.get(); c && c != this; c = c->parent()) chain.emplace_back(c);
      for (auto& c : chain) {
        frameLog().log(KVLib::Logger::TRACE, "mouseExited {}", Printed{c.get()});
        deliverCrossing(c.get(), MouseEvent::Exited, e);
      }
      m_hover = nullptr;
    } else {
      if (KVLib::Ref<Component> old = m_hover) {
        frameLog().log(KVLib::Logger::TRACE, "mouseExited {}", Printed{old.get()});
        deliverCrossing(old.get(), MouseEvent::Exited, e);
      }
      frameLog().log(KVLib::Logger::TRACE, "mouseEntered {}", Printed{target.get()});
      deliverCrossing(target.get(), MouseEvent::Entered, e);
      // Updated only after the Entered event, so during that handler isHovered still answers for
      // the previous component.
      m_hover = target;
    }
  }
  // One disabled ancestor is enough to stop the event. Hover is already up to date, and the event
  // stays unhandled.
  if (target)
    for (Component* a = target.get(); a; a = a->parent())
      if (!a->isEnabled()) return;
  // The button state as it was before this event, found by toggling the button that changed. On a
  // left press the state holds Left and before holds nothing, so it is a first press; on its
  // release before holds Left and the gesture keeps its target.
  std::uint16_t before = e.state.bits;
  if (e.tag == MouseEvent::Pressed || e.tag == MouseEvent::Released) before ^= buttonBit(e.button);
  // A gesture belongs to the component that got its first press.
  if (!(before & mouseButtons) && e.tag != MouseEvent::Clicked) m_grab = target;
  if (!m_grab) return;
  // A second button pressed during the gesture does not move the starting point.
  if (e.tag == MouseEvent::Pressed && !m_pressPosition) m_pressPosition = m_lastMouse;
  KVLib::Ref<Component> grab = m_grab;
  MouseEvent c;
  c.source = grab.get();
  c.tag = e.tag;
  c.point = grab->pointFromRoot(e.point);
  c.state = e.state;
  c.button = e.button;
  // An event that reaches a component counts as consumed by the window, whatever the component
  // does with its own copy.
  e.handled = true;

  if (e.tag == MouseEvent::Pressed && !(before & mouseButtons)) {
    // True only while the focus request below runs, so that code called from it can tell a press
    // from other causes.
    Keep<bool> byPress(m_focusByPress, false);
    if (grab->isFocusable() && m_focus.get() != grab.get()) {
      m_focusByPress = true;
      grab->requestFocus();
    } else if (m_focus && !isAncestorOf(m_focus.get(), grab.get())) {
      // A press on something that cannot take the focus clears it, unless it lies inside the focus
      // owner.
      setFocus(nullptr);
    }
  }

  if (e.tag == MouseEvent::Dragged && m_pressPosition) {
    const double dx = e.point.x - m_pressPosition->x, dy = e.point.y - m_pressPosition->y;
    // The straight distance counts: 3 across and 4 down make 5. The button must also be the one
    // the component drags with.
    if (std::sqrt(dx * dx + dy * dy) >= dragDistance && (e.state.bits & buttonBit(grab->dragButton())) &&
        grab->isDragEnabled()) {
      Keep<bool> dragging(m_dragging, true);
      if (m_tooltips) m_tooltips->hideToolTip();
      KVLib::Ref<TransferHandler> handler(grab->transferHandler());
      std::unique_ptr<Transferable> data;
      if (handler) data = handler->create(*grab);
      // Forgotten either way: the gesture does not try again.
      const Point at = grab->pointFromRoot(*m_pressPosition);
      m_pressPosition.reset();
      // Without data no drag starts, and the event is delivered below as an ordinary one. With
      // data the component does not see this move.
      if (data) {
        fire(Tags::frameDrag, grab.get());
        grab->startDrag(at, *handler, std::move(data));
        fire(Tags::frameDragEnded, grab.get());
        return;
      }
    }
  }

  frameLog().log(KVLib::Logger::TRACE, "mouseEvent {}", Printed{grab.get()});
  m_componentMouse.notify(c);
  if (!c.handled) grab->processMouseEvent(c);
  if (m_tooltips) m_tooltips->mouseEvent(c);

  if (e.tag == MouseEvent::Clicked && !(e.state.bits & mouseButtons)) {
    if (grab->backgroundHandlesState(2)) grab->repaint();
    m_pressPosition.reset();
    // Only if no handler captured the mouse for another component in the meantime.
    if (m_grab.get() == grab.get()) m_grab = nullptr;
  }
}

void Frame::dispatchMouseWheelEvent(MouseWheelEvent& e) {
  Keep<Phase> phase(m_phase, Wheel);
  if (m_tooltips) m_tooltips->hideToolTip();
  KVLib::Ref<Component> deepest = deepestAt(e.point);
  if (!deepest || !deepest->isEnabled()) return;
  std::vector<KVLib::Ref<Component>> chain;
  // The way up is fixed before any handler runs. The first component that marks its copy handled
  // ends the search, and those not accepting the wheel are stepped over.
  for (Component* a = deepest.get(); a; a = a->parent()) chain.emplace_back(a);
  for (auto& a : chain) {
    if (!a->acceptsMouseWheel()) continue;
    MouseWheelEvent w;
    w.source = a.get();
    w.tag = e.tag;
    w.modifiers = e.modifiers;
    w.delta = e.delta;
    w.point = a->pointFromRoot(e.point);
    a->processMouseWheelEvent(w);
    if (w.handled) {
      e.handled = true;
      return;
    }
  }
}

void Frame::dispatchKeyEvent(KeyEvent& e) {
  Keep<Phase> phase(m_phase, Key);
  if (m_tooltips) m_tooltips->hideToolTip();
  KVLib::Ref<Component> f = m_focus;
  if (f && f->isEnabled() && f->acceptsKeys()) {
    // The component works on a copy, so only its handled mark comes back to the caller's event.
    KeyEvent c = e;
    c.source = f.get();
    c.handled = false;
    f->processKeyEvent(c);
    if (c.handled) {
      e.handled = true;
      return;
    }
  }
  // Only the press moves the focus: its release is no second Tab.
  if (e.handled || e.tag != KeyEvent::Down || e.key.special != 2 || !hasChildren()) return;
  // Without an owner the search starts with the first child's own subtree.
  Component* next = f ? f->nextFocus(e.key.isShift()) : nextFocus(e.key.isShift());
  if (next && next != f.get()) {
    next->requestFocus();
    e.handled = true;
  } else if (m_owner) {
    // This frame has nowhere to move the focus, so the owner gets the key, offering it first to
    // its own focus owner.
    m_owner->dispatchKeyEvent(e);
  }
}

void Frame::dispatchTextInput(InputEvent& e) {
  Keep<Phase> phase(m_phase, Text);
  KVLib::Ref<Component> f = m_focus;
  // Text goes to the focus owner alone, not to its ancestors.
  if (!f || !f->isEnabled() || !f->acceptsInput()) return;
  InputEvent c = e;
  c.source = f.get();
  c.handled = false;
  f->processInputEvent(c);
  e.handled = c.handled;
}

void Frame::dispatchShortcut(KeyEvent& e) {
  if (e.tag != KeyEvent::Down) return;
  Keep<Phase> phase(m_phase, Shortcut);
  KVLib::Ref<Component> f = m_focus;
  if (f && f->isEnabled()) {
    KeyEvent c = e;
    c.source = f.get();
    c.handled = false;
    // Shortcuts are looked up from the focus owner first and from the frame only if that found
    // none.
    Component::dispatchShortcut(f.get(), c);
    if (c.handled) {
      e.handled = true;
      return;
    }
  }
  Component::dispatchShortcut(this, e);
}

// Offers a key from a host program in up to three ways until one consumes it: as a key event, as
// text and as a shortcut. The last two are tried on the press only, and text only without the
// modifiers in the mask. The result tells the host whether the key was used.
bool Frame::processHostKey(const KeyCode& stroke, std::uint64_t t) {
  const std::locale& loc = hostLocale();
  // Wide rules: under UTF-8 every key past ASCII is a character too.
  const auto ch = static_cast<wchar_t>(stroke.character);
  const bool printable = ch != 0 && std::isprint(ch, loc);
  KeyCode k = stroke;
  // Key events carry the upper-case character, and the text step turns it back: a plain "a"
  // arrives as key "A" and text "a", with shift as text "A".
  if (printable) k.character = std::int32_t(std::toupper(ch, loc));
  KeyEvent e;
  e.source = this;
  e.tag = t;
  e.key = k;
  dispatchKeyEvent(e);
  bool consumed = e.handled;
  if (!consumed && t == KeyEvent::Down && !(stroke.modifiers.bits & 0x380)) {
    char32_t text = 0;
    const int code = stroke.special;
    if (code == 0) {
      if (printable) text = stroke.isShift() ? char32_t(k.character) : char32_t(std::tolower(wchar_t(k.character), loc));
    } else if (code == 7) {
      text = U' ';
    } else if (code >= 24 && code <= 33) {
      // Codes 24 to 33 are the digits: 24 + 24 is 48, the character "0", and 33 + 24 is 57, "9".
      text = char32_t(code + 24);
    } else if (code == 34) {
      text = U'*';
    } else if (code == 35) {
      text = U'+';
    } else if (code == 37) {
      text = U'-';
    } else if (code == 38) {
      // Follows the locale set on std::cout, not the host locale used for the letters above.
      text = char32_t(std::use_facet<std::numpunct<char>>(std::cout.getloc()).decimal_point());
    } else if (code == 39) {
      text = U'/';
    }
    if (text) {
      InputEvent in;
      in.source = this;
      in.tag = InputEvent::Text;
      in.text = std::u32string(1, text);
      dispatchTextInput(in);
      consumed = in.handled;
    }
  }
  if (!consumed && t == KeyEvent::Down) {
    e.handled = false;
    dispatchShortcut(e);
    consumed = e.handled;
  }
  return consumed;
}

// Turns the window's one event type into the matching component event by its tag and reports back
// whether it was handled. Unknown tags leave consumed untouched.
void Frame::dispatchWindowInput(WindowInputEvent& w) {
  switch (w.tag) {
  case MouseEvent::Pressed:
  case MouseEvent::Released:
  case MouseEvent::Clicked:
  case MouseEvent::Moved:
  case MouseEvent::Dragged:
  case MouseEvent::Exited: {
    MouseEvent m;
    m.source = this;
    m.tag = w.tag;
    m.point = w.position;
    m.state = w.buttons;
    m.button = std::uint8_t(w.button);
    dispatchMouseEvent(m);
    w.consumed = m.handled;
    break;
  }
  case MouseWheelEvent::Vertical:
  case MouseWheelEvent::Horizontal: {
    MouseWheelEvent m;
    m.source = this;
    m.tag = w.tag;
    m.point = w.position;
    m.modifiers = w.buttons;
    m.delta = w.wheel;
    dispatchMouseWheelEvent(m);
    w.consumed = m.handled;
    break;
  }
  case KeyEvent::Down:
  case KeyEvent::Up:
  case KeyEvent::Input: {
    KeyEvent k;
    k.source = this;
    k.tag = w.tag;
    k.key = w.key;
    dispatchKeyEvent(k);
    w.consumed = k.handled;
    break;
  }
  case InputEvent::Text: {
    InputEvent in;
    in.source = this;
    in.tag = w.tag;
    in.text = std::u32string(1, char32_t(w.character));
    dispatchTextInput(in);
    w.consumed = in.handled;
    break;
  }
  default: break;
  }
}

// Keeps the drag's state in support and m_dropHandler between calls: moves look for a handler that
// accepts, and the drop goes to the one found last.
void Frame::dispatchDrag(std::uint64_t t, const Point& p, TransferSupport& support) {
  Keep<Phase> phase(m_phase, Drag);
  if (m_tooltips) m_tooltips->hideToolTip();
  auto& log = frameLog();
  const bool debug = log.admits(KVLib::Logger::DEBUG);
  KVLib::Ref<Component> previous = support.component;
  support.dragging = true;
  if (!support.location) support.location = DropLocation{p, {}};
  auto reject = [&] {
    if (debug) log.log(KVLib::Logger::DEBUG, "Drag reject");
    support.component = nullptr;
    support.action = Transfer::None;
    m_dropHandler = nullptr;
  };
  auto exitCurrent = [&] {
    if (!m_dropHandler) return;
    if (debug) log.log(KVLib::Logger::DEBUG, "Drag exit {}", Printed{previous.get()});
    // Taken out of the member before the call, so the frame no longer holds the handler if the
    // callback leads back here.
    KVLib::Ref<DropHandler> h = std::move(m_dropHandler);
    DropEvent e{previous.get(), tag("DRAGEXIT"), p, &support};
    h->dragExit(e);
  };
  if (t == tag("DRAGDROP")) {
    // A drop where no handler had accepted is refused.
    if (!m_dropHandler) return reject();
    if (debug) log.log(KVLib::Logger::DEBUG, "Dropping {}", Printed{previous.get()});
    KVLib::Ref<DropHandler> h = std::move(m_dropHandler);
    DropEvent e{previous.get(), t, p, &support};
    h->drop(e);
    return;
  }
  if (t == tag("DRAGENTR")) m_dropHandler = nullptr;
  else if (t != tag("DRAGMOVE")) {
    // Any other tag ends the drag: the current handler is told, then the state is reset.
    exitCurrent();
    return reject();
  }
  // Finding a taker: the deepest component under the point, then its ancestors.
  KVLib::Ref<Component> target = deepestAt(p);
  if (target && !target->isEnabled()) target = nullptr;
  if (target.get() != previous.get()) exitCurrent();
  if (target) target->send(Tags::dragMove);
  for (KVLib::Ref<Component> c = target; c; c = c->parent()) {
    KVLib::Ref<DropHandler> h(c->dropHandler());
    if (h) {
      DropEvent e{c.get(), t, p, &support};
      h->dragOver(e);
      // The first handler after whose dragOver the action is not None is remembered; its ancestors
      // are not asked.
      if (support.action != Transfer::None) {
        if (debug) log.log(KVLib::Logger::DEBUG, "Dragging {}", Printed{c.get()});
        m_dropHandler = std::move(h);
        return;
      }
    }
    if (debug) log.log(KVLib::Logger::DEBUG, "Drag reject {} ({})", Printed{c.get()}, int(bool(h)));
  }
  reject();
}

void Frame::dispatchWindowDrag(WindowDragEvent& w) {
  // A move that arrives without an enter starts a session as well.
  if (w.tag == tag("DRAGENTR") || !m_windowDrag) {
    m_windowDrag = std::make_unique<WindowDrag>();
    m_dropHandler = nullptr;
    // By selection target, else by flavour name; every plain-text target is our text.
    const auto& registry = DataFlavour::registry();
    for (const std::string& type : w.types) {
      const auto* entry = registry.findFormat(type);
      if (!entry) entry = registry.find(type);
      // A name such as "text/plain;charset=utf-8" that is not registered itself still counts as
      // plain text. Types that match nothing are left out.
      if (!entry && (type.rfind("text/plain", 0) == 0 || type == "STRING" || type == "TEXT")) entry = registry.find("text/plain");
      if (entry) m_windowDrag->offered.set.insert(entry->flavour);
    }
  }
  WindowDrag& d = *m_windowDrag;
  d.support.sourceActions = w.sourceActions;
  d.support.kind = 0;
  std::optional<ConvertingTransferable<const Transferable&>> dropped;
  // A drop brings its data; our own drags bring theirs while they move too.
  if (w.data) {
    dropped.emplace(*w.data);
    d.support.transferable = &*dropped;
  } else {
    d.support.transferable = &d.offeredView;
  }
  struct Forget {
    Frame& f;
    bool last;
    // Declared after dropped, so it runs before that is destroyed. The support must not keep a
    // pointer to this call's local data, so it goes back to the offered view, and a drop or exit
    // frees the whole session.
    ~Forget() {
      if (last) f.m_windowDrag.reset();
      else if (f.m_windowDrag) f.m_windowDrag->support.transferable = &f.m_windowDrag->offeredView;
    }
  } forget{*this, w.tag == tag("DRAGDROP") || w.tag == tag("DRAGEXIT")};
  dispatchDrag(w.tag, w.position, d.support);
  // Read before forget runs, which may free d.
  w.action = int(d.support.action);
}

void Frame::dispatchWindowShortcut(WindowInputEvent& w) {
  KeyEvent k;
  k.source = this;
  // dispatchShortcut ignores everything but presses, so the tag is fixed here.
  k.tag = KeyEvent::Down;
  k.key = w.key;
  dispatchShortcut(k);
  w.consumed = k.handled;
}

} // namespace KVUi

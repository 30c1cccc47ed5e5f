/*
 * Implements the component tree: ownership of children, layout, painting, focus and event
 * delivery. A parent holds its children by reference and they point back to it; attaching a
 * subtree to a frame hands that frame down to each component in it. Layout is lazy:
 * forceRecompute() drops the cached sizes and the packed flag, a recompute event carries this up
 * to the root, and pack() lays out again before painting. A component's bounds are in its parent's
 * coordinates, so painting, repaint requests, scrolling and hit tests convert at each level.
 * Children, listeners and cached sizes live in an extension that is created when first needed.
 */
#include <kvui/components/component.h>

#include <kvlib/log/logger.h>
#include <kvui/components/frame.h>
#include <kvui/components/transferhandler.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/shapes.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace KVUi {

namespace {
KVLib::Logger& componentLog() {
  static KVLib::Logger l("Component");
  return l;
}

const Component::Children& emptyChildren() {
  static const Component::Children none;
  return none;
}

// Holds only a reference, so it is meant to live no longer than the log call it is built for.
struct Printed {
  const Component& c;
};
std::ostream& operator<<(std::ostream& os, const Printed& p) { return os << p.c; }
} // namespace

Component::Component(int id) : m_id(id) { setType("component"); }

Component::~Component() {
  stopIdle();
  dismantle();
  if (m_ext) {
    for (auto& a : m_ext->attachments) {
      // The kept object goes first, then the binding is told to let go of this component while the
      // component can still be named to it.
      a.kept.reset();
      if (a.binding) a.binding->release(this);
      a.binding = nullptr;
    }
    m_ext.reset();
  }
  m_decorator = nullptr;
  m_background = nullptr;
}

// Children first, so that a child kept alive elsewhere is left without a parent, detached and
// without children of its own.
void Component::dismantle() noexcept {
  // Without an extension there are no children and no listeners to take down.
  if (!m_ext) return;
  // A child's teardown may take a sibling out (a table leaving its scroll pane withdraws the
  // header): walk by position, each child held while it goes.
  for (std::size_t i = 0; i < m_ext->children.size(); ++i) {
    const KVLib::Ref<Component> c = m_ext->children[i];
    c->dismantle();
  }
  // Listeners are dropped before the early return below, so a component without children loses
  // them too.
  m_ext->keyed[0].reset();
  m_ext->keyed[1].reset();
  m_ext->keyHandler = nullptr;
  m_ext->keys.reset();
  m_ext->mouse.reset();
  m_ext->input.reset();
  m_ext->wheel.reset();
  if (m_ext->children.empty()) return;
  forceRecompute();
  while (!m_ext->children.empty()) removeAt(m_ext->children.size() - 1);
  repaint();
}

// Creates the extension on first use. Methods that only read test m_ext instead, so that a query
// does not allocate one.
Component::Extension& Component::extension() {
  if (!m_ext) m_ext = std::make_unique<Extension>();
  return *m_ext;
}

// Without an extension this is a shared empty list. A reference taken then stays empty after the
// first insert, which creates a list of its own.
const Component::Children& Component::children() const noexcept { return m_ext ? m_ext->children : emptyChildren(); }

Component* Component::firstChild() const noexcept {
  auto& c = children();
  return c.empty() ? nullptr : c.front().get();
}

Component* Component::lastChild() const noexcept {
  auto& c = children();
  return c.empty() ? nullptr : c.back().get();
}

// Returns -1 for null and for a component that is not a direct child.
std::ptrdiff_t Component::indexOf(const Component* child) const noexcept {
  if (!child) return -1;
  auto& c = children();
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c[i].get() == child) return std::ptrdiff_t(i);
  return -1;
}

// Appends when before is null. All arguments are checked before the tree changes; then the child
// is linked, told of its parent, attached if this is attached, and announced through childAdded()
// with its constraints. The list owns the child, and the returned pointer is only borrowed. With
// recompute false a caller can add several children and lay out once.
Component* Component::insert(KVLib::Ref<Component>&& child, const std::any& constraints, Component* before,
                             bool recompute) {
  // An ancestor (or this) as child would close a cycle in the tree.
  if (!child || child->isAttached() || isAncestorOf(child.get(), this)) throw std::invalid_argument("bad component");
  if (before && !isChild(before)) throw std::invalid_argument("not child component");
  auto& ext = extension();
  Component* c = child.get();
  // A child still in another, detached tree leaves it first.
  if (Component* old = c->m_parent) {
    KVLib::Ref<Component> keep = c;
    old->removeAt(std::size_t(old->indexOf(c)));
    old->forceRecompute();
    // Checked again, because the child may have been before itself and has just left this list.
    if (before && !isChild(before)) throw std::invalid_argument("not child component");
  }
  // Found only now: taking the child out of this same list may have shifted the positions.
  auto at = before ? ext.children.begin() + indexOf(before) : ext.children.end();
  ext.children.insert(at, std::move(child));
  c->m_parent = this;
  c->addedTo(this);
  if (isAttached()) attach(c);
  childAdded(c, constraints);
  if (recompute) forceRecompute();
  return c;
}

// Undoes insert() in reverse: childRemoving() still sees the child in place and attached, then it
// is detached, told and unlinked. The extension must exist and position must be in range; neither
// is checked.
void Component::removeAt(std::size_t position) {
  Component* child = m_ext->children[position].get();
  childRemoving(child, position);
  if (isAttached()) detach(child);
  child->removedFrom(this);
  child->m_parent = nullptr;
  // Erase before releasing: the child's destructor must see a consistent list.
  KVLib::Ref<Component> released = std::move(m_ext->children[position]);
  m_ext->children.erase(m_ext->children.begin() + std::ptrdiff_t(position));
}

// Null counts as not a child and throws.
void Component::remove(Component* child, bool recompute) {
  auto i = indexOf(child);
  if (i < 0) throw std::invalid_argument("not child component");
  removeAt(std::size_t(i));
  if (recompute) forceRecompute();
}

void Component::removeAll() {
  if (!hasChildren()) return;
  forceRecompute();
  while (!m_ext->children.empty()) removeAt(m_ext->children.size() - 1);
  repaint();
}

// Puts newChild at the position of old, so the stacking and focus order of the siblings stays. It
// is stricter than insert(): a component that still has a parent is refused even when detached,
// which also rules out replacing a child with itself. A null old appends.
Component* Component::replace(KVLib::Ref<Component>&& newChild, Component* old) {
  if (!old) return insert(std::move(newChild), {}, nullptr, true);
  if (!newChild || newChild->isAttached() || newChild->m_parent || isAncestorOf(newChild.get(), this))
    throw std::invalid_argument("bad component");
  auto i = indexOf(old);
  if (i < 0) throw std::invalid_argument("not child component");
  auto position = std::size_t(i);
  childRemoving(old, position);
  if (isAttached()) detach(old);
  old->removedFrom(this);
  old->m_parent = nullptr;
  Component* c = newChild.get();
  // Holds the old child until the method returns, so its destructor can run only after the new one
  // is fully in place.
  KVLib::Ref<Component> released = std::exchange(m_ext->children[position], std::move(newChild));
  c->m_parent = this;
  c->addedTo(this);
  if (isAttached()) attach(c);
  childAdded(c, {});
  forceRecompute();
  return c;
}

// Looks at direct children only; find() also tests this component and goes down the tree.
Component* Component::findChild(int id) const noexcept {
  for (auto& c : children())
    if (c->m_id == id) return c.get();
  return nullptr;
}

Component* Component::find(int id) noexcept { return m_id == id ? this : findDescendant(id); }

// Depth first in child order: a match deep inside the first child wins over the second child
// itself.
Component* Component::findDescendant(int id) noexcept {
  for (auto& c : children())
    if (Component* f = c->find(id)) return f;
  return nullptr;
}

Component* Component::root() noexcept {
  Component* c = this;
  while (c->m_parent) c = c->m_parent;
  return c;
}

// True when a is b or lies below it; a null on either side gives false.
bool isInside(const Component* a, const Component* b) noexcept {
  if (!b) return false;
  for (; a; a = a->parent())
    if (a == b) return true;
  return false;
}

// Also true when a and b are the same component, which is how insert() refuses a component as its
// own child.
bool isAncestorOf(const Component* a, const Component* b) noexcept {
  if (!a) return false;
  for (; b; b = b->parent())
    if (a == b) return true;
  return false;
}

void Component::setEnabled(bool on) {
  if (isEnabled() == on) return;
  setFlag(Enabled, on);
  send(Tags::stateChanged);
}

void Component::setVisible(bool on) {
  if (isVisible() == on) return;
  setFlag(Visible, on);
  // Showing or hiding can change the layout of the ancestors, so this goes up to the root instead
  // of just repainting.
  send(Tags::recompute);
}

// Idle calls run only while the component is attached and its frame is open. If that is not yet
// so, attach() or frameStateChanged() starts them later.
void Component::setWantsIdle(bool on) {
  if (bool(m_flags & WantsIdle) == on) return;
  setFlag(WantsIdle, on);
  if (!on) stopIdle();
  else if (isAttached() && m_frameOpen) startIdle();
}

void Component::setWeight(int w) noexcept { m_weight = std::int8_t(std::clamp(w, -128, 127)); }

void Component::setWeightAdjust(int v) noexcept {
  // Kept as a two's complement byte within the flags: -3 is stored as 0xFD, and weightAdjust()
  // reads it back as -3. The other flag bits are preserved.
  auto b = std::uint32_t(std::uint8_t(std::int8_t(std::clamp(v, -128, 127))));
  m_flags = (m_flags & ~(0xFFu << weightAdjustShift)) | (b << weightAdjustShift);
}

int Component::weightAdjust() const noexcept { return std::int8_t(std::uint8_t(m_flags >> weightAdjustShift)); }

void Component::setStyleClasses(const std::vector<std::string>& classes) {
  addClasses(std::vector<std::string>{});
  addClasses(classes);
}

// A null background also sets the NoBackground flag. Layout is redone only when the object
// differs, since the default minimal size is the background's size.
void Component::setBackground(KVLib::Ref<Background> b) {
  bool changed = b.get() != m_background.get();
  m_background = std::move(b);
  setFlag(NoBackground, !m_background);
  if (changed) send(Tags::recompute);
}

// The object is released in this component's destructor, after its children have been taken out.
void Component::keepAlive(std::shared_ptr<void> object) { extension().attachments.push_back({std::move(object), {}}); }

void Component::addBinding(KVLib::Ref<Binding> binding) {
  auto& a = extension().attachments;
  Binding* b = binding.get();
  a.push_back({{}, std::move(binding)});
  // The binding is told its index in the attachments, which is why it is stored first: after two
  // earlier attachments it gets 2.
  if (b) b->attach(this, a.size() - 1);
}

Size Component::computeMinimalSize() { return m_background ? m_background->size() : Size{}; }

// The result is cached only if there is an extension; without one each call computes it again.
// m_ext is tested a second time because computing the size may have created it.
Size Component::minimalSize() {
  if (m_ext && m_ext->minimal) return *m_ext->minimal;
  Size s = computeMinimalSize();
  if (m_ext) m_ext->minimal = s;
  return s;
}

Size Component::preferredSize() {
  if (m_ext && m_ext->preferred) return *m_ext->preferred;
  Size s = computePreferredSize();
  if (m_ext) m_ext->preferred = s;
  return s;
}

void Component::pack() {
  if (isPacked()) return;
  componentLog().log(KVLib::Logger::TRACE, "pack {}", Printed{*this});
  doPack();
  // Set only after doPack(): while it places children, their size events find this component
  // unpacked and so cause no repaint.
  setFlag(Packed, true);
}

// Affects this component alone; ancestors hear of it only through a recompute event. The result
// tells whether a valid layout was thrown away, and notify() uses it to decide on a repaint.
bool Component::forceRecompute() {
  bool was = isPacked();
  if (m_ext) {
    m_ext->minimal.reset();
    m_ext->preferred.reset();
  }
  setFlag(Packed, false);
  componentLog().log(KVLib::Logger::TRACE, "forceRecompute {} ({})", Printed{*this}, was);
  return was;
}

void Component::forceRecomputeTree(bool deep) {
  send(Tags::recompute);
  if (!deep) return;
  // A snapshot: a handler may change the list.
  Children kids = children();
  for (auto& c : kids) c->forceRecomputeTree(true);
}

void Component::setBounds(const Rect& r, bool repaint, bool setHitBounds) {
  if (setHitBounds) m_hitBounds = r;
  bool moved = !(r.x1 == m_bounds.x1 && r.y1 == m_bounds.y1 && r.x2 == m_bounds.x2 && r.y2 == m_bounds.y2);
  if (moved) {
    bool resizedNow = (r.x2 - r.x1) != (m_bounds.x2 - m_bounds.x1) || (r.y2 - r.y1) != (m_bounds.y2 - m_bounds.y1);
    m_bounds = r;
    // A pure move keeps the layout, because children are placed relative to this component: from
    // (0, 0, 10, 10) to (5, 5, 15, 15) nothing needs packing.
    if (resizedNow) setFlag(Packed, false);
    resized();
    if (isAttached() && repaint) invalidate(true);
    // An attached component is packed when it is painted; a detached one is not painted by a
    // frame, so it is packed here.
    if (!isAttached()) pack();
    if (m_parent) {
      Event::Object<Component> e{this, Tags::sizeChanged};
      m_parent->notify(e);
    }
  }
  // Completes a scrollIntoView() made while hidden. It is outside the test for a move, so it also
  // runs when the bounds stay the same.
  if ((m_flags & ScrollPending) && isVisible()) {
    setFlag(ScrollPending, false);
    if (m_parent) m_parent->scrollRectToVisible(m_bounds);
  }
}

void Component::paintChild(Graphics& g, Component* child) {
  if (!child->isVisible()) return;
  // Packed before its bounds are read for the clip.
  child->pack();
  Rect clip = g.clipBounds().clampedTo(child->m_bounds);
  if (clip.isEmpty()) return;
  child->invalidate(false);
  Graphics::ClipScope clipScope(g, clip);
  float before = g.opacity();
  // Opacity multiplies down the tree: 0.5 inside 0.5 paints at 0.25. The old value is put back for
  // the next sibling.
  g.setOpacity(before * child->m_opacity);
  if (before > 0) {
    Graphics::StateScope state(g, child->paintState());
    child->paintAll(g);
  }
  g.setOpacity(before);
}

void Component::paintAll(Graphics& g) {
  pack();
  bool greyed = false;
  if (!isEnabled()) {
    greyed = true;
    // A disabled button in a disabled panel finds the panel here and adds no layer of its own. The
    // layer stays open until the end of the method, so it covers the children and the decorator
    // too.
    for (Component* a = m_parent; a; a = a->m_parent)
      if (!a->isEnabled()) greyed = false;
  }
  // The disabled subtree is greyed once, at its topmost disabled component.
  std::optional<Graphics::LayerScope> layer;
  if (greyed) layer.emplace(g, Graphics::luminosity);
  if (m_decorator) m_decorator->paintBefore(*this, g);
  paintComponent(g);
  if (hasChildren()) {
    Rect clip = g.clipBounds();
    // From here on the origin is this component's top-left corner, which is what the children's
    // bounds refer to; the clip is converted to match.
    Graphics::TransformScope move(g, Matrix::translation(m_bounds.x1, m_bounds.y1));
    Graphics::ClipScope local(g, rectFromParent(clip));
    // A copy, so that a child that changes the list while it paints does not upset the loop.
    Children kids = children();
    // Through the frame, which draws the focus ring around its owner.
    for (auto& c : kids) {
      if (m_frame) m_frame->paintChild(g, c.get());
      else paintChild(g, c.get());
    }
  }
  if (m_decorator) m_decorator->paintAfter(*this, g);
}

// The first decorator is stored as it is; a second one moves both into a Decorators group, the
// older first, and later ones join that group. Null is ignored.
void Component::decorator(KVLib::Ref<Decorator>&& d) {
  if (!d) return;
  d->attach(this);
  if (!m_decorator) {
    m_decorator = std::move(d);
  } else if (auto* many = dynamic_cast<Decorators*>(m_decorator.get())) {
    many->add(std::move(d));
  } else {
    auto both = KVLib::makeRef<Decorators>();
    both->add(std::move(m_decorator));
    both->add(std::move(d));
    m_decorator = std::move(both);
  }
}

void Component::paintComponent(Graphics& g) { paintBackground(g, m_bounds, 0, paintState()); }

void Component::paintBackground(Graphics& g, const Rect& r, int value, std::uint8_t state) {
  if (m_background && !(m_flags & NoBackground)) m_background->paintRect(g, r, std::uint32_t(value), state);
}

void Component::repaint() {
  invalidate(false);
  // The focus ring lies outside the bounds, so the focus owner repaints a border of the ring's
  // width as well.
  if (isAttached() && m_frame && hasFocus()) repaintRect(m_bounds.grown(m_frame->focusRingWidth()));
  else repaintRect(m_bounds);
}

void Component::frameInvalidate(const Rect& r) {
  if (m_frame && m_frame != this) m_frame->invalidate(r);
}

// Gives 2 for pressed, 1 for hovered and 0 otherwise; pressed wins when both hold.
std::uint8_t Component::paintState() {
  if (!isAttached() || !m_frame) return 0;
  if (m_frame->isPressed(this)) return 2;
  return m_frame->isHovered(this) ? 1 : 0;
}

// Climbs to the root, converting the rectangle and cutting it to each ancestor's bounds; a hidden
// ancestor or an empty rest ends it. For r = (10, 10, 30, 20) in a parent at (100, 50, 120, 70),
// the next level gets (110, 60, 130, 70) cut to (110, 60, 120, 70).
void Component::repaintRect(const Rect& r) {
  if (r.isEmpty() || !isAttached() || !isVisible()) return;
  if (!m_parent) {
    frameInvalidate(r);
    return;
  }
  Rect up = m_parent->rectToParent(r).clampedTo(m_parent->m_bounds);
  if (!up.isEmpty()) m_parent->repaintRect(up);
}

void Component::repaintNow() {
  if (isAttached() && m_frame) m_frame->repaintNow(this);
  else if (isAttached()) repaint();
  else invalidate(true);
}

// Cuts r by the bounds of all ancestors and returns it in the coordinates it came in, those of the
// parent. Each level cuts on the way up and converts back on the way down.
Rect Component::visibleRect(const Rect& r) {
  if (!m_parent) return r;
  Rect up = m_parent->rectToParent(r).clampedTo(m_parent->m_bounds);
  return m_parent->rectFromParent(m_parent->visibleRect(up));
}

// Unlike repaintRect(), r is in this component's own coordinates. Nothing is scrolled here: the
// request passes up until an override such as a view port's acts on it.
void Component::scrollRectToVisible(const Rect& r) {
  Rect b = rectToParent(r).clampedTo(m_bounds);
  if (b.isEmpty() || !m_parent) return;
  m_parent->scrollRectToVisible(b);
}

void Component::scrollIntoView() {
  if (isVisible()) {
    setFlag(ScrollPending, false);
    if (m_parent) m_parent->scrollRectToVisible(m_bounds);
  } else {
    // Remembered while hidden; setBounds() carries it out once the component is visible.
    setFlag(ScrollPending, true);
  }
}

// The point is in the parent's coordinates, as the bounds are, so the walk starts at the parent
// and does not add this component's own offset.
Point Component::pointToRoot(const Point& p) const noexcept {
  Point q = p;
  for (Component* a = m_parent; a; a = a->m_parent) q = a->pointToParent(q);
  return q;
}

Point Component::pointFromRoot(const Point& p) const noexcept {
  Point q = p;
  for (Component* a = m_parent; a; a = a->m_parent) q = a->pointFromParent(q);
  return q;
}

Rect Component::rectToRoot(const Rect& r) const noexcept {
  // Converting the origin once is enough because levels differ only by an offset; the size of r
  // stays the same.
  Point d = pointToRoot({0, 0});
  return r.translated(d);
}

Rect Component::rectFromRoot(const Rect& r) const noexcept {
  Point d = pointFromRoot({0, 0});
  return r.translated(d);
}

void Component::invalidate(bool repaintNow) {
  // repaint() calls this with false, so the two do not call each other endlessly.
  if (repaintNow) repaint();
}

// Removing the handler removes the drop handler as well. Setting one installs the default drop
// handler only if there is none, so a drop handler chosen earlier stays.
void Component::setTransferHandler(KVLib::Ref<TransferHandler> h) {
  if (!h && !m_ext) return;
  Extension& x = extension();
  x.transferHandler = std::move(h);
  if (!x.transferHandler) x.dropHandler = nullptr;
  else if (!x.dropHandler) x.dropHandler = &DefaultDropHandler::instance();
}

TransferHandler* Component::transferHandler() const noexcept { return m_ext ? m_ext->transferHandler.get() : nullptr; }

void Component::setDropHandler(KVLib::Ref<DropHandler> h) {
  if (!h && !m_ext) return;
  extension().dropHandler = std::move(h);
}

DropHandler* Component::dropHandler() const noexcept { return m_ext ? m_ext->dropHandler.get() : nullptr; }

Rect Component::locationBounds(const DropLocation&) { return m_bounds; }

Transfer Component::startDrag(const Point& p, TransferHandler& handler, std::unique_ptr<Transferable> data) {
  // Both are held because code run during the drag may drop the last other reference to them.
  KVLib::Ref<Component> keep(this);
  KVLib::Ref<TransferHandler> h(&handler);
  TransferSupport support;
  support.component = this;
  support.sourceActions = transferBit(Transfer::Copy) | transferBit(Transfer::Move) | transferBit(Transfer::Link);
  support.location = handler.dropLocation(*this, p);
  // Read before data is moved in the call below; the pointer stays valid because only the
  // ownership changes hands.
  support.transferable = data.get();
  return TransferHandler::exportByDrag(support, handler, std::move(data));
}

Animation::Animator* Component::animator() { return isAttached() && m_frame ? m_frame->animator() : nullptr; }

// A fixed text is anchored to the visible part of the component in root coordinates. A provider
// sets its own anchor, and an empty provider means no tooltip. Otherwise cutText() supplies the
// text.
std::string Component::tooltip(const Point& p, Rect& anchor) {
  if (std::holds_alternative<std::string>(m_tooltip)) {
    anchor = rectToRoot(visibleRect());
    return std::get<std::string>(m_tooltip);
  }
  if (auto* pr = std::get_if<KVLib::Ref<TooltipProvider>>(&m_tooltip))
    return *pr ? (*pr)->tooltip(this, p, anchor) : std::string();
  if (m_tooltip.valueless_by_exception()) throw std::bad_variant_access();
  return cutText(p, anchor);
}

void Component::send(std::uint64_t t) {
  Event::Object<Component> e{this, t};
  notify(e);
}

void Component::notify(const Event::Object<Component>& event) {
  // Climbs to the root with the original sender in the event, dropping the layout at each level;
  // only the root repaints, and that covers them all.
  if (event.tag == Tags::recompute) {
    forceRecompute();
    if (m_parent) m_parent->notify(event);
    else repaint();
  } else if (event.tag == Tags::sizeChanged) {
    // Stops at this level. A hidden component keeps its layout, and one that was already unpacked
    // is not repainted again.
    if (isVisible() && forceRecompute()) repaint();
  } else if (event.tag == Tags::stateChanged) {
    repaint();
  } else if (event.tag == Tags::dragMove) {
    if (m_parent) m_parent->notify(event);
  }
}

// Works from the top down: flag and frame are set before the hooks run, so onAttached() can
// already use the frame, and a child is attached after its parent.
void Component::attach(Component* child) {
  child->setFlag(Attached, true);
  child->m_frame = m_frame;
  child->m_frameOpen = m_frameOpen;
  if (m_frame) m_frame->componentAttached(child);
  if ((child->m_flags & WantsIdle) && child->m_frameOpen) child->startIdle();
  child->onAttached(this);
  Children kids = child->children();
  for (auto& c : kids) child->attach(c.get());
}

// Works from the bottom up, the reverse of attach(). The frame pointer is cleared last, since
// onDetached() and the frame's own bookkeeping still need it.
void Component::detach(Component* child) {
  Children kids = child->children();
  for (auto& c : kids) child->detach(c.get());
  child->onDetached(this);
  child->stopIdle();
  if (child->m_frame) child->m_frame->componentDetached(child);
  child->setFlag(Attached, false);
  child->m_frame = nullptr;
  child->m_frameOpen = false;
}

// Attaches or detaches a whole tree at its root, where the hooks get a null parent. m_frame has to
// be set before the children are attached, as attach() copies it from here. Passing null when not
// attached does nothing.
void Component::setRootFrame(Frame* f) {
  if (f) {
    setFlag(Attached, true);
    m_frame = f;
    onAttached(nullptr);
    Children kids = children();
    for (auto& c : kids) attach(c.get());
  } else if (isAttached()) {
    Children kids = children();
    for (auto& c : kids) detach(c.get());
    onDetached(nullptr);
    stopIdle();
    setFlag(Attached, false);
    m_frame = nullptr;
    m_frameOpen = false;
  }
}

void Component::frameStateChanged(bool open) {
  m_frameOpen = open;
  if (m_flags & WantsIdle) {
    if (open) startIdle();
    else stopIdle();
  }
  // Sent for opening and closing alike, after m_frameOpen has its new value.
  send(Tags::frameOpen);
  Children kids = children();
  for (auto& c : kids) c->frameStateChanged(open);
}

void Component::requestFocus() {
  if (!isAttached() || !m_frame) return;
  m_frame->focusWindow();
  m_frame->setFocus(this);
}

void Component::releaseFocus() {
  // hasFocus() has already made sure that m_frame is set.
  if (hasFocus()) m_frame->setFocus(nullptr);
}

bool Component::hasFocus() const noexcept { return isAttached() && m_frame && m_frame->focusOwner() == this; }

namespace {
// A component is tried before its children in both directions; backward reverses only the order of
// siblings.
Component* searchSubtree(Component* c, bool backward) noexcept {
  if (c->canTakeFocus()) return c;
  auto& kids = c->children();
  for (std::size_t k = 0; k < kids.size(); ++k) {
    Component* f = searchSubtree(kids[backward ? kids.size() - 1 - k : k].get(), backward);
    if (f) return f;
  }
  return nullptr;
}
} // namespace

// Tries the siblings beyond this component, then those beyond its parent, and so on up. At the
// root it wraps round: from the last of three focusable siblings, forward reaches the first. The
// wrap can return this component itself if nothing else takes the focus.
Component* Component::nextFocus(bool backward) noexcept {
  Component* cur = this;
  while (Component* p = cur->m_parent) {
    auto& kids = p->children();
    auto i = p->indexOf(cur);
    if (backward) {
      // The index is signed so that the loop can end below zero; for the first child k starts at
      // -1 and the body is skipped.
      for (auto k = i - 1; k >= 0; --k)
        if (Component* f = searchSubtree(kids[std::size_t(k)].get(), true)) return f;
    } else {
      for (auto k = std::size_t(i) + 1; k < kids.size(); ++k)
        if (Component* f = searchSubtree(kids[k].get(), false)) return f;
    }
    cur = p;
  }
  auto& kids = cur->children();
  for (std::size_t k = 0; k < kids.size(); ++k)
    if (Component* f = searchSubtree(kids[backward ? kids.size() - 1 - k : k].get(), backward)) return f;
  return nullptr;
}

bool Component::focusNext(bool backward) {
  Component* f = nextFocus(backward);
  if (f && f->isAttached()) f->requestFocus();
  // True means that a target was found, even if it is not attached and so was not given the focus.
  return f != nullptr;
}

namespace {
// Creates the source when first asked for. Asking alone does not make a component accept events,
// because listened() also wants a listener in it.
template <typename E>
Event::Source<E>& sourceOf(std::unique_ptr<Event::Source<E>>& s) {
  if (!s) s = std::make_unique<Event::Source<E>>();
  return *s;
}
template <typename E>
bool listened(const std::unique_ptr<Event::Source<E>>& s) noexcept {
  return s && !s->empty();
}
template <typename E>
void deliver(const std::unique_ptr<Event::Source<E>>& s, E& e) {
  if (s) s->notify(e);
}
} // namespace

Event::Source<MouseEvent>& Component::mouseEvents() { return sourceOf(extension().mouse); }
Event::Source<KeyEvent>& Component::keyEvents() { return sourceOf(extension().keys); }
Event::Source<InputEvent>& Component::inputEvents() { return sourceOf(extension().input); }
Event::Source<MouseWheelEvent>& Component::mouseWheelEvents() { return sourceOf(extension().wheel); }

// An explicit override wins; otherwise having a listener decides. A subclass that only overrides
// the mouse handlers therefore needs the override set to receive events.
bool Component::acceptsMouse() const noexcept {
  return isVisible() && (m_mouseOverride ? *m_mouseOverride : m_ext && listened(m_ext->mouse));
}

bool Component::acceptsKeys() const noexcept {
  return isVisible() && (m_keyOverride ? *m_keyOverride : m_ext && (listened(m_ext->keys) || m_ext->keyHandler));
}

bool Component::acceptsInput() const noexcept {
  return isVisible() && (m_inputOverride ? *m_inputOverride : m_ext && listened(m_ext->input));
}

bool Component::acceptsMouseWheel() const noexcept {
  // Unlike the other three tests, this one also requires the component to be enabled.
  return isVisible() && isEnabled() && (m_wheelOverride ? *m_wheelOverride : m_ext && listened(m_ext->wheel));
}

bool Component::backgroundHandlesState(int state) const {
  return m_background && m_background->handlesState(std::uint8_t(state));
}

// Listeners hear the event first; if one marks it handled, the component's own handler is skipped.
// The hover repaint comes before both, so it happens even for handled events.
void Component::processMouseEvent(MouseEvent& e) {
  if (!acceptsMouse()) return;
  if ((e.tag == MouseEvent::Entered || e.tag == MouseEvent::Exited) && repaintsOnHover(e)) repaint();
  if (m_ext) deliver(m_ext->mouse, e);
  if (e.handled) return;
  switch (e.tag) {
  case MouseEvent::Clicked: mouseClicked(e); break;
  case MouseEvent::Dragged: mouseDragged(e); break;
  case MouseEvent::Entered: mouseEntered(e); break;
  case MouseEvent::Exited: mouseExited(e); break;
  case MouseEvent::Moved: mouseMoved(e); break;
  case MouseEvent::Pressed: mousePressed(e); break;
  case MouseEvent::Released: mouseReleased(e); break;
  default: break;
  }
}

void Component::processKeyEvent(KeyEvent& e) {
  // No acceptsKeys() test is made here, so the caller decides who receives keys.
  if (m_ext) deliver(m_ext->keys, e);
  if (e.handled) return;
  if (e.tag == KeyEvent::Down) keyPressed(e);
  else if (e.tag == KeyEvent::Input) keyTyped(e);
  else if (e.tag == KeyEvent::Up) keyReleased(e);
}

void Component::processInputEvent(InputEvent& e) {
  if (m_ext) deliver(m_ext->input, e);
  if (!e.handled) textInput(e);
}

void Component::processMouseWheelEvent(MouseWheelEvent& e) {
  if (m_ext) deliver(m_ext->wheel, e);
  if (!e.handled) mouseWheelMoved(e);
}

void Component::addKeyedListener(const KeyCode& stroke, KeyedListener listener, int kind) {
  if (kind != 0 && kind != 1) throw std::out_of_range("keyed listener kind");
  auto& table = extension().keyed[kind];
  if (!table) table = std::make_unique<std::unordered_map<KeyCode, KeyedListener, KeyCodeHash>>();
  // An existing binding for the stroke stays and the new listener is dropped; to rebind, remove
  // the old one first. Kind 0 works only for the focused component itself, kind 1 also for its
  // descendants.
  table->try_emplace(stroke, std::move(listener));
}

void Component::removeKeyedListener(const KeyCode& stroke, int kind) {
  if (kind != 0 && kind != 1) throw std::out_of_range("keyed listener kind");
  if (m_ext && m_ext->keyed[kind]) m_ext->keyed[kind]->erase(stroke);
}

// The kind 0 binding of f wins and ends the search. Otherwise the kind 1 bindings of f and of its
// ancestors run in turn, without stopping at the first match. The listener gets f, not the
// component it was bound on, and an empty listener still marks the key as handled.
void Component::dispatchShortcut(Component* f, KeyEvent& e) {
  if (!f) return;
  auto run = [&](Component* c, int kind) {
    if (!c->m_ext || !c->m_ext->keyed[kind]) return false;
    auto it = c->m_ext->keyed[kind]->find(e.key);
    if (it == c->m_ext->keyed[kind]->end()) return false;
    // A copy: the listener may rebind the stroke.
    KeyedListener l = it->second;
    if (l) l(f);
    e.handled = true;
    return true;
  };
  if (run(f, 0)) return;
  for (Component* c = f; c; c = c->m_parent) run(c, 1);
}

// The point is in the parent's coordinates. Right and bottom edges are outside, so of two
// neighbours meeting at x = 20 only the second one is hit there.
bool Component::hitTest(const Point& p) const noexcept {
  const Rect& h = m_hitBounds;
  return isVisible() && h.x1 <= p.x && p.x < h.x2 && h.y1 <= p.y && p.y < h.y2;
}

Component* Component::childAt(const Point& p) const noexcept {
  Point l{p.x - m_bounds.x1, p.y - m_bounds.y1};
  auto& kids = children();
  // Searched from the back, because later children are painted over earlier ones.
  for (auto k = kids.size(); k-- > 0;) {
    const Rect& b = kids[k]->m_bounds;
    if (kids[k]->isVisible() && b.x1 <= l.x && l.x < b.x2 && b.y1 <= l.y && l.y < b.y2) return kids[k].get();
  }
  return nullptr;
}

// The topmost child that is hit decides: the search goes on inside it and does not return to
// siblings beneath it. It tests the hit bounds, while childAt() uses the painted bounds.
Component* Component::deepestAt(const Point& p) const noexcept {
  Point l{p.x - m_bounds.x1, p.y - m_bounds.y1};
  auto& kids = children();
  for (auto k = kids.size(); k-- > 0;) {
    if (!kids[k]->hitTest(l)) continue;
    Component* d = kids[k]->deepestAt(l);
    return d ? d : kids[k].get();
  }
  return nullptr;
}

// Writes the form {name#id.class1.class2}, leaving out the parts that are not set.
std::ostream& operator<<(std::ostream& os, const Component& c) {
  os << '{' << c.nameOf();
  if (c.idName()) os << '#' << c.idName().text();
  for (auto& n : c.classNames()) os << '.' << n;
  return os << '}';
}

} // namespace KVUi

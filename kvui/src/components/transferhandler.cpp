/*
 * Moves data between components by clipboard and by drag and drop, with a TransferHandler on each
 * component deciding what it gives and takes. An export runs create, prepareExport and exportDone;
 * an import asks canImport before import and ends with dropDone. A TransferSupport carries the
 * component, location and actions from step to step. DefaultDropHandler turns drag events into
 * these calls for the component under the pointer, while the drag itself is run by whichever
 * DragSupport is installed.
 */
#include <kvui/components/transferhandler.h>

#include <kvui/components/component.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/graphics.h>
#include <kvui/transfer/clipboard.h>

#include <stdexcept>
#include <unordered_map>

namespace KVUi {

namespace {

// Not owned; while it is null, drag() reports Transfer::None.
DragSupport* g_drag = nullptr;

// A support for a clipboard transfer of the component.
TransferSupport clipboardSupport(Component& c, Transfer allowed, const Transferable* t) {
  // The support only points to the component and the data, so the caller must keep both alive
  // while it is in use.
  TransferSupport s;
  s.component = &c;
  s.sourceActions = transferBit(allowed);
  s.kind = 1;
  s.transferable = t;
  return s;
}

void exportToClipboard(Component& c, Transfer action) {
  KVLib::Ref<TransferHandler> h(c.transferHandler());
  if (!h) return;
  std::unique_ptr<Transferable> t = h->create(c);
  if (!t) return;
  TransferSupport s = clipboardSupport(c, action, t.get());
  h->prepareExport(s);
  // prepareExport() may withdraw the action from sourceActions. The export then still ends with
  // exportDone(), but the clipboard keeps its content.
  if (!allows(s.sourceActions, action)) {
    h->exportDone(s, Transfer::None);
    return;
  }
  h->exportDone(s, action);
  setClipboard(std::move(t));
}

using KeyAction = void (*)(Component&);

KeyCode stroke(std::int32_t character, std::uint8_t special, std::uint16_t modifiers) {
  KeyCode k;
  k.character = character;
  k.special = special;
  k.modifiers.bits = modifiers;
  return k;
}

// Built on first use. Besides Ctrl+C, X and V it holds the older pairs: Ctrl+Insert copies,
// Shift+Delete cuts and Shift+Insert pastes.
const std::unordered_map<KeyCode, KeyAction, KeyCodeHash>& clipboardKeys() {
  constexpr std::uint16_t control = 0x200, shift = 0x40;
  constexpr std::uint8_t insert = 21, del = 22;
  static const std::unordered_map<KeyCode, KeyAction, KeyCodeHash> keys{
      {stroke('C', 0, control), &TransferHandler::copy},   {stroke(0, insert, control), &TransferHandler::copy},
      {stroke('X', 0, control), &TransferHandler::cut},    {stroke(0, del, shift), &TransferHandler::cut},
      {stroke('V', 0, control), &TransferHandler::paste},  {stroke(0, insert, shift), &TransferHandler::paste},
  };
  return keys;
}

} // namespace

// ---- TransferHandler ----

Transfer TransferHandler::canImport(TransferSupport&) { return Transfer::None; }
// Not reached by paste() with the default canImport(), which returns None; a handler that accepts
// data must override both.
Transfer TransferHandler::import(TransferSupport&) { throw std::invalid_argument("Unsupported flavour"); }
void TransferHandler::dropDone(TransferSupport& s, Transfer) {
  if (s.component) s.component->repaint();
}
// Repeats the action already settled, so by default a drag staying over one component keeps its
// first answer.
Transfer TransferHandler::dropAction(TransferSupport& s) { return s.action; }
// Null means there is nothing to export, and exportToClipboard() stops before prepareExport().
std::unique_ptr<Transferable> TransferHandler::create(Component&) { return nullptr; }
void TransferHandler::prepareExport(TransferSupport&) {}
void TransferHandler::exportDone(TransferSupport& s, Transfer) {
  if (s.component) s.component->repaint();
}
DropLocation TransferHandler::dropLocation(Component& c, const Point& p) { return {p, c.locationAt(p)}; }

void TransferHandler::installClipboardKeys(Component& c) {
  // Each binding acts on the component it is bound to, wherever inside it the focus is.
  Component* self = &c;
  for (const auto& [k, action] : clipboardKeys())
    c.addKeyedListener(k, [self, action = action](Component*) { action(*self); }, 1);
}

void TransferHandler::copy(Component& c) {
  // Keeps the component alive should its handler drop the last other reference to it; cut() and
  // paste() do the same.
  KVLib::Ref<Component> keep(&c);
  exportToClipboard(c, Transfer::Copy);
}

void TransferHandler::cut(Component& c) {
  KVLib::Ref<Component> keep(&c);
  exportToClipboard(c, Transfer::Move);
}

void TransferHandler::paste(Component& c) {
  KVLib::Ref<Component> keep(&c);
  KVLib::Ref<TransferHandler> h(c.transferHandler());
  if (!h) return;
  std::unique_ptr<Transferable> t = getClipboard();
  if (!t) return;
  TransferSupport s = clipboardSupport(c, Transfer::Copy, t.get());
  if (h->canImport(s) == Transfer::None) return;
  const Transfer performed = h->import(s);
  // Unlike drop(), a paste that did nothing does not call dropDone().
  if (performed != Transfer::None) h->dropDone(s, performed);
}

// Once prepareExport() has returned, exportDone() is called whether the drag runs, fails or is
// never started because no action is left in sourceActions. The handler is held throughout, as the
// drag may outlast its owner.
Transfer TransferHandler::exportByDrag(TransferSupport& support, TransferHandler& handler, std::unique_ptr<Transferable> data) {
  KVLib::Ref<TransferHandler> keep(&handler);
  handler.prepareExport(support);
  Transfer result = Transfer::None;
  if (support.sourceActions & (transferBit(Transfer::Copy) | transferBit(Transfer::Move) | transferBit(Transfer::Link))) {
    try {
      result = DragSupport::drag(handler, support, std::move(data));
    } catch (...) {
      handler.exportDone(support, Transfer::None);
      throw;
    }
  }
  handler.exportDone(support, result);
  return result;
}

// ---- ChainedTransferHandler ----

Transfer ChainedTransferHandler::canImport(TransferSupport& s) {
  // The order of the handlers is their priority: the first to accept is remembered, and import(),
  // dropAction() and dropDone() go to it alone. They therefore depend on an earlier canImport().
  for (auto& h : m_handlers) {
    const Transfer t = h->canImport(s);
    if (t != Transfer::None) {
      m_current = h.get();
      return t;
    }
  }
  return Transfer::None;
}

Transfer ChainedTransferHandler::import(TransferSupport& s) { return m_current ? m_current->import(s) : Transfer::None; }

void ChainedTransferHandler::dropDone(TransferSupport& s, Transfer action) {
  // The choice is cleared before the call, so the next transfer has to choose again through
  // canImport().
  if (TransferHandler* h = std::exchange(m_current, nullptr)) h->dropDone(s, action);
}

Transfer ChainedTransferHandler::dropAction(TransferSupport& s) { return m_current ? m_current->dropAction(s) : Transfer::None; }

std::unique_ptr<Transferable> ChainedTransferHandler::create(Component& c) {
  std::vector<std::unique_ptr<Transferable>> made;
  for (auto& h : m_handlers)
    if (auto t = h->create(c)) made.push_back(std::move(t));
  if (made.empty()) return nullptr;
  // A single result is passed on as it is; only several are wrapped in a proxy.
  if (made.size() == 1) return std::move(made.front());
  return std::make_unique<ProxyTransferable>(std::move(made));
}

void ChainedTransferHandler::prepareExport(TransferSupport& s) {
  // Every handler is told, including those whose create() gave nothing; exportDone() does
  // likewise.
  for (auto& h : m_handlers) h->prepareExport(s);
}

void ChainedTransferHandler::exportDone(TransferSupport& s, Transfer action) {
  for (auto& h : m_handlers) h->exportDone(s, action);
}

// ---- AbstractComponentSourceTransferHandler ----

void AbstractComponentSourceTransferHandler::prepareExport(TransferSupport& s) {
  Component* c = s.component;
  // Without a location, or for a component not on a frame, there is nothing to picture and the
  // support stays as it was.
  if (!s.location || !c || !c->isAttached() || !c->frame()) return;
  const Rect local = c->locationBounds(*s.location);
  const Rect r = c->rectToRoot(local);
  s.dragImage = Graphics::snapshot(*c->frame(), r);
  // Where the pointer lies within the image: a point at (30, 12) in bounds starting at (20, 10)
  // gives (10, 2).
  s.dragImageOffset = Point(s.location->point.x - local.x1, s.location->point.y - local.y1);
}

// ---- DefaultDropHandler ----

DefaultDropHandler& DefaultDropHandler::instance() {
  // Held once and never released, so counting never frees it.
  static DefaultDropHandler* one = [] {
    auto* d = new DefaultDropHandler;
    d->refAcquire();
    return d;
  }();
  return *one;
}

void DefaultDropHandler::dragOver(DropEvent& e) {
  TransferSupport& s = *e.support;
  Component* target = e.target;
  KVLib::Ref<TransferHandler> h(target ? target->transferHandler() : nullptr);
  // The component kept by the last dragOver(), or null if that one was rejected and its location
  // dropped.
  Component* previous = s.component;
  if (target && h) {
    const Point p = target->pointFromRoot(e.point);
    s.component = target;
    s.location = h->dropLocation(*target, p);
  } else {
    s.component = nullptr;
    s.location.reset();
  }
  Transfer action = Transfer::None;
  // canImport() is asked on entering a component, dropAction() while staying over it. A rejected
  // component counts as newly entered on each event, so it can accept at another point.
  if (h) action = target == previous ? h->dropAction(s) : h->canImport(s);
  s.action = action;
  // With both flags set, a rejected component stays in the support, and the next event over it
  // goes to dropAction().
  if (action != Transfer::None || (s.keepLocationOnReject.first && s.keepLocationOnReject.second)) {
    if (target) target->showLocation(s.location ? &*s.location : nullptr);
    return;
  }
  s.component = nullptr;
  s.location.reset();
}

void DefaultDropHandler::dragExit(DropEvent& e) {
  TransferSupport& s = *e.support;
  Component* target = e.target;
  if (target) {
    // The handler is held for the whole call, as dropDone() may replace it on the component.
    if (KVLib::Ref<TransferHandler> h{target->transferHandler()}) {
      s.location = DropLocation{target->pointFromRoot(e.point), {}};
      h->dropDone(s, Transfer::None);
    }
  }
  s.action = Transfer::None;
  s.component = nullptr;
  if (target) target->showLocation(nullptr);
}

void DefaultDropHandler::drop(DropEvent& e) {
  TransferSupport& s = *e.support;
  Component* target = e.target;
  Transfer performed = Transfer::None;
  if (target) {
    if (KVLib::Ref<TransferHandler> h{target->transferHandler()}) {
      // Asked once more at the moment of the drop; on None nothing is imported, yet dropDone()
      // still runs and is told None.
      if (h->dropAction(s) != Transfer::None) performed = h->import(s);
      h->dropDone(s, performed);
    }
    target->showLocation(nullptr);
  }
  // Leaves what was really done in the support for the code that sent the event.
  s.action = performed;
}

// ---- DragSupport ----

Transfer DragSupport::drag(TransferHandler& handler, TransferSupport& support, std::unique_ptr<Transferable> data) {
  if (!g_drag) return Transfer::None;
  return g_drag->run(handler, support, std::move(data));
}

// Returns the previous support, so a caller can put it back later.
DragSupport* DragSupport::install(DragSupport* d) noexcept { return std::exchange(g_drag, d); }

// ---- Clipboard watchers ----

KVLib::NotificationBinder::Handle addClipboardWatcher(std::function<void(const Transferable&)> watcher) {
  return KVLib::NotificationBinder::Handle(clipboardListeners().bind(std::move(watcher)));
}

void clipboardChanged() { clipboardListeners().notifyChanged(); }

} // namespace KVUi

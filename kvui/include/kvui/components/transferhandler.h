// Transfer handlers: how a component takes part in drag and drop and in the clipboard. The
// handler makes what the component exports, decides whether and how it takes what comes in, and
// hears how a transfer ended. Drags over a window reach it through the component's drop handler
// (the one DefaultDropHandler unless the component sets another); cut, copy and paste reach it
// through the clipboard keys. UI thread only.
#pragma once

#include <kvui/graphics/bitmap.h>
#include <kvui/transfer/transfer.h>
#include <kvui/transfer/transferable.h>
#include <kvui/types/geometry.h>

#include <kvlib/core/notifications.h>
#include <kvlib/core/refcount.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace KVUi {

class Component;

// Where a drop would land: a point in the component's space and what the component made of it
// (a row, a position in a text).
struct DropLocation {
  Point point;
  std::any value;
};

// One transfer, handed to every handler operation.
struct TransferSupport {
  Component* component = nullptr;  // the exporter, or the component under a drag that takes it
  TransferSet sourceActions = 0;
  Transfer action = Transfer::None;
  bool dragging = false;  // a drag over one of our windows
  std::optional<DropLocation> location;
  std::pair<bool, bool> keepLocationOnReject{false, false};
  KVLib::Ref<Bitmap> dragImage;
  Point dragImageOffset;
  int kind = 0;  // 1 cut, copy and paste; 0 drag and drop
  const Transferable* transferable = nullptr;
  // What the source noted when it exported: the component of the cell under the press point,
  // the point's offset inside that cell, and a value of its own.
  Component* sourceCell = nullptr;
  Point sourceCellOffset;
  std::any sourceValue;
};

class TransferHandler : public KVLib::RefCounted {
public:
  virtual ~TransferHandler() = default;
  virtual Transfer canImport(TransferSupport& support);
  // std::invalid_argument "Unsupported flavour".
  virtual Transfer import(TransferSupport& support);
  // Repaints the support's component.
  virtual void dropDone(TransferSupport& support, Transfer action);
  // The support's action, unchanged.
  virtual Transfer dropAction(TransferSupport& support);
  virtual std::unique_ptr<Transferable> create(Component& component);
  // May clear action bits (none left cancels the export) and set the drag image.
  virtual void prepareExport(TransferSupport& support);
  // Repaints the support's component.
  virtual void exportDone(TransferSupport& support, Transfer action);
  // The component's locationAt(p).
  virtual DropLocation dropLocation(Component& component, const Point& p);

  // Ctrl+C, Ctrl+Insert copy; Ctrl+X, Shift+Delete cut; Ctrl+V, Shift+Insert paste: bound on the
  // component while the focus is anywhere inside it.
  static void installClipboardKeys(Component& component);
  static void copy(Component& component);
  static void cut(Component& component);
  static void paste(Component& component);
  // prepareExport, the platform's drag loop (DragSupport) when an action is left, exportDone.
  static Transfer exportByDrag(TransferSupport& support, TransferHandler& handler, std::unique_ptr<Transferable> data);
};

// Handlers asked in order: the first that can import takes the drop; every one may export.
class ChainedTransferHandler : public TransferHandler {
public:
  explicit ChainedTransferHandler(std::vector<KVLib::Ref<TransferHandler>> handlers) : m_handlers(std::move(handlers)) {}
  Transfer canImport(TransferSupport& support) override;
  Transfer import(TransferSupport& support) override;
  void dropDone(TransferSupport& support, Transfer action) override;
  Transfer dropAction(TransferSupport& support) override;
  // One result as it is, several as a ProxyTransferable in order, none as null.
  std::unique_ptr<Transferable> create(Component& component) override;
  void prepareExport(TransferSupport& support) override;
  void exportDone(TransferSupport& support, Transfer action) override;
  TransferHandler* current() const noexcept { return m_current; }

private:
  std::vector<KVLib::Ref<TransferHandler>> m_handlers;
  TransferHandler* m_current = nullptr;
};

// Drags show what lies under the dragged location: a snapshot of the frame there.
class AbstractComponentSourceTransferHandler : public TransferHandler {
public:
  void prepareExport(TransferSupport& support) override;
};

// A drag event over a component: the target, 'DRAGENTR', 'DRAGMOVE', 'DRAGEXIT' or 'DRAGDROP',
// the point in frame coordinates and the window's transfer.
struct DropEvent {
  Component* target = nullptr;
  std::uint64_t tag = 0;
  Point point;
  TransferSupport* support = nullptr;
};

class DropHandler : public KVLib::RefCounted {
public:
  virtual ~DropHandler() = default;
  virtual void dragOver(DropEvent& e) = 0;
  virtual void dragExit(DropEvent& e) = 0;
  virtual void drop(DropEvent& e) = 0;
};

// Asks the target's transfer handler and shows where the drop would land.
class DefaultDropHandler final : public DropHandler {
public:
  static DefaultDropHandler& instance();
  void dragOver(DropEvent& e) override;
  void dragExit(DropEvent& e) override;
  void drop(DropEvent& e) override;
};

// The platform's drag loop: runs until the drop or cancellation, answering the action the target
// performed. The platform installs it; without one every drag ends with none.
class DragSupport {
public:
  virtual ~DragSupport() = default;
  virtual Transfer run(TransferHandler& handler, TransferSupport& support, std::unique_ptr<Transferable> data) = 0;
  static Transfer drag(TransferHandler& handler, TransferSupport& support, std::unique_ptr<Transferable> data);
  // Not owned; null removes it. Returns the one before.
  static DragSupport* install(DragSupport* d) noexcept;
};

// Called with the clipboard's content after each change (once per change, when a frame becomes
// active); the handle removes the watcher.
[[nodiscard]] KVLib::NotificationBinder::Handle addClipboardWatcher(std::function<void(const Transferable&)> watcher);
// A clipboard change: the watchers hear of it.
void clipboardChanged();

} // namespace KVUi

// The clipboard: our own transferable is offered through a WinDataObject while we own the
// clipboard; reading it back while we own it packs and unpacks without a round trip through the
// display. Other programs' data comes through the platform as a data object. Clipboard changes
// are counted and delivered to the clipboard listeners once, when a frame becomes active.
//
// The clipboard outlives the editor only through a clipboard manager: flushClipboard (the last
// anchor's end, and every flavour's destructor) hands the plain flavours to one, then gives up
// ownership and releases our object; with nothing owned it does nothing.
#pragma once

#include <kvui/transfer/dataobject.h>

#include <kvlib/core/notifications.h>

#include <memory>

namespace KVUi {

// Takes the transferable over and puts it on the clipboard; reports nothing.
void setClipboard(std::unique_ptr<Transferable> transferable);
// The clipboard's content with every flavour reachable by conversion; null when nobody owns it.
std::unique_ptr<Transferable> getClipboard();
// Empties the clipboard (our ownership ends).
void clearClipboard();
// Counts one clipboard change.
void markClipboardChanged();
// When changes were counted: resets the count and notifies the clipboard listeners once.
void flushClipboardChanges();
// See above; never throws.
void flushClipboard() noexcept;

// Listeners of clipboard changes, each called with the clipboard's content.
class ClipboardListeners : public KVLib::Notifications<const Transferable&> {
public:
  // When there are listeners: reads the clipboard and calls each with it; nothing when it cannot
  // be read.
  void notifyChanged();
};
ClipboardListeners& clipboardListeners();

} // namespace KVUi

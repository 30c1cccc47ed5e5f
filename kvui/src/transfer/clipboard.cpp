#include <kvui/transfer/clipboard.h>

#include "clipboard_platform.h"

namespace KVUi {

namespace {

// Plain pointers with nothing to destroy at exit: flavour destructors reach the clipboard while
// statics are going away.
std::shared_ptr<WinDataObject>* g_owned = nullptr;
detail::ClipboardPlatform* g_platform = nullptr;
int g_pendingChanges = 0;

void releaseOwned() noexcept {
  delete g_owned;
  g_owned = nullptr;
}

} // namespace

void detail::setClipboardPlatform(ClipboardPlatform* platform) { g_platform = platform; }

void detail::clipboardOwnershipLost() { releaseOwned(); }

void setClipboard(std::unique_ptr<Transferable> transferable) {
  if (!transferable) {
    clearClipboard();
    return;
  }
  auto object = std::make_shared<WinDataObject>(std::move(transferable));
  releaseOwned();
  g_owned = new std::shared_ptr<WinDataObject>(object);
  if (g_platform) g_platform->own(object);
}

std::unique_ptr<Transferable> getClipboard() {
  std::shared_ptr<const DataObject> object;
  if (g_owned) object = *g_owned;
  else if (g_platform) object = g_platform->foreignContents();
  if (!object) return nullptr;
  return std::make_unique<ConvertingTransferable<PlatformTransferable>>(std::move(object));
}

void clearClipboard() {
  bool owned = g_owned != nullptr;
  releaseOwned();
  if (owned && g_platform) g_platform->disown();
}

void markClipboardChanged() { ++g_pendingChanges; }

void flushClipboardChanges() {
  if (g_pendingChanges == 0) return;
  g_pendingChanges = 0;
  clipboardListeners().notifyChanged();
}

void flushClipboard() noexcept {
  if (!g_owned) return;
  if (g_platform) {
    try {
      g_platform->handToManager(**g_owned);
      g_platform->disown();
    } catch (...) {
      // Nothing may escape at unload; the data goes with us.
    }
  }
  releaseOwned();
}

void ClipboardListeners::notifyChanged() {
  if (empty()) return;
  std::unique_ptr<Transferable> contents = getClipboard();
  if (contents) notify(*contents);
}

ClipboardListeners& clipboardListeners() {
  static ClipboardListeners listeners;
  return listeners;
}

} // namespace KVUi

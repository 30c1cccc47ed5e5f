// The CLIPBOARD selection over X11: a connection and hidden window of its own, so that the waits
// for another owner's answers see only the clipboard's events and never reorder a window's.
#pragma once

namespace KVUi::X11 {

// Makes the X11 clipboard the module's clipboard platform; idempotent. The display calls it when
// it first connects.
void installClipboard();

} // namespace KVUi::X11

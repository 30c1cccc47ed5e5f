// What the clipboard needs of the display: owning the CLIPBOARD selection for our object,
// reading another owner's data, and handing our data to a clipboard manager. The platform
// installs its implementation when it first connects; without one the clipboard is this
// process's own.
#pragma once

#include <kvui/transfer/dataobject.h>

#include <memory>

namespace KVUi::detail {

class ClipboardPlatform {
public:
  virtual ~ClipboardPlatform() = default;
  // Claims the clipboard for object (which the clipboard module keeps alive meanwhile).
  virtual void own(const std::shared_ptr<WinDataObject>& object) = 0;
  // Gives our ownership up.
  virtual void disown() = 0;
  // Another owner's data, null when nobody owns the clipboard.
  virtual std::shared_ptr<const DataObject> foreignContents() = 0;
  // Hands the plain flavours of our object to a clipboard manager, waiting a bounded time.
  virtual void handToManager(const WinDataObject& object) = 0;
};

// nullptr removes the platform.
void setClipboardPlatform(ClipboardPlatform* platform);
// The platform lost the selection to another owner: our object is released.
void clipboardOwnershipLost();

} // namespace KVUi::detail

// Popup runs of frames: a value entry, a drop-down panel or a dialog opens next to what asked for
// it and runs a nested loop until it is accepted (its OK button, Return) or cancelled (its
// Cancel button, Escape, its window gone); a popup of loop type popup also ends, accepted, when
// the user turns to another window (not to a popup opened from it) or back to the owner. The
// caller then reads the result from its models. UI thread only.
#pragma once

#include <kvui/components/frame.h>
#include <kvui/components/messageloop.h>
#include <kvui/widgets/menu.h>

#include <optional>

namespace KVUi {

class Button;

// Opens popup at anchor (owner frame coordinates; owner may be null) with its minimal size, kept
// on the desktop (open mode 15 unless given), runs it and closes it; true when accepted. The
// window's errors ("Could not open window", "Frame not open") pass on.
bool runPopup(Frame* owner, Point anchor, Frame& popup, MessageLoop::Type type, std::optional<int> openMode = std::nullopt,
              Button* ok = nullptr, Button* cancel = nullptr, std::optional<Point> offset = std::nullopt);

// A frame that pops up through runPopup with its own buttons of ids PopupIds::ok and
// PopupIds::cancel (when they are buttons).
class DialogFrame : public Frame, public Popup {
public:
  DialogFrame(KVLib::Ref<Panel> content, Component* owner, int openMode, MessageLoop::Type loopType);
  bool popup(Frame* frame, const Point& point) override;
  int openMode() const noexcept { return m_openMode; }
  MessageLoop::Type loopType() const noexcept { return m_loopType; }

private:
  int m_openMode;
  MessageLoop::Type m_loopType;
};

} // namespace KVUi

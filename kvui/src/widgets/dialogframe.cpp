/*
 * Runs a popup frame to its end and returns whether it was accepted. The component and dialog
 * entry points each supply an anchor and the ok and cancel buttons, then call the free function,
 * which places the popup, opens it, blocks in a message loop and closes it on the way out. While
 * the loop runs, PopupRun turns what happens to the popup into an exit status for that loop.
 */
#include <kvui/widgets/dialogframe.h>

#include <kvui/components/layouts.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/popuprun.h>

#include <kvlib/log/logger.h>

#include <vector>

namespace KVUi {

bool runPopup(Frame* owner, Point anchor, Frame& popup, MessageLoop::Type type, std::optional<int> openMode, Button* ok,
              Button* cancel, std::optional<Point> offset) {
  // A handler of the run may drop the caller's last reference.
  KVLib::Ref<Frame> keep(popup.refCount() > 0 ? &popup : nullptr);
  const Size size = popup.minimalSize();
  const int mode = openMode.value_or(15);
  std::optional<Point> ownerPosition;
  if (owner) ownerPosition = owner->position();
  const Rect r = placePopup(anchor, size, ownerPosition, mode, offset, popup.screenSize());
  // The run below is the popup's loop; the frame's own modal run would be a second one.
  popup.open(r, 0, mode & ~Frame::Modal);
  // Closes the popup on each way out, an exception from the loop included. It is declared after
  // the kept reference, so it runs before that reference is released. The catch is needed because
  // an exception leaving a destructor ends the program.
  struct Closer {
    Frame& f;
    ~Closer() {
      try {
        f.close();
      } catch (const std::exception& e) {
        KVLib::Logger::root().log(KVLib::Logger::ERROR, "Closing a popup: {}", std::string(e.what()));
      }
    }
  } closer{popup};
  popup.focusWindow();
  bool accepted = false;
  {
    MessageLoop loop(popup, type);
    PopupRun run(popup, ok, cancel, int(type), [&loop](PopupRun::Status s) { loop.exit(MessageLoop::Status(s)); });
    // Declared last and so destroyed first: the listeners refer to run, and run refers to loop.
    // All three are gone before the popup closes, so its closing sends run no deactivation.
    std::vector<Event::Registration> registrations;
    if (type != MessageLoop::modal) {
      registrations.push_back(popup.addListener(Tags::frameDeactivated, [&popup, &run](const FrameEvent&) {
        // A popup opened from this one takes the focus before it is the focused frame.
        const Frame* now = Frame::focusedFrame();
        run.deactivated((now && popup.isOwnerOf(now)) || popup.hasOpenOwnedFrames());
      }));
      if (owner)
        registrations.push_back(owner->addListener(Tags::frameActivated, [&run](const FrameEvent&) { run.ownerActivated(); }));
    }
    accepted = loop.runModal();
  }
  return accepted;
}

bool Component::runPopup(Frame& popup, int loopType, std::optional<int> openMode, Button* ok, Button* cancel,
                         std::optional<Point> offset) {
  const Rect r = rectToRoot(bounds());
  const Point centre((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
  return KVUi::runPopup(isAttached() ? frame() : nullptr, centre, popup, MessageLoop::Type(loopType), openMode, ok, cancel,
                        offset);
}

DialogFrame::DialogFrame(KVLib::Ref<Panel> content, Component* owner, int openMode, MessageLoop::Type loopType)
    : Frame(KVLib::makeRef<FillLayout>(Align::Left | Align::Top, 0, Size(0, 0)), owner), m_openMode(openMode),
      m_loopType(loopType) {
  if (content) add(std::move(content));
}

bool DialogFrame::popup(Frame* frame, const Point& point) {
  // A missing button, or a component of another type under that id, gives null, and the run then
  // has no such button.
  auto* ok = dynamic_cast<Button*>(find(PopupIds::ok));
  auto* cancel = dynamic_cast<Button*>(find(PopupIds::cancel));
  return KVUi::runPopup(frame, point, *this, m_loopType, m_openMode, ok, cancel, std::nullopt);
}

} // namespace KVUi

/*
 * Shows a PopupMenu as popup windows, one per open level, and runs a nested message loop until an
 * entry is chosen or the menu is dismissed. Each window passes its input to the session's tracker,
 * which decides what is highlighted, opened or chosen; sync then brings the windows in line with
 * the tracker and ends the loop once it is done. At start-up a presenter is installed that
 * converts the frame's geometry and calls MenuWindows::track.
 */
#include <kvui/widgets/menuwindows.h>

#include <kvui/components/frame.h>
#include <kvui/components/messageloop.h>
#include <kvui/components/platformframe.h>
#include <kvui/loop/timer.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/popupmenu.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace KVUi {

namespace {

class Session;

// One open level of the menu.
class LevelWindow final : public PlatformFrame::Client {
public:
  LevelWindow(Session& s, std::size_t level, const PopupMenu& menu) : m_session(s), m_level(level), m_view(menu) {}
  void paint(Graphics& g, const Rect&) override;
  void dispatchInput(WindowInputEvent& e) override;
  void handle(WindowInputEvent& e);
  void platformClosed() override;

  // Gets a reference to this window as its client, so a LevelWindow must keep its address; the
  // session's unique_ptrs ensure that when the vector grows.
  std::shared_ptr<PlatformFrame> frame = std::make_shared<PlatformFrame>(*this);
  Rect area;  // in the owner's client units

  const MenuView& view() const noexcept { return m_view; }

private:
  Session& m_session;
  std::size_t m_level;
  MenuView m_view;
};

class Session {
public:
  Session(std::uintptr_t owner, const Rect& desktop, const PopupMenu& menu)
      : tracker(menu), m_owner(owner), m_desktop(desktop), m_rest([this] { rested(); }, MenuTracker::hoverDelayMs) {}

  ~Session() {
    // The timer stops first, so rested cannot run against windows that are being closed.
    m_rest.stop();
    if (!m_windows.empty()) m_windows.front()->frame->releasePointer();
    for (auto& w : m_windows) w->frame->close();
  }

  // While the first level grabs the pointer every pointer event comes to it: each goes on to
  // the level under it; a press outside all of them closes the menu.
  void route(WindowInputEvent& e, std::size_t from) {
    const Point p(e.position.x + m_windows[from]->area.x1, e.position.y + m_windows[from]->area.y1);
    // Deepest level first, so where windows overlap the submenu gets the event. A position of
    // (130, 10) in a window at (100, 50) is (230, 60) for the owner, and (10, 20) in a level at
    // (220, 40).
    for (std::size_t i = m_windows.size(); i-- > 0;) {
      const Rect& a = m_windows[i]->area;
      if (!a.contains(p)) continue;
      WindowInputEvent local = e;
      local.position = Point(p.x - a.x1, p.y - a.y1);
      m_windows[i]->handle(local);
      e.consumed = local.consumed;
      return;
    }
    if (e.tag == Event::tag("MOUSPRES")) {
      tracker.pressOutside();
      e.consumed = true;
      sync();
    }
  }

  void open(std::size_t level, Point at) {
    const PopupMenu& m = *tracker.levels()[level].menu;
    auto w = std::make_unique<LevelWindow>(*this, level, m);
    const Size s = w->view().size();
    Rect r(at, s);
    // Kept on the desktop, as far as the desktop allows.
    if (r.x2 > m_desktop.x2) r = r.translated({m_desktop.x2 - r.x2, 0});
    if (r.y2 > m_desktop.y2) r = r.translated({0, m_desktop.y2 - r.y2});
    // Left and top come last, so a menu larger than the desktop keeps its first entries visible:
    // 1000 wide at 0 on a desktop from 0 to 800, it moves to -200 and then back to 0.
    if (r.x1 < m_desktop.x1) r = r.translated({m_desktop.x1 - r.x1, 0});
    if (r.y1 < m_desktop.y1) r = r.translated({0, m_desktop.y1 - r.y1});
    try {
      w->frame->create(m_owner, r, PlatformFrame::Popup);
    } catch (const std::exception&) {
      throw std::runtime_error("Could not create menu");
    }
    w->area = r;
    tracker.setLevelGeometry(level, {r.x1, r.y1}, s);
    m_windows.push_back(std::move(w));
  }

  // Windows follow the tracker's levels; everything repaints.
  void sync() {
    const auto& levels = tracker.levels();
    while (m_windows.size() > levels.size()) {
      m_windows.back()->frame->close();
      m_windows.pop_back();
    }
    while (m_windows.size() < levels.size()) {
      const std::size_t parent = m_windows.size() - 1;
      const LevelWindow& p = *m_windows[parent];
      const Rect entry = p.view().entryRect(*levels[parent].highlighted).translated({p.area.x1, p.area.y1});
      // Placement needs the size before the window exists, so a temporary view measures the
      // submenu.
      const Size s = MenuView(*levels[m_windows.size()].menu).size();
      open(m_windows.size(), MenuTracker::placeSubmenu(entry, s, m_desktop));
    }
    for (auto& w : m_windows) w->frame->invalidate(Rect({0, 0}, w->area.size()));
    if (tracker.done() && loop) loop->exit(tracker.chosen() ? MessageLoop::ok : MessageLoop::cancel);
  }

  void moved() {
    m_rest.stop();
    m_rest.start();
  }
  void rested() {
    m_rest.stop();
    // The timer has already waited the full delay, so it is reported whole and reaches the
    // tracker's threshold at once.
    tracker.rested(MenuTracker::hoverDelayMs);
    sync();
  }
  void gone() {
    tracker.pressOutside();
    if (loop) loop->exit(MessageLoop::cancel);
  }

  MenuTracker tracker;
  MessageLoop* loop = nullptr;
  std::vector<std::unique_ptr<LevelWindow>> m_windows;

private:
  std::uintptr_t m_owner;
  Rect m_desktop;
  Timer m_rest;
};

Session* g_current = nullptr;

void LevelWindow::paint(Graphics& g, const Rect&) {
  const auto& levels = m_session.tracker.levels();
  // The tracker may have dropped this level while its window still waits for sync, hence the range
  // check.
  m_view.paint(g, m_level < levels.size() ? levels[m_level].highlighted : std::nullopt);
}

void LevelWindow::dispatchInput(WindowInputEvent& e) {
  const bool pointer = e.tag == Event::tag("MOUSMOVE") || e.tag == Event::tag("MOUSDRAG") ||
                       e.tag == Event::tag("MOUSPRES") || e.tag == Event::tag("MOUSRELE");
  if (pointer && frame->pointerGrabbed()) m_session.route(e, m_level);
  else handle(e);
}

void LevelWindow::handle(WindowInputEvent& e) {
  MenuTracker& t = m_session.tracker;
  const std::optional<std::size_t> entry = m_view.entryAt(e.position);
  switch (e.tag) {
  case Event::tag("MOUSMOVE"):
  case Event::tag("MOUSDRAG"):
    t.hover(m_level, entry);
    m_session.moved();
    break;
  case Event::tag("MOUSRELE"):
    t.release(m_level, entry);
    break;
  case Event::tag("KEY DOWN"): {
    using K = MenuTracker::Key;
    switch (e.key.special) {
    case 12: t.key(K::up); break;
    case 14: t.key(K::down); break;
    case 11: t.key(K::left); break;
    case 13: t.key(K::right); break;
    case 4:
    case 7:
    case 19: t.key(K::enter); break;
    case 6: t.key(K::escape); break;
    // Other keys return before consumed is set and without a sync.
    default: return;
    }
    e.consumed = true;
    break;
  }
  default: return;
  }
  m_session.sync();
}

void LevelWindow::platformClosed() { m_session.gone(); }

} // namespace

std::optional<int> MenuWindows::track(std::uintptr_t owner, const Point& at, const PopupMenu& menu, const Rect& desktop) {
  Session s(owner, desktop, menu);
  s.open(0, at);
  s.m_windows.front()->frame->focus();
  // Presses outside our windows close the menu: nothing else brings them here.
  s.m_windows.front()->frame->grabPointer();
  MessageLoop loop(s.m_windows.front()->frame, MessageLoop::popup);
  s.loop = &loop;
  // Menus can nest, so the outer session is put back on both ways out; dismiss acts on the
  // innermost one.
  Session* outer = std::exchange(g_current, &s);
  try {
    loop.runModal();
  } catch (...) {
    g_current = outer;
    throw;
  }
  g_current = outer;
  // The loop is destroyed before the session, whose destructor closes the windows; with the
  // pointer null, a late call to gone has no dead loop to reach.
  s.loop = nullptr;
  return s.tracker.chosen();
}

void MenuWindows::dismiss() {
  if (g_current) g_current->gone();
}

bool MenuWindows::open() noexcept { return g_current != nullptr; }

namespace {

// Menus open in windows of our own over the frame's window, kept on the frame's monitor. A frame
// that closes while its menu is open ends the menu first, as dismissed.
class FramePresenter final : public MenuPresenter {
public:
  std::optional<int> track(Frame* frame, const Point& at, const PopupMenu& menu) override {
    if (!frame || !frame->isOpen()) throw std::runtime_error("Could not create menu");
    const auto& pf = *frame->platformFrame();
    const Point s = pf.scale(), o = pf.screenOrigin();
    const Rect d = pf.desktop();
    // Brings the desktop from screen coordinates into the frame's client units. With a desktop
    // from 0 to 1920, an origin of 300 and a scale of 1.5, x runs from -200 to 1080.
    const Rect desktop((d.x1 - o.x) / s.x, (d.y1 - o.y) / s.y, (d.x2 - o.x) / s.x, (d.y2 - o.y) / s.y);
    Frame* const outer = std::exchange(tracked, frame);
    try {
      const std::optional<int> chosen = MenuWindows::track(frame->nativeHandle(), at, menu, desktop);
      tracked = outer;
      return chosen;
    } catch (...) {
      tracked = outer;
      throw;
    }
  }
  static void frameClosing(Frame& frame) {
    if (tracked == &frame) MenuWindows::dismiss();
  }
  static inline thread_local Frame* tracked = nullptr;
};

// Installed at start-up, before anything can install a presenter of its own (a test's).
[[maybe_unused]] const bool g_framePresenter = [] {
  // Static because MenuPresenter stores just the pointer, which must stay valid after this
  // initialiser returns.
  static FramePresenter presenter;
  if (!MenuPresenter::installed()) MenuPresenter::install(&presenter);
  Frame::setCloseHook(&FramePresenter::frameClosing);
  return true;
}();

} // namespace

} // namespace KVUi

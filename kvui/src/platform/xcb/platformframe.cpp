// The frame's window over xcb: creation inside a host's window, painting through an image in
// device pixels, sizing, scale, and mouse input translated into frame units.
#include <kvui/components/platformframe.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/shapes.h>
#include <kvui/loop/runloop.h>

#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/flavour.h>
#include <kvui/transfer/transferable.h>

#include "loop/frame_log.h"
#include "platform/xcb/display.h"
#include "platform/xcb/dragsource.h"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace KVUi {

namespace {

std::uint64_t nowMs() {
  using namespace std::chrono;
  return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr std::uint64_t tag(const char (&s)[9]) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | std::uint8_t(s[i]);
  return v;
}

// X's modifier and button masks as our bits.
std::uint16_t modifiers(std::uint16_t state) {
  std::uint16_t b = 0;
  if (state & XCB_MOD_MASK_SHIFT) b |= ButtonState::Shift;
  if (state & XCB_MOD_MASK_CONTROL) b |= ButtonState::Control;
  if (state & XCB_MOD_MASK_1) b |= ButtonState::Alt;
  if (state & XCB_MOD_MASK_4) b |= ButtonState::Windows;
  if (state & XCB_BUTTON_MASK_1) b |= ButtonState::Left;
  if (state & XCB_BUTTON_MASK_2) b |= ButtonState::Middle;
  if (state & XCB_BUTTON_MASK_3) b |= ButtonState::Right;
  return b;
}

// The monitor (RandR 1.5) holding the point, else the primary one, else the first; the whole
// screen without monitors. Root pixels.
Rect monitorAt(X11::Display& d, const Point* at) {
  xcb_connection_t* c = d.conn();
  Rect screen(0, 0, d.screen()->width_in_pixels, d.screen()->height_in_pixels);
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (!ext || !ext->present) return screen;
  auto* v = xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
  const bool monitors = v && (v->major_version > 1 || v->minor_version >= 5);
  std::free(v);
  if (!monitors) return screen;
  auto* r = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, d.screen()->root, 1), nullptr);
  if (!r) return screen;
  std::optional<Rect> hit, primary, first;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem; xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& m = *it.data;
    Rect area(m.x, m.y, m.x + m.width, m.y + m.height);
    if (area.isEmpty()) continue;
    if (!first) first = area;
    if (m.primary && !primary) primary = area;
    if (at && !hit && area.x1 <= at->x && at->x < area.x2 && area.y1 <= at->y && at->y < area.y2) hit = area;
  }
  std::free(r);
  return hit ? *hit : primary ? *primary : first ? *first : screen;
}

// Pixel rectangles of the window, edges whole.
struct PxRect {
  int x1, y1, x2, y2;
  bool empty() const { return x1 >= x2 || y1 >= y2; }
};

} // namespace

class PlatformFrame::Impl final : public X11::WindowSink {
public:
  explicit Impl(Client& c) : client(c) {}
  ~Impl() override { destroy(); }

  Client& client;
  xcb_window_t win = XCB_WINDOW_NONE;
  xcb_gcontext_t gc = 0;
  std::uintptr_t parent = 0;
  int flags = 0;
  bool topLevel = false;  // managed by the window manager: neither a child nor a pop-up
  Size minimalApplied;    // the minimum size last given to the window manager, device pixels
  std::string title = "Zo zizozi";
  std::unique_ptr<Graphics> graphics;
  std::vector<PxRect> dirty, exposed;
  int width = 0, height = 0;  // device pixels
  double scale = 1, contentScale = 0;
  // Input state X does not keep for us.
  std::uint16_t extraButtons = 0;  // X1, X2
  int lastButton = 0, lastX = 0, lastY = 0;
  std::uint64_t lastPress = 0;
  bool inside = false, pendingExit = false, lastWasDouble = false;
  bool inputEnabled = true, modal = false, isActive = false, grabbed = false;
  PlatformFrame* owner = nullptr;
  // Another client's top-level whose drops this window takes (XdndProxy), and whether we made
  // it XdndAware for that.
  xcb_window_t proxied = XCB_WINDOW_NONE;
  bool madeAware = false;

  // The drag in progress (XDND).
  struct Drag {
    xcb_window_t source = XCB_WINDOW_NONE;
    xcb_window_t addressed = XCB_WINDOW_NONE;  // the window the source's messages name
    std::vector<xcb_atom_t> types;
    std::vector<std::string> names;
    bool entered = false;   // 'DRAGENTR' delivered
    bool dropping = false;  // waiting for the selection's data
    int action = 0;
    std::uint8_t sourceActions = 0;
    Point position;
  } drag;

  X11::Display* display() const { return win ? X11::Display::current() : nullptr; }

  double currentScale() const {
    X11::Display* d = X11::Display::current();
    return contentScale > 0 ? contentScale : d ? d->dpiScale() : 1.0;
  }

  void invalidatePx(PxRect r) {
    r.x1 = std::max(r.x1, 0), r.y1 = std::max(r.y1, 0);
    r.x2 = std::min(r.x2, width), r.y2 = std::min(r.y2, height);
    if (r.empty()) return;
    for (auto& d : dirty)
      if (d.x1 <= r.x1 && d.y1 <= r.y1 && d.x2 >= r.x2 && d.y2 >= r.y2) return;
    dirty.push_back(r);
    RunLoop::instance().wake();
  }
  void invalidateAll() {
    dirty.clear();
    invalidatePx({0, 0, width, height});
  }

  void forget() noexcept {
    if (shm.data) ::shmdt(shm.data);  // the server's side goes with the window's connection or on detach
    shm = Shm{};
    win = XCB_WINDOW_NONE;
    gc = 0;
    topLevel = false;
    grabbed = false;
    minimalApplied = Size();
    graphics.reset();
    dirty.clear();
    exposed.clear();
    inside = pendingExit = isActive = false;
    drag = Drag{};
    extraButtons = 0;
    proxied = XCB_WINDOW_NONE;
    madeAware = false;
  }

  std::optional<xcb_window_t> windowProperty(X11::Display& d, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    auto* r = xcb_get_property_reply(d.conn(), xcb_get_property(d.conn(), 0, w, name, type, 0, 1), nullptr);
    std::optional<xcb_window_t> v;
    if (r && r->type == type && r->format == 32 && xcb_get_property_value_length(r) >= 4) {
      xcb_window_t x;
      std::memcpy(&x, xcb_get_property_value(r), 4);
      v = x;
    }
    std::free(r);
    return v;
  }

  bool windowExists(X11::Display& d, xcb_window_t w) {
    auto* g = xcb_get_geometry_reply(d.conn(), xcb_get_geometry(d.conn(), w), nullptr);
    std::free(g);
    return g != nullptr;
  }

  // Drops from other programs look for the top-level under the pointer, and a host's top-level
  // answers for the host's own widgets only: the embedded window takes them as the top-level's
  // XdndProxy, where no other window holds that already. Positions outside this window are
  // refused.
  void takeProxy(X11::Display& d, xcb_window_t parentWin) {
    const xcb_window_t top = topLevelOf(d, parentWin);
    if (!top || top == d.screen()->root || X11::isOwnWindow(top)) return;
    if (auto held = windowProperty(d, top, d.atoms().XdndProxy, XCB_ATOM_WINDOW); held && *held != win && windowExists(d, *held))
      return;
    xcb_connection_t* c = d.conn();
    if (!windowProperty(d, top, d.atoms().XdndAware, XCB_ATOM_ATOM)) {
      const std::uint32_t version = 5;
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, top, d.atoms().XdndAware, XCB_ATOM_ATOM, 32, 1, &version);
      madeAware = true;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, d.atoms().XdndProxy, XCB_ATOM_WINDOW, 32, 1, &win);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, top, d.atoms().XdndProxy, XCB_ATOM_WINDOW, 32, 1, &win);
    proxied = top;
    d.proxy(top, win);
  }

  // The host's window as it was, unless someone else took its proxy meanwhile.
  void dropProxy(X11::Display& d) noexcept {
    if (!proxied) return;
    if (windowProperty(d, proxied, d.atoms().XdndProxy, XCB_ATOM_WINDOW) == std::optional<xcb_window_t>(win)) {
      xcb_delete_property(d.conn(), proxied, d.atoms().XdndProxy);
      if (madeAware) xcb_delete_property(d.conn(), proxied, d.atoms().XdndAware);
    }
    d.unproxy(proxied);
    proxied = XCB_WINDOW_NONE;
    madeAware = false;
  }

  void destroy() noexcept {
    X11::Display* d = display();
    if (!d) return forget();
    dropProxy(*d);
    xcb_window_t w = win;
    dropShm();
    xcb_free_gc(d->conn(), gc);
    xcb_destroy_window(d->conn(), w);
    xcb_flush(d->conn());
    forget();
    d->remove(w);  // may close the connection
  }

  // A shared-memory copy of the image, so that presents do not travel through the socket.
  struct Shm {
    xcb_shm_seg_t seg = 0;
    int id = -1;
    std::uint8_t* data = nullptr;
    int width = 0, height = 0;
    bool pending = false;  // the server may still be reading the last put
    bool failed = false;   // no MIT-SHM here (a remote display): put_image from now on
  } shm;

  void dropShm() noexcept {
    if (shm.data) {
      if (X11::Display* d = display()) xcb_shm_detach(d->conn(), shm.seg);
      ::shmdt(shm.data);
    }
    shm.data = nullptr;
    shm.seg = 0;
    shm.id = -1;
    shm.pending = false;
  }

  bool ensureShm(X11::Display& d) {
    if (shm.failed) return false;
    if (shm.data && shm.width == width && shm.height == height) return true;
    dropShm();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(d.conn(), &xcb_shm_id);
    if (!ext || !ext->present) return (shm.failed = true), false;
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    shm.id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm.id < 0) return (shm.failed = true), false;
    void* mem = ::shmat(shm.id, nullptr, 0);
    if (mem == reinterpret_cast<void*>(-1)) {
      ::shmctl(shm.id, IPC_RMID, nullptr);
      return (shm.failed = true), false;
    }
    shm.seg = xcb_generate_id(d.conn());
    xcb_generic_error_t* e = xcb_request_check(d.conn(), xcb_shm_attach_checked(d.conn(), shm.seg, std::uint32_t(shm.id), 0));
    // Marked for removal now: it goes when both sides have detached, also if we crash.
    ::shmctl(shm.id, IPC_RMID, nullptr);
    if (e) {
      std::free(e);
      ::shmdt(mem);
      shm.seg = 0;
      return (shm.failed = true), false;
    }
    shm.data = static_cast<std::uint8_t*>(mem);
    shm.width = width, shm.height = height;
    return true;
  }

  void present(const PxRect& r) {
    X11::Display* d = display();
    if (!d || !graphics || r.empty()) return;
    Graphics::Pixels px = graphics->pixels();
    // Small areas go faster through the socket than through a wait for the segment.
    const bool large = std::size_t(r.x2 - r.x1) * std::size_t(r.y2 - r.y1) * 4 >= 64 * 1024;
    if (large && d->screen()->root_depth == 24 && ensureShm(*d)) {
      if (shm.pending) {
        // The segment must not change under a put the server has not done yet.
        std::free(xcb_get_input_focus_reply(d->conn(), xcb_get_input_focus(d->conn()), nullptr));
        shm.pending = false;
      }
      const std::size_t stride = std::size_t(width) * 4;
      for (int y = r.y1; y < r.y2; ++y)
        std::memcpy(shm.data + std::size_t(y) * stride + std::size_t(r.x1) * 4,
                    px.data + std::size_t(y) * std::size_t(px.stride) + std::size_t(r.x1) * 4, std::size_t(r.x2 - r.x1) * 4);
      xcb_shm_put_image(d->conn(), win, gc, std::uint16_t(width), std::uint16_t(height), std::uint16_t(r.x1),
                        std::uint16_t(r.y1), std::uint16_t(r.x2 - r.x1), std::uint16_t(r.y2 - r.y1), std::int16_t(r.x1),
                        std::int16_t(r.y1), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm.seg, 0);
      shm.pending = true;
      return;
    }
    const int w = r.x2 - r.x1;
    const std::size_t rowBytes = std::size_t(w) * 4;
    const int rowsPer = std::max<int>(1, int((d->maxRequestBytes() - 64) / rowBytes));
    std::vector<std::uint8_t> band;
    for (int y = r.y1; y < r.y2; y += rowsPer) {
      int rows = std::min(rowsPer, r.y2 - y);
      band.resize(rowBytes * std::size_t(rows));
      for (int i = 0; i < rows; ++i)
        std::memcpy(band.data() + rowBytes * std::size_t(i), px.data + std::size_t(y + i) * std::size_t(px.stride) + std::size_t(r.x1) * 4, rowBytes);
      xcb_put_image(d->conn(), XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, std::uint16_t(w), std::uint16_t(rows),
                    std::int16_t(r.x1), std::int16_t(y), 0, d->screen()->root_depth, std::uint32_t(band.size()),
                    band.data());
    }
  }

  // The window manager's size limits: a fixed size unless resizable, else the frame's minimal
  // size (truncated to pixels).
  void sizeHints(X11::Display& x, const int* position, std::optional<Size> fixed = std::nullopt) {
    xcb_size_hints_t hints{};
    if (position) xcb_icccm_size_hints_set_position(&hints, 0, position[0], position[1]);
    if (!(flags & Resizable)) {
      const Size f = fixed.value_or(Size(width, height));
      xcb_icccm_size_hints_set_min_size(&hints, int(f.w), int(f.h));
      xcb_icccm_size_hints_set_max_size(&hints, int(f.w), int(f.h));
      minimalApplied = f;
    } else {
      Size m = client.computeMinimalSize();
      minimalApplied = Size(int(m.w * scale), int(m.h * scale));
      if (minimalApplied.w > 0 || minimalApplied.h > 0)
        xcb_icccm_size_hints_set_min_size(&hints, int(minimalApplied.w), int(minimalApplied.h));
    }
    xcb_icccm_set_wm_normal_hints(x.conn(), win, &hints);
  }

  // A change of the frame's minimal size reaches the window manager with the repaint it causes.
  void refreshMinimalSize() {
    X11::Display* x = display();
    if (!x || !topLevel || !(flags & Resizable)) return;
    Size m = client.computeMinimalSize();
    if (Size(int(m.w * scale), int(m.h * scale)) == minimalApplied) return;
    sizeHints(*x, nullptr);
    xcb_flush(x->conn());
  }

  void flushPaint() override {
    if (!win || (dirty.empty() && exposed.empty())) return;
    if (!dirty.empty()) {
      refreshMinimalSize();
      if (!win) return;
    }
    if (!graphics) {
      if (width <= 0 || height <= 0) return;
      graphics = std::make_unique<Graphics>(Size(width, height), 0, Point(1, 1));
      dirty.clear();
      dirty.push_back({0, 0, width, height});
    }
    std::vector<PxRect> paintNow;
    paintNow.swap(dirty);
    if (!paintNow.empty()) {
      Graphics::DrawScope draw(*graphics);
      // The image is in device pixels at scale 1: the transform carries the window's scale, fractions kept.
      Graphics::TransformScope t(*graphics, Matrix::scaling(scale, scale));
      for (const PxRect& r : paintNow) {
        Rect units = Rect(r.x1, r.y1, r.x2, r.y2).divided(Size(scale, scale));
        Graphics::ClipScope clip(*graphics, units);
        client.paint(*graphics, units);
        if (!win) return;
      }
    }
    for (const PxRect& r : paintNow) present(r);
    for (const PxRect& r : exposed) present(r);
    exposed.clear();
  }

  void resized(int w, int h) {
    if (w == width && h == height) return;
    width = w, height = h;
    graphics.reset();
    invalidateAll();
    client.setBounds(Rect(0, 0, w / scale, h / scale));
  }

  void rescale() {
    double s = currentScale();
    if (s == scale) return;
    scale = s;
    graphics.reset();
    invalidateAll();
    client.dpiChanged();
    client.setBounds(Rect(0, 0, width / scale, height / scale));
  }

  void resourcesChanged() override { rescale(); }
  bool active() const override { return isActive; }

  void activate(bool a) {
    isActive = a;
    client.setActive(a);
    // Changes made while another program had the focus are delivered now, once.
    if (a && win) flushClipboardChanges();
  }

  void connectionLost() override {
    forget();
    client.platformClosed();
  }

  void deliver(WindowInputEvent& e) {
    client.dispatchInput(e);
  }

  void mouseButton(const xcb_button_press_event_t& ev, bool press) {
    WindowInputEvent e;
    e.position = Point(ev.event_x / scale, ev.event_y / scale);
    std::uint16_t held = std::uint16_t(modifiers(ev.state) | extraButtons);
    int b = ev.detail;
    if (b >= 4 && b <= 7) {
      if (!press) return;
      e.tag = b <= 5 ? tag("MWHLSCRY") : tag("MWHLSCRX");
      e.wheel = (b == 4 || b == 7) ? 1 : -1;
      e.buttons = held;
      deliver(e);
      return;
    }
    const int number = b == 1 ? 1 : b == 2 ? 2 : b == 3 ? 3 : b == 8 ? 4 : 5;
    e.button = number;
    std::uint16_t bit = b == 1 ? ButtonState::Left : b == 2 ? ButtonState::Middle : b == 3 ? ButtonState::Right
                      : b == 8 ? ButtonState::X1 : b == 9 ? ButtonState::X2 : 0;
    if (!bit) return;
    if (press) {
      if (bit & (ButtonState::X1 | ButtonState::X2)) extraButtons |= bit;
      const std::uint64_t t = nowMs();
      const bool dbl = b == lastButton && t - lastPress <= 500 && std::abs(ev.event_x - lastX) <= 4 &&
                       std::abs(ev.event_y - lastY) <= 4;
      lastButton = dbl ? 0 : b, lastPress = t, lastX = ev.event_x, lastY = ev.event_y;
      lastWasDouble = dbl;
      // A press focuses the window and activates the frame before it is delivered.
      if (X11::Display* d = display()) xcb_set_input_focus(d->conn(), XCB_INPUT_FOCUS_PARENT, win, XCB_CURRENT_TIME);
      activate(true);
      if (!win) return;
      e.tag = tag("MOUSPRES");
      e.clicks = dbl ? 2 : 1;
      // X gives the state before the event: a press adds its button, other held ones stay.
      e.buttons = std::uint16_t(held | bit | (dbl ? ButtonState::DoubleClick : 0));
      deliver(e);
    } else {
      extraButtons &= std::uint16_t(~bit);
      e.tag = tag("MOUSRELE");
      // A release and its click carry the state after it: the frame ends a gesture on the
      // click that leaves no button held.
      e.buttons = std::uint16_t(held & ~bit);
      deliver(e);
      if (!win) return;
      // Every release is followed by a click, marked when its press was a double click.
      WindowInputEvent click = e;
      click.consumed = false;
      click.tag = tag("MOUSCLCK");
      if (lastWasDouble) click.buttons = std::uint16_t(click.buttons.bits | ButtonState::DoubleClick);
      click.clicks = lastWasDouble ? 2 : 1;
      deliver(click);
      const std::uint16_t stillHeld = std::uint16_t((modifiers(ev.state) | extraButtons) &
                                                    (ButtonState::Left | ButtonState::Middle | ButtonState::Right |
                                                     ButtonState::X1 | ButtonState::X2) & ~bit);
      if (win && pendingExit && !stillHeld) exitNow(e.position);
    }
  }

  void key(const xcb_key_press_event_t& ev, bool press) {
    X11::Display* d = display();
    if (!d) return;
    X11::Keyboard::Key k = d->keyboard().translate(ev.detail, ev.state, press);
    WindowInputEvent e;
    e.tag = press ? tag("KEY DOWN") : tag("KEY UP  ");
    e.key = k.code;
    e.buttons = k.code.modifiers;
    e.position = Point(ev.event_x / scale, ev.event_y / scale);
    deliver(e);
    if (!press || e.consumed || !win) return;
    bool typed = false;
    for (char32_t cp : k.text) {
      if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) continue;  // not printable
      WindowInputEvent in;
      in.tag = tag("KEY INPU");
      in.key.character = std::int32_t(cp);
      in.key.modifiers = k.code.modifiers;
      in.buttons = k.code.modifiers;
      in.character = std::uint32_t(cp);
      deliver(in);
      if (!win) return;
      if (!in.consumed) {
        in.tag = tag("INPUTEXT");
        deliver(in);
        if (!win) return;
      }
      typed = typed || in.consumed;
    }
    if (!typed) client.dispatchShortcut(e);
  }

  // XDND ----------------------------------------------------------------------------------------

  static constexpr std::size_t kMaxDrop = 16u << 20;

  std::uint64_t dragTag(const char (&t)[9]) { return tag(t); }

  xcb_atom_t actionAtom(const X11::Atoms& a, int action) const {
    return action == 1 ? a.XdndActionCopy : action == 2 ? a.XdndActionMove : action == 3 ? a.XdndActionLink : xcb_atom_t(XCB_ATOM_NONE);
  }

  // The answer names the window the source addressed: ours, or the top-level we are the proxy of.
  void sendToSource(X11::Display& d, xcb_window_t to, xcb_atom_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
                    std::uint32_t d4, xcb_window_t as = XCB_WINDOW_NONE) {
    sendMessage(d, to, type, as ? as : drag.addressed ? drag.addressed : win, d1, d2, d3, d4);
  }

  static void sendMessage(X11::Display& d, xcb_window_t to, xcb_atom_t type, xcb_window_t as, std::uint32_t d1,
                          std::uint32_t d2, std::uint32_t d3, std::uint32_t d4) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = type;
    m.data.data32[0] = as;
    m.data.data32[1] = d1;
    m.data.data32[2] = d2;
    m.data.data32[3] = d3;
    m.data.data32[4] = d4;
    xcb_send_event(d.conn(), 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(d.conn());
  }

  // Tells the client after a logged failure; whatever its callback throws stays here.
  void failed() noexcept {
    try {
      client.dragFailed();
    } catch (...) {
    }
  }

  // Delivers a drag event; a failing handler is logged and answers none.
  bool deliverDrag(WindowDragEvent& e) {
    try {
      client.dispatchDrag(e);
      return true;
    } catch (const std::exception& x) {
      platformFrameLog().log(KVLib::Logger::ERROR, "{}: {}", std::string("Error processing DnD"), std::string(x.what()));
    } catch (...) {
      platformFrameLog().log(KVLib::Logger::ERROR, "{}: {}", std::string("Error processing DnD"), std::string("unknown"));
    }
    e.action = 0;
    failed();
    return false;
  }

  WindowDragEvent dragEvent(std::uint64_t t) {
    WindowDragEvent e;
    e.tag = t;
    e.position = drag.position;
    e.sourceActions = drag.sourceActions;
    e.action = drag.action;
    e.types = drag.names;
    return e;
  }

  // The data of this process's own drag when the source window is its.
  static const Transferable* localData(xcb_window_t source) {
    const X11::LocalDrag& local = X11::localDrag();
    return source && local.window == source ? local.data : nullptr;
  }

  void dragExit() {
    if (drag.entered) {
      WindowDragEvent e = dragEvent(dragTag("DRAGEXIT"));
      deliverDrag(e);
    }
    drag = Drag{};
  }

  void xdnd(X11::Display& d, const xcb_client_message_event_t& m) {
    const X11::Atoms& a = d.atoms();
    const xcb_window_t from = m.data.data32[0];
    if (m.type == a.XdndEnter) {
      const std::uint32_t version = m.data.data32[1] >> 24;
      if (version > 5) return;
      if (drag.source) dragExit();  // the last drag's leave was missed
      drag.source = from;
      drag.addressed = m.window;
      if (m.data.data32[1] & 1) {
        // More than three types: the list is on the source window, read within bounds.
        auto* r = xcb_get_property_reply(d.conn(), xcb_get_property(d.conn(), 0, from, a.XdndTypeList, XCB_ATOM_ATOM, 0, 256), nullptr);
        if (r && r->format == 32) {
          auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
          drag.types.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
      } else {
        for (int i = 2; i < 5; ++i)
          if (m.data.data32[i]) drag.types.push_back(m.data.data32[i]);
      }
      for (xcb_atom_t t : drag.types) {
        auto* n = xcb_get_atom_name_reply(d.conn(), xcb_get_atom_name(d.conn(), t), nullptr);
        drag.names.push_back(n ? std::string(xcb_get_atom_name_name(n), std::size_t(xcb_get_atom_name_name_length(n))) : std::string());
        std::free(n);
      }
      return;
    }
    // Everything else only from the current source; a drop is answered whoever sent it.
    if (!drag.source || from != drag.source) {
      if (m.type == a.XdndDrop && from) sendToSource(d, from, a.XdndFinished, 0, XCB_ATOM_NONE, 0, 0, m.window);
      return;
    }
    if (m.type == a.XdndPosition) {
      if (drag.dropping) return;
      const std::int16_t rx = std::int16_t(m.data.data32[2] >> 16), ry = std::int16_t(m.data.data32[2] & 0xffff);
      Point o = owner->screenOrigin();
      if (rx < o.x || ry < o.y || rx >= o.x + width || ry >= o.y + height) {
        // Over the rest of the top-level we are the proxy of: nothing of ours is there.
        if (drag.entered) {
          WindowDragEvent e = dragEvent(dragTag("DRAGEXIT"));
          deliverDrag(e);
          if (!win) return;
          drag.entered = false;
        }
        drag.action = 0;
        sendToSource(d, from, a.XdndStatus, 2u, 0, 0, XCB_ATOM_NONE);
        return;
      }
      drag.position = Point((rx - o.x) / scale, (ry - o.y) / scale);
      const xcb_atom_t wanted = m.data.data32[4];
      drag.sourceActions = wanted == a.XdndActionMove ? 0x2 : wanted == a.XdndActionLink ? 0x4 : 0x1;
      WindowDragEvent e = dragEvent(drag.entered ? dragTag("DRAGMOVE") : dragTag("DRAGENTR"));
      e.data = localData(from);
      drag.entered = true;
      deliverDrag(e);
      if (!win) return;
      drag.action = std::clamp(e.action, 0, 3);
      // Accepting asks for every further position: the answer may differ by place.
      sendToSource(d, from, a.XdndStatus, (drag.action ? 1u : 0u) | 2u, 0, 0, actionAtom(a, drag.action));
    } else if (m.type == a.XdndLeave) {
      if (!drag.dropping) dragExit();
    } else if (m.type == a.XdndDrop) {
      if (drag.dropping) return;
      if (const Transferable* local = localData(from)) {
        // Our own drag: its data as it is, without a round trip through the selection.
        finishDrop(d, from, drag.entered && drag.action ? local : nullptr);
        return;
      }
      xcb_atom_t target = XCB_ATOM_NONE;
      for (xcb_atom_t want : {a.text_uri_list, a.UTF8_STRING, a.text_plain_utf8, a.text_plain})
        if (!target && std::find(drag.types.begin(), drag.types.end(), want) != drag.types.end()) target = want;
      if (!drag.entered || !drag.action || !target) {
        sendToSource(d, from, a.XdndFinished, 0, XCB_ATOM_NONE, 0, 0);
        dragExit();
        return;
      }
      drag.dropping = true;
      xcb_convert_selection(d.conn(), win, a.XdndSelection, target, a.KVUI_DROP, m.data.data32[2]);
      xcb_flush(d.conn());
    }
  }

  // The dropped data has arrived (or not): deliver the drop and finish it.
  void dropData(X11::Display& d, const xcb_selection_notify_event_t& n) {
    const X11::Atoms& a = d.atoms();
    if (!drag.dropping || n.selection != a.XdndSelection) return;
    const xcb_window_t source = drag.source;
    std::unique_ptr<Transferable> data;
    if (n.property != XCB_ATOM_NONE) {
      auto* r = xcb_get_property_reply(d.conn(), xcb_get_property(d.conn(), 1, win, n.property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxDrop / 4), nullptr);
      // Incremental transfers and anything over the cap are refused.
      if (r && r->type != a.INCR && r->bytes_after == 0 && r->format == 8) {
        const auto* b = static_cast<const std::uint8_t*>(xcb_get_property_value(r));
        const int len = xcb_get_property_value_length(r);
        try {
          if (n.target == a.text_uri_list) {
            auto urls = std::any_cast<std::vector<KVLib::URL>>(DataFlavour::URLListFlavour::instance().unpack(b, b + len));
            data = std::make_unique<SimpleSelection<std::vector<KVLib::URL>>>(DataFlavour::URLListFlavour::instance(), std::move(urls));
          } else {
            data = std::make_unique<TextSelection>(std::string(reinterpret_cast<const char*>(b), std::size_t(len)));
          }
        } catch (const std::exception& x) {
          platformFrameLog().log(KVLib::Logger::ERROR, "{}: {}", std::string("Error processing DnD"), std::string(x.what()));
          failed();
        }
      } else {
        platformFrameLog().log(KVLib::Logger::WARN, "Dropped data refused: incremental, too large or not bytes");
      }
      std::free(r);
    }
    finishDrop(d, source, data.get());
  }

  // Delivers the drop of this data (none: the drag ends untaken) and tells the source. A copy or
  // a link is done once its data is read: should the listener wait for the user (a dialog's own
  // loop), the source hears so at that loop's first turn instead of staying mid-drag under the
  // question; a listener that answers at once still gives the answer. A move is finished only
  // after the listener took it, since the source deletes what it moved.
  void finishDrop(X11::Display& d, xcb_window_t source, const Transferable* data) {
    int action = 0;
    const xcb_window_t addressed = drag.addressed;
    if (data) {
      std::shared_ptr<int> early;  // 0 waiting, 1 told early, 2 answered
      if (drag.action == 1 || drag.action == 3) {
        early = std::make_shared<int>(0);
        const xcb_window_t as = addressed ? addressed : win;
        const xcb_atom_t done = actionAtom(d.atoms(), drag.action), finished = d.atoms().XdndFinished;
        RunLoop::instance().post([early, source, as, done, finished] {
          if (*early != 0) return;  // the listener has answered already
          *early = 1;
          if (X11::Display* x = X11::Display::current()) sendMessage(*x, source, finished, as, 1u, done, 0, 0);
        });
      }
      WindowDragEvent e = dragEvent(dragTag("DRAGDROP"));
      e.data = data;
      if (deliverDrag(e)) action = std::clamp(e.action, 0, 3);
      const bool told = early && *early == 1;
      if (early) *early = 2;
      if (!win) return;
      drag = Drag{};
      if (told) return;
    } else {
      dragExit();
    }
    sendToSource(d, source, d.atoms().XdndFinished, action ? 1u : 0u, actionAtom(d.atoms(), action), 0, 0, addressed);
  }

  void exitNow(Point at) {
    pendingExit = false;
    if (!inside) return;
    inside = false;
    WindowInputEvent e;
    e.tag = tag("MOUSEXIT");
    e.position = at;
    deliver(e);
  }

  void handle(const xcb_generic_event_t& ev) override {
    const std::uint8_t type = ev.response_type & 0x7f;
    // A modal session over this window takes its input away; painting and closing go on.
    if (!inputEnabled && (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE || type == XCB_MOTION_NOTIFY ||
                          type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE))
      return;
    switch (type) {
    case XCB_EXPOSE: {
      auto& x = reinterpret_cast<const xcb_expose_event_t&>(ev);
      PxRect r{x.x, x.y, x.x + x.width, x.y + x.height};
      // The image already holds these pixels: send them again; paint only what was never drawn.
      if (graphics) exposed.push_back(r);
      else invalidatePx(r);
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      auto& c = reinterpret_cast<const xcb_configure_notify_event_t&>(ev);
      resized(c.width, c.height);
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      // The host destroyed its window, and ours with it.
      X11::Display* d = display();
      xcb_window_t w = win;
      forget();
      if (d) d->remove(w);
      client.platformClosed();
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      auto& m = reinterpret_cast<const xcb_client_message_event_t&>(ev);
      X11::Display* d = display();
      if (d && m.format == 32 &&
          (m.type == d->atoms().XdndEnter || m.type == d->atoms().XdndPosition || m.type == d->atoms().XdndLeave ||
           m.type == d->atoms().XdndDrop)) {
        xdnd(*d, m);
        break;
      }
      if (d && m.format == 32 && m.type == d->atoms()._XEMBED) {
        // The embedder's focus and activation notices: XEMBED_FOCUS_IN 4, _OUT 5, WINDOW_ACTIVATE 1, _DEACTIVATE 2.
        const std::uint32_t message = m.data.data32[1];
        if (message == 4 || message == 1) activate(true);
        else if (message == 5 || message == 2) activate(false);
        break;
      }
      if (d && m.type == d->atoms().WM_PROTOCOLS && m.format == 32 && m.data.data32[0] == d->atoms().WM_DELETE_WINDOW) {
        if (client.canClose()) {
          destroy();
          client.platformClosed();
        }
      }
      break;
    }
    case XCB_SELECTION_NOTIFY:
      if (X11::Display* d = display()) dropData(*d, reinterpret_cast<const xcb_selection_notify_event_t&>(ev));
      break;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
      mouseButton(reinterpret_cast<const xcb_button_press_event_t&>(ev), (ev.response_type & 0x7f) == XCB_BUTTON_PRESS);
      break;
    case XCB_MOTION_NOTIFY: {
      auto& m = reinterpret_cast<const xcb_motion_notify_event_t&>(ev);
      WindowInputEvent e;
      e.buttons = std::uint16_t(modifiers(m.state) | extraButtons);
      const bool dragging = e.buttons.test(ButtonState::Left | ButtonState::Middle | ButtonState::Right |
                                           ButtonState::X1 | ButtonState::X2);
      e.tag = dragging ? tag("MOUSDRAG") : tag("MOUSMOVE");
      e.position = Point(m.event_x / scale, m.event_y / scale);
      inside = true;
      deliver(e);
      break;
    }
    case XCB_ENTER_NOTIFY:
      inside = true;
      pendingExit = false;
      break;
    case XCB_LEAVE_NOTIFY: {
      auto& l = reinterpret_cast<const xcb_leave_notify_event_t&>(ev);
      Point at(l.event_x / scale, l.event_y / scale);
      const bool held = (modifiers(l.state) | extraButtons) &
                        (ButtonState::Left | ButtonState::Middle | ButtonState::Right | ButtonState::X1 | ButtonState::X2);
      // Under the press's grab the exit waits for the release.
      if (held && l.mode == XCB_NOTIFY_MODE_NORMAL) pendingExit = true;
      else if (l.mode != XCB_NOTIFY_MODE_GRAB) exitNow(at);
      break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      key(reinterpret_cast<const xcb_key_press_event_t&>(ev), (ev.response_type & 0x7f) == XCB_KEY_PRESS);
      break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      auto& f = reinterpret_cast<const xcb_focus_in_event_t&>(ev);
      if (f.mode == XCB_NOTIFY_MODE_GRAB || f.mode == XCB_NOTIFY_MODE_UNGRAB) break;
      // Focus that only follows the pointer (the focus is PointerRoot) is no activation: the
      // press that really focuses the window would otherwise deactivate and reactivate the frame,
      // losing its focus owner.
      if (f.detail == XCB_NOTIFY_DETAIL_POINTER) break;
      activate((ev.response_type & 0x7f) == XCB_FOCUS_IN);
      break;
    }
    default: break;
    }
  }

  // The first ancestor of w (w included) that a window manager manages: it carries WM_STATE.
  xcb_window_t topLevelOf(X11::Display& d, xcb_window_t w) {
    for (int depth = 0; w && w != d.screen()->root && depth < 64; ++depth) {
      auto* p = xcb_get_property_reply(d.conn(), xcb_get_property(d.conn(), 0, w, d.atoms().WM_STATE, XCB_ATOM_ANY, 0, 0), nullptr);
      bool managed = p && p->type != XCB_ATOM_NONE;
      std::free(p);
      if (managed) return w;
      auto* t = xcb_query_tree_reply(d.conn(), xcb_query_tree(d.conn(), w), nullptr);
      if (!t) return w;
      xcb_window_t up = t->parent;
      std::free(t);
      if (up == d.screen()->root) return w;
      w = up;
    }
    return w;
  }
};

PlatformFrame::PlatformFrame(Client& client) : m_impl(std::make_unique<Impl>(client)) { m_impl->owner = this; }
PlatformFrame::~PlatformFrame() = default;

Rect PlatformFrame::create(std::uintptr_t parent, const Rect& bounds, int flags, int placement) {
  Impl& d = *m_impl;
  if (d.win) d.destroy();
  X11::Display& x = X11::Display::acquire();
  xcb_connection_t* c = x.conn();
  d.parent = parent;
  d.flags = flags;
  d.scale = d.currentScale();
  Rect dev = bounds.multiplied(Size(d.scale, d.scale));
  int px = int(std::lround(dev.x1)), py = int(std::lround(dev.y1));
  int w = std::max(1, int(std::ceil(dev.width() - 1e-9))), h = std::max(1, int(std::ceil(dev.height() - 1e-9)));

  const bool child = (flags & Child) && parent;
  const bool popup = (flags & Popup) && parent;
  xcb_window_t parentWin = child ? xcb_window_t(parent) : x.screen()->root;
  if (popup) {
    // Pop-up bounds are relative to the parent's client area.
    auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, xcb_window_t(parent), x.screen()->root, std::int16_t(px), std::int16_t(py)), nullptr);
    if (t) px = t->dst_x, py = t->dst_y;
    std::free(t);
  }
  if (!child && (placement == 1 || placement == 2)) {
    // 1: the parent's client area; 2, or 1 without a parent: the monitor holding the parent's
    // centre (the primary one without a parent).
    Rect area;
    std::optional<Point> centre;
    if (parent) {
      auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(parent)), nullptr);
      auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, xcb_window_t(parent), x.screen()->root, 0, 0), nullptr);
      if (g && t) centre = Point(t->dst_x + g->width / 2.0, t->dst_y + g->height / 2.0);
      std::free(g);
      std::free(t);
    }
    area = monitorAt(x, centre ? &*centre : nullptr);
    const Rect monitor = area;
    if (placement == 1 && parent) {
      auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(parent)), nullptr);
      auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, xcb_window_t(parent), x.screen()->root, 0, 0), nullptr);
      if (g && t) area = Rect(t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height);
      std::free(g);
      std::free(t);
    }
    px = int(std::lround(area.x1 + (area.width() - w) / 2)), py = int(std::lround(area.y1 + (area.height() - h) / 2));
    // Kept on its monitor where it fits.
    if (w <= monitor.width()) px = std::clamp(px, int(monitor.x1), int(monitor.x2) - w);
    if (h <= monitor.height()) py = std::clamp(py, int(monitor.y1), int(monitor.y2) - h);
  }

  xcb_window_t win = xcb_generate_id(c);
  const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS |
                               XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                               XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS |
                               XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE |
                               XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Values in mask order: back pixmap, border pixel, override-redirect, event mask.
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, popup ? 1u : 0u, events};
  auto cookie = xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, win, parentWin, std::int16_t(px), std::int16_t(py),
                                          std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                          x.screen()->root_visual,
                                          XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                                          values);
  if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) {
    std::free(e);
    if (x.current() == &x) x.remove(XCB_WINDOW_NONE);
    throw std::runtime_error("Could not open window");
  }
  d.win = win;
  d.width = w, d.height = h;
  d.gc = xcb_generate_id(c);
  const std::uint32_t noExposures = 0;
  xcb_create_gc(c, d.gc, win, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  x.add(win, &d);

  const std::uint32_t xdndVersion = 5;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, x.atoms().XdndAware, XCB_ATOM_ATOM, 32, 1, &xdndVersion);
  if (child) {
    const std::uint32_t xembed[] = {0, 1};  // version 0, mapped
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, x.atoms()._XEMBED_INFO, x.atoms()._XEMBED_INFO, 32, 2, xembed);
  } else if (!popup) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, x.atoms().WM_PROTOCOLS, XCB_ATOM_ATOM, 32, 1, &x.atoms().WM_DELETE_WINDOW);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, x.atoms()._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 32, 1,
                        &x.atoms()._NET_WM_WINDOW_TYPE_DIALOG);
    if (parent) {
      xcb_window_t owner = d.topLevelOf(x, xcb_window_t(parent));
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
    }
    d.topLevel = true;
    const int position[] = {px, py};
    d.sizeHints(x, position);
    // Decorations and window functions by the flags (Motif hints, read by every common window
    // manager): a caption with its border, the buttons asked for, a resize border only when
    // resizable. Without any of them the dialog has no frame.
    const std::uint32_t decorations = ((flags & Caption) ? 0x2u | 0x8u : 0u) | ((flags & SystemMenu) ? 0x10u : 0u) |
                                      ((flags & MinimizeBox) ? 0x20u : 0u) | ((flags & MaximizeBox) ? 0x40u : 0u) |
                                      ((flags & Resizable) ? 0x2u | 0x4u : 0u);
    const std::uint32_t functions = 0x4u | 0x20u | ((flags & Resizable) ? 0x2u : 0u) |
                                    ((flags & MinimizeBox) ? 0x8u : 0u) | ((flags & MaximizeBox) ? 0x10u : 0u);
    const std::uint32_t motif[] = {0x1u | 0x2u, functions, decorations, 0, 0};
    const xcb_atom_t motifAtom = x.atom("_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, motifAtom, motifAtom, 32, 5, motif);
  }
  setTitle(d.title);
  xcb_map_window(c, win);
  if (child) d.takeProxy(x, parentWin);
  xcb_flush(c);
  platformFrameLog().log(KVLib::Logger::DEBUG, "Created {}", win);
  return Rect(0, 0, w / d.scale, h / d.scale);
}

bool PlatformFrame::isOpen() const noexcept { return m_impl->win != XCB_WINDOW_NONE; }
void PlatformFrame::close() { m_impl->destroy(); }
std::uintptr_t PlatformFrame::nativeHandle() const noexcept { return m_impl->win; }

bool PlatformFrame::setCursor(int shape) {
  X11::Display* d = m_impl->display();
  if (!d) return false;
  static const char* const names[] = {"default", "wait", "ew-resize", "ns-resize", "move", "nesw-resize",
                                      "nwse-resize", nullptr, "not-allowed", "pointer"};
  const char* name = shape >= 1 && shape <= 9 && names[shape] ? names[shape] : nullptr;
  xcb_cursor_t cursor = XCB_CURSOR_NONE;
  xcb_cursor_context_t* ctx = nullptr;
  if (name && xcb_cursor_context_new(d->conn(), d->screen(), &ctx) >= 0) {
    cursor = xcb_cursor_load_cursor(ctx, name);
    xcb_cursor_context_free(ctx);
  }
  // None is the parent's cursor: the default of the window's place.
  xcb_change_window_attributes(d->conn(), m_impl->win, XCB_CW_CURSOR, &cursor);
  if (cursor != XCB_CURSOR_NONE) xcb_free_cursor(d->conn(), cursor);
  xcb_flush(d->conn());
  return cursor != XCB_CURSOR_NONE;
}

bool PlatformFrame::grabPointer() {
  X11::Display* d = m_impl->display();
  if (!d) return false;
  const std::uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                             XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
  // Not owner events: a press on another window of ours (the editor under the menu) must reach
  // the grabbing window too.
  auto* r = xcb_grab_pointer_reply(d->conn(), xcb_grab_pointer(d->conn(), 0, m_impl->win, mask, XCB_GRAB_MODE_ASYNC,
                                                               XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                   nullptr);
  m_impl->grabbed = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(r);
  return m_impl->grabbed;
}

void PlatformFrame::releasePointer() {
  X11::Display* d = m_impl->display();
  if (!d || !m_impl->grabbed) return;
  m_impl->grabbed = false;
  xcb_ungrab_pointer(d->conn(), XCB_CURRENT_TIME);
  xcb_flush(d->conn());
}

bool PlatformFrame::pointerGrabbed() const noexcept { return m_impl->grabbed; }

Point PlatformFrame::mousePosition() const {
  X11::Display* d = m_impl->display();
  if (!d) return {};
  auto* r = xcb_query_pointer_reply(d->conn(), xcb_query_pointer(d->conn(), m_impl->win), nullptr);
  Point p = r ? Point(r->win_x / m_impl->scale, r->win_y / m_impl->scale) : Point();
  std::free(r);
  return p;
}

ButtonState PlatformFrame::keyModifiers() const {
  X11::Display* d = m_impl->display();
  if (!d) return {};
  auto* r = xcb_query_pointer_reply(d->conn(), xcb_query_pointer(d->conn(), m_impl->win), nullptr);
  std::uint16_t bits = r ? std::uint16_t(modifiers(r->mask) | m_impl->extraButtons) : 0;
  std::free(r);
  return bits;
}

Rect PlatformFrame::desktop() const {
  X11::Display* d = m_impl->display();
  if (!d) d = X11::Display::current();  // another window's connection
  // Before any window: the display all of them will use. A size asked for before the first
  // opening must know the screen as every later one does, or the first opening differs.
  if (!d) {
    try {
      d = &X11::Display::acquire();
    } catch (const std::exception&) {
      return {};
    }
  }
  if (!m_impl->win) return monitorAt(*d, nullptr);
  Point o = screenOrigin();
  Point centre(o.x + m_impl->width / 2.0, o.y + m_impl->height / 2.0);
  return monitorAt(*d, &centre);
}

void PlatformFrame::reparent(std::uintptr_t parent, Point at) {
  X11::Display* d = m_impl->display();
  if (!d) return;
  m_impl->parent = parent;
  xcb_window_t to = parent ? xcb_window_t(parent) : d->screen()->root;
  xcb_reparent_window(d->conn(), m_impl->win, to, std::int16_t(std::lround(at.x * m_impl->scale)),
                      std::int16_t(std::lround(at.y * m_impl->scale)));
  xcb_flush(d->conn());
}

void PlatformFrame::setVisible(bool visible) {
  X11::Display* d = m_impl->display();
  if (!d || ((m_impl->flags & Child) && m_impl->parent)) return;
  if (visible) xcb_map_window(d->conn(), m_impl->win);
  else xcb_unmap_window(d->conn(), m_impl->win);
  xcb_flush(d->conn());
}

void PlatformFrame::focus() {
  if (X11::Display* d = m_impl->display()) {
    xcb_set_input_focus(d->conn(), XCB_INPUT_FOCUS_PARENT, m_impl->win, XCB_CURRENT_TIME);
    xcb_flush(d->conn());
  }
}

void PlatformFrame::setTitle(const std::string& utf8) {
  m_impl->title = utf8;
  X11::Display* d = m_impl->display();
  // Without a window the title waits for create.
  if (!d || !m_impl->win) return;
  xcb_change_property(d->conn(), XCB_PROP_MODE_REPLACE, m_impl->win, d->atoms()._NET_WM_NAME, d->atoms().UTF8_STRING, 8,
                      std::uint32_t(utf8.size()), utf8.data());
  xcb_change_property(d->conn(), XCB_PROP_MODE_REPLACE, m_impl->win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      std::uint32_t(utf8.size()), utf8.data());
}

const std::string& PlatformFrame::title() const noexcept { return m_impl->title; }

bool PlatformFrame::invalidate(const Rect& r) {
  if (!m_impl->win) return false;
  Rect dev = r.multiplied(Size(m_impl->scale, m_impl->scale));
  m_impl->invalidatePx({int(std::floor(dev.x1)), int(std::floor(dev.y1)), int(std::ceil(dev.x2)), int(std::ceil(dev.y2))});
  return true;
}

void PlatformFrame::update() {
  m_impl->flushPaint();
  if (X11::Display* d = m_impl->display()) xcb_flush(d->conn());
}

void PlatformFrame::setWindowArea(const Rect& client) {
  Impl& d = *m_impl;
  d.graphics.reset();
  X11::Display* x = d.display();
  if (!x) return;
  Rect dev = client.multiplied(Size(d.scale, d.scale));
  if (d.topLevel && !(d.flags & Resizable)) {
    // A fixed size moves with the window's own changes, or the window manager refuses them.
    d.sizeHints(*x, nullptr, Size(double(std::max(1L, std::lround(dev.width()))), double(std::max(1L, std::lround(dev.height())))));
  }
  const std::uint32_t v[] = {std::uint32_t(std::int32_t(std::lround(dev.x1))), std::uint32_t(std::int32_t(std::lround(dev.y1))),
                             std::uint32_t(std::max(1L, std::lround(dev.width()))), std::uint32_t(std::max(1L, std::lround(dev.height()))),
                             XCB_STACK_MODE_ABOVE};
  xcb_configure_window(x->conn(), d.win,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                           XCB_CONFIG_WINDOW_STACK_MODE,
                       v);
  xcb_flush(x->conn());
}

void PlatformFrame::setSize(Size s) {
  Rect b = bounds().divided(Size(m_impl->scale, m_impl->scale));
  b.setSize(s);
  setWindowArea(b);
}

Rect PlatformFrame::bounds() const {
  X11::Display* x = m_impl->display();
  if (!x) return {};
  auto* g = xcb_get_geometry_reply(x->conn(), xcb_get_geometry(x->conn(), m_impl->win), nullptr);
  if (!g) return {};
  Rect r(g->x, g->y, g->x + g->width, g->y + g->height);
  std::free(g);
  return r;
}

Point PlatformFrame::screenOrigin() const {
  X11::Display* x = m_impl->display();
  if (!x) return {};
  auto* t = xcb_translate_coordinates_reply(x->conn(), xcb_translate_coordinates(x->conn(), m_impl->win, x->screen()->root, 0, 0), nullptr);
  if (!t) return {};
  Point p(t->dst_x, t->dst_y);
  std::free(t);
  return p;
}

std::uintptr_t PlatformFrame::parentHandle() const noexcept { return m_impl->parent; }

PlatformFrame* PlatformFrame::find(std::uintptr_t handle) noexcept {
  X11::Display* d = X11::Display::current();
  if (!d || !handle) return nullptr;
  auto* impl = dynamic_cast<Impl*>(d->sink(xcb_window_t(handle)));
  return impl ? impl->owner : nullptr;
}

void PlatformFrame::setInputEnabled(bool enabled) noexcept { m_impl->inputEnabled = enabled; }
bool PlatformFrame::inputEnabled() const noexcept { return m_impl->inputEnabled; }

void PlatformFrame::setModal(bool modal) {
  m_impl->modal = modal;
  X11::Display* d = m_impl->display();
  if (!d) return;
  xcb_atom_t state = d->atoms()._NET_WM_STATE_MODAL;
  if (modal)
    xcb_change_property(d->conn(), XCB_PROP_MODE_REPLACE, m_impl->win, d->atoms()._NET_WM_STATE, XCB_ATOM_ATOM, 32, 1, &state);
  else
    xcb_delete_property(d->conn(), m_impl->win, d->atoms()._NET_WM_STATE);
  // A window manager changes the state of a mapped window when asked through the root.
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = m_impl->win;
  m.type = d->atoms()._NET_WM_STATE;
  m.data.data32[0] = modal ? 1 : 0;
  m.data.data32[1] = state;
  m.data.data32[3] = 1;
  xcb_send_event(d->conn(), 0, d->screen()->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, reinterpret_cast<const char*>(&m));
  xcb_flush(d->conn());
}

bool PlatformFrame::modal() const noexcept { return m_impl->modal; }

Point PlatformFrame::scale() const noexcept { return Point(m_impl->scale, m_impl->scale); }

void PlatformFrame::setContentScale(double s) {
  m_impl->contentScale = s > 0 ? s : 0;
  if (m_impl->win) m_impl->rescale();
}

} // namespace KVUi

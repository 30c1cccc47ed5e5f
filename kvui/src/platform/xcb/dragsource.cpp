/*
 * Runs a drag-and-drop as an XDND source, start to finish, inside one blocking call. run() opens a
 * private connection, loop() grabs pointer and keyboard on it, and pointer moves become enter,
 * position and leave messages to whichever window targetAt() finds. next() is the heart of every
 * wait: it hands out input events but handles status replies and selection requests itself, and
 * keeps the application's run loop going so that this process's own windows can answer as targets.
 * Releasing the button leads to drop(), which waits a limited time for the target's verdict and
 * then its finish message. The connection is closed after each drag, and the members are set up
 * anew by connect(), enter() and moved().
 */
#include "platform/xcb/dragsource.h"

#include "platform/xcb/clipboard.h"
#include "platform/xcb/display.h"

#include <kvui/components/component.h>
#include <kvui/components/frame.h>
#include <kvui/components/transferhandler.h>
#include <kvui/loop/runloop.h>
#include <kvui/transfer/dataobject.h>
#include <kvui/transfer/flavour.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <poll.h>

namespace KVUi::X11 {

// A wish that is not allowed falls through to the default order instead of failing. With Copy and
// Link allowed and only Shift held, Move is wanted but refused, so the loop skips Move and returns
// Copy. None comes back only when none of the three is allowed.
Transfer proposedAction(TransferSet allowed, bool control, bool shift) noexcept {
  const Transfer wanted = control && shift ? Transfer::Link
                          : control        ? Transfer::Copy
                          : shift          ? Transfer::Move
                                           : Transfer::None;
  if (wanted != Transfer::None && allows(allowed, wanted)) return wanted;
  for (Transfer t : {Transfer::Move, Transfer::Copy, Transfer::Link})
    if (allows(allowed, t)) return t;
  return Transfer::None;
}

namespace {

// Set by run() just around loop() and read through localDrag(). Its data pointer is borrowed from
// the object that m_object keeps alive, so it must be cleared before m_object is released.
LocalDrag g_localDrag;

using Clock = std::chrono::steady_clock;

// xcb hands out replies and events as malloc'd blocks that the caller must free, so delete would
// be wrong for them.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The highest protocol version spoken here; targetAt() lowers it to the target's own when that is
// smaller.
constexpr std::uint32_t kVersion = 5;
// A keysym, not a keycode: escapeKey() looks up which key carries it on the current keyboard.
constexpr xcb_keysym_t kEscape = 0xff1b;

// One instance serves one drag after another. Between drags m_conn is null, and ids, atoms and the
// screen pointer from the last connection mean nothing.
class XdndSource final : public DragSupport {
public:
  Transfer run(TransferHandler&, TransferSupport& support, std::unique_ptr<Transferable> data) override {
    // Taken before the move below, which leaves data empty; the object itself lives on inside
    // m_object.
    const Transferable* local = data.get();
    m_object = std::make_shared<WinDataObject>(std::move(data));
    // A failing conversion ends the drag before it starts, the data released on the way out.
    Bitmap::Image image;
    // Truncated to whole device pixels: an offset of 10.5 at scale 1.5 gives 15.75 and so 15.
    Point hotSpot;
    if (support.dragImage) {
      const Point scale = dragScale(support.component);
      // The image in device pixels: its logical size at the same scale as the hot spot.
      image = support.dragImage->toHBITMAP(scale);
      hotSpot = Point(std::trunc(support.dragImageOffset.x * scale.x), std::trunc(support.dragImageOffset.y * scale.y));
    }
    Transfer result = Transfer::None;
    // Without a connection the result stays None, and close() has nothing to do.
    if (connect()) {
      m_hotX = int(hotSpot.x);
      m_hotY = int(hotSpot.y);
      if (image.width > 0 && image.height > 0) showImage(image);
      g_localDrag = LocalDrag{m_window, local};
      // Clears the published drag on every way out of this block, exceptions included, and so
      // before m_object.reset() can destroy the data it points to.
      struct Ended {
        ~Ended() { g_localDrag = LocalDrag{}; }
      } ended;
      result = loop(support.sourceActions);
      // drop() may have released both grabs already; a second ungrab does nothing. The early
      // returns of loop() rely on these.
      xcb_ungrab_pointer(m_conn, XCB_CURRENT_TIME);
      xcb_ungrab_keyboard(m_conn, XCB_CURRENT_TIME);
      xcb_flush(m_conn);
    }
    // Closing the connection also makes the server destroy the source window and the image window,
    // so neither is destroyed by hand.
    close();
    m_object.reset();
    return result;
  }

private:
  // The source frame's scale, or the system's when it has no window.
  static Point dragScale(const Component* c) {
    if (c && c->frame() && c->frame()->platformFrame() && c->frame()->isOpen()) return c->frame()->scale();
    return Point(systemDpiScale().x, systemDpiScale().y);
  }

  // The drag image: an override-redirect window of the image's pixels, placed as the pointer
  // moves. Shown only on a true-colour root visual of 32-bit pixels; otherwise the drag has none.
  void showImage(const Bitmap::Image& image) {
    // Each return before m_image gets its id leaves the drag without an image: moveImage() and
    // hideImage() then do nothing, and topLevelAt() takes its short way.
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    xcb_screen_t* screen = m_screen;
    xcb_visualtype_t* visual = nullptr;
    // The screen names its root visual by id only; the channel masks are in the visual's record,
    // which has to be searched for under the allowed depths.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == screen->root_visual) {
          visual = v.data;
          break;
        }
    // Depth does not tell the storage size: pixels of depth 24 may take 24 or 32 bits, and only 32
    // matches the image's words.
    bool wordPixels = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == screen->root_depth) wordPixels = f.data->bits_per_pixel == 32;
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xff0000 ||
        visual->green_mask != 0xff00 || visual->blue_mask != 0xff || !wordPixels)
      return;
    m_image = xcb_generate_id(m_conn);
    // Attribute values go in the order of their mask bits: override-redirect first, then
    // save-under.
    const std::uint32_t values[] = {1, 1};
    // Created far off the screen and not mapped; moveImage() puts it in place before it maps it.
    xcb_create_window(m_conn, screen->root_depth, m_image, m_root, -32000, -32000, std::uint16_t(image.width),
                      std::uint16_t(image.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER, values);
    // The pixels go into a pixmap that becomes the window's background, so the server repaints the
    // window by itself and no expose events need handling.
    const xcb_pixmap_t pixmap = xcb_generate_id(m_conn);
    xcb_create_pixmap(m_conn, screen->root_depth, pixmap, m_image, std::uint16_t(image.width),
                      std::uint16_t(image.height));
    const xcb_gcontext_t gc = xcb_generate_id(m_conn);
    xcb_create_gc(m_conn, gc, pixmap, 0, nullptr);
    // The words are the server's pixels when its byte order is ours; in strips that fit a request.
    std::vector<std::uint32_t> pixels = image.pixels;
    // When the orders differ each word is turned round: 0x00112233 is sent as 0x33221100.
    const bool little = std::endian::native == std::endian::little;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != little)
      for (std::uint32_t& p : pixels) p = __builtin_bswap32(p);
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    // The limit is counted in units of four bytes, and 64 bytes are kept back for the request's
    // header. With a limit of 65535 units and an image 256 pixels wide, the budget is 262076
    // bytes, a row takes 1024 and a strip holds 255 rows; 300 rows then go out as 255 and 45.
    const std::size_t budget = std::size_t(xcb_get_maximum_request_length(m_conn)) * 4 - 64;
    const int strip = int(std::max<std::size_t>(1, budget / rowBytes));
    if (rowBytes <= budget)
      for (int y = 0; y < image.height; y += strip) {
        // The last strip may be shorter.
        const int rows = std::min(strip, image.height - y);
        xcb_put_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(image.width), std::uint16_t(rows), 0,
                      std::int16_t(y), 0, screen->root_depth, std::uint32_t(rows * rowBytes),
                      reinterpret_cast<const std::uint8_t*>(pixels.data() + std::size_t(y) * std::size_t(image.width)));
      }
    // The server keeps the pixmap for as long as the window uses it as background, so our own id
    // can be freed right after.
    xcb_change_window_attributes(m_conn, m_image, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_free_gc(m_conn, gc);
    xcb_free_pixmap(m_conn, pixmap);
  }

  void moveImage() {
    if (!m_image) return;
    // Left of or above the hot spot the difference is negative; it wraps in the unsigned word and
    // the server reads it back as signed. Pointer 5 with hot spot 12 sends 0xfffffff9, which is
    // -7. Raising the window on each move keeps it above windows that came up during the drag.
    const std::uint32_t values[] = {std::uint32_t(m_x - m_hotX), std::uint32_t(m_y - m_hotY), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_conn, m_image, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    // Mapped only after the configure, so that it first appears at the pointer.
    if (!m_imageShown) xcb_map_window(m_conn, m_image);
    m_imageShown = true;
  }

  // Off the screen when the button goes up or the drag is cancelled.
  void hideImage() {
    if (!m_image || !m_imageShown) return;
    xcb_unmap_window(m_conn, m_image);
    xcb_flush(m_conn);
    m_imageShown = false;
  }

  // Sets up the drag, then turns events into moves until release, Escape or a lost connection. The
  // caller releases the grabs, so each early return may leave them held.
  Transfer loop(TransferSet allowed) {
    std::vector<xcb_atom_t> actions;
    for (Transfer t : {Transfer::Copy, Transfer::Move, Transfer::Link})
      if (allows(allowed, t)) actions.push_back(actionAtom(t));
    // Lets a target see every action the source permits, not just the one proposed with each
    // position.
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, atom("XdndActionList"), XCB_ATOM_ATOM, 32,
                        std::uint32_t(actions.size()), actions.data());
    // Must come before the first enter: a target may ask for the data as soon as it hears of the
    // drag.
    xcb_set_selection_owner(m_conn, m_window, m_selection, XCB_CURRENT_TIME);
    // The press that started the drag left the pointer grabbed by our windows' connection.
    if (Display* d = Display::current()) {
      xcb_ungrab_pointer(d->conn(), XCB_CURRENT_TIME);
      // The server keeps no order between requests of two connections. This round trip makes sure
      // the ungrab has been carried out before the grab below is tried, which would otherwise fail
      // as already grabbed.
      std::free(xcb_get_input_focus_reply(d->conn(), xcb_get_input_focus(d->conn()), nullptr));
    }
    const std::uint32_t mask = XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_RELEASE;
    // Grabbed on the root with owner events off, so motion and release arrive here wherever the
    // pointer is.
    Reply<xcb_grab_pointer_reply_t> gp(xcb_grab_pointer_reply(
        m_conn,
        xcb_grab_pointer(m_conn, 0, m_root, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE,
                         XCB_CURSOR_NONE, XCB_CURRENT_TIME),
        nullptr));
    if (!gp || gp->status != XCB_GRAB_STATUS_SUCCESS) return Transfer::None;
    // The outcome is not checked: without the keyboard the drag still works with the mouse, only
    // key presses go unseen.
    Reply<xcb_grab_keyboard_reply_t> gk(xcb_grab_keyboard_reply(
        m_conn, xcb_grab_keyboard(m_conn, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    // The button may have gone up before the grab: then there is nothing to drag.
    Reply<xcb_query_pointer_reply_t> qp(xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr));
    if (!qp || !(qp->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3))) return Transfer::None;
    // Must precede the first moved(), which picks the proposed action from it.
    m_allowed = allowed;
    // Treats the starting point as a move, so a window already under the pointer is entered
    // without waiting for motion.
    moved(qp->root_x, qp->root_y, qp->mask, XCB_CURRENT_TIME);

    for (;;) {
      // While the button is held there is no time limit.
      Reply<xcb_generic_event_t> ev = next(Clock::time_point::max());
      if (!ev) return Transfer::None;  // the server went away
      // The top bit only marks events sent by another client; it is masked off so that they match
      // their type.
      switch (ev->response_type & 0x7f) {
      case XCB_MOTION_NOTIFY: {
        const auto& m = reinterpret_cast<const xcb_motion_notify_event_t&>(*ev);
        moved(m.root_x, m.root_y, m.state, m.time);
        break;
      }
      case XCB_KEY_PRESS: {
        const auto& k = reinterpret_cast<const xcb_key_press_event_t&>(*ev);
        // m_escape is 0 when no key was found; X keycodes start at 8, so no press matches it then.
        if (k.detail == m_escape) {
          hideImage();
          leave();
          return Transfer::None;
        }
        moved(m_x, m_y, k.state, k.time);  // the modifiers may change the action
        break;
      }
      case XCB_BUTTON_RELEASE: {
        const auto& b = reinterpret_cast<const xcb_button_release_event_t&>(*ev);
        hideImage();
        return drop(b.time);
      }
      default: break;
      }
    }
  }

  // The window at (x, y) among the root's children, looking past our own windows.
  xcb_window_t topLevelAt(int x, int y) {
    // Without an image the server can answer directly: translating from root to root reports the
    // child that contains the point.
    if (!m_image) {
      Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
          m_conn, xcb_translate_coordinates(m_conn, m_root, m_root, std::int16_t(x), std::int16_t(y)), nullptr));
      return r && r->child != m_window ? r->child : xcb_window_t(XCB_WINDOW_NONE);
    }
    // The image sits under the pointer: walk the stack from the top, asking all at once.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr));
    if (!tree) return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    // All requests go out before the first reply is read, so the whole stack costs about one wait
    // rather than two for each window.
    std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<std::size_t>(n));
    std::vector<xcb_get_geometry_cookie_t> geometry(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      attributes[std::size_t(i)] = xcb_get_window_attributes(m_conn, children[i]);
      geometry[std::size_t(i)] = xcb_get_geometry(m_conn, children[i]);
    }
    xcb_window_t found = XCB_WINDOW_NONE;
    // The tree lists children from bottom to top, so counting down meets the topmost first. The
    // loop does not stop at a match: every reply still has to be collected, or it would pile up in
    // xcb. Once found is set, the rest are fetched and skipped.
    for (int i = n - 1; i >= 0; --i) {
      Reply<xcb_get_window_attributes_reply_t> a(
          xcb_get_window_attributes_reply(m_conn, attributes[std::size_t(i)], nullptr));
      Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_conn, geometry[std::size_t(i)], nullptr));
      if (found || children[i] == m_image || children[i] == m_window || !a || !g ||
          a->map_state != XCB_MAP_STATE_VIEWABLE)
        continue;
      // A window's position is the outer corner of its border, so the border counts twice in each
      // size: width 100 with border 2 at x 50 covers 50 to 153.
      const int w = g->width + 2 * g->border_width, h = g->height + 2 * g->border_width;
      if (x >= g->x && x < g->x + w && y >= g->y && y < g->y + h) found = children[i];
    }
    return found;
  }

  // The XDND version a window announces, 0 when it is not XdndAware.
  std::uint32_t awareVersion(xcb_window_t w) {
    Reply<xcb_get_property_reply_t> p(
        xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, w, atom("XdndAware"), XCB_ATOM_ATOM, 0, 1), nullptr));
    if (!p || p->type != XCB_ATOM_ATOM || xcb_get_property_value_length(p.get()) < 4) return 0;
    std::uint32_t v;
    std::memcpy(&v, xcb_get_property_value(p.get()), 4);
    // An aware window that states 0 is reported as 1, to keep it apart from one without the
    // property; targetAt() still finds it too old.
    return std::max<std::uint32_t>(v, 1);
  }

  // The XdndAware window under the pointer with its version, or none. The first such window
  // from the top takes the drag, as any source does, unless one of our own windows lies below it
  // under the pointer: a plug-in's editor inside a host's window, whose top-level is the host's
  // and answers for the host's own widgets only.
  std::pair<xcb_window_t, std::uint32_t> targetAt(int x, int y) {
    // The answer if no own window turns up further down.
    std::pair<xcb_window_t, std::uint32_t> outer{XCB_WINDOW_NONE, 0};
    bool outerSeen = false;
    xcb_window_t w = topLevelAt(x, y);
    // Goes one child deeper each round until no child contains the point; the bound ends the walk
    // on very deep nesting.
    for (int depth = 0; depth < 64 && w != XCB_WINDOW_NONE; ++depth) {
      if (const std::uint32_t v = awareVersion(w)) {
        const bool usable = v >= 3;  // older ones are too old for us
        if (usable && isOwnWindow(w)) return {w, std::min(kVersion, v)};
        // The first aware window settles the outer answer even when it is too old: the result is
        // then none, not some foreign window deeper inside. A target announcing version 4 is
        // spoken to in 4, the smaller of 4 and 5.
        if (!outerSeen) outer = usable ? std::pair{w, std::min(kVersion, v)} : std::pair{xcb_window_t(XCB_WINDOW_NONE), 0u};
        outerSeen = true;
      }
      Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
          m_conn, xcb_translate_coordinates(m_conn, m_root, w, std::int16_t(x), std::int16_t(y)), nullptr));
      w = r ? r->child : xcb_window_t(XCB_WINDOW_NONE);
    }
    return outer;
  }

  // Called for motion, for key presses and once at the start; brings image, proposed action and
  // target up to date, then reports the position.
  void moved(int x, int y, std::uint16_t state, xcb_timestamp_t time) {
    m_x = x;
    m_y = y;
    moveImage();
    m_proposed = proposedAction(m_allowed, state & XCB_MOD_MASK_CONTROL, state & XCB_MOD_MASK_SHIFT);
    auto [target, version] = targetAt(x, y);
    // The order matters: leave() writes to the old m_target, and enter() needs the new target and
    // version in place.
    if (target != m_target) {
      leave();
      m_target = target;
      m_version = version;
      if (m_target) enter();
    }
    if (!m_target) return;
    m_time = time;
    // One position at a time may be unanswered. Three moves during the wait only set the flag, and
    // status() then sends a single position with the latest coordinates.
    if (m_waitingStatus) {
      m_positionPending = true;
      return;
    }
    position();
  }

  // Each message carries our window in its first word, which is how the target knows its source;
  // m_target must be set.
  void send(xcb_atom_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3, std::uint32_t d4) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = m_target;
    m.type = type;
    m.data.data32[0] = m_window;
    m.data.data32[1] = d1;
    m.data.data32[2] = d2;
    m.data.data32[3] = d3;
    m.data.data32[4] = d4;
    // An event is 32 bytes on the wire, and xcb reads that many from the buffer. With an empty
    // event mask the server delivers it to the client that created the target window.
    char wire[32] = {};
    std::memcpy(wire, &m, std::min(sizeof m, sizeof wire));
    xcb_send_event(m_conn, 0, m_target, XCB_EVENT_MASK_NO_EVENT, wire);
  }

  void enter() {
    std::vector<std::string> formats;
    // The number is an upper bound on how many format names are taken.
    m_object->enumFormats()->next(1u << 16, formats);
    std::vector<xcb_atom_t> types;
    for (const std::string& f : formats)
      if (xcb_atom_t a = atom(f); a != XCB_ATOM_NONE) types.push_back(a);
    // Written before the message goes out, because a target told of more than three types reads
    // the full list from this property.
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                        std::uint32_t(types.size()), types.data());
    // Fills up to three entries so that the message below can index them; the property above keeps
    // the true count.
    types.resize(std::max<std::size_t>(types.size(), 3), XCB_ATOM_NONE);
    // The version sits in the top byte and bit 0 says there are more than three types: version 5
    // with four types gives 0x05000001.
    send(atom("XdndEnter"), (m_version << 24) | (types.size() > 3 ? 1u : 0u), types[0], types[1], types[2]);
    // Answers from the previous target must not count for this one.
    m_accepted = false;
    m_statusAction = Transfer::None;
    m_waitingStatus = false;
    m_positionPending = false;
  }

  void position() {
    // Both coordinates share a word: x 300 and y 200 make 0x012c00c8. Narrowing y to 16 bits keeps
    // a negative one from spilling into the half that holds x.
    send(atom("XdndPosition"), 0, (std::uint32_t(m_x) << 16) | std::uint16_t(m_y), m_time,
         actionAtom(m_proposed));
    m_waitingStatus = true;
    m_positionPending = false;
  }

  // Does nothing without a target, so callers need not check. m_target is cleared last because
  // send() addresses it.
  void leave() {
    if (!m_target) return;
    send(atom("XdndLeave"), 0, 0, 0, 0);
    // A round trip, so that the leave is out before a disconnect that may follow.
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    m_target = XCB_WINDOW_NONE;
  }

  void status(const xcb_client_message_event_t& m) {
    // A late reply from a window already left is dropped here, since its sender is no longer
    // m_target.
    if (m.type != atom("XdndStatus") || !m_target || m.data.data32[0] != m_target) return;
    m_waitingStatus = false;
    m_accepted = m.data.data32[1] & 1;
    m_statusAction = m_accepted ? actionOf(m.data.data32[4]) : Transfer::None;
    // Sends what moved() held back, which sets m_waitingStatus again; drop() therefore goes on
    // waiting until the final position is answered.
    if (m_positionPending) position();
  }

  Transfer drop(xcb_timestamp_t time) {
    if (!m_target) return Transfer::None;
    // One deadline covers both waits, the one for the status and the one for the finish.
    const auto until = Clock::now() + kDropFinishWait;
    // The answer to the last position decides whether there is a drop at all.
    while (m_waitingStatus)
      if (!next(until)) {
        leave();
        return Transfer::None;
      }
    if (!m_accepted) {
      leave();
      return Transfer::None;
    }
    // The gesture is over: a target that asks the user something (our own editor's dialogs,
    // run while this waits for the finish) must get the pointer and the keyboard.
    xcb_ungrab_pointer(m_conn, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(m_conn, XCB_CURRENT_TIME);
    // The target now fetches the data through the selection, which next() serves during the wait
    // below.
    send(atom("XdndDrop"), 0, time, 0, 0);
    xcb_flush(m_conn);
    const xcb_atom_t finished = atom("XdndFinished");
    for (;;) {
      Reply<xcb_generic_event_t> ev = next(until);
      if (!ev) return Transfer::None;
      if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
      const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(*ev);
      if (m.type != finished || m.data.data32[0] != m_target) continue;
      // Before version 5 the finish message carries no result, so the action from the last status
      // stands.
      if (m_version < 5) return m_statusAction;
      // Bit 0 reports success and the next word the action performed; one the source did not allow
      // counts as None.
      return (m.data.data32[1] & 1) ? actionOf(m.data.data32[2]) : Transfer::None;
    }
  }

  // The next event until the time is up (max: no limit); selection requests and status messages
  // are handled, and so is the run loop's work.
  Reply<xcb_generic_event_t> next(Clock::time_point until) {
    while (m_conn && !xcb_connection_has_error(m_conn)) {
      // Requests sit in xcb's buffer until flushed; sleeping in poll() with some unsent could mean
      // waiting for an answer to a question never asked.
      xcb_flush(m_conn);
      if (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) {
        Reply<xcb_generic_event_t> ev(e);
        const int type = ev->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) serve(reinterpret_cast<const xcb_selection_request_event_t&>(*ev));
        else if (type == XCB_CLIENT_MESSAGE &&
                 reinterpret_cast<const xcb_client_message_event_t&>(*ev).type == atom("XdndStatus"))
          status(reinterpret_cast<const xcb_client_message_event_t&>(*ev));
        else return ev;
        continue;
      }
      int wait = -1;
      // The remaining time is recomputed each round, so handled events do not extend the deadline.
      // It is cut to whole milliseconds: with 0.4 ms left it counts as over.
      if (until != Clock::time_point::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return nullptr;
        wait = int(std::min<long long>(left, 1 << 30));
      }
      // Our own windows keep running meanwhile: their drop target answers on the loop's side,
      // also to messages a round trip on their connection has read already.
      RunLoop& loop = RunLoop::instance();
      if (loop.holding()) {
        loop.dispatch();
        continue;
      }
      pollfd p[2] = {{xcb_get_file_descriptor(m_conn), POLLIN, 0}, {loop.fd(), POLLIN, 0}};
      // Only the loop's descriptor is looked at; our own events are picked up at the top of the
      // next round, as are a timeout and an interrupted poll.
      if (::poll(p, 2, wait) > 0 && p[1].revents) loop.dispatch();
    }
    // Reached only when the connection is gone; callers treat it like an expired deadline.
    return nullptr;
  }

  // A process-local format goes to our own drop targets only.
  static bool servedTo(xcb_window_t requestor, const std::string& format) {
    return DataFlavour::registry().servedOutside(format) || isOwnWindow(requestor);
  }

  void serve(const xcb_selection_request_event_t& req) {
    // Older clients may leave the property out; by the selection convention the target's atom then
    // names it.
    const xcb_atom_t property = req.property != XCB_ATOM_NONE ? req.property : req.target;
    bool ok = false;
    if (req.owner == m_window && req.selection == m_selection && m_object) {
      if (req.target == atom("TARGETS")) {
        std::vector<xcb_atom_t> list{atom("TARGETS")};
        std::vector<std::string> formats;
        m_object->enumFormats()->next(1u << 16, formats);
        // The same test guards the data below, so the list does not offer a format that would then
        // be refused to this requestor.
        for (const std::string& f : formats)
          if (servedTo(req.requestor, f))
            if (xcb_atom_t a = atom(f); a != XCB_ATOM_NONE) list.push_back(a);
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32,
                            std::uint32_t(list.size()), list.data());
        ok = true;
      } else if (auto it = m_names.find(req.target); it != m_names.end()) {
        DataFlavour::Bytes bytes;
        // Drops are read in one piece: the data must fit in one request.
        const std::size_t cap = std::size_t(xcb_get_maximum_request_length(m_conn)) * 4 - 1024;
        // The requestor is checked first, so a refused one causes no conversion of the data.
        if (servedTo(req.requestor, it->second) && m_object->getData(it->second, bytes) == DataResult::Ok &&
            bytes.size() <= cap) {
          xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, req.requestor, property, req.target, 8,
                              std::uint32_t(bytes.size()), bytes.data());
          ok = true;
        }
      }
    }
    // Every request gets an answer; None tells the requestor that it was refused, so it need not
    // wait for data.
    answerSelectionRequest(m_conn, req, ok ? property : xcb_atom_t(XCB_ATOM_NONE));
  }

  xcb_atom_t actionAtom(Transfer t) {
    switch (t) {
    case Transfer::Copy: return atom("XdndActionCopy");
    case Transfer::Move: return atom("XdndActionMove");
    case Transfer::Link: return atom("XdndActionLink");
    case Transfer::None: break;
    }
    return XCB_ATOM_NONE;
  }

  // Atoms other than the three known actions give None, and so does a known one outside m_allowed,
  // so a target cannot report an action the source ruled out.
  Transfer actionOf(xcb_atom_t a) {
    for (Transfer t : {Transfer::Copy, Transfer::Move, Transfer::Link})
      if (a == actionAtom(t)) return allows(m_allowed, t) ? t : Transfer::None;
    return Transfer::None;
  }

  // The first use of a name costs a round trip, later ones a lookup. A failure is not stored, so
  // the next call asks again.
  xcb_atom_t atom(std::string_view name) {
    if (auto it = m_atoms.find(std::string(name)); it != m_atoms.end()) return it->second;
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, std::uint16_t(name.size()), name.data()), nullptr));
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (a != XCB_ATOM_NONE) {
      m_atoms.emplace(std::string(name), a);
      m_names.emplace(a, std::string(name));
    }
    return a;
  }

  bool connect() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
      // xcb_connect returns an object even on failure, and that too must be released.
      if (c) xcb_disconnect(c);
      return false;
    }
    m_conn = c;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Screens come as a list without random access, so the default one is reached by stepping.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    m_screen = it.data;
    m_root = it.data->root;
    m_window = xcb_generate_id(c);
    const std::uint32_t values[] = {1};
    // This window is never mapped: it exists to own the selection, hold the type and action lists
    // and receive the target's messages.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    // Atom numbers belong to the server, so none are carried over to a new connection.
    m_atoms.clear();
    m_names.clear();
    m_selection = atom("XdndSelection");
    // A drag that ended in drop() can leave its target set.
    m_target = XCB_WINDOW_NONE;
    m_escape = escapeKey();
    return true;
  }

  xcb_keycode_t escapeKey() {
    const xcb_setup_t* s = xcb_get_setup(m_conn);
    // Both ends count: keycodes 8 to 255 are 248 keys.
    const int count = s->max_keycode - s->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(
        m_conn, xcb_get_keyboard_mapping(m_conn, s->min_keycode, std::uint8_t(count)), nullptr));
    // Returning 0 means that no key cancels the drag, and also keeps the division below from
    // dividing by zero.
    if (!r || r->keysyms_per_keycode == 0) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
    const int n = xcb_get_keyboard_mapping_keysyms_length(r.get());
    // The table is flat, with a fixed number of keysyms for each key. With 7 per key and a lowest
    // keycode of 8, index 7 is the first entry of keycode 9.
    for (int i = 0; i < n; ++i)
      if (syms[i] == kEscape) return xcb_keycode_t(s->min_keycode + i / r->keysyms_per_keycode);
    return 0;
  }

  void close() noexcept {
    if (!m_conn) return;
    xcb_disconnect(m_conn);
    m_conn = nullptr;
    m_window = m_image = XCB_WINDOW_NONE;
    m_imageShown = false;
  }

  xcb_connection_t* m_conn = nullptr;
  // Points into the connection's setup data, so it is valid only until close().
  xcb_screen_t* m_screen = nullptr;
  xcb_window_t m_root = XCB_WINDOW_NONE, m_window = XCB_WINDOW_NONE, m_target = XCB_WINDOW_NONE;
  xcb_window_t m_image = XCB_WINDOW_NONE;  // the drag image, or none
  bool m_imageShown = false;
  int m_hotX = 0, m_hotY = 0;  // the image's point under the pointer, device pixels
  std::uint32_t m_version = 0;
  xcb_atom_t m_selection = XCB_ATOM_NONE;
  xcb_keycode_t m_escape = 0;
  std::shared_ptr<WinDataObject> m_object;
  // Limits both what is proposed and what actionOf() accepts back.
  TransferSet m_allowed = 0;
  Transfer m_proposed = Transfer::None, m_statusAction = Transfer::None;
  // The waiting flag is set by position() and cleared by an answer or a new target; the pending
  // flag has meaning only while it is set.
  bool m_accepted = false, m_waitingStatus = false, m_positionPending = false;
  int m_x = 0, m_y = 0;
  xcb_timestamp_t m_time = XCB_CURRENT_TIME;
  std::unordered_map<std::string, xcb_atom_t> m_atoms;
  // The way back from atom to name, filled together with m_atoms; serve() uses it to find the
  // format a requestor asks for.
  std::unordered_map<xcb_atom_t, std::string> m_names;
};

} // namespace

const LocalDrag& localDrag() noexcept { return g_localDrag; }

void installDragSource() {
  // Built on the first call and kept until the process ends, so the installed pointer stays valid
  // and repeated calls install the same object.
  static XdndSource source;
  DragSupport::install(&source);
}

} // namespace KVUi::X11

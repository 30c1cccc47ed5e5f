#include "platform/xcb/clipboard.h"

#include "platform/xcb/eventqueue.h"
#include "transfer/clipboard_platform.h"

#include <kvui/loop/runloop.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <poll.h>

namespace KVUi::X11 {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = DataFlavour::Bytes;

// Other programs' data is capped: a hostile owner cannot make us hold more than this.
constexpr std::size_t kMaxTransfer = std::size_t(64) << 20;
constexpr std::chrono::milliseconds kAnswerWait{1000};
constexpr std::chrono::milliseconds kManagerWait{2000};
// A requestor that stops taking INCR chunks is forgotten after this.
constexpr std::chrono::seconds kIncrAbandon{10};

// What a clipboard manager keeps when we go: the standard text and list formats.
bool isPlainFormat(std::string_view f) {
  return f == "UTF8_STRING" || f == "text/plain;charset=utf-8" || f == "text/html" || f == "text/uri-list";
}

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class X11Clipboard final : public detail::ClipboardPlatform {
public:
  void own(const std::shared_ptr<WinDataObject>& object) override {
    if (!connect()) return;  // without a display the clipboard stays this process's own
    m_object = object;
    m_incr.clear();
    m_ownedAt = serverTime();
    xcb_set_selection_owner(m_conn, m_window, m_clipboard, m_ownedAt);
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_clipboard), nullptr));
    if (!r || r->owner != m_window) m_object.reset();
    xcb_flush(m_conn);
  }

  void disown() override {
    if (!m_conn) return;
    if (m_object) {
      Reply<xcb_get_selection_owner_reply_t> r(
          xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_clipboard), nullptr));
      if (r && r->owner == m_window) xcb_set_selection_owner(m_conn, XCB_WINDOW_NONE, m_clipboard, m_ownedAt);
    }
    m_object.reset();
    m_incr.clear();
    close();
  }

  std::shared_ptr<const DataObject> foreignContents() override;

  void handToManager(const WinDataObject& object) override {
    if (!m_conn || !m_object) return;
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, atom("CLIPBOARD_MANAGER")), nullptr));
    if (!r || r->owner == XCB_WINDOW_NONE) return;
    std::vector<xcb_atom_t> targets;
    std::vector<std::string> formats;
    object.enumFormats()->next(1u << 16, formats);
    for (const std::string& f : formats)
      if (isPlainFormat(f)) targets.push_back(atom(f));
    if (targets.empty()) return;
    const xcb_atom_t property = atom("KVUI_SAVE"), save = atom("SAVE_TARGETS");
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, property, XCB_ATOM_ATOM, 32,
                        std::uint32_t(targets.size()), targets.data());
    xcb_convert_selection(m_conn, m_window, atom("CLIPBOARD_MANAGER"), save, property, m_ownedAt);
    xcb_flush(m_conn);
    // The manager reads the targets from us meanwhile; we serve only the plain ones.
    m_plainOnly = true;
    waitFor(
        [&](const xcb_generic_event_t& ev) {
          if ((ev.response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
          const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(ev);
          return n.requestor == m_window && n.target == save;
        },
        kManagerWait);
    m_plainOnly = false;
  }

  // Another owner's bytes of one target into out; false when it did not deliver them in time,
  // in the expected format (8 or 32 bits) or within the cap.
  bool read(xcb_window_t owner, xcb_atom_t target, int format, Bytes& out) {
    out.clear();
    if (!connect()) return false;
    Reply<xcb_get_selection_owner_reply_t> o(
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_clipboard), nullptr));
    if (!o || o->owner != owner) return false;
    xcb_delete_property(m_conn, m_window, m_property);
    xcb_convert_selection(m_conn, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
    xcb_flush(m_conn);
    Reply<xcb_generic_event_t> ev = waitFor(
        [&](const xcb_generic_event_t& e) {
          if ((e.response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
          const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
          return n.requestor == m_window && n.selection == m_clipboard && n.target == target;
        },
        kAnswerWait);
    if (!ev) return false;
    const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(*ev);
    if (n.property != m_property) return false;  // refused (None), or written elsewhere
    xcb_atom_t type = XCB_ATOM_NONE;
    if (!takeProperty(format, out, &type, true)) return false;
    if (type != m_incrAtom) return true;
    // INCR: every deletion of the property asks for the next chunk; an empty one ends it.
    out.clear();
    for (;;) {
      Reply<xcb_generic_event_t> more = waitFor(
          [&](const xcb_generic_event_t& e) {
            if ((e.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
            const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
            return p.window == m_window && p.atom == m_property && p.state == XCB_PROPERTY_NEW_VALUE;
          },
          kAnswerWait);
      if (!more) return false;  // the owner died or stalled
      Bytes chunk;
      if (!takeProperty(format, chunk, &type, false)) return false;
      if (chunk.empty()) return true;
      if (out.size() + chunk.size() > kMaxTransfer) {
        xcb_delete_property(m_conn, m_window, m_property);
        return false;
      }
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
  }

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

  std::string atomName(xcb_atom_t a) {
    if (auto it = m_names.find(a); it != m_names.end()) return it->second;
    Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(m_conn, xcb_get_atom_name(m_conn, a), nullptr));
    if (!r) return {};
    std::string name(xcb_get_atom_name_name(r.get()), std::size_t(xcb_get_atom_name_name_length(r.get())));
    m_atoms.emplace(name, a);
    m_names.emplace(a, name);
    return name;
  }

  xcb_atom_t targetsAtom() const noexcept { return m_targets; }

private:
  struct Outgoing {
    xcb_window_t requestor;
    xcb_atom_t property, type;
    Bytes data;
    std::size_t offset = 0;
    Clock::time_point started;
  };

  bool connect() {
    if (m_conn) {
      if (!xcb_connection_has_error(m_conn)) return true;
      broken();
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
      if (c) xcb_disconnect(c);
      return false;
    }
    m_conn = c;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    m_window = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    m_atoms.clear();
    m_names.clear();
    m_clipboard = atom("CLIPBOARD");
    m_targets = atom("TARGETS");
    m_timestamp = atom("TIMESTAMP");
    m_multiple = atom("MULTIPLE");
    m_incrAtom = atom("INCR");
    m_property = atom("KVUI_CLIPBOARD");
    m_timeProperty = atom("KVUI_TIME");
    // Larger answers go in INCR chunks; a chunk stays well inside one request.
    m_chunk = std::min<std::size_t>(std::size_t(1) << 18, std::size_t(xcb_get_maximum_request_length(c)) * 4 - 1024);
    m_source = RunLoop::instance().addSource(
        xcb_get_file_descriptor(c), [this] { drain(); }, [this] { return m_conn && m_queue.queued(m_conn); });
    xcb_flush(c);
    return true;
  }

  void close() noexcept {
    if (!m_conn) return;
    if (m_source >= 0) RunLoop::instance().removeSource(m_source);
    m_source = -1;
    m_queue.clear();
    xcb_disconnect(m_conn);
    m_conn = nullptr;
    m_window = XCB_WINDOW_NONE;
  }

  // The server went away: whatever we owned is gone with it.
  void broken() noexcept {
    const bool owned = m_object != nullptr;
    m_object.reset();
    m_incr.clear();
    close();
    if (owned) detail::clipboardOwnershipLost();
  }

  void drain() {
    if (!m_conn) return;
    while (m_conn) {
      Reply<xcb_generic_event_t> ev(m_queue.poll(m_conn));
      if (!ev) break;
      handle(*ev);
    }
    if (m_conn && xcb_connection_has_error(m_conn)) return broken();
    if (m_conn) xcb_flush(m_conn);
  }

  // Runs our connection's events until one matches or the time is up; the others are handled.
  Reply<xcb_generic_event_t> waitFor(const std::function<bool(const xcb_generic_event_t&)>& match,
                                     std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    while (m_conn) {
      while (xcb_generic_event_t* e = m_queue.poll(m_conn)) {
        Reply<xcb_generic_event_t> ev(e);
        if (match(*ev)) return ev;
        handle(*ev);
        if (!m_conn) return nullptr;
      }
      if (xcb_connection_has_error(m_conn)) {
        broken();
        return nullptr;
      }
      xcb_flush(m_conn);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return nullptr;
      pollfd p{xcb_get_file_descriptor(m_conn), POLLIN, 0};
      ::poll(&p, 1, int(left));
    }
    return nullptr;
  }

  // A fresh server time: the notice of an empty append to our own window's property.
  xcb_timestamp_t serverTime() {
    xcb_change_property(m_conn, XCB_PROP_MODE_APPEND, m_window, m_timeProperty, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_conn);
    Reply<xcb_generic_event_t> ev = waitFor(
        [&](const xcb_generic_event_t& e) {
          if ((e.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
          const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
          return p.window == m_window && p.atom == m_timeProperty;
        },
        kAnswerWait);
    return ev ? reinterpret_cast<const xcb_property_notify_event_t&>(*ev).time : xcb_timestamp_t(XCB_CURRENT_TIME);
  }

  // Reads (and deletes) our property; false on a wrong format or more than the cap.
  bool takeProperty(int format, Bytes& out, xcb_atom_t* type, bool allowIncr) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                 std::uint32_t(kMaxTransfer / 4 + 1)),
        nullptr));
    if (!r) return false;
    *type = r->type;
    if (r->type == m_incrAtom) {
      // The size it announces is only a hint; the chunks are counted as they come.
      return allowIncr && r->format == 32;
    }
    if (r->bytes_after != 0) {
      xcb_delete_property(m_conn, m_window, m_property);
      return false;
    }
    const int length = xcb_get_property_value_length(r.get());
    if (length == 0 && r->type == XCB_ATOM_NONE) return !allowIncr;  // an INCR's end may come typeless
    if (r->format != format || length < 0 || std::size_t(length) > kMaxTransfer) return false;
    const auto* d = static_cast<const std::uint8_t*>(xcb_get_property_value(r.get()));
    out.assign(d, d + length);
    return true;
  }

  void handle(const xcb_generic_event_t& ev) {
    switch (ev.response_type & 0x7f) {
    case XCB_SELECTION_REQUEST: serve(reinterpret_cast<const xcb_selection_request_event_t&>(ev)); break;
    case XCB_SELECTION_CLEAR: {
      const auto& c = reinterpret_cast<const xcb_selection_clear_event_t&>(ev);
      if (c.owner == m_window && c.selection == m_clipboard && m_object) {
        m_object.reset();
        m_incr.clear();
        detail::clipboardOwnershipLost();
      }
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      if (p.state == XCB_PROPERTY_DELETE) nextChunk(p.window, p.atom);
      break;
    }
    default: break;
    }
  }

  void serve(const xcb_selection_request_event_t& req) {
    const auto now = Clock::now();
    std::erase_if(m_incr, [&](const Outgoing& o) { return now - o.started > kIncrAbandon; });
    // Obsolete requestors name no property: the target is the property then.
    const xcb_atom_t property = req.property != XCB_ATOM_NONE ? req.property : req.target;
    bool ok = false;
    const bool ours = m_object && req.owner == m_window && req.selection == m_clipboard &&
                      (req.time == XCB_CURRENT_TIME || req.time >= m_ownedAt);
    if (ours && req.target == m_targets) {
      std::vector<xcb_atom_t> list{m_targets, m_timestamp};
      std::vector<std::string> formats;
      m_object->enumFormats()->next(1u << 16, formats);
      // Every requestor is another process: ours read the object without the server.
      const auto& registry = DataFlavour::registry();
      for (const std::string& f : formats)
        if ((!m_plainOnly || isPlainFormat(f)) && registry.servedOutside(f))
          if (xcb_atom_t a = atom(f); a != XCB_ATOM_NONE) list.push_back(a);
      xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32,
                          std::uint32_t(list.size()), list.data());
      ok = true;
    } else if (ours && req.target == m_timestamp) {
      xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_INTEGER, 32, 1, &m_ownedAt);
      ok = true;
    } else if (ours && req.target != m_multiple) {
      const std::string format = atomName(req.target);
      Bytes bytes;
      if (!format.empty() && (!m_plainOnly || isPlainFormat(format)) && DataFlavour::registry().servedOutside(format) &&
          m_object->getData(format, bytes) == DataResult::Ok) {
        if (bytes.size() > m_chunk) {
          const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(m_conn, req.requestor, XCB_CW_EVENT_MASK, &mask);
          const std::uint32_t size = std::uint32_t(std::min<std::size_t>(bytes.size(), 0xffffffffu));
          xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, req.requestor, property, m_incrAtom, 32, 1, &size);
          m_incr.push_back({req.requestor, property, req.target, std::move(bytes), 0, now});
        } else {
          xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, req.requestor, property, req.target, 8,
                              std::uint32_t(bytes.size()), bytes.data());
        }
        ok = true;
      }
    }
    answerSelectionRequest(m_conn, req, ok ? property : xcb_atom_t(XCB_ATOM_NONE));
  }

  // The requestor took the last chunk: the next one, or the empty one that ends the transfer.
  void nextChunk(xcb_window_t requestor, xcb_atom_t property) {
    auto it = std::find_if(m_incr.begin(), m_incr.end(),
                           [&](const Outgoing& o) { return o.requestor == requestor && o.property == property; });
    if (it == m_incr.end()) return;
    const std::size_t n = std::min(m_chunk, it->data.size() - it->offset);
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, requestor, property, it->type, 8, std::uint32_t(n),
                        it->data.data() + it->offset);
    it->offset += n;
    it->started = Clock::now();
    if (n == 0) {
      const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(m_conn, requestor, XCB_CW_EVENT_MASK, &none);
      m_incr.erase(it);
    }
    xcb_flush(m_conn);
  }

  xcb_connection_t* m_conn = nullptr;
  EventQueue m_queue;
  xcb_window_t m_window = XCB_WINDOW_NONE;
  int m_source = -1;
  std::shared_ptr<WinDataObject> m_object;
  xcb_timestamp_t m_ownedAt = XCB_CURRENT_TIME;
  bool m_plainOnly = false;
  std::size_t m_chunk = 1 << 16;
  std::vector<Outgoing> m_incr;
  std::unordered_map<std::string, xcb_atom_t> m_atoms;
  std::unordered_map<xcb_atom_t, std::string> m_names;
  xcb_atom_t m_clipboard = 0, m_targets = 0, m_timestamp = 0, m_multiple = 0, m_incrAtom = 0, m_property = 0,
             m_timeProperty = 0;
};

// Never destroyed: flavour destructors reach the clipboard while statics go away.
X11Clipboard& clipboard() {
  static X11Clipboard* c = new X11Clipboard;
  return *c;
}

// Another owner's clipboard: the targets asked once, each one's bytes on demand.
class ForeignObject final : public DataObject {
public:
  ForeignObject(xcb_window_t owner, std::vector<std::string> formats) : m_owner(owner), m_formats(std::move(formats)) {}

  DataResult getData(std::string_view format, Bytes& out) const override {
    if (queryGetData(format) != DataResult::Ok) return DataResult::BadFormat;
    X11Clipboard& c = clipboard();
    return c.read(m_owner, c.atom(format), 8, out) ? DataResult::Ok : DataResult::Unexpected;
  }
  DataResult queryGetData(std::string_view format) const override {
    return std::find(m_formats.begin(), m_formats.end(), format) != m_formats.end() ? DataResult::Ok
                                                                                    : DataResult::BadFormat;
  }

private:
  xcb_window_t m_owner;
  std::vector<std::string> m_formats;
};

std::shared_ptr<const DataObject> X11Clipboard::foreignContents() {
  if (!connect()) return nullptr;
  Reply<xcb_get_selection_owner_reply_t> o(
      xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_clipboard), nullptr));
  if (!o || o->owner == XCB_WINDOW_NONE) return nullptr;
  if (o->owner == m_window && m_object) return m_object;
  Bytes list;
  std::vector<std::string> formats;
  if (read(o->owner, m_targets, 32, list))
    for (std::size_t i = 0; i + 4 <= list.size(); i += 4) {
      xcb_atom_t a;
      std::memcpy(&a, list.data() + i, 4);
      if (a == m_targets || a == m_timestamp || a == m_multiple || a == XCB_ATOM_NONE) continue;
      std::string name = atomName(a);
      if (!name.empty() && std::find(formats.begin(), formats.end(), name) == formats.end())
        formats.push_back(std::move(name));
    }
  return std::make_shared<ForeignObject>(o->owner, std::move(formats));
}

} // namespace

void installClipboard() { detail::setClipboardPlatform(&clipboard()); }

void answerSelectionRequest(xcb_connection_t* c, const xcb_selection_request_event_t& req, xcb_atom_t property) {
  xcb_selection_notify_event_t n{};
  n.response_type = XCB_SELECTION_NOTIFY;
  n.time = req.time;
  n.requestor = req.requestor;
  n.selection = req.selection;
  n.target = req.target;
  n.property = property;
  // The event record is 32 bytes on the wire.
  char wire[32] = {};
  std::memcpy(wire, &n, std::min(sizeof n, sizeof wire));
  xcb_send_event(c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, wire);
  xcb_flush(c);
}

} // namespace KVUi::X11

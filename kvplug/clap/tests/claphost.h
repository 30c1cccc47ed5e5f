// A CLAP host of our own for the tests: loads a module with dlopen and drives it only through
// the binary interface, with host extensions that record what the plug-in asks of them.
#pragma once

#include <kvplug/clap/abi.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KVTest::Clap {

using namespace KVPlug::CLAP;

// Owns the entry point's init and deinit pair. The entry and factory pointers lead into the loaded
// library, so they are to be used only while this object lives.
class Module {
public:
  explicit Module(const char* path) {
    // RTLD_NOW resolves the module's functions at once, so a missing symbol fails here with
    // dlerror's text and not in the middle of a test. RTLD_LOCAL keeps the module's symbols from
    // being used to resolve those of libraries loaded later.
    m_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) throw std::runtime_error(dlerror());
    m_entry = static_cast<const clap_plugin_entry_t*>(dlsym(m_handle, "clap_entry"));
    if (!m_entry) throw std::runtime_error("no clap_entry");
    m_entry->init(path);
  }
  // Left loaded, as hosts leave modules: what its statics hold stays reachable at exit.
  ~Module() { m_entry->deinit(); }
  const clap_plugin_entry_t& entry() const { return *m_entry; }
  const clap_plugin_factory_t* factory() const {
    return static_cast<const clap_plugin_factory_t*>(m_entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  }

private:
  void* m_handle = nullptr;
  const clap_plugin_entry_t* m_entry = nullptr;
};

inline Module& module() {
  // A function-local static: the module is loaded and initialised on the first call, shared by the
  // tests of this process, and deinitialised at exit. If the constructor throws, the next call
  // tries again.
  static Module m(KV_CLAP_TEST_MODULE);
  return m;
}

// The host and its extensions; each records the calls it got.
struct Host {
  clap_host_t clap{};
  clap_host_params_t params{};
  clap_host_gui_t gui{};
  clap_host_timer_support_t timerSupport{};
  clap_host_posix_fd_support_t fdSupport{};
  clap_host_thread_check_t threadCheck{};
  clap_host_log_t log{};
  // Switches for the extensions get_extension hands out. A test sets them before the plug-in is
  // created, as a plug-in may ask once and keep the answer. Thread check has no switch and is
  // offered throughout.
  bool offerParams = true, offerGui = true, offerTimers = true, offerFds = true, offerLog = true;
  // What the plug-in told the host's log: severity, message.
  std::vector<std::pair<clap_log_severity, std::string>> logged;

  int flushRequests = 0, restarts = 0;
  std::vector<std::pair<clap_id, std::uint32_t>> clears;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> resizes;
  // Live registrations: timer id to period, and below, file descriptor to flags. Unregistering
  // erases the entry, so whatever is still here was never given back.
  std::map<clap_id, std::uint32_t> timers;
  std::map<int, std::uint32_t> fds;
  clap_id nextTimer = 1;
  // The thread that constructs the host counts as the main thread unless a test assigns another.
  std::thread::id mainThread = std::this_thread::get_id();
  int wrongThreadCalls = 0;

  // The callbacks are plain function pointers and cannot capture, so each finds its host through
  // host_data, which the constructor points at this object.
  static Host& of(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }
  // A call from the wrong thread is counted and not thrown, because an exception would have to
  // pass through the plug-in's calling code. Tests check the counter at the end.
  void onMain() {
    if (std::this_thread::get_id() != mainThread) ++wrongThreadCalls;
  }

  Host() {
    clap.clap_version = CLAP_VERSION;
    clap.host_data = this;
    clap.name = "KVTestHost";
    clap.vendor = "";
    clap.url = "";
    clap.version = "1";
    clap.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
      Host& self = of(h);
      // The returned tables are members of this Host, so their addresses stay valid as long as it
      // does. A switched-off extension falls through to the null answer, just like an unknown id.
      if (std::strcmp(id, CLAP_EXT_PARAMS) == 0 && self.offerParams) return &self.params;
      if (std::strcmp(id, CLAP_EXT_GUI) == 0 && self.offerGui) return &self.gui;
      if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && self.offerTimers) return &self.timerSupport;
      if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0 && self.offerFds) return &self.fdSupport;
      if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &self.threadCheck;
      if (std::strcmp(id, CLAP_EXT_LOG) == 0 && self.offerLog) return &self.log;
      return nullptr;
    };
    clap.request_restart = [](const clap_host_t* h) { ++of(h).restarts; };
    clap.request_process = [](const clap_host_t*) {};
    clap.request_callback = [](const clap_host_t*) {};
    params.rescan = [](const clap_host_t*, std::uint32_t) {};
    params.clear = [](const clap_host_t* h, clap_id id, std::uint32_t flags) { of(h).clears.push_back({id, flags}); };
    // The interface allows it on the main thread only.
    params.request_flush = [](const clap_host_t* h) {
      of(h).onMain();
      ++of(h).flushRequests;
    };
    gui.resize_hints_changed = [](const clap_host_t*) {};
    gui.request_resize = [](const clap_host_t* h, std::uint32_t w, std::uint32_t hh) {
      of(h).resizes.push_back({w, hh});
      return true;
    };
    gui.request_show = [](const clap_host_t*) { return true; };
    gui.request_hide = [](const clap_host_t*) { return true; };
    gui.closed = [](const clap_host_t*, bool) {};
    timerSupport.register_timer = [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
      Host& self = of(h);
      self.onMain();
      *id = self.nextTimer++;
      self.timers[*id] = period;
      return true;
    };
    // The number of erased entries is the answer: 1 for a known id, 0 and so false for an unknown
    // one or a second unregistration.
    timerSupport.unregister_timer = [](const clap_host_t* h, clap_id id) { return of(h).timers.erase(id) == 1; };
    fdSupport.register_fd = [](const clap_host_t* h, int fd, std::uint32_t flags) {
      of(h).fds[fd] = flags;
      return true;
    };
    fdSupport.modify_fd = [](const clap_host_t* h, int fd, std::uint32_t flags) {
      of(h).fds[fd] = flags;
      return true;
    };
    fdSupport.unregister_fd = [](const clap_host_t* h, int fd) { return of(h).fds.erase(fd) == 1; };
    log.log = [](const clap_host_t* h, clap_log_severity severity, const char* msg) {
      of(h).logged.emplace_back(severity, msg ? msg : "");
    };
    threadCheck.is_main_thread = [](const clap_host_t* h) { return std::this_thread::get_id() == of(h).mainThread; };
    // Any thread other than the main one passes as the audio thread, so a test can process on a
    // thread of its own without registering it.
    threadCheck.is_audio_thread = [](const clap_host_t* h) { return std::this_thread::get_id() != of(h).mainThread; };
  }
  // A copy's host_data would still point at the original, so copying is ruled out.
  Host(const Host&) = delete;
};

// An input event list of events of any kind, kept in their own bytes.
struct Events {
  // One buffer per event, so records of different sizes can sit side by side. Growing the outer
  // vector moves the inner ones without moving their bytes, so event pointers already handed out
  // survive a later add.
  std::vector<std::vector<std::uint8_t>> events;
  clap_input_events_t list{};

  Events() {
    list.ctx = this;
    list.size = [](const clap_input_events_t* l) { return std::uint32_t(static_cast<Events*>(l->ctx)->events.size()); };
    list.get = [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
      auto& e = static_cast<Events*>(l->ctx)->events;
      // An index past the end gives null, so a reader must be ready for that.
      return i < e.size() ? reinterpret_cast<const clap_event_header_t*>(e[i].data()) : nullptr;
    };
  }
  Events(const Events&) = delete;

  // T must be trivially copyable, since its bytes are copied as they are, and must begin with the
  // event header. The list keeps the order of the calls and does not sort by time.
  template <typename T>
  void add(const T& e) {
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &e, sizeof(T));
    events.push_back(std::move(bytes));
  }
  // The type selects note on, off or choke, as these share one record. Channel and key may be -1
  // as wildcards. A space other than 0 makes an event that a reader of core events has to skip.
  void note(std::uint16_t type, std::uint32_t time, int channel, int key, double velocity, std::uint16_t space = 0) {
    clap_event_note_t e{};
    e.header = {sizeof e, time, space, type, 0};
    e.note_id = -1;
    e.channel = std::int16_t(channel);
    e.key = std::int16_t(key);
    e.velocity = velocity;
    add(e);
  }
  void expression(std::int32_t id, std::uint32_t time, int channel, int key, double value) {
    clap_event_note_expression_t e{};
    e.header = {sizeof e, time, 0, CLAP_EVENT_NOTE_EXPRESSION, 0};
    e.expression_id = id;
    e.note_id = -1;
    e.channel = std::int16_t(channel);
    e.key = std::int16_t(key);
    e.value = value;
    add(e);
  }
  void param(clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof e, 0, 0, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = -1;
    // With -1 for note, port, channel and key, the value addresses the parameter as a whole and
    // not a single voice.
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    add(e);
  }
  void paramMod(clap_id id, double amount) {
    clap_event_param_mod_t e{};
    e.header = {sizeof e, 0, 0, CLAP_EVENT_PARAM_MOD, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.amount = amount;
    add(e);
  }
  void midi(std::uint32_t time, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    clap_event_midi_t e{};
    e.header = {sizeof e, time, 0, CLAP_EVENT_MIDI, 0};
    e.data[0] = a;
    e.data[1] = b;
    e.data[2] = c;
    add(e);
  }
};

// An output event list that keeps copies of what it was given.
struct Output {
  std::vector<std::vector<std::uint8_t>> events;
  // When set, try_push answers false and stores nothing, like a host whose list is full.
  bool refuse = false;
  clap_output_events_t list{};

  Output() {
    list.ctx = this;
    list.try_push = [](const clap_output_events_t* l, const clap_event_header_t* h) {
      Output& self = *static_cast<Output*>(l->ctx);
      if (self.refuse) return false;
      const auto* b = reinterpret_cast<const std::uint8_t*>(h);
      // The size in the header decides how many bytes are copied, so a wrong size would show up in
      // the stored event. The copy is needed because the sender may build the event on its stack.
      self.events.emplace_back(b, b + h->size);
      return true;
    };
  }
  Output(const Output&) = delete;
  const clap_event_header_t& at(std::size_t i) const {
    return *reinterpret_cast<const clap_event_header_t*>(events[i].data());
  }
};

struct Block {
  // Starts as an error, so a block that was never processed does not pass for a good one.
  clap_process_status status = CLAP_PROCESS_ERROR;
  std::vector<float> left, right;
  std::vector<std::array<int, 3>> midi;
  std::vector<std::vector<std::uint8_t>> out;
  // The largest absolute sample of left and right, or 0 for an empty block. With samples -0.5 and
  // 0.25 it gives 0.5.
  float peak() const {
    float p = 0;
    for (float x : left) p = std::max(p, std::fabs(x));
    for (float x : right) p = std::max(p, std::fabs(x));
    return p;
  }
};

// A plug-in made by the module's factory and initialised.
struct Instance {
  // Outlives the plug-in: the destructor's body destroys the plug-in before the members go, so the
  // plug-in can still call the host while it shuts down.
  Host host;
  const clap_plugin_t* plugin = nullptr;
  std::int64_t steady = 0;

  explicit Instance(std::function<void(Host&)> setup = {}) {
    // Runs before create_plugin, so the plug-in sees the adjusted host from its first call on.
    if (setup) setup(host);
    const clap_plugin_factory_t* f = module().factory();
    plugin = f->create_plugin(f, &host.clap, f->get_plugin_descriptor(f, 0)->id);
    if (!plugin) throw std::runtime_error("create_plugin failed");
    if (!plugin->init(plugin)) throw std::runtime_error("init failed");
  }
  ~Instance() {
    if (plugin) {
      plugin->deactivate(plugin);
      plugin->destroy(plugin);
    }
  }
  Instance(const Instance&) = delete;
  // Hands the plug-in to the caller, who must then destroy it. The pointer left behind is null, so
  // the destructor skips it. The host stays here, so this Instance has to outlive the plug-in.
  const clap_plugin_t* release() { return std::exchange(plugin, nullptr); }

  template <typename T>
  const T* ext(const char* id) const {
    const auto* e = static_cast<const T*>(plugin->get_extension(plugin, id));
    if (!e) throw std::runtime_error(std::string("no extension ") + id);
    return e;
  }
  void activate(double rate, std::uint32_t maxFrames) {
    if (!plugin->activate(plugin, rate, 1, maxFrames)) throw std::runtime_error("activate failed");
    plugin->start_processing(plugin);
  }

  // One block into two stereo outputs, the plug-in's MIDI output decoded.
  Block process(std::uint32_t frames, Events& in, const clap_event_transport_t* transport = nullptr) {
    Block b;
    std::vector<float> l(frames), r(frames), l2(frames), r2(frames);
    float* main[2] = {l.data(), r.data()};
    // The second bus gets real buffers, but they are discarded: the Block holds the main output
    // only.
    float* aux[2] = {l2.data(), r2.data()};
    clap_audio_buffer_t outs[2]{};
    outs[0].data32 = main;
    outs[0].channel_count = 2;
    outs[1].data32 = aux;
    outs[1].channel_count = 2;
    Output out;
    clap_process_t p{};
    p.steady_time = steady;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_outputs = outs;
    p.audio_outputs_count = 2;
    p.in_events = &in.list;
    p.out_events = &out.list;
    b.status = plugin->process(plugin, &p);
    // Advances by the block's length, so successive blocks form one timeline: three blocks of 64
    // start at 0, 64 and 128.
    steady += frames;
    b.left = std::move(l);
    b.right = std::move(r);
    for (std::size_t i = 0; i < out.events.size(); ++i) {
      const clap_event_header_t& h = out.at(i);
      if (h.type == CLAP_EVENT_MIDI) {
        const auto& m = reinterpret_cast<const clap_event_midi_t&>(h);
        // Only the three data bytes are kept; the time and port remain available in out, which
        // holds each event whole.
        b.midi.push_back({m.data[0], m.data[1], m.data[2]});
      }
    }
    b.out = std::move(out.events);
    return b;
  }
};

// A stream over bytes in memory, optionally failing after some bytes.
struct MemoryStreams {
  std::string bytes;
  std::size_t readAt = 0;
  std::int64_t failReadAfter = -1;   // bytes
  std::int64_t writeLimit = 1 << 30;  // bytes taken per write call
  clap_ostream_t out{};
  clap_istream_t in{};

  MemoryStreams() {
    out.ctx = in.ctx = this;
    out.write = [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
      auto& self = *static_cast<MemoryStreams*>(s->ctx);
      // May take less than offered, so a writer has to loop: with a limit of 4, ten bytes go in as
      // 4, 4 and 2.
      const auto n = std::min<std::uint64_t>(size, std::uint64_t(self.writeLimit));
      self.bytes.append(static_cast<const char*>(data), n);
      return std::int64_t(n);
    };
    in.read = [](const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t {
      auto& self = *static_cast<MemoryStreams*>(s->ctx);
      // Tested before a read and not within it. With a mark of 10, a first read of 16 still
      // delivers up to 16 bytes, and the next call returns -1.
      if (self.failReadAfter >= 0 && std::int64_t(self.readAt) >= self.failReadAfter) return -1;
      // Once the bytes are used up this is 0, which is how a stream reports its end.
      const auto n = std::min<std::uint64_t>(size, self.bytes.size() - self.readAt);
      std::memcpy(data, self.bytes.data() + self.readAt, n);
      self.readAt += n;
      return std::int64_t(n);
    };
  }
  MemoryStreams(const MemoryStreams&) = delete;
};

} // namespace KVTest::Clap

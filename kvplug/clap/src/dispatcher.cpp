// The factory and the plug-in object's lifecycle: descriptors built once from the plug-in core's
// list, the clap_plugin callbacks, and the calls from the core towards the host.
#include <kvplug/clap/dispatcher.h>

#include <kvlib/log/logger.h>

#include "guard.h"

#include <kvplug/core/registry.h>

#include <kvui/loop/runloop.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace KVPlug::CLAP {

// Publishes the module's plug-in classes to a CLAP host and carries each instance from creation to
// destruction. The descriptor table is built on first use from the core's class list; createPlugin
// matches an id against that list and wraps the new core object in a dispatcher, whose own
// clap_plugin record goes to the host. The callbacks find the dispatcher again through
// plugin_data. init must run before edits, log lines or resize requests get through, since it
// fetches the host records they test. Parameter edits go into a fixed ring, and the host is then
// asked to flush.
KVLib::Logger& clapLog() {
  static KVLib::Logger log("clap");
  return log;
}

namespace {

// CLAP feature lists end in a null pointer. Being static, both arrays outlive the descriptors that
// point at them.
const char* const instrumentFeatures[] = {"instrument", nullptr};
const char* const effectFeatures[] = {"audio-effect", nullptr};

// Gives an empty string, not null, for a class without a product. The pointer leads into the
// product's own string and holds only while that string is neither changed nor destroyed.
const char* text(const ProductDescription* p, std::string ProductDescription::*field) noexcept {
  return p ? (p->*field).c_str() : "";
}

// The two vectors run in parallel: table[i] describes infos[i], and createPlugin relies on that to
// get from a matched class to its descriptor. The descriptors point into the strings of the
// PluginInfo objects and their products, so those must outlive the table.
struct Descriptors {
  std::vector<const PluginInfo*> infos;
  std::vector<clap_plugin_descriptor_t> table;

  Descriptors() : infos(getPluginInfos()) {
    table.reserve(infos.size());
    for (const PluginInfo* info : infos) {
      clap_plugin_descriptor_t d{};
      d.clap_version = CLAP_VERSION;
      d.id = info->idText.c_str();
      d.name = text(info->product, &ProductDescription::name);
      d.vendor = text(info->product, &ProductDescription::vendor);
      d.url = text(info->product, &ProductDescription::url);
      d.manual_url = "";
      d.support_url = "";
      d.version = text(info->product, &ProductDescription::version);
      d.description = info->longName.c_str();
      // Kind 1 is the instrument, the same test that the note ports, note names and voice info
      // use; any other kind is offered as an effect.
      d.features = info->kind == 1 ? instrumentFeatures : effectFeatures;
      table.push_back(d);
    }
  }
};

// Built on the first factory call, once even if threads race for it; if the constructor throws,
// nothing is kept and the next call tries again. The host receives addresses of table rows, so the
// table must not grow afterwards.
const Descriptors& descriptors() {
  static const Descriptors d;
  return d;
}

// The factory functions have no instance to run the guard on, so each catches for itself: an
// exception leaving a noexcept function would end the host's process.
std::uint32_t pluginCount(const clap_plugin_factory_t*) noexcept {
  try {
    return std::uint32_t(descriptors().table.size());
  } catch (...) {
    logFailure("get_plugin_count");
    return 0;
  }
}

const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*, std::uint32_t index) noexcept {
  try {
    const auto& d = descriptors();
    // With three classes, indices 0 to 2 give a row and 3 gives null.
    return index < d.table.size() ? &d.table[index] : nullptr;
  } catch (...) {
    logFailure("get_plugin_descriptor");
    return nullptr;
  }
}

// An unknown id, a class factory that yields nothing and an exception all end in null. Nothing
// here keeps the new dispatcher: the returned record is its member, and both live until the host
// calls destroy.
const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) noexcept {
  try {
    need(host);
    need(id);
    const auto& d = descriptors();
    const std::string_view wanted(id);
    for (std::size_t i = 0; i < d.infos.size(); ++i) {
      if (d.infos[i]->idText != wanted) continue;
      KVLib::Ref<AudioPlugin> plugin = d.infos[i]->factory();
      if (!plugin) return nullptr;
      return (new CLAPDispatcher(std::move(plugin), &d.table[i], host))->clapPlugin();
    }
  } catch (...) {
    logFailure("create_plugin");
  }
  return nullptr;
}

const clap_plugin_factory_t theFactory{pluginCount, pluginDescriptor, createPlugin};

// The clap_plugin callbacks.
bool cbInit(const clap_plugin_t* p) noexcept {
  return guard("init", p, false, [](CLAPDispatcher& d) { return d.init(); });
}
// Only the lookup needs catching here, as destroy() deals with its own exceptions. Once it
// returns, the dispatcher and the record p points at are gone.
void cbDestroy(const clap_plugin_t* p) noexcept {
  CLAPDispatcher* d = nullptr;
  try {
    d = CLAPDispatcher::from(p);
  } catch (...) {
    logFailure("destroy");
    return;
  }
  d->destroy();
}
// The unnamed argument, the smallest block size, is not used; only the largest is passed on.
bool cbActivate(const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t maxFrames) noexcept {
  return guard("activate", p, false, [&](CLAPDispatcher& d) { return d.activate(rate, maxFrames); });
}
void cbDeactivate(const clap_plugin_t* p) noexcept {
  guardVoid("deactivate", p, [](CLAPDispatcher& d) { d.deactivate(); });
}
bool cbStartProcessing(const clap_plugin_t* p) noexcept {
  return guard("start_processing", p, false, [](CLAPDispatcher&) { return true; });
}
void cbStopProcessing(const clap_plugin_t*) noexcept {}
void cbReset(const clap_plugin_t* p) noexcept {
  guardVoid("reset", p, [](CLAPDispatcher& d) { d.reset(); });
}
clap_process_status cbProcess(const clap_plugin_t* p, const clap_process_t* process) noexcept {
  return guard("process", p, clap_process_status(CLAP_PROCESS_ERROR), [&](CLAPDispatcher& d) {
    need(process);
    return d.process(*process);
  });
}
const void* cbGetExtension(const clap_plugin_t* p, const char* id) noexcept {
  return guard("get_extension", p, static_cast<const void*>(nullptr), [&](CLAPDispatcher& d) {
    need(id);
    return d.extension(id);
  });
}
void cbOnMainThread(const clap_plugin_t*) noexcept {}

// Null means the host lacks the extension, so users test the record and then the function pointer
// inside it. T must be the record type that belongs to id, since nothing checks the cast.
template <typename T>
const T* hostExtension(const clap_host_t* host, const char* id) {
  if (!host || !host->get_extension) return nullptr;
  return static_cast<const T*>(host->get_extension(host, id));
}

} // namespace

const clap_plugin_factory_t* CLAPDispatcher::factory() { return &theFactory; }

CLAPDispatcher::CLAPDispatcher(KVLib::Ref<AudioPlugin> plugin, const clap_plugin_descriptor_t* descriptor,
                               const clap_host_t* host)
    : Dispatcher(std::move(plugin)), m_host(host) {
  // The initialisers are positional and must follow the field order of clap_plugin_t. The second
  // one, plugin_data, is this object, which from() casts back.
  m_clap = clap_plugin_t{descriptor,       this,          cbInit,        cbDestroy,  cbActivate,
                         cbDeactivate,     cbStartProcessing, cbStopProcessing, cbReset, cbProcess,
                         cbGetExtension,   cbOnMainThread};
  // Room is taken here, off the audio path, so that filling the lists up to their limits while
  // rendering does not allocate.
  m_inputMidi.reserve(maxInputEvents);
  m_outputMidi.reserve(maxOutputMidi);
}

CLAPDispatcher::~CLAPDispatcher() = default;

CLAPDispatcher* CLAPDispatcher::from(const clap_plugin_t* plugin) {
  need(plugin);
  need(plugin->plugin_data);
  return static_cast<CLAPDispatcher*>(plugin->plugin_data);
}

bool CLAPDispatcher::init() {
  // CLAP allows a plug-in to query host extensions from init on, not during creation, which is why
  // the constructor leaves these null. They are fetched before initialize() so that calls it makes
  // towards the host already find them.
  m_hostParams = hostExtension<clap_host_params_t>(m_host, CLAP_EXT_PARAMS);
  m_hostGui = hostExtension<clap_host_gui_t>(m_host, CLAP_EXT_GUI);
  m_hostTimers = hostExtension<clap_host_timer_support_t>(m_host, CLAP_EXT_TIMER_SUPPORT);
  m_hostFds = hostExtension<clap_host_posix_fd_support_t>(m_host, CLAP_EXT_POSIX_FD_SUPPORT);
  m_hostLog = hostExtension<clap_host_log_t>(m_host, CLAP_EXT_LOG);
  initialize();
  // The idle updater ticks from the host's timer, also while no editor is open.
  if (m_hostTimers && m_hostTimers->register_timer && timerId == CLAP_INVALID_ID) {
    // A separate id keeps timerId invalid if the host refuses, and destroy() unregisters only a
    // valid one.
    clap_id id = CLAP_INVALID_ID;
    if (m_hostTimers->register_timer(m_host, timerPeriodMs, &id)) timerId = id;
  }
  return true;
}

// The descriptor watch and the timer end before terminate(), so that the host has no reason left
// to call into a plug-in that is shutting down. If a step throws, it is logged and the object is
// still deleted.
void CLAPDispatcher::destroy() noexcept {
  try {
    unregisterEditorFd();
    if (timerId != CLAP_INVALID_ID && m_hostTimers && m_hostTimers->unregister_timer)
      m_hostTimers->unregister_timer(m_host, timerId);
    timerId = CLAP_INVALID_ID;
    terminate();
  } catch (...) {
    logFailure("destroy");
  }
  // Requires an object made with new, as createPlugin does; no member may be touched after this.
  delete this;
}

bool CLAPDispatcher::activate(double sampleRate, std::uint32_t maxFrames) {
  AudioPlugin& p = *plugin();
  // One test covers the pair: going from 512 to 1024 frames at an unchanged 48000 Hz calls both
  // setters, while identical settings call neither.
  if (int(maxFrames) != p.processInfo.maxBlockSize || sampleRate != p.processInfo.sampleRate) {
    p.setSampleRate(sampleRate);
    p.setMaxBlockSize(int(maxFrames));
  }
  // Replaces the zero active channels that deactivate() leaves on each bus, and does so before the
  // base class activates.
  for (int direction : {int(AudioPlugin::Input), int(AudioPlugin::Output)})
    for (AudioPlugin::Bus& bus : p.buses(direction)) bus.setActiveChannels(std::nullopt);
  Dispatcher::activate();
  return true;
}

void CLAPDispatcher::deactivate() {
  // Mirrors activate(): the base class goes first, and only then do the buses lose their channels.
  Dispatcher::deactivate();
  AudioPlugin& p = *plugin();
  for (int direction : {int(AudioPlugin::Input), int(AudioPlugin::Output)})
    for (AudioPlugin::Bus& bus : p.buses(direction)) bus.setActiveChannels(std::uint8_t(0));
}

// May be called repeatedly. Hiding or destroying the editor and destroying the plug-in lead here,
// and once registeredFd is -1 a further call does nothing.
void CLAPDispatcher::unregisterEditorFd() noexcept {
  if (registeredFd >= 0 && m_hostFds && m_hostFds->unregister_fd) m_hostFds->unregister_fd(m_host, registeredFd);
  registeredFd = -1;
}

// ---------------------------------------------------------------------------------------------
// Towards the host

void CLAPDispatcher::queueEdit(const OutEvent& e) noexcept {
  const std::size_t tail = m_editTail.load(std::memory_order_relaxed);
  const std::size_t head = m_editHead.load(std::memory_order_acquire);
  // Head and tail keep counting up, and only the slot is taken modulo the size. With head 1000 and
  // tail 2024 the ring holds 1024 edits and is full; with head 1001 the edit goes to slot 2024 %
  // 1024 = 1000.
  if (tail - head >= editQueueSize) {
    m_droppedEdits.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  m_edits[tail % editQueueSize] = e;
  // Published only after the slot is written: a consumer that loads this tail with acquire sees
  // the complete event.
  m_editTail.store(tail + 1, std::memory_order_release);
}

// Without this request an edit could sit in the ring for as long as the host is not processing.
void CLAPDispatcher::requestFlush() noexcept {
  if (m_hostParams && m_hostParams->request_flush) m_hostParams->request_flush(m_host);
}

namespace {

CLAPDispatcher::OutEvent gesture(std::uint16_t type, int index) noexcept {
  CLAPDispatcher::OutEvent e{};
  // The size is that of the gesture struct, not of the union, because a receiver reads the event's
  // length from its header.
  e.gesture.header = {sizeof(clap_event_param_gesture_t), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
  e.gesture.param_id = clap_id(index);
  return e;
}

} // namespace

void CLAPDispatcher::beginEdit(int index) {
  // Without the host's parameter record nothing is queued. Otherwise begin, values and end enter
  // the ring in call order.
  if (!m_hostParams) return;
  queueEdit(gesture(CLAP_EVENT_PARAM_GESTURE_BEGIN, index));
  requestFlush();
}

void CLAPDispatcher::endEdit(int index) {
  if (!m_hostParams) return;
  queueEdit(gesture(CLAP_EVENT_PARAM_GESTURE_END, index));
  requestFlush();
}

void CLAPDispatcher::performEdit(int index, double normalized) {
  if (!m_hostParams) return;
  OutEvent e{};
  e.value.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.value.param_id = clap_id(index);
  // Sent as the normalized value, matching the 0 to 1 range that paramsGetInfo declares.
  e.value.value = normalized;
  queueEdit(e);
  requestFlush();
}

void CLAPDispatcher::parameterUpdated(int index) {
  if (m_hostParams && m_hostParams->clear) m_hostParams->clear(m_host, clap_id(index), CLAP_PARAM_CLEAR_ALL);
}

bool CLAPDispatcher::resizeEditor(int width, int height) {
  // Negative sizes are refused before the cast, which would turn -1 into 4294967295.
  if (!m_hostGui || !m_hostGui->request_resize || width < 0 || height < 0) return false;
  return m_hostGui->request_resize(m_host, std::uint32_t(width), std::uint32_t(height));
}

void CLAPDispatcher::programListChanged() { m_noteNamesDirty = 0xFFFFFFFFu; }

void CLAPDispatcher::unitProgramChanged(int unit) {
  const std::uint8_t channel = plugin()->unitMidiChannel(unit);
  // Marks one channel for updateNoteNames(): channel 9 sets bit 9, 0x200. Shifting a 32-bit value
  // by 32 or more is undefined, so higher channels are left out, here as there.
  if (channel < 32) m_noteNamesDirty |= 1u << channel;
}

// A list may back any unit.
void CLAPDispatcher::unitProgramListChanged(int) { m_noteNamesDirty = 0xFFFFFFFFu; }

std::string CLAPDispatcher::hostName() { return m_host && m_host->name ? m_host->name : ""; }

bool CLAPDispatcher::hostLog(int level, const std::string& text) {
  if (!m_hostLog || !m_hostLog->log) return false;
  // Lower levels are more severe: anything up to ERROR becomes an error, and whatever matches none
  // of the three tests goes out as debug.
  const clap_log_severity severity = level <= KVLib::Logger::ERROR ? CLAP_LOG_ERROR
                                     : level == KVLib::Logger::WARN ? CLAP_LOG_WARNING
                                     : level == KVLib::Logger::INFO ? CLAP_LOG_INFO
                                                                    : CLAP_LOG_DEBUG;
  m_hostLog->log(m_host, severity, text.c_str());
  return true;
}

// While rendering, on the audio thread: into the list reserved up front, handed over by the
// same process call.
void CLAPDispatcher::sendMidi(const MidiEvent* events, int count) {
  if (!m_hostParams || !events) return;
  for (int i = 0; i < count; ++i) {
    if (m_outputMidi.size() == maxOutputMidi) {
      // The first event that does not fit ends the batch. With 4094 held and five arriving, two
      // are stored and 5 - 2 = 3 are counted as dropped.
      m_droppedMidi.fetch_add(std::uint64_t(count - i), std::memory_order_relaxed);
      return;
    }
    m_outputMidi.push_back(events[i]);
  }
}

void CLAPDispatcher::requestBusArrangement(AudioPlugin::Bus& bus, BusMode mode, std::optional<std::uint8_t> active,
                                           std::optional<std::string> name) {
  {
    // The lock covers only the change to the bus. It is released before request_restart, so a host
    // that calls straight back into the plug-in does not meet a mutex this thread still holds.
    std::lock_guard lock(plugin()->mutex);
    bus.applyArrangement(mode, active, std::move(name));
  }
  if (m_host && m_host->request_restart) m_host->request_restart(m_host);
}

} // namespace KVPlug::CLAP

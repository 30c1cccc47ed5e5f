// The VST3 object itself: construction, the host references, buses and processing setup, and
// the calls towards the host's handlers with their hand-over to the UI thread.
#include <kvplug/vst3/dispatcher.h>

#include "params.h"
#include "utf16fields.h"

#include <kvplug/core/exceptions.h>

#include <kvlib/log/logger.h>
#include <kvlib/text/utf.h>

#include <kvui/loop/runloop.h>

#include <exception>
#include <stdexcept>

namespace KVPlug::VST3 {

namespace {

// Bus layouts and the speaker arrangements of the published set.
struct Arrangement {
  BusMode mode;
  // What getBusArrangement reports for the mode, whichever accepted set the host asked with: Quad
  // is answered as 263 even after a request for 51.
  SpeakerArrangement given;
  // Speaker sets, one bit per speaker, that modeOf turns into this mode.
  std::initializer_list<SpeakerArrangement> accepted;
};
// No speaker set stands in two rows, so the order of the rows does not matter to modeOf; a new row
// must keep it that way. Stereo has no row because both lookups fall back to it.
const Arrangement arrangements[] = {
    {BusMode::Mono, 0x80000, {0x80000}},
    {BusMode::Quad, 263, {15, 51, 263, 267}},
    {BusMode::Surround50, 55, {55, 59, 271}},
    {BusMode::Surround51, 63, {63, 311, 1587}},
    {BusMode::Surround70Cinema, 247, {247}},
    {BusMode::Surround71Cinema, 255, {255}},
    {BusMode::Surround70Music, 1591, {1591}},
    {BusMode::Surround71Music, 1599, {1599}},
};

SpeakerArrangement arrangementOf(BusMode mode) noexcept {
  for (const Arrangement& a : arrangements)
    if (a.mode == mode) return a.given;
  return 3;  // stereo, and whatever has no arrangement of its own
}

// A set that no row lists, 3 included, is taken as Stereo. For example 311 is found in the third
// set of rows' lists, the Surround51 one, and arrangementOf would give that mode back as 63.
BusMode modeOf(SpeakerArrangement arr) noexcept {
  for (const Arrangement& a : arrangements)
    for (SpeakerArrangement x : a.accepted)
      if (x == arr) return a.mode;
  return BusMode::Stereo;
}

// Call it only from inside a catch block, as std::current_exception is null elsewhere. The logging
// can throw too, and from a noexcept function that would end the process, so a second failure is
// swallowed.
void logException(const char* where) noexcept {
  try {
    vst3Log().log(KVLib::Logger::WARN, "{}: {}", where, std::current_exception());
  } catch (...) {
  }
}

} // namespace

// The constructing thread counts as the UI thread until initialize records its own caller.
VST3Dispatcher::VST3Dispatcher(KVLib::Ref<AudioPlugin> plugin, FUnknown* hostContext)
    : Dispatcher(std::move(plugin)), m_context(hostContext), m_uiThread(std::this_thread::get_id()) {
  AudioPlugin& p = *this->plugin();
  // One block of kCountCtrlNumber values per channel, so a controller's slot is channel *
  // kCountCtrlNumber + controller. The loop over the pitch bends below relies on that stride.
  // Without MIDI input m_m stays 0 and both value vectors are empty.
  if (p.options.has(AudioPlugin::Option::MidiInput))
    m_m = p.options.has(AudioPlugin::Option::MidiChannels) ? 16 * kCountCtrlNumber : kCountCtrlNumber;
  // A plug-in without a parameter handler has no parameters of its own, and the MIDI identifiers
  // then start at 0.
  m_p = p.parameterHandler ? p.parameterHandler->count : 0;
  m_midiValues.assign(std::size_t(m_m), 0);
  // A bend starts at its centre, as a host restoring the default sends it.
  for (std::size_t k = kPitchBend; k < m_midiValues.size(); k += kCountCtrlNumber) m_midiValues[k] = 8192;
  // The instrument starts as the store does: controllers unset (read as 0), bends at the centre.
  m_midiSent = m_midiValues;
  // Capacity is taken here so that adding up to maxEvents entries needs no allocation on the audio
  // thread.
  m_inEvents.reserve(maxEvents);
  m_outEvents.reserve(maxEvents);
  m_pending.reserve(maxPendingCalls);
  // The order of m_hidden is part of the identifier layout: entry 0 is the program and entry u + 1
  // the program of channel unit u. With P = 10 and M = 0 the program has identifier 10 and unit 0
  // has 11.
  m_hidden.push_back(KVLib::makeRef<PresetParam>(p));
  m_u = p.numUnits();
  for (int u = 0; u < m_u; ++u) m_hidden.push_back(KVLib::makeRef<ChannelProgramParam>(p, u));
  // Every bus starts active with all the channels of its layout.
  for (int d = AudioPlugin::Input; d <= AudioPlugin::Output; ++d)
    for (AudioPlugin::Bus& bus : p.buses(d)) bus.setActiveChannels(std::nullopt);
  KVLib::Logger& log = vst3Log();
  if (log.admits(KVLib::Logger::DEBUG))
    log.log(KVLib::Logger::DEBUG, "{} host context {}", static_cast<const void*>(this),
            static_cast<const void*>(hostContext));
}

// Both run-loop handlers are members, so the host must let go of them before the members are
// destroyed. The host references are members as well and outlive this body, which lets the core's
// terminate still call out.
VST3Dispatcher::~VST3Dispatcher() {
  unregisterEvents();
  if (m_runLoop && m_timerRegistered) m_runLoop->unregisterTimer(&m_timer);
  m_timerRegistered = false;
  // The editor and the plug-in go while the host's handlers can still be reached.
  try {
    // Also reached when the host has called terminate before, so the core's terminate can run
    // twice for one object. An exception leaving a destructor would end the process, hence the
    // catch.
    Dispatcher::terminate();
  } catch (...) {
    logException("terminate");
  }
}

bool VST3Dispatcher::hasMidiInput() const noexcept { return plugin()->options.has(AudioPlugin::Option::MidiInput); }
bool VST3Dispatcher::hasMidiOutput() const noexcept { return plugin()->options.has(AudioPlugin::Option::MidiOutput); }
bool VST3Dispatcher::sixteenChannels() const noexcept {
  return plugin()->options.has(AudioPlugin::Option::MidiChannels);
}

// --- lifecycle

tresult VST3Dispatcher::initialize(FUnknown* context) noexcept {
  try {
    m_hostApp = queryHost<IHostApplication>(context);
    // Set before the core's initialize, because toHost compares against it to choose between
    // calling at once and queueing.
    m_uiThread = std::this_thread::get_id();
    findRunLoop(context);
    Dispatcher::initialize();
    return kResultOk;
  } catch (...) {
    logException("initialize");
    return kInternalError;
  }
}

// The event handler goes first, so that no editor events are dispatched while the core shuts down.
// The timer stays registered until the destructor, so ticks can still arrive after this.
tresult VST3Dispatcher::terminate() noexcept {
  try {
    unregisterEvents();
    Dispatcher::terminate();
    return kResultOk;
  } catch (...) {
    logException("terminate");
    return kInternalError;
  }
}

// The first run loop found is kept and later calls do nothing. When the object offers none,
// m_runLoop stays empty and another host object can be tried later.
void VST3Dispatcher::findRunLoop(FUnknown* from) noexcept {
  if (m_runLoop || !from) return;
  m_runLoop = queryHost<Linux::IRunLoop>(from);
  registerTimer();
}

void VST3Dispatcher::registerTimer() noexcept {
  if (!m_runLoop || m_timerRegistered) return;
  // The flag also steers toHost: calls are queued only while a timer is there to empty the queue.
  // After a refused registration it stays false, and a later call may try again.
  m_timerRegistered = m_runLoop->registerTimer(&m_timer, timerInterval) == kResultOk;
}

void VST3Dispatcher::unregisterEvents() noexcept {
  if (m_runLoop && m_eventFd >= 0) m_runLoop->unregisterEventHandler(&m_events);
  // -1 means nothing is registered, so the second call, from the destructor after terminate, does
  // nothing.
  m_eventFd = -1;
}

// The pointer is handed out without counting, since the handler lives inside the dispatcher and
// its addRef and release do not change anything.
tresult VST3Dispatcher::TimerHandler::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  const bool ok = iid && (uidEqual(iid, FUnknown::iid.bytes) || uidEqual(iid, Linux::ITimerHandler::iid.bytes));
  *obj = ok ? static_cast<Linux::ITimerHandler*>(this) : nullptr;
  return ok ? kResultOk : kNoInterface;
}

tresult VST3Dispatcher::EventHandler::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  const bool ok = iid && (uidEqual(iid, FUnknown::iid.bytes) || uidEqual(iid, Linux::IEventHandler::iid.bytes));
  *obj = ok ? static_cast<Linux::IEventHandler*>(this) : nullptr;
  return ok ? kResultOk : kNoInterface;
}

// The descriptor is not looked at; the editor, if there is one, dispatches whatever is waiting.
// Exceptions stop here because the caller is the host's run loop.
void VST3Dispatcher::EventHandler::onFDIsSet(FileDescriptor) {
  try {
    if (PluginEditor* ed = owner.editor()) ed->dispatchEvents();
  } catch (...) {
    logException("editor events");
  }
}

void VST3Dispatcher::onTimerTick() noexcept {
  std::vector<HostCall> calls;
  {
    std::lock_guard lock(m_pendingMutex);
    // The queue is taken out under the lock and worked off after it, so other threads can go on
    // queueing while a host handler runs. What they add waits for the next tick.
    calls.swap(m_pending);
    // The swap left m_pending with no capacity; reserving again keeps push_back in toHost from
    // allocating.
    m_pending.reserve(maxPendingCalls);
  }
  for (const HostCall& c : calls) callHost(c);
  // A rate of 0 means no mismatch. One is logged once, until setupProcessing clears both fields.
  if (!m_mismatchLogged) {
    if (const double rate = m_mismatchedRate.load(); rate > 0) {
      m_mismatchLogged = true;
      try {
        vst3Log().log(KVLib::Logger::WARN, "{} the host processes at {} Hz, but set up {} Hz",
                      static_cast<const void*>(this), rate, plugin()->processInfo.sampleRate);
      } catch (...) {
      }
    }
  }
  try {
    KVUi::RunLoop::instance().dispatch();
  } catch (...) {
    logException("idle");
  }
}

// --- towards the host

bool VST3Dispatcher::onUiThread() const noexcept { return std::this_thread::get_id() == m_uiThread; }

// Calls at once on the UI thread, and also on any other thread when no timer is registered, as
// nothing would empty the queue then. A direct call does not wait for queued ones and can overtake
// them.
void VST3Dispatcher::toHost(const HostCall& call) {
  if (onUiThread() || !m_timerRegistered) {
    callHost(call);
    return;
  }
  std::lock_guard lock(m_pendingMutex);
  // Repeated value changes of one parameter keep only the newest.
  if (call.kind == HostCall::PerformEdit && !m_pending.empty() && m_pending.back().kind == HostCall::PerformEdit &&
      m_pending.back().a == call.a) {
    // Only the last entry is considered, which keeps the edit order: values 0.2 and 0.3 for
    // parameter 5 become one call with 0.3, but with an EndEdit between them both stay.
    m_pending.back().value = call.value;
    return;
  }
  if (call.kind == HostCall::Restart)
    for (HostCall& c : m_pending)
      if (c.kind == HostCall::Restart) {
        // Restart flags are bits, so one waiting call can carry several reasons: titles changed
        // and values changed go out as a single restartComponent.
        c.a |= call.a;
        return;
      }
  // A full queue drops the new call instead of growing. Merging comes first, so it still works
  // when the queue is full.
  if (m_pending.size() < maxPendingCalls) m_pending.push_back(call);
}

// The meaning of a depends on the kind: parameter identifier, restart flags, program list or unit;
// b is used only for the program index. A call whose handler the host has not supplied is dropped.
void VST3Dispatcher::callHost(const HostCall& c) noexcept {
  switch (c.kind) {
  case HostCall::BeginEdit:
    if (m_handler) m_handler->beginEdit(ParamID(c.a));
    break;
  case HostCall::PerformEdit:
    if (m_handler) m_handler->performEdit(ParamID(c.a), c.value);
    break;
  case HostCall::EndEdit:
    if (m_handler) m_handler->endEdit(ParamID(c.a));
    break;
  case HostCall::Restart:
    if (m_handler) m_handler->restartComponent(c.a);
    break;
  case HostCall::ProgramListChange:
    if (m_unitHandler) m_unitHandler->notifyProgramListChange(c.a, c.b);
    break;
  case HostCall::UnitSelection:
    if (m_unitHandler) m_unitHandler->notifyUnitSelection(c.a);
    break;
  }
}

// The index serves as the identifier unchanged because the plug-in's own parameters come first in
// the layout.
void VST3Dispatcher::beginEdit(int index) { toHost({HostCall::BeginEdit, index}); }
void VST3Dispatcher::endEdit(int index) { toHost({HostCall::EndEdit, index}); }
void VST3Dispatcher::performEdit(int index, double normalized) {
  toHost({HostCall::PerformEdit, index, 0, normalized});
}

void VST3Dispatcher::parameterUpdated(int index) {
  {
    // The stale entry must be gone before the host is told to read again. The lock ends before
    // toHost, which may call the host directly; a host asking for parameter information from there
    // must not meet this mutex held by its own thread.
    std::lock_guard lock(m_infoMutex);
    m_infoCache.erase(ParamID(index));
  }
  toHost({HostCall::Restart, kParamTitlesChanged});
}

void VST3Dispatcher::programListChanged() {
  // List 0 is the plug-in's own program list, and -1 says that the whole list changed, not one
  // program.
  if (m_unitHandler) toHost({HostCall::ProgramListChange, 0, -1});
  toHost({HostCall::Restart, kParamValuesChanged});
}

void VST3Dispatcher::unitProgramChanged(int unit) {
  // Lists of units are shifted by one because 0 is taken: unit 2 on program 7 is reported as list
  // 3, program 7.
  if (m_unitHandler) toHost({HostCall::ProgramListChange, unit + 1, plugin()->unitProgram(unit)});
  toHost({HostCall::Restart, kParamValuesChanged});
}

// Each unit has one list under the same index, so a changed list is reported like a changed
// program.
void VST3Dispatcher::unitProgramListChanged(int list) { unitProgramChanged(list); }

void VST3Dispatcher::unitSelected(int unit) {
  // Unit 0 is the root unit in VST3, so the core's units start at 1.
  if (m_unitHandler) toHost({HostCall::UnitSelection, unit + 1});
}

std::string VST3Dispatcher::hostName() {
  if (!m_hostApp) return {};
  String128 name{};
  if (m_hostApp->getName(name) != kResultOk) return {};
  // Ends the text even if the host filled all 128 characters without a terminator.
  name[127] = 0;
  return KVLib::toUtf8(name);
}

void VST3Dispatcher::requestBusArrangement(AudioPlugin::Bus& bus, BusMode mode, std::optional<std::uint8_t> active,
                                           std::optional<std::string> name) {
  // Layout changes are made under the plug-in's mutex, here as in activateBus.
  std::lock_guard lock(bus.plugin->mutex);
  bus.applyArrangement(mode, active, std::move(name));
}

// --- IComponent

tresult VST3Dispatcher::getControllerClassId(TUID) noexcept { return kResultFalse; }
tresult VST3Dispatcher::setIoMode(IoMode) noexcept { return kResultOk; }

int32 VST3Dispatcher::getBusCount(MediaType type, BusDirection dir) noexcept {
  try {
    if (type == kAudio) return plugin()->busCount(dir == kInput ? AudioPlugin::Input : AudioPlugin::Output);
  } catch (...) {
    return 0;
  }
  // Events have at most one bus per direction, present only with the matching MIDI option.
  if (type == kEvent) return (dir == kInput ? hasMidiInput() : hasMidiOutput()) ? 1 : 0;
  return 0;
}

tresult VST3Dispatcher::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept {
  // Filled in locally and copied out on success only, so a failed query leaves the caller's
  // structure untouched.
  BusInfo r{};
  r.mediaType = type;
  r.direction = dir;
  r.busType = kMain;
  r.flags = BusInfo::kDefaultActive;
  try {
    if (type == kAudio && (dir == kInput || dir == kOutput)) {
      auto buses = plugin()->buses(dir == kInput ? AudioPlugin::Input : AudioPlugin::Output);
      if (index < 0 || std::size_t(index) >= buses.size()) return kInvalidArgument;
      const AudioPlugin::Bus& b = buses[std::size_t(index)];
      copyUtf16(r.name, b.name);
      r.channelCount = b.channelCount();
      r.busType = b.type == AudioPlugin::BusType::Aux ? kAux : kMain;
    } else if (type == kEvent && dir == kInput && index == 0 && hasMidiInput()) {
      copyUtf16(r.name, "Midi In");
      // The same option sizes m_m in the constructor, so the channels offered here match the MIDI
      // parameters.
      r.channelCount = sixteenChannels() ? 16 : 1;
    } else if (type == kEvent && dir == kOutput && index == 0 && hasMidiOutput()) {
      copyUtf16(r.name, "Midi Out");
      r.channelCount = 16;
    } else {
      return kInvalidArgument;
    }
  } catch (...) {
    return kInvalidArgument;
  }
  bus = r;
  return kResultOk;
}

tresult VST3Dispatcher::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) noexcept {
  // An input bus leads to the output bus of the same index, with -1 standing for all channels.
  outInfo = {inInfo.mediaType, inInfo.busIndex, -1};
  return kResultOk;
}

tresult VST3Dispatcher::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept {
  if (type == kEvent) return kResultOk;
  try {
    if (type != kAudio || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    auto buses = plugin()->buses(dir == kInput ? AudioPlugin::Input : AudioPlugin::Output);
    if (index < 0 || std::size_t(index) >= buses.size()) return kInvalidArgument;
    AudioPlugin::Bus& b = buses[std::size_t(index)];
    std::lock_guard lock(plugin()->mutex);
    // Switching off sets the active channels to 0 but keeps the mode, so switching on again finds
    // the layout it had.
    if (state) b.applyArrangement(b.mode);
    else b.applyArrangement(b.mode, std::uint8_t(0));
    return kResultOk;
  } catch (...) {
    return kInvalidArgument;
  }
}

tresult VST3Dispatcher::setActive(TBool state) noexcept {
  try {
    if (state) activate();
    else deactivate();
    return kResultOk;
  } catch (...) {
    logException("setActive");
    return kInternalError;
  }
}

// --- IAudioProcessor: setup

tresult VST3Dispatcher::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                           int32 numOuts) noexcept {
  if (numIns < 0 || numOuts < 0) return kInvalidArgument;
  if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
  try {
    AudioPlugin& p = *plugin();
    // Too many buses are refused before any is changed. Fewer are accepted, and the remaining
    // buses keep their layout.
    if (numIns > p.busCount(AudioPlugin::Input) || numOuts > p.busCount(AudioPlugin::Output)) return kResultFalse;
    auto ins = p.buses(AudioPlugin::Input);
    for (int32 i = 0; i < numIns; ++i) ins[std::size_t(i)].setArrangement(modeOf(inputs[i]));
    auto outs = p.buses(AudioPlugin::Output);
    for (int32 i = 0; i < numOuts; ++i) outs[std::size_t(i)].setArrangement(modeOf(outputs[i]));
    return kResultOk;
  } catch (...) {
    return kInvalidArgument;
  }
}

tresult VST3Dispatcher::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) noexcept {
  try {
    if (dir != kInput && dir != kOutput) return kInvalidArgument;
    auto buses = plugin()->buses(dir == kInput ? AudioPlugin::Input : AudioPlugin::Output);
    if (index < 0 || std::size_t(index) >= buses.size()) return kInvalidArgument;
    arr = arrangementOf(buses[std::size_t(index)].mode);
    return kResultOk;
  } catch (...) {
    return kInvalidArgument;
  }
}

tresult VST3Dispatcher::canProcessSampleSize(int32 symbolicSampleSize) noexcept {
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 VST3Dispatcher::getLatencySamples() noexcept { return 0; }
uint32 VST3Dispatcher::getTailSamples() noexcept { return 0; }

// The rate test is written as a negation so that NaN is refused too; a plain comparison with <= 0
// would let it pass.
tresult VST3Dispatcher::setupProcessing(ProcessSetup& setup) noexcept {
  if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
  // The core rejects both; checked first so that a bad rate leaves the block size alone.
  if (setup.maxSamplesPerBlock <= 0 || !(setup.sampleRate > 0)) return kInvalidArgument;
  try {
    plugin()->setMaxBlockSize(setup.maxSamplesPerBlock);
    plugin()->setSampleRate(setup.sampleRate);
    // A new setup starts the watch for a differing rate afresh, so another mismatch is logged
    // again.
    m_mismatchedRate.store(0);
    m_mismatchLogged = false;
    return kResultOk;
  } catch (const std::invalid_argument&) {
    return kInvalidArgument;
  } catch (...) {
    logException("setupProcessing");
    return kInternalError;
  }
}

tresult VST3Dispatcher::setProcessing(TBool state) noexcept {
  try {
    if (state) plugin()->startProcessing();
    else plugin()->stopProcessing();
    return kResultOk;
  } catch (...) {
    logException("setProcessing");
    return kInternalError;
  }
}

// A bit mask of the process context fields wanted from the host. Processing code that starts to
// read another field needs its bit added here, or the host may leave that field unset.
uint32 VST3Dispatcher::getProcessContextRequirements() noexcept { return 0x4DF; }

} // namespace KVPlug::VST3

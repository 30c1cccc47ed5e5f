// The thirteen extension records a CLAP host can ask for: parameters, audio and note ports,
// render mode, the X11 editor, latency, note names, state, tail, thread pool, timer, voice info
// and file-descriptor support. Static and shared by every instance; each function runs through
// the guard.
#include <kvplug/clap/dispatcher.h>

#include "guard.h"

#include <kvplug/param/parameter.h>
#include <kvplug/param/parameterref.h>

#include <kvui/loop/runloop.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string_view>

namespace KVPlug::CLAP {

namespace {

// Cut to fit, always terminated.
void copyText(char* to, std::size_t size, std::string_view from) noexcept {
  // A size of zero has no room even for the terminator, and size - 1 would wrap round to a huge
  // length.
  if (size == 0) return;
  // With a size of 8 and ten characters, seven are copied and to[7] takes the zero.
  const std::size_t n = std::min(size - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = 0;
}

// Compares the text, since the host's pointer for an id need not be ours. Neither argument may be
// null.
bool sameId(const char* a, const char* b) noexcept { return std::strcmp(a, b) == 0; }

// A parameter's CLAP id is simply its index, the number paramsGetInfo reports. An id past the end,
// or a plug-in without a parameter handler, throws, and the callers leave it to the guard to turn
// that into their failure answer.
AudioPlugin::ParameterRef ref(CLAPDispatcher& d, clap_id id) {
  AudioPlugin& p = *d.plugin();
  if (!p.parameterHandler || id >= std::uint32_t(p.parameterHandler->count))
    throw std::out_of_range("parameter index: " + std::to_string(id));
  return AudioPlugin::ParameterRef(p, int(id));
}

// ---- clap.params

std::uint32_t paramsCount(const clap_plugin_t* p) noexcept {
  return guard("params.count", p, std::uint32_t(0), [](CLAPDispatcher& d) {
    const auto& h = d.plugin()->parameterHandler;
    // A negative count is reported as zero instead of wrapping into a huge unsigned number.
    return h ? std::uint32_t(std::max(0, h->count)) : 0u;
  });
}

// The group chain of a parameter, outermost first, joined by "/".
std::string modulePath(const AudioPlugin::ParameterRef& r) {
  std::vector<std::string> names;
  // The walk climbs from the parameter's own group, so names are gathered innermost first and
  // joined in reverse: a group Filter inside Synth gives Filter, Synth and then the path
  // "Synth/Filter". The limit of 16 ends the walk even if the parents form a loop; groups further
  // out are left off.
  for (ParameterGroupPtr g = r.group(); g && names.size() < 16; g = g->parent) names.push_back(g->name);
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += *it;
  }
  return path;
}

bool paramsGetInfo(const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) noexcept {
  return guard("params.get_info", p, false, [&](CLAPDispatcher& d) {
    need(info);
    const AudioPlugin::ParameterRef r = ref(d, index);
    // Filled locally and copied out at the end, so an exception half-way leaves the host's record
    // as it was. The other getters that fill a record work the same way.
    clap_param_info_t out{};
    out.id = index;
    out.flags = CLAP_PARAM_IS_AUTOMATABLE;
    // The host may hand this pointer back in its parameter events. It is the parameter object's
    // own address, so that object must stay in place while the host can still use the cookie.
    out.cookie = r.parameter;
    copyText(out.name, sizeof out.name, r.name(NamePlain));
    copyText(out.module, sizeof out.module, modulePath(r));
    out.min_value = 0;
    out.max_value = 1;
    // Clamped to the declared range, then rounded to float precision: 0.1 is reported as about
    // 0.1000000015.
    out.default_value = double(float(std::clamp(r.defaultNormalized(), 0.0, 1.0)));
    *info = out;
    return true;
  });
}

// The value is normalized, on the 0 to 1 scale of paramsGetInfo. For a bad id ref() throws before
// anything is written to *value.
bool paramsGetValue(const clap_plugin_t* p, clap_id id, double* value) noexcept {
  return guard("params.get_value", p, false, [&](CLAPDispatcher& d) {
    need(value);
    *value = ref(d, id).normalized();
    return true;
  });
}

bool paramsValueToText(const clap_plugin_t* p, clap_id id, double value, char* display, std::uint32_t size) noexcept {
  return guard("params.value_to_text", p, false, [&](CLAPDispatcher& d) {
    need(display);
    // The value comes in normalized and the text is cut to the host's buffer; a size of zero
    // writes nothing.
    copyText(display, size, ref(d, id).toString(value));
    return true;
  });
}

bool paramsTextToValue(const clap_plugin_t* p, clap_id id, const char* display, double* value) noexcept {
  return guard("params.text_to_value", p, false, [&](CLAPDispatcher& d) {
    need(display);
    need(value);
    *value = ref(d, id).fromString(display);
    return true;
  });
}

// Takes in the host's events first, then sends out what is waiting, with every bit of the type
// mask set. Flush consumes the edit ring just as process does, so the two must never run at the
// same time.
void paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
  guardVoid("params.flush", p, [&](CLAPDispatcher& d) {
    need(in);
    need(out);
    d.convertEvents(*in);
    d.flushOutEvents(*out, 0xFFFFFFFFu);
  });
}

const clap_plugin_params_t params{paramsCount, paramsGetInfo, paramsGetValue, paramsValueToText, paramsTextToValue,
                                  paramsFlush};

// ---- clap.audio-ports

std::uint32_t portsCount(const clap_plugin_t* p, bool isInput) noexcept {
  return guard("audio-ports.count", p, std::uint32_t(0), [&](CLAPDispatcher& d) {
    return std::uint32_t(d.plugin()->busCount(isInput ? AudioPlugin::Input : AudioPlugin::Output));
  });
}

bool portsGet(const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) noexcept {
  return guard("audio-ports.get", p, false, [&](CLAPDispatcher& d) {
    need(info);
    const auto buses = d.plugin()->buses(isInput ? AudioPlugin::Input : AudioPlugin::Output);
    // Thrown rather than answered with false; the guard turns it into the false given as its
    // fallback.
    if (index >= buses.size()) throw std::out_of_range("invalid index");
    const AudioPlugin::Bus& bus = buses[index];
    clap_audio_port_info_t out{};
    // The id is the bus index, counted separately for inputs and outputs.
    out.id = index;
    copyText(out.name, sizeof out.name, bus.name);
    // The first bus of each direction is its main port. The other flag makes the host use one
    // sample width across the ports instead of mixing 32 and 64 bits.
    out.flags = CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE | (index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0u);
    out.channel_count = std::uint32_t(bus.channelCount());
    // Whatever is neither mono nor stereo is announced as surround; the exact width is in
    // channel_count.
    out.port_type = bus.mode == BusMode::Mono     ? CLAP_PORT_MONO
                    : bus.mode == BusMode::Stereo ? CLAP_PORT_STEREO
                                                  : CLAP_PORT_SURROUND;
    // No pair is named, so the host is not invited to share one buffer between an input and an
    // output port.
    out.in_place_pair = CLAP_INVALID_ID;
    *info = out;
    return true;
  });
}

const clap_plugin_audio_ports_t audioPorts{portsCount, portsGet};

// ---- clap.render

bool renderHardRealtime(const clap_plugin_t*) noexcept { return false; }

bool renderSet(const clap_plugin_t* p, std::int32_t mode) noexcept {
  return guard("render.set", p, false, [&](CLAPDispatcher& d) {
    // Unknown modes are refused before the lock is taken.
    if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) return false;
    AudioPlugin& plugin = *d.plugin();
    // The audio path holds this same mutex, so the offline flag cannot change in the middle of a
    // block.
    std::lock_guard lock(plugin.mutex);
    plugin.processInfo.offline = mode == CLAP_RENDER_OFFLINE;
    return true;
  });
}

const clap_plugin_render_t render{renderHardRealtime, renderSet};

// ---- clap.gui (X11)

bool guiApiSupported(const clap_plugin_t* p, const char* api, bool floating) noexcept {
  return guard("gui.is_api_supported", p, false, [&](CLAPDispatcher&) {
    need(api);
    // Only embedding in a host's X11 window is offered; a floating window is refused whatever the
    // API.
    return !floating && sameId(api, CLAP_WINDOW_API_X11);
  });
}

bool guiPreferredApi(const clap_plugin_t* p, const char** api, bool* floating) noexcept {
  return guard("gui.get_preferred_api", p, false, [&](CLAPDispatcher&) {
    need(api);
    need(floating);
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
  });
}

bool guiCreate(const clap_plugin_t* p, const char* api, bool floating) noexcept {
  return guard("gui.create", p, false, [&](CLAPDispatcher& d) {
    need(api);
    if (floating || !sameId(api, CLAP_WINDOW_API_X11)) return false;
    // The editor lives off the host's run loop: its timer and its watch on our descriptor.
    if (!d.hostTimers() || !d.hostFds() || !d.editor()) return false;
    int w = 0, h = 0;
    d.editorSize(w, h);
    return true;
  });
}

void guiDestroy(const clap_plugin_t* p) noexcept {
  guardVoid("gui.destroy", p, [](CLAPDispatcher& d) {
    // The watch ends before the editor closes, because the descriptor belongs to the editor: after
    // closing, its number could be reused for something else. Clearing the parent keeps a later
    // editor from opening in a window that is gone.
    d.unregisterEditorFd();
    d.closeEditor();
    d.parentWindow = 0;
  });
}

// Answering false tells the host that its scale factor is not applied.
bool guiSetScale(const clap_plugin_t*, double) noexcept { return false; }

bool guiGetSize(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) noexcept {
  return guard("gui.get_size", p, false, [&](CLAPDispatcher& d) {
    need(width);
    need(height);
    // The editor works in signed sizes; a negative one is raised to 0 below, as the cast would
    // turn it into a huge width.
    int w = 0, h = 0;
    if (!d.editorSize(w, h)) return false;
    *width = std::uint32_t(std::max(0, w));
    *height = std::uint32_t(std::max(0, h));
    return true;
  });
}

bool guiCanResize(const clap_plugin_t*) noexcept { return true; }

// The editor takes any size from its least one up, either way: a host that asks for hints
// before it passes its window's size on (Qtractor does) needs to hear so, or it keeps the
// editor's old size.
bool guiResizeHints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints) noexcept {
  return guard("gui.get_resize_hints", p, false, [&](CLAPDispatcher&) {
    // Both directions can be resized and no aspect ratio is kept, which leaves the two ratio
    // numbers unused at 0.
    need(hints);
    *hints = clap_gui_resize_hints_t{true, true, false, 0, 0};
    return true;
  });
}

// Raised to the editor's least size, so that a window made smaller is followed down to it.
bool guiAdjustSize(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) noexcept {
  return guard("gui.adjust_size", p, false, [&](CLAPDispatcher& d) {
    need(width);
    need(height);
    // Capped at the largest int before the cast: a width of 4294967295 becomes 2147483647 and not
    // -1.
    int w = int(std::min<std::uint32_t>(*width, 0x7FFFFFFF)), h = int(std::min<std::uint32_t>(*height, 0x7FFFFFFF));
    int least = 0, leastHeight = 0;
    // The two numbers are not used afterwards; the call only decides whether there is a size to
    // adjust. editorCheckSize then changes w and h in place.
    if (!d.editorSize(least, leastHeight)) return false;
    d.editorCheckSize(w, h);
    *width = std::uint32_t(std::max(0, w));
    *height = std::uint32_t(std::max(0, h));
    return true;
  });
}

bool guiSetSize(const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) noexcept {
  return guard("gui.set_size", p, false, [&](CLAPDispatcher& d) {
    // The host learns whether the editor took the size (it refuses one below its minimum).
    return d.editorOnSize(int(std::min<std::uint32_t>(width, 0x7FFFFFFF)), int(std::min<std::uint32_t>(height, 0x7FFFFFFF)));
  });
}

bool guiSetParent(const clap_plugin_t* p, const clap_window_t* window) noexcept {
  return guard("gui.set_parent", p, false, [&](CLAPDispatcher& d) {
    need(window);
    // The handle is read only once api says X11, since the same record can carry the window handle
    // of another system.
    if (!window->api || !sameId(window->api, CLAP_WINDOW_API_X11)) return false;
    d.parentWindow = window->x11;
    return true;
  });
}

// Transient windows matter for floating editors, which gui.create refuses, so the answer is false
// for a valid window too.
bool guiSetTransient(const clap_plugin_t* p, const clap_window_t* window) noexcept {
  return guard("gui.set_transient", p, false, [&](CLAPDispatcher&) {
    need(window);
    return false;
  });
}

void guiSuggestTitle(const clap_plugin_t* p, const char* title) noexcept {
  guardVoid("gui.suggest_title", p, [&](CLAPDispatcher&) { need(title); });
}

// Opening and watching are separate steps, each skipped if already done, so a repeated show
// neither opens a second window nor registers twice.
bool guiShow(const clap_plugin_t* p) noexcept {
  return guard("gui.show", p, false, [](CLAPDispatcher& d) {
    PluginEditor* editor = d.editor();
    if (editor && !editor->isOpen()) d.openEditor(ParentWindow::x11(d.parentWindow), false);
    // The descriptor is asked for only after the editor is open. registeredFd is set only if the
    // host accepted the watch, so it tells later whether there is one to remove.
    if (editor && editor->isOpen() && d.registeredFd < 0) {
      const int fd = editor->eventFd();
      if (fd >= 0 && d.hostFds()->register_fd && d.hostFds()->register_fd(d.host(), fd, CLAP_POSIX_FD_READ))
        d.registeredFd = fd;
    }
    return true;
  });
}

bool guiHide(const clap_plugin_t* p) noexcept {
  return guard("gui.hide", p, false, [](CLAPDispatcher& d) {
    // This resets registeredFd to -1, so the next gui.show registers the descriptor again.
    d.unregisterEditorFd();
    return true;
  });
}

const clap_plugin_gui_t gui{guiApiSupported, guiPreferredApi, guiCreate,     guiDestroy,      guiSetScale,
                            guiGetSize,      guiCanResize,    guiResizeHints, guiAdjustSize,  guiSetSize,
                            guiSetParent,    guiSetTransient, guiSuggestTitle, guiShow,       guiHide};

// ---- clap.latency, clap.tail

std::uint32_t zeroFrames(const clap_plugin_t*) noexcept { return 0; }
// Latency and tail share one function, and both report 0 frames.
const clap_plugin_latency_t latency{zeroFrames};
const clap_plugin_tail_t tail{zeroFrames};

// ---- clap.note-name

std::uint32_t noteNameCount(const clap_plugin_t* p) noexcept {
  return guard("note-name.count", p, std::uint32_t(0), [](CLAPDispatcher& d) {
    d.updateNoteNames();
    return std::uint32_t(d.noteNames().size());
  });
}

// Refreshes the list like the count does, so a program change between the two calls can shrink it;
// an index from the earlier count may then be past the end and gets false.
bool noteNameGet(const clap_plugin_t* p, std::uint32_t index, clap_note_name_t* noteName) noexcept {
  return guard("note-name.get", p, false, [&](CLAPDispatcher& d) {
    need(noteName);
    d.updateNoteNames();
    if (index >= d.noteNames().size()) return false;
    const CLAPDispatcher::NoteName r = d.noteNames()[index];
    std::string name;
    // The list keeps only channel, list, program and key, and the text is looked up for each
    // request. If the key has no name any more, the host gets false.
    if (!d.plugin()->pitchName(r.list, r.program, r.key, &name)) return false;
    clap_note_name_t out{};
    copyText(out.name, sizeof out.name, name);
    // Port 0 is the one note input that notePortsGet describes.
    out.port = 0;
    out.key = r.key;
    out.channel = r.channel;
    *noteName = out;
    return true;
  });
}

const clap_plugin_note_name_t noteName{noteNameCount, noteNameGet};

// ---- clap.note-ports

std::uint32_t notePortCount(CLAPDispatcher& d, bool isInput) {
  const AudioPlugin& p = *d.plugin();
  if (p.kind != 1) return 0;
  if (isInput) return 1;
  return p.options.has(AudioPlugin::Option::MidiOutput) ? 1 : 0;
}

std::uint32_t notePortsCount(const clap_plugin_t* p, bool isInput) noexcept {
  return guard("note-ports.count", p, std::uint32_t(0), [&](CLAPDispatcher& d) { return notePortCount(d, isInput); });
}

bool notePortsGet(const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_note_port_info_t* info) noexcept {
  return guard("note-ports.get", p, false, [&](CLAPDispatcher& d) {
    need(info);
    // Each direction has at most one port, so index 0 is the only one that can succeed.
    if (index != 0 || notePortCount(d, isInput) == 0) return false;
    clap_note_port_info_t out{};
    out.id = 0;
    // Both dialects are accepted, but MIDI is preferred: events are held as MidiEvent on their way
    // to and from the plug-in.
    out.supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    out.preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    copyText(out.name, sizeof out.name, isInput ? "Midi In" : "Midi Out");
    *info = out;
    return true;
  });
}

const clap_plugin_note_ports_t notePorts{notePortsCount, notePortsGet};

// ---- clap.state

bool stateSave(const clap_plugin_t* p, const clap_ostream_t* stream) noexcept {
  return guard("state.save", p, false, [&](CLAPDispatcher& d) {
    need(stream);
    return d.saveState(*stream);
  });
}

bool stateLoad(const clap_plugin_t* p, const clap_istream_t* stream) noexcept {
  return guard("state.load", p, false, [&](CLAPDispatcher& d) {
    need(stream);
    return d.loadState(*stream);
  });
}

const clap_plugin_state_t state{stateSave, stateLoad};

// ---- clap.thread-pool, clap.timer-support, clap.posix-fd-support, clap.voice-info

void threadPoolExec(const clap_plugin_t*, std::uint32_t) noexcept {}
const clap_plugin_thread_pool_t threadPool{threadPoolExec};

// The run loop is a single one shared by the instances, so neither the plug-in nor the timer id
// matters here. Each instance's init() asks for a tick every 33 ms.
void timerOnTimer(const clap_plugin_t* p, clap_id) noexcept {
  guardVoid("timer-support.on_timer", p, [](CLAPDispatcher&) { KVUi::RunLoop::instance().dispatch(); });
}
const clap_plugin_timer_support_t timerSupport{timerOnTimer};

void fdOnFd(const clap_plugin_t* p, int fd, std::uint32_t) noexcept {
  guardVoid("posix-fd-support.on_fd", p, [&](CLAPDispatcher& d) {
    // Only the descriptor now registered is served. A late call after the watch was removed finds
    // registeredFd at -1 and is ignored.
    if (PluginEditor* editor = d.editor(); editor && fd == d.registeredFd) editor->dispatchEvents();
  });
}
const clap_plugin_posix_fd_support_t posixFdSupport{fdOnFd};

bool voiceInfoGet(const clap_plugin_t* p, clap_voice_info_t* info) noexcept {
  return guard("voice-info.get", p, false, [&](CLAPDispatcher& d) {
    need(info);
    AudioPlugin& plugin = *d.plugin();
    // Other kinds have no voices to describe, and false says so more clearly than a count of zero.
    if (plugin.kind != 1) return false;
    // The same number serves as current count and as capacity, with no flags set; a negative one
    // is raised to 0 before the cast.
    const int voices = std::max(0, plugin.numVoices());
    *info = {std::uint32_t(voices), std::uint32_t(voices), 0};
    return true;
  });
}
const clap_plugin_voice_info_t voiceInfo{voiceInfoGet};

// The host casts record to the struct type that id stands for. A void pointer hides a wrong
// pairing from the compiler, so each row must be matched by hand.
struct Extension {
  const char* id;
  const void* record;
};
// extension() finds a record only through this table, so a new one needs a row here to become
// visible to hosts.
const Extension extensions[] = {
    {CLAP_EXT_PARAMS, &params},          {CLAP_EXT_AUDIO_PORTS, &audioPorts},
    {CLAP_EXT_RENDER, &render},          {CLAP_EXT_GUI, &gui},
    {CLAP_EXT_LATENCY, &latency},        {CLAP_EXT_NOTE_NAME, &noteName},
    {CLAP_EXT_NOTE_PORTS, &notePorts},   {CLAP_EXT_STATE, &state},
    {CLAP_EXT_TAIL, &tail},              {CLAP_EXT_THREAD_POOL, &threadPool},
    {CLAP_EXT_TIMER_SUPPORT, &timerSupport}, {CLAP_EXT_VOICE_INFO, &voiceInfo},
    {CLAP_EXT_POSIX_FD_SUPPORT, &posixFdSupport},
};

// ---- State streams over the host's

// Hands finished bytes to the host, each block until the host has taken all of it. A host that
// takes nothing would loop for ever, so it fails the copy.
bool writeAll(const clap_ostream_t& stream, const char* at, std::size_t size) noexcept {
  if (!stream.write) return false;
  for (const char* end = at + size; at < end;) {
    // Offers at most 4096 bytes at a time: a state of 10000 bytes goes out as 4096, 4096 and 1808
    // if the host takes each block whole.
    const std::uint64_t block = std::uint64_t(std::min<std::size_t>(std::size_t(end - at), 4096));
    const std::int64_t n = stream.write(&stream, at, block);
    if (n <= 0) return false;
    // Moves on by what the host took: after 1000 of 4096 bytes the next block starts at byte 1000.
    // The cap keeps a host that reports more than it was offered from pushing the pointer past the
    // end.
    at += std::min<std::uint64_t>(std::uint64_t(n), block);
  }
  return true;
}

} // namespace

// Expects a non-null id, which cbGetExtension checks. The records returned are static and do not
// depend on the instance staying alive.
const void* CLAPDispatcher::extension(const char* id) const noexcept {
  // Without an editor there is no gui to offer: hosts then show no editor for the plug-in.
  if (sameId(id, CLAP_EXT_GUI) && !editor()) return nullptr;
  for (const Extension& e : extensions)
    if (sameId(id, e.id)) return e.record;
  return nullptr;
}

// A CLAP stream cannot seek, and a plug-in's writer may step back to patch what it wrote: the
// state is written into memory and handed over only once it is complete.
bool CLAPDispatcher::saveState(const clap_ostream_t& stream) {
  std::ostringstream out;
  if (!plugin()->saveState(out, std::string())) return false;
  // Tested besides the plug-in's own answer, so that a failed write into memory does not reach the
  // host as a shortened state.
  if (!out) return false;
  const std::string bytes = std::move(out).str();
  return writeAll(stream, bytes.data(), bytes.size());
}

// The whole host stream first, so that a read failing half-way leaves the plug-in untouched.
bool CLAPDispatcher::loadState(const clap_istream_t& stream) {
  std::string bytes;
  char block[4096];
  for (;;) {
    // A stream without a read function counts as an error, like any negative answer. Zero is the
    // end of the state; a short read is normal and the loop goes on.
    const std::int64_t n = stream.read ? stream.read(&stream, block, sizeof block) : -1;
    if (n < 0) return false;
    if (n == 0) break;
    // Capped at the block's size, so a count larger than requested cannot make append read past
    // the array.
    bytes.append(block, std::size_t(std::min<std::int64_t>(n, sizeof block)));
  }
  std::istringstream in(std::move(bytes));
  return plugin()->loadState(in, std::string());
}

// Rebuilds only the channels whose bit is set in m_noteNamesDirty and keeps the entries of the
// others. Rebuilt channels are appended, so the order of the list can change from one call to the
// next.
void CLAPDispatcher::updateNoteNames() {
  if (m_noteNamesDirty == 0) return;
  AudioPlugin& p = *plugin();
  if (p.kind != 1) {
    m_noteNames.clear();
    return;
  }
  // The old entries of the marked channels must go first, or those channels would be listed twice.
  std::erase_if(m_noteNames, [&](const NoteName& r) { return r.channel < 32 && (m_noteNamesDirty & (1u << r.channel)); });
  const int units = p.numUnits();
  for (int u = 0; u < units && m_noteNamesDirty != 0; ++u) {
    const std::uint8_t c = p.unitMidiChannel(u);
    if (c >= 32 || !(m_noteNamesDirty & (1u << c))) continue;
    // Cleared as soon as one unit has claimed the channel: if two units share channel 0, the first
    // supplies the names and the second is skipped. The loop ends early once no bit is left.
    m_noteNamesDirty &= ~(1u << c);
    const int list = p.unitProgramList(u), program = p.unitProgram(u);
    for (int key = 0; key < 128;) {
      std::string name;
      // The answer lets the loop jump: if key 36 has a name and the answer is 38, an entry for 36
      // is added, 37 is passed over and 38 is asked next. No answer ends the channel.
      const std::optional<std::uint8_t> next = p.pitchName(list, program, key, &name);
      if (!next) break;
      m_noteNames.push_back({c, list, program, std::uint8_t(key)});
      // The answer names the next key to ask; stop at the end, and where it would not move on.
      if (*next >= 127 || *next <= key) break;
      key = *next;
    }
  }
  // Bits of channels that no unit uses are still set here. Clearing them spares the next call the
  // same fruitless search.
  m_noteNamesDirty = 0;
}

} // namespace KVPlug::CLAP

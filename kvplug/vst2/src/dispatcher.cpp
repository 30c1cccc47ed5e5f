// The VST 2.4 object: creation for the 'VST' format, the effect record, and the opcode
// dispatcher with programs, parameter texts and properties, the editor, chunks, MIDI input,
// MIDI program and key names, identity and capabilities.
#include <kvplug/vst2/dispatcher.h>

#include <kvplug/core/exceptions.h>
#include <kvplug/core/registry.h>
#include <kvplug/param/parameter.h>
#include <kvplug/param/parameterref.h>

#include <kvlib/log/logger.h>
#include <kvlib/version/fullversion.h>

#include <kvui/loop/runloop.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <variant>

namespace KVPlug {

using namespace VST2;

namespace {

// Built on first use, so it does not depend on the order in which static objects are set up.
KVLib::Logger& vstLog() {
  static KVLib::Logger log("VST");
  return log;
}

// At most n characters and a NUL.
void copyText(void* to, std::size_t n, std::string_view from) noexcept {
  auto* d = static_cast<char*>(to);
  const std::size_t k = std::min(n, from.size());
  std::memcpy(d, from.data(), k);
  d[k] = 0;
}

// Indexed by opcode number, so the order matters; the assertion below checks only the count.
constexpr const char* opcodeNames[] = {
    "effOpen", "effClose", "effSetProgram", "effGetProgram", "effSetProgramName", "effGetProgramName",
    "effGetParamLabel", "effGetParamDisplay", "effGetParamName", "effGetVu", "effSetSampleRate", "effSetBlockSize",
    "effMainsChanged", "effEditGetRect", "effEditOpen", "effEditClose", "effEditDraw", "effEditMouse", "effEditKey",
    "effEditIdle", "effEditTop", "effEditSleep", "effIdentify", "effGetChunk", "effSetChunk", "effProcessEvents",
    "effCanBeAutomated", "effString2Parameter", "effGetNumProgramCategories", "effGetProgramNameIndexed",
    "effCopyProgram", "effConnectInput", "effConnectOutput", "effGetInputProperties", "effGetOutputProperties",
    "effGetPlugCategory", "effGetCurrentPosition", "effGetDestinationBuffer", "effOfflineNotify",
    "effOfflinePrepare", "effOfflineRun", "effProcessVarIo", "effSetSpeakerArrangement",
    "effSetBlockSizeAndSampleRate", "effSetBypass", "effGetEffectName", "effGetErrorText", "effGetVendorString",
    "effGetProductString", "effGetVendorVersion", "effVendorSpecific", "effCanDo", "effGetTailSize", "effIdle",
    "effGetIcon", "effSetViewPosition", "effGetParameterProperties", "effKeysRequired", "effGetVstVersion",
    "effEditKeyDown", "effEditKeyUp", "effSetEditKnobMode", "effGetMidiProgramName", "effGetCurrentMidiProgram",
    "effGetMidiProgramCategory", "effHasMidiProgramsChanged", "effGetMidiKeyName", "effBeginSetProgram",
    "effEndSetProgram", "effGetSpeakerArrangement", "effShellGetNextPlugin", "effStartProcess", "effStopProcess",
    "effSetTotalSampleToProcess", "effSetPanLaw", "effBeginLoadBank", "effBeginLoadProgram",
    "effSetProcessPrecision", "effGetNumMidiInputChannels", "effGetNumMidiOutputChannels"};
static_assert(std::size(opcodeNames) == 80);

// The descriptor's version record, else the module's own.
const KVLib::FullVersion* versionOf(const AudioPlugin& p) noexcept {
  // May return null, when there is no descriptor record and the module's own cannot be had, so
  // callers test the result.
  if (p.info && p.info->description) return p.info->description;
  try {
    return &KVLib::moduleVersion();
  } catch (...) {
    return nullptr;
  }
}

// Version 1.2.3 becomes 10203. Minor and patch numbers must stay below 100 to remain distinct:
// 1.100.0 would give 20000, the same as 2.0.0. Without a version record the number is 0.
VstInt32 versionNumber(const AudioPlugin& p) noexcept {
  const KVLib::FullVersion* v = versionOf(p);
  return v ? VstInt32(v->version.major * 10000 + v->version.minor * 100 + v->version.patch) : 0;
}

// The C entries of the effect record.
VstIntPtr cDispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  // A null record, or one whose object pointer is null, is answered with 0.
  VSTDispatcher* d = VSTDispatcher::from(e);
  if (!d) return 0;
  // effClose deletes d: nothing here may touch it afterwards.
  return d->dispatch(opcode, index, value, ptr, opt);
}
// The older accumulating entry: the render is asked to add to the outputs, where cProcessReplacing
// has it overwrite them.
void cProcess(AEffect* e, float** in, float** out, VstInt32 frames) {
  if (VSTDispatcher* d = VSTDispatcher::from(e)) d->processBlock(in, out, frames, false);
}
void cProcessReplacing(AEffect* e, float** in, float** out, VstInt32 frames) {
  if (VSTDispatcher* d = VSTDispatcher::from(e)) d->processBlock(in, out, frames, true);
}
void cSetParameter(AEffect* e, VstInt32 index, float value) {
  if (VSTDispatcher* d = VSTDispatcher::from(e)) d->setParameter(index, value);
}
float cGetParameter(AEffect* e, VstInt32 index) {
  VSTDispatcher* d = VSTDispatcher::from(e);
  return d ? d->getParameter(index) : 0.0f;
}

// max - min in the arithmetic of the values' own type, as double.
template <typename A, typename B>
double difference(A max, B min) {
  // Widening integers to 64 bits first avoids overflow in the narrower type: 2147483647 - (-1)
  // gives 2147483648.
  if constexpr (std::is_integral_v<A> && std::is_integral_v<B>) return double(std::int64_t(max) - std::int64_t(min));
  else return double(max) - double(min);
}

} // namespace

std::string VSTDispatcher::opcodeName(VstInt32 opcode) {
  if (opcode >= 0 && opcode < VstInt32(std::size(opcodeNames))) return opcodeNames[opcode];
  return "[Invalid " + std::to_string(opcode) + "]";
}

// Relies on setupEffect having stored this very pointer type in the record, as a void pointer must
// be cast back to the type it came from.
VSTDispatcher* VSTDispatcher::from(AEffect* effect) noexcept {
  return effect ? static_cast<VSTDispatcher*>(effect->object) : nullptr;
}

// Ownership of the returned object passes to the caller. It ends with effClose, where the object
// deletes itself.
VSTDispatcher* VSTDispatcher::create(audioMasterCallback audioMaster) noexcept {
  try {
    KVLib::Ref<AudioPlugin> plugin = createPlugin(std::nullopt, std::nullopt, FormatTag::VST2);
    auto d = std::make_unique<VSTDispatcher>(std::move(plugin), audioMaster);
    return d.release();
  } catch (...) {
    reportWarning();
    return nullptr;
  }
}

// The base takes the plug-in reference first, since setupEffect reads everything through plugin().
VSTDispatcher::VSTDispatcher(KVLib::Ref<AudioPlugin> plugin, audioMasterCallback audioMaster)
    : Dispatcher(std::move(plugin)), m_audioMaster(audioMaster) {
  setupEffect();
}

VSTDispatcher::~VSTDispatcher() = default;

// Turning the exception into an empty span lets callers loop over both directions without asking
// which ones exist.
std::span<AudioPlugin::Bus> VSTDispatcher::buses(int direction) {
  AudioPlugin& p = *plugin();
  try {
    return p.buses(direction);
  } catch (const std::out_of_range&) {
    return {};  // a direction the plug-in does not declare is empty
  }
}

// Fills the record the host reads directly, from the plug-in's state at construction.
void VSTDispatcher::setupEffect() {
  AudioPlugin& p = *plugin();
  // Must come before the assignments below, and gives every field not set later the value 0, such
  // as uniqueID when there is no version record.
  std::memset(&effect, 0, sizeof effect);
  m_editorRect = {};
  effect.magic = kEffectMagic;
  effect.dispatcher = cDispatch;
  effect.process = cProcess;
  effect.setParameter = cSetParameter;
  effect.getParameter = cGetParameter;
  effect.processReplacing = cProcessReplacing;
  // Double-precision processing is not offered; the flags below do not announce it either.
  effect.processDoubleReplacing = nullptr;
  // The base answers the count the plug-in was constructed with.
  effect.numPrograms = std::max(p.numPrograms(), p.AudioPlugin::numPrograms());
  effect.numParams = p.parameterHandler ? p.parameterHandler->count : 0;
  int channels[2] = {0, 0};
  for (int direction : {0, 1})
    for (const AudioPlugin::Bus& bus : buses(direction)) channels[direction] += bus.channelCount();
  // Totals over all buses of a direction: two stereo output buses give 4.
  effect.numInputs = channels[0];
  effect.numOutputs = channels[1];
  effect.flags = effFlagsCanReplacing;
  if (p.options.has(AudioPlugin::Option::ProgramChunks)) effect.flags |= effFlagsProgramChunks;
  if (p.kind == 1) effect.flags |= effFlagsIsSynth;
  if (p.editor()) effect.flags |= effFlagsHasEditor;
  effect.initialDelay = p.latency;
  effect.ioRatio = 1.0f;
  // The way back from the C callbacks to this object; from() reads it.
  effect.object = this;
  effect.user = &p;
  if (const KVLib::FullVersion* v = versionOf(p)) effect.uniqueID = v->productTag;
  effect.version = versionNumber(p);

  for (int direction : {0, 1})
    for (AudioPlugin::Bus& bus : buses(direction)) bus.setActiveChannels(std::nullopt);
  // A direction without channels gets a record too, because getSpeakerArrangement writes to it
  // without a null test.
  for (int direction : {0, 1}) makeArrangement(direction, channels[direction]);
}

// Frees the direction's earlier record, which ends the life of any pointer to it that the host was
// given.
void VSTDispatcher::makeArrangement(int direction, int channels) {
  // The record type already holds eight speakers, so only the excess is added: 12 channels need 4
  // more. The minimum of 8 also keeps the subtraction below from going negative.
  const int room = std::max(8, channels);
  const std::size_t bytes = sizeof(VstSpeakerArrangement) + std::size_t(room - 8) * sizeof(VstSpeakerProperties);
  m_arrangements[direction] = std::make_unique<std::uint8_t[]>(bytes);
  std::memset(m_arrangements[direction].get(), 0, bytes);
  m_arrangementRoom[direction] = room;
}

// Every call to the host goes through here. Without a callback the answer is 0, which the callers
// treat as no answer or a refusal.
VstIntPtr VSTDispatcher::host(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) noexcept {
  return m_audioMaster ? m_audioMaster(&effect, opcode, index, value, ptr, opt) : 0;
}

// Reporting can itself throw, and this runs inside handlers of noexcept methods, so a second
// failure is dropped.
void VSTDispatcher::reportException() noexcept {
  try {
    if (AudioPlugin* p = plugin()) p->reportException();
    else KVPlug::reportWarning();
  } catch (...) {
  }
}

std::string VSTDispatcher::chunkFile() {
  // Zeroed, and the last byte kept 0, whatever the host writes.
  std::array<char, 2048> path{};
  // An empty path means that the host named no file; the state calls receive it as it is.
  if (host(audioMasterGetChunkFile, 0, 0, path.data()) == 0) return {};
  path.back() = 0;
  return path.data();
}

// Handles one opcode. The trace has its own try block so that a failure to log does not keep the
// opcode from running.
VstIntPtr VSTDispatcher::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  try {
    KVLib::Logger& log = vstLog();
    // Tested first so that the opcode name is built only when tracing is on.
    if (log.admits(KVLib::Logger::TRACE))
      log.log(KVLib::Logger::TRACE, "{} : {} {} {} {} {}", opcodeName(opcode), opcode, index, value, ptr, opt);
  } catch (...) {
  }
  // An exception from any opcode is reported and answered with 0 instead of crossing into the
  // host's C call.
  try {
    AudioPlugin& p = *plugin();
    switch (opcode) {
    case effOpen: {
      std::lock_guard lock(p.mutex);
      // Rate and block size are set before initialize and activate run. An answer of 0 or less
      // leaves the plug-in's own values in place.
      const VstIntPtr rate = host(audioMasterGetSampleRate);
      if (rate > 0) p.setSampleRate(double(rate));
      const VstIntPtr block = host(audioMasterGetBlockSize);
      if (block > 0) p.setMaxBlockSize(int(block));
      initialize();
      activate();
      return 0;
    }
    case effClose:
      // Undoes effOpen in reverse order. No guard on the plug-in's mutex is held, since it would
      // unlock after the deletion, when the plug-in may be gone. After the delete only a constant
      // is returned.
      deactivate();
      terminate();
      delete this;
      return 1;
    case effSetProgram:
      if (value < effect.numPrograms) {
        std::lock_guard lock(p.mutex);
        p.setProgram(int(value));
      }
      return 0;
    case effGetProgram: return p.program();
    case effSetProgramName:
      if (ptr) {
        std::lock_guard lock(p.mutex);
        p.setProgramName(p.program(), static_cast<const char*>(ptr));
      }
      return 0;
    case effGetProgramName:
      if (ptr) {
        std::lock_guard lock(p.mutex);
        // The host's buffer must hold 25 bytes, 24 characters and the NUL.
        copyText(ptr, 24, p.programName(p.program()));
      }
      return 0;
    case effGetParamLabel:
      // With a length of 0 only the NUL is written, so the host gets an empty label.
      if (ptr) copyText(ptr, 0, "");
      return 0;
    case effGetParamDisplay:
      if (!ptr) return 0;
      copyText(ptr, 8, AudioPlugin::ParameterRef(p, index).text());
      return 1;
    case effGetParamName:
      if (!ptr) return 0;
      copyText(ptr, 8, AudioPlugin::ParameterRef(p, index).name(NameWithIdPrefix));
      return 1;
    case effSetSampleRate: p.setSampleRate(opt); return 0;
    case effSetBlockSize: p.setMaxBlockSize(int(value)); return 0;
    // A value of 0 suspends and any other resumes. Resuming drops the last saved chunk, so the
    // host must have finished with it by then.
    case effMainsChanged: {
      std::lock_guard lock(p.mutex);
      if (value == 0) {
        p.stopProcessing();
      } else {
        m_chunk.clear();
        p.startProcessing();
        p.prepare();
      }
      return 0;
    }
    case effEditGetRect: {
      int w = 0, h = 0;
      if (!ptr || !editorSize(w, h)) return 0;
      // The members run top, left, bottom, right, so height comes before width. The host receives
      // a pointer to the rectangle, which is why it is a member and not a local.
      m_editorRect = {0, 0, VstInt16(h), VstInt16(w)};
      *static_cast<ERect**>(ptr) = &m_editorRect;
      return 1;
    }
    case effEditOpen:
      // On X11 the pointer argument carries the parent window's number, not an address to read.
      if (!p.editor()) return 0;
      openEditor(ParentWindow::x11(std::uint64_t(reinterpret_cast<std::uintptr_t>(ptr))), false);
      return 1;
    case effEditClose: closeEditor(); return 0;
    case effEditIdle:
      // The only tick a VST 2.4 host gives on Linux: the editor's events and the idle updater.
      if (PluginEditor* e = p.editor(); e && e->isOpen()) e->dispatchEvents();
      // Runs whether or not an editor is open, so work waiting on the loop continues without one.
      KVUi::RunLoop::instance().dispatch();
      return 0;
    case effIdentify: return 0x4E764566;  // 'NvEf'
    // Index 0 saves the whole bank and any other index the current program. The host reads the
    // bytes after this call returns, so they are kept in a member, valid until the next
    // effGetChunk, effSetChunk or resume.
    case effGetChunk: {
      m_chunk.clear();
      if (!ptr) return 0;
      std::ostringstream out;
      const std::string path = chunkFile();
      const bool ok = index == 0 ? p.saveState(out, path) : p.saveProgramState(out, path);
      if (!ok) return 0;
      out.flush();
      const std::string bytes = std::move(out).str();
      m_chunk.assign(bytes.begin(), bytes.end());
      *static_cast<void**>(ptr) = m_chunk.data();
      return VstIntPtr(m_chunk.size());
    }
    case effSetChunk: {
      m_chunk.clear();
      if (!ptr || value <= 0) return 0;
      // Built with an explicit length because a chunk is binary and may contain zero bytes.
      std::istringstream in(std::string(static_cast<const char*>(ptr), std::size_t(value)));
      const std::string path = chunkFile();
      return (index == 0 ? p.loadState(in, path) : p.loadProgramState(in, path)) ? 1 : 0;
    }
    case effProcessEvents: {
      if (!ptr) return 0;
      const auto* events = static_cast<const VstEvents*>(ptr);
      // Held for the whole list, so no block is rendered halfway through it.
      std::lock_guard lock(p.mutex);
      VstEvent* const* slots = events->events;  // numEvents of them, past the record's two
      for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = slots[i];
        // Empty slots and events that are not MIDI, such as system exclusive ones, are skipped.
        if (!e || e->type != kVstMidiType) continue;
        const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
        MidiEvent me;
        // The status keeps all 8 bits, while the data bytes are cut to the 7 bits MIDI allows:
        // 0x90 as data becomes 0x10.
        me.status = std::uint8_t(m->midiData[0]);
        me.data1 = std::uint8_t(m->midiData[1]) & 0x7F;
        me.data2 = std::uint8_t(m->midiData[2]) & 0x7F;
        me.frame = m->deltaFrames;
        me.detune = std::int8_t(m->detune);
        p.handleMidi(&me, 1);
      }
      return 1;
    }
    case effCanBeAutomated: return 1;
    case effString2Parameter:
      if (ptr) {
        AudioPlugin::ParameterRef r(p, index);
        // An index that resolves to no parameter is ignored.
        if (r.parameter) r.setText(static_cast<const char*>(ptr));
      }
      return 0;
    case effGetProgramNameIndexed:
      if (ptr && index < p.numPrograms()) {
        std::lock_guard lock(p.mutex);
        copyText(ptr, 24, p.programName(index));
      }
      return 1;
    case effGetInputProperties: return pinProperties(0, index, ptr);
    case effGetOutputProperties: return pinProperties(1, index, ptr);
    case effGetPlugCategory: return (effect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategEffect;
    case effSetSpeakerArrangement:
      // The input record arrives as an integer in value and the output record in ptr.
      return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value), static_cast<VstSpeakerArrangement*>(ptr));
    case effSetBypass: p.setBypass(value != 0); return 1;
    case effGetEffectName:
      if (!ptr) return 0;
      copyText(ptr, 32, versionOf(p) ? versionOf(p)->productName : std::string());
      return 1;
    case effGetVendorString:
      if (!ptr) return 0;
      copyText(ptr, 64, versionOf(p) ? versionOf(p)->companyName : std::string());
      return 1;
    case effGetProductString:
      if (!ptr) return 0;
      copyText(ptr, 64, versionOf(p) ? versionOf(p)->fileDescription : std::string());
      return 1;
    case effGetVendorVersion: return versionNumber(p);
    // The MIDI answers follow the plug-in's MidiInput option. A string not listed gives 0, which
    // in VST 2.4 means "don't know"; a firm no would be -1.
    case effCanDo: {
      if (!ptr) return 0;
      const std::string_view what(static_cast<const char*>(ptr));
      if (what == "receiveVstTimeInfo" || what == "supportsViewDpiScaling") return 1;
      if (what == "sendVstEvents" || what == "sendVstMidiEvent" || what == "receiveVstEvents" ||
          what == "receiveVstMidiEvent" || what == "midiProgramNames")
        return p.options.has(AudioPlugin::Option::MidiInput) ? 1 : 0;
      return 0;
    }
    case effGetParameterProperties: return parameterProperties(index, static_cast<VstParameterProperties*>(ptr));
    case effGetVstVersion: return 2400;
    case effEditKeyDown: return key(true, index, value, opt);
    case effEditKeyUp: return key(false, index, value, opt);
    case effSetEditKnobMode: {
      PluginEditor* e = p.editor();
      if (!e) return 0;
      // Modes 0 and 1, the circular ones, are treated alike, and 2 or more is linear. The field is
      // set first because applyKnobMode takes no argument.
      e->knobMode = value >= 2 ? PluginEditor::KnobLinear : PluginEditor::KnobCircular;
      e->applyKnobMode();
      return 1;
    }
    case effGetMidiProgramName: return midiProgramName(index, static_cast<MidiProgramName*>(ptr), false);
    case effGetCurrentMidiProgram: return midiProgramName(index, static_cast<MidiProgramName*>(ptr), true);
    case effHasMidiProgramsChanged: return midiProgramsChanged(index);
    case effGetMidiKeyName: return midiKeyName(index, static_cast<MidiKeyName*>(ptr));
    case effGetSpeakerArrangement:
      return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value), static_cast<VstSpeakerArrangement**>(ptr));
    case effGetNumMidiInputChannels:
      return p.options.has(AudioPlugin::Option::MidiInput) && p.options.has(AudioPlugin::Option::MidiChannels) ? 16 : 0;
    case effGetNumMidiOutputChannels: return p.options.has(AudioPlugin::Option::MidiInput) ? 16 : 0;
    default: return 0;
    }
  } catch (...) {
    reportException();
    return 0;
  }
}

// The answer is built in a zeroed local and copied at the end, so an exception on the way leaves
// the host's record untouched.
VstIntPtr VSTDispatcher::parameterProperties(VstInt32 index, VstParameterProperties* out) {
  if (!out) return 0;
  VstParameterProperties r;
  std::memset(&r, 0, sizeof r);
  AudioPlugin::ParameterRef ref(*plugin(), index);
  copyText(r.label, 63, ref.name(NameWithGroup));
  copyText(r.shortLabel, 7, ref.name(NameWithIdPrefix));
  const Range range = ref.range();
  // The bounds are variants, so the subtraction is chosen by the types they hold at run time.
  const double diff = std::visit([](auto max, auto min) { return difference(max, min); }, range.maximum, range.minimum);
  const bool integral = std::visit([](auto a, auto b) { return std::is_integral_v<decltype(a)> && std::is_integral_v<decltype(b)>; },
                                   range.maximum, range.minimum);
  if (range.kind == Range::Boolean) r.flags |= kVstParameterIsSwitch;
  // A range without steps has no step to report (and nothing to divide by).
  if (range.steps != 0) {
    // An integer range gets a whole step, rounded down: 0 to 10 in 4 steps gives 2. A floating
    // range of 0 to 1 in 4 steps gives 0.25, with a small step of 0.025 and a large step of 1, as
    // 2.5 is capped at the width of the range.
    const double step = integral ? double(std::int64_t(diff) / std::int64_t(std::uint32_t(range.steps)))
                                 : diff / double(std::uint32_t(range.steps));
    r.stepFloat = float(step);
    r.smallStepFloat = float(step * 0.1);
    r.largeStepFloat = float(std::min(step * 10, diff));
    if (range.kind >= 0) r.flags |= kVstParameterUsesFloatStep | kVstParameterCanRamp;
  }
  r.displayIndex = VstInt16(index);
  // A parameter without a group leaves the category fields zero and the category flag unset.
  if (ParameterGroupPtr g = ref.group()) {
    r.flags |= kVstParameterSupportsDisplayCategory;
    r.category = VstInt16(g->id);
    r.numParametersInCategory = VstInt16(g->parameterCount);
    copyText(r.categoryLabel, 23, g->name);
  }
  *out = r;
  return 1;
}

VstIntPtr VSTDispatcher::key(bool down, VstInt32 index, VstIntPtr value, float opt) {
  PluginEditor* e = plugin()->editor();
  if (!e) return 0;
  KeyEvent k;
  // A nonzero value is a virtual key and suppresses the character. Otherwise index is the
  // character, with ASCII letters made upper case: 'a' (97) becomes 65.
  k.character = value != 0 ? 0 : index < 128 ? std::toupper(index) : index;
  k.virtualKey = std::int32_t(value & 0xFF);
  // The modifier bits travel in the float argument. Each is moved to the editor's own bit, so
  // shift with control gives 0x40 | 0x200 = 0x240.
  const int bits = int(opt);
  k.modifiers = (bits & MODIFIER_SHIFT ? 0x40 : 0) | (bits & MODIFIER_ALTERNATE ? 0x80 : 0) |
                (bits & MODIFIER_COMMAND ? 0x100 : 0) | (bits & MODIFIER_CONTROL ? 0x200 : 0);
  return (down ? e->keyDown(k) : e->keyUp(k)) ? 1 : 0;
}

// Serves two opcodes. For the current program the index is filled in from the channel's unit;
// otherwise the host supplies it in the record, and one past the end of the unit's program list
// gives 0.
VstIntPtr VSTDispatcher::midiProgramName(VstInt32 channel, MidiProgramName* r, bool current) {
  AudioPlugin& p = *plugin();
  if (!r || !p.options.has(AudioPlugin::Option::MidiChannels)) return 0;
  std::lock_guard lock(p.mutex);
  const int unit = p.unitForMidiChannel(std::uint8_t(channel));
  if (unit < 0) return 0;
  const int list = p.unitProgramList(unit);
  if (current) r->thisProgramIndex = p.unitProgram(unit);
  else if (r->thisProgramIndex >= p.numListPrograms(list)) return 0;
  // In VST 2.4, -1 here means that no MIDI program or bank number is assigned, and no parent
  // category.
  r->midiProgram = r->midiBankMsb = r->midiBankLsb = -1;
  r->parentCategoryIndex = -1;
  r->flags = 0;
  copyText(r->name, 63, p.listProgramName(list, r->thisProgramIndex));
  return 1;
}

// Stops at the first pending change, so the later checks are not made and wait for another call.
// The plug-in-wide flag is tested even when the channel has no unit.
VstIntPtr VSTDispatcher::midiProgramsChanged(VstInt32 channel) {
  AudioPlugin& p = *plugin();
  std::lock_guard lock(p.mutex);
  const int unit = p.unitForMidiChannel(std::uint8_t(channel));
  if (p.programsChangedFlag(true)) return 1;
  if (unit >= 0 && p.unitProgramChangePending(unit, true)) return 1;
  if (unit >= 0 && p.unitProgramListChangePending(p.unitProgramList(unit), true)) return 1;
  return 0;
}

// Names a key for the program now selected on the channel's unit. That program's index is written
// back into the record, not read from it, and only when a name was found.
VstIntPtr VSTDispatcher::midiKeyName(VstInt32 channel, MidiKeyName* r) {
  if (!r) return 0;
  AudioPlugin& p = *plugin();
  std::lock_guard lock(p.mutex);
  const int unit = p.unitForMidiChannel(std::uint8_t(channel));
  if (unit < 0) return 0;
  const int program = p.unitProgram(unit), list = p.unitProgramList(unit);
  std::string name;
  // Only the low 8 bits of the key number are used.
  if (!p.pitchName(list, program, r->thisKeyNumber & 0xFF, &name)) return 0;
  r->thisProgramIndex = program;
  copyText(r->keyName, 63, name);
  return 1;
}

} // namespace KVPlug

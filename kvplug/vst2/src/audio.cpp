// The audio and parameter callbacks, and the calls from the plug-in core to the host: edits,
// resizing, display refreshes, the host's name and MIDI output.
#include <kvplug/vst2/dispatcher.h>

#include <kvplug/param/parameter.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace KVPlug {

using namespace VST2;

namespace {

// Holds the CPU meter for the block, whatever way it ends.
struct MeterScope {
  // The meter is held by reference, so it must outlive the scope. The destructor stops it even
  // when an exception leaves the block early.
  AudioPlugin::CpuMeter& meter;
  explicit MeterScope(AudioPlugin::CpuMeter& m) noexcept : meter(m) { meter.start(); }
  ~MeterScope() { meter.stop(); }
};

} // namespace

// Runs one host block: transport state first, then the channel pointers, then the render. The
// meter starts before the lock is taken, so time spent waiting for the mutex counts as load.
void VSTDispatcher::processBlock(float** inputs, float** outputs, VstInt32 frames, bool replacing) noexcept {
  try {
    AudioPlugin& p = *plugin();
    MeterScope meter(p.cpuMeter);
    std::lock_guard lock(p.mutex);
    AudioPlugin::ProcessInfo& info = p.processInfo;
    info.offline = host(audioMasterGetCurrentProcessLevel) == kVstProcessLevelOffline;
    const VstIntPtr answer = host(audioMasterGetTime, 0, kVstPpqPosValid | kVstTempoValid | kVstBarsValid |
                                                             kVstCyclePosValid | kVstTimeSigValid);
    // Without a time record the transport fields keep the values of the previous block. With one,
    // a position or tempo that the host does not mark valid becomes -1, while the time signature
    // and the cycle bounds keep their last values.
    if (const auto* t = reinterpret_cast<const VstTimeInfo*>(answer)) {
      info.playing = (t->flags & kVstTransportPlaying) != 0;
      info.cycleActive = (t->flags & kVstTransportCycleActive) != 0;
      info.recording = (t->flags & kVstTransportRecording) != 0;
      info.hostSamplePosition = t->samplePos;
      info.hostBeatPosition = (t->flags & kVstPpqPosValid) ? t->ppqPos : -1;
      info.tempo = (t->flags & kVstTempoValid) ? t->tempo : -1;
      info.barStartBeat = (t->flags & kVstBarsValid) ? t->barStartPos : -1;
      if (t->flags & kVstTimeSigValid) {
        info.timeSignatureNumerator = t->timeSigNumerator;
        info.timeSignatureDenominator = t->timeSigDenominator;
      }
      if (t->flags & kVstCyclePosValid) {
        info.cycleStartBeat = t->cycleStartPos;
        info.cycleEndBeat = t->cycleEndPos;
      }
    }
    const int in = p.numInputChannels(), out = p.numOutputChannels();
    // A null channel array is bound with a count of 0, so its pointers are not read.
    p.bindBusBuffers(AudioPlugin::Input, inputs, inputs ? in : 0, 0, -1);
    p.bindBusBuffers(AudioPlugin::Output, outputs, outputs ? out : 0, 0, -1);
    // The whole host block: the core renders one longer than its maximum in pieces.
    p.render(std::max<VstInt32>(frames, 0), !replacing);
  } catch (...) {
    // The callers are plain C callbacks, so an exception is reported here and goes no further.
    reportException();
  }
}

// Takes no lock itself, and an exception is dropped without a report; the host has no way to
// receive either.
void VSTDispatcher::setParameter(VstInt32 index, float value) noexcept {
  try {
    plugin()->setParameterNormalized(index, double(value));
  } catch (...) {
  }
}

float VSTDispatcher::getParameter(VstInt32 index) noexcept {
  try {
    return float(plugin()->parameterNormalized(index));
  } catch (...) {
    return 0.0f;
  }
}

void VSTDispatcher::beginEdit(int index) { host(audioMasterBeginEdit, index); }
void VSTDispatcher::endEdit(int index) { host(audioMasterEndEdit, index); }
void VSTDispatcher::performEdit(int index, double normalized) { host(audioMasterAutomate, index, 0, nullptr, float(normalized)); }

// The host is asked first whether it can resize, and a zero answer ends the attempt. The query
// text is a local array because the callback takes a non-const pointer.
bool VSTDispatcher::resizeEditor(int width, int height) {
  char sizeWindow[] = "sizeWindow";
  if (host(audioMasterCanDo, 0, 0, sizeWindow) == 0) return false;
  return host(audioMasterSizeWindow, width, height) != 0;
}

// One display refresh serves all three notifications, so the unit or list number is dropped.
void VSTDispatcher::programListChanged() { host(audioMasterUpdateDisplay); }
void VSTDispatcher::unitProgramChanged(int) { host(audioMasterUpdateDisplay); }
void VSTDispatcher::unitProgramListChanged(int) { host(audioMasterUpdateDisplay); }

std::string VSTDispatcher::hostName() {
  // Room for 64 characters and a NUL. The zero fill makes the result empty when the host writes
  // nothing.
  std::array<char, 65> name{};
  host(audioMasterGetProductString, 0, 0, name.data());
  name.back() = 0;
  return name.data();
}

// In batches of eight, built on the stack.
void VSTDispatcher::sendMidi(const MidiEvent* events, int count) {
  // Twenty events go out as batches of 8, 8 and 4. The pointers in each batch lead into this stack
  // frame, so they hold only until the host call returns.
  for (int first = 0; first < count; first += 8) {
    const int n = std::min(8, count - first);
    VstMidiEvent midi[8];
    // Laid out like VstEvents but with eight slots in place of its two; the assertion below checks
    // that the slots start at the same offset.
    struct {
      VstInt32 numEvents;
      VstIntPtr reserved;
      VstEvent* events[8];
    } list{};
    for (int i = 0; i < n; ++i) {
      const MidiEvent& e = events[first + i];
      VstMidiEvent& m = midi[i];
      std::memset(&m, 0, sizeof m);
      m.type = kVstMidiType;
      m.byteSize = sizeof(VstMidiEvent);
      m.deltaFrames = e.frame;
      m.midiData[0] = char(e.status);
      m.midiData[1] = char(e.data1);
      m.midiData[2] = char(e.data2);
      m.detune = char(e.detune);
      list.events[i] = reinterpret_cast<VstEvent*>(&m);
    }
    list.numEvents = n;
    static_assert(offsetof(decltype(list), events) == offsetof(VstEvents, events));
    host(audioMasterProcessEvents, 0, 0, &list);
  }
}

} // namespace KVPlug

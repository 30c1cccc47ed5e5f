/*
 * Implements a sine instrument whose notes, programs, state and failures are easy to predict. Note
 * events claim and release entries in a fixed voice array, which process() mixes into two stereo
 * buses using the level, the tuning and each channel's program. Many overrides call fail() before
 * anything else, so a bit set in m_failing makes just that operation throw. The descriptors at the
 * end carry the factory functions that build the synth, and their flags decide whether it gets an
 * editor.
 */
#include <kvplug/testing/sinesynth.h>

#include "testeditor.h"

#include <kvlib/core/uuid.h>
#include <kvlib/version/fullversion.h>
#include <kvplug/param/vparam.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace KVTest {

namespace {

// A float between bounds, stored atomically so the audio thread reads it without a lock.
class FloatParam final : public KVPlug::AudioPlugin::Parameter {
public:
  // Keeps a reference to the synth so that write() can consult its failure switch; the synth must
  // outlive the parameter.
  FloatParam(const SineSynth& synth, std::string name, float minimum, float maximum, float defaultValue)
      : m_synth(synth), m_name(std::move(name)), m_min(minimum), m_max(maximum), m_default(defaultValue),
        m_value(defaultValue) {}

  std::string_view name() const override { return m_name; }
  void set(const KVPlug::Value& v) override {
    // Whatever number type the value holds is converted to float, then clamped, so the stored
    // value stays within the bounds.
    const float x = std::visit([](auto n) { return float(n); }, v);
    m_value.store(std::clamp(x, m_min, m_max), std::memory_order_relaxed);
  }
  KVPlug::Value get() const override { return m_value.load(std::memory_order_relaxed); }
  KVPlug::Value defaultValue() const override { return m_default; }
  KVPlug::Range range() const override { return {m_min, m_max, m_default, 0, KVPlug::Range::Continuous}; }
  KVPlug::Value fromNormalized(double x) const override {
    // For Tune, 0.75 gives -12 + 0.75 * 24 = 6 semitones; toNormalized() takes 6 back to 18 / 24 =
    // 0.75.
    return float(m_min + std::clamp(x, 0.0, 1.0) * (m_max - m_min));
  }
  double toNormalized(const KVPlug::Value& v) const override {
    const double x = std::visit([](auto n) { return double(n); }, v);
    return std::clamp((x - m_min) / (m_max - m_min), 0.0, 1.0);
  }
  std::ostream& write(std::ostream& out, const KVPlug::Value& v) const override {
    m_synth.fail(SineSynth::OpParameterText);
    return Parameter::write(out, v);
  }

  float value() const noexcept { return m_value.load(std::memory_order_relaxed); }

private:
  const SineSynth& m_synth;
  std::string m_name;
  float m_min, m_max, m_default;
  std::atomic<float> m_value;
};

constexpr char stateMagic[4] = {'K', 'V', 'T', 'S'};
// Raise this when the layout written by saveState() changes; loadState() accepts no other number.
constexpr std::uint32_t stateVersion = 1;

template <typename T>
void put(std::ostream& out, T v) {
  // Writes the object's bytes in the machine's own byte order, so T must be a plain value type,
  // and take() must read with the same T.
  out.write(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
T take(std::istream& in) {
  T v{};
  // A short read throws, so no half-filled value is ever returned.
  if (!in.read(reinterpret_cast<char*>(&v), sizeof v)) throw std::runtime_error("Truncated state");
  return v;
}

// process() finds the buffers of a bus at twice its index, so the order here matters: Main is 0
// and 1, Layer 2 is 2 and 3.
KVPlug::AudioPlugin::BusLayout layout() {
  KVPlug::AudioPlugin::BusLayout l;
  l.outputs.emplace_back("Main", KVPlug::BusMode::Stereo);
  l.outputs.emplace_back("Layer 2", KVPlug::AudioPlugin::BusType::Aux, KVPlug::BusMode::Stereo,
                         KVPlug::busModes({KVPlug::BusMode::Mono, KVPlug::BusMode::Stereo}));
  return l;
}

constexpr KVPlug::AudioPlugin::Options synthOptions{KVPlug::AudioPlugin::Option::MidiInput,
                                                    KVPlug::AudioPlugin::Option::MidiChannels,
                                                    KVPlug::AudioPlugin::Option::ProgramChunks,
                                                    KVPlug::AudioPlugin::Option::MidiOutput};

// The position is the bit number in Op: "saveState" at index 5 stands for 1 << 5. A new operation
// has to be added at the same place in both.
constexpr const char* opNames[] = {"process",   "open",        "prepare",     "resume",    "startProcessing",
                                   "saveState", "loadState",   "setProgram",  "programName", "unitName",
                                   "keyName",   "editorOpen",  "editorSize",  "parameterText"};

// Channel programs: a plain sine, an octave up, and half as loud.
constexpr const char* channelProgramNames[SineSynth::channelProgramCount] = {"Sine", "Octave", ""};

} // namespace

std::uint32_t SineSynth::opNamed(std::string_view name) noexcept {
  for (std::size_t i = 0; i < std::size(opNames); ++i)
    if (name == opNames[i]) return 1u << i;
  return 0;
}

std::uint32_t SineSynth::opsNamed(std::string_view list) noexcept {
  // "process,open" is split at index 7 and gives 1 | 2 = 3. Names are not trimmed, so a blank
  // after the comma makes a name unknown, and unknown names add nothing.
  std::uint32_t ops = 0;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    ops |= opNamed(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return ops;
}

SineSynth::SineSynth(const KVPlug::PluginInfo* info)
    : Instrument(1, nullptr, layout(), programCount, info, 0, synthOptions, 0, 0, 16),
      m_programNames{"Init", "Soft", "Loud"} {
  // The handler has to exist before setParameter() registers the two parameters with it.
  parameterHandler = std::make_shared<KVPlug::DefaultParameterHandler>(this, ParameterCount);
  m_level = KVLib::makeRef<FloatParam>(*this, "Level", 0.0f, 1.0f, 0.5f);
  m_tune = KVLib::makeRef<FloatParam>(*this, "Tune", -12.0f, 12.0f, 0.0f);
  setParameter(ParamLevel, m_level);
  setParameter(ParamTune, m_tune);
  if (const char* env = std::getenv("KV_TESTSYNTH_THROW")) m_failing.store(opsNamed(env));
  m_echoAll = std::getenv("KV_TESTSYNTH_ECHO_ALL") != nullptr;
  // The flag alone is not enough: makeTestEditor() may return an empty reference, and then no
  // editor is set.
  if (info && info->has(KVPlug::PluginInfo::HasEditor))
    if (KVLib::Ref<KVPlug::PluginEditor> ed = makeTestEditor(*this)) setEditor(std::move(ed));
}

void SineSynth::fail(Op op) const {
  // The switch guards no other data, so a relaxed load is enough, also on the audio thread.
  if (m_failing.load(std::memory_order_relaxed) & op) throw std::runtime_error("Test failure");
}

// The cast holds because the constructor puts a FloatParam in both members and nothing replaces
// them.
float SineSynth::level() const noexcept { return static_cast<const FloatParam&>(*m_level).value(); }
float SineSynth::tune() const noexcept { return static_cast<const FloatParam&>(*m_tune).value(); }

int SineSynth::activeVoices() const noexcept {
  return int(std::count_if(m_voices.begin(), m_voices.end(), [](const Voice& v) { return v.active; }));
}

// These four overrides exist for the failure switch and do no other work.
void SineSynth::prepare() { fail(OpPrepare); }
void SineSynth::open() { fail(OpOpen); }
void SineSynth::resume() { fail(OpResume); }
void SineSynth::startProcessing() { fail(OpStartProcessing); }

float SineSynth::channelGain(std::uint8_t channel) const noexcept {
  // The channel is compared first, so channels without a unit never index m_unitPrograms and play
  // at full gain.
  return channel < unitCount && m_unitPrograms[channel] == 2 ? 0.5f : 1.0f;
}

// Adds every active voice to the buffers, so what they already hold stays in the mix. Level and
// tuning are read once per call and stay constant within it.
void SineSynth::process(int offset, int frames) {
  fail(OpProcess);
  float* const* out = directionBuffers(Output);
  const double rate = processInfo.sampleRate;
  const float lvl = level();
  const float semis = tune();
  for (Voice& v : m_voices) {
    if (!v.active) continue;
    // The second channel has the second bus to itself; all others share the first.
    const int bus = v.channel == 1 ? 1 : 0;
    float* left = out[bus * 2];
    float* right = out[bus * 2 + 1];
    const double octave = v.channel < unitCount && m_unitPrograms[v.channel] == 1 ? 12.0 : 0.0;
    // Key 69 with no offsets gives 440 Hz, and 12 semitones more, by key 81 or the octave program,
    // gives 880 Hz. Detune counts hundredths of a semitone.
    const double freq = 440.0 * std::exp2((v.key - 69 + semis + octave + v.detune / 100.0) / 12.0);
    const double step = 2 * std::numbers::pi * freq / rate;
    const float g = v.gain * lvl * channelGain(v.channel);
    for (int i = offset; i < offset + frames; ++i) {
      const float s = g * float(std::sin(v.phase));
      left[i] += s;
      right[i] += s;
      v.phase += step;
    }
    // The phase carries over to the next call so the wave continues without a jump; wrapping it
    // keeps it small, as a growing double would lose precision.
    v.phase = std::fmod(v.phase, 2 * std::numbers::pi);
  }
}

void SineSynth::allSoundOff(std::uint8_t channel) {
  // A channel number of 16 or more silences all channels.
  for (Voice& v : m_voices)
    if (channel >= 16 || v.channel == channel) v.active = false;
}

void SineSynth::echo(const KVPlug::MidiEvent& event, bool always) {
  // Note-ons pass always as true; the other events go out only with m_echoAll set.
  if ((always || m_echoAll) && options.has(Option::MidiOutput)) sendMidi(&event, 1);
}

void SineSynth::controlChange(const KVPlug::MidiEvent& event) {
  // The base class handles the event first, then it is echoed; the other controller handlers keep
  // this order.
  Instrument::controlChange(event);
  echo(event, false);
}

void SineSynth::polyPressure(const KVPlug::MidiEvent& event) {
  Instrument::polyPressure(event);
  echo(event, false);
}

void SineSynth::channelPressure(const KVPlug::MidiEvent& event) {
  Instrument::channelPressure(event);
  echo(event, false);
}

void SineSynth::pitchBend(const KVPlug::MidiEvent& event) {
  Instrument::pitchBend(event);
  echo(event, false);
}

void SineSynth::noteOn(const KVPlug::MidiEvent& event) {
  if (event.channel() == 15 && event.data1 == 0) {
    // Velocity 0 to 127 maps to 0.0 to 1.0, so 127 means the top of the range, 12 semitones. The
    // new value is in place before the edit is reported, and the return keeps this key from
    // sounding or being echoed.
    m_tune->setNormalized(event.data2 / 127.0);
    dispatcher->beginEdit(ParamTune);
    parameterEdited(ParamTune);
    dispatcher->endEdit(ParamTune);
    return;
  }
  Instrument::noteOn(event);
  // Echoed before a voice is sought, so a note that finds none still reaches the MIDI output.
  echo(event, true);
  auto it = std::find_if(m_voices.begin(), m_voices.end(), [](const Voice& v) { return !v.active; });
  if (it == m_voices.end()) return;  // all busy: the note is dropped
  *it = Voice{true, event.channel(), event.data1, event.detune, event.data2 / 127.0f, 0.0};
}

void SineSynth::noteoff(const KVPlug::MidiEvent& event) {
  Instrument::noteoff(event);
  echo(event, false);
  // The same key struck twice holds two voices, and one note-off ends both. They stop at once,
  // without a release.
  for (Voice& v : m_voices)
    if (v.active && v.channel == event.channel() && v.key == event.data1) v.active = false;
}

// Layout: magic, version, level, tune, program and two unit programs take 28 bytes, then each name
// follows its length. With the initial names that adds 3 * (4 + 4), 52 bytes in all. loadState()
// reads in the same order.
bool SineSynth::saveState(std::ostream& out, const std::string&) {
  fail(OpSaveState);
  out.write(stateMagic, 4);
  put(out, stateVersion);
  put(out, level());
  put(out, tune());
  put(out, std::int32_t(m_program));
  for (int p : m_unitPrograms) put(out, std::int32_t(p));
  for (const std::string& name : m_programNames) {
    put(out, std::uint32_t(name.size()));
    out.write(name.data(), std::streamsize(name.size()));
  }
  // Flushed first, so that an error showing up only then still turns the result false.
  out.flush();
  return bool(out);
}

// Reads and checks everything into locals and assigns members only at the end, so a state that is
// refused leaves the synth as it was.
bool SineSynth::loadState(std::istream& in, const std::string&) {
  fail(OpLoadState);
  char magic[4];
  if (!in.read(magic, 4)) return false;  // an empty stream: nothing to load
  if (std::memcmp(magic, stateMagic, 4) != 0) throw std::runtime_error("Not a test synth state");
  if (take<std::uint32_t>(in) != stateVersion) throw std::runtime_error("Unknown state version");
  const float lvl = take<float>(in), tn = take<float>(in);
  const std::int32_t prog = take<std::int32_t>(in);
  std::array<int, unitCount> units{};
  for (int& p : units) p = take<std::int32_t>(in);
  std::array<std::string, programCount> names;
  for (std::string& name : names) {
    const std::uint32_t n = take<std::uint32_t>(in);
    // Checked before the resize, so a damaged length cannot cause a huge allocation.
    if (n > 256) throw std::runtime_error("Bad program name");
    name.resize(n);
    if (!in.read(name.data(), n)) throw std::runtime_error("Truncated state");
  }
  if (prog < 0 || prog >= programCount) throw std::runtime_error("Bad program");
  for (int p : units)
    if (p < 0 || p >= channelProgramCount) throw std::runtime_error("Bad channel program");
  // Taken only once parsing is done, so the lock is not held while the stream is read.
  std::lock_guard lock(mutex);
  // set() clamps, so an out-of-range level or tuning is corrected, while a bad program number was
  // refused above.
  m_level->set(lvl);
  m_tune->set(tn);
  m_program = prog;
  m_unitPrograms = units;
  m_programNames = std::move(names);
  return true;
}

std::optional<std::uint8_t> SineSynth::pitchName(int, int, int key, std::string* name) {
  fail(OpKeyName);
  if (key == 60) {
    // The name is optional; a caller may pass null to ask only whether the key has one.
    if (name) *name = "Middle C";
    return std::uint8_t(60);
  }
  return std::nullopt;
}

void SineSynth::setProgram(int index) {
  // Runs before the range check, so the switch makes even an invalid index throw.
  fail(OpSetProgram);
  if (index < 0 || index >= programCount) return;
  m_program = index;
  // Choosing a program replaces the current level, including one set by hand or by automation.
  static constexpr float levels[programCount] = {0.5f, 0.25f, 1.0f};
  m_level->set(levels[index]);
}

void SineSynth::setProgramName(int index, const std::string& name) {
  if (index >= 0 && index < programCount) m_programNames[std::size_t(index)] = name;
}

std::string SineSynth::programName(int index) {
  fail(OpProgramName);
  if (index < 0 || index >= programCount) return {};
  return m_programNames[std::size_t(index)];
}

bool SineSynth::selectUnit(int unit) {
  // A refused unit leaves the selection as it was.
  if (unit < 0 || unit >= unitCount) return false;
  m_selectedUnit = unit;
  return true;
}

std::string SineSynth::listProgramName(int list, int index) {
  fail(OpProgramName);
  // Only list 0 exists, shared by both units.
  if (list != 0 || index < 0 || index >= channelProgramCount) return {};
  return channelProgramNames[index];
}

std::string SineSynth::unitName(int unit) {
  fail(OpUnitName);
  // Units count from 0 and names from 1, so unit 0 is "Layer 1".
  return "Layer " + std::to_string(unit + 1);
}

void SineSynth::setUnitProgram(int unit, int program) {
  // Keeps each entry within 0 to 2, the same range loadState() insists on.
  if (unit < 0 || unit >= unitCount || program < 0 || program >= channelProgramCount) return;
  m_unitPrograms[std::size_t(unit)] = program;
}

int SineSynth::unitProgram(int unit) { return unit >= 0 && unit < unitCount ? m_unitPrograms[std::size_t(unit)] : -1; }

namespace {

// Four little-endian words: 0x4F4D4258 'OMBX', 0x54535400, 0x16C0FFEE, 0x00000001.
constexpr std::array<std::uint8_t, 16> classId{0x58, 0x42, 0x4D, 0x4F, 0x00, 0x54, 0x53, 0x54,
                                               0xEE, 0xFF, 0xC0, 0x16, 0x01, 0x00, 0x00, 0x00};

// Both descriptions carry the same class id bytes and differ in name. They are function statics,
// so the pointers kept by the descriptors stay valid.
const KVPlug::ProductDescription& product(bool legacy) {
  static const KVPlug::ProductDescription main{"Ombrix Test Synth", "Ombrix", "https://example.org/ombrix",
                                               "plugins@example.org", "1.0.0", classId};
  static const KVPlug::ProductDescription raw{"Ombrix Test Synth (legacy id)", "Ombrix", "https://example.org/ombrix",
                                              "plugins@example.org", "1.0.0", classId};
  return legacy ? raw : main;
}

// The instrument's own identity, so that a host that also knows the product sees two plug-ins:
// a name, a vendor and a VST 2.4 unique id ("Tsyn") of its own, never the module's.
const KVLib::FullVersion& version(bool legacy) {
  // The array is not terminated and contains zero bytes, so the length is given explicitly.
  const KVLib::UUID uuid = KVLib::UUID::fromBytes(std::string_view(reinterpret_cast<const char*>(classId.data()), 16));
  static const KVLib::FullVersion main("Ombrix Test Synth", "Ombrix", "Ombrix Test Synth (sixteen sine channels)",
                                       "1.0.0", KVLib::packTag("Tsyn"), KVLib::packTag("Ombx"), 1, 0, 0, 0, uuid,
                                       "org.example.ombrix.testsynth", "");
  static const KVLib::FullVersion raw("Ombrix Test Synth (legacy id)", "Ombrix",
                                      "Ombrix Test Synth (sixteen sine channels) (legacy id)", "1.0.0",
                                      KVLib::packTag("Tsyl"), KVLib::packTag("Ombx"), 1, 0, 0, 0, uuid,
                                      "org.example.ombrix.testsynth.legacy", "");
  return legacy ? raw : main;
}

#ifdef KV_TESTSYNTH_EDITOR
// Follows the build setting, and the constructor asks for an editor only when this bit is in its
// descriptor.
constexpr std::uint32_t editorFlag = KVPlug::PluginInfo::HasEditor;
#else
constexpr std::uint32_t editorFlag = 0;
#endif

} // namespace

// Each factory lambda calls this function again to find its descriptor. That happens only when a
// plug-in is created, after the static is complete; a call during its initialisation would
// re-enter it. The legacy entry has the RawClassId flag and its own names.
const KVPlug::PluginInfo& sineSynthInfo(bool legacy) {
  static const KVPlug::PluginInfo main{
      1, &version(false), nullptr, [] { return KVLib::Ref<KVPlug::AudioPlugin>(KVLib::makeRef<SineSynth>(&sineSynthInfo(false))); },
      0, &product(false), KVPlug::PluginInfo::AllChannels | editorFlag, "Ombrix Test Synth (sixteen sine channels)",
      "org.example.ombrix.testsynth", KVLib::packTag("Ombx"), KVLib::packTag("Tsyn")};
  static const KVPlug::PluginInfo raw{
      1, &version(true), nullptr, [] { return KVLib::Ref<KVPlug::AudioPlugin>(KVLib::makeRef<SineSynth>(&sineSynthInfo(true))); },
      0, &product(true), KVPlug::PluginInfo::RawClassId | KVPlug::PluginInfo::AllChannels | editorFlag,
      "Ombrix Test Synth (sixteen sine channels) (legacy id)", "org.example.ombrix.testsynth.legacy",
      KVLib::packTag("Ombx"), KVLib::packTag("Tsyn")};
  return legacy ? raw : main;
}

} // namespace KVTest

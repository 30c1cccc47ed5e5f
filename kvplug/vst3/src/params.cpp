// The edit-controller side: one flat list of parameters (the plug-in's, the MIDI controllers,
// the program, the channel programs), units and program lists, and the MIDI mapping.
#include "params.h"

#include "utf16fields.h"

#include <kvplug/core/registry.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/param/parameterref.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace KVPlug::VST3 {

namespace {

double asDouble(const Value& v) {
  return std::visit([](auto x) { return double(x); }, v);
}

// Floating values are truncated first.
std::int32_t asInt(const Value& v) {
  const double x = asDouble(v);
  // The negated comparison also catches NaN, which yields the minimum. Converting NaN or an
  // out-of-range double to an integer would be undefined.
  if (!(x > -2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return std::int32_t(x);
}

// A value that is not a number (a host dividing by a step count of 0) is the first program.
Value fromProgramNormalized(double x, int programs) {
  if (!(x > 0)) return std::int32_t(0);
  // Rounds to the nearest index: with 128 programs 0.25 gives 32.5, cut to 32. An x of 1 gives
  // 128, one past the last program, which writeProgram shows as empty text.
  return std::int32_t(std::min(x, 1.0) * std::max(programs, 0) + 0.5);
}

// The name of the program at the value's index among count, by name(index); nothing when the
// index names no program.
template <class Name>
std::ostream& writeProgram(std::ostream& out, const Value& v, int count, Name name) {
  const std::int32_t i = asInt(v);
  if (i >= 0 && i < count) out << name(int(i));
  return out;
}

// A program's name, or its index as a number.
template <class Name>
std::istream& readProgram(std::istream& in, Value& v, int count, Name name) {
  // Takes everything left in the stream, so names with spaces are compared whole.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int i = 0; i < count; ++i)
    if (!text.empty() && name(i) == text) {
      // The first of several equal names wins.
      v = std::int32_t(i);
      return in;
    }
  // Names come first, so a program called "12" is found by its name before 12 is read as an index.
  // The number is not checked against count. If neither reading works, v keeps its value and the
  // stream fails.
  std::istringstream number(text);
  std::int32_t i = 0;
  if (number >> i) v = i;
  else in.setstate(std::ios::failbit);
  return in;
}

// Divides by the count, not by the last index, to mirror fromProgramNormalized: 32 of 128 gives
// 0.25, which converts back to 32. No programs gives 0 instead of a division by zero.
double toProgramNormalized(const Value& v, int programs) {
  if (programs <= 0) return 0.0;
  return std::clamp(asDouble(v) / programs, 0.0, 1.0);
}

} // namespace

// --- the hidden and MIDI parameters

void VST3Dispatcher::PresetParam::set(const Value& v) { m_plugin.setProgram(asInt(v)); }

KVPlug::Range VST3Dispatcher::PresetParam::range() const {
  const std::int32_t n = m_plugin.numPrograms();
  // The maximum is the count itself, so 128 programs give the values 0..128 in 128 steps. One step
  // is then 1/128, as in toNormalized.
  return {std::int32_t(0), n, std::int32_t(0), n};
}

Value VST3Dispatcher::PresetParam::fromNormalized(double x) const {
  return fromProgramNormalized(x, m_plugin.numPrograms());
}

double VST3Dispatcher::PresetParam::toNormalized(const Value& v) const {
  return toProgramNormalized(v, m_plugin.numPrograms());
}

std::ostream& VST3Dispatcher::PresetParam::write(std::ostream& out, const Value& v) const {
  return writeProgram(out, v, m_plugin.numPrograms(), [this](int i) { return m_plugin.programName(i); });
}

std::istream& VST3Dispatcher::PresetParam::read(std::istream& in, Value& v) const {
  return readProgram(in, v, m_plugin.numPrograms(), [this](int i) { return m_plugin.programName(i); });
}

void VST3Dispatcher::ChannelProgramParam::set(const Value& v) { m_plugin.setUnitProgram(m_unit, asInt(v)); }

KVPlug::Range VST3Dispatcher::ChannelProgramParam::range() const {
  // The range follows the unit's own list, which may differ in length from the plug-in's program
  // count used to normalise below.
  const std::int32_t n = m_plugin.numListPrograms(m_plugin.unitProgramList(m_unit));
  return {std::int32_t(0), n, std::int32_t(0), n};
}

// Normalised over the plug-in's program count, as the program parameter is.
Value VST3Dispatcher::ChannelProgramParam::fromNormalized(double x) const {
  return fromProgramNormalized(x, m_plugin.numPrograms());
}

double VST3Dispatcher::ChannelProgramParam::toNormalized(const Value& v) const {
  return toProgramNormalized(v, m_plugin.numPrograms());
}

std::ostream& VST3Dispatcher::ChannelProgramParam::write(std::ostream& out, const Value& v) const {
  const int list = m_plugin.unitProgramList(m_unit);
  // A unit without a program list has no names to show, so the text stays empty.
  if (list < 0) return out;
  return writeProgram(out, v, m_plugin.numListPrograms(list), [&](int i) { return m_plugin.listProgramName(list, i); });
}

std::istream& VST3Dispatcher::ChannelProgramParam::read(std::istream& in, Value& v) const {
  const int list = m_plugin.unitProgramList(m_unit);
  // A count of 0 keeps the name function from being called with a negative list; a plain number
  // can still be read.
  return readProgram(in, v, list < 0 ? 0 : m_plugin.numListPrograms(list),
                     [&](int i) { return m_plugin.listProgramName(list, i); });
}

// Keeps a pointer to the caller's stored value without owning it, so that storage must outlive the
// object. Channels count from 0 but are shown from 1: channel 2 adds " (3)", and 16 adds nothing.
VST3Dispatcher::MidiParam::MidiParam(std::uint16_t* value, int controller, int channel)
    : m_value(value), m_bend(controller == kPitchBend) {
  if (controller < 128) m_name = std::string(Midi::ctrlName(std::uint8_t(controller)));
  else if (controller == kAfterTouch) m_name = "After touch";
  else if (controller == kPitchBend) m_name = "Pitch bend";
  else throw std::invalid_argument("Invalid control: " + std::to_string(controller));
  if (channel != 16) m_name += " (" + std::to_string(channel + 1) + ")";
}

int VST3Dispatcher::MidiParam::bend(double x) noexcept {
  // Takes NaN as well as zero and negative input.
  if (!(x > 0)) return 0;
  // The scale is 16384 so that 0.5 lands exactly on 8192. The top would then be 16384, which does
  // not fit 14 bits, so it is capped at 16383.
  return std::min(16383, int(std::min(x, 1.0) * 16384 + 0.5));
}

Value VST3Dispatcher::MidiParam::get() const {
  // A bend is stored as 0..16383 and shown with the centre taken off, so a stored 8192 reads as 0.
  return m_bend ? std::int32_t(*m_value) - 8192 : std::int32_t(*m_value);
}

void VST3Dispatcher::MidiParam::set(const Value& v) {
  const std::int32_t x = asInt(v);
  // Clamped before the shift, so the stored bend stays within 0..16383.
  if (m_bend) *m_value = std::uint16_t(std::clamp(x, -8192, 8191) + 8192);
  else *m_value = x >= 0 && x <= 127 ? std::uint16_t(x) : 0;
}

KVPlug::Range VST3Dispatcher::MidiParam::range() const {
  if (m_bend) return {std::int32_t(-8192), std::int32_t(8191), std::int32_t(0), 16383};
  return {std::int32_t(0), std::int32_t(127), std::int32_t(0), 127};
}

Value VST3Dispatcher::MidiParam::fromNormalized(double x) const {
  if (m_bend) return std::int32_t(bend(x) - 8192);
  // Rounds to the nearest step: 0.5 gives 63.5 + 0.5, so 64.
  return std::int32_t(std::clamp(x, 0.0, 1.0) * 127 + 0.5);
}

double VST3Dispatcher::MidiParam::toNormalized(const Value& v) const {
  // The divisor matches bend(): 0 gives exactly 0.5, and 8191 gives 16383/16384, just under 1,
  // which bend() turns back into 16383.
  if (m_bend) return std::clamp((asDouble(v) + 8192.0) / 16384.0, 0.0, 1.0);
  return std::clamp(asDouble(v) / 127.0, 0.0, 1.0);
}

// --- identifiers

AudioPlugin::ParameterRef VST3Dispatcher::parameterRef(ParamID id, Kind& kind) {
  AudioPlugin& p = *plugin();
  // Widened to 64 bits so that a large unsigned id stays positive in the comparisons with signed
  // counts.
  const std::int64_t i = id;
  if (i < m_p) {
    kind = Kind::Plugin;
    return AudioPlugin::ParameterRef(p, int(i));
  }
  if (i < m_p + m_m) {
    kind = Kind::Midi;
    const int k = int(i - m_p);
    // MIDI values lie channel by channel. With 130 controllers per channel, k = 265 is controller
    // 5 of channel 2. With a single shared set the channel is 16, meaning all.
    const int channel = sixteenChannels() ? k / kCountCtrlNumber : 16;
    // The MidiParam is made anew for each call; the value itself lives in m_midiValues, so nothing
    // is lost when the object goes.
    return AudioPlugin::ParameterRef(
        p, int(i), ParameterPtr(KVLib::makeRef<MidiParam>(&m_midiValues[std::size_t(k)], k % kCountCtrlNumber, channel)));
  }
  if (i < m_p + m_m + 1 + m_u) {
    kind = Kind::Hidden;
    return AudioPlugin::ParameterRef(p, int(i), m_hidden[std::size_t(i - m_p - m_m)].get());
  }
  throw std::out_of_range("parameter id " + std::to_string(id));
}

int32 VST3Dispatcher::getParameterCount() noexcept { return m_p + m_m + 1 + m_u; }

tresult VST3Dispatcher::getParameterInfo(int32 paramIndex, ParameterInfo& info) noexcept {
  if (paramIndex < 0 || paramIndex >= getParameterCount()) return kResultFalse;
  const ParamID id = ParamID(paramIndex);
  try {
    {
      // The lock covers just the lookup and is released before names and ranges are read from the
      // parameter. Two threads may therefore build the same record at once.
      std::lock_guard lock(m_infoMutex);
      if (auto it = m_infoCache.find(id); it != m_infoCache.end()) {
        info = it->second;
        return kResultOk;
      }
    }
    Kind kind;
    const AudioPlugin::ParameterRef ref = parameterRef(id, kind);
    ParameterInfo r;
    std::memset(&r, 0, sizeof r);
    // Fields not set below stay 0, which places the plug-in and MIDI parameters in unit 0, the
    // root.
    r.id = id;
    copyUtf16(r.title, ref.name(NameWithGroup));
    copyUtf16(r.shortTitle, ref.name(NamePlain));
    // Negative counts mean nothing in VST3; a continuous parameter has none.
    r.stepCount = std::max<int32>(0, ref.range().steps);
    r.defaultNormalizedValue = ref.defaultNormalized();
    switch (kind) {
    case Kind::Plugin:
      r.flags = ParameterInfo::kCanAutomate;
      break;
    case Kind::Midi:
      // Not offered for automation; getMidiControllerAssignment is how a host learns which id
      // belongs to a controller.
      r.flags = 0;
      break;
    case Kind::Hidden:
      r.flags = ParameterInfo::kIsProgramChange;
      // Gives 0, the root unit, for the program parameter and 1..m_u for the channel programs,
      // matching the ids of getUnitInfo.
      r.unitId = int32(id) - m_p - m_m;
      break;
    }
    {
      std::lock_guard lock(m_infoMutex);
      // emplace keeps a record another thread stored in the meantime. Later calls get the stored
      // record, not a fresh reading of the parameter.
      m_infoCache.emplace(id, r);
    }
    info = r;
    return kResultOk;
  } catch (const std::out_of_range&) {
    return kInvalidArgument;
  } catch (...) {
    return kResultFalse;
  }
}

tresult VST3Dispatcher::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) noexcept {
  if (!string) return kInvalidArgument;
  if (std::int64_t(id) >= getParameterCount()) return kResultFalse;
  try {
    Kind kind;
    // Formats the value passed in, not the parameter's current one, and leaves the parameter as it
    // is.
    copyUtf16(string, 128, parameterRef(id, kind).toString(valueNormalized));
    return kResultOk;
  } catch (...) {
    return kResultFalse;
  }
}

tresult VST3Dispatcher::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) noexcept {
  if (!string) return kInvalidArgument;
  if (std::int64_t(id) >= getParameterCount()) return kResultFalse;
  try {
    Kind kind;
    // If the text cannot be converted and an exception results, valueNormalized keeps what the
    // caller had in it.
    valueNormalized = parameterRef(id, kind).fromString(fromUtf16(string));
    return kResultOk;
  } catch (...) {
    return kResultFalse;
  }
}

// The plug-in's own parameters are automation slots whose target a state or the editor may
// change at any time, after a host has built its descriptors from the plain range it read once:
// their plain value is the normalised one, as CLAP and VST 2.4 give them, and units live in the
// texts alone. The MIDI and program parameters keep their typed values.
ParamValue VST3Dispatcher::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) noexcept {
  if (std::int64_t(id) >= getParameterCount()) return -1.0;
  if (std::int64_t(id) < m_p) return valueNormalized;
  try {
    Kind kind;
    // For the pitch bend 0.75 becomes 12288 - 8192 = 4096; for a controller 0.5 becomes 64.
    return asDouble(parameterRef(id, kind).fromNormalized(valueNormalized));
  } catch (...) {
    return -1.0;
  }
}

ParamValue VST3Dispatcher::plainParamToNormalized(ParamID id, ParamValue plainValue) noexcept {
  if (std::int64_t(id) >= getParameterCount()) return -1.0;
  // NaN is tested first because clamp would hand it through unchanged.
  if (std::int64_t(id) < m_p) return std::isnan(plainValue) ? 0.0 : std::clamp(plainValue, 0.0, 1.0);
  try {
    Kind kind;
    // The plain value goes in as a double, so a fraction counts: controller value 63.5 gives 0.5.
    return parameterRef(id, kind).toNormalized(Value(plainValue));
  } catch (...) {
    return -1.0;
  }
}

ParamValue VST3Dispatcher::getParamNormalized(ParamID id) noexcept {
  if (std::int64_t(id) >= getParameterCount()) return -1.0;
  try {
    Kind kind;
    AudioPlugin::ParameterRef ref = parameterRef(id, kind);
    if (kind != Kind::Midi) return ref.normalized();
    // The audio thread stores what it sent under the plug-in's lock.
    std::lock_guard lock(plugin()->mutex);
    return ref.normalized();
  } catch (...) {
    return -1.0;
  }
}

tresult VST3Dispatcher::setParamNormalized(ParamID id, ParamValue value) noexcept {
  if (std::int64_t(id) >= getParameterCount()) return kResultFalse;
  try {
    Kind kind;
    AudioPlugin::ParameterRef ref = parameterRef(id, kind);
    if (kind == Kind::Plugin) {
      // No lock is taken here for the plug-in's own parameters, unlike in the branch below.
      ref.setNormalized(value);
    } else {
      // The program, a unit's program, a stored controller value: set through the object.
      std::lock_guard lock(plugin()->mutex);
      ref.parameter->setNormalized(value);
    }
    return kResultOk;
  } catch (const std::out_of_range&) {
    return kInvalidArgument;
  } catch (...) {
    return kInternalError;
  }
}

tresult VST3Dispatcher::setComponentHandler(IComponentHandler* handler) noexcept {
  if (handler == m_handler.get()) return kResultOk;
  m_handler.reset(handler);
  // The unit handler is another interface of the same host object, so the two are replaced
  // together.
  m_unitHandler = queryHost<IUnitHandler>(handler);
  return kResultOk;
}

tresult VST3Dispatcher::beginEditFromHost(ParamID) noexcept { return kResultOk; }

tresult VST3Dispatcher::endEditFromHost(ParamID paramID) noexcept {
  try {
    AudioPlugin& p = *plugin();
    // Ids past the plug-in's own parameters end in the catch below and return kInternalError,
    // whereas beginEditFromHost accepts any id.
    if (std::int64_t(paramID) >= m_p) throw std::out_of_range("parameter index: " + std::to_string(paramID));
    // Hands the plug-in the value the parameter has now, at the end of the host's gesture.
    p.parameterSetByHost(int(paramID), p.parameterNormalized(int(paramID)));
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

// --- MIDI mapping

tresult VST3Dispatcher::getMidiControllerAssignment(int32, int16 channel, CtrlNumber controller, ParamID& id) noexcept {
  if (controller < 0 || controller >= kCountCtrlNumber || channel < 0 || channel > 15) return kResultFalse;
  // The inverse of the split in parameterRef. With m_p = 100, 130 controllers and sixteen
  // channels, controller 7 of channel 2 is 100 + 7 + 260 = 367. With one shared set the channel is
  // ignored and the id is 107.
  std::int64_t i = std::int64_t(m_p) + controller;
  if (sixteenChannels()) i += std::int64_t(channel) * kCountCtrlNumber;
  // Without MIDI parameters the sum could fall on the program parameters, which begin at m_p then,
  // so m_m is tested as well as the end of the list.
  if (m_m == 0 || i >= getParameterCount()) return kResultFalse;
  id = ParamID(i);
  return kResultOk;
}

// --- units and program lists

int32 VST3Dispatcher::getUnitCount() noexcept { return m_u + 1; }

tresult VST3Dispatcher::getUnitInfo(int32 unitIndex, UnitInfo& info) noexcept {
  // m_u itself is valid, since index 0 is the root and the plug-in's units follow as 1..m_u.
  if (unitIndex < 0 || unitIndex > m_u) return kInvalidArgument;
  try {
    AudioPlugin& p = *plugin();
    UnitInfo r{};
    r.id = unitIndex;
    if (unitIndex == 0) {
      r.parentUnitId = -1;
      r.programListId = 0;
      const PluginInfo* d = p.info;
      copyUtf16(r.name, d && d->product ? std::string_view(d->product->name) : std::string_view());
    } else {
      const int u = unitIndex - 1;
      // Host ids are the plug-in's plus one. A parent of -1 thus becomes 0, the root, and a list
      // of -1 becomes 0, the plug-in's own presets.
      r.parentUnitId = p.unitParent(u) + 1;
      r.programListId = p.unitProgramList(u) + 1;
      copyUtf16(r.name, p.unitName(u));
    }
    info = r;
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

int32 VST3Dispatcher::getProgramListCount() noexcept {
  try {
    return plugin()->numProgramLists() + 1;
  } catch (...) {
    // List 0, the presets, is reported even if the plug-in's count cannot be had.
    return 1;
  }
}

tresult VST3Dispatcher::getProgramListInfo(int32 listIndex, ProgramListInfo& info) noexcept {
  try {
    AudioPlugin& p = *plugin();
    // The upper bound is inclusive because list 0 is added in front: list 3 here is the plug-in's
    // list 2.
    if (listIndex < 0 || listIndex > p.numProgramLists()) return kInvalidArgument;
    ProgramListInfo r{};
    r.id = listIndex;
    if (listIndex == 0) {
      copyUtf16(r.name, "Presets");
      r.programCount = p.numPrograms();
    } else {
      copyUtf16(r.name, "Channel Programs " + std::to_string(listIndex));
      r.programCount = p.numListPrograms(listIndex - 1);
    }
    info = r;
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

tresult VST3Dispatcher::getProgramName(ProgramListID listId, int32 programIndex, String128 name) noexcept {
  if (!name) return kInvalidArgument;
  try {
    AudioPlugin& p = *plugin();
    std::string text;
    if (listId == 0) {
      text = p.programName(programIndex);
    } else {
      if (listId < 0 || listId > p.numProgramLists()) return kInvalidArgument;
      text = p.listProgramName(listId - 1, programIndex);
    }
    // An unnamed program gets a placeholder here, while the program parameters' texts leave it
    // empty.
    copyUtf16(name, 128, text.empty() ? std::string_view("<none>") : std::string_view(text));
    return kResultOk;
  } catch (...) {
    return kInvalidArgument;
  }
}

tresult VST3Dispatcher::getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                       String128 attributeValue) noexcept {
  // "Name" is the one attribute answered. A null attributeId is caught before strcmp could read
  // it.
  if (attributeId && std::strcmp(attributeId, "Name") == 0) return getProgramName(listId, programIndex, attributeValue);
  return kResultFalse;
}

// True for every program, so the host has to ask getProgramPitchName pitch by pitch; that returns
// kResultFalse where there is no name.
tresult VST3Dispatcher::hasProgramPitchNames(ProgramListID, int32) noexcept { return kResultTrue; }

tresult VST3Dispatcher::getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                            String128 name) noexcept {
  try {
    AudioPlugin& p = *plugin();
    std::string text;
    std::optional<std::uint8_t> named;
    {
      std::lock_guard lock(p.mutex);
      // List 3 asks for index 2; lists 0 and 1 both ask for index 0. The text is a local string,
      // so it can be converted after the lock is released.
      named = p.pitchName(listId >= 1 ? listId - 1 : 0, programIndex, midiPitch, &text);
    }
    if (!named) return kResultFalse;
    // A null name is accepted, and the result then just tells whether the pitch has a name.
    if (name) copyUtf16(name, 128, text);
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

UnitID VST3Dispatcher::getSelectedUnit() noexcept {
  try {
    // The same shift by one as in getUnitInfo: a plug-in selection of -1 is the root unit, and
    // selectUnit undoes it.
    return plugin()->selectedUnit() + 1;
  } catch (...) {
    return 0;
  }
}

tresult VST3Dispatcher::selectUnit(UnitID unitId) noexcept {
  try {
    return plugin()->selectUnit(unitId - 1) ? kResultOk : kResultFalse;
  } catch (...) {
    return kInternalError;
  }
}

tresult VST3Dispatcher::getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                     UnitID& unitId) noexcept {
  try {
    AudioPlugin& p = *plugin();
    if (type == kEvent) {
      if (dir != kInput || busIndex != 0) return kResultFalse;
      for (int u = 0; u < m_u; ++u)
        if (int(p.unitMidiChannel(u)) == channel) {
          unitId = u + 1;
          return kResultOk;
        }
      // No unit claims this channel, so it is matched by position: with four units channel 2 gives
      // unit 3, and channel 9 gives the root.
      unitId = channel >= 0 && channel < m_u ? channel + 1 : 0;
      return kResultOk;
    }
    if (type == kAudio) {
      if (dir != kInput && dir != kOutput) return kResultFalse;
      // The root is the answer unless a unit uses the bus. The first such unit wins, and the
      // channel plays no part for audio.
      unitId = 0;
      for (int u = 0; u < m_u; ++u)
        if ((dir == kOutput ? p.unitOutputBus(u) : p.unitInputBus(u)) == busIndex) {
          unitId = u + 1;
          break;
        }
      return kResultOk;
    }
    return kResultFalse;
  } catch (...) {
    return kInternalError;
  }
}

tresult VST3Dispatcher::setUnitProgramData(int32, int32, IBStream*) noexcept { return kResultOk; }

} // namespace KVPlug::VST3

// The preset documents of the editor tools' options: auto-mapper, matrix generator, wave
// sorts, sampler and splice mapper.
#include <om/files/builder.h>
#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>
#include <om/presets/samplerpreset.h>
#include <om/presets/splicemap.h>
#include <om/presets/wavesort.h>

#include <omengine/modpreset.h>

#include <kvplug/param/presetvalues.h>

#include <sstream>

namespace OM {

namespace {

using namespace KVPlug::PresetValue;
using KVPlug::iniGet;
using KVPlug::indexedKey;
// The one section that all keys of these documents lie in, for reading and writing alike.
const std::string global = "Global";

void set(KVLib::IniFile& doc, const std::string& key, const std::string& text) { doc.set(global, key, text); }

// The count of a token list: 0 when missing, unreadable or below 1, and never above max.
std::size_t tokenCount(const KVLib::IniFile& doc, std::size_t max) {
  // Read as signed and tested before the cast: a count of -1 gives 0 here, while cast first it
  // would be a huge number and come out as max.
  const std::int64_t n = iniGet<Integer<std::int64_t>>(doc, global, "Tokens", 0);
  return n < 1 ? 0 : std::size_t(n) > max ? max : std::size_t(n);
}

// Appends one action for each counted token, so the list must be empty beforehand if it is to
// match the document. The limit on the count keeps a document with a huge "Tokens" from growing
// the list past Options::maxTokens.
template <typename Options>
void readTokens(const KVLib::IniFile& doc, std::vector<typename Options::TokenAction>& actions) {
  const std::size_t n = tokenCount(doc, Options::maxTokens);
  for (std::size_t i = 0; i < n; ++i) {
    // Set anew for each token, so a missing key still takes its place in the list. With a count of
    // 3 and the middle key absent, the result is the first action, Ignore, and the third action;
    // skipping it would shift the third onto the second token.
    typename Options::TokenAction a = Options::TokenAction::Ignore;
    if (const auto text = doc.get(global, indexedKey("Token", i))) Options::tokenActionFromText(*text, a);
    actions.push_back(a);
  }
}

// Writes the whole list and its count. readTokens() stops at maxTokens, so entries past that limit
// would be written but not read back.
template <typename Action>
void writeTokens(KVLib::IniFile& doc, const std::vector<Action>& actions) {
  for (std::size_t i = 0; i < actions.size(); ++i) set(doc, indexedKey("Token", i), Builder::enumToString(actions[i]));
  set(doc, "Tokens", Builder::unsignedToString(std::uint32_t(actions.size())));
}

// The auto-mapper and the matrix generator each have a TokenAction type of their own; this serves
// both, through the name table of the enum. The text is wrapped in a stream because readName()
// reads from one.
template <typename E>
void actionFromText(const std::string& text, E& action) {
  std::istringstream in(text);
  action = E(KVPlug::enum_names<E>::readName(in));
}

} // namespace

// ---- auto-mapper and matrix generator

void AutoMapperOptions::tokenActionFromText(const std::string& text, TokenAction& action) { actionFromText(text, action); }

// Every flag and the separator are assigned, with a fixed value where the key is absent, so they
// come out the same whatever the record held before. The token actions are appended instead.
void AutoMapperOptions::readPreset(const KVLib::IniFile& doc) {
  // What an absent key has always read as; two of these differ from a new record's defaults.
  useWaveRoot = iniGet<Flag>(doc, global, "UseWaveRoot", false);
  detectMidiNoteNames = iniGet<Flag>(doc, global, "DetectMIDINoteNames", true);
  fillKeyRange = iniGet<Flag>(doc, global, "FillKeyRange", true);
  removeOverlaps = iniGet<Flag>(doc, global, "RemoveOverlaps", true);
  separator = iniGet<Enum<NameTokenSeparator>>(doc, global, "NameTokenSeparator", NameTokenSeparator::Space);
  readTokens<AutoMapperOptions>(doc, tokenActions);
}

// Every key is written, even when its value is the usual one. The values for absent keys are not
// all those of a new record, so leaving out a field because it has its default could bring it back
// changed.
void AutoMapperOptions::writePreset(KVLib::IniFile& doc) const {
  writeTokens(doc, tokenActions);
  set(doc, "UseWaveRoot", Builder::boolToString(useWaveRoot));
  set(doc, "DetectMIDINoteNames", Builder::boolToString(detectMidiNoteNames));
  set(doc, "FillKeyRange", Builder::boolToString(fillKeyRange));
  set(doc, "RemoveOverlaps", Builder::boolToString(removeOverlaps));
  set(doc, "NameTokenSeparator", Builder::enumToString(separator));
}

// The adaptor is built on the first call and shared by all later ones; as a function's static it
// does not depend on the order in which other files' globals are set up. The reference stays valid
// until the program's statics are destroyed. The other adaptor functions below work the same way.
const KVPlug::SimpleInitFileDataAdaptor<AutoMapperOptions>& autoMapperPresetAdaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<AutoMapperOptions> adaptor;
  return adaptor;
}

void MatrixGenOptions::tokenActionFromText(const std::string& text, TokenAction& action) { actionFromText(text, action); }

// Works like the auto-mapper's reading: fixed values for absent keys, and token actions added to
// the end of the list.
void MatrixGenOptions::readPreset(const KVLib::IniFile& doc) {
  // An absent UseTemplateMatrix has always read true, unlike a new record's default.
  detectMidiNoteNames = iniGet<Flag>(doc, global, "DetectMIDINoteNames", true);
  useTemplateMatrix = iniGet<Flag>(doc, global, "UseTemplateMatrix", true);
  separator = iniGet<Enum<NameTokenSeparator>>(doc, global, "NameTokenSeparator", NameTokenSeparator::Space);
  readTokens<MatrixGenOptions>(doc, tokenActions);
}

// "UseTemplateMatrix" has to be written when it is false too, since without the key readPreset()
// would turn it to true.
void MatrixGenOptions::writePreset(KVLib::IniFile& doc) const {
  writeTokens(doc, tokenActions);
  set(doc, "DetectMIDINoteNames", Builder::boolToString(detectMidiNoteNames));
  set(doc, "UseTemplateMatrix", Builder::boolToString(useTemplateMatrix));
  set(doc, "NameTokenSeparator", Builder::enumToString(separator));
}

const KVPlug::SimpleInitFileDataAdaptor<MatrixGenOptions>& matrixGenPresetAdaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<MatrixGenOptions> adaptor;
  return adaptor;
}

// ---- wave sorts

void WaveSorts::readPreset(const KVLib::IniFile& doc) {
  // Without a count no place is read and the order stays as it was. A count of 2 replaces the
  // first two places and leaves the third alone. Within the count, a missing key sets its place to
  // None.
  const std::uint64_t count = iniGet<Count>(doc, global, "NumOrdering", 0);
  // There are three places; a larger count reads them all.
  for (std::size_t i = 0; i < order.size() && i < count; ++i)
    order[i] = iniGet<Enum<WaveSort>>(doc, global, indexedKey("Order", i), WaveSort::None);
}

// All places are written, those set to None as well, and the count is the full size. Reading the
// document back therefore replaces the whole order and leaves nothing of the earlier one.
void WaveSorts::writePreset(KVLib::IniFile& doc) const {
  for (std::size_t i = 0; i < order.size(); ++i) set(doc, indexedKey("Order", i), Builder::enumToString(order[i]));
  set(doc, "NumOrdering", Builder::unsignedToString(std::uint32_t(order.size())));
}

const KVPlug::SimpleInitFileDataAdaptor<WaveSorts>& waveSortPresetAdaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<WaveSorts> adaptor;
  return adaptor;
}

// ---- sampler

void SamplerPreset::readPreset(const KVLib::IniFile& doc) {
  // Each field passes its own present value as the fallback, so an absent key leaves it unchanged:
  // a document holding only "Threshold" changes the threshold and nothing else. This differs from
  // the mapper options above, which use fixed values, so the outcome depends on the record that is
  // read into.
  numChannels = iniGet<SmallUnsigned<1, 2>>(doc, global, "NumChannels", numChannels);
  threshold = iniGet<Gain<2>>(doc, global, "Threshold", threshold);
  bus = iniGet<Output>(doc, global, "Bus", bus);
  channel = iniGet<Channel>(doc, global, "Channel", channel);
  midiCC = iniGet<Controller>(doc, global, "MidiCC", midiCC);
  midiKey = iniGet<MidiKey>(doc, global, "MidiKey", midiKey);
  velocity = iniGet<Percent>(doc, global, "Velocity", velocity);
  // The number of axes comes from the record, not from the document, so there is no count key.
  // Within an axis, too, each absent key keeps the present value.
  for (std::size_t i = 0; i < axes.size(); ++i) {
    MidiAxis& a = axes[i];
    a.type = iniGet<Enum<MidiAxis::Type>>(doc, global, indexedKey("Type", i), a.type);
    // The axis controller is read through another type than "MidiCC" above, and writePreset()
    // likewise uses midiCCToString() here and controllerToString() there. Change reader and writer
    // together, or saved presets no longer read back.
    a.ctrl = iniGet<PrefixedController>(doc, global, indexedKey("Ctrl", i), a.ctrl);
    a.lo = iniGet<VelocityByte<0>>(doc, global, indexedKey("Lo", i), a.lo);
    a.hi = iniGet<VelocityByte<0>>(doc, global, indexedKey("Hi", i), a.hi);
    a.step = iniGet<VelocityByte<0>>(doc, global, indexedKey("Step", i), a.step);
  }
  hold = iniGet<Time>(doc, global, "Hold", hold);
  release = iniGet<Time>(doc, global, "Release", release);
  gap = iniGet<Time>(doc, global, "Gap", gap);
  latency = iniGet<Int>(doc, global, "Latency", latency);
  mode = iniGet<Enum<Mode>>(doc, global, "Mode", mode);
  nameTemplate = iniGet<Text>(doc, global, "NameTemplate", nameTemplate);
  layout = iniGet<Flag>(doc, global, "Layout", layout);
  destination = iniGet<Enum<Dest>>(doc, global, "Destination", destination);
  pitchDetect = iniGet<Flag>(doc, global, "PitchDetect", pitchDetect);
  loopDetect = iniGet<Flag>(doc, global, "LoopDetect", loopDetect);
  trim = iniGet<Flag>(doc, global, "Trim", trim);
  extend = iniGet<Flag>(doc, global, "Extend", extend);
}

// Each key takes the text form that its type in readPreset() parses, so the two lists must be kept
// in step: a new field needs a line in both, with the same key spelling.
void SamplerPreset::writePreset(KVLib::IniFile& doc) const {
  set(doc, "NumChannels", Builder::velocityToString(numChannels));
  set(doc, "Threshold", Builder::dbToString(threshold));
  set(doc, "Bus", Builder::outputToString(bus));
  set(doc, "Channel", Builder::channelToString(channel));
  set(doc, "MidiCC", Builder::controllerToString(midiCC));
  set(doc, "MidiKey", Builder::keyToString(midiKey));
  set(doc, "Velocity", Percent::text(velocity));
  // Every axis is written with its controller, even when its type is not CC and the comparison
  // below would ignore that controller.
  for (std::size_t i = 0; i < axes.size(); ++i) {
    const MidiAxis& a = axes[i];
    set(doc, indexedKey("Type", i), Builder::enumToString(a.type));
    set(doc, indexedKey("Ctrl", i), Builder::midiCCToString(a.ctrl));
    set(doc, indexedKey("Lo", i), Builder::velocityToString(a.lo));
    set(doc, indexedKey("Hi", i), Builder::velocityToString(a.hi));
    set(doc, indexedKey("Step", i), Builder::velocityToString(a.step));
  }
  set(doc, "Hold", Builder::timeToString(hold));
  set(doc, "Release", Builder::timeToString(release));
  set(doc, "Gap", Builder::timeToString(gap));
  set(doc, "Latency", Builder::signedToString(latency));
  set(doc, "Mode", Builder::enumToString(mode));
  set(doc, "NameTemplate", nameTemplate);
  set(doc, "Layout", Builder::boolToString(layout));
  set(doc, "Destination", Builder::enumToString(destination));
  set(doc, "PitchDetect", Builder::boolToString(pitchDetect));
  set(doc, "LoopDetect", Builder::boolToString(loopDetect));
  set(doc, "Trim", Builder::boolToString(trim));
  set(doc, "Extend", Builder::boolToString(extend));
}

bool operator==(const SamplerPreset& a, const SamplerPreset& b) noexcept {
  using Axis = SamplerPreset::MidiAxis;
  // The controller counts only for axes of type CC. Two axes of another type with equal lo, hi and
  // step are the same even if one holds controller 1 and the other controller 7, since that value
  // is then only a leftover.
  auto sameAxis = [](const Axis& x, const Axis& y) {
    return x.type == y.type && x.lo == y.lo && x.hi == y.hi && x.step == y.step &&
           (x.type != Axis::Type::CC || x.ctrl == y.ctrl);
  };
  // The axes are compared first, by position: the same axes in another order make the presets
  // differ.
  for (std::size_t i = 0; i < a.axes.size(); ++i)
    if (!sameAxis(a.axes[i], b.axes[i])) return false;
  return a.numChannels == b.numChannels && a.threshold == b.threshold && a.bus == b.bus && a.channel == b.channel &&
         a.midiCC == b.midiCC && a.midiKey == b.midiKey && a.hold == b.hold && a.release == b.release &&
         a.gap == b.gap && a.latency == b.latency && a.mode == b.mode && a.nameTemplate == b.nameTemplate &&
         a.layout == b.layout && a.pitchDetect == b.pitchDetect && a.loopDetect == b.loopDetect && a.trim == b.trim;
}

const KVPlug::SimpleInitFileDataAdaptor<SamplerPreset>& samplerPresetAdaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<SamplerPreset> adaptor;
  return adaptor;
}

// ---- splice mapper

void SpliceMapOptions::readPreset(const KVLib::IniFile& doc) {
  using OMEngine::Modulation::SourceKind;
  // Reads into a new record and assigns it at the end. An absent key thus gets the default of a
  // new record, not what this one held, unlike in the sampler's preset. If reading throws partway,
  // this record is left as it was.
  SpliceMapOptions t;
  t.source = iniGet<Enum<Source>>(doc, global, "Source", t.source);
  t.trim = iniGet<Flag>(doc, global, "Trim", t.trim);
  t.pitch = iniGet<Flag>(doc, global, "Pitch", t.pitch);
  t.loop = iniGet<Flag>(doc, global, "Loop", t.loop);
  t.threshold = iniGet<Gain<1>>(doc, global, "Threshold", t.threshold);
  t.resultType = iniGet<Enum<ResultType>>(doc, global, "ResultType", t.resultType);
  // Read through the modulation source's own type rather than through Enum, to match
  // sourceToString() in writePreset(). The key has a hyphen, and both sides must spell it that
  // way.
  t.xAxis = iniGet<SourceKind>(doc, global, "X-axis", t.xAxis);
  t.mapLo = iniGet<MidiKey>(doc, global, "MapLo", t.mapLo);
  t.mapHi = iniGet<MidiKey>(doc, global, "MapHi", t.mapHi);
  // The control range is kept as keys, just like the map range above, and goes through
  // keyToString() when written.
  t.controlLo = iniGet<MidiKey>(doc, global, "ControlLo", t.controlLo);
  t.controlHi = iniGet<MidiKey>(doc, global, "ControlHi", t.controlHi);
  t.sampleName = iniGet<Text>(doc, global, "SampleName", t.sampleName);
  t.groupName = iniGet<Text>(doc, global, "GroupName", t.groupName);
  t.crossfade = iniGet<Level>(doc, global, "Crossfade", t.crossfade);
  // This and the next two fields are read with different arguments to VelocityByte, yet all three
  // are written by velocityToString().
  t.levels = iniGet<VelocityByte<0>>(doc, global, "Levels", t.levels);
  t.variations = iniGet<VelocityByte<1>>(doc, global, "Variations", t.variations);
  t.singleKey = iniGet<VelocityByte<1>>(doc, global, "SingleKey", t.singleKey);
  *this = t;
}

// Writes every field, also those equal to a new record's default. Since readPreset() fills absent
// keys from those defaults, a saved preset keeps its meaning if a default is changed later.
void SpliceMapOptions::writePreset(KVLib::IniFile& doc) const {
  set(doc, "Source", Builder::enumToString(source));
  set(doc, "Trim", Builder::boolToString(trim));
  set(doc, "Pitch", Builder::boolToString(pitch));
  set(doc, "Loop", Builder::boolToString(loop));
  set(doc, "Threshold", Builder::dbToString(threshold));
  set(doc, "ResultType", Builder::enumToString(resultType));
  set(doc, "X-axis", Builder::sourceToString(xAxis));
  set(doc, "MapLo", Builder::keyToString(mapLo));
  set(doc, "MapHi", Builder::keyToString(mapHi));
  set(doc, "ControlLo", Builder::keyToString(controlLo));
  set(doc, "ControlHi", Builder::keyToString(controlHi));
  set(doc, "SampleName", sampleName);
  set(doc, "GroupName", groupName);
  set(doc, "Crossfade", Builder::levelToString(crossfade));
  set(doc, "Levels", Builder::velocityToString(levels));
  set(doc, "Variations", Builder::velocityToString(variations));
  set(doc, "SingleKey", Builder::velocityToString(singleKey));
}

const KVPlug::SimpleInitFileDataAdaptor<SpliceMapOptions>& spliceMapPresetAdaptor() {
  static const KVPlug::SimpleInitFileDataAdaptor<SpliceMapOptions> adaptor;
  return adaptor;
}

} // namespace OM

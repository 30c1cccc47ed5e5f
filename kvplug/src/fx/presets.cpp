// The preset documents of the arpeggiator's pattern and of effect units.
#include <kvplug/fx/arpeggiator.h>
#include <kvplug/fx/unit.h>
#include <kvplug/param/presetvalues.h>

namespace KVPlug::FX {

namespace {

using namespace PresetValue;
using Beat = Enum<BeatTraits::Length>;
// Converts arpeggiator patterns and effect units to preset documents and back. A pattern keeps its
// settings in the Global section, with five further keys for each step that carry the step's
// index. A unit stores the name of its kind there and its parameters as name and text pairs in a
// section of their own. Reader and writer have to agree on sections and keys, so a change to one
// needs the same change in the other.
const std::string global = "Global";

} // namespace

// The fallbacks come from a newly built Params and not from the current values, so nothing of the
// previous pattern shows through where a key is absent.
void Arpeggiator::Params::readPreset(const KVLib::IniFile& doc) {
  const Params fresh;
  size = iniGet<SmallUnsigned<1, 32>>(doc, global, "Size", fresh.size);
  restartStep = iniGet<SmallUnsigned<0, 32>>(doc, global, "Loop", fresh.restartStep);
  rate = iniGet<Beat>(doc, global, "Rate", fresh.rate);
  shuffle = iniGet<Level>(doc, global, "Shuffle", fresh.shuffle);
  mode = iniGet<Enum<Mode>>(doc, global, "Mode", fresh.mode);
  length = iniGet<Level>(doc, global, "Length", fresh.length);
  octave = iniGet<Integer<std::int32_t, 0, 4>>(doc, global, "Octave", fresh.octave);
  strum = iniGet<Level>(doc, global, "Strum", 0.0f);
  // One default step supplies the fallbacks for all the steps.
  const Step step;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step& s = steps[i];
    const auto key = std::int32_t(i);
    s.on = iniGet<Flag>(doc, global, indexedKey("On", key), step.on != 0) ? 1 : 0;
    s.octave = iniGet<SmallSigned<-2, 2>>(doc, global, indexedKey("Octave", key), step.octave);
    s.semi = iniGet<SmallSigned<-11, 11>>(doc, global, indexedKey("Semi", key), step.semi);
    s.length = iniGet<SmallUnsigned<1, 128>>(doc, global, indexedKey("Length", key), step.length);
    s.velocity = iniGet<VelocityByte<0>>(doc, global, indexedKey("Velocity", key), step.velocity);
  }
}

void Arpeggiator::Params::writePreset(KVLib::IniFile& doc) const {
  iniSet<SmallUnsigned<1, 32>>(doc, global, "Size", size);
  iniSet<SmallUnsigned<0, 32>>(doc, global, "Loop", restartStep);
  iniSet<Beat>(doc, global, "Rate", rate);
  iniSet<Level>(doc, global, "Shuffle", shuffle);
  iniSet<Enum<Mode>>(doc, global, "Mode", mode);
  iniSet<Level>(doc, global, "Length", length);
  iniSet<Int>(doc, global, "Octave", octave);
  iniSet<Level>(doc, global, "Strum", strum);
  // Steps beyond size are written too, so they are still there if the pattern is lengthened after
  // loading.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const auto key = std::int32_t(i);
    iniSet<Flag>(doc, global, indexedKey("On", key), s.on != 0);
    iniSet<SmallSigned<-2, 2>>(doc, global, indexedKey("Octave", key), s.octave);
    iniSet<SmallSigned<-11, 11>>(doc, global, indexedKey("Semi", key), s.semi);
    iniSet<SmallUnsigned<1, 128>>(doc, global, indexedKey("Length", key), s.length);
    iniSet<VelocityByte<0>>(doc, global, indexedKey("Velocity", key), s.velocity);
  }
}

const SimpleInitFileDataAdaptor<Arpeggiator::Params>& arpeggiatorPresetAdaptor() {
  // Built on the first call and shared by all callers; the reference stays valid until the program
  // shuts down.
  static const SimpleInitFileDataAdaptor<Arpeggiator::Params> adaptor;
  return adaptor;
}

void Unit::Preset::writePreset(KVLib::IniFile& doc) const {
  // The kind is saved by name, which readPreset turns back into a number with kindOf.
  doc.set(global, "Type", std::string(Unit::kindName(m_kind)));
  Texts texts;
  toTexts(texts);
  for (const auto& [name, text] : texts) doc.set("Parameters", name, text);
}

void Unit::Preset::readPreset(const KVLib::IniFile& doc) {
  const auto type = doc.get(global, "Type");
  // A document without a type yields the empty kind.
  const std::int32_t kind = type ? Unit::kindOf(*type) : emptyKind;
  Texts texts;
  for (auto& [name, text] : doc.entries("Parameters")) texts.emplace(std::move(name), std::move(text));
  *this = Preset(kind, texts);
}

const SimpleInitFileDataAdaptor<Unit::Preset>& unitPresetAdaptor() {
  static const SimpleInitFileDataAdaptor<Unit::Preset> adaptor;
  return adaptor;
}

} // namespace KVPlug::FX

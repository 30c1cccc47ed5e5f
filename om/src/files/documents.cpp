// The four document kinds. Waves and wave matrices are numbered in the order they are listed,
// in one sequence per document; the elements that play them refer to those numbers.
#include "elements.h"

#include <om/automation/automation.h>
#include <om/automation/mappingkey.h>
#include <om/io/pathinfo.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/io/stream.h>

#include <algorithm>
#include <any>
#include <unordered_map>

namespace OM {

using BuilderDetail::empty;
using BuilderDetail::Items;
using BuilderDetail::Scope;

namespace {

// Stands in the document wherever a reference points at no item. Base::reference compares with
// this same text and hands back the type's none object, so the spelling must stay equal on both
// sides.
const std::string none = "<none>";

std::string versionedBase() { return std::string(Builder::namespaceBase) + std::string(Builder::version); }

using Numbers = std::unordered_map<const void*, std::uint32_t>;

// Turns items into reference text and catches the shared none objects before the PathInfo is asked
// for a path. They are recognised by address, so callers must pass the item itself and not a copy.
// Only a reference to the PathInfo is kept, which therefore has to outlive this object.
class Paths {
public:
  explicit Paths(PathInfo& p) : p(p) {}
  std::string wave(const Wave& w) const { return &w == Wave::none() ? none : p.waveReference(w); }
  std::string program(const Program& x) const { return &x == Program::none() ? none : p.programReference(x); }
  std::string performance(const Performance& x) const {
    return &x == Performance::none() ? none : p.performanceReference(x);
  }
  std::string matrix(const WaveMatrix& x) const { return &x == WaveMatrix::none() ? none : p.matrixReference(x); }
  PathInfo& p;
};

// Compares the part of the settings held in the Info base, then bounds and fade. Other members of
// DataInfo do not count as a difference, so a change to them alone would not make a bank write the
// wave's settings.
bool sameSettings(const KVPlug::Wave::DataInfo& a, const KVPlug::Wave::DataInfo& b) {
  return static_cast<const KVPlug::Wave::Info&>(a) == static_cast<const KVPlug::Wave::Info&>(b) &&
         a.bounds == b.bounds && a.fade == b.fade;
}

// Falls back to the wave's own info when it has no source. The bank's comparison then sets the
// info against itself and finds no difference.
const KVPlug::Wave::DataInfo& storedInfo(const Wave& w) { return w.source() ? w.source()->info() : w.info(); }

// Writes one wave element. A null id leaves the id attribute out, as the bank does, and settings
// set to false reduces the element to its path and id, without children. The third member of an
// attribute item is the condition for leaving it out.
void writeWave(Builder::Writer& out, const Paths& paths, const Wave& w, const std::uint32_t* id, bool settings) {
  const auto& info = w.info();
  const auto& stored = storedInfo(w);
  // Folds every value above 127 into -1, the mark for no root key: 60 stays 60, while 255 becomes
  // -1.
  const auto root = [](std::uint8_t key) { return key > 127 ? std::int8_t(-1) : std::int8_t(key); };
  Items items{{"path", paths.wave(w)}, {"id", id ? Builder::unsignedToString(*id) : "", id == nullptr}};
  if (settings) {
    // A zero is left out only if the stored value is zero as well. With 5 stored in the source and
    // 0 set on the wave, fine="0" has to be written, or the override would be lost. The root key
    // below follows the same rule with -1 in place of zero.
    items.push_back({"fine", Builder::signedToString(info.fineTune), info.fineTune == 0 && stored.fineTune == 0});
    items.push_back({"root", Builder::keyOrEmptyToString(root(info.rootKey)),
                     root(info.rootKey) < 0 && root(stored.rootKey) < 0});
    items.push_back({"start", Builder::unsignedToString(info.start), info.start == 0});
    // An end equal to the frame count means the whole wave and is left out: with 44100 frames,
    // 44100 is dropped and 44099 is written.
    items.push_back({"end", Builder::unsignedToString(info.end), info.end == info.frames});
    // Both comparisons are false for zero and also for NaN, so neither is written as a tempo.
    items.push_back({"tempo", Builder::tempoToString(info.tempo), !(info.tempo < 0 || info.tempo > 0)});
  }
  Scope s(out, "wave", items);
  if (!settings) return;
  // Regions and cells refer to segments by number and not by loop name, so the loops are written
  // in their stored order, without sorting or skipping.
  for (const auto& loop : info.loops)
    empty(out, "loop",
          {{"name", loop.name},
           {"mode", Builder::enumToString(loop.mode)},
           {"start", Builder::unsignedToString(loop.start)},
           {"end", Builder::unsignedToString(loop.end)},
           {"xfade", Builder::unsignedToString(loop.xfade), loop.xfade == 0}});
  if (info.bounds) BuilderDetail::writeBounds(out, "bounds", *info.bounds);
  if (info.fade) BuilderDetail::writeBounds(out, "fade", *info.fade);
}

// Lists a mapping's wave or matrix the first time the document meets it.
void listMapping(Builder::Writer& out, const Paths& paths, const Mapping& m, Numbers& numbers) {
  // Waves and matrices share the one map and so the one sequence. Meeting wave A, matrix B, wave A
  // again and wave C gives A the number 0, B the number 1 and C the number 2. Items are told apart
  // by address, and a mapping that reports a matrix must really hold one.
  if (m.isMatrix()) {
    const WaveMatrix* matrix = m.matrix();
    if (numbers.contains(matrix)) return;
    // The size before the insertion is the next free number. That holds as long as nothing is ever
    // removed from the map.
    const std::uint32_t id = std::uint32_t(numbers.size());
    numbers.emplace(matrix, id);
    empty(out, "wavematrix", {{"id", Builder::unsignedToString(id)}, {"path", paths.matrix(*matrix)}});
    return;
  }
  const Wave* w = m.wave();
  // Built-in waves and the none wave get no number, because sourceItems writes them as a URL or as
  // the none text. The two functions must agree on this, or the lookup there would fail.
  if (!w || w->isBuiltinOrNone() || numbers.contains(w)) return;
  const std::uint32_t id = std::uint32_t(numbers.size());
  numbers.emplace(w, id);
  writeWave(out, paths, *w, &id, true);
}

// "wave" or "matrix" of a region or cell.
void sourceItems(Items& items, const Mapping& m, const Numbers& numbers) {
  // The at() lookups throw std::out_of_range for an item without a number, so listMapping must
  // have seen every mapping of the document before the first region or cell is written.
  if (m.isMatrix()) {
    items.push_back({"matrix", Builder::unsignedToString(numbers.at(m.matrix()))});
    return;
  }
  const Wave* w = m.wave();
  // A missing wave and the none wave are handled first, and only then is the wave asked whether it
  // is built in. Text in this attribute is thus either the none text, a URL or a number from the
  // list.
  if (!w || w == Wave::none()) items.push_back({"wave", none});
  else if (w->isBuiltin()) items.push_back({"wave", w->url().text()});
  else items.push_back({"wave", Builder::unsignedToString(numbers.at(w))});
}

// Root and fine depend on the override as a whole and not on their values: an override with fine 0
// is still written, while without one both are left out although rootKey() and fine() return
// values. Shift, tune and reverse are left out at their neutral values instead.
void tuningItems(Items& items, const Mapping& m) {
  const bool own = m.tuningOverride().has_value();
  const std::uint8_t root = m.rootKey();
  items.push_back({"root", Builder::keyOrEmptyToString(root > 127 ? std::int8_t(-1) : std::int8_t(root)), !own});
  items.push_back({"fine", Builder::signedToString(m.fine()), !own});
  items.push_back({"shift", Builder::signedToString(m.shift[0]), m.shift[0] == 0});
  items.push_back({"tune", Builder::signedToString(m.tune[0]), m.tune[0] == 0});
  items.push_back({"reverse", "true", !m.isReversed()});
}

// Narrows the index to 32 bits. For Mapping::noSegment the result means nothing, so callers set
// the item's omit condition in that case.
std::string segment(std::size_t i) { return Builder::unsignedToString(std::uint32_t(i)); }

void writeRegion(Builder::Writer& out, const Group& group, const Region& r, const Numbers& numbers) {
  Items items{{"mode", Builder::enumToString(r.mode())},
              {"attenuation", Builder::dbToString(r.level[0])},
              {"pan", Builder::levelToString(r.pan[0])},
              {"mute", "1", !r.mute}};
  // The range is settled first because the two items after it depend on it.
  const bool hasRange = r.range() != Mapping::noSegment;
  items.push_back({"range", hasRange ? segment(r.range()) : "", !hasRange});
  // The loop lookup runs only with a real range, since noSegment is no valid index. If the range
  // is a slice, loop and release are both left out below, even when the region has them set.
  const bool sliced = hasRange && r.info().loop(r.range()).isSlice();
  items.push_back({"loop", segment(r.loop()), r.loop() == Mapping::noSegment || sliced});
  items.push_back({"release", segment(r.release()), r.release() == Mapping::noSegment || sliced});
  sourceItems(items, r, numbers);
  tuningItems(items, r);
  Scope s(out, "region", items);
  BuilderDetail::writeBounds(out, "bounds", r.bounds());
  // Equal bounds and fade mean that there is no fade zone, so the bounds element alone is enough.
  if (!(r.fade() == r.bounds())) BuilderDetail::writeBounds(out, "fade", r.fade());
  // The offsets are applied to a copy of the group's sound, and writeOffsets receives the result
  // together with the untouched original to compare. A group without a sound uses the empty shape
  // as its base, so a region's offsets are written in that case too.
  if (r.offsets()) {
    const OMEngine::SoundParameters& base = group.sound ? *group.sound : *SoundParams::none();
    OMEngine::SoundParameters sound(base);
    sound.applyOffsets(*r.offsets());
    BuilderDetail::writeOffsets(out, sound, base);
  }
}

void writeSwitcher(Builder::Writer& out, const OMEngine::KeySwitch& k) {
  const auto num = [](auto v) { return Builder::signedToString(std::int32_t(v)); };
  const auto f3 = [](float v) { return Builder::float3ToString(v); };
  // True for zero of either sign and for NaN, without an equality test on floats.
  const auto zero = [](float v) { return !(v < 0 || v > 0); };
  // Keys use negative numbers for unset, because 0 is a valid MIDI note and has to be written. The
  // plain ranges and the sequence numbers below treat 0 as unset instead.
  const auto key = [](const char* name, std::int8_t v) {
    return KVLib::XML::Gen::AttributeItem{name, Builder::keyOrEmptyToString(v), v < 0};
  };
  // The source is compared with a default-constructed one, so a switcher without a source writes
  // no source attribute. The enabled attribute appears only as "false", which makes enabled the
  // meaning of its absence.
  empty(out, "switcher",
        {{"source", Builder::sourceToString(k.source), k.source == OMEngine::Modulation::Source{}},
         {"range-lo", num(k.rangeLo), k.rangeLo == 0},
         {"range-hi", num(k.rangeHi), k.rangeHi == 0},
         {"rand-lo", f3(k.randLo), zero(k.randLo)},
         {"rand-hi", f3(k.randHi), zero(k.randHi)},
         {"bpm-lo", f3(k.bpmLo), zero(k.bpmLo)},
         {"bpm-hi", f3(k.bpmHi), zero(k.bpmHi)},
         {"seq-length", Builder::unsignedToString(k.seqLength), k.seqLength == 0},
         {"seq-pos", Builder::unsignedToString(k.seqPos), k.seqPos == 0},
         key("key-lo", k.keyLo),
         key("key-hi", k.keyHi),
         key("key-default", k.keyDefault),
         key("key-lo-last", k.keyLoLast),
         key("key-hi-last", k.keyHiLast),
         key("key-prev", k.keyPrev),
         key("key-up", k.keyUp),
         key("key-down", k.keyDown),
         {"round-robin-source", Builder::enumToString(k.roundRobinSource),
          k.roundRobinSource == OMEngine::RRSource::Default},
         {"enabled", "false", k.enabled}});
}

// Most attributes are written whatever their value; the later ones appear only when they differ
// from a default. Choke-self is the inverted case: it defaults to true and is written only as
// "false".
void writeGroup(Builder::Writer& out, const Group& g, const Numbers& numbers) {
  Items items{{"name", g.name},
              {"volume", Builder::dbToString(g.volume)},
              {"pan", Builder::levelToString(g.pan)},
              {"coarse", Builder::signedToString(g.coarse)},
              {"fine", Builder::signedToString(g.fine)},
              {"playmode", Builder::enumToString(g.playMode)},
              {"polymode", Builder::enumToString(g.polyMode)},
              {"playback", Builder::enumToString(g.transposer)},
              {"noteprio", Builder::enumToString(g.notePrio)},
              {"choke-group", Builder::signedToString(g.chokeGroup)},
              {"output", Builder::outputToString(g.output)},
              {"quality", Builder::enumToString(g.quality)},
              {"scale", Builder::signedToString(g.scale)},
              {"color", Builder::colorToString(g.color)},
              {"soundshape", g.sound ? Builder::idToString(g.sound->id) : "", !g.sound},
              {"mute", Builder::muteToString(std::uint8_t(g.mute)), g.mute == KVPlug::Soloable::Muted::False},
              {"solo", "true", !g.solo},
              {"choke-fadeout", Builder::signedToString(g.chokeFadeout), g.chokeFadeout == 0},
              {"choke-self", "false", g.chokeSelf},
              {"chord", Builder::enumToString(g.chord), g.chord == KVPlug::FX::Chordizer::Type::Note}};
  // The element stays open until the function returns, so the regions and the switcher become its
  // children. Moving either ahead of this line would put them beside the group.
  Scope s(out, "group", items);
  for (const auto& r : g.regions) writeRegion(out, g, *r, numbers);
  if (g.keySwitch()) writeSwitcher(out, *g.keySwitch());
}

// The round-robin source is left out at its default, while the modulation source is written in
// every case.
void writeAxis(Builder::Writer& out, const char* name, const WaveMatrix::Axis& axis) {
  Scope s(out, name,
          {{"source", Builder::sourceToString(axis.source)},
           {"round-robin-source", Builder::enumToString(axis.roundRobinSource),
            axis.roundRobinSource == OMEngine::RRSource::Default}});
  BuilderDetail::writeCurve(out, "curve", axis.curve.get());
}

// A cell carries no column number, so its place within the row is all that identifies it. Cells
// without a wave must therefore be written too, with the none text as their source. Unlike for a
// region, loop and release are not suppressed when the range is a slice.
void writeCell(Builder::Writer& out, const Mapping& m, const Numbers& numbers) {
  Items items;
  sourceItems(items, m, numbers);
  items.push_back({"mode", Builder::enumToString(m.mode())});
  items.push_back({"attenuation", Builder::dbToString(m.level[0])});
  items.push_back({"pan", Builder::levelToString(m.pan[0])});
  items.push_back({"range", segment(m.range()), m.range() == Mapping::noSegment});
  items.push_back({"loop", segment(m.loop()), m.loop() == Mapping::noSegment});
  items.push_back({"release", segment(m.release()), m.release() == Mapping::noSegment});
  tuningItems(items, m);
  empty(out, "cell", items);
}

// Adds the common root attributes after those of the document kind. The created-by value goes into
// the document's own namespace, where Base looks for it to learn which version it is reading.
KVLib::XML::Gen::Attributes rootAttributes(const KVLib::XML::Gen::PrefixMapping& om,
                                           const KVLib::XML::Gen::PrefixMapping& xsi, const Items& root,
                                           const std::string& kind) {
  KVLib::XML::Gen::Attributes a(KVLib::XML::Gen::Namespace(om), root);
  a.add(KVLib::XML::Gen::Namespace(om), "created-by", std::string(Builder::createdBy));
  a.add(KVLib::XML::Gen::Namespace(xsi), "schemaLocation", versionedBase() + " " + kind);
  return a;
}

// The binding tables of the performance being written, and the bank whose programs a binding
// may name (none: every program counts).
struct Bindings {
  // The mapper and the paths are held by reference, so a Bindings object is good only within the
  // store call that builds it.
  const AutomationMapper& mapper;
  const Bank* bank;
  const Paths& paths;

  // A parameter with its value and the controller and automation slot bound to it.
  void parameter(Builder::Writer& out, const char* name, std::string value, const mapping_key& key,
                 Items items = {}) const {
    // The caller's items stay in front, so an effect parameter is written as name, value and then
    // its bindings.
    items.push_back({"value", std::move(value)});
    // The tables take their keys as std::any, so the lookup must wrap exactly a mapping_key, the
    // type that write() casts back to.
    const std::any k(key);
    // The element is written whether or not a binding is found. An unbound parameter still records
    // its value.
    if (const auto cc = mapper.midi().find(k)) items.push_back({"midi-control", Builder::midiCCToString(std::uint8_t(*cc))});
    if (const auto slot = mapper.automation().find(k)) items.push_back({"automation", Builder::signedToString(*slot)});
    empty(out, name, items);
  }

  // Programs are compared by address, so an equal copy does not count as a member of the bank. The
  // none program passes in any case.
  bool inBank(const Program* program) const {
    if (!bank || program == Program::none()) return true;
    return std::any_of(bank->programs.begin(), bank->programs.end(), [&](const auto& p) { return p.get() == program; });
  }

  // The bindings of the slot's sounds and of its further parameters, controllers first, each
  // table by source (the tables' own order follows addresses, which change from run to run).
  void write(Builder::Writer& out, const ProgramSlot& slot) const {
    // The controller table is finished completely before the automation table begins, each with
    // its own rows and its own sorting.
    for (const bool midi : {true, false}) {
      const KVPlug::Uix::MappingTable& table = midi ? mapper.midi() : mapper.automation();
      std::vector<std::pair<std::int32_t, Items>> rows;
      for (const auto& [source, entry] : table.all()) {
        // The cast throws std::bad_any_cast if an entry was stored under any other key type.
        const mapping_key key = std::any_cast<const mapping_key&>(entry.key).resolved();
        const auto* filter = entry.filter.target<SlotFilter>();
        const std::string sourceText =
            midi ? Builder::midiCCToString(std::uint8_t(source)) : Builder::signedToString(source);
        // Effect parameters are keyed by a plain integer and not by Mapped, so they drop out here.
        // The performance writes them with their bindings under the effect itself.
        const auto* mapped = std::get_if<Mapped>(&key.key);
        if (!mapped) continue;
        const std::int32_t number = std::int32_t(*mapped);
        if (const auto* s = std::get_if<ProgramSlot*>(&key.target)) {
          // The numbers up to the third send level are skipped because writeSlot already puts the
          // slot's own parameters out with value and binding; writing them here would repeat them.
          // This rests on the order of the Mapped enumerators, so a new slot parameter must be
          // placed with this limit in mind.
          if (*s != &slot || number <= std::int32_t(Mapped::Slot_Send_Level_3)) continue;
          rows.push_back({source, {{"pin", std::string(automationParameterNames(*mapped))}, {"source", sourceText}}});
        } else if (const auto* shape = std::get_if<SoundParams*>(&key.target)) {
          if (!*shape) continue;
          // Only a filter that names another slot excludes the binding. One without a slot passes
          // for every slot and is repeated under each of them.
          if (filter && filter->slot && filter->slot.get() != &slot) continue;
          Items items{{"target", Builder::idToString((*shape)->id)},
                      {"pin", std::string(automationParameterNames(*mapped))},
                      {"source", sourceText}};
          // The program is named only when it differs from the slot's own. If the slot plays A, a
          // binding filtered to A gets no program attribute and one filtered to B names B, while a
          // program outside the bank drops the whole row.
          if (filter && filter->program) {
            const Program* program = filter->program.get();
            if (!inBank(program)) continue;
            if (program != slot.program.get()) items.push_back({"program", paths.program(*program)});
          }
          rows.push_back({source, std::move(items)});
        }
      }
      // Orders by source number first, so 7 comes before 74, which a comparison of the texts would
      // not ensure in general. Rows with the same source are ordered by their attribute values,
      // starting with the target or pin. The same bindings thus give the same text on each save.
      std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return std::lexicographical_compare(a.second.begin(), a.second.end(), b.second.begin(), b.second.end(),
                                            [](const auto& x, const auto& y) { return x.value < y.value; });
      });
      for (const auto& [source, items] : rows) empty(out, midi ? "midi-control" : "automation", items);
    }
  }
};

// The key's target type holds a non-const pointer, hence the cast. The key serves only to look up
// bindings, and nothing is changed through it here.
mapping_key slotKey(const ProgramSlot& slot, Mapped key) {
  return mapping_key{mapping_key::Target(const_cast<ProgramSlot*>(&slot)), mapping_key::Key(key)};
}

void writeArpeggiator(Builder::Writer& out, const ProgramSlot& slot) {
  using Params = KVPlug::FX::Arpeggiator::Params;
  // A default-constructed pattern is the measure of what counts as unedited, here and for each
  // pattern below.
  const Params fresh{};
  bool edited = slot.arpPattern != 0;
  for (const Params& p : slot.arpPatterns) edited = edited || !(p == fresh);
  // An enabled arpeggiator is written even with default patterns, or a save would switch it off.
  if (!edited && !slot.arpOn) return;
  Scope a(out, "arpeggiator",
          {{"enabled", "true", !slot.arpOn}, {"pattern", Builder::unsignedToString(slot.arpPattern), !slot.arpOn}});
  for (std::size_t i = 0; i < slot.arpPatterns.size(); ++i) {
    const Params& p = slot.arpPatterns[i];
    // Default patterns are skipped, which is possible because the number attribute keeps the
    // position: if only the first and fourth are edited, the elements carry 0 and 3.
    if (p == fresh) continue;
    Scope pattern(out, "pattern",
                  {{"number", Builder::signedToString(std::int32_t(i))},
                   {"size", Builder::unsignedToString(p.size)},
                   {"rate", Builder::enumToString(p.rate)},
                   {"mode", Builder::enumToString(p.mode)},
                   {"octave", Builder::signedToString(p.octave), p.octave == 0},
                   {"length", Builder::levelToString(p.length), !(p.length < fresh.length || p.length > fresh.length)},
                   {"shuffle", Builder::levelToString(p.shuffle), !(p.shuffle < 0 || p.shuffle > 0)},
                   {"strum", Builder::levelToString(p.strum), !(p.strum < 0 || p.strum > 0)}});
    const KVPlug::FX::Arpeggiator::Step step{};
    // Steps have no number and are known by their order, so a step with default values is still
    // written as an empty element. Size 8 gives eight steps; those past the size are not saved,
    // and the second test keeps a size larger than the array from reading past its end.
    for (std::size_t s = 0; s < p.size && s < p.steps.size(); ++s) {
      const auto& t = p.steps[s];
      empty(out, "step",
            {{"velocity", Builder::signedToString(t.velocity), t.velocity == step.velocity},
             {"on", "false", t.on != 0},
             {"length", Builder::unsignedToString(t.length), t.length == step.length},
             {"octave", Builder::signedToString(t.octave), t.octave == 0},
             {"semi", Builder::signedToString(t.semi), t.semi == 0}});
    }
  }
}

// The slot's own parameters go through Bindings::parameter, which puts value and binding into one
// element. The remaining bindings follow as a list at the end. A slot without a program is written
// with the none text.
void writeSlot(Builder::Writer& out, const Paths& paths, const Bindings& bindings, const ProgramSlot& slot) {
  Scope s(out, "slot",
          {{"name", slot.name},
           {"program", slot.program ? paths.program(*slot.program) : none},
           {"output", Builder::outputToString(slot.output)},
           {"channel", Builder::channelToString(slot.channel)},
           {"color", Builder::colorToString(slot.color)},
           {"quality", Builder::enumToString(slot.quality), slot.quality == OMEngine::Quality::Default},
           {"poly", Builder::unsignedToString(slot.poly), slot.poly == 0},
           {"mute", Builder::muteToString(std::uint8_t(slot.mute)), slot.mute == KVPlug::Soloable::Muted::False},
           {"solo", "true", !slot.solo}});
  BuilderDetail::writeCurve(out, "velocity-curve", slot.velocityCurve.get());
  bindings.parameter(out, "volume", Builder::dbToString(slot.volume), slotKey(slot, Mapped::Slot_Volume));
  bindings.parameter(out, "pan", Builder::levelToString(slot.pan), slotKey(slot, Mapped::Slot_Pan));
  bindings.parameter(out, "transpose", Builder::signedToString(slot.transpose), slotKey(slot, Mapped::Transpose));
  bindings.parameter(out, "detune", Builder::signedToString(slot.detune), slotKey(slot, Mapped::Detune));
  for (std::size_t i = 0; i < slot.sends.size(); ++i) {
    const auto& send = slot.sends[i];
    // The send stays open for the rest of the loop body so that its level becomes a child. A
    // destination of -1 is unset and left out.
    Scope e(out, "send",
            {{"dest", Builder::outputToString(send.dest), send.dest == -1},
             {"pre-fader", "1", !send.preFader}});
    // The enumerator is found by adding the index to that of the first send level, so the send
    // levels must have consecutive numbers: the third send, with i = 2, takes the number two above
    // the first.
    bindings.parameter(out, "level", Builder::dbToString(send.level),
                       slotKey(slot, Mapped(std::int32_t(Mapped::Slot_Send_Level_1) + std::int32_t(i))));
  }
  writeArpeggiator(out, slot);
  bindings.write(out, slot);
}

} // namespace

// Each step uses the ones before it: the attributes need both prefix mappings, and the root
// element needs the attributes. Members are initialised in the order of their declaration, so the
// class must declare them in this order. Document and root are built in place so that they can be
// closed before the writer is destroyed.
Builder::Writer::Writer(KVLib::IO::OutStream& out, const std::string& kind,
                        const std::vector<KVLib::XML::Gen::AttributeItem>& root)
    : KVLib::XML::XMLWriter(out, true),
      m_document(std::in_place, *this),
      m_om(*this, "om", versionedBase() + kind),
      m_xsi(*this, "xsi", "http://www.w3.org/2001/XMLSchema-instance"),
      m_attributes(rootAttributes(m_om, m_xsi, root, kind)),
      m_root(std::in_place, *this, KVLib::XML::Gen::Namespace(m_om), kind, m_attributes) {}

// Closes from the inside out, root before document, and flushes only when the end tag has been
// written. Each store calls this as its last step, when no Scope is open any more.
void Builder::Writer::finish() {
  m_root.reset();
  m_document.reset();
  flush();
}

Builder::Writer::~Writer() noexcept {
  // Only an exception leaves the scopes open; their ends then report nothing.
  try {
    // After finish() both are already empty and the resets do nothing. The destructor is noexcept,
    // so an exception leaving it would end the process.
    m_root.reset();
    m_document.reset();
  } catch (...) {
  }
}

void Builder::store(KVLib::IO::OutStream& out, const Program& program) const {
  Items root{{"name", program.name()},
             {"quality", enumToString(program.quality)},
             {"tag", program.tag, program.tag.empty()}};
  // A resource icon is written as "#" followed by its resource text, any other as a reference from
  // the PathInfo. Without an icon the attribute is missing altogether.
  if (program.icon)
    root.push_back({"icon", program.icon->isResource() ? std::string("#").append(program.icon->resourceText())
                                                      : m_paths->iconReference(*program.icon)});
  Writer w(out, "program", root);
  const Paths paths(*m_paths);
  Numbers numbers;
  // All regions of all groups are visited before any group is written, because writeRegion needs
  // the finished numbers. A wave shared by several regions is listed once.
  for (const auto& g : program.groups)
    for (const auto& r : g->regions) listMapping(w, paths, *r, numbers);
  BuilderDetail::writeBounds(w, "bounds", program.bounds);
  // The sound shapes come ahead of the groups, which refer to them by id.
  for (const auto& shape : program.soundShapes) BuilderDetail::writeSound(w, *shape);
  for (const auto& g : program.groups) writeGroup(w, *g, numbers);
  w.finish();
}

void Builder::store(KVLib::IO::OutStream& out, const WaveMatrix& matrix) const {
  Writer w(out, "wavematrix", {{"name", matrix.name()}});
  const Paths paths(*m_paths);
  Numbers numbers;
  // Every cell's source must have its number before the rows are written.
  for (const Mapping& cell : matrix.cells()) listMapping(w, paths, cell, numbers);
  writeAxis(w, "xaxis", matrix.xAxis);
  writeAxis(w, "yaxis", matrix.yAxis);
  const auto columns = matrix.columnThresholds();
  // The first threshold is left out: thresholds 0, 40 and 80 give two column elements, 40 and 80.
  // Rows are all written, as their elements also hold the cells.
  for (std::size_t c = 1; c < columns.size(); ++c) empty(w, "column", {{"value", signedToString(columns[c])}});
  const auto rows = matrix.rowThresholds();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Scope row(w, "row", {{"value", signedToString(rows[r])}});
    // The cell is addressed by column first, then row, and the inner loop runs over the columns so
    // that each row element holds its cells from left to right.
    for (std::size_t c = 0; c < matrix.columns(); ++c) writeCell(w, matrix.cell(c, r), numbers);
  }
  w.finish();
}

void Builder::store(KVLib::IO::OutStream& out, const Performance& performance) const {
  Writer w(out, "performance", {{"name", performance.name()}});
  const Paths paths(*m_paths);
  const Bindings bindings{performance.mapper, m_bank, paths};
  for (const auto& slot : performance.slots) writeSlot(w, paths, bindings, *slot);
  for (std::size_t bus = 0; bus < performance.effects.size(); ++bus) {
    const OMEngine::Effect& fx = performance.effects[bus];
    // Empty buses are skipped without shifting the others, because each element carries its bus
    // number.
    if (fx.type() == OMEngine::FxType::None) continue;
    Scope e(w, "fx",
            {{"bus", busToString(std::int32_t(bus))},
             {"type", enumToString(fx.type())},
             {"output", outputToString(fx.output)},
             {"bypass", "1", !fx.bypass},
             {"mute", "1", !fx.mute}});
    // The effect's parameters, a file (the convolution's impulse) as the planner names it;
    // then the unit's parameters once more with their bindings. Readers take both runs alike.
    for (std::size_t i = 0; i < fx.paramCount(); ++i) {
      const KVPlug::VParam& p = fx.param(i);
      empty(w, "param", {{"name", std::string(p.name())}, {"value", p.toString(p.get())}});
    }
    // The unit is dereferenced without a test, which relies on the check for FxType::None above.
    const KVPlug::FX::Unit& unit = *fx.unit();
    for (std::size_t i = 0; i < unit.numTextParams(); ++i) {
      const std::string text(unit.textParam(i));
      // Only a non-empty text of type 0 is passed on as a file name. An empty one is written as it
      // is, so that no reference is made from an empty path.
      const bool file = unit.textParamType(i) == 0 && !text.empty();
      empty(w, "param",
            {{"name", std::string(unit.textParamName(i))},
             {"value", file ? m_paths->fileReference(KVLib::FS::Filename(text)) : text}});
    }
    for (std::size_t i = 0; i < fx.paramCount(); ++i) {
      const KVPlug::VParam& p = fx.param(i);
      // The key holds the parameter's index as a plain integer, which is how bindings to effects
      // are told from those to slots and sounds. A different integer type or a Mapped value would
      // not match the entry.
      const mapping_key key{mapping_key::Target(const_cast<OMEngine::Effect*>(&fx)), mapping_key::Key(std::int32_t(i))};
      bindings.parameter(w, "param", p.toString(p.get()), key, {{"name", std::string(p.name())}});
    }
  }
  w.finish();
}

void Builder::store(KVLib::IO::OutStream& out, const Bank& bank) const {
  Writer w(out, "bank", {{"name", bank.name()}, {"quality", enumToString(bank.quality)}});
  const Paths paths(*m_paths);
  for (const auto& x : bank.xctrls)
    empty(w, "xctrl", {{"ctrl", controllerToString(x.ctrl)}, {"offset", signedToString(x.offset)}});
  empty(w, "midi",
        {{"program-change-mode", enumToString(bank.programChangeMode)},
         {"use-bank-select", signedToString(bank.useBankSelect ? 1 : 0)}});
  for (std::size_t i = 0; i < bank.automationOffsets.size(); ++i) {
    const float offset = bank.automationOffsets[i];
    // Offsets of zero are left out, and param keeps the index, so the gaps do no harm: with only
    // the third offset set, one element with param 2 is written.
    if (offset < 0 || offset > 0)
      empty(w, "automation", {{"offset", levelToString(offset)}, {"param", signedToString(std::int32_t(i))}});
  }
  for (std::size_t i = 0; i < bank.outputs.size(); ++i)
    empty(w, "output",
          {{"name", outputToString(std::int32_t(i))},
           {"enabled", "true"},
           {"stereo", "true", std::uint8_t(bank.outputs[i]) != 2}});
  // Serves only as a set of the waves already written. The stored zeros are never used, since a
  // bank's waves carry no ids.
  Numbers listed;
  for (const auto& wave : bank.waves) {
    if (wave->isBuiltinOrNone() || listed.contains(wave.get())) continue;
    listed.emplace(wave.get(), 0);
    // The settings are written only if they differ from those stored in the source. An unchanged
    // wave is listed by its path alone.
    writeWave(w, paths, *wave, nullptr, !sameSettings(wave->info(), storedInfo(*wave)));
  }
  // Matrices, programs and performances are listed by path only; their contents belong to
  // documents of their own.
  for (const auto& m : bank.waveMatrices) empty(w, "wavematrix", {{"path", paths.matrix(*m)}});
  for (const auto& p : bank.programs) empty(w, "program", {{"path", paths.program(*p)}});
  // The current performance is recognised by pointer, and the active attribute is missing on the
  // others.
  for (const auto& p : bank.performances)
    empty(w, "performance", {{"path", paths.performance(*p)}, {"active", "true", p != bank.currentPerformance}});
  w.finish();
}

// PathInfoImpl: one URL per item.
std::string PathInfoImpl::fileReference(const KVLib::FS::Filename& file) {
  return urlReference(KVLib::URL::fromPath(file));
}
// Every kind is reduced to its URL and handed to urlReference, so a change there alters the
// references of all kinds at once.
std::string PathInfoImpl::iconReference(const Icon& icon) { return urlReference(icon.url()); }
std::string PathInfoImpl::waveReference(const Wave& wave) { return urlReference(wave.url()); }
std::string PathInfoImpl::performanceReference(const Performance& p) { return urlReference(p.url()); }
std::string PathInfoImpl::programReference(const Program& p) { return urlReference(p.url()); }
std::string PathInfoImpl::matrixReference(const WaveMatrix& m) { return urlReference(m.url()); }

} // namespace OM

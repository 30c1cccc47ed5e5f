// The program document: its waves and wave matrices, sound shapes (in 2.x documents each
// group's own sound), groups with their regions, splits and key switches, and the program's
// own attributes. Older documents are converted as their version meant them.
#include "curves.h"
#include "wavelist.h"

#include <om/loader/loader.h>
#include <om/model/buses.h>
#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/soundshape.h>

#include <kvlib/res/resource.h>
#include <kvplug/soloable.h>
#include <omengine/modentry.h>
#include <omengine/quality.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

namespace OM::Parser {

namespace {

using Sound = OMEngine::SoundParameters;
using Dest = OMEngine::Modulation::Dest;

// The value type is separate from Traits because a traits class may read into a type it does not
// name. A failed read throws; text left after the value is not examined.
template <class Traits, class T>
T readWith(const std::string& text) {
  std::istringstream in(text);
  T v{};
  Traits::read(in, v);
  if (in.fail()) throw KVLib::bad_lexical_cast(text);
  return v;
}

float timeValue(const std::string& text) { return unitValue<KVPlug::time_type>(text, 0.f, 100000.f); }
float levelValue(const std::string& text, float lo, float hi) { return unitValue<KVPlug::level_type>(text, lo, hi); }

// A decimal integer whatever its prefix, limited; an empty text is 0.
int offsetValue(const std::string& text, int lo, int hi) {
  if (text.empty()) return 0;
  try {
    // Base 10 reads a leading zero as decimal: "010" is 10. A text that is no number, or one too
    // large for int, ends as bad_lexical_cast, the type readWith() throws too.
    return std::clamp(std::stoi(text, nullptr, 10), lo, hi);
  } catch (const std::exception&) {
    throw KVLib::bad_lexical_cast(text);
  }
}

int intValue(const std::string& text, int lo, int hi) { return std::clamp(KVLib::lexical_cast<int>(text), lo, hi); }
// The low eight bits of an unsigned number, then limited.
int byteValue(const std::string& text, int lo, int hi) {
  // The mask comes before the limits, so large numbers wrap first: for the range 1 to 6, 263
  // becomes 7 and then 6, and 256 becomes 0 and then 1.
  return std::clamp(int(KVLib::lexical_cast<std::uint32_t>(text) & 0xFF), lo, hi);
}
float floatValue(const std::string& text, float lo, float hi) { return std::clamp(KVLib::lexical_cast<float>(text), lo, hi); }

bool switchValue(const std::string& text) { return readWith<KVPlug::bool_traits, bool>(text); }

struct UUIDLess {
  bool operator()(const KVLib::UUID& a, const KVLib::UUID& b) const noexcept {
    return std::memcmp(a.bytes(), b.bytes(), 16) < 0;
  }
};

// Cents per key by the older names of the key tracking.
int keyTracking(const std::string& text) {
  // The names are tried before the number, since texts such as "1/4" or "* 2" stand for 25 and 200
  // cents and are not plain integers.
  static constexpr std::array<std::pair<std::string_view, int>, 11> names = {{{"Inv * 4", -400},
                                                                              {"Inv * 2", -200},
                                                                              {"Inv", -100},
                                                                              {"Inv 1/2", -50},
                                                                              {"Inv 1/4", -25},
                                                                              {"Fixed", 0},
                                                                              {"1/4", 25},
                                                                              {"1/2", 50},
                                                                              {"Normal", 100},
                                                                              {"* 2", 200},
                                                                              {"* 4", 400}}};
  for (const auto& [name, cents] : names)
    if (name == text) return cents;
  return intValue(text, -1200, 1200);
}

// Both filters read their attributes into one scratch, because the attribute paths for frequency,
// resonance and drive do not say which filter is open. The end of the filter element decides where
// the values go and puts these defaults back.
struct FilterScratch {
  std::int32_t cutoff = 20000;
  float resonance = 0;
  float drive = 0;
  KVPlug::Filters::Biquad::Poles slope = KVPlug::Filters::Biquad::Poles::dB24;
};

// The envelope scratch starts flat, not at an envelope's defaults.
OMEngine::detail::EnvParams freshEnvelope() {
  OMEngine::detail::EnvParams e;
  e.amp = 1.0f;
  e.level.fill(0.f);
  e.time.fill(0.f);
  e.curve.fill(-0.5f);
  return e;
}

} // namespace

// The amount and via amount of entry `index` of the sound, in the units of its destination.
// Documents before 3.1 gave the filter frequencies' amounts in Hz from the filter's own
// frequency.
void readEntryAmounts(SoundParams& sound, std::size_t index, const std::string& amount, const std::string& via,
                      int createdBy) {
  // The entry must already be stored in the sound with its destination, since the units are chosen
  // from it; at() throws for an index outside the array.
  auto& entry = sound.modulation.at(index);
  const Dest dest = entry.destination;
  if (dest == Dest::None || std::uint8_t(dest) > 45) return;
  if ((std::uint8_t(dest) == 30 || std::uint8_t(dest) == 33) && createdBy < 30100) {
    // Destination 30 uses filter 1 and 33 uses filter 2. The cutoff is taken as it stands at this
    // moment, so a filter has to be read before the modulation entries that refer to it.
    const float f = float(std::uint8_t(dest) == 30 ? sound.filter1.cutoff : sound.filter2.cutoff);
    const auto cents = [f](const std::string& text) {
      const float a = float(std::clamp(KVLib::lexical_cast<int>(text), -20000, 20000));
      // A shift to or below 0 Hz has no pitch: it is taken as 1 Hz.
      const double ratio = std::max(1.0, double(a) + f) / std::max(1.0, double(f));
      // With a cutoff of 1000 Hz, an amount of 1000 gives the ratio 2 and 1200 cents; -1000
      // reaches 0 Hz, is taken as 1 Hz and gives -11958 cents after truncation.
      return float(std::clamp(std::trunc(1200.0 * std::log2(ratio)), -24000.0, 24000.0));
    };
    if (!amount.empty()) entry.amount = cents(amount);
    // The via amount is converted from the same cutoff, not from the frequency already shifted by
    // the amount.
    if (!via.empty()) entry.amountVia = cents(via);
    return;
  }
  using OMEngine::Modulation::ModParam;
  // The remaining destinations parse through a parameter object bound to this entry, which applies
  // the units of the destination. An empty text leaves the amount untouched.
  for (const auto& [text, member] : {std::pair{&amount, ModParam::Amount}, std::pair{&via, ModParam::AmountVia}}) {
    if (text->empty()) continue;
    OMEngine::Modulation::SimpleModParam param("Dest", &sound, sound.modulation.data(), index, member);
    param.set(param.fromString(*text));
  }
}

namespace {

// Nested elements collect in scratch members, and their end handlers copy the result one level up:
// parts go into m_sound, regions into m_group, and sounds and groups into m_program. One set of
// handlers serves sound shapes, 2.x groups and sound offsets, because these three fill m_sound;
// m_offsets tells the last case apart.
class ProgramReader : public Base {
public:
  explicit ProgramReader(KVPlug::SoundItem&& item) : Base(Bank::Item::Program), m_program(std::move(item)) {
    auto& h = handler();
    resetGroup();

    // The program.
    h.onAttribute("/om:program/@om:name", [this](const std::string& t) { m_program.setName(std::string(t)); });
    h.onAttribute("/om:program/@om:tag", [this](const std::string& t) { m_program.tag = t; });
    h.onAttribute("/om:program/@om:quality|/om:program/@om:interpolation",
                  [this](const std::string& t) { m_program.quality = readName<OMEngine::Quality>(t); });
    h.onAttribute("/om:program/@om:icon", [this](const std::string& t) { icon(t); });

    // Sound attributes: sound shapes, 2.x groups and region offsets.
    h.onAttribute("*/om:soundshape/@om:id|*/om:group/@om:soundshape",
                  [this](const std::string& t) { m_sound.id = KVLib::UUID::parse(t); });
    h.onAttribute("*/om:soundshape/@om:name", [this](const std::string& t) { m_sound.name = t; });
    h.onAttribute("*/om:soundshape/@om:pan", [this](const std::string& t) { m_sound.pan = pan(t); });
    // In a group, amp is the volume of its sound, while the attribute volume is the group's own
    // and goes to m_group.
    h.onAttribute("*/om:group/@om:amp|*/om:soundshape/@om:volume", [this](const std::string& t) { m_sound.volume = gain(t, 2.f); });
    h.onAttribute("*/@om:glide", [this](const std::string& t) { m_sound.glide = timeValue(t); });
    h.onAttribute("*/@om:glide-mode", [this](const std::string& t) { m_sound.glideMode = readName<OMEngine::GlideMode>(t); });
    h.onAttribute("*/@om:velocity", [this](const std::string& t) { m_sound.velocity = pan(t); });
    h.onAttribute("*/@om:velocityOffset|*/@om:velocity-offset",
                  [this](const std::string& t) { m_sound.velocityOffset = std::int8_t(offsetValue(t, 0, 127)); });
    h.onAttribute("*/@om:velocitycurve", [this](const std::string& t) { m_velocityCurve.setShape(t); });
    h.onAttribute("*/@om:pwm", [this](const std::string& t) { m_sound.pwm = levelValue(t, -1.f, 1.f); });
    h.onAttribute("*/om:group/@om:start|*/om:soundshape/@om:start|*/om:sound-offsets/@om:start",
                  [this](const std::string& t) { m_sound.start = readWith<KVPlug::StartOffset, KVPlug::StartOffset::Value>(t); });
    h.onAttribute("*/@om:delay", [this](const std::string& t) { m_sound.delay = timeValue(t); });
    h.onAttribute("*/@om:unison", [this](const std::string& t) { m_sound.unison = std::uint8_t(byteValue(t, 1, 6)); });
    h.onAttribute("*/@om:unison-spread",
                  [this](const std::string& t) { m_sound.unisonSpread = unitValue<KVPlug::pitch_cent_type, std::int32_t>(t, 0, 150); });
    h.onAttribute("*/@om:unison-pan", [this](const std::string& t) { m_sound.unisonPan = levelValue(t, 0.f, 1.f); });
    h.onAttribute("*/@om:unison-depth", [this](const std::string& t) { m_sound.unisonDepth = levelValue(t, 0.f, 1.f); });
    h.onAttribute("*/@om:unison-start",
                  [this](const std::string& t) { m_sound.unisonStart = readWith<KVPlug::StartOffset, KVPlug::StartOffset::Value>(t); });
    h.onAttribute("*/@om:unison-cyclic-spread", [this](const std::string& t) { m_sound.unisonCyclicSpread = switchValue(t); });
    h.onAttribute("*/@om:filter-routing", [this](const std::string& t) { m_sound.filterRouting = readName<Sound::FilterRoute>(t); });
    h.onAttribute("*/@om:filter-balance", [this](const std::string& t) { m_sound.filterBalance = levelValue(t, -1.f, 1.f); });
    using Aeg = Sound::Aeg;
    for (const auto& [name, i] : {std::pair{"attack", Aeg::Attack}, std::pair{"decay1", Aeg::Decay1},
                                  std::pair{"decay2", Aeg::Decay2}, std::pair{"release", Aeg::Release}}) {
      // The handler runs long after this loop, so it captures a copy of the index.
      const std::size_t at = i;
      h.onAttribute(std::string("om:aeg/@om:") + name, [this, at](const std::string& t) { m_sound.aeg.time[at] = timeValue(t); });
      h.onAttribute(std::string("om:aeg/@om:") + name + "-shape",
                    [this, at](const std::string& t) { m_sound.aeg.curve[at] = levelValue(t, -1.f, 1.f); });
    }
    for (const auto& [name, i] : {std::pair{"level1", Aeg::Level1}, std::pair{"level2", Aeg::Level2},
                                  std::pair{"sustain", Aeg::Sustain}}) {
      const std::size_t at = i;
      h.onAttribute(std::string("om:aeg/@om:") + name, [this, at](const std::string& t) { m_sound.aeg.level[at] = gain(t, 1.f); });
    }
    h.onAttribute("*/om:filter/@om:type|*/om:filter1/@om:type",
                  [this](const std::string& t) { m_sound.filter1.type = readName<KVPlug::Filters::Biquad::Type>(t); });
    h.onAttribute("*/om:filter2/@om:type",
                  [this](const std::string& t) { m_sound.filter2.type = readName<KVPlug::Filters::SvfLTP::Type>(t); });
    // The type must be set before the insert's parameters end, since insertParam() looks their
    // names up in the insert of that type.
    h.onAttribute("*/om:insert/@om:type", [this](const std::string& t) { m_sound.insert.setType(readName<OMEngine::Insert::Type>(t)); });

    // Envelopes. Their levels are read on their own elements only: an amplitude envelope's
    // levels are decibels, which an envelope level cannot hold.
    for (const char* env : {"*/om:env1/@om:", "*/om:env2/@om:"}) {
      const std::string p = env;
      for (std::size_t i = 0; i < 4; ++i)
        h.onAttribute(p + "level" + std::to_string(i), [this, i](const std::string& t) { m_env.level[i] = pan(t); });
      // Levels are numbered from 0, but times and shapes from 1: level1 goes to index 1, while
      // time1 goes to index 0.
      for (std::size_t i = 0; i < 3; ++i) {
        h.onAttribute(p + "time" + std::to_string(i + 1), [this, i](const std::string& t) { m_env.time[i] = timeValue(t); });
        h.onAttribute(p + "shape" + std::to_string(i + 1),
                      [this, i](const std::string& t) { m_env.curve[i] = levelValue(t, -1.f, 1.f); });
      }
      h.onAttribute(p + "amp", [this](const std::string& t) { m_env.amp = gain(t, 1.f, -1.f); });
    }

    // LFOs and sequencers.
    h.onAttribute("*/@om:rate", [this](const std::string& t) { m_rate = t; });
    h.onAttribute("*/@om:beat", [this](const std::string& t) { m_lfo.beat = readBeat(t); });
    h.onAttribute("*/@om:sync", [this](const std::string& t) { sync(t); });
    // The two words are accepted when createdBy() is below 20204; a later document or another word
    // is refused.
    h.onAttribute("*/@om:trig", [this](const std::string& t) {
      if (createdBy() < 20204 && t == "Retrig") m_lfo.sync = OMEngine::Sync::Key;
      else if (createdBy() < 20204 && t == "Continuous") m_lfo.sync = OMEngine::Sync::None;
      else throw std::invalid_argument(t);
    });
    h.onAttribute("*/@om:stepsync", [this](const std::string& t) {
      // From 3.0 on this attribute is refused. In older documents "1" selects SyncMode(1) and
      // another text SyncMode(0).
      if (createdBy() > 29999) throw std::invalid_argument(t);
      m_seq.syncMode = t == "1" ? KVPlug::Modulation::Seq::SyncMode(1) : KVPlug::Modulation::Seq::SyncMode(0);
    });
    h.onAttribute("*/@om:fadein|*/@om:fade-in", [this](const std::string& t) { m_lfo.fadeIn = timeValue(t); });
    h.onAttribute("*/@om:pos", [this](const std::string& t) { m_lfo.pos = levelValue(t, 0.f, 1.f); });
    // Sequencer elements write mode, rate, beat, sync, fade-in and position into m_lfo as well;
    // finishSequencer() copies them over.
    h.onAttribute("*/om:lfo1/@om:mode|*/om:lfo2/@om:mode|*/om:seq1/@om:mode|*/om:seq2/@om:mode|*/om:seq3/@om:mode",
                  [this](const std::string& t) { m_lfo.mode = readName<KVPlug::Modulation::LFO::Mode>(t); });
    h.onAttribute("*/om:lfo1/@om:amp|*/om:lfo2/@om:amp", [this](const std::string& t) { m_lfo.depth = pan(t); });
    h.onAttribute("*/om:lfo1/@om:type|*/om:lfo2/@om:type",
                  [this](const std::string& t) { m_lfo.type = readName<KVPlug::Modulation::LFO::Type>(t); });
    h.onAttribute("*/@om:sync-mode", [this](const std::string& t) { m_seq.syncMode = readName<KVPlug::Modulation::Seq::SyncMode>(t); });
    h.onAttribute("*/@om:step-interpolation", [this](const std::string& t) {
      m_seq.stepInterpolation = readName<KVPlug::Modulation::Seq::StepInterpolation>(t);
    });
    h.onAttribute("*/om:seq1/@om:values|*/om:seq2/@om:values|*/om:seq3/@om:values", [this](const std::string& t) {
      const std::vector<std::int8_t> values = readStepList(t);
      // At most 256 values are used. The list gets its size from ceilPow2(), so 12 values give 16
      // steps with the added ones at 0; that size must not be below n, because copy_n writes n
      // elements.
      const std::size_t n = std::min<std::size_t>(values.size(), 256);
      auto& steps = m_seq.steps.steps.values;
      steps.resize(ceilPow2(n), 0);
      std::copy_n(values.begin(), n, steps.begin());
    });
    h.onAttribute("*/om:seq1/@om:length|*/om:seq2/@om:length|*/om:seq3/@om:length", [this](const std::string& t) {
      // The length is limited to 256 and resizes the step list in place, so it can cut values read
      // before it or add zeros behind them. Whichever of length and values is read last sets the
      // size.
      const std::uint64_t n = std::min<std::uint64_t>(KVLib::lexical_cast<std::uint64_t>(t), 256);
      m_seq.steps.steps.values.resize(ceilPow2(std::size_t(n)), 0);
    });
    h.onAttribute("*/om:seq1/@om:amp|*/om:seq2/@om:amp|*/om:seq3/@om:amp",
                  [this](const std::string& t) { m_seq.depth = levelValue(t, -1.f, 1.f); });
    m_spline.init(h, {"*"});

    // Sends and filters.
    h.onAttribute("*/om:send/@om:dest", [this](const std::string& t) { m_send.dest = readSend(t); });
    h.onAttribute("*/om:send/@om:level", [this](const std::string& t) { m_send.level = gain(t, 2.f); });
    h.onAttribute("*/om:send/@om:pre-fader", [this](const std::string& t) { m_send.preFader = switchValue(t); });
    h.onAttribute("*/@om:freq|*/@om:cutoff", [this](const std::string& t) {
      m_filter.cutoff = unitValue<KVPlug::freq_type, std::int32_t>(t, 20, 20000);
    });
    h.onAttribute("*/@om:res|*/@om:resonance", [this](const std::string& t) { m_filter.resonance = levelValue(t, 0.f, 1.f); });
    h.onAttribute("*/@om:drive", [this](const std::string& t) { m_filter.drive = pan(t); });
    h.onAttribute("*/om:filter/@om:slope|*/om:filter1/@om:slope",
                  [this](const std::string& t) { m_filter.slope = readName<KVPlug::Filters::Biquad::Poles>(t); });
    // Filter 2 names its slopes in the other order; the scratch holds the position.
    h.onAttribute("*/om:filter2/@om:slope", [this](const std::string& t) {
      m_filter.slope = KVPlug::Filters::Biquad::Poles(readName<KVPlug::Filters::SvfLTP::Slope>(t));
    });
    h.onAttribute("*/om:insert/om:param/@om:name", [this](const std::string& t) { m_insertName = t; });
    h.onAttribute("*/om:insert/om:param/@om:value", [this](const std::string& t) { m_insertValue = t; });

    // Modulation entries.
    h.onAttribute("*/om:entry/@om:source", [this](const std::string& t) { m_entry.source = OMEngine::Modulation::readSource(t); });
    h.onAttribute("*/om:entry/@om:via", [this](const std::string& t) { m_entry.via = OMEngine::Modulation::readSource(t); });
    h.onAttribute("*/om:entry/@om:destination", [this](const std::string& t) { m_entry.destination = OMEngine::Modulation::readDest(t); });
    // The amounts stay text until the entry ends: their units depend on the destination, which may
    // be read after them.
    h.onAttribute("*/om:entry/@om:amount", [this](const std::string& t) { m_amount = t; });
    h.onAttribute("*/om:entry/@om:amount_via|*/om:entry/@om:amount-via", [this](const std::string& t) { m_amountVia = t; });
    h.onAttribute("*/om:entry/@om:enabled", [this](const std::string& t) { m_entry.enabled = switchValue(t); });
    h.onAttribute("*/om:entry/@om:frozen", [this](const std::string& t) { m_entry.frozen = switchValue(t); });
    h.onAttribute("*/om:entry/@om:additive", [this](const std::string& t) { m_entry.additive = switchValue(t); });
    m_modCurve.init(h, {"*/om:src-curve", "*/om:via-curve"});
    m_velocityCurve.init(h, {"*/om:velocity-curve"});

    // Groups.
    h.onAttribute("*/om:group/@om:name", [this](const std::string& t) { m_group.name = t; });
    h.onAttribute("*/om:group/@om:solo", [this](const std::string& t) { m_group.solo = switchValue(t); });
    h.onAttribute("*/om:group/@om:mute", [this](const std::string& t) {
      std::istringstream in(t);
      in >> m_group.mute;
    });
    h.onAttribute("*/om:group/@om:coarse", [this](const std::string& t) { m_group.coarse = std::int8_t(offsetValue(t, -127, 127)); });
    h.onAttribute("*/om:group/@om:fine", [this](const std::string& t) { m_group.fine = std::int8_t(offsetValue(t, -50, 50)); });
    h.onAttribute("*/om:group/@om:quality|*/om:group/@om:interpolation",
                  [this](const std::string& t) { m_group.quality = readName<OMEngine::Quality>(t); });
    h.onAttribute("*/om:group/@om:scale", [this](const std::string& t) { m_group.scale = intValue(t, -1200, 1200); });
    h.onAttribute("*/om:group/@om:tuning", [this](const std::string& t) { m_group.scale = keyTracking(t); });
    h.onAttribute("*/om:group/@om:volume", [this](const std::string& t) { m_group.volume = unitValue<KVPlug::db_type>(t, 0.f, 2.f); });
    h.onAttribute("*/om:group/@om:pan", [this](const std::string& t) { m_group.pan = levelValue(t, -1.f, 1.f); });
    h.onAttribute("*/@om:chokeGroup|*/@om:choke-group", [this](const std::string& t) { m_group.chokeGroup = std::uint8_t(byteValue(t, 0, 127)); });
    h.onAttribute("*/@om:choke-fadeout", [this](const std::string& t) { m_group.chokeFadeout = intValue(t, 0, 1200); });
    h.onAttribute("*/@om:choke-self", [this](const std::string& t) { m_group.chokeSelf = switchValue(t); });
    h.onAttribute("*/@om:playmode", [this](const std::string& t) { m_group.playMode = readName<OMEngine::Layer::PlayMode>(t); });
    h.onAttribute("*/@om:polymode", [this](const std::string& t) {
      using Poly = OMEngine::Layer::PolyMode;
      // The /P words combine two settings, the mode and choke group 1. A choke group attribute
      // read after this one replaces that number.
      if (t == "Mono/P" || t == "Legato/P") {
        m_group.polyMode = t == "Mono/P" ? Poly::Mono : Poly::Legato;
        m_group.chokeGroup = 1;
      } else {
        m_group.polyMode = readName<Poly>(t);
      }
    });
    h.onAttribute("*/@om:playback", [this](const std::string& t) { m_group.transposer = readName<GroupParams::Transposer>(t); });
    h.onAttribute("*/@om:output", [this](const std::string& t) { m_group.output = readSend(t); });
    h.onAttribute("*/@om:noteprio", [this](const std::string& t) { m_group.notePrio = readName<OMEngine::Layer::NotePrio>(t); });
    h.onAttribute("*/@om:color", [this](const std::string& t) { m_color = KVUi::Color::parse(t); });
    h.onAttribute("*/@om:chord", [this](const std::string& t) { m_chord = readName<KVPlug::FX::Chordizer::Type>(t); });

    // Key switches.
    h.onAttribute("*/om:switcher/@om:enabled", [this](const std::string& t) { m_switch.enabled = switchValue(t); });
    h.onAttribute("*/om:switcher/@om:source", [this](const std::string& t) { m_switch.source = OMEngine::Modulation::readSource(t); });
    h.onAttribute("*/@om:range-lo", [this](const std::string& t) { m_switch.rangeLo = std::uint8_t(offsetValue(t, 0, 127)); });
    h.onAttribute("*/@om:range-hi", [this](const std::string& t) { m_switch.rangeHi = std::uint8_t(offsetValue(t, 0, 127)); });
    h.onAttribute("*/@om:rand-lo", [this](const std::string& t) { m_switch.randLo = floatValue(t, 0.f, 1.f); });
    h.onAttribute("*/@om:rand-hi", [this](const std::string& t) { m_switch.randHi = floatValue(t, 0.f, 1.f); });
    h.onAttribute("*/@om:bpm-lo", [this](const std::string& t) { m_switch.bpmLo = floatValue(t, 0.f, 500.f); });
    h.onAttribute("*/@om:bpm-hi", [this](const std::string& t) { m_switch.bpmHi = floatValue(t, 0.f, 500.f); });
    h.onAttribute("*/@om:seq-length", [this](const std::string& t) { m_switch.seqLength = std::uint8_t(byteValue(t, 0, 100)); });
    h.onAttribute("*/@om:seq-pos", [this](const std::string& t) { m_switch.seqPos = std::uint8_t(byteValue(t, 0, 100)); });
    for (const auto& [name, field] : std::initializer_list<std::pair<const char*, std::int8_t OMEngine::KeySwitch::*>>{
             {"key-lo", &OMEngine::KeySwitch::keyLo},
             {"key-hi", &OMEngine::KeySwitch::keyHi},
             {"key-default", &OMEngine::KeySwitch::keyDefault},
             {"key-up", &OMEngine::KeySwitch::keyUp},
             {"key-down", &OMEngine::KeySwitch::keyDown},
             {"key-lo-last", &OMEngine::KeySwitch::keyLoLast},
             {"key-hi-last", &OMEngine::KeySwitch::keyHiLast},
             {"key-prev", &OMEngine::KeySwitch::keyPrev}}) {
      // Like the indices above, the member pointer is copied for the handler, which writes the key
      // into that field of the open key switch.
      const auto member = field;
      h.onAttribute(std::string("*/@om:") + name, [this, member](const std::string& t) { m_switch.*member = rootKeyOf(t); });
    }
    h.onAttribute("*/@om:key-last", [this](const std::string& t) { m_switch.keyLoLast = m_switch.keyHiLast = rootKeyOf(t); });
    h.onAttribute("*/@om:round-robin-source",
                  [this](const std::string& t) { m_switch.roundRobinSource = readName<OMEngine::RRSource>(t); });

    // Regions and splits.
    h.onAttribute("*/om:region/@om:mute", [this](const std::string& t) { m_regions.scratch().mute = switchValue(t); });
    h.onAttribute("*/om:split/@om:root", [this](const std::string& t) { m_regions.root(t); });
    h.onAttribute("*/om:split/@om:fine", [this](const std::string& t) { m_regions.fine(t); });
    // The key sets just the low key of the shared bounds, limited to 0..127; commitSplit() uses it
    // as the start of its region.
    h.onAttribute("*/@om:key", [this](const std::string& t) {
      std::istringstream in(t);
      std::int8_t k = 0;
      KVPlug::MidiKeyTraits::read(in, k);
      m_list.bounds().low.key = std::int8_t(std::clamp<int>(k, 0, 127));
    });

    // Starts.
    h.onElementStart("*/om:group|*/om:soundshape", [this](const KVLib::XML::Attributes&) { resetGroup(); });
    // A switcher counts as enabled unless its attribute says otherwise, so the default has to be
    // set before the attributes are read. m_hasSwitch tells commitGroup() to give the group a key
    // switch at all.
    h.onElementStart("*/om:switcher", [this](const KVLib::XML::Attributes&) {
      m_switch.enabled = true;
      m_hasSwitch = true;
    });
    // An entry without an amount must not inherit the text of the entry before it.
    h.onElementStart("*/om:entry", [this](const KVLib::XML::Attributes&) {
      m_amount.clear();
      m_amountVia.clear();
    });
    // The offsets give a send's level only: the rest stays the shape's.
    h.onElementStart("*/om:send", [this](const KVLib::XML::Attributes&) {
      if (m_offsets && m_sends < m_sound.sends.size()) {
        const auto& send = m_sound.sends[m_sends];
        m_send = {send.dest, send.level, send.preFader};
      }
    });
    h.onElementStart("om:sound-offsets", [this](const KVLib::XML::Attributes&) { beginSoundOffsets(); });
    for (std::size_t i = 0; i < 2; ++i) {
      h.onElementStart("om:env" + std::to_string(i + 1), [this, i](const KVLib::XML::Attributes&) {
        // While offsets are read, an element starts from the shape's values instead of the
        // defaults. Attributes it leaves out then equal the shape and give no difference in
        // endSoundOffsets().
        if (m_offsets) m_env = m_sound.env[i];
      });
      h.onElementStart("om:lfo" + std::to_string(i + 1), [this, i](const KVLib::XML::Attributes&) {
        if (m_offsets) m_lfo = m_sound.lfo[i];
      });
    }
    for (std::size_t i = 0; i < 3; ++i)
      h.onElementStart("om:seq" + std::to_string(i + 1), [this, i](const KVLib::XML::Attributes&) {
        // Only this element's spline belongs to the sequencer.
        m_spline.clear();
        if (!m_offsets) return;
        // Both scratch parts are loaded, because finishSequencer() takes the timing fields from
        // m_lfo and would otherwise replace the shape's with defaults.
        m_seq = m_sound.seq[i];
        m_lfo = m_sound.seq[i];
      });
    h.onElementStart("om:filter1", [this](const KVLib::XML::Attributes&) {
      if (m_offsets) m_filter = {m_sound.filter1.cutoff, m_sound.filter1.resonance, m_sound.filter1.drive, m_sound.filter1.slope};
    });
    // The type stays as the shape had it: the offsets never write it.
    h.onElementStart("om:filter2", [this](const KVLib::XML::Attributes&) {
      if (m_offsets)
        m_filter = {m_sound.filter2.cutoff, m_sound.filter2.resonance, m_sound.filter2.drive,
                    KVPlug::Filters::Biquad::Poles(std::uint8_t(m_sound.filter2.slope))};
    });

    // Ends.
    for (std::size_t i = 0; i < 2; ++i) {
      h.onElementEnd("*/om:env" + std::to_string(i + 1), [this, i] { m_sound.env[i] = m_env; });
      h.onElementEnd("*/om:lfo" + std::to_string(i + 1), [this, i] {
        applyRate();
        m_sound.lfo[i] = m_lfo;
      });
    }
    for (std::size_t i = 0; i < 3; ++i)
      h.onElementEnd("*/om:seq" + std::to_string(i + 1), [this, i] { finishSequencer(i); });
    h.onElementEnd("*/om:send", [this] {
      // A sound has three sends; further ones are ignored.
      if (m_sends < m_sound.sends.size()) m_sound.sends[m_sends] = {m_send.dest, m_send.level, m_send.preFader};
      ++m_sends;
      m_send = {};
    });
    h.onElementEnd("*/om:filter|*/om:filter1", [this] {
      m_sound.filter1.cutoff = m_filter.cutoff;
      m_sound.filter1.resonance = m_filter.resonance;
      m_sound.filter1.drive = m_filter.drive;
      m_sound.filter1.slope = m_filter.slope;
      m_filter = {};
    });
    h.onElementEnd("*/om:filter2", [this] {
      // The scratch holds a position among the slopes of filter 2; one above 2 is refused before
      // the cast below can turn it into a slope.
      if (std::uint8_t(m_filter.slope) > 2) throw std::out_of_range("invalid array<T, N> subscript");
      m_sound.filter2.cutoff = m_filter.cutoff;
      m_sound.filter2.resonance = m_filter.resonance;
      m_sound.filter2.drive = m_filter.drive;
      m_sound.filter2.slope = KVPlug::Filters::SvfLTP::Slope(std::uint8_t(m_filter.slope));
      m_filter = {};
    });
    h.onElementEnd("*/om:src-curve", [this] { m_entry.sourceCurve = m_modCurve.take(false); });
    h.onElementEnd("*/om:via-curve", [this] { m_entry.viaCurve = m_modCurve.take(false); });
    h.onElementEnd("*/om:entry", [this] { finishEntry(); });
    // resetSub() leaves this counter alone, so it is set back here; otherwise the entries of the
    // next sound would continue behind these.
    h.onElementEnd("*/om:modulation", [this] { m_entries = 0; });
    h.onElementEnd("*/om:insert/om:param", [this] { insertParam(); });
    h.onElementEnd("*/om:soundshape", [this] { commitSound(); });
    // One bounds scratch in m_list serves the group fade, region bounds, program bounds and region
    // fade. The element that ends decides where the result goes, and the region's two parts wait
    // there until commitRegion().
    h.onElementEnd("om:group/om:fade", [this] { m_groupFade = m_list.takeBounds(); });
    h.onElementEnd("om:region/om:bounds", [this] { m_regionBounds = m_list.takeBounds(); });
    h.onElementEnd("om:program/om:bounds", [this] { m_program.bounds = m_list.takeBounds(); });
    h.onElementEnd("om:region/om:fade", [this] { m_regionFade = m_list.takeBounds(); });
    h.onElementEnd("om:region", [this] { commitRegion(); });
    h.onElementEnd("om:split", [this] { commitSplit(); });
    h.onElementEnd("om:group", [this] { commitGroup(); });
    h.onElementEnd("om:sound-offsets", [this] { endSoundOffsets(); });
    h.onElementEnd("/om:program", [this] {
      // Each 2.x group has committed a sound of its own, so equal ones can occur; merging waits
      // until the last group is in.
      if (createdBy() < 30000) m_program.mergeDuplicates(true, false);
    });
  }

  Program& program() noexcept { return m_program; }

private:
  // Pan and level binders: units from 3.0 on, older documents plain numbers.
  float pan(const std::string& t) const {
    if (createdBy() > 29999) return levelValue(t, -1.f, 1.f);
    return floatValue(t, -1.f, 1.f);
  }
  // Decibels from 3.0 on; older documents plain numbers from `lo`, limited to 0..hi.
  float gain(const std::string& t, float hi, float lo = 0.f) const {
    if (createdBy() > 29999) return unitValue<KVPlug::db_type>(t, 0.f, hi);
    return std::clamp(floatValue(t, lo, hi), 0.f, hi);
  }

  void icon(const std::string& text) {
    try {
      // A leading # marks a resource identifier, and the rest of the text is looked up as one;
      // other texts are resolved as references of the document.
      if (text.starts_with("#")) {
        m_program.icon = KVLib::makeRef<Icon>(KVLib::ResourceID(text.substr(1)).url());
      } else {
        m_program.icon = KVLib::makeRef<Icon>(context().resolve(text));
      }
    } catch (const std::exception&) {
      // A missing icon is no reason to lose the program.
    }
  }

  void sync(const std::string& text) {
    try {
      m_lfo.sync = readName<OMEngine::Sync>(text);
    } catch (const std::exception&) {
      // For createdBy() below 20204 the word "Tempo" sets the mode and leaves sync as it was.
      // Other unknown words pass the original exception on.
      if (createdBy() < 20204 && text == "Tempo") {
        m_lfo.mode = KVPlug::Modulation::LFO::Mode::Tempo;
        return;
      }
      throw;
    }
  }

  void applyRate() {
    // The rate waits as text because the mode decides how to read it, and the two attributes can
    // come in either order. Taking it out with the exchange keeps it from the next element;
    // without a rate the scratch value stands.
    const std::string text = std::exchange(m_rate, std::string());
    if (text.empty()) return;
    // In tempo mode an older rate is a note length and goes to beat, leaving the frequency alone.
    if (createdBy() < 30000 && m_lfo.mode == KVPlug::Modulation::LFO::Mode::Tempo) {
      m_lfo.beat = readBeat(text);
      return;
    }
    m_lfo.rate = unitValue<KVPlug::freq_type>(text, 0.f, 500.f);
  }

  void finishSequencer(std::size_t i) {
    applyRate();
    // The sequencer's own fields come from m_seq and its timing fields from m_lfo, where the
    // shared attribute handlers put them; the assignments below overwrite what m_seq held for
    // those.
    OMEngine::detail::SeqParams seq = m_seq;
    seq.mode = m_lfo.mode;
    seq.rate = m_lfo.rate;
    seq.beat = m_lfo.beat;
    seq.fadeIn = m_lfo.fadeIn;
    seq.pos = m_lfo.pos;
    seq.sync = m_lfo.sync;
    seq.steps.spline.knots = m_spline.take();
    // Rendering needs the knots, so it follows their assignment; outside spline mode the step
    // values read from the document stay.
    if (seq.steps.isSplineMode()) seq.steps.renderFromSpline();
    m_sound.seq[i] = std::move(seq);
    m_lfo = {};
    m_seq = {};
  }

  void finishEntry() {
    // A sound has sixteen entries; further ones are ignored.
    if (m_entries < m_sound.modulation.size()) {
      m_sound.modulation[m_entries] = m_entry;
      // The amounts start at 0, so an entry with no amount text, or with a destination that
      // readEntryAmounts() skips, ends with 0.
      m_sound.modulation[m_entries].amount = 0;
      m_sound.modulation[m_entries].amountVia = 0;
      // Called after the entry is stored, because the function reads the destination from the
      // sound and not from m_entry.
      readEntryAmounts(m_sound, m_entries, m_amount, m_amountVia, createdBy());
    }
    ++m_entries;
    m_entry = OMEngine::Modulation::Entry();
  }

  void insertParam() {
    std::string name = std::exchange(m_insertName, std::string());
    const std::string value = std::exchange(m_insertValue, std::string());
    OMEngine::Insert& insert = m_sound.insert;
    if (insert.type() == OMEngine::Insert::Type::None) return;
    // Two short names are translated for insert type 3 in documents before 3.0. This comparison
    // respects case, unlike the lookup below.
    if (createdBy() < 30000 && insert.type() == OMEngine::Insert::Type(3)) {
      if (name == "freq") name = "Cutoff";
      else if (name == "res") name = "Resonance";
    }
    const auto same = [](std::string_view a, std::string_view b) {
      return a.size() == b.size() &&
             std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    };
    for (std::size_t i = 0; i < insert.paramCount(); ++i) {
      KVPlug::VParam& p = insert.param(i);
      if (!same(p.name(), name)) continue;
      p.set(p.fromString(value));
      return;
    }
  }

  // Puts the scratch of the sound's parts back to its defaults. The entry counter and the rate
  // text are not among them: the end of the modulation element and applyRate() see to those.
  void resetSub() {
    m_send = {};
    m_filter = {};
    m_env = freshEnvelope();
    m_lfo = {};
    m_seq = {};
    m_sends = 0;
  }

  // Runs at construction and at the start of a group or sound shape, so the attributes of the new
  // element meet fresh values. Colour, chord, group fade and the switch flag are reset in
  // commitGroup() instead.
  void resetGroup() {
    m_group = Group(std::string());
    m_sound = SoundParams(std::string());
    m_switch = OMEngine::KeySwitch();
    resetSub();
    m_offsets = false;
  }

  SoundParams& shapeOf(const KVLib::UUID& id) {
    const auto found = m_shapes.find(id);
    if (found == m_shapes.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return *found->second;
  }

  void beginSoundOffsets() {
    // m_sound.id comes from the group's soundshape attribute. The offsets are read over a full
    // copy of that shape, so the shape itself stays unchanged, and the copy keeps the identifier
    // for endSoundOffsets().
    m_sound = shapeOf(m_sound.id);
    resetSub();
    m_offsets = true;
  }

  void endSoundOffsets() {
    const SoundParams& shape = shapeOf(m_sound.id);
    // The difference between the edited copy and the shape becomes the region's offsets, with a
    // null pointer for a difference of zero. It has to reach the scratch region before
    // commitRegion() takes that region out.
    if (auto offsets = m_sound.offsetsFrom(shape)) {
      if (offsets->isZero()) m_regions.scratch().setOffsets(nullptr);
      else m_regions.scratch().setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>(std::move(*offsets)));
    }
    m_offsets = false;
  }

  // Converts the finished sound according to the document's version and stores it. Later steps see
  // the results of earlier ones, and some look at m_group, so for a 2.x group this has to run
  // before commitGroup() clears the group.
  void commitSound() {
    const int v = createdBy();
    auto& aeg = m_sound.aeg;
    using Aeg = Sound::Aeg;
    const auto time = [](float t) { return std::clamp(t, 0.f, 100000.f); };
    // A glide of 0 is left alone, because the formula would give about 0.000013 for it, and a
    // glide above 0 can change the glide mode further down.
    if (v < 20000 && m_sound.glide != 0.f)
      m_sound.glide = time(std::exp2(-7.7f - 5.6f * m_sound.glide) * 0.0027210885f);
    if (v <= 20099) {
      // The older decay times count for the full range and are scaled to the distance covered:
      // with Level1 at 0.25, a Decay1 of 1000 becomes 750. Decay2 uses the drop from Level1 to
      // Level2, and a rise gives 0.
      aeg.time[Aeg::Decay1] = time((1 - aeg.level[Aeg::Level1]) * aeg.time[Aeg::Decay1]);
      aeg.time[Aeg::Decay2] =
          time(std::fabs(std::clamp(aeg.level[Aeg::Level1] - aeg.level[Aeg::Level2], 0.f, 1.f)) * aeg.time[Aeg::Decay2]);
    }
    // Applied after the scaling above, so the release is added in full to the already scaled
    // second decay.
    if (m_group.playMode != OMEngine::Layer::PlayMode::Normal && v < 20200)
      aeg.time[Aeg::Decay2] = time(aeg.time[Aeg::Release] + aeg.time[Aeg::Decay2]);
    if (v < 30000 && m_group.polyMode == OMEngine::Layer::PolyMode::Poly && m_sound.glide > 0)
      m_sound.glideMode = OMEngine::GlideMode::All;
    if (v <= 20099 && std::uint8_t(m_sound.filter1.type) == 8) m_sound.filter1.type = KVPlug::Filters::Biquad::Type(0);
    if (v <= 20399 && (std::uint8_t(m_sound.filter1.type) == 5 || std::uint8_t(m_sound.filter1.type) == 6))
      m_sound.filter1.resonance = 1.0f;
    m_sound.velocityCurve = m_velocityCurve.take(true);
    // The map keeps the first shape of an identifier, since emplace() does not replace. In this
    // range of versions a repeated identifier is exchanged for a new one, so the later shape gets
    // an entry of its own.
    if (v >= 30000 && v <= 30014 && m_shapes.contains(m_sound.id)) m_sound.id = KVLib::UUID::create();
    auto shape = KVLib::makeRef<SoundParams>(m_sound);
    m_program.soundShapes.push_back(shape);
    // The program and the map share the object, so groups that find their sound through the map
    // refer to the shape in the program's list.
    m_shapes.emplace(shape->id, shape);
    m_sound = SoundParams(std::string());
    m_sends = 0;
  }

  static void place(Region& r, const Midi::Bounds& b, const Midi::Bounds& fade) {
    r.setLowKey(b.low.key);
    r.setHighKey(b.high.key);
    r.setLowVelocity(b.low.velocity);
    r.setHighVelocity(b.high.velocity);
    r.setFadeLowKey(fade.low.key);
    r.setFadeHighKey(fade.high.key);
    r.setFadeLowVelocity(fade.low.velocity);
    r.setFadeHighVelocity(fade.high.velocity);
  }

  void commitRegion() {
    // The bounds go back to the full range for the next region, so a region without a bounds
    // element covers everything.
    const Midi::Bounds bounds = std::exchange(m_regionBounds, Region::fullBounds);
    const Midi::Bounds fade = m_regionFade.value_or(bounds);
    m_regionFade.reset();
    // The limits must be set before take(), which hands the scratch region over.
    place(m_regions.scratch(), bounds, fade);
    m_group.regions.push_back(KVLib::makeRef<Region>(m_regions.take()));
  }

  void commitSplit() {
    m_list.checkBounds();
    const Midi::Bounds bounds = m_list.bounds();
    place(m_regions.scratch(), bounds, m_groupFade);
    Region region = m_regions.take();
    // A new split cuts the region before it to end one key below its own low key: splits at 36 and
    // 48 make the first end at 47. A low key of 0 leaves 0 as that end. This relies on the splits
    // coming in ascending order.
    if (!m_group.regions.empty()) m_group.regions.back()->setHighKey(std::int8_t(std::max(0, bounds.low.key - 1)));
    m_group.regions.push_back(KVLib::makeRef<Region>(std::move(region)));
  }

  void commitGroup() {
    if (createdBy() <= 29999) {
      // A 2.x group carries its own sound; the same group order gives the same identifiers.
      const std::string text = "group::sound::" + std::to_string(m_shapes.size());
      // The text ends with the number of shapes stored so far, so the first group gets 0 and the
      // second 1, and fromName() makes the identifier from it.
      m_sound.id = KVLib::UUID::fromName(std::vector<std::uint8_t>(text.begin(), text.end()));
      m_sound.name = m_group.name;
      // commitSound() replaces m_sound, so the identifier is kept here and put back for the lookup
      // of the shape below.
      const KVLib::UUID id = m_sound.id;
      commitSound();
      m_sound.id = id;
      // Where the scale is not 0, regions without a tuning override are given root key 60.
      if (m_group.scale != 0)
        for (auto& r : m_group.regions)
          if (!r->tuningOverride()) r->setRootKey(60);
    }
    const OMEngine::KeySwitch keySwitch = std::exchange(m_switch, OMEngine::KeySwitch());
    // A group without a switcher element gets no key switch, even though m_switch holds default
    // values at this point.
    if (m_hasSwitch) {
      auto copy = std::make_unique<OMEngine::KeySwitch>(keySwitch);
      if (createdBy() < 30100 && copy->roundRobinSource == OMEngine::RRSource::Default)
        copy->roundRobinSource = OMEngine::RRSource::Group;
      m_group.setKeySwitch(std::move(copy));
    }
    // A colour from the document wins; otherwise nextColour() gets the colour of the last stored
    // group, or nothing for the first group.
    if (m_color) m_group.color = *m_color;
    else m_group.color = nextColour(m_program.groups.empty() ? std::nullopt
                                                             : std::optional<KVUi::Color>(m_program.groups.back()->color));
    if (m_chord) m_group.chord = *m_chord;
    // An unknown identifier leaves the group without a sound and is no error here, unlike in
    // shapeOf().
    const auto shape = m_shapes.find(m_sound.id);
    m_group.sound = shape == m_shapes.end() ? KVLib::Ref<SoundParams>() : shape->second;
    m_program.groups.push_back(KVLib::makeRef<Group>(m_group));
    m_group = Group(std::string());
    m_sound.id = KVLib::UUID::create();
    // The start of a group does not reset the members from here on, so they must be cleared now or
    // the next group would inherit fade, bounds, key switch, colour and chord.
    m_groupFade = Region::fullBounds;
    m_list.bounds() = Region::fullBounds;
    m_hasSwitch = false;
    m_color.reset();
    m_chord.reset();
  }

  Program m_program;
  // The callbacks use m_regions, which is constructed after m_list, so they must not run before
  // the reader's members are complete.
  WaveList m_list{*this, "om:program",
                  [this](const std::string& id, KVLib::Ref<Wave> wave, bool changed) {
                    if (changed) m_program.waveRecord().record(*wave, wave->info());
                    m_regions.waves[id] = std::move(wave);
                  },
                  [this](const std::string& id, KVLib::Ref<WaveMatrix> m) { m_regions.matrices[id] = std::move(m); }};
  MappingReader<Region> m_regions{*this, "om:region"};
  Group m_group{std::string()};
  SoundParams m_sound{std::string()};
  // Finds sound shapes by identifier and shares them with the program's list; its size also
  // numbers the sounds of 2.x groups.
  std::map<KVLib::UUID, KVLib::Ref<SoundParams>, UUIDLess> m_shapes;
  OMEngine::detail::EnvParams m_env = freshEnvelope();
  OMEngine::detail::LfoParams m_lfo;
  OMEngine::detail::SeqParams m_seq;
  OMEngine::detail::SoundSends::Send m_send;
  std::size_t m_sends = 0;
  FilterScratch m_filter;
  OMEngine::Modulation::Entry m_entry;
  std::string m_amount, m_amountVia;
  std::size_t m_entries = 0;
  std::string m_insertName, m_insertValue;
  std::string m_rate;
  OMEngine::KeySwitch m_switch;
  bool m_hasSwitch = false;
  bool m_offsets = false;
  std::optional<KVUi::Color> m_color;
  std::optional<KVPlug::FX::Chordizer::Type> m_chord;
  Midi::Bounds m_groupFade = Region::fullBounds;
  Midi::Bounds m_regionBounds = Region::fullBounds;
  // Optional, because a region without a fade falls back to its own bounds, which are settled when
  // the region ends.
  std::optional<Midi::Bounds> m_regionFade;
  SplineEntry m_spline;
  CurveEntry<OMEngine::ModCurve> m_modCurve;
  CurveEntry<OMEngine::VelocityCurve> m_velocityCurve;
};

} // namespace

KVLib::Ref<Program> readProgram(Loader& loader, KVPlug::SoundItem&& item) {
  // Copied before the item is moved into the reader.
  const KVLib::URL url = item.url();
  ProgramReader reader(std::move(item));
  reader.parse(loader, KVLib::XML::Input(url));
  // The finished program is moved out of the reader, which is not used afterwards.
  return KVLib::makeRef<Program>(std::move(reader.program()));
}

} // namespace OM::Parser

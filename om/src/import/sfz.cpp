/*
 * Turns the text of an SFZ instrument into a Program. SFZText reads the file and calls back with
 * headers and opcodes in text order; Builder keeps a global, a group and a region scope, where a
 * group starts as a copy of the global scope and a region as a copy of the group scope. Opcodes
 * write into the scope that is open, and settings that depend on several opcodes wait until that
 * scope closes. Closing happens at the next header or in finish(), so finish() has to run after
 * the last text; it also merges, colours, names and measures what was collected.
 */
#include <om/import/delegate.h>
#include <om/import/readers.h>
#include <om/import/sfz.h>
#include <om/import/sfztext.h>
#include <om/model/program.h>

#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>
#include <kvlib/text/lexical.h>
#include <kvplug/startup/startup.h>
#include <kvplug/wave/types.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

namespace OM {

namespace {

using Mod = OMEngine::Modulation::Source;
using Dest = OMEngine::Modulation::Dest;
using Mode = KVPlug::Wave::SegmentBase::Mode;

Import::Format::KindTable sfzKinds() {
  Import::Format::KindTable kinds;
  kinds[std::size_t(Bank::Item::Program)] = Import::Format::KindTypes{Bank::Item::Program, {KVUi::FileTypes{"SFZ Files", {"sfz"}}}};
  return kinds;
}

// A group as a region sees it while its opcodes apply, with what SFZ gives per region but the
// model keeps elsewhere; read when the region ends.
struct SFZGroup {
  // The group's sound is a counted reference that the constructors make private to this scope, so
  // opcodes can write into it without touching the scope it was copied from.
  Group group;
  int loopMode = 0;  // 0 not given, 2 one shot, 3 continuous, 4 sustain
  std::optional<std::int32_t> end;
  std::uint32_t offset = 0;
  // Empty means "not given", which differs from 0: with neither point set, the region falls back
  // on a loop stored in the wave.
  std::optional<std::uint32_t> loopStart, loopEnd;
  // Kept raw because the modulation amount also needs the cutoff, which may follow later in the
  // text or be replaced in a region.
  std::optional<float> filterVelTrack;
  // Gives the direction of a loop built from points, and otherwise selects which of the wave's own
  // loops is taken.
  Mode loopDirection = Mode::Forward;
  // The region's transposition; the model keeps it in the region's own group. The cents stay
  // apart until the region ends, so "tune" and "transpose" in either order add up and a later
  // "tune" replaces an earlier one.
  std::int8_t shift = 0;
  std::int32_t cents = 0;

  // Lays out modulation rows 0 to 7 in a fixed order that applyOpcode relies on: the opcodes fill
  // in only an amount, by row number. Reordering this table would send depths to the wrong
  // destination. Rows 8 to 15 stay free for modSlot.
  SFZGroup() : group(KVLib::makeRef<SoundParams>(std::string())) {
    SoundParams& s = *group.sound;
    const std::pair<int, Dest> rows[8] = {{15, Dest::Pitch},       {2, Dest::PitchRaw},    {4, Dest::PitchRaw},
                                          {3, Dest::Filter1Freq},  {5, Dest::Filter1Freq}, {12, Dest::Filter1Freq},
                                          {12, Dest::PitchRaw},    {6, Dest::Volume}};
    for (std::size_t i = 0; i < 8; ++i) {
      s.modulation[i].source = Mod(rows[i].first);
      s.modulation[i].destination = rows[i].second;
    }
    // Row 0 belongs to bend_up and bend_down, so a file that gives neither gets a bend amount of
    // 200.
    s.modulation[0].amount = 200;
    s.filter1.slope = KVPlug::Filters::Biquad::Poles::dB12;
  }
  // The member list copies the reference to the sound, so at this point both scopes still share
  // one object; the body then replaces it with a copy of its own. Without that step a region's
  // opcodes would change its group and the regions that follow.
  SFZGroup(const SFZGroup& o)
      : group(o.group), loopMode(o.loopMode), end(o.end), offset(o.offset), loopStart(o.loopStart), loopEnd(o.loopEnd),
        filterVelTrack(o.filterVelTrack), loopDirection(o.loopDirection), shift(o.shift), cents(o.cents) {
    group.sound = KVLib::makeRef<SoundParams>(*o.group.sound);
  }
  SFZGroup& operator=(const SFZGroup&) = delete;

  SoundParams& sound() { return *group.sound; }
  // Creates the key switch on first use, already enabled. Opcodes that set a playing condition go
  // through here, so a scope without such opcodes does not gain a switch.
  OMEngine::KeySwitch& keySwitch() {
    if (!group.switcher()) {
      auto ks = std::make_unique<OMEngine::KeySwitch>();
      ks->enabled = true;
      group.setKeySwitch(std::move(ks));
    }
    return *group.switcher();
  }
};

// The result is a view into the caller's text and is valid only as long as that text. The cast
// matters because std::isspace is undefined for negative char values.
std::string_view trimRight(std::string_view v) {
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  return v;
}

// Follows std::stoi: leading white space and trailing text are accepted, so "12abc" gives 12,
// while text without a number throws. The exceptions are thrown anew with fixed messages, which
// makes them independent of the standard library in use.
long toInt(const std::string& v) {
  try {
    return std::stoi(v);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoi argument");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi argument out of range");
  }
}

// A minus sign is accepted and wraps to 32 bits: "-1" gives 4294967295. "4294967296" throws, and
// the empty message thrown inside the try block is replaced by the handler below.
unsigned long toUnsigned(const std::string& v) {
  try {
    const unsigned long r = std::stoul(v);
    // std::stoul reads 64 bits here; the format's numbers are 32-bit ones.
    if (r > 0xFFFFFFFFul && v.find('-') == std::string::npos) throw std::out_of_range("");
    return std::uint32_t(r);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoul argument");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoul argument out of range");
  }
}

std::int8_t clampSigned8(long v, long lo, long hi) { return std::int8_t(std::clamp(v, lo, hi)); }

// Receives the scanner's callbacks and builds the program. While a known header's scope is open,
// m_cg and m_cr point to its group half and region half; at other times both are null and opcodes
// are ignored.
class Builder final : public Import::SFZText::Handler {
public:
  Builder(const KVLib::URL& url, const Import::LoadingDelegate& delegate)
      : m_url(url), m_delegate(delegate), m_program(KVLib::makeRef<Program>(url)),
        m_global(std::make_unique<SFZGroup>()), m_globalRegion(std::make_unique<Region>()),
        m_template(std::make_unique<SFZGroup>()), m_templateRegion(std::make_unique<Region>()) {
    // The group scope exists from the start, so a region that comes before any group header has
    // something to copy and to be compared with.
    m_template->group.name = "Group 0";
  }

  // The open scope must be closed first: finishRegion compares a region with m_template, which a
  // group header replaces here. An unknown header closes the scope and opens none, so opcodes are
  // skipped up to the next known header.
  void header(std::string_view h) override {
    finishRegion();
    if (h == "<global>" || h == "<control>" || h == "<curve>") {
      m_global = std::make_unique<SFZGroup>();
      m_globalRegion = std::make_unique<Region>();
      m_cg = m_global.get();
      m_cr = m_globalRegion.get();
    } else if (h == "<group>") {
      m_template = std::make_unique<SFZGroup>(*m_global);
      m_templateRegion = std::make_unique<Region>(*m_globalRegion);
      m_template->group.name = "Group " + std::to_string(++m_groups);
      m_cg = m_template.get();
      m_cr = m_templateRegion.get();
    } else if (h == "<region>") {
      // The copy is taken when the header is read. Later opcodes go to the copy, so the group
      // scope stays as it was and can serve the next region and the comparison in finishRegion.
      m_region = std::make_unique<SFZGroup>(*m_template);
      m_regionRegion = std::make_unique<Region>(*m_templateRegion);
      m_cg = m_region.get();
      m_cr = m_regionRegion.get();
    }
  }

  // The scanner may leave white space at the end of a value, which would make comparisons such as
  // value == "release" fail.
  void opcode(std::string_view name, std::string_view value) override { applyOpcode(name, trimRight(value)); }

  // No header follows the last region, so it is closed here. Merging comes before colours and
  // names because it may change the list of groups, and the numbers should run without gaps.
  LoadResult finish() {
    finishRegion();
    m_program->mergeDuplicates(false);
    // Starts inverted, lowest at 127 and highest at 0, so that the first region replaces both
    // ends. With no region at all the inverted value must not reach the program, hence the flag.
    Midi::Bounds bounds{{127, 127}, {0, 0}};
    bool any = false;
    std::size_t i = 0;
    for (const auto& g : m_program->groups) {
      assignGroupColor(*g, {}, m_delegate.groupColors());
      g->name = "Group " + std::to_string(++i);
      for (const auto& r : g->regions) {
        const Midi::Bounds& b = r->bounds();
        // Negative lows count as 0. Regions with low keys 36 and 48 give 36; one with -1 gives 0.
        bounds.low.key = std::max<std::int8_t>(0, std::min(bounds.low.key, b.low.key));
        bounds.low.velocity = std::max<std::int8_t>(0, std::min(bounds.low.velocity, b.low.velocity));
        bounds.high.key = std::max(bounds.high.key, b.high.key);
        bounds.high.velocity = std::max(bounds.high.velocity, b.high.velocity);
        any = true;
      }
    }
    std::size_t j = 0;
    for (const auto& s : m_program->soundShapes) s->name = "Sound " + std::to_string(++j);
    if (any) m_program->bounds = bounds;
    return m_program;
  }

private:
  // Closes whichever scope is open: settles values that depend on several opcodes and, if the
  // scope has a wave, adds a region to the program. It does nothing when no scope is open.
  void finishRegion() {
    // The flags cover one scope only, so a "lokey" in a group does not stop "key" in a region from
    // setting the low key.
    m_lowKeySet = m_highKeySet = false;
    if (!m_cg) return;
    SFZGroup& cg = *m_cg;
    Region& cr = *m_cr;
    // Cleared before the work starts, so the scope cannot be finished twice. The references above
    // stay valid because the unique_ptr members still own the objects.
    m_cg = nullptr;
    m_cr = nullptr;
    // The amount is the cutoff scaled by the tracking in cents, 1200 to a doubling: a cutoff of
    // 1000 with 1200 cents gives 2000. Done before the wave check, so it also applies to scopes
    // without a wave; a region inherits the raw cents and computes it again with its own cutoff.
    if (cg.filterVelTrack)
      cg.sound().modulation[5].amount = float(cg.sound().filter1.cutoff) * std::exp2(*cg.filterVelTrack / 1200.0f);
    Wave* wave = cr.wave();
    // Global and group scopes normally carry no sample and end here.
    if (!Wave::isNotNone(wave)) return;
    // Cents beyond +-50 move into the semitones; the sum is kept within what they can hold.
    const auto tune = KVPlug::Wave::splitTune(std::clamp(cg.shift * 100 + cg.cents, -12750, 12750));
    // With transpose=2 and tune=-130 the sum handed to the split is 70 cents. The limit of 12750
    // equals 127 semitones and 50 cents.
    cg.group.coarse = tune.coarse;
    cg.group.fine = tune.fine;
    const std::uint32_t length = wave->info().frames;
    if (cg.offset != 0 || cg.end) {
      // The start is limited first because std::clamp needs its lower bound not to exceed the
      // upper one. For 1000 frames, offset=200 and end=5000 give 200 to 1000; offset=1200 gives an
      // empty range at 1000.
      const std::uint32_t start = std::min(cg.offset, length);
      const std::uint32_t end = std::clamp(cg.end ? std::uint32_t(*cg.end) : length, start, length);
      cr.setRange(m_delegate.segmentIndex(*wave, {start, end}, std::nullopt));
    }
    switch (cg.loopMode) {
      // A region without a loop mode is treated like a looped one: it loops if the file gives
      // points or the wave has a fitting loop.
      case 0: case 3: case 4: {
        std::optional<std::size_t> loop;
        // One point is enough; the other defaults to the start or the end of the wave. For 1000
        // frames, a start of 400 and an end of 2000 give 400 to 1000, while a start of 1000 leaves
        // no loop.
        if (cg.loopStart || cg.loopEnd) {
          // Points given in the file are kept inside the wave; a loop the clamp empties is none.
          const std::uint32_t ls = std::min(cg.loopStart.value_or(0), length);
          const std::uint32_t le = std::min(cg.loopEnd.value_or(length), length);
          if (ls < le) loop = m_delegate.segmentIndex(*wave, {ls, le}, cg.loopDirection);
        } else {
          // Without points, the sample's own loop of that direction, if it has one.
          const auto& loops = wave->info().loops;
          // The first match wins, since the search stops once an index is set.
          for (std::size_t i = 0; i < loops.size() && !loop; ++i)
            if (loops[i].mode == cg.loopDirection) loop = i;
        }
        cr.setLoop(loop.value_or(Mapping::noSegment));
        // Sustain mode leaves the release without a loop segment; otherwise the release gets the
        // same segment as the loop.
        cr.setRelease(cg.loopMode == 4 || !loop ? Mapping::noSegment : *loop);
        break;
      }
      case 2:
        // Runs after all opcodes of the scope, so it replaces a play mode set by "trigger".
        cg.group.playMode = OMEngine::Layer::PlayMode::Oneshot;
        cr.setLoop(Mapping::noSegment);
        cr.setRelease(Mapping::noSegment);
        break;
      default:
        cr.setLoop(Mapping::noSegment);
        cr.setRelease(Mapping::noSegment);
        break;
    }
    // Regions are stored as differences from their group's sound where possible, so that regions
    // of one group can share a single sound shape.
    SoundParams& base = *m_template->group.sound;
    // Modulation rows have no offsets: a region that changes them needs a shape of its own.
    auto offsets = cg.sound().modulation == base.modulation ? cg.sound().offsetsFrom(base) : std::nullopt;
    if (offsets) {
      cg.group.sound = m_program->findOrAddSoundShape(base);
      // Zero offsets are not stored; the shared shape alone describes such a region.
      if (!offsets->isZero()) cr.setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>(*offsets));
    } else {
      // Taken when the modulation rows differ or the difference cannot be written as offsets.
      cg.group.sound = m_program->findOrAddSoundShape(cg.sound());
    }
    // The region is copied into the program because the scope's own Region is replaced at the next
    // region header. The group's sound must be settled before this point, as findOrAddGroup
    // receives the group as a whole.
    cg.group.regions.push_back(KVLib::makeRef<Region>(cr));
    m_program->findOrAddGroup(cg.group, false);
  }

  // Looks only at rows 8 to 15, since the first eight are reserved for fixed opcodes. The flag
  // tells the caller which of the entry's two amounts carries the value.
  OMEngine::Modulation::Entry& modSlot(Mod source, Dest destination, bool& via) {
    auto& rows = m_cg->sound().modulation;
    for (std::size_t i = 8; i < 16; ++i) {
      auto& e = rows[i];
      if (e.source == Mod(0) || (e.via == Mod(0) && e.destination == destination)) {
        e.destination = destination;
        if (e.source == Mod(0)) {
          e.additive = true;
          e.via = source;
          via = true;
        } else {
          e.source = source;
          via = false;
        }
        return e;
      }
    }
    // Reached when no row fits: the caller still gets an entry to write to, but the value does not
    // enter the program and no error is raised. One entry per thread keeps parallel loads apart.
    static thread_local OMEngine::Modulation::Entry scratch;
    via = false;
    return scratch;
  }
  void setSlot(Mod source, Dest destination, float value) {
    bool via = false;
    auto& e = modSlot(source, destination, via);
    (via ? e.amountVia : e.amount) = value;
  }

  // Applies one opcode to the open scope. Names that match no branch are ignored, whereas a
  // malformed number or an unloadable sample throws and ends the import.
  void applyOpcode(std::string_view rawName, std::string_view valueView) {
    if (!m_cg) return;
    SFZGroup& cg = *m_cg;
    Region& cr = *m_cr;
    const std::string value(valueView);
    std::string name(rawName);
    int n = -1;
    // Splits off the number at the end of a name: "locc64" becomes "locc" with n = 64, so one
    // branch serves all controllers. Without a number n stays -1.
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) {
      const std::size_t at = name.find_first_of("0123456789");
      n = int(toInt(name.substr(at)));
      name.resize(at);
    }
    SoundParams& s = cg.sound();
    auto& E = s.modulation;
    auto ms = [&] { return Import::readSeconds(value); };
    auto is = [&](const char* a, const char* b = nullptr) { return name == a || (b && name == b); };
    // Whole or fractional seconds as milliseconds.
    auto seconds = [&] { return std::clamp(KVLib::parseFloat(value) * 1000.0f, 0.0f, 100000.0f); };

    if (is("sample")) {
      std::string path = value;
      std::replace(path.begin(), path.end(), '\\', '/');
      const LoadResult r = m_delegate.loadItem(Bank::Item::Wave, path);
      // Alternative 5 of LoadResult is the wave. Loading happens as soon as the opcode is read, so
      // search paths must have been added earlier in the text.
      if (r.index() != 5) throw std::runtime_error("Could not load sample " + value);
      cr.setWave(std::get<5>(r));
    } else if (is("lokey")) {
      cr.setLowKey(Import::readMidiNote(value));
      m_lowKeySet = true;
    } else if (is("hikey")) {
      cr.setHighKey(Import::readMidiNote(value));
      m_highKeySet = true;
    } else if (is("key")) {
      const std::int8_t k = Import::readMidiNote(value);
      // Explicit limits win in either order: "lokey=36 key=60" skips the low key here, and "key=60
      // lokey=36" overwrites it afterwards. The root key is set in both cases.
      if (!m_lowKeySet) cr.setLowKey(k);
      if (!m_highKeySet) cr.setHighKey(k);
      cr.setRootKey(std::uint8_t(k));
    } else if (is("lovel")) {
      cr.setLowVelocity(std::int8_t(Import::readMidi7(value)));
    } else if (is("hivel")) {
      cr.setHighVelocity(std::int8_t(Import::readMidi7(value)));
    } else if (is("trigger")) {
      if (value == "release") cg.group.playMode = OMEngine::Layer::PlayMode::Release;
      else if (value == "legato") cg.group.polyMode = OMEngine::Layer::PolyMode::Legato;
    } else if (is("group", "off_by")) {
      cg.group.chokeGroup = Import::readByte127(value);
    } else if (is("lorand")) {
      cg.keySwitch().randLo = Import::readUnit01(value);
    } else if (is("hirand")) {
      cg.keySwitch().randHi = Import::readUnit01(value);
    } else if (is("lobpm")) {
      cg.keySwitch().bpmLo = Import::readBpm(value);
    } else if (is("hibpm")) {
      cg.keySwitch().bpmHi = Import::readBpm(value);
    } else if (is("seq_length")) {
      cg.keySwitch().seqLength = Import::readSeqCount(value);
    } else if (is("seq_position")) {
      cg.keySwitch().seqPos = Import::readSeqCount(value);
    } else if (is("sw_lokey")) {
      cg.keySwitch().keyLo = Import::readOptKey(value);
    } else if (is("sw_hikey")) {
      cg.keySwitch().keyHi = Import::readOptKey(value);
    } else if (is("sw_default")) {
      cg.keySwitch().keyDefault = Import::readOptKey(value);
    } else if (is("sw_label")) {
      cg.group.name = value;
    } else if (is("sw_last")) {
      // A single key is stored as a range whose two ends are equal.
      const std::int8_t k = Import::readOptKey(value);
      cg.keySwitch().keyLoLast = k;
      cg.keySwitch().keyHiLast = k;
    } else if (is("sw_lolast")) {
      cg.keySwitch().keyLoLast = Import::readOptKey(value);
    } else if (is("sw_hilast")) {
      cg.keySwitch().keyHiLast = Import::readOptKey(value);
    } else if (is("sw_down")) {
      cg.keySwitch().keyDown = Import::readOptKey(value);
    } else if (is("sw_up")) {
      cg.keySwitch().keyUp = Import::readOptKey(value);
    } else if (is("sw_previous")) {
      cg.keySwitch().keyPrev = Import::readOptKey(value);
    } else if (is("lobend") || is("hibend")) {
      const float bend = std::clamp(KVLib::parseFloat(value), -8192.0f, 8192.0f);
      const auto v = std::uint8_t(std::clamp(std::lround(bend * 0.00775146484375f), 0l, 127l));
      // The key switch holds one source with one range, so bend, aftertouch and controller
      // conditions in the same scope replace each other's source.
      auto& ks = cg.keySwitch();
      ks.source = Mod(15);
      (name == "lobend" ? ks.rangeLo : ks.rangeHi) = v;
    } else if (is("lochanaft")) {
      auto& ks = cg.keySwitch();
      ks.source = Mod(17);
      ks.rangeHi = Import::readMidi7(value);
    } else if (is("lopolyaft", "hipolyaft")) {
      auto& ks = cg.keySwitch();
      ks.source = Mod(18);
      ks.rangeHi = Import::readMidi7(value);
    } else if ((is("on_locc") || is("on_hicc")) && n >= 0) {
      // Controller n is modulation source n + 37, so controller 64 is source 101. The test keeps
      // the number within the source enumeration before it is cast.
      if (std::size_t(n) + 37 >= OMEngine::Modulation::sourceCount)
        throw std::out_of_range("invalid array<T, N> subscript");
      auto& ks = cg.keySwitch();
      ks.source = Mod(n + 37);
      (name == "on_locc" ? ks.rangeLo : ks.rangeHi) = Import::readMidi7(value);
    } else if (is("delay")) {
      // Written in seconds, stored in milliseconds: 0.25 gives 250, and anything above 100 seconds
      // is held at 100000.
      s.delay = seconds();
    } else if (is("offset")) {
      cg.offset = std::uint32_t(toUnsigned(value));
    } else if (is("end")) {
      // Stored signed but cast back to unsigned in finishRegion, so the 32 bits survive unchanged.
      cg.end = std::int32_t(std::uint32_t(toUnsigned(value)));
    } else if (is("loopmode", "loop_mode")) {
      if (value == "one_shot") cg.loopMode = 2;
      else if (value == "loop_sustain") cg.loopMode = 4;
      else if (value == "loop_continuous") cg.loopMode = 3;
    } else if (is("loop_type", "looptype")) {
      if (value == "forward") cg.loopDirection = Mode::Forward;
      else if (value == "backward") cg.loopDirection = Mode::Backward;
      else if (value == "alternate") cg.loopDirection = Mode::Bidirectional;
    } else if (is("loopstart", "loop_start")) {
      cg.loopStart = std::uint32_t(toUnsigned(value));
    } else if (is("loopend", "loop_end")) {
      cg.loopEnd = std::uint32_t(toUnsigned(value));
    } else if (is("transpose")) {
      cg.shift = clampSigned8(long(cg.group.coarse) + toInt(value), -127, 127);
    } else if (is("tune")) {
      // This wide limit only keeps the later sum with the transposition inside an int; the musical
      // limit is applied in finishRegion.
      cg.cents = std::int32_t(std::clamp<long>(toInt(value), -1000000, 1000000));
    } else if (is("pitch_keycenter")) {
      cr.setRootKey(std::uint8_t(Import::readMidiNote(value)));
    } else if (is("pitch_keytrack")) {
      cg.group.scale = Import::readCents1200(value);
    } else if (is("pitch_veltrack")) {
      E[6].amount = Import::readClamped(value, -9600, 9600);
    } else if (is("bend_up", "bend_down")) {
      // Both names write the same row, so the later one in the text decides.
      E[0].amount = Import::readClamped(value, -9600, 9600);
    } else if (is("pitcheg_attack")) {
      s.env[0].time[0] = ms();
      // An attack time has an effect only if the envelope has a level to rise to, so the peak is
      // set along with it.
      s.env[0].level[1] = 1;
    } else if (is("pitcheg_decay")) {
      s.env[0].time[1] = ms();
    } else if (is("pitcheg_sustain")) {
      s.env[0].level[2] = std::clamp(Import::readClamped(value, 0, 100) * 0.01f, -1.0f, 1.0f);
    } else if (is("pitcheg_release")) {
      s.env[0].time[2] = ms();
    } else if (is("pitcheg_depth")) {
      E[1].amount = Import::readClamped(value, -12000, 12000);
    } else if (is("pitchlfo_fade")) {
      s.lfo[0].fadeIn = ms();
    } else if (is("pitchlfo_freq")) {
      s.lfo[0].rate = Import::readRate(value);
    } else if (is("pitchlfo_depth")) {
      E[2].amount = Import::readClamped(value, -1200, 1200);
    } else if (is("fil_type", "filtype")) {
      // Expects the form "lpf_2p": three letters, an underscore, the number of poles and one more
      // character. Any other shape ends the import; a well-formed value with an unknown prefix
      // keeps the type and still sets the slope.
      if (value.size() != 6 || value[3] != '_') throw std::runtime_error("Invalid filter type : " + value);
      const std::string prefix = value.substr(0, 3);
      using Type = KVPlug::Filters::Biquad::Type;
      if (prefix == "lpf") s.filter1.type = Type::LowPass;
      else if (prefix == "hpf") s.filter1.type = Type::HighPass;
      else if (prefix == "bpf") s.filter1.type = Type::BandPass;
      else if (prefix == "brf") s.filter1.type = Type::Notch;
      s.filter1.slope = value[4] == '1' ? KVPlug::Filters::Biquad::Poles::dB6 : KVPlug::Filters::Biquad::Poles::dB12;
    } else if (is("cutoff")) {
      s.filter1.cutoff = Import::readCutoff(value);
      // A cutoff alone switches the filter on as a low pass. A type set earlier is kept, and a
      // later fil_type still replaces this one.
      if (s.filter1.type == KVPlug::Filters::Biquad::Type::Off) s.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
    } else if (is("resonance")) {
      // Maps 0 to 40 onto 0 to 1, so 20 gives 0.5.
      s.filter1.resonance = std::clamp(Import::readClamped(value, 0, 40) * 0.025f, 0.0f, 1.0f);
    } else if (is("fileg_attack")) {
      s.env[1].time[0] = ms();
      s.env[1].level[1] = 1;
    } else if (is("fileg_decay")) {
      s.env[1].time[1] = ms();
    } else if (is("fileg_sustain")) {
      s.env[1].level[2] = std::clamp(Import::readClamped(value, 0, 100) * 0.01f, -1.0f, 1.0f);
    } else if (is("fileg_release")) {
      s.env[1].time[2] = ms();
    } else if (is("fileg_depth")) {
      E[3].amount = Import::readClamped(value, -12000, 12000);
    } else if (is("fillfo_fade")) {
      s.lfo[1].fadeIn = ms();
    } else if (is("fillfo_freq")) {
      s.lfo[1].rate = Import::readRate(value);
    } else if (is("fillfo_depth")) {
      E[4].amount = Import::readClamped(value, -1200, 1200);
    } else if (is("fil_veltrack")) {
      cg.filterVelTrack = Import::readClamped(value, -9600, 9600);
    } else if (is("volume")) {
      // The model keeps a region's level in its own group, which merges only with equal ones.
      cg.group.volume = Import::readGain(value);
    } else if (is("pan")) {
      cg.group.pan = std::clamp(Import::readClamped(value, -100, 100) * 0.01f, -1.0f, 1.0f);
    } else if (is("ampeg_attack")) {
      s.aeg.time[OMEngine::SoundParameters::Aeg::Attack] = ms();
    } else if (is("ampeg_hold")) {
      // Hold takes the first decay stage and "ampeg_decay" the second.
      s.aeg.time[OMEngine::SoundParameters::Aeg::Decay1] = ms();
    } else if (is("ampeg_decay")) {
      s.aeg.time[OMEngine::SoundParameters::Aeg::Decay2] = ms();
    } else if (is("ampeg_sustain")) {
      s.aeg.level[OMEngine::SoundParameters::Aeg::Sustain] =
          std::clamp(Import::readClamped(value, 0, 100) * 0.01f, 0.0f, 1.0f);
    } else if (is("ampeg_release")) {
      s.aeg.time[OMEngine::SoundParameters::Aeg::Release] = ms();
    } else if (is("amplfo_fade")) {
      s.seq[0].fadeIn = ms();
    } else if (is("amplfo_freq")) {
      s.seq[0].rate = Import::readRate(value);
    } else if (is("amplfo_depth")) {
      E[7].amount = Import::readClamped(value, -1200, 1200);
      // The amplitude LFO is played by a step sequencer, so its steps are prepared once the row is
      // active.
      if (E[7].isActive()) {
        s.seq[0].stepInterpolation = KVPlug::Modulation::Seq::StepInterpolation::Smooth;
        s.seq[0].steps.setNumSteps(3);
        s.seq[0].steps.reset(0);
      }
    } else if (is("default_path")) {
      std::string path = value;
      std::replace(path.begin(), path.end(), '\\', '/');
      // A relative path is resolved against the folder of the file passed to load(), even when the
      // opcode stands in an included file.
      if (path.empty() || path.front() != '/')
        path = KVLib::FS::joinPaths(std::string(KVLib::FS::parentView(m_url.localPath())), path);
      // A path that is not an existing directory is skipped without an error.
      if (KVLib::FS::isDirectory(path)) m_delegate.addSearchPath(path);
    } else if (is("locc")) {
      auto& ks = cg.keySwitch();
      ks.rangeLo = 0;
      ks.rangeHi = std::uint8_t(std::clamp<long>(toInt(value), 0, 127));
      ks.source = Mod(n + 37);
    } else if (is("hicc")) {
      auto& ks = cg.keySwitch();
      ks.rangeLo = std::uint8_t(std::clamp<long>(toInt(value), 0, 127));
      ks.rangeHi = 127;
      ks.source = Mod(n + 37);
    } else if (is("delay_random")) {
      setSlot(Mod(19), Dest::Delay, seconds());
    } else if (is("delay_cc")) {
      setSlot(Mod(n + 37), Dest::Delay, seconds());
    } else if (is("offset_random") || is("offset_cc")) {
      const Mod source = name == "offset_random" ? Mod(19) : Mod(n + 37);
      const std::uint32_t frames = std::uint32_t(toUnsigned(value));
      Wave* wave = cr.wave();
      const std::uint32_t rate = wave->info().sampleRate;
      // A wave without a rate (or the none wave) gives no time.
      float msValue = 0;
      // Turns frames into milliseconds, counted from the wave's start: at 44100 Hz with start 0,
      // 22050 frames give 500. The product is taken in 64 bits because 32 would overflow above
      // 4294967 frames. The wave must be set or inherited before this opcode, otherwise the amount
      // is 0.
      if (Wave::isNotNone(wave) && rate != 0 && rate != KVPlug::Wave::Info::NoSampleRate)
        msValue = float(std::min<std::uint64_t>(
            std::uint64_t(frames - std::min(frames, wave->info().start)) * 1000 / rate, 100000));
      setSlot(source, Dest::Start, msValue);
    }
  }

  KVLib::URL m_url;
  // Held by reference, so the delegate must outlive the builder.
  const Import::LoadingDelegate& m_delegate;
  KVLib::Ref<Program> m_program;
  std::unique_ptr<SFZGroup> m_global;
  std::unique_ptr<Region> m_globalRegion;
  std::unique_ptr<SFZGroup> m_template;
  std::unique_ptr<Region> m_templateRegion;
  std::unique_ptr<SFZGroup> m_region;
  std::unique_ptr<Region> m_regionRegion;
  // Point into the scopes owned above and are null between scopes; replacing an owner without
  // updating them would leave them dangling.
  SFZGroup* m_cg = nullptr;
  Region* m_cr = nullptr;
  int m_groups = 0;
  bool m_lowKeySet = false, m_highKeySet = false;
};

} // namespace

SFZFormat::SFZFormat() : Import::Format(sfzKinds()) {}

// All state of a load lives in the local builder, so the format object itself stays unchanged. An
// exception from the scanner or an opcode passes to the caller and no partial program is returned.
LoadResult SFZFormat::load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  Builder builder(url, delegate);
  Import::SFZText text(builder);
  text.processFile(url);
  return builder.finish();
}

namespace {
constexpr KVPlug::Startup::Row sfzRow{KVPlug::Startup::Phase::ImportFormats, 4, KVPlug::Startup::Kind::Registration,
                                      "import format SFZ (\"sfz\")"};
KVP_STARTUP(sfzRow) const KVLib::AutoRegistered<SFZFormat> sfzFormat;
} // namespace

} // namespace OM

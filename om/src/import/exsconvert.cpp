// EXS instruments into programs: the parameter chunk shapes a template group and sound shape,
// every EXS group becomes a copy of them with its own offsets, and every zone a region.
#include <om/import/delegate.h>
#include <om/import/exs.h>
#include <om/import/modentries.h>
#include <om/model/program.h>

#include <kvplug/param/typed/beat.h>
#include <kvplug/startup/startup.h>
#include <kvplug/wave/types.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <stdexcept>

namespace OM {

namespace {

using Mod = OMEngine::Modulation::Source;
using Dest = OMEngine::Modulation::Dest;
using Chunk = EXSFormat::Chunk;

// The table is indexed by item kind. Only the Program slot is filled, so classify() never reports
// another kind for this format.
Import::Format::KindTable exsKinds() {
  Import::Format::KindTable kinds;
  kinds[std::size_t(Bank::Item::Program)] =
      Import::Format::KindTypes{Bank::Item::Program, {KVUi::FileTypes{"Logic EXS Files", {"exs"}}}};
  return kinds;
}

// A NaN passes through both comparisons unchanged, so it has to be kept out before the call.
float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// 10000 ms at 127.
float timeOf(std::int16_t v) {
  // The fourth power gives fine steps at the short end: 64 is about 645 ms. It also drops the
  // sign, so -64 gives the same time.
  const float f = float(v);
  return clampf(f * f * f * f * 3.8440154e-5f, 0.0f, 100000.0f);
}

// Reads a fixed-width text field. It ends at the first zero byte, at the full width or at the end
// of the chunk, so a field that fills its width needs no terminator.
std::string text(const Chunk& c, std::size_t offset, std::size_t width) {
  std::string out;
  for (std::size_t i = 0; i < width && offset + i < c.bytes.size() && c.bytes[offset + i] != 0; ++i)
    out += char(c.bytes[offset + i]);
  return out;
}

// Indexes the bytes directly, without the bounds check of u32(), so the offset must lie inside the
// chunk's array.
std::int8_t s8(const Chunk& c, std::size_t offset) { return std::int8_t(c.bytes[offset]); }
std::int32_t s32(const Chunk& c, std::size_t offset) { return std::int32_t(c.u32(offset)); }

// The rate block of an LFO or step sequencer: a free rate from 34 up, a note length below.
void applyRate(KVPlug::Modulation::LFO& lfo, std::int16_t v) {
  // Negative values count as 0 and so take the first note length.
  if (v < 0) v = 0;
  if (v >= 34) {
    // The factor is 1/93, so 34 gives a rate of 0 and 127 gives 35, with a square root curve
    // between them.
    lfo.rate = clampf(35.0f * std::sqrt(float(v - 34) * 0.010752688f), 0.0f, 500.0f);
    lfo.mode = KVPlug::Modulation::LFO::Mode::Normal;
    return;
  }
  static constexpr const char* beats[30] = {"1/128T", "1/64", "1/64T", "1/32", "1/32T", "1/16", "1/16", "1/8",
                                            "1/8",    "1/8",  "1/4",   "1/4",  "1/4",   "1/3",  "1/2",  "1/2",
                                            "2/3",    "3/4",  "1/1",   "2/1",  "2/1",   "2/1",  "4/1",  "4/1",
                                            "8/1",    "8/1",  "8/1",   "16/1", "16/1",  "16/1"};
  // 30 to 33 have neither a note length nor a free rate and leave the rate and mode as they were.
  if (v >= 30) return;
  const auto& names = KVPlug::BeatTraits::names;
  // The note length is found by its text, and its index in BeatTraits::names becomes the Length
  // value, so the names and Length must keep the same order. A text that is not in the names
  // changes nothing.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == beats[v]) {
      lfo.beat = KVPlug::BeatTraits::Length(i);
      lfo.mode = KVPlug::Modulation::LFO::Mode::Tempo;
      return;
    }
}

// Codes without a case become None. amountFor() scales by the destination chosen here, so a new
// case may need its own curve there.
Dest destOf(std::int16_t v) {
  switch (v) {
    case 5: return Dest::Glide;
    case 6: return Dest::PitchRaw;
    case 7: return Dest::Filter1Drive;
    case 8: return Dest::Filter1Freq;
    case 9: return Dest::Filter1Res;
    case 11: return Dest::Pan;
    case 12: return Dest::Volume;
    case 16: return Dest::Seq1Rate;
    case 17: return Dest::Lfo1Rate;
    case 18: return Dest::Lfo2Rate;
    case 24: return Dest::AEGAttack;
    default: return Dest::None;
  }
}

// Listed negative codes map to fixed sources. Other codes use their low byte counted from 37, so 0
// gives 37 and 1 gives 38.
Mod sourceOf(std::int16_t v) {
  switch (v) {
    case -14: return Mod(2);
    case -13: return Mod(3);
    case -12: return Mod(6);
    case -11: return Mod(4);
    case -10: return Mod(5);
    case -8: return Mod(13);
    case -7: return Mod(18);
    case -5: return Mod(15);
    case -4: return Mod(9);
    case -3: return Mod(12);
    case -1: return Mod(0);
    default: return Mod(37 + (v & 0xFF));
  }
}

// Turns a stored amount, in thousandths, into the scale of its destination. Pitch is cubed, which
// keeps the sign: 1000 gives 1200, 500 gives 150 and -500 gives -150. Other destinations except
// glide pass typedAmount() a position from 0 to 1, where -1000 is 0, 0 is 0.5 and 1000 is 1.
float amountFor(Dest d, std::int16_t v) {
  const float x = float(v) * 0.001f;
  if (d == Dest::Pitch || d == Dest::PitchRaw) return x * x * x * 1200.0f;
  // The fourth power loses the sign, so copysign puts it back: -1000 gives -5000.
  if (d == Dest::Glide) return std::copysign(x * x * x * x * 5000.0f, x);
  return Import::typedAmount(d, double(x) * 0.5 + 0.5);
}

// The starting point that applyParameters() fills in and load() copies for each group. Without a
// parameter chunk these defaults are used as they stand. The used field is handed to each
// addModEntry() call, so all routings of one instrument share it.
struct Templates {
  Group group;
  SoundParams shape{std::string()};
  std::size_t used = 0;
  explicit Templates(const std::string& name) : group(name) {
    shape.lfo[0].type = KVPlug::Modulation::LFO::Type(0);
    shape.lfo[1].type = KVPlug::Modulation::LFO::Type(0);
    shape.seq[0].steps.setNumSteps(2);
    shape.seq[0].steps.reset(1);
    shape.seq[0].stepInterpolation = KVPlug::Modulation::Seq::StepInterpolation::Smooth;
  }
};

// The chunk holds two parallel arrays: 100 one-byte ids from offset 88 and 100 two-byte values
// from offset 188. The id at position j belongs to the value at position j, so ids may come in
// varied order. A count other than 100 throws, since the offsets would no longer fit.
void applyParameters(const Chunk& p, Templates& t) {
  if (p.u32(84) != 100) throw std::runtime_error("Unexpected parameter count");
  std::int16_t values[100];
  // All values are read before the loop because a modulation routing also needs the four values
  // after its own.
  for (std::size_t i = 0; i < 100; ++i) values[i] = std::int16_t(p.u16(188 + 2 * i));
  auto valueAt = [&](std::size_t i) { return i < 100 ? values[i] : std::int16_t(0); };
  SoundParams& s = t.shape;
  bool filterOn = false;
  std::int8_t fine = 0;
  for (std::size_t j = 0; j < 100; ++j) {
    const std::uint8_t id = p.bytes[88 + j];
    const std::int16_t v = values[j];
    switch (id) {
      case 4: {
        OMEngine::Modulation::Entry e;
        e.source = Mod(15);
        e.destination = Dest::PitchRaw;
        // The sign is dropped, so 2 and -2 both give an amount of 200.
        e.amount = float(std::abs(int(v)) * 100);
        Import::addModEntry(s, t.used, e);
        break;
      }
      // Decibels become a gain: -20 gives 0.1, 0 gives 1, and from 7 up the result is held at 2.
      case 7: s.volume = clampf(std::pow(10.0f, float(v) / 20.0f), 0.0f, 2.0f); break;
      case 10: t.group.polyMode = OMEngine::Layer::PolyMode(std::clamp<int>(v, 0, 2)); break;
      case 14: t.group.coarse = std::int8_t(std::clamp<int>(std::int8_t(v & 0xFF), -127, 127)); break;
      case 15: fine = std::int8_t(v & 0xFF); break;
      // The cubic curve reaches about 5000 at 127.
      case 20: s.glide = clampf(float(v) * float(v) * float(v) * 0.0024409497f, 0.0f, 100000.0f); break;
      case 29: s.filter1.resonance = clampf(float(v) * 0.001f, 0.0f, 1.0f); break;
      case 30:
        // The cubic curve gives 20000 at 1000 and 2500 at 500; values up to about 100 stay at the
        // lower limit of 20.
        s.filter1.cutoff = std::int32_t(clampf(std::trunc(float(v) * float(v) * float(v) * 2.0000003e-5f), 20, 20000));
        break;
      case 44:
        filterOn = v != 0;
        s.filter1.type = filterOn ? KVPlug::Filters::Biquad::Type::LowPass : KVPlug::Filters::Biquad::Type::Off;
        break;
      case 243:
        // The filter mode counts only after id 44 has switched the filter on, so it relies on id
        // 44 coming earlier in the chunk. Apart from 4 and 5, the values keep the low pass set
        // there and change only the slope.
        if (!filterOn) break;
        if (v == 4) {
          s.filter1.type = KVPlug::Filters::Biquad::Type::BandPass;
          s.filter1.slope = KVPlug::Filters::Biquad::Poles::dB12;
        } else if (v == 5) {
          s.filter1.type = KVPlug::Filters::Biquad::Type::HighPass;
        } else if (v == 3 || v > 5) {
          s.filter1.slope = KVPlug::Filters::Biquad::Poles::dB6;
        } else {
          s.filter1.slope = KVPlug::Filters::Biquad::Poles::dB12;
        }
        break;
      case 75: s.filter1.drive = clampf(float(v) * 0.001f, -1.0f, 1.0f); break;
      case 61: applyRate(s.seq[0], v); break;
      case 62: {
        // The waveform picks one of the sequencer's preset shapes, two of them half a cycle on;
        // anything unknown is noise.
        static constexpr std::size_t presets[] = {1, 2, 2, 3, 3};
        // Values 1 and 2 share preset 2, and 3 and 4 share preset 3; the second of each pair
        // starts at position 0.5.
        if (v == 2 || v == 4) s.seq[0].pos = 0.5f;
        s.seq[0].steps.reset(v >= 0 && v < 5 ? presets[v] : 5);
        break;
      }
      case 63: applyRate(s.lfo[0], v); break;
      case 167: applyRate(s.lfo[1], v); break;
      case 77:
        s.env[0].time[0] = timeOf(v);
        s.env[0].level[1] = 1;
        break;
      case 78: s.env[0].time[1] = timeOf(v); break;
      case 79: s.env[0].level[2] = clampf(float(v) / 127.0f, -1.0f, 1.0f); break;
      case 80: s.env[0].time[2] = timeOf(v); break;
      case 81: s.aeg.level[OMEngine::SoundParameters::Aeg::Sustain] = clampf(float(v) / 127.0f, 0.0f, 1.0f); break;
      case 83: s.aeg.time[OMEngine::SoundParameters::Aeg::Attack] = timeOf(v); break;
      case 84: s.aeg.time[OMEngine::SoundParameters::Aeg::Decay2] = timeOf(v); break;
      case 85: s.aeg.time[OMEngine::SoundParameters::Aeg::Release] = timeOf(v); break;
      // Each of these ids opens a routing of five values in a row: destination, source, via,
      // amount and via amount. They are taken by position, not by id, and the ids of the last four
      // fall to the default case. Near the end of the list valueAt() supplies 0, which as a
      // destination gives None.
      case 173: case 179: case 185: case 191: case 197: case 203: case 209: case 215: case 221: case 227: {
        OMEngine::Modulation::Entry e;
        e.destination = destOf(valueAt(j));
        e.source = sourceOf(valueAt(j + 1));
        e.via = sourceOf(valueAt(j + 2));
        e.amount = amountFor(e.destination, valueAt(j + 3));
        e.amountVia = amountFor(e.destination, valueAt(j + 4));
        if (e.isActive()) Import::addModEntry(s, t.used, e);
        break;
      }
      default: break;
    }
  }
  // Whole semitones of a fine tune beyond +-50 cents join the coarse tune.
  const auto tune = KVPlug::Wave::splitTune(fine);
  // The fine tune is applied after the loop because id 14 overwrites the coarse tune, and it may
  // come after id 15.
  t.group.fine = tune.fine;
  t.group.coarse = std::int8_t(std::clamp(t.group.coarse + tune.coarse, -127, 127));
}

// The sample's path as the instrument names it, relative, with "/" between its parts.
std::string samplePath(const Chunk& c) {
  // If the file field is empty, the chunk's own name at offset 20 stands in for it.
  std::string folder = text(c, 164, 256), file = text(c, 420, 256);
  if (file.empty()) file = text(c, 20, 64);
  std::replace(folder.begin(), folder.end(), ':', '/');
  std::string out;
  // Adds one piece with a single separator. The first piece loses its leading separators, which
  // makes the result relative. A folder "Disk:Samples" with the file "a.wav" becomes
  // "Volumes/Disk/Samples/a.wav"; a folder "/Users/me" gives "Users/me/a.wav".
  auto join = [&](std::string piece) {
    while (piece.size() > 1 && (piece.back() == '/' || piece.back() == '\\')) piece.pop_back();
    if (out.empty()) {
      while (!piece.empty() && (piece.front() == '/' || piece.front() == '\\')) piece.erase(0, 1);
      out = piece;
      return;
    }
    if (piece.empty()) return;
    if (out.back() != '/' && out.back() != '\\' && piece.front() != '/' && piece.front() != '\\') out += '/';
    out += piece;
  };
  if (folder.empty() || folder.front() != '/') join("/Volumes/");
  join(folder);
  join(file);
  return out;
}

} // namespace

EXSFormat::EXSFormat() : Import::Format(exsKinds()) {}

// Works in a fixed order: waves first, then the template sound, then the groups, then the zones
// that refer to both. Zones find their wave and group through the maps built before, so the order
// of chunks in the stream does not matter between types.
LoadResult EXSFormat::load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  const std::unique_ptr<KVLib::IO::InStream> in = url.openInStream();
  const Contents contents = read(*in);

  std::map<std::uint32_t, KVLib::Ref<Wave>> samples;
  for (const Chunk& c : contents.samples) {
    const LoadResult r = delegate.loadItem(Bank::Item::Wave, samplePath(c));
    // Alternative 5 of the result is a wave. Any other result, an empty one included, ends the
    // whole load, even if no zone uses the sample.
    if (r.index() != 5) throw std::runtime_error("Could not load wave");
    const std::uint32_t number = c.u32(8);
    // A repeated number is filed under the count of samples so far: two samples both numbered 0
    // end up as 0 and 1. If that key is taken as well, the sample is left out.
    if (!samples.emplace(number, std::get<5>(r)).second) samples.emplace(std::uint32_t(samples.size()), std::get<5>(r));
  }

  auto program = KVLib::makeRef<Program>(url);
  Templates t(program->name());
  if (contents.hasParameters) applyParameters(contents.parameters, t);
  // Every group shares this one sound shape; what a group changes is kept as offsets on its
  // regions.
  const KVLib::Ref<SoundParams> programShape = program->findOrAddSoundShape(t.shape);

  std::vector<OM::Group> groups;
  std::map<std::uint32_t, std::size_t> positions;
  std::map<std::uint32_t, Midi::Bounds> bounds;
  std::map<std::uint32_t, std::optional<OMEngine::SoundParameterOffsets>> offsets;
  auto boundsOf = [&](std::uint32_t n) -> Midi::Bounds& {
    // A number not seen before starts with the full key and velocity range, 0 to 127.
    return bounds.try_emplace(n, Midi::Bounds{{0, 0}, {127, 127}}).first->second;
  };
  const float templateVolume = t.shape.volume;
  // The template volume goes back to decibels so that the group's own can be added. The floor of
  // -90 keeps a volume of 0 away from the logarithm.
  const float level = templateVolume < 1e-6f ? -90.0f : std::max(-90.0f, 20.0f * std::log10(templateVolume));
  for (const Chunk& c : contents.groups) {
    OM::Group group = t.group;
    // This copy is never added to the program. It only takes the group's changes so that
    // offsetsFrom() can measure them against the template.
    SoundParams shape = t.shape;
    group.name = text(c, 20, 64);
    // A signed percentage becomes a factor: -50 gives 0.5, which turns a cutoff of 1000 into 500.
    const float cutoffOffset = float(s8(c, 125)) * 0.01f + 1.0f;
    shape.filter1.cutoff = std::int32_t(clampf(std::trunc(cutoffOffset * float(t.shape.filter1.cutoff)), 20, 20000));
    // The resonance offset scales like the cutoff offset beside it.
    shape.filter1.resonance = clampf((float(s8(c, 127)) * 0.01f + 1.0f) * t.shape.filter1.resonance, 0.0f, 1.0f);
    using Aeg = OMEngine::SoundParameters::Aeg;
    // The envelope times are shifted by a signed amount, while the sustain level below is scaled,
    // so a template sustain of 0 stays 0.
    shape.aeg.time[Aeg::Attack] = clampf(t.shape.aeg.time[Aeg::Attack] + float(s32(c, 140)), 0.0f, 100000.0f);
    shape.aeg.time[Aeg::Decay2] = clampf(t.shape.aeg.time[Aeg::Decay2] + float(s32(c, 144)), 0.0f, 100000.0f);
    shape.aeg.time[Aeg::Release] = clampf(t.shape.aeg.time[Aeg::Release] + float(s32(c, 152)), 0.0f, 100000.0f);
    shape.aeg.level[Aeg::Sustain] =
        clampf((float(s32(c, 148)) * 0.01f + 1.0f) * t.shape.aeg.level[Aeg::Sustain], 0.0f, 1.0f);
    group.pan = clampf(float(s8(c, 85)) * 0.01f, -1.0f, 1.0f);
    // With a template volume of 0.5, about -6 dB, a group value of -6 makes -12 dB, a gain of
    // about 0.25.
    group.volume = clampf(std::pow(10.0f, (float(s8(c, 84)) + level) / 20.0f), 0.0f, 2.0f);
    const std::uint32_t number = c.u32(8);
    Midi::Bounds& b = boundsOf(number);
    // Low is limited by the current high, then high is raised to at least the new low, so the
    // range never turns over: 40 to 20 in a full range becomes 40 to 40. Bytes above 127 read as
    // negative and are lifted to 0 or to low.
    auto setRange = [](std::int8_t& low, std::int8_t& high, std::int8_t lo, std::int8_t hi) {
      low = std::max<std::int8_t>(0, std::min(lo, high));
      high = std::max<std::int8_t>(0, std::max(hi, low));
    };
    setRange(b.low.velocity, b.high.velocity, s8(c, 89), s8(c, 90));
    // A shorter record does not carry the release flag and key range, so such a group keeps its
    // play mode and the keys already in its bounds.
    if (c.payloadLength() >= 100) {
      if (c.bytes[157] != 0) group.playMode = OMEngine::Layer::PlayMode::Release;
      setRange(b.low.key, b.high.key, s8(c, 172), s8(c, 173));
    }
    group.sound = programShape;
    // The size before push_back is this group's index. For a repeated number the first group keeps
    // the entry, here and in the offsets.
    positions.try_emplace(number, groups.size());
    groups.push_back(std::move(group));
    offsets.try_emplace(number, shape.offsetsFrom(t.shape));
  }

  for (const Chunk& z : contents.zones) {
    auto sample = samples.find(z.u32(176));
    // A zone whose sample number is unknown makes no region.
    if (sample == samples.end()) continue;
    const KVLib::Ref<Wave>& wave = sample->second;
    const std::uint32_t j = z.u32(172);
    const OM::Group* source = &t.group;
    // The group reference is tried as a position first and as a group number second; if neither
    // fits, the template group is used. The pointer stays valid because the groups vector no
    // longer changes.
    if (j < groups.size()) source = &groups[j];
    else if (auto p = positions.find(j); p != positions.end()) source = &groups[p->second];

    const std::uint32_t length = wave->info().frames;
    const std::uint32_t start = std::min(z.u32(96), length);
    // Clamping start first guarantees start <= length, which std::clamp needs of its limits. With
    // 1000 frames, a start of 1200 and an end of 0 both become 1000.
    const std::uint32_t end = std::clamp(z.u32(100), start, length);
    Region region(Mapping::Source(std::in_place_index<0>, wave), Mapping::Mode::Auto, std::nullopt, Region::fullBounds,
                  std::nullopt, Mapping::noSegment, Mapping::noSegment);
    if (Wave::isNotNone(wave.get()) && (start != wave->info().start || end != wave->info().end))
      region.setRange(delegate.segmentIndex(*wave, {start, end}, std::nullopt));
    // The group's bounds go in before the zone's own keys, and the zone's velocities follow only
    // when flag 8 is set. A number without a group gets the full range.
    const Midi::Bounds& b = boundsOf(j);
    region.setLowVelocity(b.low.velocity);
    region.setHighVelocity(b.high.velocity);
    region.setLowKey(b.low.key);
    region.setHighKey(b.high.key);
    region.setLowKey(s8(z, 90));
    region.setHighKey(s8(z, 91));
    const std::uint8_t flags = z.bytes[84];
    if (flags & 8) {
      region.setLowVelocity(s8(z, 93));
      region.setHighVelocity(s8(z, 94));
    }
    // Each zone works on its own copy of the group, so its tuning, level and play mode do not
    // reach the other zones.
    OM::Group zoneGroup = *source;
    // The zone's coarse tune adds to the instrument's.
    zoneGroup.coarse = std::int8_t(std::clamp(source->coarse + s8(z, 164), -127, 127));
    region.setRootKey(z.bytes[85]);
    // Cents beyond the model's +-50 go into the region's transpose.
    const auto zoneTune = KVPlug::Wave::splitTune(s8(z, 86));
    region.setFine(zoneTune.fine);
    region.shift[0] = zoneTune.coarse;
    if (z.bytes[117] != 0) {
      // Loop points are kept inside the wave; a loop the clamp empties is none.
      const std::uint32_t ls = std::min(z.u32(104), length), le = std::min(z.u32(108), length);
      if (ls < le) {
        const std::size_t idx = delegate.segmentIndex(*wave, {ls, le}, KVPlug::Wave::SegmentBase::Mode::Forward);
        // The same segment serves as loop and as release.
        region.setLoop(idx);
        region.setRelease(idx);
      }
    }
    // Set after the group was copied, so one-shot wins over a release mode taken from the group.
    if (flags & 1) zoneGroup.playMode = OMEngine::Layer::PlayMode::Oneshot;
    if (flags & 2) zoneGroup.scale = 0;
    // The template group has no sound of its own, so zones that fell back to it get the shared one
    // here.
    if (!zoneGroup.sound) zoneGroup.sound = programShape;
    // The model keeps a zone's level in its own group (merged only with equal ones).
    zoneGroup.volume = clampf(zoneGroup.volume, 0.0f, 64.0f);
    zoneGroup.pan = clampf(zoneGroup.pan, -1.0f, 1.0f);
    if (z.payloadLength() >= 132) {
      const float gainDb = std::bit_cast<float>(z.u32(208));
      // The gain multiplies the group's level: 6 dB roughly doubles it. Infinity and NaN are
      // skipped, and clampf() would let a NaN through.
      if (std::isfinite(gainDb)) zoneGroup.volume = clampf(std::pow(10.0f, gainDb / 20.0f) * zoneGroup.volume, 0.0f, 64.0f);
    }
    auto added = KVLib::makeRef<Region>(region);
    // Offsets that are missing or all zero are not attached, which leaves the region on the plain
    // shared sound.
    if (auto o = offsets.find(j); o != offsets.end() && o->second && !o->second->isZero())
      added->setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>(*o->second));
    zoneGroup.clearRegions();
    zoneGroup.regions.push_back(added);
    program->findOrAddGroup(zoneGroup, false);
  }

  // The template volume is already part of each converted group's volume, so leaving it in the
  // shape would apply it twice.
  for (const auto& s : program->soundShapes) {
    s->volume = 1;
    s->pan = 0;
  }
  program->mergeDuplicates(false);
  // Colours are assigned after merging, so only the groups that remain get one.
  for (const auto& g : program->groups) assignGroupColor(*g, {}, delegate.groupColors());
  return program;
}

namespace {
constexpr KVPlug::Startup::Row exsRow{KVPlug::Startup::Phase::ImportFormats, 6, KVPlug::Startup::Kind::Registration,
                                      "import format EXS (\"exs\")"};
KVP_STARTUP(exsRow) const KVLib::AutoRegistered<EXSFormat> exsFormat;
} // namespace

} // namespace OM

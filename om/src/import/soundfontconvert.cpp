// SoundFont 2 into the model: waves of the sample list, presets as programs (zones layered as
// the format layers them, generators converted into group, shape and region values), and the
// whole file as a bank.
#include <om/import/delegate.h>
#include <om/import/pcm16.h>
#include <om/import/soundfont.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>

#include <kvplug/midi/note.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace OM {

namespace {

using Mod = OMEngine::Modulation::Source;
using Dest = OMEngine::Modulation::Dest;

std::uint16_t u16(const std::uint8_t* p) noexcept { return std::uint16_t(p[0] | p[1] << 8); }

[[noreturn]] void outOfRange() { throw std::out_of_range("Index out of range"); }

// Ends a progress step on every way out.
struct Step {
  ProcessCallbacks& callbacks;
  Step(ProcessCallbacks& c, const ProcessCallbacks::Message& m) : callbacks(c) { callbacks.progress(m); }
  ~Step() {
    try {
      // A destructor that throws while an exception is unwinding would end the program, so a
      // failure of endStep is dropped.
      callbacks.endStep();
    } catch (...) {
    }
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
};

// The defaults span all 16-bit values, so a type that no setLimits call names passes unchanged. A
// table covers the types 0 to 58.
struct Limit {
  std::int16_t low = -32768, high = 32767;
};
using Limits = std::array<Limit, 59>;

void setLimits(Limits& t, std::initializer_list<int> types, int low, int high) {
  for (int g : types) t[std::size_t(g)] = {std::int16_t(low), std::int16_t(high)};
}

// Ranges for the final value of a generator, in the file's raw units. loadProgram clamps with them
// when an instrument zone is read and again after the preset's amount is added. The table is built
// once, on first use.
const Limits& instrumentLimits() {
  static const Limits table = [] {
    Limits t;
    setLimits(t, {5, 6, 7, 10, 11}, -12000, 12000);
    setLimits(t, {8}, 5000, 13500);
    setLimits(t, {9}, 0, 960);
    setLimits(t, {13}, -960, 960);
    setLimits(t, {15, 16, 29}, 0, 1000);
    setLimits(t, {17}, -500, 500);
    setLimits(t, {21, 23, 25, 27, 33, 35}, -12000, 5000);
    setLimits(t, {22, 24}, -16000, 4500);
    setLimits(t, {26, 28, 30, 34, 36, 38}, -12000, 8000);
    setLimits(t, {31, 32, 39, 40}, -1200, 1200);
    setLimits(t, {37, 48}, 0, 1440);
    setLimits(t, {51}, -120, 120);
    setLimits(t, {52}, -99, 99);
    setLimits(t, {56}, 0, 1200);
    setLimits(t, {58}, 0, 127);
    return t;
  }();
  return table;
}

// Preset amounts are offsets on instrument values, so the ranges set here run both ways: type 9
// goes from 0..960 to -960..960, and type 51 from 120 either way to 240. Types not listed keep the
// instrument range.
const Limits& presetLimits() {
  static const Limits table = [] {
    Limits t = instrumentLimits();
    setLimits(t, {5, 6, 7, 10, 11}, -24000, 24000);
    setLimits(t, {8, 21, 22, 23, 24, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38}, -21000, 21000);
    setLimits(t, {9}, -960, 960);
    setLimits(t, {13}, -1920, 1920);
    setLimits(t, {15, 16, 17, 29}, -1000, 1000);
    setLimits(t, {31, 32, 39, 40}, -2400, 2400);
    setLimits(t, {37, 48}, -1440, 1440);
    setLimits(t, {51}, -240, 240);
    setLimits(t, {52}, -198, 198);
    setLimits(t, {56}, -1200, 1200);
    return t;
  }();
  return table;
}

// Types above the tables are not clamped; the value is taken in a wide integer.
std::uint16_t clampTo(const Limits& t, std::uint16_t type, std::int64_t v) {
  // 900 + 200 for type 9 in the instrument table gives 960, not 1100. A negative result is stored
  // as its 16-bit pattern and read back through int16_t.
  if (type < t.size()) v = std::clamp<std::int64_t>(v, t[type].low, t[type].high);
  return std::uint16_t(v);
}

// The value a preset amount is added to when the instrument zone leaves the type unset. For times,
// -12000 timecents is 2^-10 seconds, about 1 ms; a preset amount of 1200 on it gives -10800, about
// 2 ms.
std::int16_t instrumentDefault(std::uint16_t type) {
  switch (type) {
    case 8: return 13500;
    case 21: case 23: case 25: case 26: case 27: case 28: case 30: case 33: case 34: case 35: case 36: case 38:
      return -12000;
    case 56: return 100;
    default: return 0;
  }
}

// False for types that only an instrument zone may set, among them the sample (53), the loop mode
// (54), the root key (58) and the sample offsets. loadProgram drops them from preset zones, so
// applying a preset zone alone loads no wave.
bool allowedInPreset(std::uint16_t type) {
  switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 12: case 45: case 46: case 47: case 50: case 53: case 54: case 57:
    case 58:
      return false;
    default: return true;
  }
}

bool isSet(const SoundFont::Generators& g, std::uint16_t type) {
  // operator[] on a missing type leaves an entry behind; type 59 marks such an entry as not filled
  // in, so finding the key is not enough.
  auto it = g.find(type);
  return it != g.end() && it->second.type != 59;
}

std::int16_t amountOf(SoundFont::Generators& g, std::uint16_t type) { return std::int16_t(g[type].amount); }

// Records [start, end) of a list that the records i and i + 1 of another list give by their
// index field at byte `field`; a decreasing range is empty.
std::pair<std::uint32_t, std::uint32_t> range(const SoundFont::List& owner, std::uint32_t i, std::size_t field,
                                              const SoundFont::List& target) {
  // Record i + 1 supplies the end, so the last record of the owner can only close a range. Fields
  // 3 and 5 give records 3 and 4. The 64-bit sum keeps the largest i from wrapping.
  if (std::uint64_t(i) + 1 >= owner.count) outOfRange();
  const std::uint32_t start = u16(owner.record(i) + field), end = u16(owner.record(i + 1) + field);
  if (start > target.count || end > target.count) outOfRange();
  return {start, std::max(start, end)};
}

float clampf(float x, float a, float b) { return std::min(std::max(x, a), b); }

// A sample's root and fine tune as the model holds them: a correction beyond the model's fine
// range moves the root by its whole semitones, so the wave alone still plays at its pitch. A
// sample without a root, or one the move would take off the keyboard, keeps the clamped cents.
struct SampleTuning {
  std::uint8_t root = KVPlug::Wave::Info::NoRoot;
  std::int8_t fine = 0;
};
SampleTuning sampleTuning(const SoundFont::SampleHeader& h) {
  const SampleTuning clamped{h.originalPitch <= 127 ? h.originalPitch : KVPlug::Wave::Info::NoRoot,
                             std::int8_t(std::clamp<int>(h.pitchCorrection, -50, 50))};
  if (h.originalPitch > 127) return clamped;
  const KVPlug::Wave::SplitTune split = KVPlug::Wave::splitTune(h.pitchCorrection);
  // A positive correction raises the pitch, and so does a lower root: root 60 with a coarse part
  // of 1 becomes 59.
  const int root = int(h.originalPitch) - split.coarse;
  if (root < 0 || root > 127) return clamped;
  return {std::uint8_t(root), split.fine};
}

// The cents a region adds so that it plays the sample as the file means: scale x (key - root) +
// pitch correction. The wave holds its correction as moved into the root (sampleTuning), and
// the model scales the root with the group's key scaling but not the fine tune; both differences
// are key-independent.
std::int32_t tuningRemainder(const SoundFont::SampleHeader& h, std::optional<std::uint8_t> overridingRoot,
                             std::int32_t scale) {
  // Take root 60, a correction of 70 cents held as root 59 and fine -30, and no overriding root.
  // The fine parts differ by 100 cents. With scale 100 the root term is -100 and nothing remains;
  // with scale 50 it is -50 and the region must add 50. An overriding root makes both roots equal,
  // so the full 100 remains.
  const SampleTuning held = sampleTuning(h);
  const int fileRoot = overridingRoot ? *overridingRoot : h.originalPitch <= 127 ? h.originalPitch : -1;
  const int playedRoot = overridingRoot ? *overridingRoot : held.root <= 127 ? held.root : -1;
  std::int32_t cents = std::int32_t(h.pitchCorrection) - held.fine;
  if (fileRoot >= 0 && playedRoot >= 0) cents += scale * (playedRoot - fileRoot);
  return cents;
}

} // namespace

// --- items ---

KVLib::URL SoundFont::itemUrl(std::string_view query, std::optional<std::size_t> index) const {
  KVLib::URL::Parts p;
  p[KVLib::URL::Component::scheme] = "sf2";
  std::string fragment;
  if (!query.empty()) p[KVLib::URL::Component::query] = query;
  if (index) {
    fragment = std::to_string(*index);
    p[KVLib::URL::Component::fragment] = fragment;
  }
  return url().with(p);
}

namespace {
std::optional<std::uint16_t> fragmentIndex(const KVLib::URL& url) {
  const std::string_view f = url.fragment();
  if (f.data() == nullptr) return std::nullopt;
  std::size_t used = 0;
  const std::string text(f);
  unsigned long v = 0;
  try {
    v = std::stoul(text, &used, 10);
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoul argument out of range");
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoul argument");
  }
  // The index is a 16-bit one: a larger number would name another item.
  if (v > 0xFFFF) throw std::out_of_range("stoul argument out of range");
  return std::uint16_t(v);
}
} // namespace

std::uint16_t SoundFont::presetIndex(const KVLib::URL& url) const {
  if (auto i = fragmentIndex(url)) return *i;
  const std::string name = KVLib::URL::unescape(url.parameter("name"));
  if (!name.empty())
    for (std::size_t i = 0; i < m_presets.size(); ++i)
      if (m_presets[i].name == name) return std::uint16_t(i);
  throw std::runtime_error("Could not resolve item: " + url.text());
}

// Returns a sample header index, not a place in m_waves: for a name, the left header of the first
// wave that bears it. waveForSample leads from that index back to the wave.
std::uint16_t SoundFont::sampleIndex(const KVLib::URL& url) const {
  if (auto i = fragmentIndex(url)) return *i;
  const std::string name = KVLib::URL::unescape(url.parameter("name"));
  if (!name.empty())
    for (const WaveEntry& w : m_waves)
      if (w.name == name) return w.left;
  throw std::runtime_error("Could not resolve item: " + url.text());
}

// --- waves ---

void SoundFont::addSampleLoop(KVPlug::Wave::DataInfo& info, const SampleHeader& h) {
  if (h.start > h.end) return;
  // A loop that leaves the sample is clamped into it; one the clamp empties is none.
  const std::uint32_t ls = std::clamp(h.loopStart, h.start, h.end) - h.start;
  const std::uint32_t le = std::clamp(h.loopEnd, h.start, h.end) - h.start;
  if (ls > le) return;
  if (ls == le) return;
  // loadWave calls this for both sides of a pair, so an equal loop on the right side is not listed
  // twice.
  if (!info.loops.empty() && info.loops.front().start == ls && info.loops.front().end == le) return;
  info.loops.emplace_back(std::to_string(info.loops.size() + 1), ls, le, KVPlug::Wave::SegmentBase::Mode::Forward);
}

KVLib::Ref<Wave> SoundFont::loadWave(const WaveEntry& entry, const Import::LoadingDelegate& delegate) const {
  WaveContext& context = delegate.waveContext();
  ProcessCallbacks& callbacks = delegate.processCallbacks();
  // Both headers of a stereo pair serve as cache keys, so asking for either side finds the one
  // shared wave.
  std::vector<std::uint16_t> headers{entry.left};
  if (entry.channels == 2) headers.push_back(entry.right);
  for (std::uint16_t h : headers)
    if (auto item = delegate.cachedItem(this, h))
      if (auto* wave = dynamic_cast<Wave*>(item.get())) return KVLib::Ref<Wave>(wave);

  const KVLib::URL waveUrl = itemUrl("samples", entry.left);
  auto remember = [&](const KVLib::Ref<Wave>& wave) {
    for (std::uint16_t h : headers) delegate.cacheItem(this, KVLib::Ref<KVPlug::SoundItem>(wave.get()), h);
  };
  const LoadResult known = delegate.loadFilter().lookup(Bank::Item::Wave, waveUrl);
  if (known.index() == 5) {
    KVLib::Ref<Wave> wave = std::get<5>(known);
    remember(wave);
    return wave;
  }

  Step step(callbacks, std::pair<ProcessCallbacks::URLRef, ProcessCallbacks::URLRef>(url(), waveUrl));
  const std::uint32_t count = m_lists[Shdr].count;
  for (std::uint16_t h : headers)
    if (h >= count) outOfRange();
  const SampleHeader left = sampleHeader(entry.left);
  KVPlug::Wave::DataInfo info;
  const SampleTuning tuning = sampleTuning(left);
  info.rootKey = tuning.root;
  info.fineTune = tuning.fine;
  info.sampleRate = left.sampleRate;
  // pairWaves lets only headers with start <= end into a wave and pairs only equal lengths, so
  // this cannot wrap and the left length fits the right channel too.
  info.frames = left.end - left.start;
  info.start = 0;
  info.end = info.frames;
  info.bits = 16;
  info.channels = entry.channels;
  info.encoding = KVPlug::Wave::DataInfo::Encoding::Signed;
  info.format = tag;
  addSampleLoop(info, left);
  // One file offset in bytes per channel; a start of 1000 sample points lies 2000 bytes in.
  // Widening before the multiplication keeps large starts from wrapping at 32 bits.
  std::vector<std::uint64_t> offsets{m_sampleDataOffset + 2 * std::uint64_t(left.start)};
  if (entry.channels == 2) {
    const SampleHeader right = sampleHeader(entry.right);
    addSampleLoop(info, right);
    offsets.push_back(m_sampleDataOffset + 2 * std::uint64_t(right.start));
  }

  auto reader = delegate.streamReader(KVPlug::Wave::File::file_source_type::stream(url()), info);
  std::shared_ptr<KVPlug::Wave::Source> source;
  {
    // The one open file is shared by the wave loads of this object and has a single read position,
    // so it is opened and used under the lock.
    std::lock_guard lock(m_streamMutex);
    if (!m_stream) m_stream = std::make_unique<KVLib::IO::FileInStream>(url().localPath());
    KVLib::IO::Reader in(*m_stream);
    source = Import::makePcm16Source(info, Import::Pcm16Converter(), in, std::move(reader), std::move(offsets));
  }
  auto wave = KVLib::makeRef<Wave>(waveUrl, std::move(source), &context);
  wave->setName(std::string(entry.name));
  remember(wave);
  return wave;
}

// --- the default shape and the generators ---

SoundFont::SFSound::SFSound(const std::string& name) : SoundParams(name) {
  using Entry = OMEngine::Modulation::Entry;
  modulation[0] = Entry(Mod(15), Dest::Pitch, 200, false);
  modulation[1] = Entry(Mod(16), Dest::Lfo2Amp, 1.0f, false);
  const std::pair<int, Dest> rows[] = {{2, Dest::Filter1Freq}, {2, Dest::Pitch}, {4, Dest::Filter1Freq},
                                       {4, Dest::Pitch},       {4, Dest::Volume}, {5, Dest::Pitch}};
  // Fills slots 2 to 7 with source and destination only; the amounts come from applyGenerator.
  // modulationEntryFor holds the slot numbers of these rows, so the two must change together.
  for (std::size_t i = 0; i < 6; ++i) {
    modulation[2 + i].source = Mod(rows[i].first);
    modulation[2 + i].destination = rows[i].second;
  }
  // The stages a zone does not set take the format's default of -12000 timecents (the level
  // defaults, a sustain of 0 cB, are the model's).
  const float shortest = generatorValue({std::uint16_t(-12000), 34});
  env[0].amp = 1.0f;
  env[0].level[1] = env[0].level[2] = 1.0f;
  env[0].time = {shortest, shortest, shortest};
  env[0].curve = {-1.0f, -1.0f, -1.0f};
  lfo[0].depth = 1.0f;
  lfo[1].depth = 0.0f;
  aeg.time = {shortest, shortest, shortest, shortest};
  aeg.curve = {-1.0f, -1.0f, -1.0f, -1.0f};
  filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
  filter1.slope = KVPlug::Filters::Biquad::Poles::dB12;
}

float SoundFont::generatorValue(const Generator& g) {
  const float v = float(std::int16_t(g.amount));
  constexpr float perCent = 0.00083333335f;
  switch (g.type) {
    case 8: case 22: case 24:
      // Absolute cents to hertz, cut to a tenth: 0 gives 8.1, and 1200, an octave up, 16.3.
      return std::trunc(81.759995f * std::exp2(v * perCent)) * 0.1f;
    case 5: case 6: case 7: case 10: case 11:
      return v;
    case 9: case 13: case 37: case 48:
      return v * 0.1f;
    case 29:
      return std::trunc(v * 0.01f) * 0.1f;
    case 21: case 23: case 25: case 26: case 27: case 28: case 30: case 31: case 32: case 33: case 34: case 35:
    case 36: case 38: case 39: case 40:
      // Timecents to milliseconds, cut to a tenth: 0 gives 1000 and -1200 gives 500.
      return std::trunc(10000.0f * std::exp2(v * perCent)) * 0.1f;
    default:
      throw std::runtime_error("Should not reach");
  }
}

std::size_t SoundFont::modulationEntryFor(std::uint16_t type) {
  switch (type) {
    case 5: return 5;
    case 6: return 7;
    case 7: return 3;
    case 10: return 4;
    case 11: return 2;
    case 13: return 6;
    default: throw std::runtime_error("bad arg");
  }
}

// The model has no volume, pan or transposition per region: they go to the zone's own group,
// which merges with the program's groups only where they are equal.
void SoundFont::applyGenerator(std::uint16_t type, Generators& generators, Group& group, SoundParams& shape,
                               Region& region, const Import::LoadingDelegate& delegate) const {
  Generator& g = generators[type];
  const std::int16_t v = std::int16_t(g.amount);
  // Evaluated only inside the time cases, since generatorValue throws for types it does not know.
  auto ms = [&] { return clampf(generatorValue(g), 0.0f, 100000.0f); };
  switch (type) {
    case 5: case 6: case 7: case 10: case 11:
      shape.modulation[modulationEntryFor(type)].amount = float(v);
      break;
    case 8:
      shape.filter1.cutoff = std::clamp(std::int32_t(std::trunc(generatorValue(g))), 20, 20000);
      break;
    case 9:
      // Centibels to decibels, with 9.542425 dB, a factor of 3, as full resonance: 48 gives about
      // 0.5, and from 96 on it stays at 1.
      shape.filter1.resonance = clampf(clampf(float(v) * 0.1f, 0.0f, 9.542425f) / 9.542425f, 0.0f, 1.0f);
      break;
    case 13:
      // The gain change at full modulation: 60 centibels are 6 dB, a factor of 1.995, so 0.995;
      // -60 gives about -0.5.
      shape.modulation[6].amount = clampf(std::pow(10.0f, 0.05f * float(v) * 0.1f) - 1.0f, -1.0f, 1.0f);
      break;
    case 17:
      group.pan = float(std::clamp<int>(v, -500, 500)) * 0.002f;
      break;
    case 21: shape.lfo[0].fadeIn = ms(); break;
    case 22: shape.lfo[0].rate = clampf(generatorValue(g), 0.0f, 500.0f); break;
    case 23: shape.lfo[1].fadeIn = ms(); break;
    case 24: shape.lfo[1].rate = clampf(generatorValue(g), 0.0f, 500.0f); break;
    case 26: shape.env[0].time[0] = ms(); break;
    case 28: shape.env[0].time[1] = ms(); break;
    // The generator states how far the level drops, the model the level itself: 250 is cut to 0.2
    // and gives 0.8.
    case 29: shape.env[0].level[2] = clampf(1.0f - std::trunc(float(v) * 0.01f) * 0.1f, 0.0f, 1.0f); break;
    case 30: shape.env[0].time[2] = ms(); break;
    case 34: shape.aeg.time[OMEngine::SoundParameters::Aeg::Attack] = ms(); break;
    case 35: shape.aeg.time[OMEngine::SoundParameters::Aeg::Decay1] = ms(); break;
    case 36: shape.aeg.time[OMEngine::SoundParameters::Aeg::Decay2] = ms(); break;
    case 37:
      shape.aeg.level[OMEngine::SoundParameters::Aeg::Sustain] =
          clampf(std::pow(10.0f, -0.05f * float(v) * 0.1f), 0.0f, 1.0f);
      break;
    case 38: shape.aeg.time[OMEngine::SoundParameters::Aeg::Release] = ms(); break;
    case 43:
      region.setLowKey(std::int8_t(std::min(g.amount & 0xFF, 127)));
      region.setHighKey(std::int8_t(std::min(g.amount >> 8, 127)));
      break;
    case 44:
      region.setLowVelocity(std::int8_t(std::min(g.amount & 0xFF, 127)));
      region.setHighVelocity(std::int8_t(std::min(g.amount >> 8, 127)));
      break;
    case 48:
      // Kept: the attenuation is the zone's level.
      group.volume = clampf(std::pow(10.0f, -0.05f * float(v) * 0.1f), 0.0f, 64.0f);
      break;
    case 51:
      group.coarse = std::int8_t(std::max<int>(std::int8_t(g.amount & 0xFF), -127));
      break;
    case 52: {
      // Cents beyond the model's fine range go into the coarse tune (set before, type 51).
      const KVPlug::Wave::SplitTune split = KVPlug::Wave::splitTune(group.coarse, std::int8_t(g.amount & 0xFF));
      group.coarse = std::int8_t(std::clamp<int>(split.coarse, -127, 127));
      group.fine = split.fine;
      break;
    }
    case 53:
      // A sample without a wave leaves the region without one; loadProgram then skips its sample
      // range, tuning and loop.
      if (g.amount < m_sampleWaves.size() && m_sampleWaves[g.amount] < m_waves.size())
        region.setWave(loadWave(m_waves[m_sampleWaves[g.amount]], delegate));
      break;
    case 56:
      group.scale = std::min<std::int32_t>(g.amount, 1200);
      break;
    case 58:
      // -1 is the format's "not set": the sample's own root stays.
      if (v >= 0) region.setRootKey(std::uint8_t(Midi::clamp7(v)));
      break;
    default:
      break;
  }
}

// --- presets ---

KVLib::Ref<Program> SoundFont::loadProgram(const PresetEntry& entry, const Import::LoadingDelegate& delegate) const {
  // entry.header is the place in the file, but the URL carries the sorted position that
  // presetIndex returns, so it is looked up.
  std::size_t position = 0;
  while (position < m_presets.size() && m_presets[position].header != entry.header) ++position;
  const KVLib::URL programUrl = itemUrl("presets", position);
  Step step(delegate.processCallbacks(), std::cref(programUrl));
  auto program = KVLib::makeRef<Program>(programUrl);
  program->setName(std::string(entry.name));

  const List& phdr = m_lists[Phdr];
  const List& pbag = m_lists[Pbag];
  const List& pgen = m_lists[Pgen];
  const List& inst = m_lists[Inst];
  const List& ibag = m_lists[Ibag];
  const List& igen = m_lists[Igen];
  const Limits& pLimits = presetLimits();
  const Limits& iLimits = instrumentLimits();
  // Made once per preset, and copied for each zone.
  const SFSound prototype{std::string()};
  const KVLib::Ref<SoundParams> blank = KVLib::makeRef<SoundParams>(std::string());
  auto newGroup = [&](const std::string& name) {
    Group g{KVLib::Ref<SoundParams>(blank)};
    g.name = name;
    return g;
  };

  // Turns the sample zones of one instrument into groups with a single region each, layered with
  // the preset zone passed in. For each zone it merges the generators, applies them, fits sample
  // range, tuning and loop to the wave, looks for a sound shape to share, and cuts the key and
  // velocity range to the preset's.
  auto convertInstrument = [&](std::uint32_t index, const Generators& zone) {
    const auto [bagStart, bagEnd] = range(inst, index, 20, ibag);
    const std::string instName = nameText(inst.record(index));
    Midi::Bounds preset{{0, 0}, {127, 127}};
    auto byte = [](unsigned b) { return std::int8_t(b > 127 ? 0 : b); };
    if (auto it = zone.find(43); it != zone.end() && it->second.type != 59) {
      preset.low.key = byte(it->second.amount & 0xFF);
      preset.high.key = byte(it->second.amount >> 8);
    }
    if (auto it = zone.find(44); it != zone.end() && it->second.type != 59) {
      preset.low.velocity = byte(it->second.amount & 0xFF);
      preset.high.velocity = byte(it->second.amount >> 8);
    }
    SFSound base = prototype;
    base.name = instName;
    {
      // Applying the preset zone alone gives base its shape; the group and region only take the
      // other values and are dropped. The zones below copy base and then overwrite those values
      // with the summed ones.
      Generators scratchMap = zone;
      Group scratchGroup = newGroup(instName);
      Region scratchRegion;
      for (const auto& [type, value] : zone) applyGenerator(type, scratchMap, scratchGroup, base, scratchRegion, delegate);
    }
    Generators global;
    for (std::uint32_t z = bagStart; z < bagEnd; ++z) {
      const auto [genStart, genEnd] = range(ibag, z, 0, igen);
      Generators k = global;
      for (std::uint32_t i = genStart; i < genEnd; ++i) {
        const std::uint8_t* r = igen.record(i);
        const std::uint16_t type = u16(r);
        k[type] = {clampTo(iLimits, type, std::int16_t(u16(r + 2))), type};
      }
      // A zone without a sample plays nothing; its generators become the defaults of the zones
      // after it.
      if (!isSet(k, 53)) {
        global = k;
        continue;
      }
      const std::uint16_t s = k[53].amount;
      const std::uint16_t w = s < m_sampleWaves.size() ? m_sampleWaves[s] : noWave;
      const bool stereo = w < m_waves.size() && m_waves[w].channels == 2;
      // The left zone already plays both channels of the shared wave, so the right one would sound
      // it twice.
      if (stereo && s == m_waves[w].right && s != m_waves[w].left) continue;
      for (const auto& [type, value] : zone) {
        if (type == 43 || type == 44 || !allowedInPreset(type)) continue;
        Generator& target = k[type];
        // Preset amounts add to the instrument value or its default: an unset cutoff is 13500, and
        // a preset's -1200 makes 12300.
        if (target.type == 59) target = {clampTo(iLimits, type, instrumentDefault(type)), type};
        target = {clampTo(iLimits, type, std::int64_t(std::int16_t(target.amount)) + std::int16_t(value.amount)), type};
      }

      Group group = newGroup(instName);
      SFSound shape = base;
      Region region;
      for (auto it = k.begin(); it != k.end(); ++it) applyGenerator(it->first, k, group, shape, region, delegate);

      if (Wave* wave = region.wave(); Wave::isNotNone(wave)) {
        const std::int64_t length = wave->info().frames;
        auto offset = [&](std::uint16_t coarse, std::uint16_t fine) {
          // A coarse unit is 32768 frames: coarse 1 and fine 100 make 32868.
          return std::int64_t(amountOf(k, coarse)) * 32768 + amountOf(k, fine);
        };
        // Clamping start first, and end from start on, keeps the range in order and inside the
        // wave: 1000 frames with offsets 100 and -200 give 100 to 800.
        const std::int64_t start = std::clamp<std::int64_t>(offset(4, 0), 0, length);
        const std::int64_t end = std::clamp<std::int64_t>(length + offset(12, 1), start, length);
        if (start != 0 || end != length)
          region.setRange(delegate.segmentIndex(*wave, {std::uint32_t(start), std::uint32_t(end)}, std::nullopt));
        if (w < m_waves.size() && m_waves[w].left < m_lists[Shdr].count) {
          std::optional<std::uint8_t> overridingRoot;
          if (isSet(k, 58) && std::int16_t(k[58].amount) >= 0)
            overridingRoot = std::uint8_t(Midi::clamp7(std::int16_t(k[58].amount)));
          const KVPlug::Wave::SplitTune rest =
              KVPlug::Wave::splitTune(tuningRemainder(sampleHeader(m_waves[w].left), overridingRoot, group.scale));
          region.shift[0] = rest.coarse;
          region.tune[0] = rest.fine;
        }
        if (isSet(k, 54) && s < m_lists[Shdr].count) {
          // Modes 1 and 3 loop while the key is held, and 1 also goes on through the release,
          // hence the release segment; 0 and 2 play without a loop.
          const int mode = k[54].amount & 3;
          if (mode == 1 || mode == 3) {
            const SampleHeader h = sampleHeader(s);
            const std::int64_t loopStart =
                std::clamp<std::int64_t>(std::int64_t(h.loopStart) - h.start + offset(45, 2), 0, length);
            const std::int64_t loopEnd =
                std::clamp<std::int64_t>(std::int64_t(h.loopEnd) - h.start + offset(50, 3), loopStart, length);
            const std::size_t n = delegate.segmentIndex(*wave, {std::uint32_t(loopStart), std::uint32_t(loopEnd)},
                                                        KVPlug::Wave::SegmentBase::Mode::Forward);
            region.setLoop(n);
            if (mode == 1) region.setRelease(n);
          } else {
            region.setLoop(Mapping::noSegment);
            region.setRelease(Mapping::noSegment);
          }
        }
      }

      KVLib::Ref<SoundParams> found;
      const SoundParams* use = nullptr;
      for (const auto& existing : program->soundShapes) {
        // A shape can be shared when the modulation is equal and the other differences fit into
        // region offsets. Failing that, base is tried as the shape, and only then does the zone
        // get its own.
        if (shape.modulation != existing->modulation) continue;
        if (auto o = shape.offsetsFrom(*existing)) {
          if (!o->isZero()) region.setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>(*o));
          found = existing;
          break;
        }
      }
      if (found) {
        group.sound = found;
      } else if (auto o = shape.offsetsFrom(base)) {
        if (!o->isZero()) region.setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>(*o));
        base.modulation = shape.modulation;
        use = &base;
      } else {
        use = &shape;
      }
      // The two channels already carry the sides, so a pan meant for the left sample alone would
      // tilt the whole.
      if (stereo) group.pan = 0.0f;

      const Midi::Bounds& b = region.bounds();
      // Preset keys 0 to 59 and region keys 60 to 127 do not meet, so the zone is dropped; 40 to
      // 80 against 60 to 127 is cut to 60 to 80.
      const bool keys = b.low.key <= preset.high.key && preset.low.key <= b.high.key;
      const bool velocities = b.low.velocity <= preset.high.velocity && preset.low.velocity <= b.high.velocity;
      if (!keys || !velocities) continue;
      if (preset.high.key < b.high.key) region.setHighKey(preset.high.key);
      if (preset.high.velocity < b.high.velocity) region.setHighVelocity(preset.high.velocity);
      if (preset.low.key > b.low.key) region.setLowKey(preset.low.key);
      if (preset.low.velocity > b.low.velocity) region.setLowVelocity(preset.low.velocity);
      region.validate(0);
      // Added only here, past the range test, so a dropped zone leaves no unused shape in the
      // program.
      if (use) group.sound = program->findOrAddSoundShape(*use);
      group.regions.push_back(KVLib::makeRef<Region>(region));
      program->findOrAddGroup(group, false);
    }
  };

  const auto [bagStart, bagEnd] = range(phdr, entry.header, 24, pbag);
  Generators global;
  for (std::uint32_t z = bagStart; z < bagEnd; ++z) {
    const auto [genStart, genEnd] = range(pbag, z, 0, pgen);
    Generators zone = global;
    bool hasInstrument = false;
    for (std::uint32_t i = genStart; i < genEnd; ++i) {
      const std::uint8_t* r = pgen.record(i);
      const std::uint16_t type = u16(r);
      if (!allowedInPreset(type)) continue;
      zone[type] = {clampTo(pLimits, type, std::int16_t(u16(r + 2))), type};
      // The instrument is converted as soon as it is met, with the generators read so far, so
      // those after it in the zone have no effect on it.
      if (type == 41) {
        hasInstrument = true;
        convertInstrument(zone[type].amount, zone);
      }
    }
    if (!hasInstrument) global = zone;
  }

  program->mergeDuplicates(false, true);
  for (const auto& group : program->groups) assignGroupColor(*group, {}, delegate.groupColors());
  return program;
}

// --- the whole file ---

Bank SoundFont::loadBank(const Import::LoadingDelegate& delegate) const {
  Bank bank;
  // The waves go into the bank first, also those no preset uses, and the programs can then find
  // them through the delegate's cache.
  for (const WaveEntry& w : m_waves) bank.addWave(loadWave(w, delegate));
  for (const PresetEntry& p : m_presets) {
    KVLib::Ref<Program> program = loadProgram(p, delegate);
    if (program.get() == Program::none()) continue;
    if (std::find(bank.programs.begin(), bank.programs.end(), program) == bank.programs.end())
      bank.programs.push_back(program);
  }
  if (!bank.programs.empty()) {
    auto performance = KVLib::makeRef<Performance>(KVPlug::SoundItem(static_cast<const KVPlug::SoundItem&>(*this)));
    performance->setName(KVPlug::SoundItem::nameFromUrl(url()));
    bank.insertPerformance(performance);
    bank.currentPerformance = bank.performances.front();
    // m_presets is sorted, so the first program comes from the preset with the lowest bank and
    // preset number.
    bank.currentPerformance->slots.push_back(KVLib::makeRef<ProgramSlot>(0u, bank.programs.front(), 0));
  }
  return bank;
}

} // namespace OM

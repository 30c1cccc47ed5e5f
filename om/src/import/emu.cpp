/*
 * Turns the banks, presets and samples of an EMU disk image into programs, waves and performances,
 * and shows the image as a tree of items. Provider::load tells from the URL what is wanted, finds
 * the Disk and calls loadBank, loadProgram or loadWave, which locate their records through the
 * offset tables of the bank's header. A bank loads its programs, and a program loads the waves its
 * voices name; the delegate caches waves by disk, bank and sample, so they are shared. Voice bytes
 * become sound shapes in fillShape with the conversions of Params. Item URLs carry directory, bank
 * and slot numbers, and those numbers, not the names, find an item again.
 */
#include <om/import/delegate.h>
#include <om/import/emu.h>
#include <om/import/emuparams.h>
#include <om/model/performance.h>
#include <om/model/programslot.h>

#include "itemurl.h"

#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/reader.h>
#include <kvplug/sample/converter.h>
#include <kvplug/wave/source.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace OM::EmuDisk {

namespace Params {

namespace M = OMEngine::Modulation;

// Maps lo..hi onto y0..y1 in a straight line, holding values outside at the ends: for 0..127 onto
// 0..1, 127 gives 1 and -5 gives 0. When both ranges are the same, x is returned as it is, without
// the clamp.
float map(std::int8_t x, int lo, int hi, float y0, float y1) noexcept {
  if (y0 == float(lo) && y1 == float(hi)) return float(x);
  const double t = std::clamp((double(x) - lo) / (double(hi) - lo), 0.0, 1.0);
  return float((y1 - y0) * t + y0);
}

// The mask keeps the index within 0..127, so 0x85 reads the same entry as 5.
float time(std::uint8_t x) noexcept { return std::clamp(timeTable[x & 0x7F] * 1000.0f, 0.0f, 100000.0f); }

// Takes five bytes in a row from b. The target has one time where the bytes have two, so b[1] and
// b[2] are added, and the sum is clamped again because each part may already be at the limit.
// level[0] is left as it was.
void envelope(OMEngine::detail::EnvParams& env, const std::uint8_t* b) noexcept {
  env.time[0] = time(b[0]);
  env.time[1] = std::clamp(time(b[1]) + time(b[2]), 0.0f, 100000.0f);
  env.level[1] = 1.0f;
  env.level[2] = std::clamp(level(std::int8_t(b[3] & 0x7F)), -1.0f, 1.0f);
  env.time[2] = time(b[4]);
}

// Gives a row's amount in the unit of its destination, so the same byte means different numbers
// for different destinations. A destination not listed gives 0.
float cord(M::Dest d, std::int8_t x) noexcept {
  switch (d) {
    case M::Dest::AEGAttack:
    case M::Dest::Env1Time:
    case M::Dest::Env2Time: return bipolar(x) * 2;
    case M::Dest::AEGAmp:
    case M::Dest::Env1Amp:
    case M::Dest::Env2Amp:
    case M::Dest::Pan: return bipolar(x);
    case M::Dest::Lfo1Rate: return bipolar(x) * 9600;
    case M::Dest::Pitch:
    case M::Dest::Filter1Res: return float(x);
    // Cents above 20, since 0.05 is 1/20: a table entry of 40 gives 1200 and one of 160 gives
    // 3600.
    case M::Dest::Filter1Freq: return float(std::log2(cutoffTable[std::uint8_t(x) & 0x7F] * 0.05) * 1200);
    default: return 0.0f;
  }
}

// A selector over 6 is refused with an exception, which ends the loading of the preset that uses
// it. Selector 0 gives source 0.
M::Source realtimeSource(std::uint8_t selector) {
  static constexpr std::uint16_t sources[] = {0, 15, 16, 17, 101, 21, 22};
  if (selector > 6) throw std::invalid_argument("Bad rt src");
  return M::Source(sources[selector]);
}

// Fills the row for bit u of a voice's assignment byte. It sets only the fields its case needs, so
// the row must come in cleared, as Rows::next() hands it out.
void realtimeAssignment(M::Entry& e, unsigned u, std::uint8_t selector) {
  e.source = realtimeSource(selector);
  // Makes the controller scale the LFO: the source moves to via, and source 4 takes its place. The
  // copy to via has to come first, or the controller would be lost.
  const auto viaLfo = [&](M::Dest d, float amount) {
    e.via = e.source;
    e.source = M::Source(4);
    e.destination = d;
    e.amountVia = amount;
  };
  switch (u) {
    case 0: e.destination = M::Dest::Pitch, e.amount = 127; break;
    case 1: e.destination = M::Dest::Filter1Freq, e.amount = 1377; break;
    case 2: e.destination = M::Dest::Volume, e.amount = 1; break;
    case 3: viaLfo(M::Dest::Pitch, 100); break;
    case 4: viaLfo(M::Dest::Filter1Freq, 1377); break;
    case 5: viaLfo(M::Dest::Volume, 1); break;
    case 6: e.destination = M::Dest::Pan, e.amount = 1; break;
    // The caller counts u from 0 to 7, so this is case 7.
    default: e.destination = M::Dest::AEGAttack, e.amount = 2; break;
  }
}

} // namespace Params

namespace {

using KVLib::URL;
namespace M = OMEngine::Modulation;
using Converter16 = KVPlug::Sample::ConverterImpl<KVPlug::Sample::TPCMLoader<KVLib::IO::LE, 2>>;

constexpr std::uint32_t emuTag = 0x454D5533;  // "EMU3"
constexpr std::uint32_t sampleBias = 0x400000;

std::uint32_t u32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Bank numbers can come straight from a URL, so they are checked here before the file table is
// indexed.
const FileEntry& fileAt(const Disk& disk, std::uint32_t b) {
  if (b >= disk.files().size()) throw std::out_of_range("invalid vector subscript");
  return disk.files()[b];
}

// An item URL of the image.
URL itemUrl(const Disk& disk, const std::string& parameters, const char* query, std::uint64_t index) {
  const std::string fragment = std::to_string(index);
  return URL(URL::Parts{{URL::Component::scheme, "emu"},
                        {URL::Component::path, disk.url().path()},
                        {URL::Component::parameters, parameters},
                        {URL::Component::query, query},
                        {URL::Component::fragment, fragment}});
}
// Parameters for a preset or sample URL. They need the bank number as f because the fragment holds
// the item's own slot; a bank's URL has the bank number in its fragment instead. The name is
// escaped because it is free text from the disk.
std::string bankParameters(std::uint32_t d, std::uint32_t b, const std::string& name) {
  return "d=" + std::to_string(d) + ";f=" + std::to_string(b) + ";name=" + URL::escape(name);
}

// Reports the start of a load step when made and its end when destroyed, so a step that leaves by
// an exception is ended too. It cannot be copied, so the end is reported once.
class Step {
public:
  Step(const Import::LoadingDelegate& delegate, const URL& url) : m_callbacks(delegate.processCallbacks()) {
    m_callbacks.progress(std::cref(url));
  }
  ~Step() { m_callbacks.endStep(); }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

private:
  ProcessCallbacks& m_callbacks;
};

// The raw header in front of a sample's data. Fields that exist for each channel lie 4 bytes
// apart, left before right: start at 20 and 24, end at 28 and 32, loop start at 36 and 40, loop
// end at 44 and 48. These offsets count from the start of the header.
struct SampleHeader {
  std::array<std::uint8_t, 92> bytes{};
  std::uint32_t position = 0;  // in the bank file
  std::string name() const { return nameText(bytes.data()); }
  std::uint8_t flags() const noexcept { return bytes[58]; }
  std::uint32_t at(std::size_t offset) const noexcept { return u32(bytes.data() + offset); }
  // The first channel (0 left, 1 right) and the count.
  std::pair<int, int> channels() const {
    // Flags of 0x60 give first 0 and count 2; 0x40 alone gives first 1 and count 1, so a
    // right-only sample is read from the right channel's fields.
    const bool left = flags() & 0x20, right = flags() & 0x40;
    if (!left && !right) throw std::invalid_argument("Unhandled format options");
    return {left ? 0 : 1, left && right ? 2 : 1};
  }
};

SampleHeader sampleHeader(Disk& disk, const FileEntry& file, std::uint32_t j) {
  BankHeader& h = disk.bankHeader(file);
  const auto& presets = h.presetTable();
  const auto& samples = h.sampleTable();
  if (j >= samples.size() || presets.empty()) throw std::out_of_range("invalid vector subscript");
  SampleHeader s;
  // Samples are placed behind the presets, whose end is the last entry of the preset table; stored
  // offsets are too high by sampleBias. With a last entry of 0x1000, a sampleBase of 0x200 and an
  // offset of 0x400010, the header lies at 0x1210.
  s.position = std::uint32_t(presets.back() + std::uint32_t(h.layout().sampleBase) + samples[j] - sampleBias);
  disk.read(file, s.position, s.bytes.data(), s.bytes.size());
  return s;
}

// Streams the sample from the image when each channel lies in one unbroken piece and the delegate
// supplies a reader. Otherwise the sample is taken into memory piece by piece. It also sets
// info.frames, before the delegate sees the info.
std::shared_ptr<KVPlug::Wave::Source> sampleSource(Disk& disk, const FileEntry& file, int first, int count,
                                                   const SampleHeader& h, KVPlug::Wave::DataInfo& info,
                                                   const Import::LoadingDelegate& delegate) {
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> spans;
  const std::uint64_t bankBytes = disk.fileSize(file);
  std::uint32_t frames = 0xFFFFFFFF;
  for (int k = 0; k < count; ++k) {
    const int c = first + k;
    const std::uint32_t start = h.at(20 + 4 * c), end = h.at(28 + 4 * c);
    // Data lies behind the header, in order, inside the bank.
    if (start < 92 || end < start || std::uint64_t(h.position) + end > bankBytes)
      throw std::invalid_argument("Bad sample offsets");
    // The shorter channel sets the length for both. Two bytes make a frame, so an odd last byte is
    // dropped: 1001 and 1200 bytes give 500 frames.
    frames = std::min(frames, (end - start) / 2);
  }
  info.frames = frames;
  for (int k = 0; k < count; ++k) {
    const std::uint32_t start = h.at(20 + 4 * (first + k));
    // A bank's data need not lie in one piece in the image, so a channel may come back as more
    // than one pair of position and length. With no frames the list stays empty, and the sample
    // goes the way of the memory source.
    spans.push_back(frames ? disk.spans(file.firstCluster(), std::uint64_t(h.position) + start, std::uint64_t(frames) * 2)
                           : std::vector<std::pair<std::uint64_t, std::uint64_t>>{});
  }
  const std::string path = disk.path();
  const bool contiguous = frames > 0 && std::all_of(spans.begin(), spans.end(), [](const auto& s) { return s.size() == 1; });
  // A load's streamed waves of one image share the image's reader.
  if (const auto streamer = contiguous ? delegate.streamReader(path, info) : nullptr) {
    // The channels are stored one after the other, not interleaved, so a stereo source needs a
    // position for each.
    const KVPlug::Wave::DataLocation location = count == 2 ? KVPlug::Wave::DataLocation(spans[0][0].first, spans[1][0].first)
                                                           : KVPlug::Wave::DataLocation(spans[0][0].first);
    return std::make_shared<KVPlug::Wave::StreamSource<Converter16>>(
        info, streamer, location);
  }
  KVPlug::Wave::RamSource::ChannelPieces pieces(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k)
    for (const auto& [at, length] : spans[std::size_t(k)])
      pieces[std::size_t(k)].push_back({std::int64_t(at), std::int64_t(length)});
  KVLib::IO::FileInStream in(path);
  KVLib::IO::Reader reader(in);
  return std::make_shared<KVPlug::Wave::RamSource>(info, Converter16(), reader, pieces);
}

// The modulation rows of a shape, filled in turn; a row that is not active is written over.
class Rows {
public:
  explicit Rows(SoundParams::Matrix& rows) : m_rows(rows) {}
  // Clears the row at the current place and returns it without moving on, or returns null when the
  // matrix is full. The caller fills it and then calls keep(), which moves on if the row turned
  // out active; otherwise the next call uses the same place again.
  M::Entry* next() { return m_kept < m_rows.size() ? &(m_rows[m_kept] = M::Entry()) : nullptr; }
  void keep() {
    if (m_kept < m_rows.size() && m_rows[m_kept].isActive()) ++m_kept;
  }
  void add(M::Source source, M::Dest dest, float amount) {
    if (M::Entry* e = next()) {
      e->source = source;
      e->destination = dest;
      e->amount = amount;
      keep();
    }
  }
  // Leaves what was not kept as a default row.
  void finish() {
    // Also clears what the last row handed out may hold if it was filled but not kept.
    for (std::size_t i = m_kept; i < m_rows.size(); ++i) m_rows[i] = M::Entry();
  }

private:
  SoundParams::Matrix& m_rows;
  std::size_t m_kept = 0;
};

constexpr M::Source srcEnv1{2}, srcEnv2{3}, srcLfo1{4}, srcKeyP{11}, srcVel{12};

// Translates one voice of 48 bytes, with the controller bytes of the preset's header, into the
// shape. It sets ramMode to true when needed but does not set it to false, so the caller must
// start it at false.
void fillShape(SoundParams& s, const std::uint8_t* v, const std::uint8_t* header, bool& ramMode) {
  using namespace Params;
  s.volume = std::clamp(level(std::int8_t(v[40] & 0x7F)), 0.0f, 2.0f);
  s.delay = time(v[43]);
  s.pan = std::clamp(float(panTable[v[44] & 0x7F]) * 0.01f, -1.0f, 1.0f);
  s.aeg.time[SoundParams::Aeg::Attack] = time(v[4]);
  s.aeg.time[SoundParams::Aeg::Decay1] = time(v[5]);
  s.aeg.level[SoundParams::Aeg::Level1] = 1.0f;
  s.aeg.time[SoundParams::Aeg::Decay2] = time(v[6]);
  // With Level1 and Level2 both at 1, the time from v[5] passes at full level, and the fall to the
  // sustain level takes the time from v[6].
  s.aeg.level[SoundParams::Aeg::Level2] = 1.0f;
  s.aeg.level[SoundParams::Aeg::Sustain] = std::clamp(level(std::int8_t(v[7] & 0x7F)), 0.0f, 1.0f);
  s.aeg.time[SoundParams::Aeg::Release] = time(v[8]);
  // The two extra envelopes are blocks of five bytes each, from 15 and from 20.
  envelope(s.env[0], v + 15);
  envelope(s.env[1], v + 20);
  s.lfo[0].rate = std::clamp(lfoRateTable[v[9] & 0x7F], 0.0f, 500.0f);
  s.lfo[0].fadeIn = std::clamp(lfoDelayTable[v[10] & 0x7F] * 1000.0f, 0.0f, 100000.0f);
  using LT = KVPlug::Modulation::LFO::Type;
  static constexpr LT waves[] = {LT(1), LT(0), LT(2), LT(3)};
  // v[45] holds two settings: the LFO wave in its low two bits and the filter in its top five.
  // 0x1A gives wave entry 2 and filter entry 3, the 12 dB high-pass. Filter numbers from 8 up
  // switch the filter off.
  s.lfo[0].type = waves[v[45] & 3];
  s.filter1.cutoff = std::clamp(cutoffTable[v[12]], 20, 20000);
  s.filter1.resonance = std::clamp(level(std::int8_t(v[13] & 0x7F)), 0.0f, 1.0f);
  using BT = KVPlug::Filters::Biquad::Type;
  using BP = KVPlug::Filters::Biquad::Poles;
  const unsigned f = v[45] >> 3;
  static constexpr std::pair<BT, BP> filters[] = {{BT::LowPass, BP::dB12},  {BT::LowPass, BP::dB24},
                                                  {BT::LowPass, BP::dB24},  {BT::HighPass, BP::dB12},
                                                  {BT::HighPass, BP::dB24}, {BT::BandPass, BP::dB12},
                                                  {BT::BandPass, BP::dB24}, {BT::BandPass, BP::dB24}};
  const auto [type, slope] = f < 8 ? filters[f] : std::pair{BT::Off, BP::dB12};
  s.filter1.type = type;
  s.filter1.slope = slope;
  s.velocity = std::clamp(bipolar(std::int8_t(v[28])), -1.0f, 1.0f);
  const std::int8_t startVel = std::int8_t(v[35]);
  // Velocity moves the sample start. A negative amount can only move it back, so it begins at 100
  // percent; a positive one begins at 0. The row that does the moving is added further down.
  if (startVel != 0) {
    s.start.emplace<KVPlug::StartOffset::Percent>(startVel < 0 ? 100.0f : 0.0f);
    ramMode = true;
  }

  // The matrix has a fixed number of rows, so the order of the calls below is their priority: once
  // it is full, later rows are dropped.
  Rows rows(s.modulation);
  // The test for zero also keeps realtimeSource from being asked about a selector that is not
  // used, since it throws on a bad one. A value of 2 becomes an amount of 200.
  if (std::int8_t(header[43]) != 0) rows.add(realtimeSource(header[16]), M::Dest::Pitch, float(std::int8_t(header[43])) * 100);
  rows.add(srcEnv1, M::Dest::Filter1Freq, cord(M::Dest::Filter1Freq, std::int8_t(v[14])));
  // Each set bit of v[46] turns on one assignment, with its controller in the header byte at the
  // same place from 16: 0x05 uses header[16] for case 0 and header[18] for case 2.
  for (unsigned u = 0; u < 8; ++u) {
    if (!(v[46] & (1u << u))) continue;
    if (M::Entry* e = rows.next()) {
      realtimeAssignment(*e, u, header[16 + u]);
      rows.keep();
    }
  }
  const std::int8_t env2Amount = std::int8_t(v[25]);
  // v[26] chooses what the second envelope does. Values 1 to 3 send it straight to a destination,
  // 4 to 7 let it scale the LFO on its way to one, and other values add no row.
  switch (v[26]) {
    case 1: rows.add(srcEnv2, M::Dest::Pitch, cord(M::Dest::Pitch, env2Amount)); break;
    case 2: rows.add(srcEnv2, M::Dest::Pan, cord(M::Dest::Pan, env2Amount)); break;
    case 3: rows.add(srcEnv2, M::Dest::Lfo1Rate, cord(M::Dest::Lfo1Rate, env2Amount)); break;
    case 4:
    case 5:
    case 6:
    case 7: {
      static constexpr M::Dest dests[] = {M::Dest::Pitch, M::Dest::AEGAmp, M::Dest::Filter1Freq, M::Dest::Pan};
      const M::Dest d = dests[v[26] - 4];
      if (M::Entry* e = rows.next()) {
        e->source = srcLfo1;
        e->via = srcEnv2;
        e->destination = d;
        e->amountVia = cord(d, env2Amount);
        rows.keep();
      }
      break;
    }
    default: break;
  }
  const std::pair<M::Dest, int> velocityCords[] = {{M::Dest::Env2Amp, 27},    {M::Dest::AEGAttack, 29},
                                                   {M::Dest::Pitch, 30},      {M::Dest::Pan, 31},
                                                   {M::Dest::Filter1Freq, 32}, {M::Dest::Filter1Res, 33},
                                                   {M::Dest::Env1Time, 34}};
  // Each pair names a destination and the voice byte with its amount; keep() lets go of rows that
  // are not active.
  for (const auto& [d, at] : velocityCords) rows.add(srcVel, d, cord(d, std::int8_t(v[at])));
  if (startVel != 0) rows.add(srcVel, M::Dest::Start, bipolar(startVel) * 100);
  const std::pair<M::Dest, int> lfoCords[] = {
      {M::Dest::Pitch, 36}, {M::Dest::AEGAmp, 37}, {M::Dest::Filter1Freq, 38}, {M::Dest::Pan, 39}};
  for (const auto& [d, at] : lfoCords) rows.add(srcLfo1, d, cord(d, std::int8_t(v[at])));
  rows.add(srcKeyP, M::Dest::Filter1Freq, cord(M::Dest::Filter1Freq, std::int8_t(v[42])));
  rows.finish();
}

} // namespace

KVLib::Ref<OM::Wave> loadWave(Disk& disk, const KVLib::URL& url, std::uint32_t d, std::uint32_t b, std::uint32_t j,
                              const Import::LoadingDelegate& delegate) {
  (void)url;
  // Bank number in the upper half, sample in the lower: bank 1, sample 2 gives 0x100000002. The
  // disk is the owner, so equal numbers on another disk do not meet.
  const std::uint64_t key = (std::uint64_t(b) << 32) + j;
  // A wave that is already cached returns before a Step is made, so it reports no progress.
  if (auto cached = KVLib::dynamic_ref_cast<OM::Wave>(delegate.cachedItem(&disk, key))) return cached;
  const FileEntry& file = fileAt(disk, b);
  // Read before the URL is built, because the sample's name is part of the URL.
  const SampleHeader h = sampleHeader(disk, file, j);
  const std::string name = h.name();
  const URL waveUrl = itemUrl(disk, bankParameters(d, b, name), "samples", j);
  Step step(delegate, waveUrl);
  // A wave found by the load filter is used instead of reading the sample data, and is cached so
  // that later voices find it directly.
  if (auto found = delegate.loadFilter().lookup(Bank::Item::Wave, waveUrl); found.index() == 5) {
    KVLib::Ref<OM::Wave> wave = std::get<5>(found);
    delegate.cacheItem(&disk, KVLib::Ref<KVPlug::SoundItem>(wave), key);
    return wave;
  }
  const auto [first, count] = h.channels();
  KVPlug::Wave::DataInfo info;
  info.sampleRate = h.at(52);
  info.bits = 16;
  info.format = emuTag;
  info.channels = std::uint8_t(count);
  info.encoding = KVPlug::Wave::DataInfo::Encoding::Signed;
  auto source = sampleSource(disk, file, first, count, h, info, delegate);
  auto& described = source->info();
  described.start = 0;
  described.end = described.frames;
  if (h.flags() & 0x01) {
    // Loop offsets count from the start of the header, so its 92 bytes are taken off and the rest
    // halved: 292 gives frame 100. Only the first channel's loop is read, and it applies to the
    // whole wave.
    const std::uint32_t ls = h.at(36 + 4 * first), le = h.at(44 + 4 * first);
    // Loops that reach outside the data are dropped.
    if (ls >= 92 && le >= ls && (std::uint64_t(le) - 92) / 2 <= described.frames)
      described.loops.emplace_back((h.flags() & 0x08) ? "Loop 1" : "Loop 0", (ls - 92) / 2, (le - 92) / 2,
                                   KVPlug::Wave::SegmentBase::Mode::Forward);
  }
  auto wave = KVLib::makeRef<OM::Wave>(waveUrl, std::move(source), &delegate.waveContext());
  wave->setName(std::string(name));
  delegate.cacheItem(&disk, KVLib::Ref<KVPlug::SoundItem>(wave), key);
  return wave;
}

// A preset is a header of 142 bytes, then zones of 4 bytes each, then voices of 48 bytes each. The
// header says which zone a key uses, a zone names up to two voices, and a voice names its sample.
// Each voice on each run of keys becomes a region in a group of its own, and equal shapes and
// groups are merged at the end.
KVLib::Ref<OM::Program> loadProgram(Disk& disk, const KVLib::URL& url, std::uint32_t d, std::uint32_t b,
                                    std::uint32_t i, const Import::LoadingDelegate& delegate) {
  Step step(delegate, url);
  const FileEntry& file = fileAt(disk, b);
  BankHeader& bank = disk.bankHeader(file);
  const int format = bank.format();
  const auto& presets = bank.presetTable();
  if (i >= presets.size()) throw std::out_of_range("invalid vector subscript");
  const std::uint32_t P = presets[i] + std::uint32_t(bank.layout().presetBase);
  std::array<std::uint8_t, 142> header{};
  disk.read(file, P, header.data(), header.size());
  const std::uint32_t Z = header[53];
  std::vector<std::uint8_t> zones(4 * std::size_t(Z));
  disk.read(file, P + 142, zones.data(), zones.size());
  // The number of voices is taken from the highest one a zone names, with 0xFF meaning none. If
  // the zones name 0, 3 and 0xFF, V is 3 and four voices, 192 bytes, are read. One voice is read
  // even when no zone names any.
  std::uint32_t V = 0;
  for (std::uint32_t z = 0; z < Z; ++z)
    for (int t = 0; t < 2; ++t)
      if (zones[4 * z + 2 + t] != 0xFF) V = std::max<std::uint32_t>(V, zones[4 * z + 2 + t]);
  std::vector<std::uint8_t> voices(48 * (std::size_t(V) + 1));
  disk.read(file, P + 142 + 4 * Z, voices.data(), voices.size());

  const std::string name = nameText(header.data());
  auto program = KVLib::makeRef<OM::Program>(itemUrl(disk, bankParameters(d, b, name), "presets", i));
  program->setName(std::string(name));
  program->bounds = {{21, 0}, {109, 127}};

  const auto& samples = bank.sampleTable();
  // Sample numbers start at 1 while the table starts at 0, and a zero entry is an empty slot.
  // Number 0 throws, which ends the loading of the preset.
  const auto present = [&](std::uint32_t n) {
    if (n == 0) throw std::out_of_range("invalid vector subscript");
    return n <= samples.size() && samples[n - 1] != 0;
  };
  // The header byte is signed around the middle of the velocity range: 0 puts the split at 64 and
  // -64 puts it at 0.
  const std::uint8_t split = std::uint8_t(header[50] + 64);
  const auto splitVelocity = [](std::uint8_t v) { return std::int8_t(v) < 0 ? std::int8_t(0) : std::int8_t(v); };

  // Neighbouring keys with the same zone are taken as one range: if the first 12 keys share a
  // zone, it covers 21 to 32. A zone that comes back further up gets a new range.
  for (std::uint32_t k = 0; k < 88;) {
    std::uint32_t last = k;
    while (last + 1 < 88 && header[54 + last + 1] == header[54 + k]) ++last;
    const std::uint32_t z = header[54 + k];
    const std::int8_t lowKey = std::int8_t(21 + k), highKey = std::int8_t(21 + last);
    // Moved on before the test below, which would otherwise repeat for ever on a key without a
    // zone.
    k = last + 1;
    if (z >= Z) continue;
    const std::uint8_t* zone = zones.data() + 4 * z;
    const int mode = zone[0] & 7;
    // The upper voice as the zone byte gives it: slot 0 with bit 7 clear, none with it set.
    const int upperSlot = (zone[0] & 0x80) ? 16 : 0;
    for (int t = 0; t < 2; ++t) {
      if (zone[2 + t] == 0xFF) continue;
      const std::uint8_t* v = voices.data() + 48 * std::size_t(zone[2 + t]);
      const bool upper = t == upperSlot;

      std::uint32_t n = std::uint32_t(v[1] | v[2] << 8) & (format == 0 ? 0xFFu : 0x3FFFu);
      // In formats other than 0, a number under 99 without the 0x10 flag means the upper block,
      // 256 higher. The next two lines fall back to the other block when the slot is empty: 5
      // becomes 261, goes back to 5 if 261 is empty, and returns to 261 if 5 is empty too, where
      // the voice is skipped.
      if (format != 0 && !(v[3] & 0x10) && n < 99) n += 256;
      if (n >= 256 && !present(n)) n &= 0xFF;
      if (n < 256 && !present(n)) n += 256;
      if (!present(n)) continue;
      KVLib::Ref<OM::Wave> wave = loadWave(disk, url, d, b, n - 1, delegate);

      // Spreads the signed byte over -100..100 cents: -64 gives -100, 0 gives 0 and 63 gives 98.
      // Adding 0.5 before the cut rounds to the nearest cent.
      const std::int32_t cents =
          std::int32_t(std::clamp((std::int8_t(v[41]) + 64) * 0.0078125, 0.0, 1.0) * 200 + 0.5) - 100;
      const auto tune = KVPlug::Wave::splitTune(0, cents);
      // Voice keys count from key 21, so 39 gives 60. Sums of 128 and more all end up as 255.
      std::uint8_t root = std::uint8_t(v[0] + 21);
      if (std::int8_t(root) < -1) root = 255;
      std::int8_t lowVel = 0, highVel = 127;
      // Mode 2 divides the voices by velocity: with header[50] at 0 the lower voice ends at 64 and
      // the upper one starts at 65. Modes 1 and 3 set fades further down and keep the full
      // velocity range here.
      if (mode == 2) {
        if (upper) lowVel = splitVelocity(std::uint8_t(header[50] + 65));
        else highVel = splitVelocity(split);
      }
      auto region = KVLib::makeRef<Region>(Mapping::Source(wave), Mapping::Mode::Auto,
                                           Mapping::Tuning{root, std::int8_t(std::clamp<int>(tune.fine, -50, 50))},
                                           Midi::Bounds{{lowKey, lowVel}, {highKey, highVel}});
      // The semitones go to the transpose, not the root key: they are heard without key
      // tracking too, and upwards.
      region->shift[0] = tune.coarse;
      if (mode == 1) {
        if (upper) region->setFadeLowVelocity(std::int8_t(split));
        else region->setFadeHighVelocity(std::int8_t(split));
      } else if (mode == 3) {
        // The keys fade around the middle of the range: 21 to 44 gives 32.
        const std::int8_t mid = std::int8_t((lowKey + highKey) / 2);
        if (upper) region->setFadeLowKey(mid);
        else region->setFadeHighKey(mid);
      }

      // The shape gets a name no other shape of the program has. Whether an equal shape is already
      // there is decided later by findOrAddSoundShape.
      SoundParams shape(uniqueName("Sound", program->soundShapes, [](const auto& s) -> const std::string& { return s->name; }));
      bool ramMode = false;
      fillShape(shape, v, header.data(), ramMode);
      if (ramMode) region->setMode(Mapping::Mode::RAM);
      Group group(uniqueName("Group", program->groups, [](const auto& g) -> const std::string& { return g->name; }));
      if (v[47] & 0x04) group.scale = 0;
      if (v[47] & 0x02) group.playMode = OMEngine::Layer::PlayMode::Trigger;
      if (v[47] & 0x20) {
        region->setLoop(Mapping::noSegment);
        region->setRelease(Mapping::noSegment);
      }
      const auto& loops = wave->info().loops;
      // loadWave names a loop "Loop 0" when the sample's 0x08 flag is clear. That last character
      // is how the flag gets here, so the two names must not be changed on one side alone.
      if (!loops.empty() && !loops[0].name.empty() && loops[0].name.back() == '0') region->setRelease(Mapping::noSegment);
      group.regions.push_back(region);
      group.sound = program->findOrAddSoundShape(shape);
      program->findOrAddGroup(group, true);
    }
  }
  program->mergeDuplicates(false);
  // Colours are given after the merge, so groups that have been merged away take none.
  for (auto& g : program->groups) assignGroupColor(*g, {}, delegate.groupColors());
  return program;
}

// The numbers d and b choose the bank; url is used for progress and passed on. Programs are loaded
// first, then the whole sample table, so samples no program uses are in the bank too. Those
// already loaded for a program come from the delegate's cache.
KVLib::Ref<OM::Bank> loadBank(Disk& disk, const KVLib::URL& url, std::uint32_t d, std::uint32_t b,
                              const Import::LoadingDelegate& delegate) {
  Step step(delegate, url);
  const FileEntry& file = fileAt(disk, b);
  BankHeader& h = disk.bankHeader(file);
  const std::string name = h.name();
  const URL bankUrl = itemUrl(disk, "d=" + std::to_string(d) + ";name=" + URL::escape(name), "banks", b);
  auto bank = KVLib::makeRef<OM::Bank>(KVPlug::SoundItem(bankUrl, name));
  const auto presets = h.presetTable();
  // An entry ends where the next begins, so two equal neighbours mean an empty slot, and the last
  // entry serves only as an end. Entries 0, 400, 400 and 900 give presets 0 and 2.
  for (std::size_t i = 0; i + 1 < presets.size(); ++i)
    if (presets[i + 1] != presets[i]) bank->addProgram(loadProgram(disk, url, d, b, std::uint32_t(i), delegate));
  const auto samples = h.sampleTable();
  for (std::size_t j = 0; j < samples.size(); ++j)
    if (samples[j] != 0) bank->addWave(loadWave(disk, url, d, b, std::uint32_t(j), delegate));
  // A bank with programs gets a performance that plays the first of them, so there is something to
  // select after loading. A bank of samples alone gets none.
  if (!bank->programs.empty()) {
    auto performance = KVLib::makeRef<Performance>(KVPlug::SoundItem(KVLib::URL(), name));
    if (std::find(bank->performances.begin(), bank->performances.end(), performance) == bank->performances.end())
      bank->addPerformance(performance);
    bank->performances.front()->slots.push_back(KVLib::makeRef<ProgramSlot>(0, bank->programs.front(), 0));
    if (!bank->currentPerformance) bank->currentPerformance = bank->performances.front();
  }
  return bank;
}

namespace VFS {

namespace {

using Import::detail::parameterIndex;

// For callers that cannot go on without the disk: where Disk::find gives null, this throws and
// names the image.
std::shared_ptr<Disk> diskOf(const URL& url) {
  auto disk = Disk::find(url);
  if (!disk) throw std::runtime_error("Not an EMU disk image: " + URL::unescape(url.path()));
  return disk;
}

// Built on each call: the format registers at start-up, before globals of this unit exist.
Import::Format::KindTable emuKinds() {
  Import::Format::KindTable t;
  t[std::size_t(OM::Bank::Item::Bank)] = {OM::Bank::Item::Bank, {{"EMU Bank", {"exb"}}}};
  t[std::size_t(OM::Bank::Item::Program)] = {OM::Bank::Item::Program, {{"EMU Program", {"exp"}}}};
  t[std::size_t(OM::Bank::Item::Wave)] = {OM::Bank::Item::Wave, {{"EMU Sample", {"exs"}}}};
  return t;
}

} // namespace

KVLib::URL BaseItem::url() const { return m_disk->url(); }
std::uint64_t BaseItem::modified() const { return std::uint64_t(m_disk->fileInfo().time); }
// The size of the whole image. The base class has to be named because Disk has a fileSize of its
// own, which takes a file entry.
std::uint64_t BaseItem::size() const { return std::uint64_t(m_disk->KVPlug::SoundItem::fileSize()); }
std::string BaseItem::imagePath() const { return URL::unescape(m_disk->url().path()); }
KVLib::URL BaseItem::itemUrl(const std::string& parameters, const char* query, std::uint64_t index) const {
  return EmuDisk::itemUrl(*m_disk, parameters, query, index);
}

std::string Image::name() const { return m_disk->name(); }
std::string Image::path() const { return imagePath(); }
KVLib::VFS::ItemRef Image::parent() const {
  // The image's folder may have no item that can show it; the image is then treated as having no
  // parent.
  try {
    return KVLib::VFS::Item::forURL(m_disk->url().parent());
  } catch (const std::exception&) {
    return {};
  }
}
std::vector<KVLib::VFS::ItemRef> Image::children() const {
  std::vector<KVLib::VFS::ItemRef> out;
  // The position in the full directory table is passed on, counting unused entries, because URLs
  // and parameters use that number.
  for (std::uint32_t i = 0; i < m_disk->directories().size(); ++i)
    if (m_disk->directories()[i].inUse()) out.push_back(KVLib::makeRef<Directory>(m_disk, i));
  return out;
}

std::string Directory::name() const { return m_disk->directories().at(m_directory).name(); }
// The class is named on purpose: Bank calls this path() for the front part of its own, and a plain
// name() would then give the bank's name.
std::string Directory::path() const { return imagePath() + "/" + Directory::name(); }
KVLib::URL Directory::url() const { return itemUrl("name=" + URL::escape(Directory::name()), "dirs", m_directory); }
KVLib::VFS::ItemRef Directory::parent() const { return KVLib::makeRef<Image>(m_disk); }
std::vector<KVLib::VFS::ItemRef> Directory::children() const {
  std::vector<KVLib::VFS::ItemRef> out;
  for (const std::size_t j : m_disk->filesOf(m_disk->directories().at(m_directory)))
    if (m_disk->files()[j].isBank()) out.push_back(KVLib::makeRef<Bank>(m_disk, m_directory, std::uint32_t(j)));
  return out;
}

std::string Bank::name() const { return fileAt(*m_disk, m_bank).name() + ".exb"; }
std::string Bank::path() const { return Directory::path() + "/" + name(); }
KVLib::URL Bank::url() const {
  // The name here ends in ".exb", while loadBank writes the name from the bank's header. The two
  // URLs still lead to the same bank, because the fragment decides.
  return itemUrl("d=" + std::to_string(m_directory) + ";name=" + URL::escape(name()), "banks", m_bank);
}
std::uint64_t Bank::size() const { return m_disk->fileSize(fileAt(*m_disk, m_bank)); }
KVLib::VFS::ItemRef Bank::parent() const { return KVLib::makeRef<Directory>(m_disk, m_directory); }
// Lists presets and then samples, reading a header from the disk for each to get its name. An
// error in one of them passes on, and the whole list fails.
std::vector<KVLib::VFS::ItemRef> Bank::children() const {
  const FileEntry& file = fileAt(*m_disk, m_bank);
  BankHeader& h = m_disk->bankHeader(file);
  const auto presets = h.presetTable();
  std::vector<KVLib::VFS::ItemRef> out;
  for (std::size_t i = 0; i + 1 < presets.size(); ++i) {
    if (presets[i + 1] == presets[i]) continue;
    std::array<std::uint8_t, 142> p{};
    m_disk->read(file, presets[i] + std::uint32_t(h.layout().presetBase), p.data(), p.size());
    // A preset without zones is shown with size 0, although it takes up room in the bank.
    out.push_back(KVLib::makeRef<Preset>(m_disk, nameText(p.data()), m_directory, m_bank, std::uint32_t(i),
                                         p[53] ? std::uint64_t(presets[i + 1] - presets[i]) : 0));
  }
  const auto samples = h.sampleTable();
  for (std::size_t j = 0; j < samples.size(); ++j) {
    if (samples[j] == 0) continue;
    const SampleHeader s = sampleHeader(*m_disk, file, std::uint32_t(j));
    std::uint64_t size = 0;
    // The size is that of one channel: a stereo sample counts its left side only.
    if (s.flags() & 0x20) size = std::uint32_t(s.at(28) - s.at(20));
    else if (s.flags() & 0x40) size = std::uint32_t(s.at(32) - s.at(24));
    else throw std::invalid_argument("Unhandled format options");
    out.push_back(KVLib::makeRef<Sample>(m_disk, s.name(), m_directory, m_bank, std::uint32_t(j), size));
  }
  return out;
}

std::string Preset::path() const {
  return imagePath() + "/" + m_disk->directories().at(m_directory).name() + "/" + fileAt(*m_disk, m_bank).name() +
         "/" + name();
}
KVLib::URL Preset::url() const { return itemUrl(bankParameters(m_directory, m_bank, name()), m_query, m_slot); }
KVLib::VFS::ItemRef Preset::parent() const { return KVLib::makeRef<Bank>(m_disk, m_directory, m_bank); }

std::unique_ptr<KVLib::IO::InStream> Sample::openInStream() const {
  // The stream gives a fixed mark that begins with "EMU3", not the sample's data. The sound itself
  // is reached by loading the item's URL.
  static const std::uint8_t stub[8] = {'E', 'M', 'U', '3', '!', 0, 0, 0};
  return std::make_unique<KVLib::IO::ByteInStream>(stub, 8);
}

Provider::Provider()
    : Import::Format({"emu"}, {{"EMU Disk Image Files", {"img", "nrg", "iso"}}}, emuKinds()),
      m_parser(static_cast<const Import::Format*>(this), 0x454D5533u, std::vector<std::string>{}) {}

// The query says what kind of item the URL means, and no query means the image itself. A disk that
// is not found or an unknown query gives an empty result, not an error.
KVLib::Ref<KVLib::VFS::Item> Provider::vfsItem(const KVLib::URL& url) const {
  auto disk = Disk::find(url);
  if (!disk) return {};
  const std::string_view query = url.query();
  if (query.empty()) return KVLib::makeRef<Image>(disk);
  if (query == "dirs") return KVLib::makeRef<Directory>(disk, Import::detail::indexOf(url.fragment()));
  if (query == "banks") return KVLib::makeRef<Bank>(disk, parameterIndex(url, "d"), Import::detail::indexOf(url.fragment()));
  // A sample's URL finds its item again, so that a dragged or previewed sample opens wherever a
  // sample file does; presets are reached as their bank's children only.
  if (query == "samples") {
    const std::string slot = std::to_string(Import::detail::indexOf(url.fragment()));
    // Presets and samples are both numbered from 0, so a slot number alone may fit one of each;
    // the cast leaves only samples to compare.
    for (auto& child : KVLib::makeRef<Bank>(disk, parameterIndex(url, "d"), parameterIndex(url, "f"))->children())
      if (dynamic_cast<const Sample*>(child.get()) && child->url().fragment() == slot) return child;
  }
  return {};
}

// An "emu" URL is judged by its query alone, without opening the image. For a file the extension
// is tested first, so the disk is read only for names that fit.
std::optional<OM::Bank::Item> Provider::classify(const KVLib::URL& url) const {
  if (url.scheme() == "emu") {
    if (url.query() == "samples") return OM::Bank::Item::Wave;
    if (url.query() == "presets") return OM::Bank::Item::Program;
    if (url.query() == "banks") return OM::Bank::Item::Bank;
    return std::nullopt;
  }
  // Banks, presets and samples exist only inside an image; other makers' images share the
  // extensions, so only those with "EMU3" at their start are claimed.
  if (url.scheme() != "file" || !fileTypes().front().matches(url.path())) return std::nullopt;
  try {
    if (!Disk::recognise(url.localPath())) return std::nullopt;
  } catch (const std::exception&) {
    // An image that cannot be read counts as not recognised.
    return std::nullopt;
  }
  return OM::Bank::Item::Performance;
}

// An image file loads all its banks, merges them into the delegate's bank and returns the current
// performance. An item URL loads just that item.
LoadResult Provider::load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  const auto kind = classify(url);
  if (kind == OM::Bank::Item::Performance) {
    OM::Bank bank = loadBank(url, delegate);
    delegate.bank().mergeFrom(bank);
    return bank.currentPerformance;
  }
  // An unclassified URL ends here as well, since an empty optional differs from each of the three
  // kinds.
  if (kind != OM::Bank::Item::Bank && kind != OM::Bank::Item::Program && kind != OM::Bank::Item::Wave)
    throw std::invalid_argument("Not a valid EMU item url");
  // A URL without a fragment has no number to read, and is refused before indexOf is asked.
  if (!url.fragment().data()) throw std::out_of_range("invalid index");
  const std::uint32_t index = Import::detail::indexOf(url.fragment());
  const std::uint32_t d = parameterIndex(url, "d");
  auto disk = diskOf(url);
  if (kind == OM::Bank::Item::Bank) return EmuDisk::loadBank(*disk, url, d, index, delegate);
  const std::uint32_t f = parameterIndex(url, "f");
  if (kind == OM::Bank::Item::Program) return loadProgram(*disk, url, d, f, index, delegate);
  return loadWave(*disk, url, d, f, index, delegate);
}

// Goes through the directories and their banks in the order of the tree and merges each into one
// result. The numbers are read back from the bank's URL, so this relies on the form that
// Bank::url() writes.
OM::Bank Provider::loadBank(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  auto disk = diskOf(url);
  Step step(delegate, url);
  OM::Bank result;
  for (const auto& dir : Image(disk).children()) {
    for (const auto& item : dir->children()) {
      const KVLib::URL u = item->url();
      result.mergeFrom(*EmuDisk::loadBank(*disk, disk->url(), parameterIndex(u, "d"), Import::detail::indexOf(u.fragment()), delegate));
    }
  }
  // The first performance is made current, whatever the merging left selected. With no programs on
  // the disk there is none, and the current one stays as it is.
  if (!result.performances.empty() && result.currentPerformance != result.performances.front())
    result.currentPerformance = result.performances.front();
  return result;
}

} // namespace VFS

} // namespace OM::EmuDisk

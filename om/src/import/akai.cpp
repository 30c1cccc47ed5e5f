/*
 * Reads programs and samples out of Akai disk images and presents the image as a tree of
 * partitions, volumes and files. A URL names an item by partition, volume and index in the
 * volume's scanned file list; Provider resolves it to a tree item or loads it. Loading a program
 * converts its header records into sound parameters and regions and pulls in the samples its zones
 * name, while loading an image does so for every volume and builds a bank. Waves are cached per
 * disk and file, so zones and bank share them. File lists are filled by scanFiles, which has to
 * run before an index is used.
 */
#include <om/import/akai.h>
#include <om/import/delegate.h>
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

namespace OM::AkaiDisk {

namespace {

using KVLib::URL;
using Converter16 = KVPlug::Sample::ConverterImpl<KVPlug::Sample::TPCMLoader<KVLib::IO::LE, 2>>;

constexpr std::uint32_t akaiTag = 0x414B4149;  // "AKAI"

std::uint32_t u32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The second value of each pair is the first with its top bit set: 0x70 is the letter p and 0x73
// the letter s. displayName strips that bit to get the extension.
bool isProgramType(std::uint8_t t) noexcept { return t == 0x70 || t == 0xF0; }
bool isSampleType(std::uint8_t t) noexcept { return t == 0x73 || t == 0xF3; }

// The indices may come straight from a URL, so both are checked here and callers may index the
// same partition afterwards.
VolumeRecord& volumeAt(Disk& disk, std::uint32_t p, std::uint32_t v) {
  if (p >= disk.partitions().size()) throw std::out_of_range("invalid vector subscript");
  auto& volumes = disk.partitions()[p]->volumes;
  if (v >= volumes.size()) throw std::out_of_range("invalid vector subscript");
  return *volumes[v];
}

// The index counts scanned files, not directory entries. The result refers into volume.files, and
// loadProgram holds it while loadSample calls this again, so a repeated scan must leave an
// existing list in place.
const FileListEntry& fileAt(Disk& disk, VolumeRecord& volume, std::uint32_t fileIndex) {
  disk.scanFiles(volume);
  if (fileIndex >= volume.files.size()) throw std::out_of_range("invalid vector subscript");
  return volume.files[fileIndex];
}

std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  // A string of blanks ends here, so the second search below always finds a character.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The Akai name of 12 codes without its trailing spaces, as codes.
std::size_t trimmedLength(const std::uint8_t* codes) noexcept {
  std::size_t n = 12;
  while (n > 0 && codes[n - 1] == 10) --n;
  return n;
}

// An item URL of the image: scheme "akai", parameters v, p and name, the folder and the index.
URL itemUrl(const URL& base, std::string_view v, std::string_view p, const std::string& name, const char* folder,
            std::uint32_t index) {
  // For volume 1, partition 0 and KICK this gives "v=1;p=0;name=KICK". The name is escaped so that
  // its characters can't be taken for URL syntax.
  const std::string params = "v=" + std::string(v) + ";p=" + std::string(p) + ";name=" + URL::escape(name);
  const std::string fragment = std::to_string(index);
  URL::Parts parts{{URL::Component::scheme, "akai"},
                   {URL::Component::path, base.path()},
                   {URL::Component::parameters, params},
                   {URL::Component::query, folder},
                   {URL::Component::fragment, fragment}};
  return URL(parts);
}

// The blocks of a file's chain, at most its partition's size of them (a looping table ends).
std::vector<std::uint32_t> chainOf(const PartitionRecord& part, std::uint32_t first, std::uint64_t bytes) {
  std::vector<std::uint32_t> blocks;
  std::uint32_t b = first;
  std::uint64_t covered = 0;
  // Stops at whichever comes first: enough bytes, a link that is not a valid block, or the
  // partition's block count. The result can thus be shorter than the file claims, and channelData
  // checks for that.
  while (covered < bytes && part.validBlock(b) && blocks.size() < part.size) {
    blocks.push_back(b);
    covered += blockSize;
    b = part.next(b);
  }
  return blocks;
}

// One channel's data: where its runs of consecutive blocks lie and how many frames they hold.
struct ChannelData {
  std::vector<KVPlug::Wave::RamSource::MonoRun> runs;
  std::uint32_t frames = 0;
  bool contiguous = true;
};

ChannelData channelData(const Disk& disk, const PartitionRecord& part, const VolumeRecord::Entry& entry,
                        std::uint32_t headerSize, std::uint8_t channel, std::uint32_t wanted) {
  ChannelData d;
  const std::uint64_t fileBytes = entry.size();
  // An empty file still asks for one byte, so its first block is looked at.
  const auto blocks = chainOf(part, entry.firstBlock(), std::max<std::uint64_t>(fileBytes, 1));
  // A chain that broke off early can't be streamed as one piece, even if its blocks lie side by
  // side.
  d.contiguous = !blocks.empty() && std::uint64_t(blocks.size()) * blockSize >= fileBytes;
  // A file no longer than its header holds no frames; the test keeps the unsigned subtraction from
  // wrapping.
  std::uint64_t remaining = fileBytes > headerSize ? fileBytes - headerSize : 0;
  std::uint32_t frames = 0;
  for (std::size_t i = 0; i < blocks.size() && frames < wanted && remaining > 0; ++i) {
    // Only the first block starts with the header.
    const std::uint32_t skip = i == 0 ? headerSize : 0;
    const std::uint64_t offered = std::min<std::uint64_t>(blockSize - skip, remaining);
    // Two bytes make a frame, and the last block is cut at the number of frames wanted.
    const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(offered / 2, wanted - frames));
    remaining -= offered;
    // Chain blocks count from the partition's first block, which itself counts from the image's
    // start offset. Block 5 of a partition starting at block 100 lies 105 blocks in.
    const std::uint64_t at = disk.startOffset() + (std::uint64_t(part.firstBlock) + blocks[i]) * blockSize + skip;
    // Neighbouring blocks grow the current run: a chain of 7, 8, 9, 20 gives two runs, one of
    // three blocks and one of a single block. Each run keeps the frame at which it begins.
    if (i > 0 && blocks[i] == blocks[i - 1] + 1 && !d.runs.empty()) {
      d.runs.back().frames += n;
    } else {
      if (i > 0) d.contiguous = false;
      d.runs.push_back({channel, at, frames, n});
    }
    frames += n;
  }
  d.frames = frames;
  return d;
}

// The progress step of one conversion, ended also on failure.
class Step {
public:
  // The URL is passed by reference, so it must outlive the call; both loaders hold theirs for the
  // whole step.
  Step(const Import::LoadingDelegate& delegate, const URL& url) : m_callbacks(delegate.processCallbacks()) {
    m_callbacks.progress(std::cref(url));
  }
  ~Step() { m_callbacks.endStep(); }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

private:
  ProcessCallbacks& m_callbacks;
};

// --- conversion rules of the program records ---

float level(std::uint8_t b) noexcept { return std::clamp(float(b) * 0.01010101f, 0.0f, 1.0f); }
// Maps -50 to 50 onto -1 to 1 and limits anything beyond: 25 gives 0.5.
float bipolar(std::int8_t b) noexcept { return std::clamp(float(b) * 0.02f, -1.0f, 1.0f); }
// The curve is very flat at the bottom: 50 gives about 289 and 99 about 24000. Bytes above 99 are
// limited by level, so the upper clamp is not reached.
float envTime(std::uint8_t b) noexcept {
  const float x3 = std::pow(level(b), 3.0f);
  return std::clamp(x3 * (std::exp2(x3) - 1.0f) * 24000.0f, 0.0f, 100000.0f);
}
float lfoRate(std::uint8_t b) noexcept { return std::clamp(level(b) * 10.0f, 0.0f, 500.0f); }
float lfoFade(std::uint8_t b) noexcept { return std::clamp(float(b) * 10.0f, 0.0f, 100000.0f); }
// Linear from 20 upwards: 50 gives 10110, and 99 or more gives about 20000.
std::int32_t cutoff(std::uint8_t b) noexcept {
  return std::clamp(20 + std::int32_t(19980.0f * level(b)), 20, 20000);
}
// Approximates a power of two: the polynomial covers the fraction and ldexp the whole part. An x
// of -0.5 splits into -1 and 0.5 and gives about 0.7075.
float fastExp2(float x) noexcept {
  const float i = std::floor(x), f = x - i;
  return std::ldexp(1.0f + f * (0.66023004f + 0.33977f * f), int(i));
}
std::int8_t s8(const HeaderRecord& r, std::size_t at) noexcept { return std::int8_t(r.bytes[at]); }
std::uint8_t u8(const HeaderRecord& r, std::size_t at) noexcept { return r.bytes[at]; }
// A byte above 127 reads as negative and becomes key 0.
std::int8_t key(const HeaderRecord& r, std::size_t at) noexcept { return std::max<std::int8_t>(s8(r, at), 0); }

namespace M = OMEngine::Modulation;
constexpr M::Source srcEnv1{2}, srcLfo1{4}, srcLfo2{5}, srcKey{9}, srcVel{12}, srcBend{15}, srcWheel{16},
    srcPressure{17};

// Leaves via and amountVia alone, so rows that need them set them separately. Row numbers matter:
// loadProgram returns to rows 5 to 8 and 12 for each key group.
void setEntry(SoundParams& s, std::size_t row, M::Source source, M::Dest dest, float amount) {
  auto& e = s.modulation[row];
  e.source = source;
  e.destination = dest;
  e.amount = amount;
}

} // namespace

std::string displayName(Disk& disk, VolumeRecord& volume, std::uint32_t fileIndex) {
  const FileListEntry& file = fileAt(disk, volume, fileIndex);
  // The name comes from the directory entry, not from the file's header.
  const auto e = volume.entry(file.directoryIndex);
  std::size_t n = trimmedLength(e.bytes);
  if (file.stereo) {
    // A stereo file drops its last two name codes and then the spaces before them: "PIANO     -L"
    // becomes "PIANO", and with its type "PIANO.s".
    n = n >= 2 ? n - 2 : 0;
    while (n > 0 && e.bytes[n - 1] == 10) --n;
  }
  const std::uint8_t t = e.type();
  return akaiToAscii(e.bytes, n) + "." + char(t > 128 ? t - 128 : t);
}

// Checks the type, then tries the cache and the load filter, and only then converts. The header
// supplies the metadata, the block chains supply the frames, and the layout of those chains
// decides between streaming and RAM.
KVLib::Ref<OM::Wave> loadSample(Disk& disk, VolumeRecord& volume, const KVLib::URL& url, std::uint32_t fileIndex,
                                const Import::LoadingDelegate& delegate) {
  const FileListEntry& file = fileAt(disk, volume, fileIndex);
  const auto entry = volume.entry(file.directoryIndex);
  if (!isSampleType(entry.type())) throw std::invalid_argument("Not a sample file");
  // The header length depends on the type and tells channelData where the frames begin.
  const std::uint32_t H = entry.type() == 0x73 ? 150 : 192;
  const PartitionRecord& part = *volume.partition;
  // Partition, volume and file index together identify the sample within its disk, so a second
  // request from any program returns the same wave.
  const std::uint64_t mapKey = itemKey(part.index, volume.index, fileIndex);
  if (auto cached = KVLib::dynamic_ref_cast<OM::Wave>(delegate.cachedItem(&disk, mapKey))) return cached;

  const HeaderRecord& h = volume.headers.at(file.firstRecord);
  const std::string name = akaiToAscii(h.bytes.data() + 3, 12);
  const URL waveUrl = itemUrl(url, url.parameter("v"), url.parameter("p"), name, "samples", fileIndex);

  if (auto found = delegate.loadFilter().lookup(Bank::Item::Wave, waveUrl); found.index() == 5) {
    KVLib::Ref<OM::Wave> wave = std::get<5>(found);
    // The filter's wave is cached under the same key, so the filter isn't asked again for this
    // file while the entry lasts.
    delegate.cacheItem(&disk, KVLib::Ref<KVPlug::SoundItem>(wave), mapKey);
    return wave;
  }
  // Begun only here, so cached and filtered waves report no progress step.
  Step step(delegate, waveUrl);

  KVPlug::Wave::DataInfo info;
  const std::uint32_t rate = std::uint32_t(h.bytes[138]) | std::uint32_t(h.bytes[139]) << 8;
  // The stored rate counts only above a floor chosen by byte 1: a rate of 0 becomes 22050 or
  // 44100, while 48000 stays.
  info.sampleRate = std::max(rate, h.bytes[1] == 0 ? 22050u : 44100u);
  const int root = std::int8_t(h.bytes[2]);
  // A root byte above 127 is negative as a signed value and means no root key.
  info.rootKey = root < 0 ? KVPlug::Wave::Info::NoRoot : std::uint8_t(root);
  info.bits = 16;
  info.encoding = KVPlug::Wave::DataInfo::Encoding::Signed;
  info.format = akaiTag;

  // The header's frame count is a claim: the file's chain bounds it, and a pair plays the
  // shorter channel.
  const std::uint32_t claimed = u32(h.bytes.data() + 26);
  std::vector<ChannelData> channels{channelData(disk, part, entry, H, 0, claimed)};
  // The right channel is read with the left one's header size and claimed frame count; its own
  // header is not consulted.
  if (file.stereo) channels.push_back(channelData(disk, part, volume.entry(file.rightIndex), H, 1, claimed));
  std::uint32_t frames = claimed;
  for (const auto& c : channels) frames = std::min(frames, c.frames);
  info.frames = frames;
  info.channels = std::uint8_t(channels.size());
  // The end is limited first, because the start is then limited to it. This keeps start <= end <=
  // frames even for a damaged header.
  const std::uint32_t playEnd = std::min(u32(h.bytes.data() + 34), frames);
  info.start = std::min(u32(h.bytes.data() + 30), playEnd);
  info.end = playEnd;
  // Eight loop records of 12 bytes from byte 38 end at byte 133, before the sample rate at 138. A
  // larger count would read into other fields.
  const std::uint32_t loopCount = std::min<std::uint32_t>(h.bytes[16], 8);
  for (std::uint32_t i = 0; i < loopCount; ++i) {
    const std::uint8_t* l = h.bytes.data() + 38 + 12 * i;
    const std::uint32_t length = u32(l + 6);
    // An unused slot is skipped but keeps its number: if slot 1 is empty, the first loop is named
    // "2".
    if (length == 0) continue;
    const std::uint32_t end = std::min(u32(l), playEnd);
    // The record holds end and length, so the start is derived: end 1000 and length 300 give 700.
    // A length of 1500 gives 0 instead of wrapping below zero.
    info.loops.emplace_back(std::to_string(i + 1), end - std::min(end, length), end,
                            KVPlug::Wave::SegmentBase::Mode::Forward);
  }
  // Each channel's runs are cut to the common frame count.
  for (auto& c : channels) {
    // With runs of 500 and 300 frames and 600 in common, the second run shrinks to 100. Runs cut
    // to nothing are then removed, so they don't count against streaming.
    std::uint32_t left = frames;
    for (auto& r : c.runs) {
      r.frames = std::min(r.frames, left);
      left -= r.frames;
    }
    std::erase_if(c.runs, [](const auto& r) { return r.frames == 0; });
  }

  const std::string path = disk.path();
  std::shared_ptr<KVPlug::Wave::Source> source;
  // Streaming takes one offset per channel, so each channel must lie in a single run.
  const bool contiguous = std::all_of(channels.begin(), channels.end(), [](const auto& c) {
    return c.contiguous && c.runs.size() <= 1;
  });
  // A load's streamed waves of one image share the image's reader.
  const auto streamer = contiguous && frames > 0 ? delegate.streamReader(path, info) : nullptr;
  if (streamer) {
    const KVPlug::Wave::DataLocation location =
        channels.size() == 2 ? KVPlug::Wave::DataLocation(channels[0].runs[0].offset, channels[1].runs[0].offset)
                             : KVPlug::Wave::DataLocation(channels[0].runs[0].offset);
    source = std::make_shared<KVPlug::Wave::StreamSource<Converter16>>(
        info, streamer, location);
  } else {
    // Scattered data is gathered run by run; each run carries its channel, image offset and first
    // frame, so the joined list needs no further order.
    std::vector<KVPlug::Wave::RamSource::MonoRun> runs;
    for (const auto& c : channels) runs.insert(runs.end(), c.runs.begin(), c.runs.end());
    KVLib::IO::FileInStream in(path);
    // Reader and stream end with this block, so the source must have taken its samples by the time
    // it is constructed.
    KVLib::IO::Reader reader(in);
    source = std::make_shared<KVPlug::Wave::RamSource>(info, Converter16(), reader, runs);
  }
  auto wave = KVLib::makeRef<OM::Wave>(waveUrl, std::move(source), &delegate.waveContext());
  wave->setName(trim(name));
  // Cached last, so a conversion that throws leaves no half-built wave behind.
  delegate.cacheItem(&disk, KVLib::Ref<KVPlug::SoundItem>(wave), mapKey);
  return wave;
}

// P holds the program's sound, K a key group's and Q a zone's, each starting as a copy of the one
// before. A zone becomes a region in a group of its own, whose sound is a shared shape plus the
// offsets that lead to Q.
KVLib::Ref<OM::Program> loadProgram(Disk& disk, VolumeRecord& volume, const KVLib::URL& url, std::uint32_t fileIndex,
                                    const Import::LoadingDelegate& delegate) {
  Step step(delegate, url);
  const FileListEntry& file = fileAt(disk, volume, fileIndex);
  // The group count comes from the file, so a count that runs past the volume's records throws
  // here.
  const auto record = [&](std::size_t i) -> const HeaderRecord& {
    if (i >= volume.headers.size()) throw std::out_of_range("invalid vector subscript");
    return volume.headers[i];
  };
  const HeaderRecord& h = record(file.firstRecord);
  // The first byte tells the records apart: 1 for a program, 2 for a key group.
  if (h.bytes[0] != 1) throw std::invalid_argument("Invalid file index. Not a program");
  const std::string name = trim(akaiToAscii(h.bytes.data() + 3, 12));
  auto program = KVLib::makeRef<OM::Program>(itemUrl(url, url.parameter("v"), url.parameter("p"), name, "presets", fileIndex));
  program->setName(std::string(name));

  SoundParams P(name);
  setEntry(P, 0, srcBend, M::Dest::Pitch, float(u8(h, 39)) * 100);
  setEntry(P, 1, srcPressure, M::Dest::Pitch, float(u8(h, 40)) * 100);
  setEntry(P, 2, srcKey, M::Dest::Volume, bipolar(s8(h, 27)));
  setEntry(P, 3, srcPressure, M::Dest::Volume, bipolar(s8(h, 28)));
  setEntry(P, 4, srcLfo2, M::Dest::Pan, 1.0f);
  // Rows 5 to 8 and 12 only get their routing here; the key groups fill in the amounts.
  setEntry(P, 5, srcKey, M::Dest::Filter1Freq, 0);
  setEntry(P, 6, srcVel, M::Dest::Filter1Freq, 0);
  setEntry(P, 7, srcEnv1, M::Dest::Filter1Freq, 0);
  P.modulation[7].via = srcVel;
  setEntry(P, 8, srcEnv1, M::Dest::Pitch, 0);
  {
    auto& e9 = P.modulation[9];
    e9.source = srcLfo1;
    e9.via = srcWheel;
    e9.destination = M::Dest::Pitch;
    // The via amount includes the plain one, which is set last: bytes 34 = 0 and 36 = 99 give an
    // amount of 0 and a via amount of about 100.
    e9.amountVia = (level(u8(h, 36)) + level(u8(h, 34))) * 100;
    // Rows 10 and 11 copy row 9 before its amount is set.
    P.modulation[10] = e9;
    P.modulation[10].via = srcPressure;
    P.modulation[10].amountVia = level(u8(h, 37));
    P.modulation[11] = e9;
    P.modulation[11].via = srcVel;
    P.modulation[11].amountVia = level(u8(h, 38));
    e9.amount = level(u8(h, 34)) * 100;
  }
  setEntry(P, 12, srcVel, M::Dest::AEGAttack, 0);
  P.volume = std::clamp(level(u8(h, 25)), 0.0f, 2.0f);
  P.pan = bipolar(s8(h, 24));
  P.velocity = bipolar(s8(h, 26));
  P.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
  P.filter1.slope = KVPlug::Filters::Biquad::Poles::dB12;
  P.lfo[0].rate = lfoRate(u8(h, 33));
  P.lfo[0].depth = 1.0f;
  P.lfo[0].fadeIn = lfoFade(u8(h, 35));
  P.lfo[1].rate = lfoRate(u8(h, 29));
  P.lfo[1].depth = level(u8(h, 30));
  P.lfo[1].fadeIn = lfoFade(u8(h, 31));
  P.env[0].level[1] = 1.0f;
  P.env[0].level[2] = 1.0f;
  program->bounds = {{key(h, 19), 0}, {key(h, 20), 127}};

  const std::uint32_t groups = u8(h, 42);
  // A program's key groups are the records directly after its own, hence the count from 1.
  for (std::uint32_t k = 1; k <= groups; ++k) {
    const HeaderRecord& kg = record(std::size_t(file.firstRecord) + k);
    if (kg.bytes[0] != 2) throw std::invalid_argument("Invalid file index. Not a key group");
    Group G(name);
    SoundParams K = P;
    // Group semitones, program octaves and a program offset add up: 2, -1 and 0 give 2 - 12 + 0 =
    // -10.
    const std::int32_t semis = s8(kg, 6) + 12 * s8(h, 21) + s8(h, 66);
    const std::int32_t cents = s8(kg, 5) + s8(h, 65);
    K.modulation[5].amount = bipolar(s8(kg, 8)) * 16800;
    K.modulation[6].amount = bipolar(s8(kg, 9)) * 16800;
    K.modulation[7].amount = bipolar(s8(kg, 11)) * 16800;
    // Builds on the amount from the line above, so the order matters: bytes 11 = 25 and 28 = 10
    // give 8400 and 3360 + 8400 = 11760.
    K.modulation[7].amountVia = bipolar(s8(kg, 28)) * 16800 + K.modulation[7].amount;
    K.modulation[8].amount = float(s8(kg, 29));
    // The sign is turned: a positive byte lowers the attack as velocity rises.
    K.modulation[12].amount = -bipolar(s8(kg, 16));
    K.aeg.time[SoundParams::Aeg::Attack] = envTime(u8(kg, 12));
    K.aeg.time[SoundParams::Aeg::Decay1] = envTime(u8(kg, 13));
    K.aeg.level[SoundParams::Aeg::Sustain] = level(u8(kg, 14));
    K.aeg.time[SoundParams::Aeg::Release] = envTime(u8(kg, 15));
    K.env[0].time[0] = envTime(u8(kg, 20));
    K.env[0].time[1] = envTime(u8(kg, 21));
    K.env[0].level[2] = std::clamp(level(u8(kg, 22)), -1.0f, 1.0f);
    K.env[0].time[2] = envTime(u8(kg, 23));
    // The first group's values become the program's, so its zones differ little from P. The comma
    // keeps both assignments under the if. Later groups copy the changed P, but overwrite each
    // field set above. The group cutoff comes afterwards and stays out of P.
    if (k == 1) static_cast<OMEngine::SoundParameters&>(P) = K, P.modulation = K.modulation;
    const std::int32_t groupCutoff = cutoff(u8(kg, 7));
    K.filter1.cutoff = groupCutoff;

    for (std::uint32_t z = 0; z < 4; ++z) {
      // The four zones are 24 bytes each and start at bytes 34, 58, 82 and 106.
      const std::size_t zb = 34 + 24 * z;
      // A low velocity with its top bit set counts as 0.
      const std::uint8_t lowVel = u8(kg, zb + 12) & 0x80 ? 0 : u8(kg, zb + 12);
      const std::int8_t highVel = std::max<std::int8_t>(s8(kg, zb + 13), 0);
      // Both limits at zero mark an unused zone.
      if (lowVel == 0 && highVel == 0) continue;
      Group Z(G);
      SoundParams Q(K);
      const std::uint8_t loopMode = u8(kg, zb + 19);
      // Modes 0 and 1 loop and have a release segment, 2 only loops, 4 plays as one shot, and any
      // other value does none of these.
      const bool loops = loopMode <= 2;
      const bool release = loopMode <= 1;
      if (loopMode == 4) Z.playMode = OMEngine::Layer::PlayMode::Oneshot;

      // The zone's sample: the first sample entry of that directory name.
      const std::uint8_t* zoneName = kg.bytes.data() + zb;
      const std::size_t zn = trimmedLength(zoneName);
      std::optional<std::uint32_t> sampleIndex;
      for (std::uint32_t i = 0; i < volume.files.size() && !sampleIndex; ++i) {
        const auto e = volume.entry(volume.files[i].directoryIndex);
        // Lengths are compared first, so "PAD" doesn't match "PAD 2" and memcmp stays within both
        // names.
        if (isSampleType(e.type()) && trimmedLength(e.bytes) == zn && std::memcmp(e.bytes, zoneName, zn) == 0)
          sampleIndex = i;
      }
      // A zone whose sample isn't in this volume is dropped, and the rest of the program still
      // loads.
      if (!sampleIndex) continue;
      const bool stereo = volume.files[*sampleIndex].stereo != 0;
      // The program's URL carries the v and p parameters from which loadSample builds the wave's
      // URL.
      KVLib::Ref<OM::Wave> wave = loadSample(disk, volume, program->url(), *sampleIndex, delegate);

      const std::size_t segments = wave->info().loops.size();
      // Segment 0, the wave's first loop, serves as both loop and release; a wave without loops
      // gets neither.
      const std::size_t loop = loops && segments > 0 ? 0 : Mapping::noSegment;
      const std::size_t rel = release && segments > 0 ? 0 : Mapping::noSegment;
      auto region = KVLib::makeRef<Region>(Mapping::Source(wave), Mapping::Mode::Auto, std::nullopt,
                                           Midi::Bounds{{key(kg, 3), std::int8_t(lowVel & 0x7F)}, {key(kg, 4), highVel}},
                                           std::nullopt, loop, rel);
      const float x = bipolar(s8(kg, zb + 17));
      // The zone shifts the group's cutoff by up to an octave: at 1000, a byte of 50 gives about
      // 2000 and -50 about 500. The limits match those of cutoff.
      Q.filter1.cutoff = std::clamp(std::int32_t(fastExp2(x) * float(groupCutoff)), 20, 20000);
      // A stereo wave stays centred, and the zone's pan byte is ignored.
      region->pan[0] = stereo ? 0.0f : bipolar(s8(kg, zb + 18));
      // The byte is an offset around 1: -50 gives 0, 0 gives 1 and 50 gives 2.
      region->level[0] = std::clamp(bipolar(s8(kg, zb + 16)) + 1.0f, 0.0f, 64.0f);
      // The zone's fine byte is scaled and cut to a whole number before the cents are added, so 64
      // becomes 25. splitTune then divides the sum into coarse and fine parts.
      const auto tune = KVPlug::Wave::splitTune(semis, std::int32_t(float(s8(kg, zb + 14)) * 0.39370078f) + cents);
      region->shift[0] = tune.coarse;
      region->tune[0] = tune.fine;
      if (u8(kg, 132 + z) != 0) Z.scale = 0;

      // P is tried first so that groups can share one shape. K is the fallback, from which Q
      // differs only in its filter cutoff.
      auto offsets = Q.offsetsFrom(P);
      if (offsets) {
        Z.sound = program->findOrAddSoundShape(P);
      } else if ((offsets = Q.offsetsFrom(K))) {
        Z.sound = program->findOrAddSoundShape(K);
      }
      // Offsets that are all zero are not stored, as the shape alone then describes the zone.
      if (offsets && !offsets->isZero())
        region->setOffsets(std::make_unique<OMEngine::SoundParameterOffsets>(*offsets));
      Z.regions.push_back(region);
      program->findOrAddGroup(Z, false);
    }
  }
  program->mergeDuplicates(false);
  // Colours come after merging, so they go only to the groups that remain.
  for (auto& g : program->groups) assignGroupColor(*g, {}, delegate.groupColors());
  return program;
}

namespace VFS {

namespace {

using Import::detail::parameterIndex;

// The disk of a URL, or a clear error when the image is open as another kind of container.
std::shared_ptr<Disk> diskOf(const URL& url) {
  auto disk = Disk::find(url);
  if (!disk) throw std::runtime_error("Not an AKAI disk image: " + URL::unescape(url.path()));
  return disk;
}

// Built on each call: the format registers at start-up, before globals of this unit exist.
Import::Format::KindTable akaiKinds() {
  // Entries are placed by item kind; kinds not named here keep an empty entry.
  Import::Format::KindTable t;
  t[std::size_t(Bank::Item::Performance)] = {Bank::Item::Performance, {{"AKAI Disk Image Files", {"img", "nrg", "iso"}}}};
  t[std::size_t(Bank::Item::Program)] = {Bank::Item::Program, {{"AKAI Program", {"p"}}}};
  t[std::size_t(Bank::Item::Wave)] = {Bank::Item::Wave, {{"AKAI Sample", {"s"}}}};
  return t;
}

} // namespace

KVLib::URL BaseItem::url() const { return m_disk->url(); }
std::uint64_t BaseItem::modified() const { return std::uint64_t(m_disk->fileInfo().time); }
std::uint64_t BaseItem::size() const { return std::uint64_t(m_disk->fileSize()); }
std::string BaseItem::imagePath() const { return URL::unescape(m_disk->url().path()); }
KVLib::URL BaseItem::withParameters(const std::string& parameters) const {
  return m_disk->url().with(URL::Parts{{URL::Component::parameters, parameters}});
}

std::string Image::name() const { return m_disk->name(); }
std::string Image::path() const { return imagePath(); }
KVLib::VFS::ItemRef Image::parent() const {
  try {
    return KVLib::VFS::Item::forURL(m_disk->url().parent());
  } catch (const std::exception&) {
    // A parent folder that can't be resolved makes the image a root instead of failing the caller.
    return {};
  }
}
std::vector<KVLib::VFS::ItemRef> Image::children() const {
  std::vector<KVLib::VFS::ItemRef> out;
  for (std::uint32_t i = 0; i < m_disk->partitions().size(); ++i) out.push_back(KVLib::makeRef<Partition>(m_disk, i));
  return out;
}

std::string Partition::name() const { return std::string(1, m_disk->partitions().at(m_partition)->letter); }
std::string Partition::path() const { return imagePath() + "/" + name(); }
// The parameters set the depth: "p=0" is a partition and "p=0;v=3" a volume, which is how vfsItem
// tells them apart.
KVLib::URL Partition::url() const { return withParameters("p=" + std::to_string(m_partition)); }
KVLib::VFS::ItemRef Partition::parent() const { return KVLib::makeRef<Image>(m_disk); }
std::vector<KVLib::VFS::ItemRef> Partition::children() const {
  std::vector<KVLib::VFS::ItemRef> out;
  for (std::uint32_t i = 0; i < m_disk->partitions().at(m_partition)->volumes.size(); ++i)
    out.push_back(KVLib::makeRef<Volume>(m_disk, m_partition, i));
  return out;
}

std::string Volume::name() const { return volumeAt(*m_disk, m_partition, m_volume).name; }
std::string Volume::path() const {
  return imagePath() + "/" + m_disk->partitions().at(m_partition)->letter + "/" + name();
}
KVLib::URL Volume::url() const {
  return withParameters("p=" + std::to_string(m_partition) + ";v=" + std::to_string(m_volume));
}
KVLib::VFS::ItemRef Volume::parent() const { return KVLib::makeRef<Partition>(m_disk, m_partition); }
std::vector<KVLib::VFS::ItemRef> Volume::children() const {
  VolumeRecord& v = volumeAt(*m_disk, m_partition, m_volume);
  m_disk->scanFiles(v);
  std::vector<KVLib::VFS::ItemRef> out;
  // The item gets its index in v.files, not its place in the result, since files of other types
  // are skipped.
  for (std::uint32_t i = 0; i < v.files.size(); ++i) {
    const std::uint8_t t = v.entry(v.files[i].directoryIndex).type();
    if (isProgramType(t)) out.push_back(KVLib::makeRef<Preset>(m_disk, m_partition, m_volume, i));
    else if (isSampleType(t)) out.push_back(KVLib::makeRef<Sample>(m_disk, m_partition, m_volume, i));
  }
  return out;
}

std::string Preset::name() const { return AkaiDisk::displayName(*m_disk, volumeAt(*m_disk, m_partition, m_volume), m_file); }
std::string Preset::path() const {
  // volumeAt throws on a bad partition index, so the unchecked access on the next line is in
  // range.
  const VolumeRecord& v = volumeAt(*m_disk, m_partition, m_volume);
  return imagePath() + "/" + m_disk->partitions()[m_partition]->letter + "/" + v.name + "/" + name();
}
KVLib::URL Preset::url() const {
  const std::string params = "p=" + std::to_string(m_partition) + ";v=" + std::to_string(m_volume) +
                             ";name=" + URL::escape(name());
  // The index in the fragment, with p and v, is what vfsItem and load read back; the name takes no
  // part in finding the file.
  const std::string fragment = std::to_string(m_file);
  return URL(URL::Parts{{URL::Component::scheme, "akai"},
                        {URL::Component::path, m_disk->url().path()},
                        {URL::Component::parameters, params},
                        {URL::Component::query, m_folder},
                        {URL::Component::fragment, fragment}});
}
std::uint64_t Preset::size() const {
  VolumeRecord& v = volumeAt(*m_disk, m_partition, m_volume);
  // fileAt scans the volume and checks the index before v.files is accessed, so this order of
  // evaluation is needed.
  return fileAt(*m_disk, v, m_file).directoryIndex < v.entries ? v.entry(v.files[m_file].directoryIndex).size() : 0;
}
KVLib::VFS::ItemRef Preset::parent() const { return KVLib::makeRef<Volume>(m_disk, m_partition, m_volume); }
bool Preset::less(const KVLib::VFS::Item& other) const {
  const auto* o = dynamic_cast<const Preset*>(&other);
  if (!o) return AbstractItem::less(other);
  // Files sort in disk order, by partition, volume and index, and not by name.
  return std::tie(m_partition, m_volume, m_file) < std::tie(o->m_partition, o->m_volume, o->m_file);
}
bool Preset::equals(const KVLib::VFS::Item& other) const {
  const auto* o = dynamic_cast<const Preset*>(&other);
  if (!o) return AbstractItem::equals(other);
  return m_partition == o->m_partition && m_volume == o->m_volume && m_file == o->m_file;
}

std::unique_ptr<KVLib::IO::InStream> Sample::openInStream() const {
  // Static, so the bytes remain valid while the returned stream is in use. The stream holds just
  // this fixed mark; the audio itself is reached through loadSample.
  static const std::uint8_t stub[8] = {'A', 'K', 'A', 'I', '!', 0, 0, 0};
  return std::make_unique<KVLib::IO::ByteInStream>(stub, 8);
}

Provider::Provider()
    : Import::Format({"akai"}, {{"AKAI Disk Image Files", {"img", "nrg", "iso"}}}, akaiKinds()),
      m_parser(static_cast<const Import::Format*>(this), 0x414B4149u, std::vector<std::string>{}) {}

// Resolves from the most specific part to the least: a query means a file, then v a volume, then p
// a partition, and otherwise the image. An image that isn't found or an unknown query gives an
// empty reference, not an exception.
KVLib::Ref<KVLib::VFS::Item> Provider::vfsItem(const KVLib::URL& url) const {
  auto disk = Disk::find(url);
  if (!disk) return {};
  const std::string_view query = url.query();
  if (!query.empty()) {
    if (query != "samples" && query != "presets") return {};
    const std::uint32_t file = Import::detail::indexOf(url.fragment());
    const std::uint32_t v = parameterIndex(url, "v"), p = parameterIndex(url, "p");
    if (query == "samples") return KVLib::makeRef<Sample>(disk, p, v, file);
    return KVLib::makeRef<Preset>(disk, p, v, file);
  }
  // A null data pointer means the parameter is absent.
  if (url.parameter("p").data()) {
    const std::uint32_t p = parameterIndex(url, "p");
    if (url.parameter("v").data()) return KVLib::makeRef<Volume>(disk, p, parameterIndex(url, "v"));
    return KVLib::makeRef<Partition>(disk, p);
  }
  return KVLib::makeRef<Image>(disk);
}

std::optional<Bank::Item> Provider::classify(const KVLib::URL& url) const {
  // Item URLs are classified by their query alone, without opening the image. With any other query
  // they fall through to the scheme test and stay unclaimed.
  if (url.scheme() == "akai") {
    if (url.query() == "samples") return Bank::Item::Wave;
    if (url.query() == "presets") return Bank::Item::Program;
  }
  // Program and sample files exist only inside an image; other makers' images share the
  // extensions, so only Akai's are claimed, by content.
  if (url.scheme() != "file" || Format::classify(url) != Bank::Item::Performance) return std::nullopt;
  try {
    if (!Disk::recognise(url.localPath())) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return Bank::Item::Performance;
}

LoadResult Provider::load(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  const auto kind = classify(url);
  if (kind == Bank::Item::Performance) {
    Bank bank = loadBank(url, delegate);
    // The current performance is read after the merge, so mergeFrom has to leave it in the local
    // bank. It stays unset here if the image has no programs.
    delegate.bank().mergeFrom(bank);
    return bank.currentPerformance;
  }
  // An empty kind differs from both values, so an unclaimed URL also throws here.
  if (kind != Bank::Item::Program && kind != Bank::Item::Wave) throw std::invalid_argument("Not a valid AKAI item url");
  if (!url.fragment().data()) throw std::out_of_range("invalid index");
  const std::uint32_t file = Import::detail::indexOf(url.fragment());
  const std::uint32_t p = parameterIndex(url, "p"), v = parameterIndex(url, "v");
  auto disk = diskOf(url);
  VolumeRecord& volume = volumeAt(*disk, p, v);
  if (kind == Bank::Item::Wave) return loadSample(*disk, volume, url, file, delegate);
  return loadProgram(*disk, volume, url, file, delegate);
}

Bank Provider::loadBank(const KVLib::URL& url, const Import::LoadingDelegate& delegate) const {
  auto disk = diskOf(url);
  Bank bank;
  for (const auto& part : disk->partitions()) {
    for (std::uint32_t l = 0; l < part->volumes.size(); ++l) {
      VolumeRecord& volume = *part->volumes[l];
      disk->scanFiles(volume);
      // The URL uses the partition's own index, while volumeAt treats p as a position in the list,
      // so the two have to agree.
      const std::string v = std::to_string(l), p = std::to_string(part->index);
      for (std::uint32_t n = 0; n < volume.files.size(); ++n) {
        const std::uint8_t t = volume.entry(volume.files[n].directoryIndex).type();
        if (isSampleType(t)) {
          // If an earlier program already loaded this sample, the cache returns that same wave.
          // The name in the URL stays empty because the loaders take it from the header.
          bank.addWave(loadSample(*disk, volume, itemUrl(disk->url(), v, p, "", "samples", n), n, delegate));
          continue;
        }
        if (!isProgramType(t)) continue;
        auto program = loadProgram(*disk, volume, itemUrl(disk->url(), v, p, "", "presets", n), n, delegate);
        const auto clash = [&](const std::string& candidate) {
          return std::any_of(bank.programs.begin(), bank.programs.end(),
                             [&](const auto& q) { return q->name() == candidate; });
        };
        // Tested before the program is added, so it can't clash with itself. A second BASS on
        // partition A in volume DRUMS becomes "BASS(A,DRUMS)", and uniqueName settles any clash
        // that is left.
        if (clash(program->name())) {
          const std::string renamed = program->name() + "(" + part->letter + "," + volume.name + ")";
          program->setName(uniqueName(renamed, bank.programs, [](const auto& q) -> const std::string& { return q->name(); }));
        }
        bank.addProgram(program);
      }
    }
  }
  // An image with samples only yields waves and no performance. Otherwise one performance stands
  // for the disk, with the first program found in its slot.
  if (!bank.programs.empty()) {
    auto performance = KVLib::makeRef<Performance>(KVPlug::SoundItem(*disk));
    if (std::find(bank.performances.begin(), bank.performances.end(), performance) == bank.performances.end())
      bank.addPerformance(performance);
    bank.currentPerformance = bank.performances.front();
    bank.currentPerformance->slots.push_back(KVLib::makeRef<ProgramSlot>(0, bank.programs.front(), 0));
  }
  return bank;
}

} // namespace VFS

} // namespace OM::AkaiDisk

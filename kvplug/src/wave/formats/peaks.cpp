/*
 * Builds, loads, stores and looks up waveform peaks: the highest and lowest sample of each run of
 * frames, per channel, at several resolutions. Peaks come from a Source, scanned by the
 * constructor, or from a stream through load; write and save put them out in the little-endian
 * layout that load reads. In memory they are floats in one flat array, ordered by level, then run,
 * then channel. The level table is the only index into that array, so the two must change
 * together; view, levelFor and firstLevel turn it into pointer ranges.
 */
#include <kvplug/wave/formats/peaks.h>

#include <kvplug/wave/source.h>

#include <kvlib/io/filestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

constexpr float LogUnity = 24576.0f;
constexpr float LogStep = 1477.3197f;  // 1024 / ln 2: one doubling above full scale per 1024
constexpr std::int64_t TicksPerSecond = 10000000;

// Drops the fraction towards zero. The range tests must come before the cast, since converting a
// float that does not fit into 16 bits is undefined. NaN would pass through both tests, so it is
// caught first.
std::int16_t limit16(float code) noexcept {
  if (!(code == code)) return 0;
  if (code >= 32767.0f) return 32767;
  if (code <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(code);
}

} // namespace

// Linear up to full scale and logarithmic above it: 0.5 gives 12288, 1.0 gives 24576 and 2.0 about
// 25600, 1024 further for one doubling. Infinity ends at the limit of 32767, NaN at 0.
std::int16_t ReaPeaks::encodeLog(float value) noexcept {
  const float magnitude = std::fabs(value);
  if (!(magnitude == magnitude)) return 0;
  if (magnitude <= 1.0f) return limit16(value * LogUnity);
  // Symmetric limit: -32768 would decode as a larger magnitude than any positive code.
  const float code = std::min(std::log(magnitude) * LogStep + LogUnity, 32767.0f);
  return static_cast<std::int16_t>(value < 0 ? -code : code);
}

float ReaPeaks::decodeLog(std::int16_t code) noexcept {
  // Widened to int before the sign changes, so that -32768 becomes 32768 instead of overflowing.
  const int magnitude = code < 0 ? -int(code) : int(code);
  if (magnitude <= 24576) return float(code) * 4.0690105e-5f;
  const float t = float(magnitude - 24576) / 1024.0f;
  const float n = std::floor(t);
  const float f = t - n;
  // The polynomial approximates 2^f. It gives 1 at f = 0 and 2 at f = 1, so neighbouring doublings
  // join without a jump. Code 26112 has t = 1.5, hence n = 1 and f = 0.5, and decodes to about
  // 1.415 * 2 = 2.83.
  const float value = ((f * 0.33977f + 0.66023f) * f + 1.0f) * std::ldexp(1.0f, int(n));
  return code < 0 ? -value : value;
}

// 0.5 gives 16384 and -1.0 gives -32768, while 1.0 would be 32768 and is limited to 32767.
std::int16_t ReaPeaks::encodeLinear(float value) noexcept { return limit16(value * 32768.0f); }

ReaPeaks::ReaPeaks(const Source& source, KVLib::FS::FileStat file) : m_file(file) {
  const DataInfo& info = source.info();
  m_sampleRate = info.sampleRate;
  m_channels = info.channels;
  m_format = info.encoding == DataInfo::Encoding::Float ? Logarithmic : Linear;

  // The entry count keeps the channel factor of the file layout other readers expect; a rate
  // below 400 Hz still gets at least one sample per peak.
  const std::uint64_t samples = std::uint64_t(info.frames) * info.channels;
  // Index in m_peaks of the first entry of each level, kept so that the scan need not add up the
  // table for every block.
  std::vector<std::size_t> base;
  std::size_t total = 0;
  for (const std::uint32_t factor : {400u, 10u, 1u}) {
    // At 44100 Hz the three levels take 110, 4410 and 44100 frames per peak. Finest first is the
    // order levelFor and firstLevel count on.
    const std::uint32_t spp = std::max<std::uint32_t>(1, info.sampleRate / factor);
    // The added entry covers a last run that is not full, and an empty source. One second of 44100
    // Hz stereo gets 88200 / 110 + 1 = 802 entries per channel at the finest level; the scan
    // reaches the first 401 and the others stay zero.
    const std::uint64_t count = samples / spp + 1;
    if (count > 0xFFFFFFFFu) throw std::length_error("Too many peaks");
    m_levels.push_back({spp, static_cast<std::uint32_t>(count)});
    base.push_back(total);
    total += std::size_t(count) * m_channels;
  }
  // Runs start from zero, so a stored maximum is never below 0 and a stored minimum never above
  // it.
  m_peaks.assign(total, Peak{});

  // Frames seen in earlier blocks. Peak indexes derive from it, so the blocks have to arrive in
  // order and without gaps.
  std::uint64_t position = 0;
  source.process(
      [&](const Data& buffer, std::uint32_t offset, std::uint32_t frames) {
        const std::size_t channels = std::min<std::size_t>(buffer.channels(), m_channels);
        for (std::size_t k = 0; k < m_levels.size(); ++k) {
          const std::uint64_t spp = m_levels[k].samplesPerPeak;
          for (std::size_t c = 0; c < channels; ++c) {
            const float* samples = buffer[c] + offset;
            std::uint64_t f = position;
            const std::uint64_t end = position + frames;
            while (f < end) {
              const std::uint64_t index = f / spp;
              // A block may start or stop in the middle of a peak. Each pass handles the part of
              // one run that lies in this block and merges it with what earlier blocks left there.
              const std::uint64_t runEnd = std::min(end, (index + 1) * spp);
              Peak& peak = m_peaks[base[k] + std::size_t(index) * m_channels + c];
              float hi = peak.max, lo = peak.min;
              for (std::uint64_t i = f - position; i < runEnd - position; ++i) {
                // The running value has to be the first argument: comparisons with NaN are false,
                // so max and min then keep it and a NaN sample is ignored.
                hi = std::max(hi, samples[i]);
                lo = std::min(lo, samples[i]);
              }
              peak.max = hi;
              peak.min = lo;
              f = runEnd;
            }
          }
        }
        position += frames;
        return true;
      },
      0, info.frames, 0);
}

ReaPeaks ReaPeaks::load(std::string_view path) {
  KVLib::IO::FileInStream in(path);
  return load(in);
}

ReaPeaks ReaPeaks::load(KVLib::IO::InStream& in) {
  KVLib::IO::Reader reader(in, KVLib::IO::LittleEndian);
  ReaPeaks peaks;
  peaks.m_format = reader.readFourcc();
  if (peaks.m_format != Linear && peaks.m_format != Logarithmic && peaks.m_format != Magnitude)
    throw std::invalid_argument("Not a reapeaks file");
  peaks.m_channels = reader.read<std::uint8_t>();
  const std::uint8_t levelCount = reader.read<std::uint8_t>();
  peaks.m_sampleRate = reader.read<std::uint32_t>();
  const std::uint32_t seconds = reader.read<std::uint32_t>();
  const std::uint32_t size = reader.read<std::uint32_t>();
  // The file holds whole seconds and a 32-bit size, so a time that went through write and load has
  // lost its fraction of a second.
  peaks.m_file = {std::int64_t(seconds) * TicksPerSecond, std::int64_t(size)};
  std::uint64_t wanted = 0;
  for (std::uint8_t i = 0; i < levelCount; ++i) {
    Level level;
    level.samplesPerPeak = reader.read<std::uint32_t>();
    level.peakCount = reader.read<std::uint32_t>();
    peaks.m_levels.push_back(level);
    wanted += std::uint64_t(level.peakCount) * peaks.m_channels;
  }

  // A Magnitude entry is one 16-bit word; the other two formats store a maximum word and then a
  // minimum word.
  const std::int64_t entrySize = peaks.m_format == Magnitude ? 2 : 4;
  const std::int64_t left = std::max<std::int64_t>(0, reader.remaining());
  const std::uint64_t present = std::uint64_t(left / entrySize);
  // The views hand out pointers by the level table, so it must not promise more than is there.
  if (wanted > present) throw std::invalid_argument("Damaged reapeaks file");

  // Sized by what the stream holds, not by the level table. Entries beyond the table are kept, and
  // write puts them out again.
  peaks.m_peaks.resize(present);
  std::vector<std::uint8_t> chunk(std::size_t(entrySize) * 4096);
  std::size_t done = 0;
  while (done < present) {
    const std::size_t n = std::min<std::size_t>(4096, present - done);
    if (in.read(chunk.data(), n * std::size_t(entrySize)) != n * std::size_t(entrySize)) KVLib::IO::throwEof();
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = chunk.data() + i * std::size_t(entrySize);
      const auto word = [p](int at) { return std::int16_t(std::uint16_t(p[at] | (p[at + 1] << 8))); };
      Peak& peak = peaks.m_peaks[done + i];
      if (peaks.m_format == Magnitude) {
        const int raw = word(0);
        // The sign is dropped and the peak made symmetric: words 16384 and -16384 both become 0.5
        // and -0.5.
        const float magnitude = float(raw < 0 ? -raw : raw) / 32768.0f;
        peak = {magnitude, -magnitude};
      } else if (peaks.m_format == Logarithmic) {
        peak = {decodeLog(word(0)), decodeLog(word(2))};
      } else {
        peak = {float(word(0)) / 32768.0f, float(word(2)) / 32768.0f};
      }
    }
    done += n;
  }
  return peaks;
}

void ReaPeaks::save(std::string_view path) const {
  // Through a temporary file and one rename: a failed or killed write keeps the old peaks.
  KVLib::IO::SafeFileOutStream out(path);
  write(out);
  out.commit();
}

void ReaPeaks::write(KVLib::IO::OutStream& out) const {
  if (m_levels.size() > 255) throw std::length_error("Too many peak levels");
  // Peaks loaded as Magnitude go out as Linear, with both words per entry.
  const KVLib::fourcc tag = m_format == Logarithmic ? Logarithmic : Linear;
  KVLib::IO::Writer writer(out, KVLib::IO::LittleEndian);
  writer.write(tag);
  writer.write(m_channels);
  writer.write(static_cast<std::uint8_t>(m_levels.size()));
  writer.write(m_sampleRate);
  writer.write(static_cast<std::uint32_t>(m_file.time / TicksPerSecond));
  writer.write(static_cast<std::uint32_t>(m_file.size));
  for (const Level& level : m_levels) writer.write(level.samplesPerPeak).write(level.peakCount);
  for (const Peak& peak : m_peaks) {
    if (tag == Logarithmic)
      writer.write(encodeLog(peak.max)).write(encodeLog(peak.min));
    else
      writer.write(encodeLinear(peak.max)).write(encodeLinear(peak.min));
  }
  writer.flush();
}

// The start is found by adding up the entries of the levels before it. The level must exist, as it
// is not checked here, and the pointers are good only as long as m_peaks is neither changed nor
// destroyed.
ReaPeaks::LevelView ReaPeaks::view(std::size_t level) const noexcept {
  std::size_t first = 0;
  for (std::size_t k = 0; k < level; ++k) first += std::size_t(m_levels[k].peakCount) * m_channels;
  const Peak* begin = m_peaks.data() + first;
  return {begin, begin + std::size_t(m_levels[level].peakCount) * m_channels, m_levels[level].samplesPerPeak,
          m_channels};
}

// Searches from the back for a level no coarser than one pixel, so a pixel spans at least one
// peak. With steps of 110, 4410 and 44100, 5000 samples per pixel gives the 4410 level; 50 matches
// none and falls back to level 0. Loaded tables keep the order of their file.
ReaPeaks::LevelView ReaPeaks::levelFor(std::uint32_t samplesPerPixel) const noexcept {
  if (m_levels.empty()) return {m_peaks.data(), m_peaks.data(), 0, m_channels};
  for (std::size_t k = m_levels.size(); k-- > 0;)
    if (m_levels[k].samplesPerPeak <= samplesPerPixel) return view(k);
  return view(0);
}

// The whole finest level, every channel included.
ReaPeaks::LevelView ReaPeaks::firstLevel() const noexcept {
  if (m_levels.empty()) return {m_peaks.data(), m_peaks.data(), 0, m_channels};
  return view(0);
}

} // namespace KVPlug::Wave

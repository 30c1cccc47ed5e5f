// Waveform overview data: per channel, the largest and smallest sample of each stretch of
// frames at three resolutions, built from a source in one pass and kept in ".reapeaks" files.
#pragma once

#include <kvlib/fs/file.h>
#include <kvlib/fs/fileinfo.h>
#include <kvlib/io/fourcc.h>
#include <kvlib/io/stream.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace KVPlug::Wave {

class Source;

class ReaPeaks {
public:
  struct Level {
    std::uint32_t samplesPerPeak = 0;
    std::uint32_t peakCount = 0;
    friend bool operator==(const Level&, const Level&) = default;
  };
  struct Peak {
    float max = 0;
    float min = 0;
    friend bool operator==(const Peak&, const Peak&) = default;
  };
  // The entries of one level: entry i * channels + c is peak i of channel c.
  struct LevelView {
    const Peak* first = nullptr;
    const Peak* last = nullptr;
    std::uint32_t samplesPerPeak = 0;
    std::uint8_t channels = 0;

    std::size_t size() const noexcept { return static_cast<std::size_t>(last - first); }
  };

  static constexpr KVLib::fourcc Linear{"RPKN"};     // 16-bit values, full scale 32768
  static constexpr KVLib::fourcc Logarithmic{"RPKL"}; // 16-bit codes that reach beyond full scale
  static constexpr KVLib::fourcc Magnitude{"RPKM"};   // one 16-bit magnitude per entry; read only

  ReaPeaks() = default;
  // Scans the whole source once. Errors of the source pass on.
  ReaPeaks(const Source& source, KVLib::FS::FileStat file);
  ReaPeaks(const Source& source, const KVLib::FS::FileInfo& file) : ReaPeaks(source, file.stat) {}

  // std::invalid_argument "Not a reapeaks file" for another tag, "Damaged reapeaks file" when the
  // level table asks for more entries than the file holds; "eof" inside the header.
  static ReaPeaks load(std::string_view path);
  static ReaPeaks load(KVLib::IO::InStream& in);
  // Replaces the file in one step once the new one is complete; write failures are thrown and
  // leave the old file as it was.
  void save(std::string_view path) const;
  // An "RPKM" object is written as "RPKN".
  void write(KVLib::IO::OutStream& out) const;

  // The coarsest level with at most `samplesPerPixel` samples per peak, else the finest.
  LevelView levelFor(std::uint32_t samplesPerPixel) const noexcept;
  LevelView firstLevel() const noexcept;

  const std::vector<Level>& levels() const noexcept { return m_levels; }
  const std::vector<Peak>& peaks() const noexcept { return m_peaks; }
  // Time and size of the wave file the peaks describe.
  const KVLib::FS::FileStat& fileInfo() const noexcept { return m_file; }
  KVLib::fourcc formatTag() const noexcept { return m_format; }
  std::uint32_t sampleRate() const noexcept { return m_sampleRate; }
  std::uint8_t channels() const noexcept { return m_channels; }

  // The 16-bit code of a value in the logarithmic form, limited to what the field holds.
  static std::int16_t encodeLog(float value) noexcept;
  static float decodeLog(std::int16_t code) noexcept;
  // value * 32768 truncated, limited to -32768..32767 (so +1.0 stays positive).
  static std::int16_t encodeLinear(float value) noexcept;

private:
  LevelView view(std::size_t level) const noexcept;

  std::vector<Level> m_levels;
  std::vector<Peak> m_peaks;
  KVLib::FS::FileStat m_file;
  KVLib::fourcc m_format = Linear;
  std::uint32_t m_sampleRate = 0;
  std::uint8_t m_channels = 0;
};

} // namespace KVPlug::Wave

// Dumps of Roland sample-playback ROMs: the JV-80 layout (expansion cards, internal wave ROMs),
// the JV-880 program ROM with its two wave ROMs, and the RD-500 preset ROM with its expansion.
// RomInStream undoes the instruments' address and data line wiring; RomImage recognises the
// dump, reads its tables and names, opens the companion dumps it depends on, and decodes sample
// data (8-bit differences with a 4-bit exponent per 16 samples).
//
// Dumps are outside input: every read is checked against the dump, offsets that unscramble past
// its end read zeros, and a sample that crosses a 1 MiB bank or the dump's end decodes zeros for
// the exponent and data bytes that are not there. Reads are positional, so one image can serve
// several loads at once.
#pragma once

#include <om/import/cache.h>

#include <kvplug/sounditem.h>

#include <kvlib/async/mappedfile.h>
#include <kvlib/io/stream.h>
#include <kvlib/url/url.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace OM::Import::Roland {

class RomInStream : public KVLib::IO::InStream {
public:
  static constexpr std::int64_t BufferSize = 4096;
  // The dump, and when continuation is not empty that file's bytes after it (the JV-880's second
  // wave ROM continuing the first's address space).
  explicit RomInStream(const std::string& fileName, const std::string& continuation = {});
  ~RomInStream() override;

  std::uint64_t total() const noexcept { return m_total; }
  std::uint64_t plainLength() const noexcept { return m_plain; }
  // The unscrambled bytes at a logical offset; answers the bytes delivered (zeros for offsets
  // that map past the data).
  std::size_t readLogical(std::uint64_t offset, void* dst, std::size_t n) const noexcept;

  static std::uint64_t physicalOffset(std::uint64_t logical) noexcept;
  static std::uint8_t unscrambleByte(std::uint8_t stored) noexcept;

protected:
  std::int64_t rawRemaining() override;
  std::size_t rawRead(void* dst, std::size_t n) override;
  std::int64_t rawSeek(std::int64_t offset, int whence) override;
  std::size_t rawReadAt(std::int64_t position, void* dst, std::size_t n) override;

private:
  std::optional<KVLib::MappedFile> m_map;
  std::vector<std::uint8_t> m_joined;
  const std::uint8_t* m_data = nullptr;
  std::uint64_t m_total = 0, m_plain = 32, m_position = 0;
};

struct SampleRecord {
  std::uint32_t start = 0, loopStart = 0, end = 0;
  std::uint8_t loopMode = 0, rootKey = 0;
  std::int16_t tuneA = 0, tuneB = 0;
  std::uint32_t frames() const noexcept { return end > start ? end - start : 0; }
  // 100 x root key minus both tune words' offsets from 1024, each 1/2048 semitone.
  std::int32_t cents() const noexcept;
};

class RomImage : public KVPlug::SoundItem, public Cache::Entry {
public:
  enum Kind : std::uint32_t { JV80 = 1, RD500Preset = 2, JV880Program = 5, JV880WaveRom = 6, Unknown = 7 };
  static constexpr std::uint32_t sampleRecordSize = 18, patchRecordSize = 362;

  // The shared image of the dump the URL names; null when it is open as another container.
  static std::shared_ptr<RomImage> find(const KVLib::URL& url);
  // The JV-880's two wave ROMs as one image, under a cache key of their own (the first ROM
  // opened alone stays another image).
  static std::shared_ptr<RomImage> findWavePair(const std::string& first, const std::string& second);

  // std::invalid_argument "Not a JV80 ROM"; the stream failure "eof" for short tables.
  explicit RomImage(const std::string& fileName, const std::string& continuation = {});

  Kind kind() const noexcept { return m_kind; }
  std::uint32_t sampleCount() const noexcept { return m_sampleCount; }
  std::uint32_t waveCount() const noexcept { return m_waveCount; }
  std::uint32_t patchCount() const noexcept { return m_patchCount; }
  std::uint32_t kitCount() const noexcept { return m_kitCount; }
  std::uint32_t sampleTable() const noexcept { return m_sampleTable; }
  std::uint32_t waveTable() const noexcept { return m_waveTable; }
  std::uint32_t patchTable() const noexcept { return m_patchTable; }
  std::uint32_t kitTable() const noexcept { return m_kitTable; }
  std::uint32_t kitRecordSize() const noexcept { return m_kitRecordSize; }
  const std::string& romName() const noexcept { return m_romName; }
  RomInStream& stream() noexcept { return m_stream; }

  // std::invalid_argument "Invalid sample: N" / "Invalid preset: N" for indices out of range.
  std::string sampleName(std::uint32_t index) const;
  std::string presetName(std::uint32_t index) const;
  std::uint32_t patchOffset(std::uint32_t index) const;
  std::uint32_t kitOffset(std::uint32_t kitIndex) const;
  std::uint32_t presetSize(std::uint32_t index) const;
  std::uint32_t sampleLength(std::uint32_t index) const;
  SampleRecord sampleRecord(std::uint32_t index) const;

  // The image holding the sample records (the RD-500's companion) and the one holding the
  // sample data (the JV-880 program ROM's wave ROMs); both open the companion when needed.
  RomImage& waveImage();
  RomImage& sampleDataImage();
  // std::runtime_error "Could not find waverom" when the companion files are missing.
  void openCompanion();
  const std::shared_ptr<RomImage>& companion() const noexcept { return m_companion; }
  // The image of the instrument's internal waves at the location, found on first use and kept;
  // std::runtime_error when the location holds no dump of ours.
  RomImage& internalWaves(const KVLib::URL& location);

  // The frames of sample data from address start, decoded into [-2, 2) floats.
  std::vector<float> decode(std::uint32_t start, std::uint32_t frames) const;

  // Big-endian fields at a logical offset; short reads throw the stream failure "eof".
  std::uint8_t u8(std::uint64_t offset) const;
  std::uint16_t u16(std::uint64_t offset) const;
  std::int16_t s16(std::uint64_t offset) const { return std::int16_t(u16(offset)); }
  std::uint32_t u32(std::uint64_t offset) const;

private:
  void readBytes(std::uint64_t offset, void* dst, std::size_t n) const;

  RomInStream m_stream;
  Kind m_kind = Unknown;
  std::uint32_t m_sampleCount = 0, m_waveCount = 0, m_patchCount = 0, m_kitCount = 0;
  std::uint32_t m_sampleTable = 0, m_waveTable = 0, m_patchTable = 0, m_kitTable = 0;
  std::uint32_t m_kitRecordSize = 2684;
  std::string m_romName;
  std::unordered_map<std::uint16_t, std::string> m_sampleNames;
  std::shared_ptr<RomImage> m_companion, m_internal;
  std::mutex m_companionMutex;
};

} // namespace OM::Import::Roland

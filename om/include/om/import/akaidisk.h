// A read-only view of an Akai S1000/S3000 hard-disk image: partitions, their volumes, each
// volume's programs and samples (listed on first use), and the bytes of any file through the
// partition's block allocation table. One object per image file, shared through the import cache.
//
// Every byte is outside input: partition sizes are capped and cut at the image's end, block
// numbers are checked against their partition before use, a program's records are taken only
// from the bytes read, and short reads leave zeros. Reads are positional, so that several loads
// can share the image at once.
#pragma once

#include <om/import/cache.h>

#include <kvplug/sounditem.h>
#include <kvplug/wave/stream.h>

#include <kvlib/fs/file.h>
#include <kvlib/url/url.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace OM::AkaiDisk {

constexpr std::uint32_t blockSize = 8192;
constexpr std::uint32_t headerBytes = 3 * blockSize;
constexpr std::uint32_t maxPartitionBlocks = 7680;

// Names in the Akai character set: trailing spaces (code 10) removed, each code converted.
std::string akaiToAscii(const std::uint8_t* codes, std::size_t n);

struct HeaderRecord {
  std::array<std::uint8_t, 192> bytes{};  // a 150-byte record is zero-filled
};

struct FileListEntry {
  std::uint32_t directoryIndex = 0;
  std::uint32_t firstRecord = 0;
  std::uint32_t rightIndex = 0;  // with stereo set
  std::uint8_t stereo = 0;
};

class Disk;
struct PartitionRecord;

struct VolumeRecord {
  // One entry of the volume's file directory.
  struct Entry {
    const std::uint8_t* bytes;
    std::string name() const { return akaiToAscii(bytes, 12); }
    std::uint8_t type() const noexcept { return bytes[16]; }
    std::uint32_t size() const noexcept { return bytes[17] | bytes[18] << 8 | std::uint32_t(bytes[19]) << 16; }
    std::uint16_t firstBlock() const noexcept { return std::uint16_t(bytes[20] | bytes[21] << 8); }
  };

  PartitionRecord* partition = nullptr;
  std::uint32_t index = 0;
  std::uint8_t type = 0;  // 1, 3 or 7
  std::uint32_t directoryBlocks[2] = {0, 0};
  std::uint32_t entries = 0;  // 126 or 510
  std::array<std::uint8_t, 2 * blockSize> directory{};
  std::string name;
  std::vector<HeaderRecord> headers;
  std::vector<FileListEntry> files;
  bool scanned = false;

  Entry entry(std::uint32_t i) const;  // std::out_of_range past the entries
  std::uint32_t recordSize() const noexcept { return type == 1 ? 150 : 192; }
};

struct PartitionRecord {
  Disk* disk = nullptr;
  std::uint32_t index = 0;
  std::uint32_t firstBlock = 0;  // in the image
  std::uint32_t size = 0;        // in blocks, header included
  std::vector<std::uint8_t> header;
  char letter = 'A';
  std::vector<std::unique_ptr<VolumeRecord>> volumes;

  // A data block of this partition: not a marker, inside [3, size).
  bool validBlock(std::uint32_t b) const noexcept;
  // The allocation table's entry for block b (0xFFFF past the table).
  std::uint16_t next(std::uint32_t b) const noexcept;
};

class Disk : public Import::FileCacheSoundItem {
public:
  // Reads the partition table and the volume directories. std::invalid_argument "No blocks",
  // "Invalid format in partition A", "Not a supported AKAI image"; the stream failure "eof".
  explicit Disk(const std::string& fileName);
  // The shared disk of the image the URL names (a file URL's local path, else its path); null
  // when the image is open as another kind of container.
  static std::shared_ptr<Disk> find(const KVLib::URL& url);
  // Whether bytes at the start of an image (after any zero padding) hold an Akai partition
  // header, for telling images of several formats apart by content.
  static bool recognise(const std::string& fileName);

  const std::vector<std::unique_ptr<PartitionRecord>>& partitions() const noexcept { return m_partitions; }
  std::uint64_t startOffset() const noexcept { return m_start; }
  std::uint32_t imageBlocks() const noexcept { return m_blocks; }

  // Builds the volume's records and file list once; thread-safe.
  void scanFiles(VolumeRecord& volume);
  // Up to byteCount bytes of the file whose chain starts at firstBlock; the rest of the buffer
  // stays as it was (callers pass it zeroed). Answers the bytes delivered.
  std::size_t readFile(const PartitionRecord& partition, std::uint32_t firstBlock, std::size_t byteCount,
                       std::uint8_t* buffer) const;
  // Whole blocks of a partition at their image position; answers the bytes read.
  std::size_t readBlocks(const PartitionRecord& partition, std::uint32_t block, std::uint32_t count,
                         std::uint8_t* buffer) const;

private:
  mutable KVLib::FS::File m_file;
  std::uint64_t m_start = 0;
  std::uint32_t m_blocks = 0;
  std::vector<std::unique_ptr<PartitionRecord>> m_partitions;
  std::mutex m_scan;
};

} // namespace OM::AkaiDisk

// A read-only view of an E-mu Emulator III / IIIX / ESI-32 hard-disk image ("EMU3"): its
// directories, the bank files each lists, every bank file's header with its preset and sample
// tables, and the bytes of any part of a file through the cluster chains. One object per image
// file, shared through the import cache.
//
// Every byte is outside input: the cluster size is checked, the areas and the cluster list are
// sized only within the image, chains are followed only through clusters the list holds, and
// positions are 64-bit. Reads are positional and the header cache is built under the disk's
// lock, so several loads can share the image at once.
#pragma once

#include <om/import/cache.h>

#include <kvplug/sounditem.h>
#include <kvplug/wave/stream.h>

#include <kvlib/fs/file.h>
#include <kvlib/url/url.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace OM::EmuDisk {

constexpr std::uint32_t blockSize = 512;
constexpr std::uint16_t endOfChain = 0x7FFF;

// A 16-byte name with trailing spaces and zero bytes removed.
std::string nameText(const std::uint8_t* field);

struct DirectoryEntry {
  std::array<std::uint8_t, 32> bytes{};
  std::string name() const { return nameText(bytes.data()); }
  std::uint8_t type() const noexcept { return bytes[17]; }
  std::uint16_t block(int slot) const noexcept;  // slot 0..6; 0xFFFF unused
  bool inUse() const noexcept { return (type() == 0x40 || type() == 0x80) && block(0) != 0; }
};

struct FileEntry {
  std::array<std::uint8_t, 32> bytes{};
  std::string name() const { return nameText(bytes.data()); }
  std::uint16_t firstCluster() const noexcept { return std::uint16_t(bytes[18] | bytes[19] << 8); }
  std::uint16_t clusters() const noexcept { return std::uint16_t(bytes[20] | bytes[21] << 8); }
  std::uint16_t blocks() const noexcept { return std::uint16_t(bytes[22] | bytes[23] << 8); }
  std::uint16_t extraBytes() const noexcept { return std::uint16_t(bytes[24] | bytes[25] << 8); }
  std::uint8_t type() const noexcept { return bytes[26]; }
  bool inUse() const noexcept {
    return bytes[17] <= 112 && clusters() != 0 && (type() == 0x80 || type() == 0x81 || type() == 0x83);
  }
  bool isBank() const noexcept { return type() == 0x81 || type() == 0x83; }
};

class Disk;

class BankHeader {
public:
  BankHeader(Disk& disk, const FileEntry& file, const std::array<std::uint8_t, 108>& bytes)
      : m_disk(disk), m_file(file), m_bytes(bytes) {}
  // 0 Emulator III, 1 Emulator IIIX, 2 ESI-32; std::invalid_argument "Unsupported format".
  int format() const;
  std::string name() const { return nameText(m_bytes.data() + 16); }
  const std::array<std::uint8_t, 108>& bytes() const noexcept { return m_bytes; }
  const FileEntry& file() const noexcept { return m_file; }
  // Read on first request and kept; trimmed as the bank layout says.
  const std::vector<std::uint32_t>& presetTable();
  const std::vector<std::uint32_t>& sampleTable();

  struct Layout {
    std::uint32_t presetPosition, presetEntries, samplePosition, sampleEntries;
    std::int64_t presetBase, sampleBase;
  };
  Layout layout() const;

private:
  Disk& m_disk;
  FileEntry m_file;
  std::array<std::uint8_t, 108> m_bytes;
  std::optional<std::vector<std::uint32_t>> m_presets, m_samples;
};

class Disk : public Import::FileCacheSoundItem {
public:
  // std::invalid_argument "Not am EMU3 file system", "Unsupported cluster size"; the stream
  // failure "eof" for an image shorter than its header or cluster list.
  explicit Disk(const std::string& fileName);
  static std::shared_ptr<Disk> find(const KVLib::URL& url);
  // Whether the image holds "EMU3" at its start offset.
  static bool recognise(const std::string& fileName);

  const std::vector<DirectoryEntry>& directories() const noexcept { return m_directories; }
  const std::vector<FileEntry>& files() const noexcept { return m_files; }
  // The files a directory lists, by index into files().
  std::vector<std::size_t> filesOf(const DirectoryEntry& directory) const;

  std::uint64_t startOffset() const noexcept { return m_start; }
  std::uint64_t clusterBytes() const noexcept { return std::uint64_t(m_blocksPerCluster) * blockSize; }
  std::uint64_t fileSize(const FileEntry& f) const noexcept;
  // The image position of byte offset of the chain; std::runtime_error "Bad offset" when the
  // chain ends first or names cluster 0.
  std::uint64_t filePosition(std::uint16_t firstCluster, std::uint64_t offset) const;
  // Where length bytes of the chain from offset lie in the image, adjacent pieces joined (one
  // span for data in consecutive clusters); std::runtime_error "Bad offset" when the chain ends
  // first.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans(std::uint16_t firstCluster, std::uint64_t offset,
                                                             std::uint64_t length) const;
  // Copies up to length bytes of the file from offset; answers the bytes copied.
  std::uint64_t read(const FileEntry& f, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length) const;
  // The file's cached header record, read on first request.
  BankHeader& bankHeader(const FileEntry& f);

  std::mutex& mutex() noexcept { return m_mutex; }

private:
  std::uint16_t nextCluster(std::uint16_t c) const;
  std::uint64_t clusterPosition(std::uint16_t c) const;

  mutable KVLib::FS::File m_file;
  std::uint64_t m_start = 0;
  std::uint32_t m_directoryBlock = 0, m_fileBlock = 0, m_dataBlock = 0;
  std::uint32_t m_blocksPerCluster = 64;
  std::vector<std::uint16_t> m_clusters;
  std::vector<DirectoryEntry> m_directories;
  std::vector<FileEntry> m_files;
  std::map<std::uint16_t, std::unique_ptr<BankHeader>> m_headers;
  std::mutex m_mutex;
};

} // namespace OM::EmuDisk

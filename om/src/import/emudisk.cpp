/*
 * Reads sampler disk images that carry the "EMU3" magic, and the banks stored in them. Disk::find
 * gets a Disk for an image path through the cache; the constructor decodes the header, then loads
 * the cluster list, directories and file entries into memory. File data is reached by following
 * the cluster list from an entry's first cluster, and the resulting positions count from the start
 * of the image file, so they include m_start. Bank headers and their preset and sample tables are
 * loaded on first request under a lock and then kept.
 */
#include <om/import/emudisk.h>

#include <algorithm>
#include <cstring>
#include <ios>
#include <stdexcept>
#include <system_error>

namespace OM::EmuDisk {

namespace {

// Little-endian, built byte by byte so that host byte order and alignment do not matter: 01 02 00
// 00 gives 513.
std::uint32_t u32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

[[noreturn]] void eof() { throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream)); }

// Skips leading zeros two bytes at a time, so a first nonzero byte at offset 513 gives 512. If
// nothing but zeros is found, the offset where reading ended is returned; a single zero byte left
// over from a read throws.
std::uint64_t findStart(KVLib::FS::File& f, std::int64_t size) {
  std::uint64_t s = 0;
  std::uint8_t buf[65536];
  while (std::int64_t(s) < size) {
    const std::size_t got = f.readAt(std::int64_t(s), buf, sizeof buf);
    if (got == 0) break;
    std::size_t i = 0;
    for (; i + 1 < got; i += 2)
      if (buf[i] || buf[i + 1]) return s + i;
    if (i < got) eof();
    s += i;
  }
  return s;
}

// Each text has 15 characters, and its terminating zero is the sixteenth byte compared by
// format(). The index becomes the format number; layout() gives 1 and 2 the same values.
constexpr const char* kSignatures[3] = {"EMULATOR THREE ", "EMULATOR 3X    ", "EMU SI-32 v3   "};

} // namespace

// The field must have 16 readable bytes. Padding is cut from the end only, so inner spaces stay,
// and a field of pure padding gives an empty string.
std::string nameText(const std::uint8_t* field) {
  std::size_t n = 16;
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == 0)) --n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// Slots 0 to 6 cover bytes 18 to 31 of the 32-byte entry. The slot is not checked here, so callers
// must keep to that range.
std::uint16_t DirectoryEntry::block(int slot) const noexcept {
  const std::size_t at = 18 + 2 * std::size_t(slot);
  return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

int BankHeader::format() const {
  for (int f = 0; f < 3; ++f)
    if (std::memcmp(m_bytes.data(), kSignatures[f], 16) == 0) return f;  // the zero byte included
  throw std::invalid_argument("Unsupported format");
}

BankHeader::Layout BankHeader::layout() const {
  return format() == 0 ? Layout{108, 101, 516, 99, -106420, -106419} : Layout{6090, 257, 7122, 999, 11122, 11123};
}

// The reference outlives the lock because a table, once stored, is not rebuilt. An unknown
// signature throws from layout() before anything is stored.
const std::vector<std::uint32_t>& BankHeader::presetTable() {
  std::lock_guard lock(m_disk.mutex());
  if (!m_presets) {
    const Layout l = layout();
    // Zero-filled, so entries that a short read does not reach come out as 0.
    std::vector<std::uint8_t> raw(std::size_t(l.presetEntries) * 4, 0);
    m_disk.read(m_file, l.presetPosition, raw.data(), raw.size());
    std::vector<std::uint32_t> t(l.presetEntries);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = u32(raw.data() + 4 * i);
    // Trailing copies of the last value go, but one.
    const std::uint32_t v = t.back();
    // For 5, 9, 12, 12, 12 the scan stops at k = 1 and keeps three entries: 5, 9, 12. If all
    // values are equal, nothing is cut.
    for (std::size_t k = t.size() - 1; k-- > 0;)
      if (t[k] != v) {
        t.resize(k + 2);
        break;
      }
    m_presets = std::move(t);
  }
  return *m_presets;
}

// Only zeros at the end are dropped; those in between stay, so later entries keep their index. The
// result can be empty.
const std::vector<std::uint32_t>& BankHeader::sampleTable() {
  std::lock_guard lock(m_disk.mutex());
  if (!m_samples) {
    const Layout l = layout();
    std::vector<std::uint8_t> raw(std::size_t(l.sampleEntries) * 4, 0);
    m_disk.read(m_file, l.samplePosition, raw.data(), raw.size());
    std::vector<std::uint32_t> t(l.sampleEntries);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = u32(raw.data() + 4 * i);
    while (!t.empty() && t.back() == 0) t.pop_back();
    m_samples = std::move(t);
  }
  return *m_samples;
}

std::shared_ptr<Disk> Disk::find(const KVLib::URL& url) {
  // Every item URL of one image shares the image file's entry.
  const std::string name = url.scheme() == "file" ? url.localPath() : KVLib::URL::unescape(url.path());
  auto entry = Import::Cache::lookup(KVLib::URL::fromPath(name), [&](const KVLib::URL&) -> std::shared_ptr<Import::Cache::Entry> {
    return std::make_shared<Disk>(name);
  });
  // Null if the cache holds an entry of another type for this path.
  return std::dynamic_pointer_cast<Disk>(entry);
}

// Tests the magic alone, so the constructor can still reject an image accepted here.
bool Disk::recognise(const std::string& fileName) {
  try {
    KVLib::FS::File f = KVLib::FS::File::open(fileName, KVLib::FS::File::Read);
    const std::uint64_t s = findStart(f, f.size());
    char magic[4];
    return f.readAt(std::int64_t(s), magic, 4) == 4 && std::memcmp(magic, "EMU3", 4) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

Disk::Disk(const std::string& fileName)
    : Import::FileCacheSoundItem(fileName), m_file(KVLib::FS::File::open(fileName, KVLib::FS::File::Read)) {
  // The URL splits itself on first use: done here, before loads on other threads read it.
  (void)url().path();
  const std::uint64_t size = std::uint64_t(m_file.size());
  m_start = findStart(m_file, std::int64_t(size));
  std::uint8_t h[41];
  const std::size_t got = m_file.readAt(std::int64_t(m_start), h, sizeof h);
  if (got < 4 || std::memcmp(h, "EMU3", 4) != 0) throw std::invalid_argument("Not am EMU3 file system");
  if (got < sizeof h) eof();
  m_directoryBlock = u32(h + 8);
  const std::uint32_t directoryBlocks = u32(h + 12);
  m_fileBlock = u32(h + 16);
  const std::uint32_t fileBlocks = u32(h + 20);
  const std::uint32_t clusterListBlock = u32(h + 24);
  m_dataBlock = u32(h + 32);
  const std::uint32_t clusterCount = u32(h + 36);
  const std::uint8_t e = h[40];
  // 2^(e+15) bytes: beyond e = 10 no image of this kind is that large, and the arithmetic overflows.
  if (e > 10) throw std::invalid_argument("Unsupported cluster size");
  // With e = 0 this is 64 blocks of 512 bytes, or 32768 bytes per cluster.
  m_blocksPerCluster = 1u << (e + 6);

  auto blockPosition = [&](std::uint32_t b) { return m_start + std::uint64_t(b) * blockSize; };
  // The cluster list must lie inside the image.
  const std::uint64_t listAt = blockPosition(clusterListBlock);
  // The first test keeps size - listAt from wrapping. Together they also bound the allocation
  // below by the image size.
  if (listAt > size || std::uint64_t(clusterCount) * 2 > size - listAt) eof();
  std::vector<std::uint8_t> raw(std::size_t(clusterCount) * 2);
  m_file.readAt(std::int64_t(listAt), raw.data(), raw.size());
  m_clusters.resize(clusterCount);
  for (std::size_t i = 0; i < m_clusters.size(); ++i) m_clusters[i] = std::uint16_t(raw[2 * i] | raw[2 * i + 1] << 8);

  // The areas are read whole, but never beyond the image; what is not there stays zero.
  auto readArea = [&](std::uint32_t first, std::uint32_t blocks, auto& list) {
    const std::uint64_t at = blockPosition(first);
    const std::uint64_t avail = at < size ? size - at : 0;
    // Rounding up to a whole block keeps the entries of a cut last block: 700 available bytes
    // allow 1024, which is 32 entries.
    const std::uint64_t bytes = std::min<std::uint64_t>(std::uint64_t(blocks) * blockSize, (avail + blockSize - 1) / blockSize * blockSize);
    list.resize(std::size_t(bytes / 32));
    std::vector<std::uint8_t> area(std::size_t(bytes), 0);
    if (bytes) m_file.readAt(std::int64_t(at), area.data(), area.size());
    for (std::size_t i = 0; i < list.size(); ++i) std::memcpy(list[i].bytes.data(), area.data() + 32 * i, 32);
    while (!list.empty() && !list.back().inUse()) list.pop_back();
  };
  readArea(m_directoryBlock, directoryBlocks, m_directories);
  readArea(m_fileBlock, fileBlocks, m_files);
}

// An entry's index in m_files follows from its block, 16 entries to a block: with m_fileBlock 10,
// block 12 covers indices 32 to 47. This works because loading trims unused entries only at the
// end of the list.
std::vector<std::size_t> Disk::filesOf(const DirectoryEntry& directory) const {
  std::vector<std::size_t> out;
  for (int slot = 0; slot < 7; ++slot) {
    const std::uint16_t b = directory.block(slot);
    // Blocks below m_fileBlock must be skipped, or the unsigned subtraction would wrap.
    if (b == 0xFFFF || b < m_fileBlock) continue;
    const std::uint64_t first = std::uint64_t(b - m_fileBlock) * 16;
    for (std::uint64_t i = first; i < first + 16 && i < m_files.size(); ++i)
      if (m_files[std::size_t(i)].inUse()) out.push_back(std::size_t(i));
  }
  return out;
}

// Computed from the entry alone, without walking the chain. With 64 blocks per cluster, 2
// clusters, 3 blocks and 100 extra bytes give 131 * 512 + 100 = 67172.
std::uint64_t Disk::fileSize(const FileEntry& f) const noexcept {
  return (std::uint64_t(f.clusters()) * m_blocksPerCluster + f.blocks()) * blockSize + f.extraBytes();
}

// The list is indexed by the cluster number itself; a number beyond it throws std::out_of_range.
std::uint16_t Disk::nextCluster(std::uint16_t c) const { return m_clusters.at(c); }

// Clusters count from 1, so cluster 1 begins at m_dataBlock. With m_dataBlock 100 and 64 blocks
// per cluster, cluster 3 begins at block 228.
std::uint64_t Disk::clusterPosition(std::uint16_t c) const {
  // Cluster 0 would lie below the data area.
  if (c == 0 || c == endOfChain) throw std::runtime_error("Bad offset");
  return m_start + (std::uint64_t(m_dataBlock) + std::uint64_t(c - 1) * m_blocksPerCluster) * blockSize;
}

// With 32768-byte clusters, offset 70000 takes two steps along the chain and leaves 4464. An
// offset exactly at the end of the chain throws in clusterPosition.
std::uint64_t Disk::filePosition(std::uint16_t firstCluster, std::uint64_t offset) const {
  std::uint16_t k = firstCluster;
  const std::uint64_t cluster = clusterBytes();
  // No chain without a loop is longer than the list: a longer walk is a damaged chain.
  if (offset / cluster > m_clusters.size()) throw std::runtime_error("Bad offset");
  while (offset >= cluster) {
    if (k == endOfChain) throw std::runtime_error("Bad offset");
    k = nextCluster(k);
    offset -= cluster;
  }
  return clusterPosition(k) + offset;
}

// Gives (position, length) pairs, joining clusters that lie side by side. For chain 5, 6, 9 with
// 32768-byte clusters, offset 1000 and length 70000 give 64536 bytes from cluster 5 on and 5464 in
// cluster 9. A chain too short for the length throws, unlike in read().
std::vector<std::pair<std::uint64_t, std::uint64_t>> Disk::spans(std::uint16_t firstCluster, std::uint64_t offset,
                                                                 std::uint64_t length) const {
  const std::uint64_t cluster = clusterBytes();
  std::uint16_t k = firstCluster;
  if (offset / cluster > m_clusters.size() || length / cluster > m_clusters.size()) throw std::runtime_error("Bad offset");
  while (offset >= cluster) {
    if (k == endOfChain) throw std::runtime_error("Bad offset");
    k = nextCluster(k);
    offset -= cluster;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  while (length > 0) {
    const std::uint64_t piece = std::min(cluster - offset, length);
    const std::uint64_t at = clusterPosition(k) + offset;
    if (!out.empty() && out.back().first + out.back().second == at) out.back().second += piece;
    else out.emplace_back(at, piece);
    length -= piece;
    offset = 0;
    // The successor is looked up only while bytes remain, so a range may end in the last cluster.
    if (length > 0) k = nextCluster(k);
  }
  return out;
}

// Returns the number of bytes read, which callers must compare with length: a chain or image that
// ends early gives a short count. A chain that ends before offset is reached throws instead. The
// size in the entry is not consulted.
std::uint64_t Disk::read(const FileEntry& f, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length) const {
  const std::uint64_t cluster = clusterBytes();
  std::uint16_t k = f.firstCluster();
  if (offset / cluster > m_clusters.size()) throw std::runtime_error("Bad offset");
  while (offset >= cluster) {
    if (k == endOfChain) throw std::runtime_error("Bad offset");
    k = nextCluster(k);
    offset -= cluster;
  }
  std::uint64_t done = 0;
  while (done < length) {
    if (k == endOfChain) break;
    const std::uint64_t piece = std::min(cluster - offset, length - done);
    const std::uint64_t got = m_file.readAt(std::int64_t(clusterPosition(k) + offset), buffer + done, std::size_t(piece));
    done += got;
    if (got < piece) break;
    offset = 0;
    k = nextCluster(k);
  }
  return done;
}

// Headers are keyed by first cluster, so entries that share one share the header. The map holds
// pointers, so returned references survive later insertions.
BankHeader& Disk::bankHeader(const FileEntry& f) {
  std::lock_guard lock(m_mutex);
  auto it = m_headers.find(f.firstCluster());
  if (it != m_headers.end()) return *it->second;
  std::array<std::uint8_t, 108> bytes{};
  // Done before the map slot is created, so a bad first cluster throws without leaving an empty
  // slot behind.
  m_file.readAt(std::int64_t(clusterPosition(f.firstCluster())), bytes.data(), bytes.size());
  auto& slot = m_headers[f.firstCluster()];
  slot = std::make_unique<BankHeader>(*this, f, bytes);
  return *slot;
}

} // namespace OM::EmuDisk

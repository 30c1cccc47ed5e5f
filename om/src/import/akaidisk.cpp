/*
 * Reads a raw AKAI disk image: finds where the data begins, walks the partitions laid end to end,
 * and collects the volumes and files in each. The Disk constructor loads the partition headers and
 * volume directories up front, while scanFiles fills in one volume's file list on request, under a
 * lock. File content is reached through the block chain in the partition header, which next looks
 * up, validBlock checks and readFile follows. Block numbers are relative to their partition, so
 * reads add both m_start and firstBlock.
 */
#include <om/import/akaidisk.h>

#include <algorithm>
#include <cstring>
#include <ios>
#include <stdexcept>
#include <system_error>

namespace OM::AkaiDisk {

namespace {

// Little-endian, built byte by byte so that neither host byte order nor alignment matters: 34 12
// gives 0x1234.
std::uint16_t u16(const std::uint8_t* p) noexcept { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool marker(std::uint32_t v) noexcept { return v == 0 || v == 0x4000 || v == 0x8000 || v == 0xC000 || v == 0xFFFF; }

// The 98 tag words and the check sum over them and the size.
bool headerValid(const std::uint8_t* h) {
  // The size word is part of the sum, so a changed size fails the check even with intact tags.
  std::uint32_t sum = u16(h);
  for (std::uint32_t k = 0; k < 98; ++k) {
    const std::uint16_t w = u16(h + 2 + 2 * k);
    // Tags wrap at 16 bits: k = 20 gives 66660, stored as 1124.
    if (w != std::uint16_t(k * 3333)) return false;
    sum += w;
  }
  return u32(h + 198) == sum;
}

bool diskTagsPresent(const std::uint8_t* h) {
  for (std::uint32_t k = 0; k < 128; ++k)
    if (u16(h + 17408 + 2 * k) != std::uint16_t(k * 9999)) return false;
  return true;
}

// The offset of the first non-zero 16-bit word.
std::uint64_t findStart(KVLib::FS::File& f, std::int64_t size) {
  // Returns the image size if every word is zero; the constructor then counts no blocks and
  // throws.
  std::uint64_t s = 0;
  std::uint8_t buf[65536];
  while (std::int64_t(s) < size) {
    const std::size_t got = f.readAt(std::int64_t(s), buf, sizeof buf);
    if (got == 0) break;
    std::size_t i = 0;
    for (; i + 1 < got; i += 2)
      if (buf[i] || buf[i + 1]) return s + i;
    if (i < got) {
      // An odd byte at the end of what was read: the word's second byte may follow.
      if (std::int64_t(s + got) >= size) throw std::ios_base::failure("eof", std::make_error_code(std::io_errc::stream));
    }
    // i is even here, so a leftover odd byte is read again as the first half of the next word.
    // After 4097 bytes the scan resumes at 4096.
    s += i;
  }
  return s;
}

} // namespace

// Trailing blanks (code 10) are cut before conversion, so 11 12 10 10 becomes "AB" and an
// all-blank name becomes empty. Codes above 39 turn into dots.
std::string akaiToAscii(const std::uint8_t* codes, std::size_t n) {
  while (n > 0 && codes[n - 1] == 10) --n;
  std::string out(n, '.');
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = codes[i];
    out[i] = c <= 9 ? char('0' + c) : c == 10 ? ' ' : c <= 36 ? char('A' + c - 11) : c == 37 ? '#' : c == 38 ? '+' : c == 39 ? '-' : '.';
  }
  return out;
}

VolumeRecord::Entry VolumeRecord::entry(std::uint32_t i) const {
  if (i >= entries) throw std::out_of_range("Akai directory entry out of range");
  return Entry{directory.data() + std::size_t(i) * 24};
}

// The first three blocks of a partition never count as file or directory blocks, and the upper
// bound keeps a damaged chain from leaving the partition.
bool PartitionRecord::validBlock(std::uint32_t b) const noexcept { return !marker(b) && b >= 3 && b < size; }

// The chain table starts right after the 100 volume slots of 16 bytes (202 + 1600 = 1802) and ends
// at 17408. A lookup outside it yields 0xFFFF, which validBlock rejects, so the chain simply ends.
std::uint16_t PartitionRecord::next(std::uint32_t b) const noexcept {
  const std::size_t at = 1802 + std::size_t(b) * 2;
  return at + 2 <= 17408 && at + 2 <= header.size() ? u16(header.data() + at) : std::uint16_t(0xFFFF);
}

std::shared_ptr<Disk> Disk::find(const KVLib::URL& url) {
  // Every item URL of one image shares the image file's entry.
  const std::string name = url.scheme() == "file" ? url.localPath() : KVLib::URL::unescape(url.path());
  auto entry = Import::Cache::lookup(KVLib::URL::fromPath(name), [&](const KVLib::URL&) -> std::shared_ptr<Import::Cache::Entry> {
    return std::make_shared<Disk>(name);
  });
  // Null if the cached entry for this path is of another type.
  return std::dynamic_pointer_cast<Disk>(entry);
}

// Checks only the first header, and any exception counts as "no". The constructor can still throw
// after a true result, for instance when partition A declares a size of zero.
bool Disk::recognise(const std::string& fileName) {
  try {
    KVLib::FS::File f = KVLib::FS::File::open(fileName, KVLib::FS::File::Read);
    const std::int64_t size = f.size();
    const std::uint64_t s = findStart(f, size);
    std::uint8_t h[202];
    return f.readAt(std::int64_t(s), h, sizeof h) == sizeof h && headerValid(h);
  } catch (const std::exception&) {
    return false;
  }
}

Disk::Disk(const std::string& fileName)
    : Import::FileCacheSoundItem(fileName), m_file(KVLib::FS::File::open(fileName, KVLib::FS::File::Read)) {
  // The URL splits itself on first use: done here, before loads on other threads read it.
  (void)url().path();
  const std::int64_t size = m_file.size();
  m_start = findStart(m_file, size);
  // The min keeps the unsigned subtraction from wrapping when the start lies past the end. A
  // partial block at the end is not counted.
  const std::uint64_t blocks = (std::uint64_t(size) - std::min<std::uint64_t>(m_start, std::uint64_t(size))) / blockSize;
  if (blocks == 0) throw std::invalid_argument("No blocks");
  // The layout addresses at most 18 partitions of 7680 blocks; a larger image is read as far
  // as that reaches.
  m_blocks = std::uint32_t(std::min<std::uint64_t>(blocks, 0xFFFFFFFFu));

  // v is the first block of the partition being read; each one begins where the previous ended.
  std::uint32_t limit = 18, v = 0;
  for (std::uint32_t i = 0; i < limit; ++i) {
    if (v >= m_blocks) break;
    std::vector<std::uint8_t> header(headerBytes);
    if (m_file.readAt(std::int64_t(m_start + std::uint64_t(v) * blockSize), header.data(), headerBytes) != headerBytes)
      break;
    // Only a bad first header rejects the image; a later one just ends the list, keeping the
    // partitions found so far.
    if (!headerValid(header.data())) {
      if (i == 0) throw std::invalid_argument("Invalid format in partition A");
      break;
    }
    const std::uint32_t declared = u16(header.data());
    if (declared == 0) break;
    // The partition count is used only if partition A carries the disk tags; a count of 0 or above
    // 18 falls back to 18.
    if (i == 0 && diskTagsPresent(header.data())) {
      const std::uint8_t count = header[17664];
      limit = count == 0 || count > 18 ? 18 : count;
    }
    auto p = std::make_unique<PartitionRecord>();
    p->disk = this;
    p->index = i;
    p->letter = char('A' + i);
    p->firstBlock = v;
    // A truncated image shortens its last partition: 7680 declared with 2000 blocks left gives
    // 2000, so validBlock refuses blocks beyond the image.
    p->size = std::min({declared, maxPartitionBlocks, m_blocks - v});
    p->header = std::move(header);
    v += p->size;
    // Volumes keep a raw pointer to their partition, so the record must stay at one address while
    // the list grows; the unique_ptr ensures that.
    m_partitions.push_back(std::move(p));
  }
  if (m_partitions.empty()) throw std::invalid_argument("Not a supported AKAI image");

  for (auto& p : m_partitions) {
    for (std::uint32_t j = 0; j < 100; ++j) {
      const std::uint8_t* e = p->header.data() + 202 + 16 * j;
      const std::uint8_t type = e[12];
      if (type != 1 && type != 3 && type != 7) continue;
      auto vol = std::make_unique<VolumeRecord>();
      vol->partition = p.get();
      vol->index = j;
      vol->name = akaiToAscii(e, 12);
      if (vol->name.empty()) vol->name = "Volume " + std::to_string(j + 1);
      const std::uint32_t d = u16(e + 14);
      if (!p->validBlock(d)) continue;
      vol->directoryBlocks[0] = d;
      vol->type = type;
      vol->entries = 126;
      // Types 3 and 7 continue their directory in a second block, found through the chain. Without
      // a valid one the volume is treated as type 1 with 126 entries.
      if (type != 1) {
        const std::uint32_t second = p->next(d);
        if (p->validBlock(second)) {
          vol->directoryBlocks[1] = second;
          vol->entries = 510;
        } else {
          vol->type = 1;
        }
      }
      const std::uint32_t count = vol->entries == 510 ? 2 : 1;
      for (std::uint32_t b = 0; b < count; ++b)
        if (readBlocks(*p, vol->directoryBlocks[b], 1, vol->directory.data() + std::size_t(b) * blockSize) != blockSize)
          break;
      p->volumes.push_back(std::move(vol));
    }
  }
}

// Reads consecutive blocks without consulting the chain. The block number is not checked here, so
// callers validate it first.
std::size_t Disk::readBlocks(const PartitionRecord& partition, std::uint32_t block, std::uint32_t count,
                             std::uint8_t* buffer) const {
  const std::uint64_t at = m_start + (std::uint64_t(partition.firstBlock) + block) * blockSize;
  return m_file.readAt(std::int64_t(at), buffer, std::size_t(count) * blockSize);
}

// Returns the bytes actually read, which is less than byteCount if the chain ends early or a read
// falls short.
std::size_t Disk::readFile(const PartitionRecord& partition, std::uint32_t firstBlock, std::size_t byteCount,
                           std::uint8_t* buffer) const {
  std::size_t done = 0;
  std::uint32_t block = firstBlock;
  // A chain that loops would never end: no file has more blocks than its partition.
  std::uint32_t steps = 0;
  while (done < byteCount && partition.validBlock(block) && steps < partition.size) {
    // A run of consecutive blocks in one request.
    std::uint32_t run = 1;
    std::uint32_t last = block;
    // For a four-block file chained 5, 6, 7, 20, the first request covers 5 to 7 and the second
    // reads 20.
    while (done + std::size_t(run) * blockSize < byteCount && partition.next(last) == last + 1 &&
           partition.validBlock(last + 1) && steps + run < partition.size) {
      ++last;
      ++run;
    }
    const std::size_t want = std::min(byteCount - done, std::size_t(run) * blockSize);
    const std::uint64_t at = m_start + (std::uint64_t(partition.firstBlock) + block) * blockSize;
    const std::size_t got = m_file.readAt(std::int64_t(at), buffer + done, want);
    done += got;
    steps += run;
    if (got < want) break;
    block = partition.next(last);
  }
  return done;
}

void Disk::scanFiles(VolumeRecord& volume) {
  std::lock_guard lock(m_scan);
  if (volume.scanned) return;
  const std::uint32_t R = volume.recordSize();
  auto isProgram = [](std::uint8_t t) { return t == 0x70 || t == 0xF0; };
  auto isSample = [](std::uint8_t t) { return t == 0x73 || t == 0xF3; };
  // The first pass finds where the list ends: type 0 entries are skipped, but any other unknown
  // type stops it. limit is one past the last usable entry.
  std::uint32_t limit = 0;
  std::size_t expected = 0;
  for (std::uint32_t i = 0; i < volume.entries; ++i) {
    const auto e = volume.entry(i);
    if (e.type() == 0) continue;
    if (isProgram(e.type())) expected += e.size() / R;
    else if (isSample(e.type())) expected += 1;
    else break;
    limit = i + 1;
  }
  volume.headers.reserve(expected);
  volume.files.reserve(limit);
  const PartitionRecord& part = *volume.partition;
  for (std::uint32_t i = 0; i < limit; ++i) {
    const auto e = volume.entry(i);
    const std::uint8_t t = e.type();
    if (!isProgram(t) && !isSample(t)) continue;
    // A program file can hold several records and is read whole; for a sample only the leading
    // header is needed.
    const std::size_t bytes = isProgram(t) ? e.size() : R;
    std::vector<std::uint8_t> data(bytes, 0);
    const std::size_t got = readFile(part, e.firstBlock(), bytes, data.data());
    (void)got;  // short reads leave zeros
    // Index in volume.headers of this file's first record.
    const std::uint32_t first = std::uint32_t(volume.headers.size());
    if (isProgram(t)) {
      // The record length follows the file type, while the count comes from the volume's record
      // size.
      const std::size_t stride = t == 0x70 ? 150 : 192;
      const std::size_t count = e.size() / R;
      for (std::size_t k = 0; k < count; ++k) {
        // Records beyond the bytes of the file are dropped.
        if ((k + 1) * stride > data.size()) break;
        HeaderRecord r;
        std::memcpy(r.bytes.data(), data.data() + k * stride, stride);
        volume.headers.push_back(r);
      }
      volume.files.push_back({i, first, 0, 0});
      continue;
    }
    HeaderRecord r;
    std::memcpy(r.bytes.data(), data.data(), std::min<std::size_t>(150, data.size()));
    // "-R" after a previous "-L" of the same type and the same stem makes a stereo pair.
    std::size_t n = 12;
    while (n > 0 && r.bytes[3 + n - 1] == 10) --n;
    bool paired = false;
    // Codes 39 and 28 are "-" and "R"; n > 1 keeps the index inside the name.
    if (!volume.files.empty() && n > 1 && r.bytes[3 + n - 2] == 39 && r.bytes[3 + n - 1] == 28) {
      FileListEntry& prev = volume.files.back();
      const auto pe = volume.entry(prev.directoryIndex);
      std::size_t k = 12;
      while (k > 0 && pe.bytes[k - 1] == 10) --k;
      // Code 22 is "L". For "PIANO-L" and "PIANO-R" both lengths are 7 and the first 6 codes must
      // match. Only the directly preceding list entry is considered, and it can take one partner.
      if (pe.type() == t && !prev.stereo && k == n && pe.bytes[k - 1] == 22 &&
          std::memcmp(pe.bytes, r.bytes.data() + 3, n - 1) == 0) {
        prev.stereo = 1;
        prev.rightIndex = i;
        paired = true;
      }
    }
    // The right half adds a header but no list entry; its header directly follows that of the
    // left.
    volume.headers.push_back(r);
    if (!paired) volume.files.push_back({i, first, 0, 0});
  }
  // Set last, so an exception during the scan does not mark the volume as done.
  volume.scanned = true;
}

} // namespace OM::AkaiDisk

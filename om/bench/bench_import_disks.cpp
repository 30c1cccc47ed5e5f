// Opening disk images: a 1 GB Akai image (sparse: 18 partitions of 7680 blocks, one S3000 volume
// of 500 samples), listing that volume, and an E-mu image of 100 banks with their headers.
#include <om/import/akaidisk.h>
#include <om/import/emudisk.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Stores the low byte first and drops anything above 16 bits; 7680 (0x1E00) becomes 00 1E. There
// is no bounds check, so the caller must have sized b to hold at + 1.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
// Low half first, so the four bytes end up in little-endian order like those of put16.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, v >> 16);
}

// mkdtemp writes the final name over the X's, so the template has to be a writable array and not a
// literal. The benchmarks declare the Scratch before what they open in it, so the folder is
// removed last.
class Scratch {
public:
  Scratch() {
    char t[] = "/tmp/kv_diskbench_XXXXXX";
    dir = ::mkdtemp(t);
  }
  ~Scratch() { fs::remove_all(dir); }
  fs::path dir;
};

void writeAt(std::fstream& f, std::uint64_t at, const std::vector<std::uint8_t>& b) {
  f.seekp(std::streamoff(at));
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::string akaiImage(const fs::path& dir) {
  using namespace OM::AkaiDisk;
  const std::string file = (dir / "big.img").string();
  // The ull suffix makes the whole product 64-bit.
  const std::uint64_t size = 18ull * maxPartitionBlocks * blockSize;
  { std::ofstream(file, std::ios::binary); }
  // Needs an existing file, hence the empty stream before it. Growing the file this way leaves
  // zeros to be read wherever nothing is written later.
  fs::resize_file(file, size);
  // Opening with in as well as out keeps the size just set; out alone would truncate the file.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  for (std::uint32_t p = 0; p < 18; ++p) {
    std::vector<std::uint8_t> h(headerBytes, 0);
    put16(h, 0, maxPartitionBlocks);
    // The checksum covers the size word and the 98 words after it, and goes right behind them at 2
    // + 2 * 98 = 198. Words wrap at 16 bits (k = 20 stores 66660 - 65536 = 1124), and the sum adds
    // the wrapped value so that it agrees with the stored words.
    std::uint32_t sum = maxPartitionBlocks;
    for (std::uint32_t k = 0; k < 98; ++k) {
      put16(h, 2 + 2 * k, std::uint16_t(k * 3333));
      sum += std::uint16_t(k * 3333);
    }
    put32(h, 198, sum);
    if (p == 0) {
      // One S3000 volume: directory blocks 3 and 4, 500 samples of one block from block 5.
      std::memcpy(&h[202], "\x0B\x0C\x0D\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A", 12);
      h[202 + 12] = 3;
      put16(h, 202 + 14, 3);
      // The table at 1802 has two bytes per block; entry 3 holding 4 chains the second directory
      // block to the first.
      put16(h, 1802 + 2 * 3, 4);
      std::vector<std::uint8_t> dir(2 * blockSize, 0);
      // Entries are 24 bytes long. Entry 30 begins with 15 and 1 and starts at block 35; the last,
      // 499, starts at block 504.
      for (std::uint32_t i = 0; i < 500; ++i) {
        dir[24 * i] = std::uint8_t(11 + i % 26);
        dir[24 * i + 1] = std::uint8_t(i / 26 % 10);
        for (int c = 2; c < 12; ++c) dir[24 * i + std::size_t(c)] = 10;
        dir[24 * i + 16] = 0xF3;
        put16(dir, 24 * i + 17, 8000);
        put16(dir, 24 * i + 20, 5 + i);
        put16(h, 1802 + 2 * (5 + i), 0xC000);
      }
      // The offset has no partition base, which is right for partition 0 alone.
      writeAt(f, 3ull * blockSize, dir);
    }
    // Written after the branch above, which still fills in the volume entry and block table of h.
    writeAt(f, std::uint64_t(p) * maxPartitionBlocks * blockSize, h);
  }
  return file;
}

void BM_AkaiOpenGigabyteImage(benchmark::State& state) {
  Scratch s;
  const std::string file = akaiImage(s.dir);
  for (auto _ : state) {
    OM::AkaiDisk::Disk disk(file);
    benchmark::DoNotOptimize(disk.partitions().size());
  }
}
BENCHMARK(BM_AkaiOpenGigabyteImage)->Unit(benchmark::kMillisecond);

void BM_AkaiListVolume(benchmark::State& state) {
  Scratch s;
  const std::string file = akaiImage(s.dir);
  for (auto _ : state) {
    // The open is left out of the time, but a new Disk is needed in each iteration so that
    // scanFiles does not meet a volume it has already listed.
    state.PauseTiming();
    OM::AkaiDisk::Disk disk(file);
    auto& volume = *disk.partitions()[0]->volumes[0];
    state.ResumeTiming();
    disk.scanFiles(volume);
    benchmark::DoNotOptimize(volume.files.size());
  }
}
BENCHMARK(BM_AkaiListVolume)->Unit(benchmark::kMillisecond);

// The fixed layout limits the number of banks: seven blocks of 32-byte entries hold 7 * 16 = 112,
// so 100 fit.
std::string emuImage(const fs::path& dir, std::uint32_t banks) {
  // Header at block 0, cluster list at 1, directories at 2, file entries at 3 .. 9, data from
  // block 16 in clusters of 64 blocks; each bank one cluster.
  const std::uint32_t clusterBytes = 64 * 512;
  std::vector<std::uint8_t> img(16 * 512 + std::size_t(banks) * clusterBytes, 0);
  std::memcpy(img.data(), "EMU3", 4);
  // These are start and length pairs in blocks: directory at 2 for 1, file entries at 3 for 7,
  // cluster list at 1, then the data start. They must agree with the offsets used below.
  put32(img, 8, 2);
  put32(img, 12, 1);
  put32(img, 16, 3);
  put32(img, 20, 7);
  put32(img, 24, 1);
  put32(img, 32, 16);
  put32(img, 36, banks + 1);
  // One entry more than there are banks, because clusters are numbered from 1 and entry 0 belongs
  // to no bank.
  for (std::uint32_t c = 0; c <= banks; ++c) put16(img, 512 + 2 * c, 0x7FFF);
  std::memcpy(&img[2 * 512], "BANKS", 5);
  img[2 * 512 + 17] = 0x40;
  for (int slot = 0; slot < 7; ++slot) put16(img, 2 * 512 + 18 + 2 * std::size_t(slot), std::uint32_t(3 + slot));
  for (std::uint32_t b = 0; b < banks; ++b) {
    // Bank 99 lands at 1536 + 3168 = 4704, inside block 9, the last one the directory names.
    const std::size_t at = 3 * 512 + 32 * std::size_t(b);
    std::memcpy(&img[at], "BANK", 4);
    // Cluster b + 1 is the data at 16 * 512 + b * clusterBytes, so the number and the pointer
    // below must move together.
    put16(img, at + 18, b + 1);
    put16(img, at + 20, 1);
    img[at + 26] = 0x81;
    std::uint8_t* bank = &img[16 * 512 + std::size_t(b) * clusterBytes];
    std::memcpy(bank, "EMULATOR 3X    \0", 16);
  }
  const std::string file = (dir / "emu.img").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // Disk opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
  return file;
}

void BM_EmuOpenHundredBanks(benchmark::State& state) {
  Scratch s;
  const std::string file = emuImage(s.dir, 100);
  for (auto _ : state) {
    OM::EmuDisk::Disk disk(file);
    for (const auto& f : disk.files()) benchmark::DoNotOptimize(disk.bankHeader(f).presetTable().size());
  }
}
BENCHMARK(BM_EmuOpenHundredBanks)->Unit(benchmark::kMillisecond);

} // namespace

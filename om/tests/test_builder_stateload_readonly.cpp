// Host states read from read-only memory, as a host may hand them over: saved and damaged
// states with embedded waves load or fail with an error, and their bytes stay as they were.
#include "fuzzloop.h"

#include <om/model/bank.h>
#include <om/settings/settings.h>
#include <om/files/statechunk.h>

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <sys/mman.h>

namespace {

// Bytes in pages that only allow reading; any write through a stream over them crashes.
class ReadOnlyPages {
public:
  explicit ReadOnlyPages(const std::string& bytes) : m_size((bytes.size() + 4095) / 4096 * 4096 + 4096) {
    m_pages = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_pages == MAP_FAILED) throw std::runtime_error("mmap");
    std::memcpy(m_pages, bytes.data(), bytes.size());
    if (::mprotect(m_pages, m_size, PROT_READ) != 0) throw std::runtime_error("mprotect");
  }
  ~ReadOnlyPages() { ::munmap(m_pages, m_size); }
  ReadOnlyPages(const ReadOnlyPages&) = delete;
  ReadOnlyPages& operator=(const ReadOnlyPages&) = delete;
  const void* data() const { return m_pages; }

private:
  std::size_t m_size;
  void* m_pages;
};

} // namespace

TEST(StateLoadReadOnly, StatesWithEmbeddedWavesNeverWriteTheirInput) {
  ModelTest::Builder build;
  // The saved state with its waves embedded, without the fuzz entry's target byte.
  const std::string saved = FuzzLoop::savedStates(build).at(1).substr(1);
  const std::size_t wave = saved.find("WAVEfmt ");
  ASSERT_NE(wave, std::string::npos);
  const std::size_t samples = saved.find("data", wave);
  ASSERT_NE(samples, std::string::npos);
  const auto patched = [&](std::size_t at, std::string_view bytes) {
    std::string s = saved;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const struct {
    const char* what;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"as saved", saved, true},
      {"cut inside the wave's samples", saved.substr(0, samples + 40), false},
      {"cut inside the wave's format", saved.substr(0, wave + 12), false},
      {"the samples' size beyond the wave", patched(samples + 4, "\xF0\xFF\xFF\x7F"), true},
      {"the format chunk's size beyond the wave", patched(wave + 8, "\xF0\xFF\xFF\x7F"), false},
      {"no format", patched(wave + 4, "fmX "), false},
  };
  OM::SettingsBase settings;
  const KVLib::Ref<OM::DefaultContext> context = KVLib::makeRef<OM::DefaultContext>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadOnlyPages pages(c.bytes);
    OM::StateLoad load;
    load.settings = &settings;
    load.productName = "Ombrix";
    load.waveContext = context.get();
    auto bank = KVLib::makeRef<OM::Bank>();
    KVLib::IO::ByteInStream in(pages.data(), std::int64_t(c.bytes.size()));
    std::string error;
    try {
      OM::loadState(in, *bank, load);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error.empty(), c.loads) << error;
    if (c.loads) {
      EXPECT_FALSE(bank->waves.empty());
    }
    EXPECT_EQ(std::memcmp(pages.data(), c.bytes.data(), c.bytes.size()), 0);
  }
}

// Shared containers and the import cache: one object per file in the process, held for the
// load by the thread's outermost cache, moved files found through the cache's resolve; the
// delegate's remembered items and stream readers; and 16-bit container PCM in memory or streamed.
#include "tempfolder.h"

#include <om/import/cache.h>
#include <om/import/delegate.h>
#include <om/import/pcm16.h>

#include <kvlib/io/filestream.h>

#include "watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace OM;
using OM::Import::Cache;
namespace fs = std::filesystem;

namespace {

class Folder {
public:
  std::string file(const std::string& name, const std::string& bytes = "x") const {
    const fs::path p = m_dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }

private:
  KVTest::TempFolder m_dir{"kv_cache"};
};

struct Container : Import::FileCacheSoundItem {
  explicit Container(const std::string& name) : Import::FileCacheSoundItem(name), built(name) {}
  std::string built;
};

struct Counting {
  std::atomic<int> calls{0};
  std::vector<std::string> names;
  Cache::Factory factory() {
    return [this](const std::string& name) -> std::shared_ptr<Cache::Entry> {
      ++calls;
      names.push_back(name);
      return std::make_shared<Container>(name);
    };
  }
};

// Answers from a table; counts the questions.
class TableCache : public Cache {
public:
  explicit TableCache(std::map<std::string, std::string> table = {}, int mode = 0)
      : Cache(mode), m_table(std::move(table)) {}
  std::string resolve(const std::string& name) const override {
    ++asked;
    if (m_endless) return name + "x";
    auto it = m_table.find(name);
    return it == m_table.end() ? name : it->second;
  }
  void endless() { m_endless = true; }
  mutable int asked = 0;

private:
  std::map<std::string, std::string> m_table;
  bool m_endless = false;
};

struct Delegate : Import::LoadingDelegate {
  explicit Delegate(bool stream) : context(KVLib::makeRef<DummyWaveContext>([stream](const auto&) { return stream; })) {}
  mutable Bank target;
  Settings::Palette palette;
  KVLib::Ref<WaveContext> context;
  LoadResult loadItem(Bank::Item, const Source&) const override { return {}; }
  WaveContext& waveContext() const override { return *context; }
  Bank& bank() const override { return target; }
  const Settings::Palette& groupColors() const override { return palette; }
  KVLib::URL resolve(const KVLib::URL& base, const std::string& name) const override {
    return base.resolvePath(name, true);
  }
};

} // namespace

TEST(ImportCache, OneContainerPerFileWhileAnyoneHoldsIt) {
  Folder dir;
  const std::string file = dir.file("a.bin");
  Counting count;
  auto a = Cache::find(file, count.factory());
  auto b = Cache::lookup(KVLib::URL::fromPath(file), count.factory());
  // Another scheme's URL of the same file names the same container.
  auto c = Cache::lookup(KVLib::URL("sf2://" + KVLib::URL::fromPath(file).text().substr(7) + "?samples#1"),
                         count.factory());
  EXPECT_EQ(count.calls, 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  // Released by all: the next find builds anew; an empty factory only looks.
  a.reset(), b.reset(), c.reset();
  EXPECT_EQ(Cache::find(file, {}), nullptr);
  auto d = Cache::find(file, count.factory());
  EXPECT_EQ(count.calls, 2);

  // Two threads at once build one container.
  const std::string other = dir.file("b.bin");
  Counting threaded;
  std::shared_ptr<Cache::Entry> r1, r2;
  std::thread t1([&] { r1 = Cache::find(other, threaded.factory()); });
  std::thread t2([&] { r2 = Cache::find(other, threaded.factory()); });
  t1.join(), t2.join();
  EXPECT_EQ(threaded.calls, 1);
  EXPECT_EQ(r1, r2);

  // A factory that fails enters nothing.
  const std::string bad = dir.file("c.bin");
  EXPECT_THROW(Cache::find(bad, [](const std::string&) -> std::shared_ptr<Cache::Entry> {
    throw std::runtime_error("broken");
  }), std::runtime_error);
  EXPECT_EQ(Cache::find(bad, {}), nullptr);
}

// Factories run outside the map's lock: one may open other containers, and one that opens its
// own file again, on its thread or through another thread waiting for it, fails at once.
TEST(ImportCache, FactoriesThatOpenContainersNeverWaitForThemselves) {
  KVTest::Watchdog watchdog;
  watchdog.arm("a factory opening containers");
  Folder dir;
  const std::string outer = dir.file("outer.bin"), inner = dir.file("inner.bin");
  Counting count;
  std::shared_ptr<Cache::Entry> nested;
  auto made = Cache::find(outer, [&](const std::string& name) -> std::shared_ptr<Cache::Entry> {
    nested = Cache::find(inner, count.factory());
    // Only looking at a file being built finds nothing and does not wait.
    EXPECT_EQ(Cache::find(name, {}), nullptr);
    return std::make_shared<Container>(name);
  });
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Cache::find(inner, count.factory()), nested);
  EXPECT_EQ(count.calls, 1);

  const std::string self = dir.file("self.bin");
  const auto reentrant = [&](const std::string& name) -> std::shared_ptr<Cache::Entry> {
    Cache::find(name, count.factory());
    return std::make_shared<Container>(name);
  };
  try {
    Cache::find(self, reentrant);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "The file is already being opened as a container: " + self);
  }
  // Nothing was entered and the name is free again.
  EXPECT_EQ(Cache::find(self, {}), nullptr);
  EXPECT_NE(Cache::find(self, count.factory()), nullptr);
  EXPECT_THROW(Cache::findKeyed("keyed:self", [](const std::string& key) -> std::shared_ptr<Cache::Entry> {
    Cache::findKeyed(key, [](const std::string& k) { return std::make_shared<Container>(k); });
    return std::make_shared<Container>(key);
  }), std::runtime_error);

  // Two threads each building one file and then opening the other's: one of them fails, the
  // other ends with both.
  const std::string x = dir.file("x.bin"), y = dir.file("y.bin");
  std::promise<void> xStarted, yStarted;
  std::shared_future<void> xGo = xStarted.get_future().share(), yGo = yStarted.get_future().share();
  const auto crossing = [](const std::string& other, std::promise<void>& started, std::shared_future<void> go) {
    return [&other, &started, go](const std::string& name) -> std::shared_ptr<Cache::Entry> {
      started.set_value();
      go.wait();
      Cache::find(other, [](const std::string& n) { return std::make_shared<Container>(n); });
      return std::make_shared<Container>(name);
    };
  };
  std::atomic<int> failures{0};
  std::shared_ptr<Cache::Entry> gotX, gotY;
  std::thread tx([&] {
    try {
      gotX = Cache::find(x, crossing(y, xStarted, yGo));
    } catch (const std::runtime_error&) {
      ++failures;
    }
  });
  std::thread ty([&] {
    try {
      gotY = Cache::find(y, crossing(x, yStarted, xGo));
    } catch (const std::runtime_error&) {
      ++failures;
    }
  });
  tx.join(), ty.join();
  EXPECT_EQ(failures, 1);
  EXPECT_NE(gotX != nullptr, gotY != nullptr);
  watchdog.disarm();
}

TEST(ImportCache, TheCacheHoldsWhatItsThreadOpens) {
  Folder dir;
  const std::string file = dir.file("held.bin");
  Counting count;
  std::weak_ptr<Cache::Entry> seen;
  {
    TableCache outer;
    EXPECT_EQ(Cache::current(), &outer);
    {
      TableCache inner;
      EXPECT_EQ(Cache::current(), &inner);
      EXPECT_EQ(&inner.outermost(), &outer);
      seen = Cache::find(file, count.factory());
    }
    EXPECT_EQ(Cache::current(), &outer);
    // Held by the outer cache after the inner one went.
    EXPECT_FALSE(seen.expired());
    EXPECT_EQ(Cache::find(file, count.factory()), seen.lock());
    EXPECT_EQ(count.calls, 1);
    // A file that exists is never resolved.
    EXPECT_EQ(outer.asked, 0);
  }
  EXPECT_EQ(Cache::current(), nullptr);
  EXPECT_TRUE(seen.expired());
}

TEST(ImportCache, MovedContainerFilesAreResolved) {
  Folder dir;
  const std::string gone = dir.path("gone.bin"), moved = dir.file("moved.bin");
  {
    Counting count;
    TableCache cache(std::map<std::string, std::string>{{gone, moved}});
    auto a = Cache::find(gone, count.factory());
    ASSERT_EQ(count.names, std::vector<std::string>{moved});
    // Entered under both names.
    EXPECT_EQ(Cache::find(moved, count.factory()), a);
    EXPECT_EQ(Cache::find(gone, count.factory()), a);
    EXPECT_EQ(count.calls, 1);
  }
  {
    // Without a cache the factory gets the missing name.
    Counting count;
    Cache::find(gone, count.factory());
    EXPECT_EQ(count.names, std::vector<std::string>{gone});
  }
  {
    // A resolver that keeps inventing missing names is not followed for ever.
    Counting count;
    TableCache cache;
    cache.endless();
    Cache::find(dir.path("nowhere.bin"), count.factory());
    EXPECT_EQ(count.calls, 1);
    EXPECT_LE(cache.asked, 8);
  }
}

TEST(ImportCache, DelegateRemembersItemsOnlyUnderACache) {
  Delegate delegate(false);
  const int owner = 0;
  auto item = [] { return KVLib::makeRef<KVPlug::SoundItem>(KVLib::URL("file:///x.wav")); };
  {
    KVLib::Ref<KVPlug::SoundItem> i = item();
    KVPlug::SoundItem* raw = i.get();
    delegate.cacheItem(&owner, std::move(i), 7);
    EXPECT_FALSE(delegate.cachedItem(&owner, 7));
    (void)raw;
  }
  {
    TableCache cache;
    KVLib::Ref<KVPlug::SoundItem> i = item();
    KVPlug::SoundItem* raw = i.get();
    {
      TableCache nested;
      delegate.cacheItem(&owner, std::move(i), 7);
    }
    EXPECT_EQ(delegate.cachedItem(&owner, 7).get(), raw);
    EXPECT_FALSE(delegate.cachedItem(&owner, 8));
    EXPECT_FALSE(delegate.cachedItem(&cache, 7));
  }
  {
    TableCache off(std::map<std::string, std::string>{}, 1);
    delegate.cacheItem(&owner, item(), 7);
    EXPECT_FALSE(delegate.cachedItem(&owner, 7));
  }
}

TEST(ImportCache, StreamReadersAreSharedPerFile) {
  Folder dir;
  const std::string file = dir.file("data.bin", std::string(64, 'a'));
  KVPlug::Wave::DataInfo info;
  info.frames = 16;
  info.channels = 1;
  EXPECT_EQ(Delegate(false).streamReader(file, info), nullptr);
  Delegate streams(true);
  auto alone = streams.streamReader(file, info);
  ASSERT_NE(alone, nullptr);
  {
    TableCache cache;
    auto a = streams.streamReader(file, info);
    auto b = streams.streamReader(KVPlug::Wave::File::file_source_type::stream(KVLib::URL::fromPath(file)), info);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, alone);
    // A container of the file shares its reader with the loads that stream from it.
    Counting count;
    auto container = std::dynamic_pointer_cast<Container>(Cache::find(file, count.factory()));
    EXPECT_EQ(container->reader.lock(), nullptr);
    const std::string other = dir.file("other.bin", std::string(64, 'b'));
    auto held = std::dynamic_pointer_cast<Container>(Cache::find(other, count.factory()));
    auto c = streams.streamReader(other, info);
    EXPECT_EQ(held->reader.lock(), c);
  }
  // A request without a file streams nothing.
  EXPECT_EQ(streams.streamReader(KVPlug::Wave::File::file_source_type(), info), nullptr);
}

TEST(ImportCache, Pcm16ChannelsFromTheirOwnPlaces) {
  Folder dir;
  // Left: 1, 2, 3, 4; eight bytes of something else; right: -1, -2, -3, -4.
  std::string bytes = "HEAD";
  for (int v : {1, 2, 3, 4}) bytes += std::string{char(v * 256 & 0xFF), char((v * 256) >> 8)};
  bytes += "########";
  for (int v : {-1, -2, -3, -4}) {
    const std::uint16_t w = std::uint16_t(std::int16_t(v * 256));
    bytes += std::string{char(w & 0xFF), char(w >> 8)};
  }
  const std::string file = dir.file("pcm.bin", bytes);
  KVPlug::Wave::DataInfo info;
  info.frames = 4;
  info.end = 4;
  info.channels = 2;
  info.bits = 16;
  info.sampleRate = 44100;
  info.encoding = KVPlug::Wave::DataInfo::Encoding::Signed;
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    KVLib::IO::FileInStream in(file);
    KVLib::IO::Reader reader(in);
    auto shared = streamed ? std::make_shared<KVPlug::Wave::FileReader>(file) : nullptr;
    auto source = Import::makePcm16Source(info, Import::Pcm16Converter(), reader, shared, {4, 20});
    EXPECT_EQ(source->isStreamable(), streamed);
    const KVPlug::Wave::Data d = source->read(0, 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(d.channel(0)[i], float(i + 1) * 256 / 32768.0f);
      EXPECT_FLOAT_EQ(d.channel(1)[i], -float(i + 1) * 256 / 32768.0f);
    }
  }
  KVLib::IO::FileInStream in(file);
  KVLib::IO::Reader reader(in);
  EXPECT_THROW(Import::makePcm16Source(info, Import::Pcm16Converter(), reader, nullptr, {}), std::invalid_argument);
}

// LMS files written by the multi-sample container's own writer: zone URLs, expansion, the
// browsing tree, zones found again from their URLs, waves and banks, and the failures.
#include "tempfolder.h"

#include <om/import/delegate.h>
#include <om/import/lms.h>

#include <kvlib/io/filestream.h>
#include <kvplug/wave/source.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <unistd.h>

using namespace OM;
using KVLib::URL;
using KVPlug::Wave::MultiSample;
namespace fs = std::filesystem;

namespace {

// Builds a mono in-memory source whose frames all hold one value. Since the value differs from
// zone to zone, reading a single frame after a load tells which zone was found. The bounds run
// from the given key and velocity up to (127, 127), so only the low corner sets zones apart.
std::shared_ptr<KVPlug::Wave::Source> zoneSource(Midi::Note low, std::uint32_t frames, float value) {
  KVPlug::Wave::DataInfo d;
  d.frames = frames;
  d.end = frames;
  d.channels = 1;
  d.sampleRate = 44100;
  d.bits = 16;
  d.encoding = KVPlug::Wave::DataInfo::Encoding::Signed;
  d.bounds = Midi::Bounds{low, {127, 127}};
  KVPlug::Wave::Data data(frames, 1);
  for (std::uint32_t f = 0; f < frames; ++f) data[0][f] = value;
  return std::make_shared<KVPlug::Wave::RamSource>(std::move(d), std::move(data));
}

class Files {
public:
  // Writes the zones in the order given, 100 frames each, and returns the path. The stream is
  // closed before the return, so the whole container is on disk when a test opens it.
  std::string write(const std::vector<std::tuple<Midi::Note, std::string, float>>& zones, const std::string& name) {
    MultiSample m;
    for (const auto& [note, zoneName, value] : zones) m.addZone(zoneSource(note, 100, value), std::string(zoneName));
    const std::string path = (dir / name).string();
    KVLib::IO::FileOutStream out(path);
    m.write(out);
    out.close();
    return path;
  }
  KVTest::TempFolder dir{"kv_lms"};
};

// The least a format needs to load from: one context and one bank per delegate, and a loadItem()
// that yields an empty result. The bank is mutable because bank() is const yet hands out a
// writable reference.
struct Delegate : Import::LoadingDelegate {
  mutable Bank target;
  Settings::Palette palette;
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  LoadResult loadItem(Bank::Item, const Source&) const override { return {}; }
  WaveContext& waveContext() const override { return *context; }
  Bank& bank() const override { return target; }
  const Settings::Palette& groupColors() const override { return palette; }
  URL resolve(const URL& b, const std::string& name) const override { return b.resolvePath(name, true); }
};

// Returns the message of what f throws, or an empty string when it returns normally, so comparing
// with "" checks for success or for failure.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

} // namespace

TEST(LMSFormat, ZonesUrlsAndTree) {
  Files files;
  // The zones go in unsorted, keys 60, 36 and 72, while expand() has to list them by ascending
  // note.
  const std::string file = files.write({{{60, 127}, "Piano C3", 0.25f}, {{36, 0}, "Pad #1", 0.5f},
                                        {{72, 0}, "Piano C3", 0.75f}},
                                       "p.lms");
  LMS::Provider format;
  const URL fileUrl = URL::fromPath(file);
  const auto urls = format.expand(fileUrl);
  ASSERT_EQ(urls.size(), 3u);
  // The fragment packs the zone's low corner as key * 256 + velocity: 36 * 256 + 0 = 9216, and
  // below 60 * 256 + 127 = 15487. The '#' in the name is escaped as %23, otherwise it would start
  // the fragment early.
  EXPECT_EQ(urls[0].text(), "lms://" + std::string(fileUrl.path()) + "?Pad%20%231#9216");
  EXPECT_EQ(urls[1].text(), "lms://" + std::string(fileUrl.path()) + "?Piano%20C3#15487");
  // The extension matches in upper case too, but "p.lmsx" expands to nothing, and neither does a
  // URL that already names a zone.
  fs::copy_file(file, files.dir / "UPPER.LMS");
  EXPECT_EQ(format.expand(URL::fromPath((files.dir / "UPPER.LMS").string())).size(), 3u);
  EXPECT_TRUE(format.expand(URL::fromPath(file + "x")).empty());
  EXPECT_TRUE(format.expand(urls[0]).empty());

  Delegate d;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(urls[i].text());
    EXPECT_EQ(format.classify(urls[i]), Bank::Item::Wave);
    auto wave = std::get<KVLib::Ref<Wave>>(format.load(urls[i], d));
    EXPECT_EQ(wave->url(), urls[i]);
    // The three values follow the sorted order, not the order of writing: 36 gives 0.5, 60 gives
    // 0.25 and 72 gives 0.75.
    EXPECT_EQ(wave->source()->read(0, 1)[0][0], (i == 0 ? 0.5f : i == 1 ? 0.25f : 0.75f));
  }
  // The same name at two notes: the greatest note not above the fragment's.
  const std::string path(fileUrl.path());
  const auto valueAt = [&](const std::string& u) {
    return std::get<KVLib::Ref<Wave>>(format.load(URL(u), d))->source()->read(0, 1)[0][0];
  };
  // The second "Piano C3" zone starts at 72 * 256 = 18432. 20000 lies above it and finds 0.75;
  // 18000 lies between 15487 and 18432 and falls back to 0.25.
  EXPECT_EQ(valueAt("lms://" + path + "?Piano%20C3#20000"), 0.75f);
  EXPECT_EQ(valueAt("lms://" + path + "?Piano%20C3#18000"), 0.25f);
  // Bit 15 makes the key 0, below the zone at 36.
  EXPECT_EQ(valueAt("lms://" + path + "?Pad%20%231#9216"), 0.5f);
  // 41984 is 9216 with bit 15 (32768) added, so the low bits still match the zone but the lookup
  // fails.
  EXPECT_EQ(messageOf([&] { format.load(URL("lms://" + path + "?Pad%20%231#41984"), d); }),
            "No such sample: lms://" + path + "?Pad%20%231#41984");
  // 100 unpacks to key 0, velocity 100, which is below both zones of that name.
  EXPECT_EQ(messageOf([&] { format.load(URL("lms://" + path + "?Piano%20C3#100"), d); }),
            "No such sample: lms://" + path + "?Piano%20C3#100");
  EXPECT_EQ(messageOf([&] { format.load(URL("lms://" + path + "?Pad#x"), d); }), "invalid stoul argument");
  // Without a fragment the entry points differ: classify() answers nothing, load() rejects the URL
  // as a whole, and vfsItem() fails while converting the missing number.
  EXPECT_EQ(format.classify(URL("lms://" + path + "?Pad")), std::nullopt);
  EXPECT_EQ(messageOf([&] { format.load(URL("lms://" + path + "?Pad"), d); }), "Not a valid LMS item url");
  EXPECT_EQ(messageOf([&] { format.vfsItem(URL("lms://" + path + "?Pad")); }), "invalid stoul argument");

  auto folder = format.vfsItem(fileUrl);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->type(), KVLib::VFS::Type::folder);
  EXPECT_EQ(folder->name(), "p");
  EXPECT_EQ(folder->size(), 3u);
  EXPECT_EQ(folder->path(), file);
  EXPECT_EQ(folder->url().scheme(), "lms");
  auto entries = folder->children();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]->name(), "Pad #1");
  EXPECT_EQ(entries[0]->type(), KVLib::VFS::Type::file);
  EXPECT_EQ(entries[0]->url(), urls[0]);
  // One byte larger than the five the entry delivers, so the last zero stays in place and ends the
  // string compared below.
  char stub[6] = {};
  EXPECT_EQ(entries[0]->openInStream()->read(stub, 6), 5u);
  EXPECT_EQ(std::string(stub), "MULT!");
  auto entry = format.vfsItem(urls[2]);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->url(), urls[2]);
  // Through the public doors: a zone URL's text resolves in the virtual file system, and the
  // zone opens as its wave wherever a sample file does.
  auto resolved = KVLib::VFS::Item::forURL(URL(urls[1].text()));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->name(), "Piano C3");
  EXPECT_EQ(KVLib::VFS::Item::forURL(URL(folder->url().text()))->size(), 3u);
  {
    auto context = KVLib::makeRef<DefaultContext>();
    EXPECT_EQ(Wave::create(URL(urls[1].text()), *context)->source()->read(0, 1)[0][0], 0.25f);
    EXPECT_EQ(Wave::create(urls[2], *context)->source()->read(0, 1)[0][0], 0.75f);
  }

  // The same container without a zone query is a bank, whose waves keep the sorted order of
  // expand().
  EXPECT_EQ(format.classify(fileUrl), Bank::Item::Bank);
  auto bank = std::get<KVLib::Ref<Bank>>(format.load(fileUrl, d));
  ASSERT_EQ(bank->waves.size(), 3u);
  EXPECT_EQ(bank->waves[0]->name(), "Pad #1");

  const std::string empty = files.write({}, "empty.lms");
  EXPECT_TRUE(format.loadBank(URL::fromPath(empty), d).waves.empty());
  EXPECT_EQ(format.vfsItem(URL::fromPath(empty))->size(), 0u);
  EXPECT_TRUE(format.vfsItem(URL::fromPath(empty))->children().empty());
  // Only some message is required here; its wording is not fixed by the test.
  EXPECT_NE(messageOf([&] { format.loadBank(URL::fromPath(file + ".missing.lms"), d); }), "");
}

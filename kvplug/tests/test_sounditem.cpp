/*
 * Checks how a sound item gets its name, place and file stamp from a URL, and how it notices that
 * what lies behind the URL has changed. A stamp is taken at construction, from the file system for
 * local files or from a registered resolver for other schemes, and compareWithFile() later sets it
 * against the current state, answering true for a difference. The tests with real files write them
 * into the fixture's temporary directory, so the order of writing a file and building an item
 * decides what its stamp holds. The resolver test registers its own providers and resolvers as
 * local objects.
 */
#include <kvplug/sounditem.h>

#include <kvlib/vfs/item.h>

#include "../../kvlib/tests/testutil.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using KVPlug::SoundItem;

namespace {

// Takes over the constructors and adds nothing, so what the tests see is the behaviour of
// SoundItem itself.
struct Item : SoundItem {
  using SoundItem::SoundItem;
};

} // namespace

TEST(SoundItem, NamesFromUrls) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"file:///s/Bass%20Drum.take.wav", "Bass Drum.take"},
      {"file:///s/.hidden", ".hidden"},
      {"file:///s/a.b", "a"},
      {"file:///s/.b", ".b"},
      {"file:///s/plain", "plain"},
      {"res:/x/y/Pad.lms", "Pad"},
      {"", ""},
  };
  // Escapes are decoded and only the last extension is dropped, so "Bass%20Drum.take.wav" gives
  // "Bass Drum.take". A dot at the start of the file name begins no extension: ".hidden" and ".b"
  // stay whole.
  for (const Case& c : cases) {
    EXPECT_EQ(SoundItem::nameFromUrl(KVLib::URL(std::string(c.url))), c.name) << c.url;
    EXPECT_EQ(SoundItem(KVLib::URL(std::string(c.url))).name(), c.name) << c.url;
  }
}

class SoundItemFiles : public KVTest::TempDir {};

TEST_F(SoundItemFiles, StampsOfLocalFiles) {
  writeFile("a.wav", "12345");
  const Item present(KVLib::URL::fromPath(path("a.wav")));
  EXPECT_TRUE(present.isFile());
  ASSERT_TRUE(present.hasFileInfo());
  EXPECT_EQ(present.fileInfo(), KVLib::FS::stat(path("a.wav")));
  EXPECT_EQ(present.fileInfo().size, 5);

  // A missing local file still gets a stamp, a default FileStat, which lets a later comparison
  // notice that the file has appeared.
  const Item missing(KVLib::URL::fromPath(path("missing.wav")));
  ASSERT_TRUE(missing.hasFileInfo());
  EXPECT_EQ(missing.fileInfo(), KVLib::FS::FileStat{});

  // Here there is no stamp at all, which is different from the default stamp of a missing local
  // file.
  const Item virtualItem(KVLib::URL(std::string("res:/a.wav")));
  EXPECT_FALSE(virtualItem.isFile());
  EXPECT_FALSE(virtualItem.hasFileInfo());
  EXPECT_FALSE(Item().hasFileInfo());
  EXPECT_EQ(Item().name(), "");
}

TEST(SoundItem, CopiesAndMoves) {
  Item a(KVLib::URL(std::string("res:/x/Lead.wav")));
  // Sets the modified flag, so that the checks below can tell whether copying and moving carry it
  // along.
  a.touch();
  a.setName("Lead 2");
  // The bytes of the URL text plus those of the name: 15 for "res:/x/Lead.wav" and 6 for "Lead 2"
  // make 21.
  EXPECT_EQ(a.memUsage(), std::string("res:/x/Lead.wav").size() + 6);

  const Item copy(a);
  EXPECT_EQ(copy.name(), "Lead 2");
  EXPECT_EQ(copy.url(), a.url());
  EXPECT_TRUE(copy.isModified());

  Item moved(std::move(a));
  EXPECT_EQ(moved.name(), "Lead 2");
  EXPECT_TRUE(moved.isModified());
  // The source of a move has a defined state that callers may rely on: no name, no URL and the
  // modified flag cleared.
  EXPECT_EQ(a.name(), "");
  EXPECT_TRUE(a.url().empty());
  EXPECT_FALSE(a.isModified());

  // Reference counts belong to each object: a copy starts unowned.
  KVLib::Ref<Item> held = KVLib::makeRef<Item>(moved);
  // Only held counts here; a count copied along from the source object would show as a different
  // number.
  EXPECT_EQ(held->refCount(), 1);
  KVLib::WeakRef<Item> weak(held);
  // Drops the last strong reference. The weak one must not keep the object alive.
  held.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(SoundItemFiles, ComparesWithItsFile) {
  EXPECT_TRUE(Item().compareWithFile());  // no stamp to compare

  const KVLib::URL later = KVLib::URL::fromPath(path("later.wav"));
  const Item missing(later);
  // The file was missing at construction and still is, so the default stamp matches.
  EXPECT_FALSE(missing.compareWithFile());
  writeFile("later.wav", "1");
  // The item keeps the stamp from its construction, so the new file counts as a difference.
  EXPECT_TRUE(missing.compareWithFile());

  const Item present(later);
  EXPECT_FALSE(present.compareWithFile());
  EXPECT_FALSE(present.isRenamed());
  Item renamed(later);
  renamed.setName("Other");
  // The stamp still matches; the changed name alone is enough to make the item differ from its
  // file.
  EXPECT_TRUE(renamed.compareWithFile());
  EXPECT_TRUE(renamed.isRenamed());

  // Back from saved state: modified at once only when the file changed since.
  const Item same(later, present.fileInfo());
  EXPECT_FALSE(same.isModified());
  // Grows the file from 1 byte to 2, so the stamps differ by size even if both writes get the same
  // time.
  writeFile("later.wav", "12");
  EXPECT_TRUE(present.compareWithFile());
  // present still holds the stamp of the 1-byte file, which stands in for the saved state.
  const Item changed(later, present.fileInfo());
  EXPECT_TRUE(changed.isModified());
}

namespace {

// Exists to give the resolvers a set of schemes to register under; it never delivers an item.
struct Provider : KVLib::VFS::Provider {
  explicit Provider(std::vector<std::string>&& schemes) : KVLib::VFS::Provider(std::move(schemes)) {}
  KVLib::VFS::ItemRef item(const KVLib::URL&) const override { return nullptr; }
};

// Answers for the URLs under "/c.bin" with what it is given, counting every question.
struct Resolver : KVLib::AutoRegistered<KVPlug::FileInfoResolver> {
  Resolver(const Provider& p, std::optional<Result> answer) : AutoRegistered(p), answer(std::move(answer)) {}
  std::optional<Result> resolve(const KVLib::URL& url) override {
    ++calls;
    // Compares the first six characters, the length of "/c.bin", so longer paths that start with
    // it match too. The call has been counted by then, even when the answer is nothing.
    if (url.path().substr(0, 6) != "/c.bin") return std::nullopt;
    return answer;
  }
  std::optional<Result> answer;
  int calls = 0;
};

} // namespace

TEST(SoundItem, ResolversAnswerForTheirSchemes) {
  // Both providers are declared before the resolvers that are registered with them, so they also
  // outlive them. They share the scheme "kvtest", which puts two resolvers in line for one URL.
  const Provider silentProvider({"other", "kvtest"});
  const Provider provider({"kvtest"});
  Resolver silent(silentProvider, std::nullopt);
  Resolver answering(provider, KVPlug::FileInfoResolver::Result{"Pad", {7, 9}});

  // A resolver that knows nothing does not end the search.
  const Item inside(KVLib::URL(std::string("kvtest:/c.bin")), "Pad");
  ASSERT_TRUE(inside.hasFileInfo());
  EXPECT_EQ(inside.fileInfo(), (KVLib::FS::FileStat{7, 9}));
  EXPECT_EQ(inside.fileSize(), 9);
  // The silent resolver was asked once and had no answer, yet the item got its stamp from the
  // other one.
  EXPECT_EQ(silent.calls, 1);
  EXPECT_FALSE(inside.compareWithFile());
  // The container's name for it is another than the one derived from the URL.
  EXPECT_TRUE(Item(KVLib::URL(std::string("kvtest:/c.bin"))).compareWithFile());
  // The item keeps its stamp {7, 9} while the resolver now answers {7, 10}, as if the container
  // had been rewritten.
  answering.answer->stat.size = 10;
  EXPECT_TRUE(inside.compareWithFile());

  // The scheme is known here but the path is not, so both resolvers decline and the item stays
  // without a stamp.
  EXPECT_FALSE(Item(KVLib::URL(std::string("kvtest:/d.bin"))).hasFileInfo());
  EXPECT_FALSE(Item(KVLib::URL(std::string("unknown:/c.bin"))).hasFileInfo());
  EXPECT_FALSE(SoundItem::resolveFileInfo(KVLib::URL(std::string("c.bin"))));
  // Remembers the count, because "other" belongs to the silent provider alone and the answering
  // resolver must not be asked about it.
  const int asked = answering.calls;
  EXPECT_FALSE(SoundItem::resolveFileInfo(KVLib::URL(std::string("other:/c.bin"))));
  EXPECT_EQ(answering.calls, asked);

  // Stamped, but nothing answers for its scheme: it no longer matches.
  const Item orphan(KVLib::URL(std::string("gone:/c.bin")), "Pad", KVLib::FS::FileStat{7, 9});
  EXPECT_TRUE(orphan.compareWithFile());
}

TEST(SoundItem, PlacesAndNames) {
  const Item local(KVLib::URL(std::string("file:///s/Bass%20Drum.wav")));
  EXPECT_EQ(local.path(), "/s/Bass Drum.wav");
  EXPECT_EQ(local.folder(), "/s");
  EXPECT_EQ(local.locationText().str(), "/s/Bass Drum.wav");
  EXPECT_FALSE(local.isRenamed());

  const Item inside(KVLib::URL(std::string("res:/x/y%20z/Pad.lms")));
  EXPECT_EQ(inside.path(), "/x/y z/Pad.lms");
  EXPECT_EQ(inside.folder(), "/x/y z");
  EXPECT_TRUE(inside.locationText().empty());
  EXPECT_TRUE(inside.isRenamed());  // no local file to be named after
  EXPECT_FALSE(Item(KVLib::URL(std::string("FILE:///s/a.wav"))).isFile());
  // A file URL of another host is no local file.
  EXPECT_TRUE(Item(KVLib::URL(std::string("file://server/s/a.wav"))).locationText().empty());

  Item named;
  using namespace std::string_literals;
  // A zero byte would cut the file name short.
  const std::pair<std::string, std::string> safe[] = {{"a/b:c?", "a_b:c_"},
                                                      {"/\\|?*\"<>", "________"},
                                                      {"Pad\0Lead"s, "Pad_Lead"},
                                                      {"S\xc3\xbc\xc3\x9f", "S\xc3\xbc\xc3\x9f"}};
  // Each forbidden character becomes one underscore, so the eight in the second case give eight.
  // The bytes of UTF-8 letters pass unchanged.
  for (const auto& [name, expected] : safe) {
    named.setName(std::string(name));
    EXPECT_EQ(named.fileSafeName(), expected) << name;
  }
  std::ostringstream out;
  out << named;
  EXPECT_EQ(out.str(), "S\xc3\xbc\xc3\x9f");
}

TEST_F(SoundItemFiles, NewLocationsAndEquality) {
  writeFile("b.wav", "123");
  Item item(KVLib::URL(std::string("res:/x/Lead.wav")), "Lead", KVLib::FS::FileStat{1, 2});
  // A new URL given this way replaces the URL only: name and stamp stay, and no file is looked up.
  item.setUrl("res:/y/Lead.wav");
  EXPECT_EQ(item.url().text(), "res:/y/Lead.wav");
  EXPECT_EQ(item.name(), "Lead");
  EXPECT_EQ(item.fileInfo(), (KVLib::FS::FileStat{1, 2}));

  // A new location, in contrast, derives the name from the file and takes a fresh stamp: "b" and 3
  // bytes.
  item.setLocation(KVLib::FS::Filename(path("b.wav")));
  EXPECT_TRUE(item.isFile());
  EXPECT_EQ(item.name(), "b");
  EXPECT_EQ(item.fileSize(), 3);
  EXPECT_FALSE(item.compareWithFile());
  // A name passed along wins over the derived "c". The file does not exist, so the old stamp gives
  // way to a default one.
  item.setLocation(KVLib::FS::Filename(path("c.wav")), "Lead");
  EXPECT_EQ(item.name(), "Lead");
  EXPECT_EQ(item.fileInfo(), KVLib::FS::FileStat{});

  const KVLib::URL url(std::string("res:/a.wav"));
  Item stamped(url, "A", KVLib::FS::FileStat{1, 2});
  const Item unstamped(url, "A", std::nullopt);
  // This check and the next two each vary one thing: the stamp, the name, then the URL.
  EXPECT_FALSE(stamped == unstamped);
  EXPECT_FALSE(Item(url, "B", std::nullopt) == unstamped);
  EXPECT_FALSE(Item(KVLib::URL(std::string("res:/b.wav")), "A", std::nullopt) == unstamped);
  stamped.touch();  // counters do not count
  EXPECT_TRUE(stamped == Item(url, "A", KVLib::FS::FileStat{1, 2}));
  stamped.setFileInfo({1, 3});
  EXPECT_FALSE(stamped == Item(url, "A", KVLib::FS::FileStat{1, 2}));
}

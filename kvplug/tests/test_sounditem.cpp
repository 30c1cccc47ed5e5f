#include <kvplug/sounditem.h>

#include "../../kvlib/tests/testutil.h"

#include <gtest/gtest.h>

using KVPlug::SoundItem;

namespace {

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

  const Item missing(KVLib::URL::fromPath(path("missing.wav")));
  ASSERT_TRUE(missing.hasFileInfo());
  EXPECT_EQ(missing.fileInfo(), KVLib::FS::FileStat{});

  const Item virtualItem(KVLib::URL(std::string("res:/a.wav")));
  EXPECT_FALSE(virtualItem.isFile());
  EXPECT_FALSE(virtualItem.hasFileInfo());
  EXPECT_FALSE(Item().hasFileInfo());
  EXPECT_EQ(Item().name(), "");
}

TEST(SoundItem, CopiesAndMoves) {
  Item a(KVLib::URL(std::string("res:/x/Lead.wav")));
  a.touch();
  a.setName("Lead 2");
  EXPECT_EQ(a.memUsage(), std::string("res:/x/Lead.wav").size() + 6);

  const Item copy(a);
  EXPECT_EQ(copy.name(), "Lead 2");
  EXPECT_EQ(copy.url(), a.url());
  EXPECT_TRUE(copy.isModified());

  Item moved(std::move(a));
  EXPECT_EQ(moved.name(), "Lead 2");
  EXPECT_TRUE(moved.isModified());
  EXPECT_EQ(a.name(), "");
  EXPECT_TRUE(a.url().empty());
  EXPECT_FALSE(a.isModified());

  // Reference counts belong to each object: a copy starts unowned.
  KVLib::Ref<Item> held = KVLib::makeRef<Item>(moved);
  EXPECT_EQ(held->refCount(), 1);
  KVLib::WeakRef<Item> weak(held);
  held.reset();
  EXPECT_TRUE(weak.expired());
}

// The resources of this test are the files under tests/data/res, embedded by the build.
#include <kvlib/io/stream.h>
#include <kvlib/res/resource.h>
#include <kvlib/res/table.h>
#include <kvlib/vfs/item.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

using KVLib::ResourceID;
using KVLib::URL;

namespace {

// Reads in pieces until a read returns 0. Appending by length keeps zero bytes, and the small
// buffer makes a 1024-byte resource take several reads.
std::string readAll(KVLib::IO::InStream& in) {
  std::string s;
  char buf[300];
  for (std::size_t n; (n = in.read(buf, sizeof buf)) > 0;) s.append(buf, n);
  return s;
}

// Opened as binary so the comparison sees the file's bytes without any translation of line ends.
std::string fileBytes(const std::string& name) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/res/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the message of a standard exception, or a fixed text when nothing was thrown, so a call
// that wrongly succeeds fails the comparison. Anything not derived from std::exception passes
// through.
template <typename F>
std::string messageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no exception>";
}

} // namespace

TEST(Resources, EmbeddedFilesReadBackExactly) {
  for (const char* name : {"hello.txt", "a b.txt", "default/active@2x.png", "bytes.bin", "empty.bin"}) {
    SCOPED_TRACE(name);
    // The braces matter: with round brackets this line would declare a function taking a parameter
    // called name.
    ResourceID id{std::string(name)};
    ASSERT_TRUE(id.exists());
    auto in = id.open();
    EXPECT_EQ(readAll(*in), fileBytes(name));
  }
  // The full size is known before the first read.
  EXPECT_EQ(ResourceID(std::string("bytes.bin")).open()->remaining(), 1024);
}

TEST(Resources, NamesIgnoreCaseAndTheStoredBackslash) {
  EXPECT_TRUE(ResourceID("HELLO.TXT").exists());
  EXPECT_TRUE(ResourceID("DEFAULT/ACTIVE@2X.PNG").exists());
  // A leading "#" is not part of the name.
  EXPECT_TRUE(ResourceID(std::string("#Default/Active@2x.png")).exists());
  // The table holds the resource compiler's form.
  bool stored = false;
  // Walks the raw entries because a lookup would hide how the name is stored. Entries may lack a
  // name, and the null check must come before the string is built from it.
  for (const auto* table : KVLib::ResourceTable::registry())
    for (const auto& e : *table)
      if (e.name && std::string(e.name) == "default/active\\@2x.png") stored = true;
  EXPECT_TRUE(stored);
  // The stored form, with the backslash, is found as well, and again in any case.
  EXPECT_NE(KVLib::ResourceTable::find("DEFAULT/ACTIVE\\@2X.PNG"), nullptr);
}

// These files must not be found by name, whether hidden, inside a hidden folder, embedded under a
// number, or part of the build itself.
TEST(Resources, HiddenFilesAndNumberedFilesHaveNoName) {
  EXPECT_FALSE(ResourceID(".README").exists());
  EXPECT_FALSE(ResourceID(".hidden/skip.txt").exists());
  EXPECT_FALSE(ResourceID("numbered.bin").exists());
  EXPECT_FALSE(ResourceID("CMakeLists.txt").exists());
}

TEST(Resources, NumbersUseTheLow16Bits) {
  EXPECT_EQ(readAll(*ResourceID(101).open()), "numbered");
  // 65637 is 0x10065, and its low 16 bits are 0x65, which is 101 again.
  EXPECT_EQ(readAll(*ResourceID(101 + 65536).open()), "numbered");
  EXPECT_FALSE(ResourceID(102).exists());
  EXPECT_EQ(ResourceID(101).text(), "101");
}

TEST(Resources, MissingResource) {
  EXPECT_FALSE(ResourceID("nope.xsd").exists());
  EXPECT_EQ(messageOf([] { ResourceID("nope.xsd").open(); }), "Could not load resource: nope.xsd");
  EXPECT_EQ(messageOf([] { ResourceID(7).open(); }), "Could not load resource: 7");
  // An empty name is refused on construction, before any lookup.
  EXPECT_THROW(ResourceID{std::string()}, std::out_of_range);
}

TEST(Resources, UrlsAndBack) {
  struct Case {
    ResourceID id;
    const char* url;
  };
  // Letters, digits and "-", ".", "_", "~" stay as they are; other characters become a percent
  // sign and two lowercase hex digits, so "/" turns into %2f and "@" into %40.
  const Case cases[] = {
    {ResourceID("default/active@2x.png"), "res://#default%2factive%402x.png"},
    {ResourceID(std::string("a b.txt")), "res://#a%20b.txt"},
    {ResourceID(42), "res://#42"},
    {ResourceID("x-y.z_~"), "res://#x-y.z_~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    URL u = c.id.url();
    EXPECT_EQ(u.text(), c.url);
    EXPECT_EQ(ResourceID(u).text(), c.id.text());
    // Goes through the plain text once more, so the name must survive in the characters of the URL
    // and not just in the URL object.
    EXPECT_EQ(ResourceID(URL(std::string(u.text()))).text(), c.id.text());
  }
}

TEST(Resources, ConvertingUrls) {
  auto id = [](const char* text) { return ResourceID(URL(std::string(text))); };
  EXPECT_EQ(id("res://#hello.txt").text(), "hello.txt");
  EXPECT_EQ(readAll(*id("res://#101").open()), "numbered"); // digits are a number
  EXPECT_FALSE(id("res://#101.txt").exists());                // anything else a name
  EXPECT_EQ(id("res://#%2fhello.txt").text(), "hello.txt");   // "/name" is the name
  EXPECT_EQ(id("res://#%2f101").text(), "101");
  // The text is "101" for the number and for the name alike, so only the lookup tells them apart.
  EXPECT_FALSE(id("res://#%2f101").exists()); // a name, not the number
  EXPECT_EQ(id("res://#%23hello.txt").text(), "hello.txt");   // a first "#" goes
  EXPECT_EQ(id("res://#4294967295").text(), "4294967295");
  // 4294967295 is the largest number accepted. Where unsigned long has 64 bits, stoul itself would
  // take this value, so the limit needs its own check.
  EXPECT_EQ(messageOf([&] { id("res://#4294967296"); }), "stoul argument out of range");
  // Only the type is checked, as the message for a number this long may come from the standard
  // library.
  EXPECT_THROW(id("res://#99999999999999999999999"), std::out_of_range);
  EXPECT_EQ(messageOf([&] { id("res://mod/x"); }), "bad resource");
  // An empty fragment names nothing and is refused like a URL without a fragment.
  EXPECT_EQ(messageOf([&] { id("res://#"); }), "bad resource");
}

TEST(Resources, FromFragmentPointsIntoTheUrl) {
  // The URL is a named variable because the ID refers to its characters and must not outlive it.
  URL u(std::string("res://#DEFAULT%2fx"));
  ResourceID id = ResourceID::fromFragment(u);
  EXPECT_EQ(id.text(), "DEFAULT%2fx"); // not decoded
  EXPECT_EQ(id.text().data() == nullptr, false);
}

TEST(Resources, ResItemsThroughTheVirtualFileSystem) {
  using KVLib::VFS::Item;
  auto item = Item::forURL(URL(std::string("res://#hello.txt")));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name(), "hello.txt");
  EXPECT_EQ(item->path(), "hello.txt");
  EXPECT_EQ(item->displayName(true), "hello.txt");
  EXPECT_EQ(item->type(), KVLib::VFS::Type::file);
  EXPECT_TRUE(item->isFile());
  // Size and time are reported as 0 even though the resource has content; its length comes from
  // the opened stream.
  EXPECT_EQ(item->size(), 0u);
  EXPECT_EQ(item->modified(), 0u);
  EXPECT_FALSE(item->parent());
  EXPECT_TRUE(item->children().empty());
  EXPECT_EQ(item->notifications(), nullptr);
  EXPECT_EQ(readAll(*item->openInStream()), fileBytes("hello.txt"));
  // Two opens are two streams over the same bytes.
  auto a = item->openInStream(), b = item->openInStream();
  // Reading one byte from the first stream moves that stream only, so the two keep separate
  // positions.
  char c;
  a->read(&c, 1);
  EXPECT_EQ(a->position(), 1);
  EXPECT_EQ(b->position(), 0);

  // Resources are read-only and have no folders, so writing, changing and looking for children all
  // end in the same error.
  EXPECT_EQ(messageOf([&] { item->openOutStream(); }), "Unsupported");
  EXPECT_EQ(messageOf([&] { item->remove(); }), "Unsupported");
  EXPECT_EQ(messageOf([&] { item->rename("x"); }), "Unsupported");
  EXPECT_EQ(messageOf([&] { item->create("x", KVLib::VFS::Type::file); }), "Unsupported");
  EXPECT_EQ(messageOf([&] { item->child("x"); }), "Unsupported");

  auto other = Item::forURL(URL(std::string("res://#zzz")));
  EXPECT_TRUE(item->less(*other));
  EXPECT_FALSE(other->less(*item));
  // Two separately made items are equal when they stand for the same resource; being the same
  // object is not required.
  EXPECT_TRUE(item->equals(*Item::forURL(URL(std::string("res://#hello.txt")))));
  EXPECT_FALSE(item->equals(*other));
}

TEST(Resources, MissingResItemsExistAsItemsOnly) {
  using KVLib::VFS::Item;
  URL missing(std::string("res://#missing%20one.png"));
  auto item = Item::forURL(missing);
  // Making an item does not look the resource up, so a missing one fails only when it is opened.
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name(), "missing one.png");
  EXPECT_EQ(messageOf([&] { item->openInStream(); }), "Could not load resource: missing one.png");
  // The existence test answers false for a missing resource instead of throwing.
  EXPECT_FALSE(Item::exists(missing));
  EXPECT_FALSE(missing.exists());
  EXPECT_TRUE(Item::exists(URL(std::string("res://#hello.txt"))));
  EXPECT_EQ(readAll(*URL(std::string("res://#hello.txt")).openInStream()), fileBytes("hello.txt"));
  // The provider's own test lets the conversion's error through.
  EXPECT_THROW(Item::exists(URL(std::string("res://#"))), std::invalid_argument);
}

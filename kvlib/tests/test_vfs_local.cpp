#include <kvlib/core/error.h>
#include <kvlib/fs/file.h>
#include <kvlib/io/stream.h>
#include <kvlib/vfs/local.h>

#include <gtest/gtest.h>

#include "testutil.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

using namespace KVLib;
using VFS::Item;
using VFS::ItemImpl;
using VFS::ItemRef;
using VFS::Type;

namespace fs = std::filesystem;

namespace {

std::string readAll(IO::InStream& in) {
  std::string s;
  char buf[256];
  for (std::size_t n; (n = in.read(buf, sizeof buf)) > 0;) s.append(buf, n);
  return s;
}

template <typename F>
std::string messageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no exception>";
}

std::vector<std::string> namesOf(const std::vector<ItemRef>& items) {
  std::vector<std::string> n;
  for (auto& i : items) n.push_back(i->name());
  return n;
}

// Sets an environment variable for one test.
class EnvScope {
public:
  EnvScope(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (m_old) ::setenv(m_name, m_old->c_str(), 1);
    else ::unsetenv(m_name);
  }

private:
  const char* m_name;
  std::optional<std::string> m_old;
};

} // namespace

class VfsLocal : public KVTest::TempDir {
protected:
  void SetUp() override {
    TempDir::SetUp();
    fs::create_directories(dir / "Kits" / "Snares");
    writeFile("Kits/kick.wav", "RIFFkick");
    writeFile("Kits/.DS_Store", "x");
    writeFile("Kits/Snares/s1.wav", "s1");
    fs::create_directory_symlink(dir / "Kits" / "Snares", dir / "Kits" / "to-snares");
    fs::create_symlink(dir / "Kits" / "kick.wav", dir / "Kits" / "to-kick");
    fs::create_symlink(dir / "nowhere", dir / "Kits" / "dangling");
    fs::create_symlink(dir / "Kits" / "loop-b", dir / "Kits" / "loop-a");
    fs::create_symlink(dir / "Kits" / "loop-a", dir / "Kits" / "loop-b");
  }
  std::string root() const { return dir.string(); }
  ItemRef open(const std::string& rel) const { return ItemImpl::open(path(rel)); }
};

TEST_F(VfsLocal, KindsOfItems) {
  struct Case {
    const char* name;
    Type type;
    bool container, file, hidden;
  };
  const Case cases[] = {
    {"Kits", Type::folder, true, false, false},
    {"Kits/kick.wav", Type::file, false, true, false},
    {"Kits/.DS_Store", Type::file, false, true, true},
    {"Kits/to-snares", Type::link, true, false, false},
    {"Kits/to-kick", Type::link, false, true, false},
    {"Kits/dangling", Type::link, false, false, false},
    {"Kits/loop-a", Type::link, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ItemRef item = open(c.name);
    EXPECT_EQ(item->type(), c.type);
    EXPECT_EQ(item->isContainer(), c.container);
    EXPECT_EQ(item->isFile(), c.file);
    EXPECT_EQ(item->isHidden(), c.hidden);
    EXPECT_TRUE(item->isFileSystem());
  }
  ItemRef root = ItemImpl::open("/");
  EXPECT_EQ(root->type(), Type::volume);
  EXPECT_EQ(root->name(), "/");
  EXPECT_FALSE(root->parent());
  EXPECT_FALSE(root->isHidden());
  EXPECT_EQ(root->url().text(), "file:///");
  EXPECT_TRUE(Item::forURL(root->url())->equals(*root));
  EXPECT_TRUE(Item::forURL(URL(std::string("file://localhost/")))->equals(*root));
}

TEST_F(VfsLocal, MountPointsAreVolumes) {
  // /proc is its own file system wherever the tests run.
  struct ::stat a, b;
  if (::stat("/proc", &a) != 0 || ::stat("/", &b) != 0 || a.st_dev == b.st_dev) GTEST_SKIP();
  EXPECT_EQ(ItemImpl::open("/proc")->type(), Type::volume);
}

TEST_F(VfsLocal, LinkTargets) {
  ItemRef toSnares = open("Kits/to-snares")->linkTarget();
  ASSERT_TRUE(toSnares);
  EXPECT_TRUE(toSnares->equals(*open("Kits/Snares")));
  EXPECT_EQ(namesOf(open("Kits/to-snares")->linkTarget()->children()), std::vector<std::string>{"s1.wav"});
  EXPECT_FALSE(open("Kits/dangling")->linkTarget());
  EXPECT_FALSE(open("Kits/loop-a")->linkTarget());
  EXPECT_FALSE(open("Kits/kick.wav")->linkTarget());
}

TEST_F(VfsLocal, Properties) {
  ItemRef kick = open("Kits/kick.wav");
  EXPECT_EQ(kick->name(), "kick.wav");
  EXPECT_EQ(kick->path(), path("Kits/kick.wav"));
  EXPECT_EQ(kick->parsingName(), path("Kits/kick.wav"));
  EXPECT_EQ(kick->displayName(true), path("Kits/kick.wav"));
  EXPECT_EQ(kick->displayName(false), "kick.wav");
  EXPECT_EQ(kick->size(), 8u);
  EXPECT_EQ(static_cast<std::int64_t>(kick->modified()), FS::stat(path("Kits/kick.wav")).time);
  EXPECT_GT(kick->modified(), 116444736000000000u); // after 1970
  EXPECT_EQ(open("Kits")->size(), 0u);
  EXPECT_TRUE(kick->parent()->equals(*open("Kits")));
  EXPECT_EQ(kick->notifications(), nullptr);
}

TEST_F(VfsLocal, UrlsFindEqualItems) {
  writeFile("Kits/a b#1.wav", "x");
  for (const char* rel : {"Kits", "Kits/a b#1.wav", "Kits/to-kick"}) {
    SCOPED_TRACE(rel);
    ItemRef item = open(rel);
    URL u = item->url();
    EXPECT_EQ(u.scheme(), "file");
    EXPECT_EQ(FS::Filename(u).str(), path(rel));
    EXPECT_TRUE(Item::forURL(u)->equals(*item));
    EXPECT_TRUE(Item::exists(u));
    EXPECT_TRUE(u.exists());
    // A location stored as text reads back the same way.
    EXPECT_TRUE(Item::forURL(URL(std::string(u.text())))->equals(*item));
  }
  EXPECT_EQ(open("Kits/a b#1.wav")->url().text(), "file://" + root() + "/Kits/a%20b%231.wav");
  URL missing = URL::fromPath(path("missing.wav"));
  EXPECT_FALSE(Item::exists(missing));
  EXPECT_FALSE(missing.exists());
  // "vfs" URLs name items by their decoded path.
  EXPECT_TRUE(Item::forURL(URL(std::string("vfs://") + path("Kits")))->equals(*open("Kits")));
  EXPECT_FALSE(Item::exists(URL(std::string("vfs:///::%7b20D04FE0-3AEA-1069-A2D8-08002B30309D%7d"))));
}

TEST_F(VfsLocal, FailingToOpen) {
  const std::string name = path("missing.wav");
  try {
    ItemImpl::open(name);
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "VFS: failed to open \"" + name + "\"");
    try {
      std::rethrow_if_nested(e);
      FAIL() << "nothing nested";
    } catch (const syscall_error& inner) {
      EXPECT_EQ(inner.code().value(), ENOENT);
    }
  }
  EXPECT_FALSE(ItemImpl::canOpen(name));
  EXPECT_TRUE(ItemImpl::canOpen(path("Kits")));
  EXPECT_THROW(Item::forURL(URL::fromPath(name)), std::runtime_error);
}

TEST_F(VfsLocal, RelativeNamesAndOtherSpellings) {
  auto old = fs::current_path();
  fs::current_path(dir);
  ItemRef rel = ItemImpl::open("Kits/kick.wav");
  fs::current_path(old);
  EXPECT_EQ(rel->path(), path("Kits/kick.wav"));
  EXPECT_TRUE(ItemImpl::open(root() + "\\Kits\\kick.wav")->equals(*rel));
  EXPECT_TRUE(ItemImpl::open(root() + "/Kits/Snares/../kick.wav")->equals(*rel));
  EXPECT_TRUE(ItemImpl::open(root() + "/Kits/")->equals(*open("Kits")));
}

TEST_F(VfsLocal, ChildrenInNameOrder) {
  writeFile("Kits/Alpha.wav", "a");
  EXPECT_EQ(namesOf(open("Kits")->children()),
            (std::vector<std::string>{".DS_Store", "Alpha.wav", "Snares", "dangling", "kick.wav", "loop-a",
                                      "loop-b", "to-kick", "to-snares"}));
  EXPECT_TRUE(open("Kits/kick.wav")->children().empty());
  ItemRef kid = open("Kits")->child("Snares/s1.wav");
  EXPECT_EQ(kid->path(), path("Kits/Snares/s1.wav"));
  EXPECT_THROW(open("Kits")->child("nope.wav"), syscall_error);
  for (const char* bad : {"../kick.wav", "Snares/../../x", "/etc/passwd", ""})
    EXPECT_THROW(open("Kits/Snares")->child(bad), std::invalid_argument) << bad;
}

TEST_F(VfsLocal, SortingFollowsNames) {
  writeFile("b.wav", "");
  writeFile("A.wav", "");
  writeFile("a.wav", "");
  std::vector<ItemRef> items = {open("b.wav"), open("a.wav"), open("A.wav"), open("Kits")};
  std::sort(items.begin(), items.end(), [](const ItemRef& a, const ItemRef& b) { return a->less(*b); });
  EXPECT_EQ(namesOf(items), (std::vector<std::string>{"A.wav", "a.wav", "b.wav", "Kits"}));
  EXPECT_FALSE(open("a.wav")->equals(*open("A.wav")));
  EXPECT_TRUE(open("a.wav")->equals(*open("a.wav")));
}

TEST_F(VfsLocal, CreatingNeverReplaces) {
  ItemRef kits = open("Kits");
  ItemRef folder = kits->create("New", Type::folder);
  EXPECT_EQ(folder->type(), Type::folder);
  EXPECT_TRUE(fs::is_directory(dir / "Kits" / "New"));
  ItemRef file = kits->create("new.wav", Type::file);
  EXPECT_EQ(file->type(), Type::file);
  EXPECT_EQ(file->size(), 0u);
  EXPECT_THROW(kits->create("kick.wav", Type::file), syscall_error);
  EXPECT_EQ(readFile("Kits/kick.wav"), "RIFFkick");
  EXPECT_THROW(kits->create("New", Type::folder), syscall_error);
  EXPECT_EQ(messageOf([&] { kits->create("x", Type::link); }), "Invalid type");
  for (const char* bad : {"../escape", "a/b", "..", ".", ""})
    EXPECT_THROW(kits->create(bad, Type::file), std::invalid_argument) << bad;
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST_F(VfsLocal, TemporaryFiles) {
  ItemRef kits = open("Kits");
  std::string tempPath;
  {
    ItemRef t = kits->tempfile("take.wav", true);
    tempPath = t->path();
    EXPECT_TRUE(std::regex_match(t->name(), std::regex("take[0-9]{17,}\\.wav"))) << t->name();
    EXPECT_TRUE(fs::exists(tempPath));
  }
  EXPECT_FALSE(fs::exists(tempPath));
  {
    ItemRef kept = kits->tempfile("take.wav", false);
    tempPath = kept->path();
  }
  EXPECT_TRUE(fs::exists(tempPath));
  {
    ItemRef renamed = kits->tempfile("take.wav", true);
    renamed->rename("final.wav");
    EXPECT_EQ(renamed->name(), "final.wav");
  }
  EXPECT_TRUE(fs::exists(dir / "Kits" / "final.wav"));
  ItemRef a = kits->tempfile("x", true), b = kits->tempfile("x", true);
  EXPECT_NE(a->path(), b->path());
}

TEST_F(VfsLocal, RenamingNeverReplaces) {
  ItemRef kick = open("Kits/kick.wav");
  writeFile("Kits/taken.wav", "keep me");
  EXPECT_THROW(kick->rename("taken.wav"), syscall_error);
  EXPECT_EQ(readFile("Kits/taken.wav"), "keep me");
  EXPECT_EQ(readFile("Kits/kick.wav"), "RIFFkick");
  kick->rename("Kick 2.wav");
  EXPECT_EQ(kick->name(), "Kick 2.wav");
  EXPECT_EQ(readFile("Kits/Kick 2.wav"), "RIFFkick");
  EXPECT_FALSE(fs::exists(dir / "Kits" / "kick.wav"));
  EXPECT_THROW(kick->rename("../out.wav"), std::invalid_argument);
}

TEST_F(VfsLocal, RemovingLinksKeepsTheirTargets) {
  open("Kits/to-snares")->remove();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Kits" / "to-snares")));
  EXPECT_TRUE(fs::exists(dir / "Kits" / "Snares" / "s1.wav"));
  open("Kits/kick.wav")->remove();
  EXPECT_FALSE(fs::exists(dir / "Kits" / "kick.wav"));
  open("Kits")->remove();
  EXPECT_FALSE(fs::exists(dir / "Kits"));
}

TEST_F(VfsLocal, Streams) {
  ItemRef kick = open("Kits/kick.wav");
  EXPECT_EQ(readAll(*kick->openInStream()), "RIFFkick");
  EXPECT_EQ(readAll(*open("Kits/to-kick")->openInStream()), "RIFFkick");
  {
    auto out = open("Kits/Snares/s1.wav")->openOutStream();
    out->write("new", 3);
    out->flush();
  }
  EXPECT_EQ(readFile("Kits/Snares/s1.wav"), "new");
  EXPECT_THROW(open("Kits")->openInStream(), syscall_error);
  EXPECT_THROW(open("Kits")->openOutStream(), syscall_error);
  EXPECT_EQ(readAll(*URL::fromPath(path("Kits/kick.wav")).openInStream()), "RIFFkick");
}

TEST_F(VfsLocal, Roots) {
  fs::create_directories(dir / "home" / "data");
  EnvScope home("HOME", path("home"));
  EnvScope data("XDG_DATA_HOME", path("home/data"));
  EnvScope tmp("TMPDIR", root() + "/");
  EXPECT_EQ(ItemImpl::root(ItemImpl::fileSystemRoot)->path(), "/");
  EXPECT_EQ(ItemImpl::root(ItemImpl::profile)->path(), path("home"));
  EXPECT_EQ(ItemImpl::root(ItemImpl::localAppData)->path(), path("home/data"));
  EXPECT_EQ(ItemImpl::root(ItemImpl::temporary)->path(), root());
  {
    EnvScope unset("XDG_DATA_HOME", "");
    fs::create_directories(dir / "home" / ".local" / "share");
    EXPECT_EQ(ItemImpl::root(ItemImpl::localAppData)->path(), path("home/.local/share"));
  }
  for (int kind : {1, 5, -1})
    EXPECT_EQ(messageOf([&] { ItemImpl::root(kind); }), "Unsupported root type") << kind;
}

TEST(VfsStoredLocations, ReadsShellLocationsLeniently) {
  EXPECT_EQ(VFS::toURL("file:///home/a%20b").text(), "file:///home/a%20b");
  EXPECT_EQ(VFS::toURL("file:///A%2F").text(), "file:///A%2f");
  EXPECT_EQ(VFS::toURL("vfs:///::{20D04FE0-3AEA-1069-A2D8-08002B30309D}").text(),
            "vfs:///::%7b20D04FE0-3AEA-1069-A2D8-08002B30309D%7d");
  EXPECT_THROW(VFS::toURL("file:///a b"), std::invalid_argument);
}

TEST(VfsLocalFileUrls, SchemeAndHostChecks) {
  // Scheme tests are exact: an upper-case scheme is not a local file.
  URL upper(std::string("FILE:///etc/hostname"));
  EXPECT_FALSE(upper.exists());
  EXPECT_THROW(upper.openInStream(), std::invalid_argument);
  // A file on another host is never opened as a local or network name.
  URL remote(std::string("file://server/etc/hostname"));
  EXPECT_FALSE(remote.exists());
  EXPECT_FALSE(Item::exists(remote));
  EXPECT_THROW(remote.openInStream(), std::invalid_argument);
  EXPECT_THROW(Item::forURL(remote), std::invalid_argument);
  EXPECT_THROW(FS::Filename{remote}, std::invalid_argument);
}

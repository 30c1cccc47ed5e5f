/*
 * Exercises the file system layer on real files: creating, removing, moving and copying, link
 * resolution, temporary files and folder listing. The fixtures build on KVTest::TempDir, so a test
 * works in a scratch folder dir, and path() gives the full name of an entry in it. Failures are
 * checked through syscallFailure as a pair of message and errno; where just the first half is
 * compared, the errno is left open. Several tests end with an exact listing of the folder, which
 * catches leftover temporaries as well as lost files. Tests that cross file systems ask
 * otherFileSystem for a second one and leave that part out when it returns an empty path.
 */
#include <kvlib/core/error.h>
#include <kvlib/fs/directory.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/tempfile.h>

#include "testutil.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

using namespace KVLib::FS;
using KVLib::resolveShortcut;
using KVLib::syscall_error;
namespace fs = std::filesystem;

namespace {

using KVTest::syscallFailure;

// Names directly inside the folder, hidden ones included, without going deeper. A set makes the
// comparison independent of the order in which the system lists entries.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A file that cannot be opened reads as an empty string, not as an error; the concurrent reader
// test relies on this to count a missing target as bad.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed when the call returns. An existing file is cut to the new content; a failed open
// goes unreported.
void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A scratch folder on another file system than the test's own, when the machine has one.
fs::path otherFileSystem(const fs::path& mine) {
  // The first candidate that proves to be another device wins; one that is absent, not writable or
  // on the same device is passed over.
  for (const char* candidate : {"/dev/shm", "/run/shm", "/run/user"}) {
    std::error_code ec;
    if (!fs::is_directory(candidate, ec)) continue;
    // Devices differ when a hard link cannot be made across.
    fs::path probe = fs::path(candidate) / ("kvtest-probe-" + mine.filename().string());
    // If the candidate is not writable, no probe appears, the link below fails with another error
    // than cross_device_link, and the loop goes on.
    spit(probe, "p");
    fs::create_hard_link(probe, mine / "probe-link", ec);
    // The overload without an error code is used so that ec still holds the result of the hard
    // link, which the next line tests.
    fs::remove(probe);
    if (ec == std::errc::cross_device_link) {
      // The folder borrows the unique name of the scratch folder. It lies outside the scratch
      // folder, so the calling test has to remove it.
      fs::path d = fs::path(candidate) / mine.filename();
      fs::create_directories(d);
      return d;
    }
    // Reached with a link in place when both folders share a device. It must go, or the exact
    // listings at the end of the tests would show it.
    fs::remove(mine / "probe-link", ec);
  }
  return {};
}

} // namespace

class FsOps : public KVTest::TempDir {};

// The result tells whether a folder was made: true for a new one, false when it was already there,
// and an exception when something else is in the way.
TEST_F(FsOps, CreateDirectory) {
  EXPECT_TRUE(createDirectory(path("a/b/c")));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_FALSE(createDirectory(path("a/b/c"))); // existed
  EXPECT_FALSE(createDirectory(path("a/b/c/")));
  // An empty name counts as nothing to do and gives false, not an exception.
  EXPECT_FALSE(createDirectory(""));
  // A backslash separates folders just as a slash does, so this makes w and then x inside it, not
  // one folder with backslashes in its name.
  EXPECT_TRUE(createDirectory(dir.string() + "\\w\\x"));
  EXPECT_TRUE(fs::is_directory(dir / "w/x"));

  fs::create_directory_symlink(dir / "a", dir / "toA");
  EXPECT_FALSE(createDirectory(path("toA"))); // the link leads to an existing folder

  writeFile("file", "f");
  // A plain file under that name is a failure with EEXIST; returning false would make the caller
  // believe a folder exists.
  EXPECT_EQ(syscallFailure([&] { createDirectory(path("file")); }),
            std::make_pair("Could not create directory : " + path("file"), EEXIST));
  EXPECT_EQ(syscallFailure([&] { createDirectory(path("file/sub")); }).first,
            "Could not create directory : " + path("file/sub"));
}

TEST_F(FsOps, RemoveFileAndTrees) {
  writeFile("f", "x");
  removeFile(path("f"));
  EXPECT_FALSE(fs::exists(dir / "f"));

  // A tree with a link that leads out of it: the link goes, what it leads to stays.
  fs::create_directories(dir / "outside");
  writeFile("outside/keep", "k");
  fs::create_directories(dir / "tree/a/b");
  writeFile("tree/a/b/deep", "d");
  writeFile("tree/top", "t");
  fs::create_directory_symlink(dir / "outside", dir / "tree/a/out");
  // The walk must treat the link two levels down as an entry to unlink. Following it would delete
  // outside/keep, which is read back below.
  removeFile(path("tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(readFile("outside/keep"), "k");

  fs::create_directory_symlink(dir / "outside", dir / "link");
  removeFile(path("link"));
  // is_symlink looks at the link itself. The folder behind it still exists, so this and the next
  // line together show that the link alone was removed.
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(readFile("outside/keep"), "k");

  EXPECT_EQ(syscallFailure([&] { removeFile(path("none")); }),
            std::make_pair("Could not remove file : " + path("none"), ENOENT));
  EXPECT_EQ(syscallFailure([&] { removeFile("/"); }).first, "Could not remove file : /");
  // This spelling leads to the root as well, so a comparison with "/" alone would not catch it.
  // The message repeats the name as it was given.
  EXPECT_EQ(syscallFailure([&] { removeFile("/tmp/../"); }).first, "Could not remove file : /tmp/../");
}

TEST_F(FsOps, MoveReplacesTarget) {
  writeFile("src", "new");
  writeFile("dst", "old");
  moveFile(path("src"), path("dst"));
  EXPECT_EQ(readFile("dst"), "new");
  EXPECT_FALSE(fs::exists(dir / "src"));

  // A folder in the target's place is replaced too, and nothing is left beside it.
  writeFile("src", "file");
  fs::create_directories(dir / "folder/inner");
  writeFile("folder/inner/x", "x");
  // A plain rename refuses to put a file over a folder, so moveFile has to get the filled folder
  // out of the way itself.
  moveFile(path("src"), path("folder"));
  EXPECT_EQ(readFile("folder"), "file");
  // The exact set also shows that the old folder was not left under some other name.
  EXPECT_EQ(listing(dir), (std::set<std::string>{"dst", "folder"}));

  fs::create_directories(dir / "srcdir/sub");
  writeFile("srcdir/sub/f", "f");
  // The opposite case: a folder with content takes the place of the plain file dst.
  moveFile(path("srcdir"), path("dst"));
  EXPECT_EQ(readFile("dst/sub/f"), "f");
  EXPECT_EQ(listing(dir), (std::set<std::string>{"dst", "folder"}));
}

TEST_F(FsOps, FailedMoveKeepsTarget) {
  writeFile("dst", "precious");
  // The source is missing: the target must not have been deleted first.
  EXPECT_EQ(syscallFailure([&] { moveFile(path("missing"), path("dst")); }),
            std::make_pair("Could not create file: " + path("dst"), ENOENT));
  EXPECT_EQ(readFile("dst"), "precious");

  // Onto itself: nothing is lost.
  moveFile(path("dst"), path("dst"));
  // A move that cleared the target before renaming would have deleted its own source here.
  EXPECT_EQ(readFile("dst"), "precious");

  // A folder cannot go inside itself; both stay.
  fs::create_directories(dir / "d/e");
  // The system refuses to rename a folder into its own subtree, and the refusal must come through
  // without d/e having been touched.
  EXPECT_EQ(syscallFailure([&] { moveFile(path("d"), path("d/e/f")); }).first, "Could not create file: " + path("d/e/f"));
  EXPECT_TRUE(fs::is_directory(dir / "d/e"));

  // A folder that is not empty cannot replace a file's folder ... and the file stays.
  fs::create_directories(dir / "full/x");
  writeFile("plain", "p");
  EXPECT_EQ(syscallFailure([&] { moveFile(path("full"), path("plain/sub")); }).first,
            "Could not create file: " + path("plain/sub"));
  EXPECT_EQ(readFile("plain"), "p");
  EXPECT_TRUE(fs::is_directory(dir / "full/x"));
  // One listing covers all the failures above: nothing was lost, and no helper name stayed behind.
  EXPECT_EQ(listing(dir), (std::set<std::string>{"d", "dst", "full", "plain"}));
}

TEST_F(FsOps, MoveAcrossFileSystems) {
  fs::path other = otherFileSystem(dir);
  if (other.empty()) GTEST_SKIP() << "no second file system here";
  // Removes the outside folder however the test ends, including the early return of a failed
  // ASSERT. The error code keeps the destructor from throwing.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { std::error_code ec; fs::remove_all(p, ec); }
  } cleanup{other};

  writeFile("src", "across");
  // Mode 0640 and the fixed time below are set so that the checks can tell kept attributes from
  // the defaults of a freshly written file.
  fs::permissions(dir / "src", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(std::system(("touch -d @1234567890 '" + path("src") + "'").c_str()), 0);
  spit(other / "dst", "old");
  // A rename cannot cross devices, so the content has to be copied and the mode and modification
  // time carried over explicitly.
  moveFile(path("src"), (other / "dst").string());
  EXPECT_EQ(slurp(other / "dst"), "across");
  EXPECT_FALSE(fs::exists(dir / "src"));
  EXPECT_EQ(listing(other), (std::set<std::string>{"dst"})); // no temporary left behind
  EXPECT_EQ(fs::status(other / "dst").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(KVLib::FS::stat((other / "dst").string()).time, fileTimeFromUnix(1234567890, 0));

  // A link moves as a link.
  fs::create_symlink("somewhere/else", dir / "lnk");
  // The link points at nothing, so a move that followed it would find no file to copy. What
  // arrives must be a link with the same text.
  moveFile(path("lnk"), (other / "lnk").string());
  EXPECT_EQ(fs::read_symlink(other / "lnk"), "somewhere/else");
  EXPECT_FALSE(fs::is_symlink(dir / "lnk"));

  // Folders do not move between file systems; neither side changes.
  fs::create_directories(dir / "folder");
  // EXDEV is the system's own answer to a rename across devices. The plain file dst must survive,
  // although a folder moved within one file system does replace a file.
  EXPECT_EQ(syscallFailure([&] { moveFile(path("folder"), (other / "dst").string()); }),
            std::make_pair("Could not create file: " + (other / "dst").string(), EXDEV));
  EXPECT_EQ(slurp(other / "dst"), "across");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

// A reader loads the target over and over while six moves replace it. Each read must yield one
// whole version, old or new.
TEST_F(FsOps, MoveAcrossNeverShowsAMissingOrPartialTarget) {
  fs::path other = otherFileSystem(dir);
  if (other.empty()) GTEST_SKIP() << "no second file system here";
  struct Cleanup {
    fs::path p;
    ~Cleanup() { std::error_code ec; fs::remove_all(p, ec); }
  } cleanup{other};

  // Each version is 1 MiB of a single letter, so a short read, a mixture of both or the empty
  // result for a missing file equals neither string.
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  const fs::path target = other / "target";
  // The target has to exist before the thread starts, or the first read could count as bad for no
  // fault of moveFile.
  spit(target, a);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      std::string s = slurp(target);
      if (s != a && s != b) ++bad;
      ++reads;
    }
  });
  for (int i = 0; i < 6; ++i) {
    // Even turns bring b and odd turns a, so each move changes the content. The last turn, i = 5,
    // writes a, which the final check expects.
    spit(dir / "src", i % 2 ? a : b);
    moveFile(path("src"), target.string());
  }
  done = true;
  // The thread uses the strings and counters of this function, so it must have ended before they
  // are judged and destroyed.
  reader.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_EQ(slurp(target), a);
}

TEST_F(FsOps, CopyFile) {
  writeFile("src", "content");
  fs::permissions(dir / "src", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  // The half second checks that the copy keeps the fraction of the modification time and not just
  // whole seconds.
  ASSERT_EQ(std::system(("touch -d @1400000000.5 '" + path("src") + "'").c_str()), 0);
  // At 14 bytes the old content is longer than the 7 of "content", so a copy that overwrote
  // without shortening the file would leave a tail.
  writeFile("dst", "old and longer");
  copyFile(path("src"), path("dst"));
  EXPECT_EQ(readFile("dst"), "content");
  EXPECT_EQ(readFile("src"), "content");
  EXPECT_EQ(fs::status(dir / "dst").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  // FileStat carries time and size, so this compares both; the mode was compared separately above.
  EXPECT_EQ(KVLib::FS::stat(path("dst")), KVLib::FS::stat(path("src")));

  std::string big(300000, '\0');
  // The factor 7 is odd, so the bytes run through all 256 values, zeros included, and a text-like
  // treatment of the data would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  writeFile("big", big);
  copyFile(path("big"), path("big2"));
  EXPECT_EQ(readFile("big2"), big);

  fs::path other = otherFileSystem(dir);
  if (!other.empty()) {
    copyFile(path("big"), (other / "big").string());
    EXPECT_EQ(slurp(other / "big"), big);
    fs::remove_all(other);
  }

  // The message names the target although the source is what is missing; dst must keep its
  // content.
  EXPECT_EQ(syscallFailure([&] { copyFile(path("missing"), path("dst")); }),
            std::make_pair("Could not create file: " + path("dst"), ENOENT));
  EXPECT_EQ(readFile("dst"), "content");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(syscallFailure([&] { copyFile(path("folder"), path("dst")); }).second, EISDIR);
  // Unlike moveFile, copyFile does not replace a folder that stands in the target's place.
  EXPECT_EQ(syscallFailure([&] { copyFile(path("src"), path("folder")); }).first, "Could not create file: " + path("folder"));
  EXPECT_EQ(syscallFailure([&] { copyFile(path("src"), path("no/such/dst")); }).second, ENOENT);
  EXPECT_EQ(readFile("dst"), "content");
  EXPECT_EQ(listing(dir), (std::set<std::string>{"big", "big2", "dst", "folder", "src"}));
}

// A name is followed through its links to the final file. A name that is no link, or does not
// exist, comes back unchanged.
TEST_F(FsOps, ResolveShortcuts) {
  writeFile("target.wav", "t");
  fs::create_symlink(dir / "target.wav", dir / "one.LNK");
  fs::create_symlink("one.LNK", dir / "two"); // relative, to a link
  fs::create_directories(dir / "sub");
  // Relative link text counts from the folder of the link, here sub. The chain is sub/three, two,
  // one.LNK, target.wav.
  fs::create_symlink("../two", dir / "sub/three");
  // A link to nothing still resolves, to the name it points at.
  fs::create_symlink(dir / "gone", dir / "dangling");
  fs::create_symlink("loopB", dir / "loopA");
  fs::create_symlink("loopA", dir / "loopB");

  struct Case { std::string name, resolved; };
  const Case cases[] = {
      {path("missing"), path("missing")},
      {path("target.wav"), path("target.wav")},
      {path("one.LNK"), path("target.wav")},
      {path("two"), path("target.wav")},
      {path("sub/three"), path("target.wav")},
      {path("sub/../two"), path("target.wav")},
      {path("dangling"), path("gone")},
      {path("loopA"), path("loopA")}, // a cycle ends at its start
  };
  for (const auto& c : cases) EXPECT_EQ(resolveShortcut(c.name), std::optional<std::string>(c.resolved)) << c.name;
  EXPECT_EQ(resolveShortcut(""), std::nullopt);
  // The length argument matters: without it the string would end at the zero byte and become the
  // valid name "a". Names with an embedded zero give no result.
  EXPECT_EQ(resolveShortcut(std::string("a\0b", 3)), std::nullopt);

  Filename f(path("sub/three"));
  EXPECT_EQ(f.resolve().str(), path("target.wav"));
  Filename plain(path("none"));
  // Where there is nothing to follow, resolve() leaves the name as it is.
  EXPECT_EQ(plain.resolve().str(), path("none"));
}

// Points TMPDIR into the scratch folder, so that tests can list all temporaries made under a
// relative name. The variable belongs to the whole process and is put back afterwards.
class TempFileTest : public KVTest::TempDir {
protected:
  void SetUp() override {
    // Must come first, since dir is used below. The folder tmp is not made here; creating the
    // first temporary has to do that.
    TempDir::SetUp();
    const char* old = std::getenv("TMPDIR");
    // The value is copied before setenv, which may invalidate the pointer from getenv.
    saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  }
  void TearDown() override {
    if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
    else ::unsetenv("TMPDIR");
    TempDir::TearDown();
  }
  // Empty when TMPDIR was not set at all, so that TearDown unsets it and does not leave an empty
  // value.
  std::optional<std::string> saved;
};

TEST_F(TempFileTest, NamesAndLifetime) {
  // The text form of a random UUID: the third group starts with the version digit 4, the fourth
  // with 8, 9, a or b.
  const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
  std::string name;
  {
    TempFile t = TempFile::create("x.wav");
    name = t.name.str();
    // The unique part goes between stem and extension, giving x, the UUID, then .wav. Dots in the
    // scratch path are escaped so that they match just dots.
    EXPECT_TRUE(std::regex_match(name, std::regex(std::regex_replace(path("tmp/x"), std::regex("[.]"), "\\.") + uuid + "\\.wav")))
        << name;
    EXPECT_TRUE(fs::is_regular_file(name));
    // The file exists, empty, as soon as create returns, which reserves the name.
    EXPECT_EQ(fs::file_size(name), 0u);
    TempFile other = TempFile::create("x.wav");
    EXPECT_NE(other.name, t.name);
  }
  EXPECT_FALSE(fs::exists(name)); // destroyed without keep
  EXPECT_EQ(listing(dir / "tmp"), std::set<std::string>{});

  {
    TempFile t = TempFile::create("a.b\\c");
    name = t.name.str();
    // The only dot lies in a folder: no extension, and that folder is made.
    EXPECT_TRUE(std::regex_match(name, std::regex(".*/tmp/a\\.b/c" + uuid))) << name;
    // Ownership of the file moves along. The file must outlive the move and still be deleted when
    // the scope ends.
    TempFile moved = std::move(t);
    EXPECT_TRUE(fs::exists(name));
  }
  EXPECT_FALSE(fs::exists(name));

  {
    // A full path keeps its own folder and does not go to TMPDIR. The question mark is replaced by
    // an underscore.
    TempFile t = TempFile::create(path("abs/q?.txt"));
    name = t.name.str();
    EXPECT_TRUE(std::regex_match(name, std::regex(".*/abs/q_" + uuid + "\\.txt"))) << name;
    // Gives up the deletion, so the file is still there after the scope.
    t.keep();
  }
  EXPECT_TRUE(fs::exists(name));
}

TEST_F(TempFileTest, MoveToReplacesTarget) {
  writeFile("out.txt", "old");
  {
    TempFile t = TempFile::create(path("out.txt"));
    {
      // The inner scope ends the life of f before the file is moved.
      File f = File::open(t.name, File::Write);
      f.write("new", 3);
    }
    t.moveTo(path("out.txt"));
  }
  // Read after t is gone: once moved, its destructor must not delete the file under the new name.
  EXPECT_EQ(readFile("out.txt"), "new");
  EXPECT_EQ(listing(dir), (std::set<std::string>{"out.txt"}));

  // A failed move keeps both the target and the temporary (until it is dropped).
  std::string name;
  {
    TempFile t = TempFile::create(path("x"));
    name = t.name.str();
    // out.txt is a plain file, so nothing can be placed inside it and the move must throw.
    EXPECT_THROW(t.moveTo(path("out.txt/inside")), syscall_error);
    EXPECT_TRUE(fs::exists(name));
  }
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(readFile("out.txt"), "new");
}

TEST_F(TempFileTest, Folders) {
  std::string name;
  {
    TempFile t = TempFile::createFolder("work");
    name = t.name.str();
    EXPECT_TRUE(fs::is_directory(name));
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms::owner_all) << "private, whatever the umask";
    EXPECT_EQ(nameView(name).substr(0, 4), "work");
    EXPECT_EQ(listing(dir / "tmp"), (std::set<std::string>{std::string(nameView(name))})); // the helper file is gone
    fs::create_directories(fs::path(name) / "a/b");
    // The folder is filled so that the destructor has to remove a whole tree; removing just an
    // empty folder would fail.
    spit(fs::path(name) / "a/b/f", "f");
  }
  EXPECT_FALSE(fs::exists(name));
}

// Every save's temporary file follows one pattern, and only files of that pattern, plain and
// more than a minute old, are collected.
TEST_F(TempFileTest, SaveTemporariesAndTheirCollection) {
  std::string name;
  {
    TempFile t = TempFile::createForSave(path("songs"));
    name = t.name.str();
    // The dot in front hides the file, and 32 lower-case hex digits make it unique. The folder
    // songs did not exist and is made on the way.
    EXPECT_TRUE(std::regex_match(name, std::regex(".*/songs/\\.kvsave-[0-9a-f]{32}\\.tmp"))) << name;
    EXPECT_TRUE(TempFile::isSaveName(name));
  }
  EXPECT_FALSE(fs::exists(name));

  const std::string digits(32, 'a');
  // A name is collected when it both fits the pattern and is stale. The near misses differ from
  // the pattern in one respect each, such as 31 digits, capitals or no leading dot.
  const struct {
    std::string name;
    bool stale;
    bool collected;
  } cases[] = {
      {".kvsave-" + digits + ".tmp", true, true},
      {".kvsave-" + std::string(32, '0') + ".tmp", false, false},  // a save still writing
      {".kvsave-" + std::string(31, 'a') + ".tmp", true, false},
      {".kvsave-" + std::string(32, 'A') + ".tmp", true, false},
      {"kvsave-" + digits + ".tmp", true, false},
      {".kvsave-" + digits + ".tmp.wav", true, false},
      {".song.preset-tmp", true, false},
      {"song.wav", true, false},
  };
  fs::create_directories(dir / "mixed");
  const auto stale = [](const fs::path& p) {
    // Sets both times 121 seconds back, well over the limit of one minute. The flag below ages a
    // link itself and not the file behind it.
    const struct timespec old[2] = {{std::time(nullptr) - 121, 0}, {std::time(nullptr) - 121, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), old, AT_SYMLINK_NOFOLLOW);
  };
  for (const auto& c : cases) {
    spit(dir / "mixed" / c.name, "x");
    if (c.stale) stale(dir / "mixed" / c.name);
  }
  // Of the pattern, but no plain file: a folder, and a link to a stale plain file elsewhere.
  const std::string folderName = ".kvsave-" + std::string(32, 'b') + ".tmp";
  const std::string linkName = ".kvsave-" + std::string(32, 'c') + ".tmp";
  fs::create_directories(dir / "mixed" / folderName);
  // Ages the folder too, so that its type is what saves it and not its youth; the same goes for
  // the link below.
  stale(dir / "mixed" / folderName);
  spit(dir / "target", "kept");
  stale(dir / "target");
  fs::create_symlink(dir / "target", dir / "mixed" / linkName);
  stale(dir / "mixed" / linkName);
  fs::create_directories(dir / "mixed" / "below");
  spit(dir / "mixed" / "below" / (".kvsave-" + digits + ".tmp"), "x");
  stale(dir / "mixed" / "below" / (".kvsave-" + digits + ".tmp"));

  // Of all the entries just the first case qualifies: right name, old enough, a plain file and
  // directly in this folder.
  EXPECT_EQ(TempFile::removeStaleSaves((dir / "mixed").string()), 1u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / "mixed" / c.name), !c.collected) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / "mixed" / folderName));
  EXPECT_TRUE(fs::is_symlink(dir / "mixed" / linkName));
  EXPECT_EQ(readFile("target"), "kept");
  EXPECT_TRUE(fs::exists(dir / "mixed" / "below" / (".kvsave-" + digits + ".tmp"))) << "only the folder itself";
  // A folder that does not exist counts as having nothing to collect.
  EXPECT_EQ(TempFile::removeStaleSaves(path("missing")), 0u);

  // A new save into the folder collects too.
  spit(dir / "mixed" / (".kvsave-" + digits + ".tmp"), "x");
  stale(dir / "mixed" / (".kvsave-" + digits + ".tmp"));
  // The result is dropped at once, so the new temporary vanishes with this statement; what counts
  // is the collection done on creation.
  TempFile::createForSave((dir / "mixed").string());
  EXPECT_FALSE(fs::exists(dir / "mixed" / (".kvsave-" + digits + ".tmp")));
}

TEST_F(TempFileTest, MoveIfAbsentNeverReplaces) {
  writeFile("a", "a");
  writeFile("b", "b");
  EXPECT_FALSE(moveIfAbsent(path("a"), path("b")));
  EXPECT_EQ(readFile("a"), "a");
  EXPECT_EQ(readFile("b"), "b");
  EXPECT_TRUE(moveIfAbsent(path("a"), path("c")));
  EXPECT_FALSE(fs::exists(path("a")));
  EXPECT_EQ(readFile("c"), "a");
  // A missing source is an exception, so false can only mean that the target was already there.
  EXPECT_EQ(syscallFailure([&] { moveIfAbsent(path("none"), path("d")); }),
            std::make_pair("Could not create file: " + path("d"), ENOENT));
}

TEST_F(TempFileTest, CreateFailures) {
  writeFile("blocker", "b");
  // The message carries the full file name that was asked for, not the folder that could not be
  // made.
  EXPECT_EQ(syscallFailure([&] { TempFile::create(path("blocker/sub/x.wav")); }).first,
            "Could not create directory : " + path("blocker/sub/x.wav"));
}

class DirectoryTest : public KVTest::TempDir {};

TEST_F(DirectoryTest, ListsEntries) {
  writeFile("a.wav", "12345");
  writeFile(".hidden", "");
  fs::create_directory(dir / "sub");
  fs::create_directory_symlink(dir / "sub", dir / "tosub");
  fs::create_symlink(dir / "nothing", dir / "broken");
  ASSERT_EQ(std::system(("touch -d @1600000000 '" + path("a.wav") + "'").c_str()), 0);

  std::map<std::string, DirectoryIterator::Entry> seen;
  // Collected by name, since the order of a listing is not fixed.
  for (DirectoryIterator it(path("")), end; it != end; ++it) seen[it->name] = *it;
  // Five entries, so "." and ".." are not reported. It must be an ASSERT, as the lookups below
  // would silently add missing names to the map.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen["a.wav"].type, DirectoryIterator::Entry::File);
  EXPECT_EQ(seen["a.wav"].stat, (FileStat{fileTimeFromUnix(1600000000, 0), 5}));
  EXPECT_EQ(seen[".hidden"].type, DirectoryIterator::Entry::File);
  EXPECT_EQ(seen["sub"].type, DirectoryIterator::Entry::Folder);
  // A link to a folder is reported as a folder; a link that leads nowhere falls back to File.
  EXPECT_EQ(seen["tosub"].type, DirectoryIterator::Entry::Folder);
  EXPECT_EQ(seen["broken"].type, DirectoryIterator::Entry::File);

  std::set<std::string> names;
  for (const auto& e : DirectoryIterator(dir.string() + "\\")) names.insert(e.name);
  EXPECT_EQ(names.size(), 5u);
}

TEST_F(DirectoryTest, EmptyMissingAndEnd) {
  fs::create_directory(dir / "empty");
  // An iterator with nothing to list equals the end iterator at once. A missing folder and a plain
  // file behave the same and do not throw.
  EXPECT_EQ(DirectoryIterator(path("empty")), DirectoryIterator());
  EXPECT_EQ(DirectoryIterator(path("missing")), DirectoryIterator());
  writeFile("file", "x");
  EXPECT_EQ(DirectoryIterator(path("file")), DirectoryIterator());
  DirectoryIterator end("");
  EXPECT_EQ(end, DirectoryIterator());
  // Reading through an end iterator is allowed and yields an empty entry of type None.
  EXPECT_EQ(end->type, DirectoryIterator::Entry::None);
  EXPECT_EQ(end->name, "");
  EXPECT_EQ(end->stat, FileStat{});
}

// Copies keep their own current entry but draw the next one from a common search. With three
// files, a and b start on the first, a++ takes the second and ++b the third.
TEST_F(DirectoryTest, CopiesShareTheSearch) {
  for (const char* n : {"1", "2", "3"}) writeFile(n, n);
  DirectoryIterator a(dir.string());
  DirectoryIterator b = a;
  EXPECT_EQ(a, b);
  const std::string first = a->name;
  DirectoryIterator old = a++;
  EXPECT_EQ(old->name, first);
  EXPECT_NE(a->name, first);
  EXPECT_EQ(b->name, first); // its own entry ...
  ++b;                       // ... but the search moved on for both
  EXPECT_NE(b->name, a->name);
  std::set<std::string> all{first, a->name, b->name};
  EXPECT_EQ(all, (std::set<std::string>{"1", "2", "3"}));
  ++a;
  EXPECT_EQ(a, DirectoryIterator());
  // b was not advanced again, yet it equals the end because the shared search ran out. It still
  // holds its last entry, as the next line shows.
  EXPECT_EQ(b, DirectoryIterator()); // finished with the search
  EXPECT_EQ(b->name.empty(), false);
  // Two searches started separately differ, even over the same folder.
  EXPECT_NE(DirectoryIterator(dir.string()), DirectoryIterator(dir.string()));
}

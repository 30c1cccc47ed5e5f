/*
 * Exercises the file layer on real files in a temporary folder: opening, reading, writing,
 * seeking, reopening and C streams through File, then path queries, size and time, and change
 * detection through FileInfo. Failures are compared as a pair of message and errno, which
 * syscallFailure collects from the thrown error. Results are mostly read back by name with the
 * fixture's readFile, so blocks and explicit closes decide when data is expected to be there. The
 * expectations rest on Linux features such as /proc/self/fd, /dev/full and FIFOs.
 */
#include <kvlib/core/error.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/fileinfo.h>

#include "testutil.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace KVLib::FS;
using KVLib::syscall_error;

namespace {

using KVTest::syscallFailure;

// Reads from the current position until read returns 0, and so leaves the position at the end. The
// 7-byte buffer makes longer files take several calls.
std::string readAll(File& f) {
  std::string s;
  char buf[7];
  while (auto n = f.read(buf, sizeof buf)) s.append(buf, n);
  return s;
}

// A write may take fewer bytes than offered, so the view is shortened by the count returned and
// the rest is offered again.
void writeAll(File& f, std::string_view s) {
  while (!s.empty()) s.remove_prefix(f.write(s.data(), s.size()));
}

} // namespace

class FileTest : public KVTest::TempDir {};

TEST_F(FileTest, OpenModes) {
  const auto name = path("f.txt");
  EXPECT_EQ(syscallFailure([&] { File::open(name, File::Read); }),
            std::make_pair("Cannot open file: " + name, ENOENT));

  {
    // The block ends the life of the handle, so the content is checked after the file is closed.
    File f = File::open(name, File::Write);
    writeAll(f, "hello world");
  }
  EXPECT_EQ(readFile("f.txt"), "hello world");

  EXPECT_EQ(syscallFailure([&] { File::open(name, File::Exclusive); }),
            std::make_pair("Cannot open file: " + name, EEXIST));

  {
    File f = File::open(name, File::ReadWrite); // keeps the content
    // Reading to the end also moves the write position there, which is why the "!" that follows is
    // appended and does not overwrite the "h".
    EXPECT_EQ(readAll(f), "hello world");
    writeAll(f, "!");
  }
  EXPECT_EQ(readFile("f.txt"), "hello world!");

  {
    File f = File::open(name, File::Write); // truncates
    writeAll(f, "x");
  }
  EXPECT_EQ(readFile("f.txt"), "x");

  {
    File f = File::open(name, File::Read);
    EXPECT_EQ(readAll(f), "x");
    EXPECT_THROW(f.write("y", 1), syscall_error); // read access only
  }

  // The returned handles are temporaries that close at once; only the creation of the files is of
  // interest.
  File::open(path("new.txt"), File::Exclusive);
  File::open(path("rw.txt"), File::ReadWrite);
  EXPECT_TRUE(isFile(path("new.txt")));
  EXPECT_TRUE(isFile(path("rw.txt")));

  // Numbers outside the known modes fail with the same message as any other failed open.
  for (int bad : {-1, 4, 99})
    EXPECT_EQ(syscallFailure([&] { File::open(name, bad); }).first, "Cannot open file: " + name);
  // A system call would end the name at the zero byte and truncate f.txt itself, so such a name
  // has to be refused with EINVAL.
  EXPECT_EQ(syscallFailure([&] { File::open(std::string(name) + std::string(1, '\0') + "x", File::Write); }).second,
            EINVAL);
  // Linux lets a plain open for reading succeed on a folder, so this error has to come from an
  // extra check.
  EXPECT_EQ(syscallFailure([&] { File::open(dir.string(), File::Read); }).second, EISDIR);
}

TEST_F(FileTest, WritingCreatesParentFolders) {
  const auto name = path("a/b/c.txt");
  {
    // Neither a nor a/b exists yet, so both levels have to be made before the file.
    File f = File::open(name, File::Write);
    writeAll(f, "deep");
  }
  EXPECT_EQ(readFile("a/b/c.txt"), "deep");
  // Backslashes written on Windows still separate.
  File::open(path("x\\y\\z.txt"), File::Exclusive);
  EXPECT_TRUE(isFile(path("x/y/z.txt")));
  // A file where a folder must go is an error of its own.
  writeFile("plain", "p");
  // The message names the folder that could not be made, plain/sub, and not the file that was
  // asked for.
  EXPECT_EQ(syscallFailure([&] { File::open(path("plain/sub/f"), File::Write); }).first,
            "Could not create directory : " + path("plain/sub"));
}

TEST_F(FileTest, ReadWriteSeekSize) {
  File f = File::open(path("s.bin"), File::ReadWrite);
  writeAll(f, "0123456789");
  EXPECT_EQ(f.size(), 10);
  EXPECT_EQ(f.position(), 10);
  // The second argument picks the origin: 0 the start, 1 the current position, 2 the end. Here 10
  // - 3 gives 7.
  EXPECT_EQ(f.seek(-3, 2), 7);
  char buf[8] = {};
  EXPECT_EQ(f.read(buf, 8), 3u);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(f.read(buf, 8), 0u); // the end
  EXPECT_EQ(f.seek(2, 0), 2);
  // Relative to the current position: 2 + 3 gives 5, which the positional calls below must leave
  // unchanged.
  EXPECT_EQ(f.seek(3, 1), 5);
  EXPECT_EQ(f.readAt(1, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "1234");
  EXPECT_EQ(f.position(), 5); // positional reads leave the pointer alone
  EXPECT_EQ(f.readAt(100, buf, 4), 0u);
  // The file ends at 10, so offsets 10 and 11 become zeros and the new size is 12 + 2 = 14.
  EXPECT_EQ(f.writeAt(12, "AB", 2), 2u); // past the end: the gap is zeros
  EXPECT_EQ(f.size(), 14);
  EXPECT_EQ(f.position(), 5);
  f.sync();
  // The length is given because the text holds zero bytes, at which a plain literal would stop.
  EXPECT_EQ(readFile("s.bin"), std::string("0123456789\0\0AB", 14));
  EXPECT_EQ(syscallFailure([&] { f.seek(-1, 0); }), std::make_pair(std::string("Could not seek"), EINVAL));

  // A default-made File has no handle; it tests as false, and reading or writing reports EBADF.
  File empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(syscallFailure([&] { empty.read(buf, 1); }), std::make_pair(std::string("Could not read from file"), EBADF));
  EXPECT_EQ(syscallFailure([&] { empty.write(buf, 1); }), std::make_pair(std::string("Could not write to file"), EBADF));
}

TEST_F(FileTest, MoveOnlyHandle) {
  File a = File::open(path("m"), File::Write);
  // The descriptor number is remembered so that the same handle can be followed through both
  // moves.
  int fd = a.native();
  File b = std::move(a);
  EXPECT_FALSE(a.isOpen());
  EXPECT_EQ(b.native(), fd);
  File c;
  c = std::move(b);
  EXPECT_EQ(c.native(), fd);
  // Assigning over an open File must close what it held. The entry under /proc/self/fd exists only
  // while the descriptor is open.
  c = File();
  EXPECT_FALSE(std::filesystem::exists("/proc/self/fd/" + std::to_string(fd))); // closed
}

TEST_F(FileTest, Reopen) {
  writeFile("r.txt", "abcdef");
  File f = File::open(path("r.txt"), File::Read);
  int old = f.native();
  char c;
  // Moves the old handle to position 1. A duplicated descriptor would share that position, so the
  // 0 checked below shows that the file was really opened again.
  f.read(&c, 1);
  File w = File::reopen(std::move(f), File::ReadWrite, File::Overlapped);
  EXPECT_NE(w.native(), old);
  EXPECT_FALSE(std::filesystem::exists("/proc/self/fd/" + std::to_string(old))); // the old handle is gone
  EXPECT_EQ(w.position(), 0); // a handle of its own
  // ReadWrite does not truncate, so just the first two of the six bytes change.
  writeAll(w, "XY");
  EXPECT_EQ(readFile("r.txt"), "XYcdef");

  try {
    File::reopen(std::move(w), File::Exclusive);
    FAIL() << "no throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Cannot reopen file in exclusive mode");
  }
  // Reopening an empty File and reopening with an unknown mode end in the same message.
  EXPECT_EQ(syscallFailure([&] { File::reopen(File(), File::Read); }).first, "Cannot re-open file");
  EXPECT_EQ(syscallFailure([&] { File::reopen(File::open(path("r.txt"), File::Read), 7); }).first,
            "Cannot re-open file");
}

TEST_F(FileTest, CStream) {
  File f = File::open(path("c.txt"), File::Write);
  FILE* s = f.toCFile();
  std::fputs("via stdio", s);
  // Stdio holds the text in its buffer, so it has to be closed before the file is read back.
  File::closeCFile(s);
  EXPECT_EQ(readFile("c.txt"), "via stdio");
  // The write lands after the stdio text, so the file's own position has moved along with what the
  // stream wrote.
  writeAll(f, "!"); // the file itself stays open
  EXPECT_EQ(readFile("c.txt"), "via stdio!");

  File r = File::open(path("c.txt"), File::Read);
  // The stream needs write access, which a file opened for reading lacks; an empty File fails one
  // step earlier, when its handle is duplicated.
  EXPECT_EQ(syscallFailure([&] { r.toCFile(); }).first, "Could not open C file stream");
  EXPECT_EQ(syscallFailure([&] { File().toCFile(); }).first, "Could not duplicate handle");

  // A write error shows up when the stream is closed, not later.
  FILE* full = std::fopen("/dev/full", "wb");
  if (full) {
    // The text only reaches the buffer here. /dev/full refuses it with ENOSPC when closing flushes
    // the buffer, and closeCFile has to pass that on.
    std::fputs("x", full);
    EXPECT_EQ(syscallFailure([&] { File::closeCFile(full); }), std::make_pair(std::string("Could not write to file"), ENOSPC));
  }
}

TEST_F(FileTest, Queries) {
  writeFile("f", "12345");
  std::filesystem::create_directory(dir / "d");
  // Links are followed: the one to f counts as a file, while the one whose target is missing
  // counts as not existing.
  std::filesystem::create_symlink(dir / "f", dir / "link");
  std::filesystem::create_symlink(dir / "none", dir / "broken");
  struct Case { std::string name; bool exists, file, folder; };
  const Case cases[] = {
      {path("f"), true, true, false},    {path("d"), true, false, true},   {path("link"), true, true, false},
      {path("broken"), false, false, false}, {path("none"), false, false, false}, {"", false, false, false},
      {dir.string() + "\\f", true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exists(c.name), c.exists) << c.name;
    EXPECT_EQ(isFile(c.name), c.file) << c.name;
    EXPECT_EQ(isDirectory(c.name), c.folder) << c.name;
    EXPECT_EQ(Filename(c.name).exists(), c.exists) << c.name;
    EXPECT_EQ(Filename(c.name).isFile(), c.file) << c.name;
    EXPECT_EQ(isRegularFile(c.name), c.file) << c.name;
  }
  // A FIFO or a device is a file to isFile, but reading one may block.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  EXPECT_TRUE(isFile(path("fifo")));
  EXPECT_FALSE(isRegularFile(path("fifo")));
  EXPECT_FALSE(isRegularFile("/dev/null"));

  EXPECT_TRUE(isRelative("a/b"));
  EXPECT_TRUE(isRelative(""));
  EXPECT_FALSE(isRelative("/a"));
  EXPECT_FALSE(isRelative("\\a"));
  // A backslash counts as a separator and is therefore a root as well, but drive letters do not
  // make a root here.
  for (const char* root : {"/", "\\"}) EXPECT_TRUE(isDriveRoot(root)) << root;
  for (const char* no : {"", "//", "/x", "c:", "C:\\"}) EXPECT_FALSE(isDriveRoot(no)) << no;

  EXPECT_TRUE(Filename(path("f")).isWritable());
  std::filesystem::permissions(dir / "f", std::filesystem::perms::owner_read);
  EXPECT_FALSE(Filename(path("f")).isWritable()); // no write bit, even for root
  EXPECT_FALSE(Filename(path("none")).isWritable());
}

// Only a plain file of bounded size is read; a FIFO or a device is refused before anything is
// read from it, so nothing blocks or fills memory.
TEST_F(FileTest, ReadRegularFileRefusesWhatCouldBlockOrNeverEnd) {
  writeFile("small", "12345");
  writeFile("big", std::string(4097, 'x'));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // A link to a FIFO must be refused like the FIFO itself, so the check has to look at the target.
  std::filesystem::create_symlink(dir / "fifo", dir / "to-fifo");
  EXPECT_EQ(readRegularFile(path("small"), 4096), "12345");
  // The limit is inclusive: 4097 bytes pass with a limit of 4097, and the same file is refused
  // below with 4096.
  EXPECT_EQ(readRegularFile(path("big"), 4097).size(), 4097u);
  const struct {
    std::string name;
    std::string message;
  } refused[] = {
      {path("fifo"), path("fifo") + " is not a regular file"},
      {path("to-fifo"), path("to-fifo") + " is not a regular file"},
      {"/dev/zero", "/dev/zero is not a regular file"},
      {path("."), path(".") + " is not a regular file"},
      {path("big"), path("big") + " is larger than 4096 bytes"},
  };
  for (const auto& c : refused) {
    try {
      readRegularFile(c.name, 4096);
      ADD_FAILURE() << c.name;
    } catch (const std::system_error& e) {
      // std::system_error derives from std::runtime_error, so this handler must stand first. A
      // refusal is expected to be a plain runtime error with no errno.
      ADD_FAILURE() << c.name << ": " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(syscallFailure([&] { readRegularFile(path("none"), 10); }),
            std::make_pair("Cannot open file: " + path("none"), ENOENT));
}

TEST_F(FileTest, StatKeepsWindowsTicks) {
  writeFile("t", "123");
  // 2001-09-09T01:46:40.123456789Z
  ASSERT_EQ(std::system(("touch -d @1000000000.123456789 '" + path("t") + "'").c_str()), 0);
  FileStat s = stat(path("t"));
  EXPECT_EQ(s.size, 3);
  // Ticks are 100 ns long and count from 1601. The seconds give 10000000 ticks each, 123456789 ns
  // become 1234567 with the last two digits dropped, and the last term is the distance from 1601
  // to 1970.
  EXPECT_EQ(s.time, 1000000000LL * 10000000 + 1234567 + 116444736000000000LL);
  // A missing file or an empty name gives an empty FileStat and does not throw.
  EXPECT_EQ(stat(path("none")), FileStat{});
  EXPECT_EQ(stat(""), FileStat{});
  EXPECT_EQ(fileTimeFromUnix(0, 0), 116444736000000000LL);
}

TEST_F(FileTest, AbsoluteNames) {
  const std::string cwd = currentDirectory();
  EXPECT_FALSE(cwd.empty());
  EXPECT_EQ(cwd.front(), '/');
  struct Case { std::string in, out; };
  // Dot parts are resolved without the folders having to exist, and ".." at the root stays there.
  // The last row treats a current folder of "/" apart, as it would otherwise expect two leading
  // slashes.
  const Case cases[] = {
      {"/a/b/../c/./d", "/a/c/d"},
      {"/../..", "/"},
      {"/a//b/", "/a/b"},
      {"\\x\\y", "/x/y"},
      {"rel/f.wav", (cwd == "/" ? std::string() : cwd) + "/rel/f.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(Filename(c.in).absolute(), c.out) << c.in;
  EXPECT_EQ(Filename().absolute(), "");
}

TEST_F(FileTest, FileInfoNoticesChanges) {
  writeFile("w.wav", "abc");
  FileInfo info(path("w.wav"));
  EXPECT_EQ(info.stat.size, 3);
  EXPECT_FALSE(info.changed());

  // A fixed time far from the present makes the change visible however coarse the file system's
  // clock is.
  ASSERT_EQ(std::system(("touch -d @1500000000 '" + path("w.wav") + "'").c_str()), 0);
  EXPECT_TRUE(info.changed()); // time changed
  info.update();
  EXPECT_FALSE(info.changed());

  writeFile("w.wav", "abcd");
  // Puts back the recorded time, so that only the size, now 4 instead of 3, can reveal the change.
  ASSERT_EQ(std::system(("touch -d @1500000000 '" + path("w.wav") + "'").c_str()), 0);
  EXPECT_TRUE(info.changed()); // size changed, same time
  info.update();

  std::filesystem::remove(dir / "w.wav");
  EXPECT_TRUE(info.changed());
  EXPECT_TRUE(FileInfo().changed());

  // The size and time are taken as given. Nothing exists under that name, so a comparison with the
  // disk reports a change.
  FileInfo given(path("other"), 5, 6);
  EXPECT_EQ(given.stat, (FileStat{5, 6}));
  EXPECT_TRUE(given.changed());
}

TEST_F(FileTest, FileInfoNamesAndEntries) {
  std::filesystem::create_directories(dir / "sub");
  writeFile("sub/x.wav", "12");
  FileInfo folder(dir.string() + "\\sub\\");
  EXPECT_EQ(folder.name.str(), path("sub"));
  FileInfo joined(folder, "x.wav");
  EXPECT_EQ(joined.name.str(), path("sub/x.wav"));
  EXPECT_EQ(joined.stat.size, 2);
  EXPECT_EQ(FileInfo(Filename(dir.string()), "sub/x.wav").name, joined.name);

  FileInfo parent = joined.parent();
  EXPECT_EQ(parent.name.str(), path("sub"));
  EXPECT_NE(parent.stat, FileStat{});
  // The parent of a name directly under the root is the root, and a name without any folder is its
  // own parent.
  EXPECT_EQ(FileInfo("/top").parent().name.str(), "/");
  EXPECT_EQ(FileInfo("bare").parent().name.str(), "bare");

  // The conversion keeps only the last part of the name and works out whether it is a file or a
  // folder.
  DirectoryIterator::Entry e = joined;
  EXPECT_EQ(e.name, "x.wav");
  EXPECT_EQ(e.type, DirectoryIterator::Entry::File);
  EXPECT_EQ(e.stat, joined.stat);
  DirectoryIterator::Entry f = folder;
  EXPECT_EQ(f.type, DirectoryIterator::Entry::Folder);
  EXPECT_EQ(f.name, "sub");

  FileInfo assigned;
  // Assigning a name also fetches the size and time, so the result equals the joined FileInfo
  // above.
  assigned = path("sub/x.wav").c_str();
  EXPECT_EQ(assigned.name, joined.name);
  EXPECT_EQ(assigned.stat, joined.stat);
}

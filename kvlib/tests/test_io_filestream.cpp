// File streams: buffered reads and writes, reported write failures, and saving in one step.
#include <kvlib/core/error.h>
#include <kvlib/fs/tempfile.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/substream.h>

#include "testutil.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

using namespace KVLib::IO;
namespace fs = std::filesystem;

namespace {

// The factor 13 alone would repeat every 256 bytes; i / 509 shifts the sequence as it goes on, so
// data from a wrong block is noticed. Byte 0 is 0, for instance, while byte 512 is 1.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
  return s;
}

// Makes a single read and cuts the string to the count returned, so a short read shows as a
// shorter string.
std::string readAll(InStream& s, std::size_t n) {
  std::string out(n, '\0');
  out.resize(s.read(out.data(), n));
  return out;
}

// Sorted, so a hidden name with its leading dot comes before names that start with a letter.
std::vector<std::string> folderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileStreams : public KVTest::TempDir {};

} // namespace

TEST_F(FileStreams, ReadThroughTheBufferAndStraightFromTheFile) {
  const std::string data = pattern(5000);
  writeFile("a.bin", data);
  FileInStream s(path("a.bin"));
  EXPECT_EQ(s.remaining(), 5000);
  EXPECT_EQ(readAll(s, 100), data.substr(0, 100));
  EXPECT_EQ(s.remaining(), 4900);
  // The second argument of seek is 0 for the start, 1 for the current position and 2 for the end;
  // the result is the new position.
  EXPECT_EQ(s.seek(50, 0), 50);
  EXPECT_EQ(readAll(s, 10), data.substr(50, 10));
  EXPECT_EQ(s.seek(0, 2), 5000);
  EXPECT_EQ(readAll(s, 10), "");
  EXPECT_EQ(s.seek(-8, 1), 4992);
  // From 4992 there are 8 bytes left, so asking for 100 yields those 8.
  EXPECT_EQ(readAll(s, 100), data.substr(4992));

  char buf[16];
  EXPECT_EQ(s.readAt(4095, buf, 16), 16u);
  EXPECT_EQ(std::string(buf, 16), data.substr(4095, 16));
  // 10 of the 16 bytes exist. Neither readAt call moves the position, which is still 5000 from the
  // read above.
  EXPECT_EQ(s.readAt(4990, buf, 16), 10u);
  EXPECT_EQ(s.position(), 5000);

  const std::string big = pattern(80000);
  writeFile("b.bin", big);
  FileInStream b(path("b.bin"));
  EXPECT_EQ(readAll(b, 8192), big.substr(0, 8192));
  // Steps back 10 bytes, so the large read that follows starts in data already seen and continues
  // into data not yet read.
  EXPECT_EQ(b.seek(b.position() - 10, 0), 8182);
  EXPECT_EQ(readAll(b, 65536), big.substr(8182, 65536));
  EXPECT_EQ(readAll(b, 65536), big.substr(8182 + 65536));
}

TEST_F(FileStreams, GatheredRangesAndWindowsOfAFile) {
  const std::string data = pattern(20000);
  writeFile("g.bin", data);
  FileInStream file(path("g.bin"));
  EXPECT_EQ(readAll(file, 10), data.substr(0, 10));
  {
    // The ranges are out of file order and add up to 12100 bytes, so the request for 20000 ends
    // early.
    GatherInStream g(file, {{15000, 5000}, {5, 100}, {9000, 7000}});
    EXPECT_TRUE(readAll(g, 20000) == data.substr(15000) + data.substr(5, 100) + data.substr(9000, 7000));
    EXPECT_EQ(g.seek(4990, 0), 4990);
    // Position 4990 is byte 19990 of the file: 10 bytes finish the first range and the next 10
    // come from offset 5.
    EXPECT_EQ(readAll(g, 20), data.substr(19990) + data.substr(5, 10));
  }
  // Reading through the gathered view left the file's own position at 10, which is where the
  // window below begins.
  EXPECT_EQ(file.position(), 10);
  {
    SubInStream w(file, 9000);
    EXPECT_TRUE(readAll(w, 20000) == data.substr(10, 9000));
    EXPECT_EQ(w.seek(100, 0), 100);
    EXPECT_EQ(readAll(w, 5), data.substr(110, 5));
  }
}

TEST_F(FileStreams, OpeningAMissingFileNamesIt) {
  const std::string name = path("missing.bin");
  try {
    FileInStream s(name);
    FAIL() << "opened a missing file";
  } catch (const KVLib::syscall_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file: " + name), std::string::npos) << e.what();
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

TEST_F(FileStreams, WriteCreatesFoldersAndPatchesEarlierBytes) {
  const std::string name = path("x/y/out.bin");
  const std::string data = pattern(6000);
  {
    FileOutStream out(name);
    out.write("HDR?", 4);
    out.write(data.data(), data.size());
    out.writeAt(3, "!", 1);        // long flushed by now
    out.writeAt(6003, "END", 3);   // at the end: extends the file, the position stays
    EXPECT_EQ(out.position(), 6004);
    // The position is 6004 while the file already reaches 6006, so Z replaces the N of END and the
    // file finishes with EZD.
    out.write("Z", 1);
    out.close();
    EXPECT_FALSE(out.isOpen());
    // Closing a second time must do nothing and must not throw.
    out.close();
  }
  EXPECT_TRUE(readFile("x/y/out.bin") == "HDR!" + data.substr(0, 5999) + "EZD");

  // A stream over a file that is already open.
  writeFile("keep.bin", "old content");
  {
    // ReadWrite keeps the existing content, so the three bytes replace "old" and the rest stays.
    FileOutStream out(KVLib::FS::File::open(path("keep.bin"), KVLib::FS::File::ReadWrite));
    out.write("new", 3);
  }   // the destructor still writes what is left
  EXPECT_EQ(readFile("keep.bin"), "new content");
}

TEST_F(FileStreams, AFailedWriteIsReportedByCloseAndFlush) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FileOutStream out("/dev/full");
  // Three bytes stay in the buffer, so the device's refusal first appears in close().
  out.write("abc", 3);
  try {
    out.close();
    FAIL() << "a write to a full device looked successful";
  } catch (const KVLib::syscall_error& e) {
    EXPECT_NE(std::string(e.what()).find("Could not write to file"), std::string::npos) << e.what();
    EXPECT_EQ(e.code().value(), ENOSPC);
  }
  FileOutStream big("/dev/full");
  const std::string data = pattern(5000);
  // More than the buffer holds, so the write itself reaches the device and throws.
  EXPECT_THROW(big.write(data.data(), data.size()), KVLib::syscall_error);
}

TEST_F(FileStreams, SafeSaveReplacesTheTargetOnlyOnCommit) {
  writeFile("song.preset", "old");
  ::chmod(path("song.preset").c_str(), 0600);
  {
    SafeFileOutStream out(path("song.preset"));
    const std::string data = pattern(10000);
    out.write(data.data(), data.size());
    out.flush();
    // Even flushed bytes go to the temporary file, and the target keeps its old content until
    // commit.
    EXPECT_EQ(readFile("song.preset"), "old");
    // The bytes wait beside the target in a hidden file of another type, named as every save's
    // temporary file is, so that a killed save's leftover is told apart.
    auto names = folderNames(dir);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(KVLib::FS::TempFile::isSaveName(names[0])) << names[0];
    EXPECT_EQ(fs::path(names[0]).extension(), ".tmp");
    out.commit();
    EXPECT_TRUE(out.committed());
    EXPECT_EQ(readFile("song.preset"), data);
  }
  EXPECT_EQ(folderNames(dir), std::vector<std::string>{"song.preset"});
  struct ::stat st;
  ASSERT_EQ(::stat(path("song.preset").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "saving widened the file's access rights";

  // A save given up half-way leaves the old file and no temporary one.
  try {
    // Leaving the scope by an exception, without a commit, must delete the temporary file.
    SafeFileOutStream out(path("song.preset"));
    out.write("partial", 7);
    out.flush();
    throw std::runtime_error("the writer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(readFile("song.preset").size(), 10000u);
  EXPECT_EQ(folderNames(dir), std::vector<std::string>{"song.preset"});

  // A new file in a new folder.
  {
    SafeFileOutStream out(path("new/first.ini"));
    out.write("a=1\n", 4);
    out.commit();
  }
  EXPECT_EQ(readFile("new/first.ini"), "a=1\n");
}

TEST_F(FileStreams, SafeSaveWritesThroughASymbolicLink) {
  fs::create_directories(dir / "real");
  writeFile("real/settings.ini", "old");
  fs::create_symlink(dir / "real/settings.ini", dir / "link.ini");
  {
    SafeFileOutStream out(path("link.ini"));
    out.write("new", 3);
    out.commit();
    // The link is resolved and the file behind it becomes the target. Renaming over link.ini would
    // have replaced the link and left the real file old.
    EXPECT_EQ(out.target(), fs::canonical(dir / "real/settings.ini").string());
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(readFile("real/settings.ini"), "new");
  EXPECT_EQ(folderNames(dir / "real"), std::vector<std::string>{"settings.ini"});
}

// A link to what is no plain file is replaced itself: the FIFO (or device) it points at stays.
TEST_F(FileStreams, SafeSaveReplacesALinkToWhatIsNoFile) {
  // Opening a FIFO for writing waits for a reader, so a save that wrote through the link would
  // hang here.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  for (const char* target : {"fifo", "folder"}) {
    SCOPED_TRACE(target);
    // The second turn finds the plain file left by the first; on the first turn there is nothing
    // to remove, which is no error.
    fs::remove(dir / "link.ini");
    fs::create_symlink(dir / target, dir / "link.ini");
    {
      SafeFileOutStream out(path("link.ini"));
      out.write("new", 3);
      out.commit();
    }
    EXPECT_FALSE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(readFile("link.ini"), "new");
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST_F(FileStreams, AFailedCommitLeavesTheTargetAlone) {
  writeFile("doc.xml", "old");
  SafeFileOutStream out(path("doc.xml"));
  out.write("new", 3);
  // Something removes the temporary file before the rename: the commit must fail
  // and the target stay as it was.
  for (const auto& name : folderNames(dir))
    if (name != "doc.xml") fs::remove(dir / name);
  EXPECT_THROW(out.commit(), KVLib::syscall_error);
  // A failed commit must not count as done.
  EXPECT_FALSE(out.committed());
  EXPECT_EQ(readFile("doc.xml"), "old");
}

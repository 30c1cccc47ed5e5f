/*
 * Checks parsing, editing and saving of INI documents, first free ones read from streams, then
 * ones bound to a file name. Small helpers turn text into a document and back, so many tests
 * compare a whole text or entry list. Text streams are written without a byte order mark, while
 * byte streams and files start with the UTF-8 one, hence the bom in expected contents. A bound
 * document writes pending changes in its destructor, so inner scopes decide when the file is ready
 * to be checked.
 */
#include <kvlib/settings/inifile.h>

#include <kvlib/core/error.h>
#include <kvlib/io/bytestream.h>

#include "testutil.h"

#include <csignal>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using KVLib::IniFile;

namespace {

const std::string bom = "\xEF\xBB\xBF";

IniFile parse(const std::string& text) {
  std::istringstream in(text);
  return IniFile(in);
}

std::string serialized(const IniFile& ini) {
  std::ostringstream out;
  ini.serialize(out);
  return out.str();
}

std::string written(const IniFile& ini) {
  KVLib::IO::ByteStream out;
  ini.write(out);
  const auto& bytes = out.data();
  return std::string(bytes.begin(), bytes.end());
}

IniFile readBytes(const std::string& bytes) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  return IniFile::read(in);
}

// Each byte of an ASCII/UTF-8 text as one UTF-16 unit, after the mark.
std::string utf16(const std::string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : text) {
    // The zero is the high half of the unit: "k" (0x6B) becomes 00 6B in big-endian order and 6B
    // 00 in little-endian order.
    if (bigEndian) out += '\0';
    out += c;
    if (!bigEndian) out += '\0';
  }
  return out;
}

using Entries = IniFile::Entries;

} // namespace

TEST(IniFile, ParsesLinesAsTheFormatSays) {
  struct Case {
    const char* name;
    std::string text;
    std::string section;
    Entries entries;
  };
  // Each case reads one section back. The indented "[S]" opens no section and has no "=", so x=1
  // lands in the unnamed one. In "x=1 ; note" the note belongs to the value, as only whole lines
  // can be comments. A repeated key keeps its first spelling and takes the last value, here Size
  // with 2.
  const Case cases[] = {
      {"blanks stay", "key = value\n", "", {{"key ", " value"}}},
      {"split at the first =", "a=b=c\n", "", {{"a", "b=c"}}},
      {"comments are whole lines", "; note\n   # note\nx=1 ; note\n\t;y=2\n", "", {{"x", "1 ; note"}}},
      {"indented header is nothing", "  [S]\nx=1\n", "", {{"x", "1"}}},
      {"last of repeated keys, first spelling", "[Main]\nSize=1\nsize=2\n", "main", {{"Size", "2"}}},
      {"lines without = are ignored", "[S]\njunk\n\nk=v\n", "S", {{"k", "v"}}},
      {"empty key and value", "[S]\n=\n", "S", {{"", ""}}},
      {"header name is all between the brackets", "[a]b]\nk=v\n", "a]b", {{"k", "v"}}},
      {"CR LF line ends", "[S]\r\nk=v\r\n; c\r\n[T]\r\n", "S", {{"k", "v"}}},
      {"no final line feed", "[S]\nk=v", "S", {{"k", "v"}}},
      {"UTF-8 mark skipped", bom + "k=v\n", "", {{"k", "v"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile ini = parse(c.text);
    EXPECT_EQ(ini.entries(c.section), c.entries);
    // Parsing must not count as a change, or a bound file would be rewritten merely because it was
    // read.
    EXPECT_FALSE(ini.isModified());
  }
}

TEST(IniFile, SectionsAndKeysSortAndMatchWithoutCase) {
  // Expected order ignores case: "a" precedes "B", though plain byte order would put 0x42 before
  // 0x61. The name starting with byte 0xC3 comes before both, as it does when bytes compare as
  // signed values (0xC3 is then -61).
  IniFile ini = parse("[B]\nx=1\n[a]\ny=2\n[\xC3\xA9t\xC3\xA9]\nz=3\n[Main]\nSize=1\n");
  EXPECT_EQ(serialized(ini), "[\xC3\xA9t\xC3\xA9]\nz=3\n[a]\ny=2\n[B]\nx=1\n[Main]\nSize=1\n");
  EXPECT_EQ(ini.get("MAIN", "SIZE"), "1");
  EXPECT_EQ(ini.get("main", "size"), "1");
  // "Sizes" and "Mai" differ from stored names only by one letter at the end, so a lookup that
  // accepted a common prefix would fail here.
  EXPECT_EQ(ini.get("Main", "Sizes"), std::nullopt);
  EXPECT_EQ(ini.get("Mai", "Size"), std::nullopt);
  EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"\xC3\xA9t\xC3\xA9", "a", "B", "Main"}));

  // The existing entry is found in another spelling and only its value changes; section and key
  // keep the spelling they were first stored with.
  ini.set("MAIN", "SIZE", "2");
  ini.set("main", "Name", "x");
  EXPECT_EQ(ini.entries("Main"), (Entries{{"Name", "x"}, {"Size", "2"}}));
  EXPECT_EQ(ini.keys("MAIN"), (std::vector<std::string>{"Name", "Size"}));
  EXPECT_TRUE(ini.keys("absent").empty());
}

TEST(IniFile, UnnamedSectionComesFirstWithoutHeader) {
  IniFile ini = parse("top=1\n[S]\nk=v\n");
  EXPECT_EQ(ini.get("", "top"), "1");
  ini.set("", "another", "2");
  // Without a header the unnamed section can only stand first. Anywhere later its lines would be
  // read as part of the section above them.
  EXPECT_EQ(serialized(ini), "another=2\ntop=1\n[S]\nk=v\n");
}

TEST(IniFile, EmptyAndRepeatedSections) {
  // A header without entries stores nothing; entries under a repeated header join its first
  // occurrence and never leak into the section that follows.
  IniFile ini = parse("[E]\n[A]\nx=1\n[B]\ny=2\n[a]\nx=9\nz=3\n[C]\nw=4\n[E]\n");
  EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"A", "B", "C"}));
  // A key already stored under the first header keeps its value: x stays 1 although the repeated
  // header gives 9, while z is new and joins. This is the reverse of a key repeated under a single
  // header, where the last value counts.
  EXPECT_EQ(ini.entries("A"), (Entries{{"x", "1"}, {"z", "3"}}));
  EXPECT_EQ(ini.entries("B"), (Entries{{"y", "2"}}));
  EXPECT_EQ(ini.entries("C"), (Entries{{"w", "4"}}));
}

TEST(IniFile, ChangesAndModificationState) {
  IniFile ini = parse("[S]\na=1\nb=2\nab=3\n[T]\nk=v\n");
  ini.remove("S", "absent");
  EXPECT_TRUE(ini.isModified()) << "remove touches even when nothing went";

  IniFile other = parse("[S]\na=1\nb=2\nab=3\n[T]\nk=v\n");
  other.removeMatching("S", std::regex("a|b"));
  EXPECT_EQ(other.entries("S"), (Entries{{"ab", "3"}})) << "only full matches go";
  EXPECT_TRUE(other.isModified());

  // "AB" removes "ab", the last entry, which leaves S without any.
  other.remove("S", "AB");
  EXPECT_EQ(other.sectionNames(), (std::vector<std::string>{"S", "T"})) << "the emptied section stays";
  EXPECT_EQ(serialized(other), "[T]\nk=v\n") << "but is not written";

  other.clear();
  EXPECT_TRUE(other.sectionNames().empty());
  EXPECT_EQ(serialized(other), "");
}

TEST(IniFile, RefusesEntriesThatWouldNotReadBack) {
  struct Case {
    std::string section, key, value, message;
  };
  // Each of these would come back as something else. "a=b" with v gives the line "a=b=v", which
  // splits at the first "=" into a and "b=v". "  #k" would be a comment despite its blanks, and
  // "[k" with "v]" gives "[k=v]", a header.
  const Case bad[] = {
      {"S", "a=b", "v", "INI key must not contain \"=\": \"a=b\""},
      {"S", "a\nb", "v", "INI key and value must not contain a line break: key \"a\nb\""},
      {"S", "k", "v\r", "INI key and value must not contain a line break: key \"k\""},
      {"S", "k", "one\ntwo", "INI key and value must not contain a line break: key \"k\""},
      {"S\n", "k", "v", "INI section name must not contain a line break: \"S\n\""},
      {"S", ";k", "v", "INI key must not start with \";\" or \"#\": \";k\""},
      {"S", "  #k", "v", "INI key must not start with \";\" or \"#\": \"  #k\""},
      {"S", "[k", "v]", "INI entry would read back as a section header: key \"[k\""},
  };
  IniFile ini;
  for (const auto& c : bad) {
    SCOPED_TRACE(c.message);
    try {
      ini.set(c.section, c.key, c.value);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A refused entry leaves no trace: the check comes before the section is created or the document
  // marked as changed.
  EXPECT_FALSE(ini.isModified());
  EXPECT_TRUE(ini.sectionNames().empty());

  // Odd but faithful entries are kept and read back exactly.
  const Case good[] = {{"", " k ", " v ", ""}, {"a]b", "k]", "[v", ""}, {"[S]", "[k", "v", ""},
                       {"S", "k", "=v=", ""},   {"S", "", "", ""},       {"S", "k#", ";v", ""}};
  // These look risky but parse back. "[S]" is written as "[[S]]", and the name is all between the
  // outer brackets. "[k=v" has no closing bracket at its end, so it is no header, and "k]=[v" does
  // not begin with one. "k" with "=v=" gives "k==v=", split at the first "=".
  for (const auto& c : good) ini.set(c.section, c.key, c.value);
  IniFile back = parse(serialized(ini));
  for (const auto& c : good) EXPECT_EQ(back.get(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(IniFile, ByteStreamsChooseTheEncodingByTheMark) {
  const std::string text = "[S]\nk=v\n[T]\nx=1 2\n";
  const Entries s{{"k", "v"}}, t{{"x", "1 2"}};
  // The same document without a mark, with the UTF-8 mark, in both UTF-16 byte orders, and in
  // UTF-16 with CR LF line ends. All five must yield equal entries.
  for (const std::string& bytes : {text, bom + text, utf16(text, false), utf16(text, true),
                                   utf16("[S]\r\nk=v\r\n[T]\r\nx=1 2\r\n", false)}) {
    IniFile ini = readBytes(bytes);
    EXPECT_EQ(ini.entries("S"), s);
    EXPECT_EQ(ini.entries("T"), t);
  }
  IniFile ini = readBytes(text);
  EXPECT_EQ(written(ini), bom + text);
  EXPECT_EQ(serialized(ini), text);
}

namespace {

class BoundIniFile : public KVTest::TempDir {
protected:
  KVLib::FS::Filename name(const std::string& relative) const { return KVLib::FS::Filename(path(relative)); }
};

// Lets file writes fail with EFBIG beyond a size, as on a full disk.
class FileSizeLimit {
public:
  // The limit holds for the whole process, so an object of this class should live no longer than
  // the one write it is meant to break.
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so that an
    // oversized write returns an error instead.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    // Only the soft limit is lowered. An ordinary process cannot raise a hard limit again, and the
    // destructor could then not restore the old state.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    // The handler returns after the limit, so no write can meet the low limit with the default
    // action in place.
    std::signal(SIGXFSZ, m_oldHandler);
  }

private:
  rlimit m_old{};
  void (*m_oldHandler)(int);
};

} // namespace

TEST_F(BoundIniFile, CreatesFoldersAndAFileHoldingTheMark) {
  {
    IniFile ini(name("a/b/settings.ini"));
    // The file is checked while the document is still alive, which shows that the constructor
    // creates it and not the destructor.
    EXPECT_EQ(readFile("a/b/settings.ini"), bom);
    EXPECT_FALSE(ini.isModified());
    EXPECT_EQ(ini.file(), name("a/b/settings.ini"));
  }
  EXPECT_EQ(readFile("a/b/settings.ini"), bom) << "an unchanged document is not written";
}

TEST_F(BoundIniFile, RefusesNamesThatAreFoldersOrUnderFiles) {
  fs::create_directories(dir / "folder");
  writeFile("file", "x");
  try {
    IniFile ini(name("folder"));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not create settings file - path exists");
  }
  try {
    IniFile ini(name("file/settings.ini"));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not create settings directory - a file by this name exists");
  }
  // The failed attempt to use the file as a folder must not have replaced or emptied it.
  EXPECT_EQ(readFile("file"), "x");
}

TEST_F(BoundIniFile, ReadsWritesBackAndSavesAgainWhenDestroyed) {
  // The input has CR LF line ends and the saved text has plain line feeds: line ends are
  // normalized, not preserved.
  writeFile("settings.ini", bom + "[Global]\r\nquality=2\r\n[Settings]\r\nNumVoices=64\r\n");
  {
    IniFile ini(name("settings.ini"));
    EXPECT_EQ(ini.get("settings", "numVoices"), "64");
    ini.set("Global", "quality", "3");
    ini.save();
    EXPECT_EQ(readFile("settings.ini"), bom + "[Global]\nquality=3\n[Settings]\nNumVoices=64\n");
    EXPECT_TRUE(ini.isModified()) << "save leaves the state alone";
    // Written once more when destroyed: an outside change in between is replaced.
    writeFile("settings.ini", "");
  }
  EXPECT_EQ(readFile("settings.ini"), bom + "[Global]\nquality=3\n[Settings]\nNumVoices=64\n");
}

TEST_F(BoundIniFile, ReloadAndRemoveMatchingReachTheFile) {
  writeFile("s.ini", "[S]\nk1=a\nk2=b\nx=c\n");
  IniFile ini(name("s.ini"));
  // Unlike set, which waits for save or the destructor, this call writes a bound file itself. The
  // expression has to match the whole key, so k1 and k2 go and x stays.
  ini.removeMatching("S", std::regex("k[0-9]"));
  EXPECT_EQ(readFile("s.ini"), bom + "[S]\nx=c\n") << "written at once";

  writeFile("s.ini", "[S]\nx=changed\n");
  // Reloading replaces the entries with those of the file and clears the modified state, so the
  // destructor will not write over the outside change.
  ini.reload();
  EXPECT_EQ(ini.get("S", "x"), "changed");
  EXPECT_FALSE(ini.isModified());
}

TEST_F(BoundIniFile, ACopyKeepsTheBinding) {
  IniFile original(name("s.ini"));
  {
    // The copy has its own entries but the same file name, and its destructor writes there at the
    // end of the scope. The original has to stay unmodified, or its own destructor would later
    // replace that text with its empty content.
    IniFile copy = original;
    copy.set("S", "k", "v");
    EXPECT_FALSE(original.isModified());
  }
  EXPECT_EQ(readFile("s.ini"), bom + "[S]\nk=v\n");
  EXPECT_EQ(original.get("S", "k"), std::nullopt);
}

TEST_F(BoundIniFile, SaveReplacesTheFileInOneStep) {
  writeFile("s.ini", "[S]\nold=1\n");
  IniFile ini(name("s.ini"));
  // With 4096 characters in one value the text is far above the 100 bytes allowed below, so it
  // cannot be written whole.
  ini.set("S", "new", std::string(4096, 'x'));
  {
    // The new content cannot be written whole: the old file stays as it was, and the failure
    // is reported instead of passing for success.
    FileSizeLimit limit(100);
    EXPECT_THROW(ini.save(), KVLib::syscall_error);
  }
  EXPECT_EQ(readFile("s.ini"), "[S]\nold=1\n");
  // The folder may hold s.ini and nothing else, so a temporary file left beside it would raise the
  // count to 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file left";

  // The failed save loses nothing in memory: once the limit is gone, the same document saves in
  // full, with "new" sorted before "old".
  ini.save();
  EXPECT_EQ(readFile("s.ini"), bom + "[S]\nnew=" + std::string(4096, 'x') + "\nold=1\n");
}

TEST_F(BoundIniFile, SaveThatCannotWriteReportsIt) {
  IniFile ini(name("sub/s.ini"));
  ini.set("S", "k", "v");
  // The constructor made this folder. Putting a plain file in its place leaves save no folder to
  // write into and none it could create.
  fs::remove_all(dir / "sub");
  writeFile("sub", "a file where the folder was");
  EXPECT_THROW(ini.save(), std::exception);
  EXPECT_EQ(readFile("sub"), "a file where the folder was");
  // Destroying the still modified document must not throw either.
}

TEST_F(BoundIniFile, SavingThroughALinkKeepsTheLink) {
  writeFile("real.ini", "[S]\nk=1\n");
  fs::create_symlink(dir / "real.ini", dir / "link.ini");
  {
    IniFile ini(name("link.ini"));
    EXPECT_EQ(ini.get("S", "k"), "1");
    ini.set("S", "k", "2");
  }
  // Renaming a new file onto the link's own path would turn the link into a plain file and leave
  // real.ini unchanged. Both checks together rule that out.
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(readFile("real.ini"), bom + "[S]\nk=2\n");
}

TEST_F(BoundIniFile, AFileThatCannotBeReadIsNotTakenForAnEmptyOne) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the super-user";
  writeFile("s.ini", "[S]\nk=v\n");
  fs::permissions(dir / "s.ini", fs::perms::none);
  // If an unreadable file passed for an empty one, the next save would replace its entries. The
  // constructor has to throw instead.
  EXPECT_THROW(IniFile(name("s.ini")), KVLib::syscall_error);
  // Reading is allowed again so that the test itself can compare the content.
  fs::permissions(dir / "s.ini", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readFile("s.ini"), "[S]\nk=v\n");
}

// A bound file in UTF-16 reads whatever UTF-16 cannot carry as one character and goes on; what
// is no plain file is refused before a byte is read, with a message naming it.
TEST_F(BoundIniFile, DamagedUtf16AndNamesThatAreNoFiles) {
  // The text has no final line feed, so the extra "y" in the first case directly follows the unit
  // for "x". It is half a unit and is dropped, leaving b as "x".
  const std::string le = utf16("[S]\na=1\nb=x", false);
  const struct {
    const char* what;
    // Built from pieces: substr(2) cuts the mark that utf16 puts before every text, and the
    // explicit length 2 keeps the zero byte that would otherwise end the literal.
    std::string bytes;
    // A lone surrogate becomes U+FFFD and the "1" after it survives. That "1" is a separate
    // literal because "\xBD1" would be read as one longer hex escape.
    Entries entries;
  } cases[] = {
      {"odd last byte", le + "y", {{"a", "1"}, {"b", "x"}}},
      {"lone high surrogate", utf16("[S]\na=", false) + std::string("\x3C\xD8", 2) + utf16("1\nb=2\n", false).substr(2),
       {{"a", "\xEF\xBF\xBD" "1"}, {"b", "2"}}},
      {"lone low surrogate, big-endian", utf16("[S]\na=", true) + std::string("\xDC\x00", 2) + utf16("1\nb=2\n", true).substr(2),
       {{"a", "\xEF\xBF\xBD" "1"}, {"b", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("s.ini", c.bytes);
    IniFile ini(name("s.ini"));
    EXPECT_EQ(ini.entries("S"), c.entries);
  }

  // Nobody writes to this pipe, so opening it for reading in the ordinary way would block the test
  // forever.
  ASSERT_EQ(::mkfifo(path("fifo.ini").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.ini");
  // One byte above the limit is the smallest size to refuse. Filled with ";" the file would be one
  // long comment, so accepting it would show up as a document without any error.
  writeFile("huge.ini", std::string(IniFile::maxFileSize + 1, ';'));
  for (const char* refused : {"fifo.ini", "zero.ini", "huge.ini"}) {
    try {
      IniFile ini(name(refused));
      ADD_FAILURE() << refused;
    } catch (const std::runtime_error& e) {
      // Calling rfind with position 0 tests only the start of the message. What follows "is"
      // differs between the three files and is left open.
      EXPECT_EQ(std::string(e.what()).rfind("Could not read settings file: " + path(refused) + " is ", 0), 0u) << e.what();
    }
  }
}

TEST_F(BoundIniFile, WriteToAFileName) {
  IniFile ini = parse("[S]\nk=v\n");
  // This document has no file of its own; the name given here decides the target, and the missing
  // folder "out" is created.
  ini.write(name("out/exported.ini"));
  EXPECT_EQ(readFile("out/exported.ini"), bom + "[S]\nk=v\n");
}

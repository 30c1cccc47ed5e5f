// The SFZ text layer: the hand-made cuts against the customary regular expressions on random
// short lines, the reader's examples as a table, line ends, includes (resolution, macros across
// files, loops, depth, missing and non-regular files) and lines too long for a regex engine.
#include "tempfolder.h"

#include <om/import/sfztext.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using OM::Import::SFZText;
namespace fs = std::filesystem;

namespace {

// Both callbacks append to one list, so tests compare the order of headers and opcodes as well as
// their text. The brackets make stray spaces in a value visible, as in "a=[x ]".
struct Recorder : SFZText::Handler {
  std::vector<std::string> items;
  void header(std::string_view h) override { items.emplace_back(h); }
  void opcode(std::string_view n, std::string_view v) override {
    items.push_back(std::string(n) + "=[" + std::string(v) + "]");
  }
};

// The line scan as the patterns define it, through std::regex: the oracle on short lines.
std::vector<std::string> regexScan(const std::string& s) {
  static const std::regex header(R"(^\s*(<\w+\b>).*$)");
  // A value is a run without "=" or "<", or a quoted text, and must be followed by the end, a "<",
  // or white space and another "name=". In "a=x  b=1" the greedy run first takes "x  b", then
  // backs off to "x ", since one space is enough before the next name.
  static const std::regex opcode(R"(^\s*(\w+)=([^=<]+|\".*\"|\'.*\')($|(<.*)|(\s+\w+=.*)))");
  std::vector<std::string> out;
  std::size_t cursor = 0;
  std::smatch m;
  // A match covers all the remaining text, but the cursor moves only past the header or value, so
  // what follows is matched again. Without a match one character is dropped, which keeps the loop
  // advancing.
  while (cursor < s.size()) {
    const std::string rest = s.substr(cursor);
    if (std::regex_match(rest, m, header)) {
      out.push_back(m.str(1));
      // The position counts from the start of rest, so leading white space is passed too: "
      // <region>" advances by 1 + 8 = 9.
      cursor += std::size_t(m.position(1) + m.length(1));
    } else if (std::regex_match(rest, m, opcode)) {
      out.push_back(m.str(1) + "=[" + m.str(2) + "]");
      cursor += std::size_t(m.position(2) + m.length(2));
    } else {
      ++cursor;
    }
  }
  return out;
}

std::vector<std::string> scan(std::string_view s) {
  Recorder r;
  SFZText::scanLine(s, r);
  return r.items;
}

// The URL gives the reader a base for includes; the texts passed here hold no valid include line,
// so nothing has to exist there. Exceptions reach the caller.
std::vector<std::string> read(const std::string& text) {
  Recorder r;
  SFZText t(r);
  std::istringstream in(text);
  t.processText(in, KVLib::URL("file:///nowhere/a.sfz"));
  return r.items;
}

using Items = std::vector<std::string>;

struct TempDir {
  KVTest::TempFolder path{"kv_sfz"};
  // Creating the parent allows names such as "sub dir/common.sfz". Binary mode keeps line ends and
  // UTF-16 bytes unchanged, and the temporary stream closes the file before a reader opens it.
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((path / name).parent_path());
    std::ofstream(path / name, std::ios::binary) << text;
  }
  KVLib::URL url(const std::string& name) const { return KVLib::URL::fromPath((path / name).string()); }
};

Items readFile(const TempDir& d, const std::string& name) {
  Recorder r;
  SFZText t(r);
  t.processFile(d.url(name));
  return r.items;
}

} // namespace

TEST(SFZText, CutsEqualTheRegularExpressionsOnRandomLines) {
  // The characters that shape a line are repeated in the alphabet to make near-matches frequent.
  // The fixed seed gives the same lines on every run.
  const std::string alphabet = "ab_1=<> \t\"'x=<>  ";
  std::mt19937 rng(20261219);
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const int length = int(rng() % 26);
    for (int i = 0; i < length; ++i) line += alphabet[rng() % alphabet.size()];
    ASSERT_EQ(scan(line), regexScan(line)) << "line [" << line << "]";
  }
}

TEST(SFZText, DefineAndIncludeLinesEqualTheirPatterns) {
  static const std::regex define(R"(^\s*#define\s+(\$\S+)\s+(\S+)\s*$)");
  static const std::regex include(R"(^\s*#include\s+\"(.*)\"\s*)");
  // Whole tokens are joined, since random single characters would hardly ever spell "#define".
  // Five parts suffice for a match: "#define", " ", "$A", "\t", "x" must give "$A" and "x".
  const std::vector<std::string> parts = {"#define", "#include", " ", "\t", "$", "$A", "x", "\"", "a b", "\"c\"", "=", "#"};
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const int count = int(rng() % 6);
    for (int i = 0; i < count; ++i) line += parts[rng() % parts.size()];
    std::smatch m;
    std::string_view name, value, path;
    const bool d = std::regex_match(line, m, define);
    ASSERT_EQ(SFZText::matchDefine(line, name, value), d) << "[" << line << "]";
    if (d) {
      ASSERT_EQ(std::string(name) + " " + std::string(value), m.str(1) + " " + m.str(2)) << "[" << line << "]";
    }
    const bool inc = std::regex_match(line, m, include);
    ASSERT_EQ(SFZText::matchInclude(line, path), inc) << "[" << line << "]";
    if (inc) {
      ASSERT_EQ(std::string(path), m.str(1)) << "[" << line << "]";
    }
  }
}

// Each row gets a new reader, so no macro leaks into the next row. A later #define replaces an
// earlier one from that line on, and a macro's value is not expanded again: $A gives "$B" even
// though $B is defined.
TEST(SFZText, TheReadersExamples) {
  struct Case {
    const char* text;
    Items expected;
  } cases[] = {
      {"", {}},
      {"// only a comment\n  // another\n", {}},
      {"sample=a.wav // first", {"sample=[a.wav]"}},
      {"sample=Grand Piano/C 4.wav", {"sample=[Grand Piano/C 4.wav]"}},
      {"sample=My Piano C4.wav lokey=60", {"sample=[My Piano C4.wav]", "lokey=[60]"}},
      {"<region> sample=a.wav lokey=60", {"<region>", "sample=[a.wav]", "lokey=[60]"}},
      {"<region>lokey=60 hikey=62<region>lokey=63", {"<region>", "lokey=[60]", "hikey=[62]", "<region>", "lokey=[63]"}},
      {"#define $V 100\nvolume=$V", {"volume=[100]"}},
      {"volume=$W", {}},  // "volume=" has no value
      {"#define $X 1\n#define $Y 2\na=$X b=$Y", {"a=[1]", "b=[2]"}},
      {"#define $A $B\n#define $B x.wav\nsample=$A", {"sample=[$B]"}},
      {"#define $DIR samples\nsample=$DIR/a.wav", {}},  // the name is "$DIR/a.wav", undefined
      {"volume=1\n#define $V 2\nvolume=$V\n#define $V 3\nvolume=$V", {"volume=[1]", "volume=[2]", "volume=[3]"}},
      {"a=\"x=y\" b=1", {"a=[\"x=y\"]", "b=[1]"}},
      {"a=x  b=1", {"a=[x ]", "b=[1]"}},  // the pattern leaves one space of two with the value
      {"Sample=a.wav", {"Sample=[a.wav]"}},  // names are as written; the opcode table decides
      {"a=1\r\nb=2\rc=3\n\nd=4", {"a=[1]", "b=[2]", "c=[3]", "d=[4]"}},
      {"#define $N x\n #include \"$N.sfz\" trailing", {}},  // not an include line: scanned, holds no opcode
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(SFZText, IncludesResolveAgainstTheIncludingFilesFolder) {
  TempDir d;
  d.write("main.sfz", "#define $K 60\n<group>\n#include \"sub dir\\common.sfz\"\nlokey=$K hikey=$H\n");
  // Macros pass both ways: this file sees $K as 60 from main.sfz, then its own $K 61 and $H 72
  // hold for the last line of main.sfz.
  d.write("sub dir/common.sfz", "<region> pitch_keycenter=$K\n#define $H 72\n#define $K 61\n");
  EXPECT_EQ(readFile(d, "main.sfz"), (Items{"<group>", "<region>", "pitch_keycenter=[60]", "lokey=[61]", "hikey=[72]"}));
}

TEST(SFZText, IncludeLoopsDepthAndFilesThatCannotBeRead) {
  TempDir d;
  d.write("self.sfz", "a=1\n#include \"self.sfz\"\n");
  d.write("ping.sfz", "#include \"pong.sfz\"\n");
  d.write("pong.sfz", "#include \"ping.sfz\"\n");
  // Starting at chain0.sfz nests 41 files and must be refused; deep.sfz enters at chain10.sfz and
  // nests 32 including itself, which must load.
  for (int i = 0; i < 40; ++i) d.write("chain" + std::to_string(i) + ".sfz", "#include \"chain" + std::to_string(i + 1) + ".sfz\"\n");
  d.write("chain40.sfz", "a=1\n");
  d.write("deep.sfz", "#include \"chain10.sfz\"\n");  // 31 files: within the limit
  d.write("missing.sfz", "#include \"nothing here.sfz\"\n");
  d.write("fifo.sfz", "#include \"pipe.sfz\"\n");
  // A plain open of a pipe for reading blocks until a writer appears, and there is none here, so
  // the file type has to be checked first or the test would hang.
  ASSERT_EQ(::mkfifo((d.path / "pipe.sfz").c_str(), 0600), 0);

  EXPECT_EQ(readFile(d, "deep.sfz"), Items{"a=[1]"});
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"self.sfz", "includes itself"},
      {"ping.sfz", "includes itself"},
      {"chain0.sfz", "nested too deeply"},
      {"fifo.sfz", "Not a regular file"},
  };
  for (const Case& c : cases) {
    try {
      readFile(d, c.file);
      ADD_FAILURE() << c.file << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.file << ": " << e.what();
    }
  }
  EXPECT_ANY_THROW(readFile(d, "missing.sfz"));
}

TEST(SFZText, LongLinesAreCutInLinearTimeOrRefused) {
  // A whole instrument on one line: far beyond what a recursive regex engine survives.
  std::string line;
  // Each round adds one header and two opcodes, hence 60000 items from 20000 rounds.
  for (int i = 0; i < 20000; ++i) line += "<region> sample=piano " + std::to_string(i) + ".wav lokey=" + std::to_string(i % 128) + " ";
  EXPECT_EQ(read(line).size(), 60000u);
  // A scan that restarted at each space and ran over the rest of the run again would take
  // quadratic time here.
  std::string spaces = "a=" + std::string(200000, ' ') + "x" + std::string(200000, ' ') + "b=1";
  EXPECT_EQ(read(spaces).size(), 2u);
  EXPECT_THROW(read(std::string(SFZText::maxLine + 1, 'a')), std::runtime_error);
}

TEST(SFZText, TextFollowsTheByteOrderMark) {
  TempDir d;
  // "a=\u00e9" in UTF-16LE with its mark, and in UTF-8 with its mark.
  const std::string utf16 = std::string("\xff\xfe" "a\0=\0\xe9\0\n\0", 10);
  // The text contains zero bytes, hence its explicit length of 10: two bytes for the mark and two
  // for each of four characters.
  d.write("u16.sfz", utf16);
  // The literal is split after the mark because "a" is a hex digit and would otherwise be read as
  // part of the \xbf escape.
  d.write("u8.sfz", "\xef\xbb\xbf" "a=\xc3\xa9\n");
  EXPECT_EQ(readFile(d, "u16.sfz"), Items{"a=[\xc3\xa9]"});
  EXPECT_EQ(readFile(d, "u8.sfz"), Items{"a=[\xc3\xa9]"});
}

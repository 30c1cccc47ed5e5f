// Text streams: byte-order marks, UTF-16 read as UTF-8 (iconv as witness), UTF-8 written
// with a mark, and the standard stream operations over the byte streams.
#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/substream.h>
#include <kvlib/io/textstream.h>

#include "testutil.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

using namespace KVLib;
using namespace KVLib::IO;

namespace {

// Takes ints so that values above 0x7F need no casts at the call, and keeps each zero as a real
// byte, where a string literal passed as a C string would end at the first one.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Everything the stream delivers, through an unformatted input function so that
// failures inside the buffer end the text rather than escape.
std::string slurp(std::istream& in) {
  std::string out;
  char c;
  while (in.get(c)) out.push_back(c);
  return out;
}

// Texts are compared in this form so that a failed expectation shows the exact bytes, including
// those that do not print.
std::string hex(const std::string& s) {
  std::string out;
  // Room for two digits, the space and the closing zero, as in "EF ". The loop variable is
  // unsigned because a negative char would be widened and print as FFFFFFEF, which no longer fits.
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// One input with the bytes as stored, the UTF-8 a reader must deliver, and the answer expected
// from detectByteOrderMark. That last flag is true for the UTF-16 marks only; a UTF-8 mark counts
// as false although it is removed from the text.
struct ReadCase {
  const char* what;
  std::string file;
  std::string text;
  bool utf16;
};

// Shared by the file test and the byte stream test, so both readers must agree on every case. In
// the surrogate pair the units are D83C and DFB5: 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5, which
// is F0 9F 8E B5 in UTF-8.
const std::vector<ReadCase>& readCases() {
  static const std::vector<ReadCase> cases = {
      {"UTF-8 mark", bytes({0xEF, 0xBB, 0xBF, 0x61}), "a", false},
      {"no mark", "ab", "ab", false},
      {"broken UTF-8 mark", bytes({0xEF, 0xBB, 0x61}), bytes({0xEF, 0xBB, 0x61}), false},
      {"UTF-16LE", bytes({0xFF, 0xFE, 0x61, 0, 0x0D, 0, 0x0A, 0}), "a\r\n", true},
      {"UTF-16BE", bytes({0xFE, 0xFF, 0, 0x61, 0, 0x0D, 0, 0x0A}), "a\r\n", true},
      {"surrogate pair", bytes({0xFF, 0xFE, 0x3C, 0xD8, 0xB5, 0xDF}), bytes({0xF0, 0x9F, 0x8E, 0xB5}), true},
      {"three-byte form", bytes({0xFF, 0xFE, 0xAC, 0x20, 0x62, 0}), "\xE2\x82\xAC" "b", true},
      // What UTF-16 cannot carry is one unreadable character; the text goes on after it.
      {"lone low surrogate", bytes({0xFE, 0xFF, 0xDC, 0x00, 0, 0x61}), "\xEF\xBF\xBD" "a", true},
      {"odd byte count", bytes({0xFF, 0xFE, 0x61, 0, 0x62}), "a", true},
      {"high surrogate before a plain unit", bytes({0xFF, 0xFE, 0x61, 0, 0x3C, 0xD8, 0x62, 0, 0x63, 0}),
       "a\xEF\xBF\xBD" "bc", true},
      {"half a UTF-16 mark", bytes({0xFE, 0x41}), bytes({0xFE, 0x41}), false},
      {"empty", "", "", false},
  };
  return cases;
}

class TextFiles : public KVTest::TempDir {
protected:
  // What iconv makes of UTF-8 text in the given encoding.
  std::string iconv(const std::string& text, const char* to) {
    writeFile("in.txt", text);
    // Naming the byte order in the target encoding makes iconv write no mark, so callers put FF FE
    // or FE FF in front themselves. The quotes keep a path with spaces in one piece.
    const std::string cmd = "iconv -f UTF-8 -t " + std::string(to) + " '" + path("in.txt") + "' > '" + path("out.txt") + "'";
    // A failed command gives an empty string, which the callers take as a reason to skip the test.
    if (std::system(cmd.c_str()) != 0) return {};
    return readFile("out.txt");
  }
};

// Text with one-, two-, three- and four-byte characters, long enough to cross
// every buffer boundary at every offset.
std::string mixedText() {
  std::string t;
  for (int i = 0; i < 3000; ++i) {
    t += "line ";
    t += std::to_string(i);
    t += " \xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x8E\xB5";
    if (i % 7 == 0) t += "\r";
    t += "\n";
  }
  return t;
}

} // namespace

TEST_F(TextFiles, FilesReadAsUtf8WhateverTheirMark) {
  for (const ReadCase& c : readCases()) {
    writeFile("t.txt", c.file);
    ucifstream in(path("t.txt"));
    ASSERT_TRUE(in.is_open()) << c.what;
    EXPECT_EQ(hex(slurp(in)), hex(c.text)) << c.what;
  }
}

TEST(TextStreams, ByteStreamsReadAsUtf8WhateverTheirMark) {
  for (const ReadCase& c : readCases()) {
    // The stream gets a pointer and a size; the bytes belong to the static table, which outlives
    // it.
    ByteInStream s(c.file.data(), static_cast<std::int64_t>(c.file.size()));
    ucinstream in(s);
    EXPECT_EQ(hex(slurp(in)), hex(c.text)) << c.what;
    EXPECT_EQ(detectByteOrderMark(in), false) << c.what;   // at the end there is no mark
  }
  for (const ReadCase& c : readCases()) {
    ByteInStream s(c.file.data(), static_cast<std::int64_t>(c.file.size()));
    // An istream without a buffer starts with badbit set; rdbuf below installs the buffer and
    // clears the state, so the mark can be read.
    std::istream plain(nullptr);
    iostream_buffer buf(s);
    plain.rdbuf(&buf);
    EXPECT_EQ(detectByteOrderMark(plain), c.utf16) << c.what;
  }
}

TEST_F(TextFiles, LongUtf16TextAgreesWithIconv) {
  const std::string text = mixedText();
  const std::string le = iconv(text, "UTF-16LE");
  const std::string be = iconv(text, "UTF-16BE");
  if (le.empty() || be.empty()) GTEST_SKIP() << "iconv is not available";
  for (const std::string& file : {bytes({0xFF, 0xFE}) + le, bytes({0xFE, 0xFF}) + be}) {
    writeFile("long.txt", file);
    ucifstream in(path("long.txt"));
    // EXPECT_TRUE with == rather than EXPECT_EQ, which would print both long texts on a failure.
    EXPECT_TRUE(slurp(in) == text) << "file stream";

    FileInStream fs(path("long.txt"));
    ucinstream fin(fs);
    EXPECT_TRUE(slurp(fin) == text) << "stream over a file";

    // A window whose buffer is shared with its parent.
    ByteInStream whole(file.data(), static_cast<std::int64_t>(file.size()));
    SubInStream window(whole, static_cast<std::int64_t>(file.size()));
    ucinstream win(window);
    EXPECT_TRUE(slurp(win) == text) << "window";
  }
}

TEST(TextStreams, LinesSeeksAndPutBackOverAByteStream) {
  const std::string data = "\xEF\xBB\xBFhello\nworld\n";
  ByteInStream s(data.data(), static_cast<std::int64_t>(data.size()));
  ucinstream in(s);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "hello");
  // Positions count bytes of the underlying data, mark included: 3 for the mark and 6 for
  // "hello\n" make 9.
  EXPECT_EQ(in.tellg(), 9);
  EXPECT_EQ(in.get(), 'w');
  in.putback('w');
  // The second character put back steps behind the first, so the two come out again in reverse
  // order of putting back.
  in.putback('\n');
  EXPECT_EQ(in.get(), '\n');
  EXPECT_EQ(in.get(), 'w');
  in.putback('W');   // a different character: delivered once, the data stays as it was
  EXPECT_EQ(in.get(), 'W');
  EXPECT_EQ(in.get(), 'o');
  // Offset 3 is the first byte after the mark; seeking there must also drop the 'W' put back
  // earlier.
  in.seekg(3);
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "hello");
  // The data has 15 bytes, so this lands on offset 12, the 'l' of "world".
  in.seekg(-3, std::ios_base::end);
  EXPECT_EQ(slurp(in), "ld\n");
  EXPECT_EQ(data, "\xEF\xBB\xBFhello\nworld\n");

  // Numbers read by the classic rules.
  const std::string nums = "1000 2.5";
  ByteInStream ns(nums.data(), static_cast<std::int64_t>(nums.size()));
  ucinstream nin(ns);
  int i = 0;
  double d = 0;
  nin >> i >> d;
  EXPECT_EQ(i, 1000);
  EXPECT_EQ(d, 2.5);

  // The byte stream carries on after what the text stream consumed.
  const std::string mixed = "abc\ndef";
  ByteInStream ms(mixed.data(), static_cast<std::int64_t>(mixed.size()));
  {
    ucinstream min(ms);
    std::getline(min, line);
  }
  // The inner scope has ended the text stream by now. "abc\n" is 4 bytes, so whatever was read
  // ahead of the line must have been given back.
  EXPECT_EQ(ms.position(), 4);
}

TEST(TextStreams, AMarkIsLookedForWhereTheStreamStands) {
  const std::string data = "xyz" + bytes({0xFF, 0xFE, 0x41, 0, 0x42, 0});
  ByteInStream s(data.data(), static_cast<std::int64_t>(data.size()));
  s.seek(3, 0);
  ucinstream in(s);
  EXPECT_EQ(slurp(in), "AB");

  const std::string later = bytes({0xEF, 0xBB, 0xBF}) + "x" + bytes({0xEF, 0xBB, 0xBF}) + "y";
  ByteInStream t(later.data(), static_cast<std::int64_t>(later.size()));
  // Starts behind the first mark, on the 'x'. The second mark is then in the middle of the text
  // and comes through as ordinary characters.
  t.seek(3, 0);
  ucinstream tin(t);
  EXPECT_EQ(slurp(tin), "x\xEF\xBB\xBFy");
}

namespace {

class FailingOutStream : public OutStream {
public:
  std::string data;

protected:
  // Takes a write whole or not at all: once the total would pass 100 bytes it throws and leaves
  // the data as it was.
  std::size_t rawWrite(const void* src, std::size_t n) override {
    if (data.size() + n > 100) throw std::runtime_error("disk full");
    data.append(static_cast<const char*>(src), n);
    return n;
  }
  std::int64_t rawSeek(std::int64_t offset, int) override { return offset; }
};

} // namespace

TEST(TextStreams, OutputIsUtf8AndReachesTheByteStream) {
  ByteStream plain;
  {
    ucoutstream out(plain, false);
    EXPECT_EQ(plain.position(), 0);   // no mark
    out << "x";
    EXPECT_EQ(out.tellp(), 1);
  }
  // Nothing flushed the stream, so the 'x' has to arrive when the scope ends.
  EXPECT_EQ(std::string(plain.data().begin(), plain.data().end()), "x");

  ByteStream marked;
  std::string big(5000, 'q');
  {
    ucoutstream out(marked, true);
    out << 1000 << ' ' << 2.5 << '\n' << big;
    out.flush();
    EXPECT_TRUE(out.good());
    // 3 bytes of mark, 9 of "1000 2.5\n" and the 5000 letters: the mark counts in the output
    // position too.
    EXPECT_EQ(out.tellp(), 3 + 9 + 5000);
  }
  EXPECT_TRUE(std::string(marked.data().begin(), marked.data().end()) == "\xEF\xBB\xBF" "1000 2.5\n" + big);

  // A failed write shows in the stream's state, not in silence.
  FailingOutStream failing;
  ucoutstream out(failing, true);
  // The mark alone fits into the 100 bytes, these letters do not. The exception from rawWrite must
  // end up as badbit instead of leaving the insertion or the flush.
  out << std::string(300, 'z');
  out.flush();
  EXPECT_TRUE(out.bad());
}

TEST_F(TextFiles, Utf16OutputAgreesWithIconv) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z";
  const std::string be = iconv(text, "UTF-16BE");
  if (be.empty()) GTEST_SKIP() << "iconv is not available";
  ByteStream s;
  {
    ucoutstream out(s, false);
    // The new locale copies the stream's current one with this facet replaced, and takes over the
    // facet, so there is no delete here.
    out.imbue(std::locale(out.getloc(), new ucs_converter<char, char16_t>));
    out << text;
    out.flush();
    EXPECT_TRUE(out.good());
  }
  // The stream was opened without a mark, yet FE FF is expected: it comes from the converter,
  // which writes big-endian units.
  EXPECT_EQ(hex(std::string(s.data().begin(), s.data().end())), hex(bytes({0xFE, 0xFF}) + be));

  // A high surrogate on its own, or a value above 0x10FFFF, cannot be written.
  for (const char* bad : {"\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    ByteStream b;
    ucoutstream out(b, false);
    out.imbue(std::locale(out.getloc(), new ucs_converter<char, char16_t>));
    out << bad;
    // The bytes decode to 0xD800 and 0x110000. The state is checked without a flush, so the
    // insertion itself has to fail.
    EXPECT_TRUE(out.bad()) << hex(bad);
  }
}

TEST_F(TextFiles, WrittenFilesStartWithTheMark) {
  {
    ucofstream out(path("empty.txt"));
    EXPECT_TRUE(out.is_open());
  }
  // Opening alone writes the mark; no text is needed for it.
  EXPECT_EQ(readFile("empty.txt"), "\xEF\xBB\xBF");
  {
    ucofstream out;
    // Opening later must write the same mark as opening through the constructor.
    out.open(path("lines.txt"));
    out << "k=v\n";
  }
  EXPECT_EQ(readFile("lines.txt"), "\xEF\xBB\xBFk=v\n");

  ucofstream bad(path("no/such/folder/x.txt"));
  EXPECT_FALSE(bad.is_open());
  EXPECT_TRUE(bad.fail());
  ucifstream missing(path("missing.txt"));
  EXPECT_TRUE(missing.fail());

  // What we write reads back unchanged.
  const std::string text = mixedText();
  {
    ucofstream out(path("round.txt"));
    out << text;
  }
  ucifstream in(path("round.txt"));
  EXPECT_TRUE(slurp(in) == text);
}

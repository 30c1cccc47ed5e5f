/*
 * Converts text between UTF-8, UTF-16, UTF-32 and wide strings and compares the results with
 * hand-written units, with a two-step route through UTF-8 and with the iconv program. The append
 * functions add to the target and return how many units they added, while the to functions return
 * a new string. Invalid input follows one rule throughout: the first bad sequence becomes a single
 * '?' and the rest of the source is dropped. Random inputs come from generators with fixed seeds,
 * so a failure shows up again on the next run.
 */
#include <kvlib/text/utf.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Builds a string from numeric byte values. It may hold zero bytes, and no hex escape can run on
// into a following letter.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

struct FromUtf8Case {
  const char* what;
  std::string in;
  std::u16string utf16;
  std::u32string utf32;
};

// GoogleTest finds this by argument-dependent lookup and then prints the case's name instead of
// its raw contents.
void PrintTo(const FromUtf8Case& c, std::ostream* os) { *os << c.what; }

class FromUtf8 : public ::testing::TestWithParam<FromUtf8Case> {};

TEST_P(FromUtf8, CutAndMarkInEveryTarget) {
  const auto& c = GetParam();
  // The target starts non-empty, which shows that old text is kept and that the returned count
  // leaves it out.
  std::u16string u16 = u"x";
  EXPECT_EQ(KVLib::appendUtf16(u16, c.in.data(), c.in.data() + c.in.size()), c.utf16.size());
  EXPECT_EQ(u16, u"x" + c.utf16);

  std::u32string u32;
  EXPECT_EQ(KVLib::appendUtf32(u32, c.in), c.utf32.size());
  EXPECT_EQ(u32, c.utf32);

  // wchar_t is 32-bit on this platform, so wide text holds one unit per code point.
  std::wstring w;
  EXPECT_EQ(KVLib::appendWide(w, c.in), c.utf32.size());
  EXPECT_EQ(w, std::wstring(c.utf32.begin(), c.utf32.end()));
  EXPECT_EQ(KVLib::toWide(c.in), w);
}

// In 41 C3 28 the byte C3 opens a two-byte sequence, but 28 is no continuation byte, so the result
// is "A?" and the 28 is lost too. Overlong forms are decoded: in F8 80 80 81 81 the last two bytes
// carry 1 * 64 + 1 = 65, which is "A". F4 90 80 80 would be 0x110000, one past the largest code
// point.
INSTANTIATE_TEST_SUITE_P(Text, FromUtf8, ::testing::Values(
  FromUtf8Case{"empty", "", u"", U""},
  FromUtf8Case{"ascii", "abc", u"abc", U"abc"},
  FromUtf8Case{"bad byte drops the rest", bytes({0x41, 0xC3, 0x28}), u"A?", U"A?"},
  FromUtf8Case{"stray continuation", bytes({0x41, 0x80, 0x42}), u"A?", U"A?"},
  FromUtf8Case{"cut three-byte sequence", bytes({0x61, 0xE2, 0x82}), u"a?", U"a?"},
  FromUtf8Case{"euro sign", bytes({0xE2, 0x82, 0xAC}), u"\u20AC", U"\u20AC"},
  FromUtf8Case{"four-byte form", bytes({0xF0, 0x9F, 0x8E, 0xB5}), u"\U0001F3B5", U"\U0001F3B5"},
  FromUtf8Case{"overlong zero", bytes({0xC0, 0x80, 0x41}), u"\0A"s, U"\0A"s},
  FromUtf8Case{"surrogate value passes", bytes({0xED, 0xA0, 0x80}), std::u16string(1, char16_t(0xD800)),
               std::u32string(1, char32_t(0xD800))},
  FromUtf8Case{"above U+10FFFF", bytes({0x62, 0xF4, 0x90, 0x80, 0x80}), u"b?", U"b?"},
  FromUtf8Case{"largest value", bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\U0010FFFF", U"\U0010FFFF"},
  FromUtf8Case{"five-byte overlong", bytes({0xF8, 0x80, 0x80, 0x81, 0x81}), u"A", U"A"},
  FromUtf8Case{"six-byte overlong", bytes({0xFC, 0x80, 0x80, 0x80, 0x81, 0x81}), u"A", U"A"},
  FromUtf8Case{"six-byte too large", bytes({0xFD, 0x80, 0x80, 0x80, 0x80, 0x80}), u"?", U"?"},
  FromUtf8Case{"byte-order mark kept", bytes({0xEF, 0xBB, 0xBF, 0x7A}), u"\uFEFFz", U"\uFEFFz"}),
  [](const auto& info) {
    std::string n;
    // Test names may hold only letters, digits and underscores, so "euro sign" becomes
    // "euro_sign". Two descriptions must not turn into the same name. The cast matters because
    // isalnum is undefined for negative values.
    for (char ch : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
  });

TEST(Text, ToUtf8FromUtf16AndUtf32) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case u16cases[] = {
    {u"", ""},
    {u"ab" + std::u16string(1, char16_t(0xD800)), "ab?"},                   // high surrogate last
    {u"a" + std::u16string{char16_t(0xD800), u'b'}, "a?"},                   // high surrogate, then no low
    {std::u16string(1, char16_t(0xDC00)), bytes({0xED, 0xB0, 0x80})},       // lone low: its own 3-byte form
    {u"\U0001F3B5", bytes({0xF0, 0x9F, 0x8E, 0xB5})},
    {u"\u00E9\u20AC", bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC})},
  };
  for (const auto& c : u16cases) {
    std::string s = "p";
    EXPECT_EQ(KVLib::appendUtf8(s, c.in), c.out.size());
    EXPECT_EQ(s, "p" + c.out);
    EXPECT_EQ(KVLib::toUtf8(std::u16string_view(c.in)), c.out);
  }

  struct Case32 {
    std::u32string in;
    std::string out;
  };
  // The last row sits on both sides of each length change: 7F and 80, 7FF and 800, FFFF and 10000.
  // They take 1, 2, 2, 3, 3 and 4 bytes, 15 in total. In the first row "y" vanishes behind the
  // invalid value.
  const Case32 u32cases[] = {
    {U"x" + std::u32string(1, char32_t(0x110000)) + U"y", "x?"},
    {std::u32string(1, char32_t(0xD800)), bytes({0xED, 0xA0, 0x80})},
    {U"\u007F\u0080\u07FF\u0800\uFFFF\U00010000",
     bytes({0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80})},
  };
  for (const auto& c : u32cases) {
    std::string s;
    EXPECT_EQ(KVLib::appendUtf8(s, c.in.data(), c.in.data() + c.in.size()), c.out.size());
    EXPECT_EQ(s, c.out);
    std::wstring w(c.in.begin(), c.in.end());
    EXPECT_EQ(KVLib::toUtf8(std::wstring_view(w)), c.out);
  }

  // A negative wchar_t is no code point.
  const wchar_t neg[] = {L'a', static_cast<wchar_t>(-1), L'b', 0};
  EXPECT_EQ(KVLib::toUtf8(neg), "a?");
}

TEST(Text, TerminatedAndNullSources) {
  std::string s;
  // Counts are in target units: "h" takes one byte and the accented letter two.
  EXPECT_EQ(KVLib::appendUtf8(s, u"h\u00E9"), 3u);
  EXPECT_EQ(KVLib::appendUtf8(s, U"!"), 1u);
  EXPECT_EQ(KVLib::appendUtf8(s, L"\u20AC"), 3u);
  EXPECT_EQ(s, "h\xC3\xA9!\xE2\x82\xAC");
  EXPECT_EQ(KVLib::toUtf8(U"\U0001F3B5"), "\xF0\x9F\x8E\xB5");
  EXPECT_EQ(KVLib::toWide("caf\xC3\xA9"), L"caf\u00E9");

  // The null pointers are typed so that the overload for each source encoding is chosen.
  const char16_t* none16 = nullptr;
  const char* none8 = nullptr;
  std::wstring w;
  EXPECT_EQ(KVLib::appendUtf8(s, none16), 0u);
  EXPECT_EQ(KVLib::appendWide(w, none8), 0u);
  EXPECT_TRUE(w.empty());
}

TEST(Text, OffsetAndCount) {
  const std::string src = "h\xC3\xA9llo";  // 6 bytes
  std::wstring w = L"<";
  // Offsets and counts are in source units, here bytes: "h" is byte 0 and the accented letter
  // bytes 1 and 2, so offset 3 starts at "llo".
  EXPECT_EQ(KVLib::appendWide(w, src, 3), 3u);
  EXPECT_EQ(w, L"<llo");
  EXPECT_EQ(KVLib::appendWide(w, src, 0, 3), 2u);
  EXPECT_EQ(w, L"<lloh\u00E9");
  EXPECT_EQ(KVLib::appendWide(w, src, 1, 1), 1u);  // a sequence cut by the count is invalid
  EXPECT_EQ(w, L"<lloh\u00E9?");
  EXPECT_EQ(KVLib::appendWide(w, src, 6), 0u);      // offset at the end: nothing, no throw
  // Byte 2 is a continuation byte, so the text is invalid from its first byte on. A count of 100
  // reaching past the end is simply cut to what is there.
  EXPECT_EQ(KVLib::toWide(src, 2, 100), L"?");  // starts inside a sequence

  const std::wstring before = w;
  try {
    KVLib::appendWide(w, src, 7);
    FAIL() << "no throw";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "off");
  }
  // The offset is checked before anything is appended, so a throw leaves the target as it was.
  EXPECT_EQ(w, before);
  EXPECT_THROW(KVLib::toUtf8(std::u16string_view(u"ab"), 3), std::out_of_range);
  // An offset past the end throws even when the count is 0.
  EXPECT_THROW(KVLib::toWide(src, 7, 0), std::out_of_range);
  std::u32string u32;
  EXPECT_THROW(KVLib::appendUtf32(u32, std::u16string_view(u"ab"), 3, 0), std::out_of_range);
  EXPECT_EQ(KVLib::toUtf8(std::u16string_view(u"abcd"), 1, 2), "bc");
}

// Wide-to-wide conversions give what going through UTF-8 gives, invalid input included.
TEST(Text, WideToWideMatchesTwoSteps) {
  std::mt19937 rng(7);
  // The pool mixes plain characters, the edges of the surrogate ranges, the largest code point,
  // one value beyond it and zero, so both valid and invalid sequences turn up often.
  const char32_t pool[] = {U'a', U'Z', 0xE9, 0x20AC, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF, 0x10000, 0x1F3B5,
                           0x10FFFF, 0x110000, 0};
  for (int round = 0; round < 2000; ++round) {
    std::u32string u32;
    std::u16string u16;
    const int len = static_cast<int>(rng() % 8);
    for (int i = 0; i < len; ++i) {
      u32.push_back(pool[rng() % std::size(pool)]);
      // The cast keeps the low 16 bits, so 0x1F3B5 becomes 0xF3B5 and 0x110000 becomes 0. Valid
      // pairs arise only when a high surrogate happens to be followed by a low one.
      u16.push_back(static_cast<char16_t>(pool[rng() % std::size(pool)]));
    }
    const std::wstring w(u32.begin(), u32.end());
    {
      std::string mid;
      KVLib::appendUtf8(mid, u16);
      std::u32string expect;
      KVLib::appendUtf32(expect, mid);
      // The "#" must survive and stay out of the count, as in the append tests above.
      std::u32string got = U"#";
      EXPECT_EQ(KVLib::appendUtf32(got, u16), expect.size());
      EXPECT_EQ(got, U"#" + expect);
      std::wstring gotWide;
      KVLib::appendWide(gotWide, u16);
      EXPECT_EQ(gotWide, std::wstring(expect.begin(), expect.end()));
    }
    {
      std::string mid;
      KVLib::appendUtf8(mid, u32);
      std::u16string expect;
      KVLib::appendUtf16(expect, mid);
      std::u16string got;
      EXPECT_EQ(KVLib::appendUtf16(got, u32), expect.size());
      EXPECT_EQ(got, expect);
      std::u16string fromWide;
      KVLib::appendUtf16(fromWide, w);
      EXPECT_EQ(fromWide, expect);
      // Wide to UTF-32 is not a plain copy even with equal unit sizes: an invalid value must still
      // end the text with '?', just as the route through UTF-8 does.
      std::u32string back;
      KVLib::appendUtf32(back, w);
      std::u32string expect32;
      KVLib::appendUtf32(expect32, mid);
      EXPECT_EQ(back, expect32);
    }
  }
}

// iconv as an independent witness for valid text of every length class.
class TextIconv : public KVTest::TempDir {
protected:
  // Runs the command through the shell, with input and output passing through the files "in" and
  // "out" of the test's directory. A non-zero exit status is recorded as a failure, after which
  // the output file is still read.
  std::string iconv(const std::string& from, const std::string& to, const std::string& input) {
    writeFile("in", input);
    const std::string cmd = "iconv -f " + from + " -t " + to + " '" + path("in") + "' > '" + path("out") + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    return readFile("out");
  }
};

// Writes each unit lowest byte first, whatever the host's order: 0x20AC in UTF-16 becomes AC 20.
// That matches the LE encoding names given to iconv, which add no byte-order mark.
template <class S>
std::string leBytes(const S& s) {
  std::string out;
  for (auto c : s)
    for (std::size_t i = 0; i < sizeof(c); ++i) out.push_back(static_cast<char>((static_cast<std::uint32_t>(c) >> (8 * i)) & 0xFF));
  return out;
}

TEST_F(TextIconv, AgreesWithIconv) {
  if (std::system("iconv --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "iconv missing";
  std::mt19937 rng(42);
  std::u32string text;
  for (int i = 0; i < 20000; ++i) {
    char32_t c;
    // Each draw picks one of the four UTF-8 lengths first, so short forms are as frequent as long
    // ones. Surrogates are drawn again because iconv rejects them, and zero is left out of the
    // one-byte range.
    switch (rng() % 4) {
      case 0: c = 0x01 + rng() % 0x7F; break;
      case 1: c = 0x80 + rng() % (0x800 - 0x80); break;
      case 2: do c = 0x800 + rng() % (0x10000 - 0x800); while (c >= 0xD800 && c <= 0xDFFF); break;
      default: c = 0x10000 + rng() % (0x110000 - 0x10000); break;
    }
    text.push_back(c);
  }
  std::string utf8;
  const std::size_t appended = KVLib::appendUtf8(utf8, text);
  // The target was empty, so the returned count has to equal its whole length. The later
  // comparisons build on this text, hence an ASSERT.
  ASSERT_EQ(appended, utf8.size());
  EXPECT_EQ(iconv("UTF-32LE", "UTF-8", leBytes(text)), utf8);

  std::u16string u16;
  KVLib::appendUtf16(u16, utf8);
  EXPECT_EQ(leBytes(u16), iconv("UTF-8", "UTF-16LE", utf8));
  std::u32string u32;
  KVLib::appendUtf32(u32, utf8);
  EXPECT_EQ(u32, text);

  std::string back;
  KVLib::appendUtf8(back, u16);
  EXPECT_EQ(back, iconv("UTF-16LE", "UTF-8", leBytes(u16)));
}

} // namespace

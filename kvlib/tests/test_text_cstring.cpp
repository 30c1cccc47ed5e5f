/*
 * Checks the helpers that compare, copy and search null-terminated strings, and the locale used
 * for UTF-8 text. The typed tests run once for each of four character types, and T widens plain
 * literals so that one table of cases serves them all. Exact and case-folding results stand side
 * by side in the tables, and folding is expected for ASCII letters only.
 */
#include <kvlib/text/cstring.h>
#include <kvlib/text/locale.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Widens an ASCII literal into any of the four unit types.
template <class C>
std::basic_string<C> T(const char* s) {
  std::basic_string<C> out;
  // The step through unsigned char keeps a byte above 0x7F from turning into a huge value when a
  // signed char is widened.
  for (; *s; ++s) out.push_back(static_cast<C>(static_cast<unsigned char>(*s)));
  return out;
}

template <class C>
class CString : public ::testing::Test {};
using Units = ::testing::Types<char, wchar_t, char16_t, char32_t>;
TYPED_TEST_SUITE(CString, Units);

TYPED_TEST(CString, Compare) {
  using C = TypeParam;
  struct Case {
    const char* a;
    const char* b;
    std::size_t n;  // 0 here means "no limit"
    int exact, folded;
  };
  // Results are exactly -1, 0 or 1, not just any sign. With limit 3, "abcX" and "abcY" are equal
  // because the fourth unit is not looked at; with limit 9, "ab" and "ab" end at their
  // terminators, well before the limit.
  const Case cases[] = {
    {"", "", 0, 0, 0},
    {"abc", "abc", 0, 0, 0},
    {"abc", "abd", 0, -1, -1},
    {"abd", "abc", 0, 1, 1},
    {"ab", "abc", 0, -1, -1},
    {"TRUE", "true", 0, -1, 0},
    {"[", "A", 0, 1, -1},    // "A" folds to "a" (0x61), which sorts after "[" (0x5B)
    {"Content-Type", "content-type", 0, -1, 0},
    {"abcX", "abcY", 3, 0, 0},
    {"ABcX", "abCY", 3, -1, 0},
    {"ab", "abc", 2, 0, 0},
    {"ab", "ab", 9, 0, 0},
  };
  for (const auto& c : cases) {
    const auto a = T<C>(c.a), b = T<C>(c.b);
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // Zero selects the functions without a limit and is never passed on as one.
    if (c.n == 0) {
      EXPECT_EQ(KVLib::compareCString(a.c_str(), b.c_str()), c.exact);
      EXPECT_EQ(KVLib::compareNoCase(a.c_str(), b.c_str()), c.folded);
    } else {
      EXPECT_EQ(KVLib::compareCString(a.c_str(), b.c_str(), c.n), c.exact);
      EXPECT_EQ(KVLib::compareNoCase(a.c_str(), b.c_str(), c.n), c.folded);
    }
  }

  // Units above 0x7F compare unsigned and are never folded.
  const C hi[] = {static_cast<C>(0xC4), 0};
  // With a signed char 0xC4 would be -60 and sort below 0x41; the expected 1 demands an unsigned
  // comparison.
  const C lo[] = {static_cast<C>(0x41), 0};
  // 0xC4 and 0xE4 are 0x20 apart, just like "A" and "a", so folding by that distance alone would
  // wrongly make them equal.
  const C hiLower[] = {static_cast<C>(0xE4), 0};
  EXPECT_EQ(KVLib::compareCString(hi, lo), 1);
  EXPECT_EQ(KVLib::compareNoCase(hi, hiLower), -1);
}

TYPED_TEST(CString, CopyBounded) {
  using C = TypeParam;
  const auto src = T<C>("0123456789");
  C buf[4];
  // The filler leaves no zero in the buffer, so the terminator seen below must come from the copy
  // itself.
  std::fill(std::begin(buf), std::end(buf), static_cast<C>('#'));
  EXPECT_EQ(KVLib::copyCString(buf, 4, src.c_str()), 0);
  // Four units hold three characters and the terminator. Cutting the text short still returns 0,
  // so the result does not tell the caller about it.
  EXPECT_EQ(std::basic_string<C>(buf), T<C>("012"));

  EXPECT_EQ(KVLib::copyCString(buf, 4, src.c_str(), 2), 0);
  EXPECT_EQ(std::basic_string<C>(buf), T<C>("01"));

  EXPECT_EQ(KVLib::copyCString(buf, 4, T<C>("a").c_str()), 0);
  EXPECT_EQ(std::basic_string<C>(buf), T<C>("a"));

  buf[0] = static_cast<C>('#');
  // Size 0 leaves no room even for a terminator: the call returns 22 and does not touch the
  // buffer. Size 1 is enough for an empty string and returns 0.
  EXPECT_EQ(KVLib::copyCString(buf, 0, src.c_str()), 22);
  EXPECT_EQ(buf[0], static_cast<C>('#'));
  EXPECT_EQ(KVLib::copyCString(buf, 1, src.c_str()), 0);
  EXPECT_EQ(buf[0], C(0));
}

TYPED_TEST(CString, FindCharAndText) {
  using C = TypeParam;
  const auto text = T<C>("say true");
  const C* t = text.c_str();
  EXPECT_EQ(KVLib::findChar(t, static_cast<C>('t')), t + 4);
  // The terminator counts as part of the text, so searching for zero yields its position, here
  // offset 8, and not null.
  EXPECT_EQ(KVLib::findChar(t, C(0)), t + text.size());
  EXPECT_EQ(KVLib::findChar(t, static_cast<C>('q')), nullptr);

  struct Case {
    const char* text;
    const char* needle;
    std::size_t n;
    int exact, folded;  // offset of the match, -1 for none
  };
  // The count covers units of the needle. For "tr" with 4 it includes the terminator, which does
  // not match the "u" in the text; "true" with 9 matches because both strings end together. Count
  // 0 matches at offset 0, except in an empty text. In "aaab" the search for "AAB" fails at 0 and
  // must resume at 1, inside the part already compared.
  const Case cases[] = {
    {"say true", "TRUE", 4, -1, 4},
    {"say true", "true", 4, 4, 4},
    {"say true", "true", 9, 4, 4},  // text and needle end together
    {"say true", "tr", 4, -1, -1},
    {"say true", "xyz", 0, 0, 0},
    {"", "", 0, -1, -1},
    {"", "a", 1, -1, -1},
    {"aaab", "AAB", 3, -1, 1},
    {"trut", "true", 4, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.needle);
    const auto s = T<C>(c.text), n = T<C>(c.needle);
    const C* e = KVLib::findCString(s.c_str(), n.c_str(), c.n);
    const C* f = KVLib::findNoCase(s.c_str(), n.c_str(), c.n);
    EXPECT_EQ(e ? e - s.c_str() : -1, c.exact);
    EXPECT_EQ(f ? f - s.c_str() : -1, c.folded);
  }
}

TEST(Utf8Locale, FoldsAsciiAndKeepsClassicNumbers) {
  const std::locale& loc = KVLib::utf8Locale();
  // Repeated calls return the same object, not an equal copy.
  EXPECT_EQ(&loc, &KVLib::utf8Locale());
  const auto& ct = std::use_facet<std::ctype<char>>(loc);
  EXPECT_EQ(ct.tolower('Q'), 'q');
  EXPECT_EQ(ct.toupper('i'), 'I');
  EXPECT_EQ(ct.tolower('\xC4'), '\xC4');  // only ASCII letters change case
  EXPECT_TRUE(ct.is(std::ctype_base::space, '\t'));

  std::ostringstream out;
  out.imbue(loc);
  out << 1234567 << ' ' << 1.5;
  // Numbers carry no thousands separators and use a point for decimals, so written text does not
  // vary with the user's language.
  EXPECT_EQ(out.str(), "1234567 1.5");
}

} // namespace

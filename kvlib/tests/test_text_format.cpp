// printf-style formatting, witnessed by the C library's vsnprintf where both agree, and a
// table of the places where ours differs on purpose.
#include <kvlib/text/format.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <locale>
#include <sstream>

using namespace KVLib;

namespace {

// Not format-checked, so that the tests may pass what the compiler would flag.
std::string ours(const char* format, ...) {
  // The count that vappendFormat returns is dropped here; the tests that check counts call
  // appendFormat directly.
  va_list args;
  va_start(args, format);
  std::string s;
  vappendFormat(s, format, args);
  va_end(args);
  return s;
}

// The result is cut at 511 characters and a terminator, so a case compared through this helper has
// to stay shorter than that.
std::string libc(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buf[512];
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// Wide twin of ours: the format and the result are wide, while the arguments still travel through
// an unchecked va_list.
std::wstring oursWide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring s;
  vappendFormat(s, format, args);
  va_end(args);
  return s;
}

// The argument list is expanded twice, once for each formatter, so it must have no side effects.
// Its spelling is printed when the two results differ.
#define SAME_AS_LIBC(...) EXPECT_EQ(ours(__VA_ARGS__), libc(__VA_ARGS__)) << #__VA_ARGS__

// Swaps the usual separators and groups digits by threes: "\3" is one character of value 3, not
// the digit. Under it a plain stream would write 1234567 as "1.234.567" and 2.5 as "2,5".
struct Grouping : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  char do_decimal_point() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(Format, AgreesWithTheCLibrary) {
  SAME_AS_LIBC("Param%03d", 7);
  SAME_AS_LIBC("Param %03d", 1234);
  SAME_AS_LIBC("Ch%02d", 5);
  SAME_AS_LIBC("%04x%04x", 1033, 1200);
  SAME_AS_LIBC("%s%d", "C#", 4);
  SAME_AS_LIBC("%d|%i|%5d|%-5d|", -123, 42, 42, 42);
  SAME_AS_LIBC("%+d %+d", 5, -5);
  SAME_AS_LIBC("%u %u", 0u, 4294967295u);
  SAME_AS_LIBC("%x %X %o", 255u, 255u, 8u);
  SAME_AS_LIBC("%08X", 0xBEEFu);
  SAME_AS_LIBC("%lld %llu %llx", -9000000000LL, 18446744073709551615ULL, 0x123456789abcULL);
  SAME_AS_LIBC("%ld %lu", -5000000000L, 5000000000UL);
  // 70000 is 65536 + 4464, so both conversions print 4464 once the value is narrowed to a short.
  SAME_AS_LIBC("%hd %hu", 70000, 70000);
  SAME_AS_LIBC("%hd %s", 1, "after");  // "h" takes its argument, so the next one stays in place
  SAME_AS_LIBC("%e %E", 1.5, 12345.678);
  SAME_AS_LIBC("%.2e", 0.000123);
  // The stored double nearest to 2.005 lies just below it, so "%.2f" gives 2.00; 0.25 is an exact
  // tie and rounds to the even digit, 0.2.
  SAME_AS_LIBC("%f %.2f %10.3f %-10.1f|", 3.14159, 2.005, -1.5, 0.25);
  SAME_AS_LIBC("%.0f", 2.5);
  // The last argument is above the range of a byte; only its low eight bits count, which leaves
  // 'c'.
  SAME_AS_LIBC("%c%c%c", 'a', 'b', 0x100 + 'c');
  SAME_AS_LIBC("%5c|%-3c|", 'x', 'y');
  SAME_AS_LIBC("%s|%5s|%-5s|%.2s|", "abc", "ab", "ab", "abc");
  SAME_AS_LIBC("%.10s", "short");
  // A negative width taken from "*" means left alignment, so -6 pads 42 on the right, just as
  // "%-*d" with 6 does.
  SAME_AS_LIBC("%*d|%-*d|%*d|", 6, 42, 6, 42, -6, 42);
  SAME_AS_LIBC("%.*f", 3, 1.0);
  SAME_AS_LIBC("100%% of %d%%", 5);
  // The narrow "%S" is "%s" with width padding also when cut; the C library's is wide text.
  EXPECT_EQ(ours("%S|%5S|%.3S|%-4.1S|", "narrow", "ab", "abcdef", "xyz"), libc("%s|%5s|%.3s|%-4.1s|", "narrow", "ab", "abcdef", "xyz"));
  SAME_AS_LIBC("no conversions");
  SAME_AS_LIBC("");
}

// Where ours differs from the C library, kept because existing texts rely on it.
TEST(Format, DocumentedDeviations) {
  // libcGives is only printed when a case fails. It is not compared with a real vsnprintf result,
  // so a wrong entry there goes unnoticed.
  struct Case {
    std::string got;
    const char* expected;
    const char* libcGives;
  } cases[] = {
      {ours("%03d", -5), "0-5", "-05"},  // the fill pads in front of the sign
      {ours("% d", 5), "+5", " 5"},
      {ours("%#x", 255u), "ff", "0xff"},
      {ours("%#o", 8u), "10", "010"},
      {ours("%.3d", 5), "5", "005"},       // integers ignore the precision
      {ours("%5.2s|", "abc"), "ab|", "   ab|"},  // a cut "%s" is never padded
      {ours("%.0s|", "abc"), "|", "|"},
      {ours("%s", (const char*)nullptr), "null", "(null)"},
      {ours("%S", (const char*)nullptr), "null", ""},
      {ours("%g%d", 5), "g5", ""},  // unknown letters print themselves and take no argument
      {ours("%5.1G|", 1.0), "G|", ""},
      {ours("%F %d", 1), "F 1", ""},
      {ours("%a", 1.0), "a", ""},
      {ours("%zu", std::size_t(3)), "zu", ""},
      {ours("%'d", 1234567), "1234567", "1234567"},
      {ours("%p", (void*)nullptr), "0", "(nil)"},
      {ours("%p", (void*)0x1234), "0x1234", "0x1234"},
      {ours("trailing %"), "trailing ", "trailing "},
      {ours("%5"), "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << "(the C library: " << c.libcGives << ")";
}

TEST(Format, AppendsAndCounts) {
  std::string s = "x";
  // The return value counts what was appended, not the new length: "C#4" is 3, although s then
  // holds 4 characters.
  EXPECT_EQ(appendFormat(s, "%s%d", "C#", 4), 3u);
  EXPECT_EQ(s, "xC#4");
  std::string empty;
  EXPECT_EQ(appendFormat(empty, "Param%03d", 7), 8u);
  EXPECT_EQ(empty, "Param007");
  EXPECT_EQ(appendFormat(empty, "%s", ""), 0u);
  EXPECT_EQ(empty, "Param007");
}

TEST(Format, WideText) {
  std::wstring w = L"> ";
  EXPECT_EQ(appendFormat(w, L"%s%d", L"C#", 4), 3u);
  EXPECT_EQ(w, L"> C#4");
  // In a wide format "%s" takes wide text and "%S" takes narrow UTF-8 text, so mixing up the two
  // argument types would misread memory.
  EXPECT_EQ(oursWide(L"\\StringFileInfo\\%04x%04x\\%S", 0x0409u, 0x04b0u, "ProductName"),
            L"\\StringFileInfo\\040904b0\\ProductName");
  // Precision and width count decoded characters, not bytes: "%.2S" keeps two characters, which
  // take three bytes here. The first literal is split before "e" because the hex escape would
  // otherwise swallow that letter.
  EXPECT_EQ(oursWide(L"%S|%.2S|%5S|", "Gr\xc3\xbc\xc3\x9f" "e", "\xc3\xa9t\xc3\xa9", "ab"), L"Gr\u00fc\u00dfe|\u00e9t|   ab|");
  EXPECT_EQ(oursWide(L"%c%c", wint_t(L'\u00e9'), wint_t(0x1F600)), L"\u00e9\U0001F600");
  EXPECT_EQ(oursWide(L"%S %s", (const char*)nullptr, (const wchar_t*)nullptr), L"null null");
  EXPECT_EQ(oursWide(L"%.1f %X", 0.25, 0xabu), L"0.2 AB");
}

TEST(Format, AHostLocaleDoesNotReachTheText) {
  std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Grouping));
  std::string s;
  appendFormat(s, "%d %.1f", 1234567, 2.5);
  // The old locale goes back before the check, so a failure cannot leave the grouping locale in
  // place for later tests.
  std::locale::global(saved);
  EXPECT_EQ(s, "1234567 2.5");
}

TEST(Format, StreamStateComesBack) {
  std::ostringstream out;
  out << std::hex << std::showbase;
  out.fill('*');
  out.precision(9);
  // Formatted output normally resets the width to 0, so finding 4 after the call shows that it was
  // put back, not merely left alone.
  out.width(4);
  const std::ios_base::fmtflags flags = out.flags();
  const std::locale loc = out.getloc();
  const char f[] = "%+05d|%-8.3f|%X";
  auto call = [&](const char* first, const char* last, ...) {
    va_list args;
    va_start(args, last);
    formatTo(out, first, last, args);
    va_end(args);
  };
  // The end pointer leaves out the terminator of f. The stream's hex, base prefix and '*' fill
  // must not show: 42 stays decimal, the fill is '0' in front of the sign, and 255 is "FF" without
  // "0X".
  call(f, f + sizeof f - 1, 42, 1.5, 255u);
  EXPECT_EQ(out.str(), "00+42|1.500   |FF");
  EXPECT_EQ(out.flags(), flags);
  EXPECT_EQ(out.fill(), '*');
  EXPECT_EQ(out.precision(), 9);
  EXPECT_EQ(out.width(), 4);
  EXPECT_TRUE(out.getloc() == loc);
}

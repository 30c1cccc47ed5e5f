/*
 * Turns text into numbers, booleans, characters and strings and checks the value, the amount of
 * text used and the way each entry point reports failure. The parse functions for numbers throw
 * std::invalid_argument carrying the text, the boolean ones return false, the scanner returns a
 * count or -1, and lexical_cast throws bad_lexical_cast. Tables of literal cases drive much of the
 * work, with SCOPED_TRACE naming the row that fails. Small variadic helpers reach the scanner's
 * va_list forms for wide text and for a caller's stream. Custom facets, set on one stream or
 * globally, show that the results keep to the classic rules.
 */
#include <kvlib/text/lexical.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

namespace {

TEST(ParseDouble, NumbersAndCharactersUsed) {
  struct Case {
    const char* text;
    double value;
    std::size_t used;
  };
  // One leading "+" is accepted and counted even before a minus sign, so "+-2" uses three
  // characters; "++1" is refused in the next test. An exponent without digits is left unread, so
  // "1e" gives 1.0 with one character used.
  const Case cases[] = {
    {"+1.5", 1.5, 4},
    {"1.5 dB", 1.5, 3},
    {"-.5", -0.5, 3},
    {"+-2", -2.0, 3},
    {"1,5", 1.0, 1},  // the comma ends the number, whatever the locale
    {"2e3x", 2000.0, 3},
    {"1e", 1.0, 1},
    {"0x10", 0.0, 1},  // no hexadecimal form
    {"INF", std::numeric_limits<double>::infinity(), 3},
    {"-Infinity", -std::numeric_limits<double>::infinity(), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects 99, so a call that never writes the count is noticed.
    std::size_t used = 99;
    EXPECT_EQ(KVLib::parseDouble(c.text, &used), c.value);
    EXPECT_EQ(used, c.used);
  }
  // NaN compares unequal to itself, so it cannot sit in the table above.
  EXPECT_TRUE(std::isnan(KVLib::parseDouble("nan")));
  EXPECT_EQ(KVLib::parseFloat("0.25"), 0.25f);
  EXPECT_EQ(KVLib::parseDouble(std::string_view("12", 1)), 1.0);  // reads only the view
}

TEST(ParseDouble, FailuresCarryTheText) {
  // Leading white space is an error here, while text after a number is not. 1e999 lies beyond the
  // range of a double, and overflow is reported instead of giving infinity.
  for (const char* text : {"", "+", " 1", "1e999", "-1e999", "abc", "++1", ".", "-"}) {
    try {
      KVLib::parseDouble(text);
      ADD_FAILURE() << "no throw for '" << text << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
  // Both numbers fit a double but not a float, whose largest value is about 3.4e38 and whose
  // smallest positive one is about 1.4e-45. The range check therefore has to use the float's
  // limits.
  EXPECT_THROW(KVLib::parseFloat("1e39"), std::invalid_argument);
  EXPECT_THROW(KVLib::parseFloat("1e-50"), std::invalid_argument);
}

TEST(ParseBool, OnlyTheFourWords) {
  struct Case {
    const char* text;
    bool ok, value;
  };
  const Case cases[] = {{"true", true, true}, {"1", true, true},     {"false", true, false},
                        {"0", true, false},   {"True", false, false}, {" 1", false, false},
                        {"", false, false},   {"yes", false, false},  {"10", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from the opposite of the expected value shows that success really writes the
    // target. The failing rows have value false, so v starts true and must still be true
    // afterwards.
    bool v = !c.value;
    const bool untouched = v;
    EXPECT_EQ(KVLib::parseBool(c.text, v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : untouched);
  }
  // Unlike parseBool, which refuses " 1", readBool skips white space before the word. Case still
  // matters, so "TRUE" fails and leaves c as it was.
  std::istringstream in("  true 0 TRUE");
  bool a = false, b = true, c = false;
  EXPECT_TRUE(KVLib::readBool(in, a));
  EXPECT_TRUE(KVLib::readBool(in, b));
  EXPECT_FALSE(KVLib::readBool(in, c));
  EXPECT_FALSE(KVLib::readBool(in, c));  // nothing left
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_FALSE(c);
}

TEST(Scan, NumberAndUnit) {
  double v = 0;
  char unit = 0;
  EXPECT_EQ(KVLib::sscanf("45.5d", "%lf%c", &v, &unit), 2);
  EXPECT_EQ(v, 45.5);
  EXPECT_EQ(unit, 'd');
  unit = 0;
  EXPECT_EQ(KVLib::sscanf("-3 s", "%lf%c", &v, &unit), 2);  // "%c" skips white space
  EXPECT_EQ(v, -3.0);
  EXPECT_EQ(unit, 's');
  // The input ends before "%c", so only the number is counted.
  EXPECT_EQ(KVLib::sscanf("7", "%lf%c", &v, &unit), 1);
}

TEST(Scan, FourNumbers) {
  double a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(KVLib::sscanf("1,2,3,4", "%lf,%lf,%lf,%lf", &a, &b, &c, &d), 4);
  EXPECT_EQ(a + b + c + d, 10.0);
  // A number conversion skips white space before its digits, which is why the blank after the
  // comma does no harm.
  EXPECT_EQ(KVLib::sscanf("1, 2,3,4.5", "%lf,%lf,%lf,%lf", &a, &b, &c, &d), 4);
  EXPECT_EQ(d, 4.5);
  // A literal in the format skips nothing: the blank after 9 does not match the comma, so the scan
  // ends with one value stored.
  EXPECT_EQ(KVLib::sscanf("9 ,2,3,4", "%lf,%lf,%lf,%lf", &a, &b, &c, &d), 1);
  EXPECT_EQ(a, 9.0);
  EXPECT_EQ(KVLib::sscanf("1 , 2", "%lf , %lf", &a, &b), 2);  // white space in the format skips any
  EXPECT_EQ(b, 2.0);
}

TEST(Scan, NoteNames) {
  struct Case {
    const char* text;
    int result;
    const char* name;
    int octave;
  };
  const Case cases[] = {
    {"D#-1", 2, "D#", -1},
    {"60", 2, "", 60},
    {"Cbb4", 2, "Cb", 4},  // the buffer holds two characters; the set still consumes all three
    {"c4", 2, "c", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Filling the buffer with 'x' proves that the terminator is written, also for "60", where the
    // name is empty.
    char name[3] = {'x', 'x', 'x'};
    int octave = -7;
    // The set takes two arguments, the buffer and then its size as a std::size_t, unlike C's
    // sscanf, which takes only the buffer. Leaving the size out would shift the arguments that
    // follow.
    EXPECT_EQ(KVLib::sscanf(c.text, "%2[abcdefgABCDEFG#]%d", name, sizeof name, &octave), c.result);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(octave, c.octave);
  }
  // An empty name still counts; "%d" then fails at "H".
  char name[3] = {'x', 0, 0};
  int octave = -7;
  EXPECT_EQ(KVLib::sscanf("H4", "%2[abcdefgABCDEFG#]%d", name, sizeof name, &octave), 1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(octave, -7);
  // A zero-sized buffer stores nothing; the text is still consumed and counted.
  name[0] = 'x';
  EXPECT_EQ(KVLib::sscanf("Ab3", "%[abAB]%d", name, std::size_t(0), &octave), 2);
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(octave, 3);
}

TEST(Scan, ConversionsAndLengths) {
  int i = 0, n = 0;
  unsigned u = 0, x = 0;
  unsigned long o = 0;
  short h = 0;
  long l = 0;
  long long ll = 0;
  unsigned long long ull = 0;
  float f = 0;
  char word[8];
  // "%x" accepts the 0x prefix, so 0x1f is 31, and "%lo" reads 017 as octal 15. Each target must
  // have exactly the type its length letter names, because the scanner writes through untyped
  // arguments.
  EXPECT_EQ(KVLib::sscanf("-12 42 0x1f 017 7 -9000000000 18446744073709551615 2.5",
                          "%d %u %x %lo %hd %lld %llu %f", &i, &u, &x, &o, &h, &ll, &ull, &f),
            8);
  EXPECT_EQ(i, -12);
  EXPECT_EQ(u, 42u);
  EXPECT_EQ(x, 31u);
  EXPECT_EQ(o, 15u);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(ll, -9000000000LL);
  EXPECT_EQ(ull, 18446744073709551615ULL);
  EXPECT_EQ(f, 2.5f);

  EXPECT_EQ(KVLib::sscanf("010", "%i", &i), 1);  // "i" takes no base prefix
  EXPECT_EQ(i, 10);

  // "*" assigns nothing and takes no argument; "%n" counts what was consumed and is counted.
  EXPECT_EQ(KVLib::sscanf("  abcdefghij 5 x", "%*s %d%n", &i, &n), 2);
  EXPECT_EQ(i, 5);
  // Two blanks, ten letters, one blank and the digit make 14 characters; the blank and "x" behind
  // them are not consumed.
  EXPECT_EQ(n, 14);
  // Eight bytes hold seven characters and the terminator, so the word is cut to "abcdefg" and
  // still counts as converted.
  EXPECT_EQ(KVLib::sscanf("abcdefghij", "%s", word, sizeof word), 1);
  EXPECT_STREQ(word, "abcdefg");
  // Here the width ends the field: "abc" goes to the first buffer and the scan continues at "d".
  // The second buffer starts at word + 4 with room for three characters and a terminator, so it
  // does not touch the first text.
  EXPECT_EQ(KVLib::sscanf("abcdefghij", "%3s%s", word, sizeof word, word + 4, std::size_t(4)), 2);
  EXPECT_STREQ(word, "abc");
  EXPECT_STREQ(word + 4, "def");
  // "%%" matches one percent sign and is not counted. "%c" takes just a pointer, with no size
  // behind it.
  EXPECT_EQ(KVLib::sscanf("50%x", "%d%%%c", &i, word), 2);
  EXPECT_EQ(word[0], 'x');
  EXPECT_EQ(KVLib::sscanf("12 34", "%d%ln", &i, &l), 2);
  EXPECT_EQ(l, 2);
  // "]" is never a member: "%[^]]" is an empty negated set, then a literal "]".
  EXPECT_EQ(KVLib::sscanf("ab]", "%[^]]", word, sizeof word), 1);
  EXPECT_STREQ(word, "ab]");

  void* p = nullptr;
  // The digits are read as decimal, giving 4096 and not 0x4096.
  EXPECT_EQ(KVLib::sscanf("4096", "%p", &p), 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p), 4096u);

  // Bytes above 0x7F never belong to a narrow set, even when the format names them.
  EXPECT_EQ(KVLib::sscanf("a\xC3\xA9", "%[a\xC3\xA9]", word, sizeof word), 1);
  EXPECT_STREQ(word, "a");
  // A negated set does take such bytes, since they are not among its members.
  EXPECT_EQ(KVLib::sscanf("\xC3\xA9z", "%[^z]", word, sizeof word), 1);
  EXPECT_STREQ(word, "\xC3\xA9");
}

TEST(Scan, FailuresAndBadFormats) {
  int i = 5;
  double d = 0;
  char buf[4];
  struct Case {
    const char* input;
    const char* format;
    int result;
  };
  // A result of -1 marks a bad format, while 0 means that the format was usable but nothing was
  // converted. Letters such as "g" or "X", which a printf format may use, are bad formats here.
  const Case cases[] = {
    {"1", "%g", -1},  {"1", "%G", -1}, {"1", "%F", -1},  {"1", "%X", -1},    {"1", "%Lf", -1},
    {"1", "%", -1},   {"1", "%[ab", -1}, {"1", "", 0},   {"abc", "%d", 0},   {"", "%d", 0},
    {"x1", "y%d", 0}, {"5", "%d%g", 1},  // the end of input stops the scan before "%g"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.format);
    // Each row gets the same three arguments; a format that needs fewer leaves the others unread.
    EXPECT_EQ(KVLib::sscanf(c.input, c.format, &i, buf, sizeof buf), c.result);
  }
  EXPECT_EQ(KVLib::sscanf("99999999999", "%d", &i), 0);  // out of range fails the conversion
  EXPECT_EQ(KVLib::sscanf("1.5x", "%lf%d", &d, &i), 1);
  EXPECT_EQ(KVLib::sscanf("1", nullptr), -1);
}

// Wraps the va_list form so that tests can pass wide input and plain pointers. Like the narrow
// scanner it returns the number of conversions, or -1.
int wideScan(const std::wstring& input, const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = KVLib::vsscanf(input, format, ap);
  va_end(ap);
  return r;
}

TEST(Scan, WideText) {
  // The size passed with this buffer counts characters, so it is 4; sizeof name would give the
  // larger number of bytes.
  wchar_t name[4];
  int octave = 0;
  wchar_t unit = 0;
  double v = 0;
  // In wide text any character can belong to a set.
  EXPECT_EQ(wideScan(L"\u00C9\u266F3", L"%3[\u00C9\u266F]%d", name, std::size_t(4), &octave), 2);
  EXPECT_EQ(std::wstring(name), L"\u00C9\u266F");
  EXPECT_EQ(octave, 3);
  EXPECT_EQ(wideScan(L"12.5 \u00B5", L"%lf%c", &v, &unit), 2);
  EXPECT_EQ(v, 12.5);
  EXPECT_EQ(unit, L'\u00B5');
  EXPECT_EQ(wideScan(L"1", L"%g", &v), -1);
}

int streamScan(std::istream& in, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // The format is handed over as a pointer range, so its end is worked out here and the terminator
  // stays outside it.
  const int r = KVLib::vscan(in, format, format + std::char_traits<char>::length(format), ap);
  va_end(ap);
  return r;
}

TEST(Scan, CallerStreamKeepsItsStateAndTheRest) {
  std::istringstream in("12;rest");
  // If the stream's own base were used, "12" would be read as 18.
  in.setf(std::ios_base::hex, std::ios_base::basefield);
  const std::locale before = in.getloc();
  int a = 0, b = 0;
  EXPECT_EQ(streamScan(in, "%d,%d", &a, &b), 1);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(in.flags() & std::ios_base::basefield, std::ios_base::hex);
  EXPECT_EQ(in.getloc(), before);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, ";rest");  // the mismatching character is left unread
}

// A character table in which "," counts as white space.
struct CommaIsSpace : std::ctype<char> {
  // The base class receives the table before this object is complete, so makeTable has to be
  // static.
  CommaIsSpace() : std::ctype<char>(makeTable()) {}
  static const mask* makeTable() {
    // The facet keeps a pointer to this table, so it needs static storage to outlive each facet.
    // Building it again copies the classic table and sets the same bit, which changes nothing.
    static mask table[table_size];
    std::copy(classic_table(), classic_table() + table_size, table);
    table[static_cast<unsigned char>(',')] |= space;
    return table;
  }
};

TEST(Scan, ClassicCharacterClassesOnAnyStream) {
  std::istringstream in("1,2");
  // The locale takes ownership of the new facet, so nothing deletes it here.
  in.imbue(std::locale(in.getloc(), new CommaIsSpace));
  int a = 0, b = 0;
  // With the stream's own table the comma would be skipped and both numbers read, giving 2. The
  // classic table stops at the comma, so the count is 1.
  EXPECT_EQ(streamScan(in, "%d%d", &a, &b), 1);
  EXPECT_EQ(a, 1);
  EXPECT_TRUE(std::has_facet<CommaIsSpace>(in.getloc()));
  int c = 0;
  // The failed conversion may leave an error state on the stream, and extraction does nothing
  // until that is cleared.
  in.clear();
  in >> c;  // the stream's own table is back
  EXPECT_EQ(c, 2);
}

// A locale with "," as decimal point and "." between thousands, set globally as a host might.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// Makes the host-like locale global for one test at a time. TearDown runs even after a failed
// assertion, so the saved locale comes back for the tests that follow.
class GlobalLocale : public ::testing::Test {
protected:
  void SetUp() override { m_saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal)); }
  void TearDown() override { std::locale::global(m_saved); }
  std::locale m_saved;
};

TEST_F(GlobalLocale, ClassicRulesWhateverTheHostSets) {
  // Under the global locale's own rules "1,5" would be one and a half; the classic rules stop at
  // the comma.
  EXPECT_EQ(KVLib::parseDouble("1,5"), 1.0);
  EXPECT_EQ(KVLib::parseDouble("1.5"), 1.5);
  double d = 0;
  EXPECT_EQ(KVLib::sscanf("2.25", "%lf", &d), 1);
  EXPECT_EQ(d, 2.25);
  EXPECT_EQ(KVLib::lexical_cast<double>("0.5"), 0.5);
  // Read with the host's grouping this would be 1000, but a "." ends an integer, which leaves 1.
  EXPECT_EQ(KVLib::lexical_cast<int>("1.000"), 1);
}

TEST(LexicalCast, Integers) {
  struct Case {
    const char* text;
    int value;
  };
  // The base follows the prefix, unlike "%i" in the scanner: "010" is octal 8, and "08" is 0
  // because 8 is no octal digit and ends the number. Leading white space and trailing text are
  // both accepted.
  const Case cases[] = {{"0x1F", 31}, {"0X10", 16}, {"010", 8}, {"08", 0}, {"12abc", 12},
                        {" 7", 7},    {"-42", -42}, {"2147483647", 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KVLib::lexical_cast<int>(c.text), c.value);
  }
  // 2147483648 and -2147483649 lie one step outside a 32-bit int on either side.
  for (const char* bad : {"abc", "", "2147483648", "-2147483649", "99999999999", " "}) {
    try {
      KVLib::lexical_cast<int>(bad);
      ADD_FAILURE() << "no throw for '" << bad << "'";
    } catch (const KVLib::bad_lexical_cast& e) {
      EXPECT_EQ(std::string(e.what()), bad);
    }
  }
  // 40000 is above 32767, the largest 16-bit short. Expecting std::bad_cast also shows that
  // callers can catch the standard base class.
  EXPECT_THROW(KVLib::lexical_cast<short>("40000"), std::bad_cast);
  EXPECT_EQ(KVLib::lexical_cast<long long>("0x7fffffffffffffff"), 0x7fffffffffffffffLL);
}

TEST(LexicalCast, OtherTypes) {
  EXPECT_TRUE(KVLib::lexical_cast<bool>("true"));
  EXPECT_FALSE(KVLib::lexical_cast<bool>("0"));
  for (const char* bad : {"True", " 1", "yes", ""}) EXPECT_THROW(KVLib::lexical_cast<bool>(bad), KVLib::bad_lexical_cast);

  EXPECT_EQ(KVLib::lexical_cast<std::string>("  as is "), "  as is ");
  // Empty text gives an optional that holds an empty string, not an empty optional.
  EXPECT_EQ(KVLib::lexical_cast<std::optional<std::string>>(""), std::optional<std::string>(""));

  EXPECT_EQ(KVLib::lexical_cast<double>("2.5e1 Hz"), 25.0);
  EXPECT_EQ(KVLib::lexical_cast<float>("-0.125"), -0.125f);
  EXPECT_THROW(KVLib::lexical_cast<double>("1e999"), KVLib::bad_lexical_cast);
  // Reading a char skips leading white space, whereas the string conversion above keeps it.
  EXPECT_EQ(KVLib::lexical_cast<char>(" q"), 'q');

  const KVLib::bad_lexical_cast e(std::string("own message"));
  const std::bad_cast& base = e;
  EXPECT_STREQ(base.what(), "own message");
}

} // namespace

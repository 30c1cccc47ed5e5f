#include <kvlib/version/version.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using KVLib::Version;

namespace {

Version parse(const std::string& text) {
  std::istringstream in(text);
  Version v;
  in >> v;
  return v;
}

std::string shortForm(const Version& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

} // namespace

TEST(Version, ParsesAndPrintsBothForms) {
  struct Case {
    const char* text;
    std::uint32_t major, minor, patch, build;
    const char* suffix;
    const char* shortText;
    const char* fullText;
  };
  const Case cases[] = {
      {"2.5", 2, 5, 0, 0, "", "2.5", "2.5.0 0.0"},
      {"2.5.1b 12.34", 2, 5, 1, (12u << 16) | 34u, "b", "2.5.1b 12.34", "2.5.1b 12.34"},
      {"2.5b", 2, 5, 0, 0, "b", "2.5.0b", "2.5.0b 0.0"},
      {"2.5.0", 2, 5, 0, 0, "", "2.5", "2.5.0 0.0"},
      {"10.20.30 0.7", 10, 20, 30, 7, "", "10.20.30 0.7", "10.20.30 0.7"},
      {"1.0 65535.65535", 1, 0, 0, 0xFFFFFFFFu, "", "1.0 65535.65535", "1.0.0 65535.65535"},
      {"3.1_rc2", 3, 1, 0, 0, "_rc2", "3.1.0_rc2", "3.1.0_rc2 0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Version v = parse(c.text);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
    EXPECT_EQ(v.build, c.build);
    EXPECT_EQ(v.suffix, c.suffix);
    EXPECT_EQ(shortForm(v), c.shortText);
    EXPECT_EQ(v.fullText(), c.fullText);
    EXPECT_EQ(parse(v.fullText()), v) << "the full form reads back";
  }
}

TEST(Version, ReadsOneLineAndLeavesUnmentionedFields) {
  std::istringstream in("1.2\n3.4.5x 1.1\n");
  Version a, b;
  in >> a >> b;
  EXPECT_EQ(a, (Version{1, 2, 0, 0, ""}));
  EXPECT_EQ(b, (Version{3, 4, 5, (1u << 16) | 1u, "x"}));

  Version keep{9, 9, 9, 9, "z"};
  std::istringstream again("1.2");
  again >> keep;
  EXPECT_EQ(keep, (Version{1, 2, 9, 9, "z"}));
}

TEST(Version, RejectsWhatIsNoVersion) {
  for (const char* text : {"2.5 ", "2.5-beta", "", "2", "v2.5", "2.5 1", "2.5.1.4", " 2.5", "2.5 1.2 "}) {
    SCOPED_TRACE(text);
    try {
      parse(text);
      ADD_FAILURE() << "no throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
  // A number that does not fit 32 bits is refused instead of being cut short.
  EXPECT_THROW(parse("4294967296.0"), std::out_of_range);
  EXPECT_THROW(parse("1.99999999999999999999999"), std::out_of_range);
  EXPECT_THROW(parse("1.0 99999999999.1"), std::out_of_range);
  EXPECT_EQ(parse("4294967295.0").major, 4294967295u);
}

TEST(Version, OrdersByNumbersThenSuffixThenBuild) {
  // Each entry is greater than the one before it.
  const char* ascending[] = {"0.9.9z 9.9", "2.5.0", "2.5.0 1.2", "2.5.0a", "2.5.0b", "2.5.0b 0.1", "2.5.0bb",
                             "2.5.1", "2.10", "10.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    Version a = parse(ascending[i]), b = parse(ascending[i + 1]);
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(b < a);
  }
  // Suffix bytes compare unsigned: a non-ASCII byte orders after every ASCII one.
  Version ascii{1, 0, 0, 0, "z"}, high{1, 0, 0, 0, "\xC3\xA9"};
  EXPECT_LT(ascii, high);
  EXPECT_EQ(parse("2.5.0"), parse("2.5"));
  EXPECT_TRUE(parse("2.5") <= parse("2.5.0"));
}

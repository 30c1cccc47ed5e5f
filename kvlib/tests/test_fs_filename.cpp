/*
 * Checks the handling of names as text (normalising, splitting, joining, comparing, matching
 * extensions) and then Paths, an ordered list of folders to search. Filename converts separators
 * and reserved characters when it is made, whereas free functions such as joinPath and parentView
 * work on the text as given. Most tests are tables of input and expected result. Only the search
 * by kind needs real files, and it makes them in a temporary folder.
 */
#include <kvlib/fs/filename.h>
#include <kvlib/fs/paths.h>

#include "testutil.h"

#include <stdexcept>
#include <string>
#include <vector>

using namespace KVLib::FS;
using KVLib::ExtensionPattern;

TEST(Filename, Normalisation) {
  struct Case { std::string in, out; };
  // Each reserved character turns into one underscore, so two in a row give two. At most one final
  // separator is removed, which makes "dir//" into "dir/", and a lone separator stays because it
  // is the root.
  const Case cases[] = {
      {"/Samples//Kick.wav/", "/Samples//Kick.wav"}, // converted, not collapsed; one final separator goes
      {"c:\\Samples\\\\Kick.wav\\", "c:/Samples//Kick.wav"},
      {"a|b?.wav", "a_b_.wav"},
      {"x*<y>\"z", "x__y__z"},
      {"\\", "/"},
      {"/", "/"},
      {"dir//", "dir/"},
      {"", ""},
      {"/C:/x", "/C:/x"}, // an absolute name stays absolute
      {std::string("a\0b", 3), "a_b"},
      {"\xc3\xa9t\xc3\xa9.wav", "\xc3\xa9t\xc3\xa9.wav"}, // multi-byte characters untouched
  };
  for (const auto& c : cases) EXPECT_EQ(Filename(c.in).str(), c.out) << c.in;
  EXPECT_EQ(Filename("a/b"), Filename("a\\b"));
  // Equality respects case, unlike pathCompare further down.
  EXPECT_FALSE(Filename("A/b") == Filename("a/b"));
}

TEST(Filename, Views) {
  struct Case { std::string path, parent, name, stem, ext; };
  // A leading dot belongs to the stem, so ".hidden" has no extension, while "file." has the
  // extension ".". Dots in a folder name do not count, and a final separator leaves the name
  // empty.
  const Case cases[] = {
      {"/a/b.wav", "/a", "b.wav", "b", ".wav"},
      {"/a", "/", "a", "a", ""},
      {"/", "", "", "", ""},
      {"a.tar.gz", "", "a.tar.gz", "a.tar", ".gz"},
      {"file.", "", "file.", "file", "."},
      {".hidden", "", ".hidden", ".hidden", ""},
      {"dir/.hidden", "dir", ".hidden", ".hidden", ""},
      {"a.b\\c", "a.b", "c", "c", ""},
      {"dir.x/file", "dir.x", "file", "file", ""},
      {"a/b/c.d.e", "a/b", "c.d.e", "c.d", ".e"},
      {"a/b/", "a/b", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parentView(c.path), c.parent) << c.path;
    EXPECT_EQ(nameView(c.path), c.name) << c.path;
    EXPECT_EQ(stemView(c.path), c.stem) << c.path;
    EXPECT_EQ(extensionView(c.path), c.ext) << c.path;
  }
  Filename f("/s/kick.wav");
  EXPECT_EQ(f.directory(), "/s");
  EXPECT_EQ(f.name(), "kick.wav");
  EXPECT_EQ(f.stem(), "kick");
  EXPECT_EQ(f.extension(), ".wav");
}

TEST(Filename, ReplaceExtension) {
  EXPECT_EQ(replaceExtension("a/b.wav", ".aif"), "a/b.aif");
  // The dot is added when the new extension lacks one, and an empty extension removes the old one
  // along with its dot.
  EXPECT_EQ(replaceExtension("a/b.wav", "aif"), "a/b.aif");
  EXPECT_EQ(replaceExtension("a/b.wav", ""), "a/b");
  EXPECT_EQ(replaceExtension("a.b/c", "x"), "a.b/c.x");
  // The whole name is the stem here, so the extension is added and nothing is replaced.
  EXPECT_EQ(replaceExtension(".hidden", "x"), ".hidden.x");
  EXPECT_EQ(Filename("a\\b.wav").withExtension("flac").str(), "a/b.flac");
}

TEST(Filename, Joining) {
  struct Case { std::string a, b, joined; };
  // One separator is left at the joint, however many the two sides bring. If only the second part
  // brings one, it stays as written, hence "a\b"; otherwise it is a forward slash. An empty side
  // adds no separator.
  const Case cases[] = {
      {"a", "b", "a/b"},
      {"a/", "/b", "a/b"},
      {"a", "\\b", "a\\b"},
      {"a\\", "b", "a/b"},
      {"", "x", "x"},
      {"x", "", "x"},
      {"/home/a", "b", "/home/a/b"}, // the leading separator stays: still absolute
      {"/", "b", "/b"},
      {"/", "/b", "/b"},
      {"/", "", "/"},
      {"", "/b", "/b"},
      {"/Samples/", "/Kick.wav", "/Samples/Kick.wav"},
      {"a///", "b//", "a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;

  // Unlike joinPath, the result is a Filename, so the backslash after the drive is converted too.
  EXPECT_EQ(Filename::join("C:\\Samples\\", "\\Kick.wav").str(), "C:/Samples/Kick.wav");
  Filename f("/s");
  EXPECT_EQ((f / "x\\y.wav").str(), "/s/x/y.wav");
  f /= "sub/";
  EXPECT_EQ(f.str(), "/s/sub");

  // A whole range of parts can stand among single ones, and each joint follows the same rule.
  std::vector<std::string_view> parts{"b/", "c", "/d"};
  EXPECT_EQ(joinPaths("/a", parts, "e.wav"), "/a/b/c/d/e.wav");
  // subPath takes a start and a count: 3 characters from index 2 of "xxsubyy" are "sub", and
  // without a count "tail" from 2 gives "il".
  EXPECT_EQ(joinPaths("/root", subPath("xxsubyy", 2, 3), subPath("tail", 2)), "/root/sub/il");
  // A start of 4 lies beyond the 3 characters; it throws and does not yield an empty part.
  EXPECT_THROW(joinPaths("a", subPath("abc", 4)), std::out_of_range);
  PathBuilder b;
  b.append("/x").append("y");
  EXPECT_EQ(std::string_view(b), "/x/y");
}

TEST(Filename, PathCompare) {
  // Neither case nor the kind of separator matters in this comparison.
  EXPECT_EQ(pathCompare("C:/A/b", "c:\\a\\B"), 0);
  EXPECT_LT(pathCompare("/a", "/a/b"), 0);
  EXPECT_GT(pathCompare("/a/b", "/a"), 0);
  EXPECT_LT(pathCompare("/a/b", "/a/c"), 0);
  // Each text has its own start and count, so "abc" is compared with just the "ABC" of "ABCD".
  EXPECT_EQ(pathCompare("xx/abc", 3, 3, "ABCD", 0, 3), 0);
  try {
    pathCompare("abc", 4, 1, "abc", 0, 1);
    FAIL() << "no throw";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid string position");
  }
}

TEST(Filename, ValidNameCharsAndSanitise) {
  for (char32_t c : {U'/', U'\\', U'|', U'?', U'*', U'<', U'>', U'"', U'\0'}) EXPECT_FALSE(isValidNameChar(c));
  for (char32_t c : {U'a', U':', U'.', U' ', U'\u00e9', U'\u4e2d', U'\U0001F600'}) EXPECT_TRUE(isValidNameChar(c));
  // A backslash becomes a separator and the other reserved characters become underscores, one for
  // one, so the length stays the same.
  std::u16string s = u"a/b\\c|d?e*f<g>h\"i\u00e9";
  sanitise(s);
  EXPECT_EQ(s, u"a/b/c_d_e_f_g_h_i\u00e9");
}

TEST(ExtensionPattern, Matching) {
  struct Case { const char* ext; const char* pattern; bool match; };
  // The dot before the extension is optional and case is ignored. A "?" stands for exactly one
  // character and a final "*" for one or more: "wa*" matches "wav" and "wavxyz" but not "wa".
  const Case cases[] = {
      {".WaV", "wav", true}, {"wav", "wav", true},  {".wav", "wa", false},  {".wav", "", false},
      {"", "wav", false},    {".", "*", false},     {".aiff", "aif?", true}, {".aifc", "aif?", true},
      {".aif", "aif?", false}, {".wave", "wa*", true}, {".wav", "wa*", true}, {".wavxyz", "wa*", true},
      {".wa", "wa*", false}, {".wav", "wave", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionPattern::matches(c.ext, c.pattern), c.match) << c.ext << " ~ " << c.pattern;
  try {
    // A star is supported only at the end, so this pattern is an error and not a plain mismatch.
    ExtensionPattern::matches(".wxyz", "w*v");
    FAIL() << "no throw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unsupported extension pattern: w*v");
  }
}

class PathsTest : public KVTest::TempDir {};

TEST_F(PathsTest, BuildingTheList) {
  // Empty entries between or after semicolons are dropped.
  Paths p("/a;;/b;");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], "/a");
  EXPECT_FALSE(p.add("/a"));
  EXPECT_TRUE(p.add("/A")); // case counts
  EXPECT_TRUE(p.prepend("/z"));
  // A folder already in the list is refused and keeps its place; it does not move to the front.
  EXPECT_FALSE(p.prepend("/b"));
  EXPECT_EQ(std::vector<std::string>(p.begin(), p.end()), (std::vector<std::string>{"/z", "/a", "/b", "/A"}));

  Paths q("/p;/q");
  Paths r("/x");
  EXPECT_TRUE(r.prepend(q));
  // The entries of q are put in front one at a time, /p and then /q, so they end up in reverse
  // order.
  EXPECT_EQ(std::vector<std::string>(r.begin(), r.end()), (std::vector<std::string>{"/q", "/p", "/x"}));
  EXPECT_FALSE(r.add(q));
  // Adding a list to itself finds every entry present, adds none and so returns false.
  EXPECT_FALSE(r.add(r));
  Paths s = Paths("/x") + "/y" + Paths("/x;/w");
  EXPECT_EQ(std::vector<std::string>(s.begin(), s.end()), (std::vector<std::string>{"/x", "/y", "/w"}));
  // Only add and prepend look for duplicates; the constructor keeps them.
  EXPECT_EQ(Paths("a;a").size(), 2u); // the text is taken as it is
}

TEST_F(PathsTest, FindByKind) {
  // The same name is a folder under "one" and a file under "two", so the kind asked for decides
  // which entry is found.
  std::filesystem::create_directories(dir / "one" / "x.wav");
  std::filesystem::create_directories(dir / "two");
  writeFile("two/x.wav", "data");
  Paths p;
  p.add(path("missing"));
  p.add(path("one"));
  p.add(path("two"));
  std::string folder;
  // The folder "one" comes earlier but holds no file of that name, so the search goes on, and the
  // last argument receives the list entry that matched.
  EXPECT_EQ(p.find("x.wav", Paths::FileOnly, &folder), path("two") + "/x.wav");
  EXPECT_EQ(folder, path("two"));
  EXPECT_EQ(p.find("x.wav", Paths::Any), path("one") + "/x.wav");
  EXPECT_EQ(p.find("x.wav", Paths::FolderOnly), path("one") + "/x.wav");
  // An unknown kind finds nothing and does not throw.
  EXPECT_EQ(p.find("x.wav", 7), std::nullopt);
  EXPECT_EQ(p.find("y.wav"), std::nullopt);
}

TEST_F(PathsTest, Relative) {
  Paths p("/ab;c:\\a\\;/samples/");
  // Case and separators are ignored in the match, but the result is a piece of the name as it was
  // passed in.
  EXPECT_EQ(p.relative("C:/A/b/c.wav"), std::optional<std::string_view>("b/c.wav"));
  EXPECT_EQ(p.relative("/abc/d"), std::nullopt); // "/ab" is no folder of it
  EXPECT_EQ(p.relative("/ab/d"), std::optional<std::string_view>("d"));
  // Both slashes after the folder are skipped, so the result never starts with a separator here.
  EXPECT_EQ(p.relative("/Samples//kit/k.wav"), std::optional<std::string_view>("kit/k.wav"));
  // The folder itself has nothing left below it, so there is no relative name.
  EXPECT_EQ(p.relative("/samples"), std::nullopt);
  EXPECT_EQ(Paths("/").relative("/home/x"), std::optional<std::string_view>("home/x"));
}

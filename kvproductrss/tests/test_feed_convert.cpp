// From bound records to the flat feed: dates, digests, guids, versions and links, a feed that
// fails whole on one bad item, and feeds read from "file" URLs.
#include "testutil.h"

#include <kvproductrss/feed.h>
#include <kvproductrss/rest.h>

#include <kvlib/fs/filename.h>
#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace KVProductRss;

// Runs text through the stream overload of parse, so these tests cover both the binding and the
// conversion without a file or a server.
Feed parseText(const std::string& xml) {
  KVLib::IO::ByteInStream in(xml.data(), static_cast<std::int64_t>(xml.size()));
  return parse(in);
}

// Gives the exception's text, or "none" if f returns normally. Something thrown that is not a
// std::exception passes through to the test framework.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
    return "none";
  } catch (const std::exception& e) {
    return e.what();
  }
}

const std::string uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// The channel's own content goes ahead of the items. The root declares the sparkle prefix, so
// items may use sparkle: names without declaring it themselves.
std::string feedOf(const std::string& items, const std::string& channel = {}) {
  return "<rss version=\"2.0\" xmlns:sparkle=\"" + std::string(Rest::sparkleNamespace) + "\"><channel>" + channel +
         items + "</channel></rss>";
}

TEST(FeedDates, Table) {
  // Time counts steps of 100 nanoseconds from the start of 1970, negative before it. Half a second
  // before the epoch is therefore -5'000'000.
  constexpr Time second = 10'000'000;
  // Whole seconds from Python's calendar.timegm.
  const struct {
    const char* text;
    // Up to nine fractional digits are read, and what is finer than a step is cut off, not
    // rounded: .123456789 gives 1'234'567 and .000000099 gives 0. Fields may lack their leading
    // zero, and text after the "Z" is ignored.
    Time expected;
  } good[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01Z", second},
      {"1970-01-01T00:00:01.5Z", second + 5'000'000},
      {"1970-01-01T00:00:00.0000001Z", 1},
      {"1970-01-01T00:00:00.000000099Z", 0},
      {"1970-01-01T00:00:00.123456789Z", 1'234'567},
      {"2024-05-01T12:00:00Z", 1714564800 * second},
      {"2024-05-01T12:00:00Z and more", 1714564800 * second},
      {"2024-5-1T1:2:3Z", 1714525323 * second},
      {"2024-02-29T23:59:59.25Z", 1709251199 * second + 2'500'000},
      {"2000-02-29T00:00:00Z", 951782400 * second},
      {"1969-07-20T20:17:40Z", -14182940 * second},
      {"1969-12-31T23:59:59.5Z", -5'000'000},
      {"1969-12-31T23:59:59.99999995Z", 0}, // -50 ns, truncated toward zero
      {"9999-12-31T23:59:59Z", 253402300799 * second},
      {"0001-01-01T00:00:00Z", -62135596800 * second},
  };
  // No date at all gives 0, the same value as the epoch itself. An empty string is a different
  // matter and stands in the table of bad texts below.
  EXPECT_EQ(parseDate(std::nullopt), 0);
  for (const auto& c : good) {
    // Caught for each row, so that one refused date is reported by its text and the remaining rows
    // still run.
    try {
      EXPECT_EQ(parseDate(std::string(c.text)), c.expected) << c.text;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.text << ": " << e.what();
    }
  }
  // Near misses of the accepted form: an offset instead of "Z", a lower-case "z", a leading blank,
  // ten fractional digits, a five-digit year. Days are checked against the calendar: 1900 is no
  // leap year, being divisible by 100 but not by 400, whereas 29 February 2000 passes above.
  const char* const bad[] = {
      "1970-01-01T00:00:01",           "2024-05-01T12:00:00+02:00",  "Wed, 01 May 2024 12:00:00 GMT",
      "Wed, 01 May 2024 12:00:00 +0000", "2024-02-30T00:00:00Z",     "2023-02-29T00:00:00Z",
      "1900-02-29T00:00:00Z",          "2024-13-01T00:00:00Z",       "2024-00-01T00:00:00Z",
      "2024-05-00T00:00:00Z",          "2024-05-01T24:00:00Z",       "2024-05-01T12:60:00Z",
      "2024-05-01T12:00:60Z",          " 2024-05-01T12:00:00Z",      "\n2024-05-01T12:00:00Z",
      "2024-05-01T12:00:00.Z",         "2024-05-01 12:00:00Z",       "2024-05-01T12:00:00z",
      "",                              "2024-05-01T12:00:00.1234567890Z", "20240-05-01T00:00:00Z",
      "2024-05-01T12:00Z",             "-2024-05-01T12:00:00Z",      "2024-05-01T12:00:00 Z",
  };
  for (const char* text : bad) {
    // The message has to repeat the text unchanged, including a leading blank or line break, so
    // that a reader can find it in the feed.
    EXPECT_EQ(failureOf([&] { parseDate(std::string(text)); }), "Could not parse date: " + std::string(text))
        << text;
  }
}

TEST(FeedConversion, ItemFields) {
  const Feed f = parseText(feedOf(
      "<item><title>T</title><description>D</description><category>x64</category><comments>beta</comments>"
      "<link>https://example.com/notes/1.2.txt</link><pubDate>2024-05-01T12:00:00Z</pubDate>"
      "<guid>" + uuid + ":1.2.3b</guid>"
      "<enclosure url=\"https://example.com/a%2Fb.zip\" length=\"123\" type=\"application/zip\" "
      "sparkle:version=\"1.2.3b 4.5\" digest=\"sha256:ab:cd\"/></item>",
      "<title>Feed</title><link>https://example.com/</link><lastBuildDate>1970-01-01T00:00:01Z</lastBuildDate>"
      "<pubDate>1970-01-01T00:00:02Z</pubDate>"));
  EXPECT_EQ(f.title, "Feed");
  EXPECT_EQ(f.link.text(), "https://example.com/");
  EXPECT_EQ(f.lastBuildDate, 10'000'000);
  EXPECT_EQ(f.pubDate, 20'000'000);
  ASSERT_EQ(f.items.size(), 1u);
  const FeedItem& i = f.items[0];
  EXPECT_EQ(i.title, "T");
  EXPECT_EQ(i.description, "D");
  EXPECT_EQ(i.category, "x64");
  EXPECT_EQ(i.comments, "beta");
  EXPECT_EQ(i.link.text(), "https://example.com/notes/1.2.txt");
  EXPECT_EQ(i.link.host(), "example.com");
  EXPECT_EQ(i.pubDate, 1714564800LL * 10'000'000);
  // The guid element is cut at its ":": the part before it must be a UUID, and the rest, "1.2.3b"
  // here, becomes the suffix.
  EXPECT_EQ(i.guid, KVLib::UUID::parse(uuid));
  EXPECT_EQ(i.guidSuffix, "1.2.3b");
  EXPECT_EQ(i.enclosureUrl.text(), "https://example.com/a%2fb.zip"); // escapes lower-cased as URLs keep them
  EXPECT_EQ(i.enclosureLength, 123);
  EXPECT_EQ(i.enclosureType, "application/zip");
  // The text "1.2.3b 4.5" gives 1, 2 and 3, the letter "b" apart, and 4 and 5 packed into one
  // number: 4 * 65536 + 5 = 262149.
  EXPECT_EQ((KVLib::Version{1, 2, 3, (4u << 16) | 5u, "b"}), i.version);
  // Only the first ":" separates, so "sha256:ab:cd" keeps "ab:cd" together as the digest.
  EXPECT_EQ(i.digestAlgorithm, "sha256");
  EXPECT_EQ(i.digest, "ab:cd");
}

TEST(FeedConversion, SplitsAndDefaults) {
  // Three shapes of the same split: no ":" at all, a ":" with nothing after it (or on either side,
  // for the digest), and elements that are present but empty.
  const Feed f = parseText(feedOf("<item><guid>" + uuid + "</guid><enclosure digest=\"abc\"/></item>"
                                  "<item><guid>" + uuid + ":</guid><enclosure digest=\":\"/></item>"
                                  "<item><pubDate></pubDate><guid></guid></item>"));
  ASSERT_EQ(f.items.size(), 3u);
  EXPECT_EQ(f.items[0].guid, KVLib::UUID::parse(uuid));
  EXPECT_EQ(f.items[0].guidSuffix, uuid); // no ":": the whole text in both parts
  EXPECT_EQ(f.items[0].digestAlgorithm, "abc");
  EXPECT_EQ(f.items[0].digest, "abc");
  EXPECT_EQ(f.items[1].guidSuffix, "");
  EXPECT_EQ(f.items[1].digestAlgorithm, "");
  EXPECT_EQ(f.items[1].digest, "");
  // An item without enclosure; empty guid and date elements count as absent.
  const FeedItem& bare = f.items[2];
  // The empty pubDate element never reaches parseDate as an empty string, which would throw; it is
  // treated as a missing date and gives 0.
  EXPECT_EQ(bare.pubDate, 0);
  EXPECT_EQ(bare.version, KVLib::Version{});
  EXPECT_TRUE(bare.enclosureUrl.empty());
  EXPECT_EQ(bare.enclosureLength, 0);
  EXPECT_TRUE(bare.link.empty());
  EXPECT_EQ(bare.guidSuffix, "");
  // An item without a usable guid gets a generated one, so it differs from a default UUID.
  EXPECT_NE(bare.guid, KVLib::UUID());

  const Feed empty = parseText(feedOf(""));
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.title, "");
  EXPECT_TRUE(empty.link.empty());
  EXPECT_EQ(empty.pubDate, 0);
}

// Reading the same text twice gives different guids, as does each item within one read. Code that
// compares feeds cannot recognise such an item by its guid.
TEST(FeedConversion, ItemsWithoutGuidGetRandomOnesEachRead) {
  const std::string xml = feedOf("<item><title>A</title></item><item><title>B</title><guid></guid></item>");
  const Feed first = parseText(xml), second = parseText(xml);
  ASSERT_EQ(first.items.size(), 2u);
  ASSERT_EQ(second.items.size(), 2u);
  EXPECT_NE(first.items[0].guid, second.items[0].guid);
  EXPECT_NE(first.items[1].guid, second.items[1].guid);
  EXPECT_NE(first.items[0].guid, first.items[1].guid);
  EXPECT_EQ(first.items[0].title, "A");
  EXPECT_EQ(first.items[1].title, "B");
}

// One bad value anywhere fails the whole feed; texts reach their readers untrimmed.
TEST(FeedConversion, OneBadItemFailsTheFeed) {
  const std::string good = "<item><title>fine</title></item>";
  const struct {
    const char* name;
    std::string item;
    // Only this many characters are compared, so whatever a library adds after them is free to
    // change. The row with an https guid shows the cut at the first ":" at work: only "https" is
    // tried as a UUID.
    std::string expected; // the start of the error's text
  } cases[] = {
      {"date", "<item><pubDate>Wed, 01 May 2024 12:00:00 GMT</pubDate></item>",
       "Could not parse date: Wed, 01 May 2024 12:00:00 GMT"},
      {"date with a line break", "<item><pubDate>\n2024-05-01T12:00:00Z</pubDate></item>",
       "Could not parse date: \n2024-05-01T12:00:00Z"},
      {"link", "<item><link>http://exa mple.com/</link></item>", "http://exa mple.com/"},
      {"link with blanks", "<item><link> https://example.com/ </link></item>", " https://example.com/ "},
      {"enclosure url", "<item><enclosure url=\"http://[bad/\"/></item>", "http://[bad/"},
      {"version", "<item><enclosure sparkle:version=\"one\"/></item>", "one"},
      {"version with a blank", "<item><enclosure sparkle:version=\" 1.2\"/></item>", " 1.2"},
      {"guid with a scheme", "<item><guid>https://example.com/1.2</guid></item>", "Could not parse UUID string: https"},
      {"guid with a blank", "<item><guid> " + uuid + "</guid></item>", "Could not parse UUID string:  " + uuid},
      {"length", "<item><enclosure length=\"long\"/></item>",
       "Bad value \"long\" for attribute length of element enclosure"},
  };
  for (const auto& c : cases) {
    // Good items stand on both sides of the bad one, so neither those read before it nor those
    // after it can save the feed.
    const std::string got = failureOf([&] { parseText(feedOf(good + c.item + good)); });
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name << ": " << got;
  }
  // The channel's own link and dates are as strict as those of its items.
  EXPECT_EQ(failureOf([&] { parseText(feedOf(good, "<link>http://bad link/</link>")); }), "http://bad link/");
  EXPECT_EQ(failureOf([&] { parseText(feedOf(good, "<pubDate>yesterday</pubDate>")); }),
            "Could not parse date: yesterday");
}

class FeedFiles : public KVTest::TempDir {};

TEST_F(FeedFiles, FileURLsAreReadFromTheDisk) {
  writeFile("feed.xml", feedOf("<item><title>on disk</title></item>", "<title>local</title>"));
  const KVLib::URL url = KVLib::URL::fromPath(path("feed.xml"));
  ASSERT_EQ(url.scheme(), "file");
  const Feed f = fetch(url);
  EXPECT_EQ(f.title, "local");
  ASSERT_EQ(f.items.size(), 1u);
  EXPECT_EQ(f.items[0].title, "on disk");
  // The Filename overload of parse must give the same feed as fetch does for the file's URL.
  const Feed byName = parse(KVLib::FS::Filename(path("feed.xml")));
  EXPECT_EQ(byName.title, "local");
  EXPECT_EQ(byName.items.size(), 1u);
}

TEST_F(FeedFiles, FileFailures) {
  // Exactly at the cap passes; one byte more fails before anything is parsed.
  const std::string head = feedOf("<item><title>big</title></item>");
  // The comment marks take 7 characters, 4 to open and 3 to close, so the padding fills the file
  // to exactly maxFeedSize. XML allows a comment after the root element, and a blank after that,
  // so both files are well-formed and only size can tell them apart.
  const std::string atCap = head + "<!--" + std::string(maxFeedSize - head.size() - 7, 'p') + "-->";
  ASSERT_EQ(atCap.size(), maxFeedSize);
  writeFile("cap.xml", atCap);
  writeFile("over.xml", atCap + " ");
  EXPECT_EQ(fetch(KVLib::URL::fromPath(path("cap.xml"))).items.size(), 1u);
  EXPECT_EQ(failureOf([&] { fetch(KVLib::URL::fromPath(path("over.xml"))); }),
            "Feed file too large: " + path("over.xml"));
  // This device never ends and reports a size of 0, so the limit has to hold for the bytes
  // actually read. Asking for the file's size beforehand would let it through.
  EXPECT_EQ(failureOf([&] { fetch(KVLib::URL(std::string("file:///dev/zero"))); }),
            "Feed file too large: /dev/zero");
  // Compared as a prefix, leaving room for a reason after the path.
  const std::string missing = failureOf([&] { fetch(KVLib::URL::fromPath(path("missing.xml"))); });
  EXPECT_EQ(missing.rfind("Cannot open file: " + path("missing.xml"), 0), 0u) << missing;
  // A "file" URL never becomes a network path.
  EXPECT_NE(failureOf([&] { fetch(KVLib::URL(std::string("file://server/share/feed.xml"))); }), "none");
  writeFile("notxml.xml", "plain text");
  // A file that can be read but is no XML fails with the parser's error, which passes through
  // fetch.
  EXPECT_EQ(failureOf([&] { fetch(KVLib::URL::fromPath(path("notxml.xml"))); }).rfind("Could not read XML data ", 0), 0u);
}

} // namespace

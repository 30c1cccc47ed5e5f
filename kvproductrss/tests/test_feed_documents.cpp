// Binding feed documents to the records: one table of small feeds for the binding's rules, then
// documents made to hurt a parser (entity expansion, depth, broken UTF-8, external names).
#include <kvproductrss/feed.h>
#include <kvproductrss/rest.h>

#include <kvlib/core/module.h>
#include <kvlib/io/bytestream.h>
#include <kvlib/text/lexical.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

using namespace KVProductRss;
using Rest::Rss;

// Binds without the conversion step, so the records can be checked as the document filled them.
// The result arrives in a std::any, and any_cast throws if it holds anything but an Rss.
Rss bind(const std::string& xml) {
  std::any value = KVLib::Bind::binder_of<Rss>().read(KVLib::XML::Input(xml.data(), xml.size()), KVLib::Bind::Mode::XML);
  return std::any_cast<Rss>(std::move(value));
}

// The error's kind and text, or "bound".
std::string failureOf(const std::string& xml) {
  // A value that cannot be converted is told apart from other failures by its label. Its handler
  // stands before the one for std::exception, which would otherwise be free to take it.
  try {
    bind(xml);
    return "bound";
  } catch (const KVLib::bad_lexical_cast& e) {
    return std::string("bad_lexical_cast: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

const std::string sparkle = Rest::sparkleNamespace;

// The attributes are put straight after "<rss", so the text given must begin with a blank. The
// default version matches the one BindingRules puts into the expected record.
std::string feed(const std::string& channelContent, const std::string& rootAttributes = " version=\"2.0\"") {
  return "<rss" + rootAttributes + " xmlns:sparkle=\"" + sparkle + "\"><channel>" + channelContent + "</channel></rss>";
}

// A record at its defaults with what f sets.
template <class T>
T with(const std::function<void(T&)>& f) {
  T value;
  f(value);
  return value;
}
// Pointers to the function with the record type already chosen. That type cannot be deduced from a
// lambda, and with it fixed the rows can pass plain [](auto& i) lambdas.
const auto item = with<Rest::Item>;
const auto enclosure = with<Rest::Enclosure>;

struct Case {
  const char* name;
  std::string xml;
  // The result is compared as a whole, so a member the function leaves alone must also be
  // untouched by the document. This is how a row proves that something was ignored.
  std::function<void(Rss&)> expected; // applied to a default Rss with version "2.0"
};

// Each row holds one rule of the binding as the rest of the program relies on it. Several have no
// error to show for themselves: a repeated <rss/> inside the root starts the record over, losing
// version and channel, and "Intro<b>bold</b> tail" keeps only " tail", since the text starts over
// after a child element.
TEST(FeedDocuments, BindingRules) {
  const Case cases[] = {
      {"channel and two items", feed("<title>T</title><link>L</link><description>D</description>"
                                     "<item><title>A</title></item><item><title>B</title></item>"),
       [](Rss& r) {
         r.channel.title = "T";
         r.channel.link = "L";
         r.channel.description = "D";
         r.channel.items = {item([](auto& i) { i.title = "A"; }), item([](auto& i) { i.title = "B"; })};
       }},
      {"any root name", "<feed version=\"2.0\"><channel><title>T</title></channel></feed>",
       [](Rss& r) { r.channel.title = "T"; }},
      {"rss again drops the channel", "<rss version=\"2.0\"><channel><title>T</title></channel><rss/></rss>",
       [](Rss& r) { r.version.reset(); }},
      {"empty title", feed("<title></title><item><title/></item>"),
       [](Rss& r) { r.channel.items = {Rest::Item{}}; }},
      {"blanks kept", feed("<title>  word  </title><item><guid>\n x \n</guid></item>"),
       [](Rss& r) {
         // Nothing is trimmed here, so blanks and line breaks reach the conversion of dates, links
         // and guids, which refuses them.
         r.channel.title = "  word  ";
         r.channel.items = {item([](auto& i) { i.guid = "\n x \n"; })};
       }},
      {"text before a child is dropped", feed("<description>Intro<b>bold</b> tail</description>"),
       [](Rss& r) { r.channel.description = " tail"; }},
      {"an unbound block's names fill the channel",
       feed("<title>T</title><link>L</link><description>D</description>"
            "<textInput><title>TI</title><link>LI</link><description>DI</description><name>n</name></textInput>"),
       [](Rss& r) {
         // The channel has no member for textInput, so the element is looked through and its
         // children count as the channel's own. Coming later, they overwrite the title, link and
         // description already read.
         r.channel.title = "TI";
         r.channel.link = "LI";
         r.channel.description = "DI";
       }},
      {"last wins", feed("<title>one</title><title>two</title><generator>g1</generator><generator>g2</generator>"),
       [](Rss& r) {
         // A repeated element replaces the earlier value; the texts are not joined.
         r.channel.title = "two";
         r.channel.generator = "g2";
       }},
      {"channel version replaces the root's", "<rss version=\"2.0\"><channel version=\"0.92\"/></rss>",
       [](Rss& r) { r.version = "0.92"; }},
      {"channel texts", feed("<lastBuildDate>b</lastBuildDate><pubDate>p</pubDate><docs>d</docs>"
                             "<copyright>c</copyright><category>x</category>"),
       [](Rss& r) {
         // Dates are bare text at this stage, so "b" and "p" bind without complaint. Only the
         // conversion to a Feed parses them.
         r.channel.lastBuildDate = "b";
         r.channel.pubDate = "p";
         r.channel.docs = "d";
         r.channel.copyright = "c";
         r.channel.category = "x";
       }},
      {"image", feed("<image><url>U</url><height>31</height><title>IT</title><link>IL</link>"
                     "<description>ID</description></image>"),
       [](Rss& r) { r.channel.image = Rest::ChannelImage{"IT", "U", "IL", 31, 0, "ID"}; }},
      {"integer texts", feed("<image><height>0x1F</height><width>010</width></image>"),
       [](Rss& r) { r.channel.image = Rest::ChannelImage{{}, {}, {}, 31, 8, {}}; }},
      {"integer with a tail, a sign and blanks", feed("<image><height>31px</height><width> -5</width></image>"),
       [](Rss& r) { r.channel.image = Rest::ChannelImage{{}, {}, {}, 31, -5, {}}; }},
      {"empty height", feed("<image><height></height></image>"),
       [](Rss& r) { r.channel.image = Rest::ChannelImage{}; }},
      {"cloud", feed("<cloud domain=\"d\" port=\"80\" path=\"/p\" registerProcedure=\"r\" protocol=\"soap\"/>"),
       [](Rss& r) { r.channel.cloud = Rest::Cloud{"d", 80, "/p", "r", "soap"}; }},
      {"cloud without port", feed("<cloud domain=\"d\"/>"),
       [](Rss& r) { r.channel.cloud = Rest::Cloud{"d", 0, {}, {}, {}}; }},
      {"enclosure", feed("<item><enclosure url=\"u\" length=\"123\" type=\"t\" sparkle:version=\"1.2\" "
                         "sparkle:dsaSignature=\"s\" signature=\"g\" digest=\"sha1:ab\"/></item>"),
       [](Rss& r) {
         // Values stand in the order of the members, not of the document: the signature "g" comes
         // before the digest, and the dsaSignature "s" after it.
         r.channel.items = {item([](auto& i) { i.enclosure = Rest::Enclosure{"u", 123, "t", "g", "sha1:ab", "s", "1.2"}; })};
       }},
      {"enclosure with another prefix for the namespace",
       feed("<item><enclosure xmlns:sp=\"" + sparkle + "\" url=\"u\" sp:version=\"1.2\" sp:dsaSignature=\"s\"/></item>"),
       [](Rss& r) {
         // The prefix sp is unknown to the handler; the match rests on the URI it is bound to.
         r.channel.items = {item([](auto& i) { i.enclosure = Rest::Enclosure{"u", {}, {}, {}, {}, "s", "1.2"}; })};
       }},
      {"version without namespace", feed("<item><enclosure version=\"9\"/></item>"),
       [](Rss& r) { r.channel.items = {item([](auto& i) { i.enclosure = Rest::Enclosure{}; })}; }},
      {"length with a tail, in hex, beyond 32 bits",
       feed("<item><enclosure length=\"12a\"/></item><item><enclosure length=\"0x10\"/></item>"
            "<item><enclosure length=\"8589934592\"/></item>"),
       [](Rss& r) {
         // Conversion stops at the first character that is not a digit, so "12a" gives 12, and
         // "0x10" is read as hexadecimal 16. The last length, 8589934592, is 2 to the power of 33
         // and would not fit in 32 bits.
         r.channel.items = {item([](auto& i) { i.enclosure = enclosure([](auto& e) { e.length = 12; }); }),
                            item([](auto& i) { i.enclosure = enclosure([](auto& e) { e.length = 16; }); }),
                            item([](auto& i) { i.enclosure = enclosure([](auto& e) { e.length = 8589934592; }); })};
       }},
      {"second enclosure wins", feed("<item><enclosure url=\"one\" length=\"1\"/><enclosure url=\"two\"/></item>"),
       [](Rss& r) { r.channel.items = {item([](auto& i) { i.enclosure = enclosure([](auto& e) { e.url = "two"; }); })}; }},
      {"source", feed("<item><source url=\"su\">Name</source></item><item/>"),
       [](Rss& r) { r.channel.items = {item([](auto& i) { i.source = Rest::Source{"Name", "su"}; }), Rest::Item{}}; }},
      {"item texts", feed("<item><link>l</link><description>d</description><author>a</author>"
                          "<category>x64</category><comments>beta</comments><pubDate>p</pubDate></item>"),
       [](Rss& r) {
         // As for the channel, a pubDate of "p" is accepted here and would fail only on
         // conversion.
         r.channel.items = {item([](auto& i) {
           i.link = "l";
           i.description = "d";
           i.author = "a";
           i.category = "x64";
           i.comments = "beta";
           i.pubDate = "p";
         })};
       }},
      {"releaseNoteLink under any prefix of the namespace",
       feed("<item><sparkle:releaseNoteLink>a</sparkle:releaseNoteLink></item>"
            "<item><n:releaseNoteLink xmlns:n=\"" + sparkle + "\">b</n:releaseNoteLink></item>"
            "<item><releaseNoteLink xmlns=\"" + sparkle + "\">c</releaseNoteLink></item>"),
       [](Rss& r) {
         // All three spellings name the same element: the usual prefix, another prefix bound to
         // the URI, and the URI as default namespace. The row that follows adds that the literal
         // prefix sparkle also matches when it is bound to "urn:other".
         r.channel.items = {item([](auto& i) { i.releaseNoteLink = "a"; }), item([](auto& i) { i.releaseNoteLink = "b"; }),
                            item([](auto& i) { i.releaseNoteLink = "c"; })};
       }},
      {"releaseNoteLink: the prefix sparkle in another namespace",
       "<rss version=\"2.0\"><channel><item><sparkle:releaseNoteLink xmlns:sparkle=\"urn:other\">d"
       "</sparkle:releaseNoteLink></item></channel></rss>",
       [](Rss& r) { r.channel.items = {item([](auto& i) { i.releaseNoteLink = "d"; })}; }},
      {"releaseNoteLink: other names fill nothing",
       feed("<item><o:releaseNoteLink xmlns:o=\"urn:other\">e</o:releaseNoteLink>"
            "<sparkle:releaseNotesLink>f</sparkle:releaseNotesLink><releaseNoteLink>g</releaseNoteLink></item>"),
       [](Rss& r) { r.channel.items = {Rest::Item{}}; }},
      {"item inside a wrapper", feed("<title>T</title><group><item><title>W</title></item></group>"),
       [](Rss& r) {
         // The unknown group element is looked through as textInput is, so the item inside still
         // reaches the channel. Its title "W" stays with the item and leaves the channel's "T"
         // alone.
         r.channel.title = "T";
         r.channel.items = {item([](auto& i) { i.title = "W"; })};
       }},
      {"second channel replaces the first whole",
       "<rss version=\"2.0\"><channel><title>one</title><item/></channel><channel><link>two</link></channel></rss>",
       [](Rss& r) { r.channel.link = "two"; }},
      {"item again inside an item starts it over", feed("<item><title>A</title><item><link>l</link></item></item>"),
       [](Rss& r) { r.channel.items = {item([](auto& i) { i.link = "l"; })}; }},
      {"entities and character references", feed("<title>a &amp; b &#233; &lt;i&gt;</title>"),
       [](Rss& r) { r.channel.title = "a & b \xc3\xa9 <i>"; }},
  };
  for (const Case& c : cases) {
    Rss expected;
    expected.version = "2.0";
    c.expected(expected);
    Rss got;
    try {
      // A row that throws is reported by name and skipped; comparing its empty record would only
      // add misleading failures.
      got = bind(c.xml);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
      continue;
    }
    // The comparison of whole records at the end can only say true or false, so the likeliest
    // members are compared first to show the differing values.
    EXPECT_EQ(got.version, expected.version) << c.name;
    EXPECT_EQ(got.channel.title, expected.channel.title) << c.name;
    EXPECT_EQ(got.channel.link, expected.channel.link) << c.name;
    EXPECT_EQ(got.channel.description, expected.channel.description) << c.name;
    EXPECT_EQ(got.channel.items.size(), expected.channel.items.size()) << c.name;
    EXPECT_TRUE(got == expected) << c.name;
  }
}

TEST(FeedDocuments, RefusedValues) {
  const struct {
    const char* name;
    std::string xml;
    // The label in front fixes the kind of error as well. A bad element is reported by its text
    // alone, while a bad attribute is reported with its name and that of its element.
    std::string expected;
  } cases[] = {
      {"height without digits", feed("<image><height>tall</height></image>"), "bad_lexical_cast: tall"},
      {"height of blanks", feed("<image><height>  </height></image>"), "bad_lexical_cast:   "},
      {"height beyond 32 bits", feed("<image><height>4294967296</height></image>"), "bad_lexical_cast: 4294967296"},
      {"empty port", feed("<cloud port=\"\"/>"), "bad_lexical_cast: Bad value \"\" for attribute port of element cloud"},
      {"port in words", feed("<cloud port=\"eighty\"/>"),
       "bad_lexical_cast: Bad value \"eighty\" for attribute port of element cloud"},
      {"empty length", feed("<item><enclosure length=\"\"/></item>"),
       "bad_lexical_cast: Bad value \"\" for attribute length of element enclosure"},
      {"not well-formed", "<rss><channel></rss>", "error: Could not read XML data "},
      {"empty document", "", "error: Could not read XML data "},
  };
  for (const auto& c : cases) {
    const std::string got = failureOf(c.xml);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name << ": " << got;
    // Value errors must match to the last character. The parser's errors are compared only up to
    // the fixed opening, because the parser's own wording follows.
    if (c.expected.starts_with("bad")) {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

// Documents made to exhaust a parser end in the parser's error, quickly and in bounded memory.
TEST(FeedDocuments, HostileDocuments) {
  // Every entity stands for ten of the one before it, starting from "ha". Fully expanded, l12
  // would be 10 to the power of 12 copies, some two million million bytes, from a document of
  // about a thousand characters.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 12; ++i)
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
      std::string ten;
      // For i = 1 this yields "&l0;" ten times over.
      for (int k = 0; k < 10; ++k) ten += "&l" + std::to_string(i - 1) + ";";
      return ten;
    }() + "\">";
  laughs += "]><rss><channel><title>&l12;</title></channel></rss>";

  // Well-formed, and an item within an item is allowed by the binding, so only a limit on depth
  // can end this one.
  std::string deep = "<rss><channel>";
  for (int i = 0; i < 10000; ++i) deep += "<item>";
  for (int i = 0; i < 10000; ++i) deep += "</item>";
  deep += "</channel></rss>";

  const struct {
    const char* name;
    // In the UTF-8 rows, 0xC3 opens a two-byte character whose second byte is missing, before a
    // tag in one and at the end of the document in the other. The bytes 0xC0 0xAF spell "/" in two
    // bytes where one is required.
    std::string xml;
  } cases[] = {
      {"billion laughs", laughs},
      {"10,000 levels deep", deep},
      {"UTF-8 cut in a character", "<rss><channel><title>caf\xc3</title></channel></rss>"},
      {"UTF-8 cut at the end", "<rss><channel><title>caf\xc3"},
      {"overlong UTF-8", "<rss><channel><title>\xc0\xaf</title></channel></rss>"},
  };
  for (const auto& c : cases) {
    const std::string got = failureOf(c.xml);
    // Tests for a prefix, and cuts the printed text so that a failure does not flood the log.
    EXPECT_EQ(got.rfind("error: Could not read XML data ", 0), 0u) << c.name << ": " << got.substr(0, 200);
  }
}

// A DOCTYPE and an entity naming files on the disk: neither is opened. The test runs itself
// under strace (KVFEED_TRACED set) and looks for the two names among the files it opened.
TEST(FeedDocuments, ExternalNamesAreNeverOpened) {
  // Set only in the second run, where it holds the folder made by the first.
  const char* traced = std::getenv("KVFEED_TRACED");
  std::filesystem::path dir;
  if (traced) {
    dir = traced;
  } else {
    // Only the first run creates the files. If the traced run did so too, its own opens would
    // appear in the log and fail the test.
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("kvfeed-ext-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    // The entity "secret" is declared only in this external DTD, so it could be resolved only by a
    // parser that loads the DTD.
    std::ofstream(dir / "evil.dtd") << "<!ENTITY secret SYSTEM \"" << (dir / "secret.txt").string() << "\">";
    std::ofstream(dir / "secret.txt") << "SECRET";
  }
  const std::string dtd = (dir / "evil.dtd").string();
  const std::string secret = (dir / "secret.txt").string();
  // Three ways to the same file: through a file URL, through a bare path, and through the external
  // DTD.
  const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"" + dtd +
                          "\" [<!ENTITY inner SYSTEM \"file://" + secret + "\"><!ENTITY plain SYSTEM \"" + secret +
                          "\">]><rss><channel><title>[&inner;&plain;&secret;]</title></channel></rss>";
  try {
    KVLib::IO::ByteInStream in(xml.data(), static_cast<std::int64_t>(xml.size()));
    // Parsing may succeed or throw, as either is acceptable. What counts is that the file's
    // content appears neither in the title nor in the error's text.
    const Feed f = parse(in);
    EXPECT_EQ(f.title.find("SECRET"), std::string::npos) << f.title;
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
  }
  // The traced run ends here, so it neither starts a third run nor deletes the folder its parent
  // still needs.
  if (traced) return;

  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    // Removed by hand on this path, because GTEST_SKIP returns from the test at once.
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "strace is not installed";
  }
  const std::string log = (dir / "trace").string();
  // Leak detection is turned off because LeakSanitizer does not work under ptrace, which strace
  // uses. The calls traced include stat and access, so merely looking for a file counts as
  // touching it. The filter limits the second run to this test.
  const std::string cmd = "KVFEED_TRACED='" + dir.string() + "' ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o '" + log +
                          "' -e trace=open,openat,openat2,stat,newfstatat,access '" + KVLib::moduleFileName() +
                          "' --gtest_filter=FeedDocuments.ExternalNamesAreNeverOpened >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(log);
  std::string line;
  int lines = 0;
  bool opened = false;
  while (std::getline(in, line)) {
    ++lines;
    // Either path anywhere in a traced line is enough, whether or not the call succeeded.
    if (line.find(dtd) != std::string::npos || line.find(secret) != std::string::npos) {
      opened = true;
      ADD_FAILURE() << line;
    }
  }
  // Waits until the log has been read, since the log lies in this folder.
  std::filesystem::remove_all(dir);
  // Having strace installed does not mean that tracing is permitted, as in some containers. A
  // failure with an empty log is taken for that; a failure after some lines were logged is a real
  // one and is caught below.
  if (rc != 0 && lines == 0) GTEST_SKIP() << "strace could not trace here";
  EXPECT_EQ(rc, 0);
  // An empty log would also contain neither path, so the test insists that something was traced
  // before it believes the result.
  EXPECT_GT(lines, 0);
  EXPECT_FALSE(opened);
}

} // namespace

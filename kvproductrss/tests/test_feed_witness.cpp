// Hand-written appcasts (tests/data) against outside readers: xmllint finds each well formed,
// and python3-feedparser reads the same titles, links, dates, guids and enclosures as fetch does
// over http, over https and from a "file" URL.
#include "localserver.h"

#include <kvproductrss/feed.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <sys/wait.h>

namespace {

using namespace KVProductRss;
using FeedTest::LocalServer;

// Returns what the command printed and its exit code. The code is -1 when the command could not be
// started or did not exit normally, for example when a signal ended it.
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  // This start value does not count as a normal exit for WIFEXITED, so a failed popen also ends in
  // -1.
  int status = -1;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    // Called after the output has been read to its end, so the command is not cut off while still
    // writing; pclose waits for it and returns its wait status.
    status = ::pclose(p);
  }
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Parsing and printing again brings differently written versions to one form, the one FeedOffers
// expects, such as "1.2.1 0.0".
std::string versionText(const std::string& text) {
  std::istringstream in(text);
  KVLib::Version v;
  in >> v;
  return v.fullText();
}

// The lines feedwitness.py prints, from our feed; versions in their full form on both sides.
std::vector<std::string> describe(const Feed& f) {
  std::vector<std::string> out;
  const auto line = [&](const std::string& name, const std::string& value) { out.push_back(name + "\t" + value); };
  // Time counts 10,000,000 units to the second; the division drops any fraction, so 15,000,000
  // gives "1".
  const auto seconds = [](Time t) { return std::to_string(t / 10'000'000); };
  line("title", f.title);
  line("link", f.link.text());
  line("lastBuildDate", seconds(f.lastBuildDate));
  line("pubDate", seconds(f.pubDate));
  for (const FeedItem& i : f.items) {
    line("item.title", i.title);
    line("item.link", i.link.text());
    line("item.pubDate", seconds(i.pubDate));
    line("item.category", i.category);
    line("item.comments", i.comments);
    line("item.guid", i.guid.toString() + ":" + i.guidSuffix);
    // An item without an enclosure ends after six lines, one with an enclosure has eleven. The
    // script must leave out the same lines, since the lists are compared whole and in order.
    if (i.enclosureUrl.empty()) continue;
    line("enclosure.url", i.enclosureUrl.text());
    line("enclosure.length", std::to_string(i.enclosureLength));
    line("enclosure.type", i.enclosureType);
    line("enclosure.version", i.version.fullText());
    line("enclosure.digest", i.digestAlgorithm + ":" + i.digest);
  }
  return out;
}

std::vector<std::string> witness(const std::string& file) {
  // Standard error is merged into the output, so a Python traceback appears in the failure message
  // below.
  const auto [out, rc] = run("/usr/bin/python3 '" KV_TEST_DATA_DIR "/../feedwitness.py' '" + file + "' 2>&1");
  EXPECT_EQ(rc, 0) << out << " (python3-feedparser missing?)";
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    // The prefix with its tab is 18 characters long, so substr(18) is the bare version. It is
    // rewritten through KVLib::Version because describe prints fullText.
    if (l.rfind("enclosure.version\t", 0) == 0) l = "enclosure.version\t" + versionText(l.substr(18));
    lines.push_back(l);
  }
  return lines;
}

class FeedWitness : public ::testing::TestWithParam<const char*> {};

TEST_P(FeedWitness, XmllintAndFeedparserAgree) {
  const std::string name = GetParam();
  const std::string file = KV_TEST_DATA_DIR "/" + name;
  const auto [lint, rc] = run("xmllint --noout '" + file + "' 2>&1");
  EXPECT_EQ(rc, 0) << lint;

  const std::vector<std::string> expected = witness(file);
  // The channel alone gives four lines, so more than four means that the witness read at least one
  // item.
  ASSERT_GT(expected.size(), 4u);
  const LocalServer& server = LocalServer::get();
  // The three ways to the same file must all give the witness's list, so neither the transport nor
  // the local path may change the feed.
  for (const std::string& url : {server.url("/file/" + name), server.secure("/file/" + name),
                                 KVLib::URL::fromPath(file).text()}) {
    const Feed f = fetch(KVLib::URL(url), server.options());
    EXPECT_EQ(describe(f), expected) << url;
  }
}

INSTANTIATE_TEST_SUITE_P(Appcasts, FeedWitness, ::testing::Values("appcast.xml", "appcast-extended.xml"),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names: "appcast-extended.xml" becomes "appcast_extended_xml".
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// What the update check picks from a feed: the platform, the channel and the version.
TEST(FeedOffers, PlatformChannelVersionAndNotes) {
  const Feed f = fetch(KVLib::URL(LocalServer::get().url("/file/appcast.xml")), LocalServer::get().options());
  std::vector<std::string> offered;
  for (const FeedItem& i : f.items)
    offered.push_back(i.category + " " + i.comments + " " + i.version.fullText() + " " + i.link.text());
  // The order counts too: the items must come out as listed here, and the comparisons below
  // address them by position.
  EXPECT_EQ(offered, (std::vector<std::string>{
                         "x64 beta 1.3.0b 0.0 https://ombrix.example/notes/1.3.0b.txt",
                         "x64 release 1.2.1 0.0 https://ombrix.example/notes/1.2.1.txt",
                         "arm64 release 1.2.1 0.0 https://ombrix.example/notes/1.2.1.txt",
                         "x64 release 1.0.0 0.0 https://ombrix.example/notes/1.0.txt",
                     }));
  // The beta 1.3.0b ranks above the release 1.2.1, and that above 1.0.0. Item 2 is the arm64 build
  // of 1.2.1, which is why the next line goes from item 1 to item 3.
  EXPECT_GT(f.items[0].version, f.items[1].version);
  EXPECT_GT(f.items[1].version, f.items[3].version);
}

} // namespace

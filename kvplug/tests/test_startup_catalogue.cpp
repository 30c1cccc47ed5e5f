// What exists once the module has loaded: the places of the start-up catalogue and what each
// registry holds. Each part of the framework adds its places to these tables as it arrives.
#include <kvplug/core/audioplugin.h>
#include <kvplug/core/startup.h>
#include <kvplug/param/enumtext.h>

#include <kvlib/core/module.h>
#include <kvlib/log/logger.h>
#include <kvlib/vfs/item.h>
#include <kvlib/xml/writer.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <kvlib/core/utils.h>
#include <kvplug/wave/file.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace KVPlug::Startup;

std::string moduleStem() {
  std::string file = KVLib::moduleFileName();
  file = file.substr(file.rfind('/') + 1);
  return file.substr(0, file.find('.'));
}

std::vector<std::string> providerSchemes() {
  std::vector<std::string> schemes;
  for (const KVLib::VFS::Provider* p : KVLib::VFS::Provider::registry())
    for (const auto& s : p->schemes()) schemes.push_back(s);
  return schemes;
}

bool hasScheme(const std::string& scheme) {
  return findRegistered<KVLib::VFS::Provider>([&](const KVLib::VFS::Provider& p) {
           for (const auto& s : p.schemes())
             if (s == scheme) return true;
           return false;
         }) != nullptr;
}

// The XML writer's escapes: attribute values and text content of one element.
std::string xmlEscapes() {
  std::ostringstream out;
  {
    KVLib::XML::XMLWriter w(out);
    w.startDocument();
    KVLib::XML::Gen::Attributes at;
    at.add("", "v", "&<>\"\t\n\r");
    w.startElement("", "a", "", at);
    w.characters("&<>\"\t\n\r");
    w.endElement("", "a", "");
    w.endDocument();
  }
  const std::string text = out.str();
  const std::string expected = "<a v=\"&amp;&lt;>&quot;&#x9;&#xA;&#xD;\">&amp;&lt;&gt;\"&#x9;\n&#xD;</a>";
  return text.find(expected) != std::string::npos ? "" : "wrote " + text;
}

std::string startOffsetTags() {
  std::string tags;
  for (std::size_t i = 0; i < 4; ++i) tags += std::string(KVPlug::StartOffset::typeTag(i)) + " ";
  return tags == "T % p% S " ? "" : "tags " + tags;
}

// The built-in sample-file readers by tag, in registry order (the registry holds nothing else
// here: no import formats are linked into this test).
std::string sampleReaders() {
  std::string tags;
  for (const KVPlug::Wave::File::Parser* p : KVPlug::Wave::File::Parser::registry()) {
    for (int i = 0; i < 4; ++i) {
      const char c = char((p->id >> (24 - 8 * i)) & 0xFF);
      if (c) tags += c;
    }
    tags += ' ';
  }
  return tags == "WAVE AIFF OGG QZ71 FLAC MP3 CAF " ? "" : "readers " + tags;
}

// One place: where it stands, and a probe that answers what is wrong ("" when the place is as
// the catalogue says).
struct CatalogueRow {
  Phase phase;
  Kind kind;
  const char* what;
  std::function<std::string()> probe;
};

const std::vector<CatalogueRow>& catalogue() {
  static const std::vector<CatalogueRow> rows = {
      {Phase::RootLogger, Kind::Registration, "root logger category, named after the module file",
       [] { return KVLib::Logger::root().name() == moduleStem() ? "" : "named " + KVLib::Logger::root().name(); }},
      {Phase::SharedTexts, Kind::Constant, "the shared empty text",
       [] { return KVLib::emptyString().empty() && &KVLib::emptyString() == &KVLib::emptyString() ? "" : "not one empty text"; }},
      {Phase::ResourceProvider, Kind::Registration, "provider of \"res\" URLs",
       [] { return hasScheme("res") ? "" : "no provider of res"; }},
      {Phase::XmlEscapes, Kind::Constant, "escape sets of the XML writer", xmlEscapes},
      {Phase::NullDispatcher, Kind::Constant, "the null dispatcher dummy_dispatch",
       [] {
         KVPlug::AudioPlugin::Dispatcher& d = KVPlug::dummy_dispatch;
         return d.hostName().empty() && !d.resizeEditor(100, 100) ? "" : "dummy_dispatch answers like a host";
       }},
      {Phase::StartOffsetTags, Kind::Computed, "tags of the four start-offset kinds", startOffsetTags},
      {Phase::Codecs, Kind::Registration, "the sample-file readers, in their order", sampleReaders},
  };
  return rows;
}

TEST(StartupCatalogue, EveryRowExistsAfterLoad) {
  for (const auto& r : catalogue())
    EXPECT_EQ(r.probe(), "") << catalogueName(catalogueOf(r.phase)) << ": " << r.what;
}

// The places built through the start-up mechanism, in their load order.
TEST(StartupCatalogue, BuiltAtLoadInOrder) {
  const std::vector<Phase> expected = {Phase::RootLogger};
  std::vector<Phase> seen;
  for (const Row* r : built()) seen.push_back(r->phase);
  EXPECT_EQ(seen, expected);
  for (const Failure& f : failures()) ADD_FAILURE() << f.row.what << ": " << f.message;
  // The objects built agree with the catalogue's records of them.
  for (const Row* b : built()) {
    auto it = std::find_if(catalogue().begin(), catalogue().end(), [&](const CatalogueRow& c) { return c.phase == b->phase; });
    ASSERT_NE(it, catalogue().end()) << b->what;
    EXPECT_EQ(it->kind, b->kind) << b->what;
  }
}

// Registries in registration order (providers are told apart by scheme, so only the set matters).
TEST(StartupCatalogue, Registries) {
  EXPECT_EQ(providerSchemes(), (std::vector<std::string>{"res"}));
}

// ---- what loading may touch ---------------------------------------------------------------------

class LoadFootprint : public KVTest::TempDir {
protected:
  void SetUp() override {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    KVTest::TempDir::SetUp();
    std::filesystem::create_directories(dir / "home");
  }
};

// Loads this very executable (its static objects are those of a deliverable) without running a
// test, under strace, in a scratch home with a display named.
TEST_F(LoadFootprint, NoDisplayNoFontsNoFilesBeyondTheSettingsFolder) {
  const std::string home = (dir / "home").string();
  const std::string log = (dir / "trace").string();
  const std::string self = KVLib::moduleFileName();
  const std::string settings = home + "/.local/share/";
  const char* path = std::getenv("PATH");
  std::string cmd = "env -i PATH='" + std::string(path ? path : "/usr/bin:/bin") + "' HOME='" + home +
                    "' XDG_DATA_HOME='" + settings + "' DISPLAY=:97 ASAN_OPTIONS=detect_leaks=0 strace -f -qq -s 4096 -o '" +
                    log + "' -e trace=%file,connect '" + self + "' --gtest_list_tests >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream in(log);
  if (rc != 0 && !in) GTEST_SKIP() << "strace could not trace here";
  ASSERT_TRUE(in) << cmd;

  const std::regex call(R"(^\d+\s+(\w+)\((.*)$)");
  const std::regex quoted(R"re("((?:[^"\\]|\\.)*)")re");
  const std::string allowed[] = {"/proc/", "/sys/", "/dev/", "/etc/ld.so.", "/lib/", "/lib64/", "/usr/lib/",
                                 "/usr/lib64/", "/usr/local/lib/",
                                 // the version record's build time is shown in local time
                                 "/etc/localtime", "/usr/share/zoneinfo/", settings};
  int calls = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const std::string fn = m[1], args = m[2];
    if (fn == "execve" || fn == "getcwd") continue;  // strace starting the program; no file touched
    ++calls;
    if (fn == "connect") {
      ADD_FAILURE() << "connects at load: " << line;
      continue;
    }
    // The first quoted argument is the path; later ones are results (a link's target, say).
    std::smatch q;
    if (!std::regex_search(args, q, quoted)) continue;
    const std::string p = q[1];
    if (p.empty() || p == self) continue;
    EXPECT_EQ(p.find("font"), std::string::npos) << line;
    EXPECT_EQ(p.find("X11"), std::string::npos) << line;
    bool ok = false;
    for (const auto& a : allowed) ok |= p.compare(0, a.size(), a) == 0;
    EXPECT_TRUE(ok) << "touched at load: " << line;
  }
  EXPECT_GT(calls, 0);
}

} // namespace

// Indexing folders through a stand-in loader: containers, items, categories from names, sample
// links, failures, aborts and recategorising runs.
#include <om/library/library.h>

#include "library/libraryimpl.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using OM::Library;
using KVLib::URL;

// Kinds by extension; the items of each file from a table, as the real loader would read them.
class FakeLoader : public Library::Loader {
public:
  std::map<std::string, Bank> banks;  // by file name
  std::optional<int> detectKind(const URL& url) override {
    const std::string path = url.text();
    for (auto [ext, kind] : {std::pair{".omb", 0}, std::pair{".omp", 2}, std::pair{".omm", 3}, std::pair{".wav", 4}})
      if (path.ends_with(ext)) return kind;
    return std::nullopt;
  }
  Bank load(const URL& url, int kind, OM::ProcessCallbacks&) override {
    const std::string name = URL::unescape(url.path().substr(url.path().rfind('/') + 1));
    if (kind == 4) return {{}, {}, {{url, name.substr(0, name.size() - 4)}}};
    auto it = banks.find(name);
    if (it == banks.end()) throw std::runtime_error("unreadable " + name);
    return it->second;
  }
};

struct Steps : OM::ProcessCallbacks {
  int begun = 0;
  int abortAt = -1;
  void progress(const Message&) override {
    // Once cancelled, every later step throws again, as the progress screen does.
    if (abortAt >= 0 && begun++ >= abortAt) throw OM::AbortProcess();
  }
};

class LibraryScan : public KVTest::TempDir {
protected:
  void SetUp() override {
    KVTest::TempDir::SetUp();
    std::filesystem::create_directories(dir / "kits" / "samples");
    std::filesystem::create_directories(dir / "db");
    for (const char* f : {"kits/drum bank.omb", "kits/loose snare.wav", "kits/broken.omp", "kits/it's.omp",
                          "kits/samples/kick.wav", "kits/samples/zzz.wav", "kits/notes.txt"})
      writeFile(f, "x");
    lib = std::make_unique<Library>(KVLib::FS::Filename(path("db")));
    auto wave = [&](const char* file, const char* name) { return Library::Loader::Wave{url(file), name}; };
    loader.banks["drum bank.omb"] = {
        {{url("kits/drum bank.omb") .text() + "#p1", "Grand Piano", {wave("kits/samples/kick.wav", "kick")}},
         {url("kits/drum bank.omb").text() + "#p2", "Thing", {wave("kits/samples/kick.wav", "kick")}},
         {url("kits/drum bank.omb").text() + "#p3", "Zzz", {wave("kits/samples/zzz.wav", "zzz")}}},
        {{url("kits/drum bank.omb").text() + "#m1", "Mx", {wave("kits/samples/zzz.wav", "zzz")}}},
        {wave("kits/samples/kick.wav", "kick")}};
    loader.banks["it's.omp"] = {{{url("kits/it's.omp"), "Solo Sax", {wave("kits/samples/zzz.wav", "zzz")}}}, {}, {}};
  }
  URL url(const std::string& rel) const { return URL::fromPath(path(rel)); }
  std::string query(const std::string& sql) {
    OM::Library::Statement s(lib->impl()->database().getHandle(), sql);
    std::string out;
    while (s.executeStep()) {
      for (int i = 0; i < s.columnCount(); ++i) out += (i ? "|" : "") + s.getText(i);
      out += "\n";
    }
    return out;
  }
  std::string categoriesOf(const std::string& table, const std::string& singular, const std::string& name) {
    return query("SELECT group_concat(c.NAME) FROM (SELECT c.NAME FROM " + table + " p JOIN " + singular +
                 "_CATEGORIES pc ON pc." + singular + " = p.rowid JOIN CATEGORIES c ON c.rowid = pc.CATEGORY WHERE p.NAME = '" +
                 name + "' ORDER BY c.NAME) c");
  }
  void addKits(Steps& steps) {
    try {
      lib->add(loader, {url("kits")}, steps);
      ADD_FAILURE() << "the broken file is not reported";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Failed to process the following: \n" + url("kits/broken.omp").text() + " (unreadable broken.omp)\n");
    }
  }
  std::unique_ptr<Library> lib;
  FakeLoader loader;
};

TEST_F(LibraryScan, AddingAFolder) {
  Steps steps;
  addKits(steps);
  // The bank is a container of its own, also of the samples its programs use; loose files
  // belong to their folder.
  EXPECT_EQ(query("SELECT FILE, PARENT IS NULL FROM CONTAINERS ORDER BY URL"),
            path("kits") + "|1\n" + path("kits/drum bank.omb") + "|1\n");
  EXPECT_EQ(query("SELECT s.NAME, c.FILE FROM SAMPLES s JOIN CONTAINERS c ON c.rowid = s.PARENT WHERE s.NAME = 'kick'"),
            "kick|" + path("kits/drum bank.omb") + "\n");
  EXPECT_EQ(query("SELECT p.NAME, c.FILE FROM PRESETS p JOIN CONTAINERS c ON c.rowid = p.PARENT ORDER BY p.NAME"),
            "Grand Piano|" + path("kits/drum bank.omb") + "\nSolo Sax|" + path("kits") + "\nThing|" +
                path("kits/drum bank.omb") + "\nZzz|" + path("kits/drum bank.omb") + "\n");
  EXPECT_EQ(query("SELECT NAME FROM SAMPLES ORDER BY NAME"), "kick\nloose snare\nzzz\n");
  EXPECT_EQ(query("SELECT count(*) FROM SAMPLE_PRESETS"), "4\n");
  // Own names first, then the samples', then the bank's name.
  EXPECT_EQ(categoriesOf("PRESETS", "PRESET", "Grand Piano"), "KEYBOARD,PIANO\n");
  EXPECT_EQ(categoriesOf("PRESETS", "PRESET", "Thing"), "BASSDRUM,DRUM\n");
  EXPECT_EQ(categoriesOf("PRESETS", "PRESET", "Zzz"), "DRUM\n");
  EXPECT_EQ(categoriesOf("MATRICES", "MATRIX", "Mx"), "DRUM\n");
  EXPECT_EQ(categoriesOf("PRESETS", "PRESET", "Solo Sax"), "ORCHESTRA,REED,SAXOPHONE,WIND,WOODWIND\n");
  EXPECT_EQ(categoriesOf("SAMPLES", "SAMPLE", "loose snare"), "DRUM,SNARE\n");
  // Neither its own name nor that of the first program that used it has a category.
  EXPECT_EQ(categoriesOf("SAMPLES", "SAMPLE", "zzz"), "\n");

  const std::string before = query("SELECT * FROM PRESETS") + query("SELECT * FROM SAMPLES");
  Steps again;
  addKits(again);
  EXPECT_EQ(query("SELECT * FROM PRESETS") + query("SELECT * FROM SAMPLES"), before);
  EXPECT_EQ(query("SELECT count(*) FROM SAMPLE_PRESETS"), "4\n");
}

TEST_F(LibraryScan, AbortingRollsTheRunBack) {
  Steps steps;
  steps.abortAt = 6;
  EXPECT_THROW(lib->add(loader, {url("kits")}, steps), OM::AbortProcess);
  EXPECT_EQ(query("SELECT count(*) FROM CONTAINERS") + query("SELECT count(*) FROM PRESETS"), "0\n0\n");
}

TEST_F(LibraryScan, RemovingContainers) {
  Steps steps;
  addKits(steps);
  lib->removeContainers({url("kits/drum bank.omb"), URL("file:///no'such")});
  EXPECT_EQ(query("SELECT NAME FROM PRESETS"), "Solo Sax\n");
  // The bank's samples went with it; the loose one stays.
  EXPECT_EQ(query("SELECT count(*) FROM SAMPLE_PRESETS"), "0\n");
  EXPECT_EQ(query("SELECT NAME FROM SAMPLES"), "loose snare\n");
  lib->removeContainers({URL(url("kits").text() + "/")});  // folders are stored with their slash
  EXPECT_EQ(query("SELECT count(*) FROM PRESETS"), "0\n");
}

TEST_F(LibraryScan, RecategorisingKnowsOnlyWhatIsIndexed) {
  Steps steps;
  addKits(steps);
  lib->deleteCategories({"SNARE"});
  lib->resetCategories(false);
  EXPECT_TRUE(lib->needsRescan());
  writeFile("kits/new kick.wav", "x");
  Steps rescan;
  try {
    lib->rescanAll(loader, rescan);
  } catch (const std::runtime_error&) {
    // The bank's own URL is no container URL of the query; the broken file is not known.
  }
  EXPECT_FALSE(lib->needsRescan());
  EXPECT_EQ(categoriesOf("SAMPLES", "SAMPLE", "loose snare"), "DRUM,SNARE\n");
  EXPECT_EQ(query("SELECT count(*) FROM SAMPLES WHERE NAME = 'new kick'"), "0\n");
  EXPECT_EQ(lib->impl()->lastUndoSequence(true), 0);
}

} // namespace

// Stored paths resolved over a real folder tree: search order, learned folders, the missing-file
// handler; and the default filters.
#include <om/io/loadfilter.h>
#include <om/io/pathresolver.h>

#include "modeltest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using KVLib::URL;
using namespace OM;

namespace {

// Remembers what it was asked and answers from a list.
struct Locator : FindMissing {
  std::optional<URL> answer;
  std::vector<std::string> asked;
  std::optional<URL> find(const std::optional<URL>&, const std::optional<URL>&, const URL& file) override {
    asked.push_back(file.text());
    return answer;
  }
  bool failIgnore(const URL&) override { return true; }
};

// Counts what it learns, as the loader does.
struct Recorder : PathResolver {
  using PathResolver::PathResolver;
  std::vector<std::string> learned;
  void learn(const std::string& found, const std::string& stored, const std::string& folder) override {
    learned.push_back(found + "|" + folder);
    PathResolver::learn(found, stored, folder);
  }
};

class ResolvePath : public KVTest::TempDir {
protected:
  void SetUp() override {
    KVTest::TempDir::SetUp();
    for (const char* f : {"Lib/Banks/a.ombank", "Lib/Samples/x.wav", "Lib/y.wav", "Lib/Banks/Samples/z.wav",
                          "SearchA/Samples/z.wav", "SearchA/w.wav", "SearchB/w.wav", "SearchB/Samples/v.wav",
                          "Moved/Samples/Piano/C3.wav", "Moved/Samples/Drums/K.wav"}) {
      std::filesystem::create_directories((dir / f).parent_path());
      writeFile(f, "x");
    }
    std::filesystem::create_directories(dir / "SearchA/Folder.wav");
  }
  URL fileURL(const std::string& name) const { return URL::fromPath(path(name)); }
  URL resolve(const std::string& stored, Recorder& r, FindMissing& handler) const {
    return resolvePath(stored, base, base, r, handler);
  }
  std::optional<URL> base;
};

} // namespace

TEST_F(ResolvePath, SearchOrder) {
  const struct { std::string stored; std::string expected; std::vector<std::string> search; } cases[] = {
      // The document's folder, with the whole name first.
      {"Samples/z.wav", "Lib/Banks/Samples/z.wav", {}},
      // Search folders come before the document, at every tail length.
      {"Samples/z.wav", "SearchA/Samples/z.wav", {"SearchA"}},
      {"Other/w.wav", "SearchA/w.wav", {"SearchA", "SearchB"}},
      {"Other/w.wav", "SearchB/w.wav", {"SearchB", "SearchA"}},
      // Found only under the document's parent folder, after every tail was tried below it.
      {"Samples/x.wav", "Lib/Samples/x.wav", {"SearchB"}},
      {"Deep/Er/y.wav", "Lib/y.wav", {}},
      // A Windows name, backslashes and drive letter, is a relative name searched by its tails.
      {"D:\\Lib\\Samples\\x.wav", "Lib/Samples/x.wav", {}},
      {"D:\\Old\\Samples\\v.wav", "SearchB/Samples/v.wav", {"SearchB"}},
      // A folder of the name is not a file.
      {"Folder.wav", "", {"SearchA"}},
  };
  // A document's URL and the folder URL of a loader based at its folder search alike.
  for (const auto& b : {fileURL("Lib/Banks/a.ombank"), fileURL("Lib/Banks")})
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " from " + b.text());
    base = b;
    KVLib::FS::Paths paths;
    for (const auto& s : c.search) paths.add(path(s));
    Recorder r(paths);
    if (c.expected.empty()) {
      EXPECT_THROW(resolve(c.stored, r, *FindMissing::findNothing), std::runtime_error);
      continue;
    }
    EXPECT_EQ(resolve(c.stored, r, *FindMissing::findNothing), fileURL(c.expected));
  }
}

TEST_F(ResolvePath, AbsoluteAndURLTexts) {
  KVLib::FS::Paths paths;
  paths.add(path("SearchA"));
  Recorder r(paths);
  // An existing absolute name stands as it is, learning nothing.
  EXPECT_EQ(resolve(path("SearchB/w.wav"), r, *FindMissing::findNothing), fileURL("SearchB/w.wav"));
  EXPECT_TRUE(r.learned.empty());
  // A missing one is searched by its tails like any other.
  EXPECT_EQ(resolve(path("Gone/w.wav"), r, *FindMissing::findNothing), fileURL("SearchA/w.wav"));
  // A "file" URL text that is not there is searched as its local name.
  EXPECT_EQ(resolve(URL::fromPath(path("Gone/Samples/z.wav")).text(), r, *FindMissing::findNothing),
            fileURL("SearchA/Samples/z.wav"));
  // Another scheme is taken unchecked.
  EXPECT_EQ(resolve("vfs://disk/image/x.wav", r, *FindMissing::findNothing).text(), "vfs://disk/image/x.wav");
  EXPECT_TRUE(isURLText("file:///x"));
  EXPECT_FALSE(isURLText("D:\\x://y"));
  EXPECT_FALSE(isURLText("a/b://c"));
}

TEST_F(ResolvePath, RelativeNamesIgnoreTheCurrentFolder) {
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir / "SearchB");
  KVLib::FS::Paths paths;
  Recorder r(paths);
  base = fileURL("Lib/Banks/a.ombank");
  // w.wav lies in the current folder, but nothing of the document names that folder.
  EXPECT_THROW(resolve("w.wav", r, *FindMissing::findNothing), std::runtime_error);
  std::filesystem::current_path(saved);
}

TEST_F(ResolvePath, LocatedFilesTeachTheirFolders) {
  KVLib::FS::Paths paths;
  Recorder r(paths);
  Locator user;
  user.answer = fileURL("Moved/Samples/Piano/C3.wav");
  EXPECT_EQ(resolve("Samples/Piano/C3.wav", r, user), *user.answer);
  ASSERT_EQ(user.asked.size(), 1u);
  EXPECT_EQ(user.asked[0], URL::fromPath(std::string_view("Samples/Piano/C3.wav")).text());
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], path("Moved/Samples/Piano"));
  EXPECT_EQ(paths[1], path("Moved"));
  // Its neighbour is found through the learned folders without asking.
  user.answer.reset();
  EXPECT_EQ(resolve("Samples/Drums/K.wav", r, user), fileURL("Moved/Samples/Drums/K.wav"));
  EXPECT_EQ(user.asked.size(), 1u);
  ASSERT_EQ(r.learned.size(), 2u);
  EXPECT_EQ(r.learned[0], path("Moved/Samples/Piano/C3.wav") + "|");
  EXPECT_EQ(r.learned[1], path("Moved/Samples/Drums/K.wav") + "|" + path("Moved"));
}

TEST_F(ResolvePath, NothingFound) {
  KVLib::FS::Paths paths;
  Recorder r(paths);
  try {
    resolve("Samples\\nowhere.wav", r, *FindMissing::findNothing);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not find file Samples/nowhere.wav");
  }
  // A dialog's abort passes through.
  struct Aborting : Locator {
    std::optional<URL> find(const std::optional<URL>&, const std::optional<URL>&, const URL&) override {
      throw AbortProcess();
    }
  } aborting;
  EXPECT_THROW(resolve("nowhere.wav", r, aborting), AbortProcess);
}

TEST(LearnFolders, FolderAboveTheRepeatedPart) {
  const struct { std::string found, stored; std::vector<std::string> folders; } cases[] = {
      {"/E/Moved/Samples/Piano/C3.wav", "Samples/Piano/C3.wav", {"/E/Moved/Samples/Piano", "/E/Moved"}},
      {"/E/x/C3.wav", "Other/C3.wav", {"/E/x"}},
      {"/E/x/C3.wav", "/E/x/C3.wav", {}},
      {"/a/b.wav", "c.wav", {"/a"}},
      {"x/C3.wav", "/longer/x/C3.wav", {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    KVLib::FS::Paths paths;
    PathResolver r(paths);
    r.learn(c.found, c.stored, "");
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()), c.folders);
  }
}

TEST(DefaultFilters, AnswerWithoutAsking) {
  EXPECT_EQ(SaveFilter::overwriteAll->overwrite("/a/b.omprog", SaveFilter::What::Exists),
            std::make_pair(true, std::string("/a/b.omprog")));
  EXPECT_EQ(SaveFilter::overwriteNone->overwrite("/a/b.omprog", SaveFilter::What::ModifiedOnDisk),
            std::make_pair(false, std::string()));
  EXPECT_FALSE(FindMissing::findNothing->failIgnore(URL("file:///x")));

  const URL url("file:///lib/piano.omprog");
  Bank bank;
  EXPECT_EQ(LoadFilter::loadNothing->existing(Bank::Item::Program, bank, url).index(), 0u);
  auto program = KVLib::makeRef<Program>(url);
  bank.insertProgram(program);
  const LoadResult found = LoadFilter::loadNothing->existing(Bank::Item::Program, bank, url);
  ASSERT_EQ(found.index(), 3u);
  EXPECT_EQ(std::get<3>(found).get(), program.get());
  EXPECT_EQ(LoadFilter::loadNothing->existing(Bank::Item::Wave, bank, url).index(), 0u);
}

TEST(ProcessMessages, Texts) {
  const URL a("file:///My%20Lib/a.wav"), b("file:///b%2Bc.wav");
  EXPECT_EQ(messageText(std::string("Loading")), "Loading");
  EXPECT_EQ(messageText(std::cref(a)), "file:///My Lib/a.wav");
  EXPECT_EQ(messageText(std::make_pair(std::string("Saving"), std::string("x"))), "Saving: x");
  EXPECT_EQ(messageText(std::make_pair(std::cref(a), std::cref(b))), "file:///My Lib/a.wav: file:///b+c.wav");
}

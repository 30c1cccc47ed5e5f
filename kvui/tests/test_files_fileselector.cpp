// File types, the file dialog's type list and labels, and the folders it shows, over a fixture
// tree made by the test: patterns with "?" and "*", hidden files, a symbolic link loop, an
// unreadable folder (when not run as root) and a name that is no UTF-8.
#include <kvui/files/fileselector.h>
#include <kvui/files/folders.h>

#include "tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace KVUi;

namespace {

TEST(FileTypesTest, PatternsMatchTheExtension) {
  struct Case { std::vector<std::string> patterns; const char* path; bool expect; };
  // Matching ignores case. A star at the end needs at least one more character, so "w*" takes
  // "wave" but "wav*" does not take "wav". A dot that begins the file name, as in "/x/.wav", or
  // that sits in a folder's name, as in "/a.wav/b", starts no extension.
  const Case cases[] = {
      {{"wav"}, "/x/B.WAV", true},      {{"w?v"}, "x.wav", true},         {{"w*"}, "x.wave", true},
      {{"wav*"}, "x.wav", false},       {{"wav"}, "/x/noext", false},     {{"wav"}, "/x/.wav", false},
      {{"wav"}, "/a.wav/b", false},     {{"aif", "wav"}, "c.wav", true},   {{"wav"}, "c.wa", false},
  };
  for (const auto& k : cases) EXPECT_EQ((FileTypes{"T", k.patterns, "", 0}.matches(k.path)), k.expect) << k.path;
  // Written out rather than with EXPECT_THROW so that the message can be checked too. It names the
  // offending pattern, here one with its star in front.
  try {
    FileTypes{"T", {"*av"}, "", 0}.matches("x.wav");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unsupported extension pattern: *av");
  }
}

TEST(FileTypesTest, EqualityAndGroups) {
  const FileTypes wav{"Wave Files", {"wav"}, "", 0}, mp3{"Mp3 Files", {"mp3"}, "", 0};
  // Each differs from wav in one value: the case of a letter in the name, or the last number.
  // Either is enough to make the types unequal.
  const FileTypes wavCase{"wave Files", {"wav"}, "", 0}, wavId{"Wave Files", {"wav"}, "", 1};
  EXPECT_NE(wav, wavCase);
  EXPECT_NE(wav, wavId);
  EXPECT_EQ(wav, (FileTypes{"Wave Files", {"wav"}, "", 0}));
  // Groups hold references to the types, not copies, so the types must outlive them. That is why
  // find can be checked below by comparing addresses with mp3.
  FilterGroup audio("Audio", {std::cref(wav), std::cref(mp3)});
  FilterGroup again("Audio", {std::cref(wav), std::cref(mp3)});
  FilterGroup other("Audio", {std::cref(wavId), std::cref(mp3)});
  EXPECT_EQ(audio, again);
  EXPECT_FALSE(audio == other);
  EXPECT_EQ(audio.count(wav), 1u);
  EXPECT_EQ(audio.count(wavId), 0u);
  EXPECT_TRUE(audio.matches("a.MP3"));
  EXPECT_EQ(&audio.find("a.mp3")->get(), &mp3);
  EXPECT_EQ(audio.find("a.txt"), audio.types.end());
  // Nested groups are flattened and duplicates stay: two types from audio and one from "More" make
  // three, with wav counted twice.
  FilterGroup both("Both", {audio, FilterGroup("More", {std::cref(wav)})});
  EXPECT_EQ(both.types.size(), 3u);
  EXPECT_EQ(both.count(wav), 2u);
}

TEST(FileSelectorTest, TypeListDefaultEntryAndLabels) {
  const FileTypes wav{"Wave Files", {"wav"}, "", 0}, mp3{"Mp3 Files", {"mp3"}, "", 0};
  FileSelector::Options o;
  o.types = {std::cref(wav), std::cref(mp3)};
  o.defaultType = &mp3;
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // Several types get an extra first entry that joins all their patterns; a single type, further
  // down, gets none.
  EXPECT_EQ(FileSelector::typeEntries(o),
            (Entries{{"All Supported Types", "*.wav;*.mp3"}, {"Wave Files", "*.wav"}, {"Mp3 Files", "*.mp3"}}));
  // Entries count from 1 and include the joined one, so mp3, second of the types, is entry 3. When
  // it is the sole type it is entry 1, and a default that is not in the list gives no entry.
  EXPECT_EQ(FileSelector::defaultEntry(o), 3u);
  o.types = {std::cref(mp3)};
  EXPECT_EQ(FileSelector::typeEntries(o), (Entries{{"Mp3 Files", "*.mp3"}}));
  EXPECT_EQ(FileSelector::defaultEntry(o), 1u);
  o.defaultType = &wav;
  EXPECT_EQ(FileSelector::defaultEntry(o), std::nullopt);

  struct Label { double x; const char* text; };
  // The label is eight characters wide, with the arrow head at index 0, 3 or 7 for 0, 0.5 and 1.
  // Values above 1 look like 1.
  for (const auto& k : {Label{0, ">-------"}, Label{0.5, "--->----"}, Label{1.0, "------->"}, Label{3, "------->"}})
    EXPECT_EQ(FileSelector::progressLabel(k.x), k.text) << k.x;
}

struct Tree : ::testing::Test {
  void SetUp() override {
    folder.emplace("kvui-files");
    root = folder->string();
    file("a.wav", 3);
    file("B.WAV", 5);
    file("notes.txt", 1);
    file(".hidden.wav", 1);
    file("\xff\xfe.wav", 2);  // no UTF-8
    ::mkdir((root + "/sub").c_str(), 0755);
    file("sub/deep.wav", 4);
    ::mkdir((root + "/sub/inner").c_str(), 0755);
    file("sub/inner/wave.aif", 4);
    // A failed link ends SetUp here, but TearDown still runs. Its chmod then finds no locked
    // folder, which does no harm as the result is ignored.
    ASSERT_EQ(::symlink(root.c_str(), (root + "/sub/loop").c_str()), 0);  // back to the top
    ::mkdir((root + "/locked").c_str(), 0755);
    // Has to be written before the mode drops to 0 on the next line, after which an ordinary user
    // can create nothing in there.
    file("locked/hidden.wav", 1);
    ::chmod((root + "/locked").c_str(), 0);
  }
  // The permissions come back first: without them an ordinary user could not empty the locked
  // folder, and the tree could not be removed.
  void TearDown() override {
    ::chmod((root + "/locked").c_str(), 0755);
    folder.reset();
  }
  // The name may hold a path, but a stream creates no folders, so the parent must have been made
  // already. The byte count becomes the file size that the listing reports.
  void file(const std::string& name, int bytes) { std::ofstream(root + "/" + name) << std::string(std::size_t(bytes), 'x'); }
  std::optional<KVTest::TempFolder> folder;
  std::string root;
};

TEST_F(Tree, ListingPutsFoldersFirstAndMarksHiddenFiles) {
  std::vector<FolderEntry> entries;
  std::string error;
  ASSERT_TRUE(listFolder(root, entries, error)) << error;
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name + (e.folder ? "/" : "") + (e.hidden ? "(h)" : ""));
  // Within folders and within files the order is by byte value: "." before "B" before "a" before
  // "n", and the 0xff name last, passed through unchanged. Index 3 is therefore B.WAV, the file
  // written with 5 bytes.
  EXPECT_EQ(names, (std::vector<std::string>{"locked/", "sub/", ".hidden.wav(h)", "B.WAV", "a.wav", "notes.txt", "\xff\xfe.wav"}));
  EXPECT_EQ(entries[3].size, 5u);
  EXPECT_GT(entries[3].modified, 0);
  EXPECT_FALSE(listFolder(root + "/missing", entries, error));
  EXPECT_FALSE(error.empty());

  // Climbs to the nearest folder that exists. A relative path with no existing part leaves nothing
  // to climb to and gives an empty string.
  EXPECT_EQ(FileSelector::startFolder(root + "/missing/deeper"), root);
  EXPECT_EQ(FileSelector::startFolder(root + "/sub"), root + "/sub");
  EXPECT_EQ(FileSelector::startFolder("relative/missing"), "");
}

TEST_F(Tree, SearchFollowsNoLinkTwiceAndPassesOverWhatItCannotRead) {
  struct Case { const char* text; std::vector<std::string> expect; };
  // Plain text matches anywhere in a name, so "wav" also finds wave.aif, while a text with
  // wildcards must cover the whole name, so "*.wav" does not. Hidden files are among these
  // results, although the dialog leaves them out of its own.
  const Case cases[] = {
      {"wav", {".hidden.wav", "B.WAV", "a.wav", "\xff\xfe.wav", "sub/deep.wav", "sub/inner/wave.aif"}},
      {"*.wav", {".hidden.wav", "B.WAV", "a.wav", "\xff\xfe.wav", "sub/deep.wav"}},
      {"d??p*", {"sub/deep.wav"}},
      {"nothing", {}},
  };
  // Permission bits do not hold root back, so the count of skipped folders is checked for other
  // users alone. The locked folder counts as visited either way.
  const bool root_user = ::geteuid() == 0;
  for (const auto& k : cases) {
    FolderSearch s(root, k.text);
    // step does a limited piece of work and returns true while some is left. Counting the rounds
    // shows that a small budget really splits the search up.
    int slices = 0;
    while (s.step(3)) ++slices;
    EXPECT_GT(slices, 2);  // in slices, not at once
    std::vector<std::string> got;
    for (const auto& r : s.results()) {
      // Cuts off the root and the slash after it, leaving paths such as "sub/deep.wav" to compare.
      const std::string rel = r.substr(root.size() + 1);
      if (rel.rfind("locked/", 0) == 0) continue;  // readable to root only
      got.push_back(rel);
    }
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = k.expect;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << k.text;
    EXPECT_EQ(s.foldersVisited(), 4u);  // the top, locked, sub, inner: the loop leads back to the top
    if (!root_user) {
      EXPECT_EQ(s.foldersSkipped(), 1u);
    }
  }
}

} // namespace

// The scripted answer stands in for the dialog: it sees the request, its paths are appended to
// the results, and the callbacks hear the end either way.
TEST(FileSelectorTest, AScriptedAnswerStandsInForTheDialog) {
  struct Ends : FileSelectCallbacks {
    void done(FileSelector::Options&, bool accepted) override { ends.push_back(accepted); }
    std::vector<bool> ends;
  } callbacks;
  std::vector<std::string> titles;
  // The answer is kept beyond this call and refers to locals of the test, so it is cleared below
  // before they go. An empty optional stands for a cancelled dialog.
  FileSelector::setScriptedAnswer([&](FileSelector::Options& o, FileSelectCallbacks* c) {
    titles.push_back(o.title);
    EXPECT_EQ(c, &callbacks);
    return o.title == "Open" ? std::optional<std::vector<std::string>>({"/a.wav", "/b.wav"}) : std::nullopt;
  });
  FileSelector::Options open;
  open.title = "Open";
  // An entry from before the run shows that accepted paths are added after it and do not replace
  // it.
  open.results = {"/earlier.wav"};
  EXPECT_TRUE(FileSelector::run(open, &callbacks));
  EXPECT_EQ(open.results, (std::vector<std::string>{"/earlier.wav", "/a.wav", "/b.wav"}));
  FileSelector::Options save(FileSelector::Save);
  save.title = "Save As";
  EXPECT_FALSE(FileSelector::run(save, &callbacks));
  EXPECT_TRUE(save.results.empty());
  FileSelector::setScriptedAnswer({});
  EXPECT_EQ(titles, (std::vector<std::string>{"Open", "Save As"}));
  EXPECT_EQ(callbacks.ends, (std::vector<bool>{true, false}));
}

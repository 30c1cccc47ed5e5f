// Batch conversion over a scratch tree, with a listing of every file (name, size, content hash)
// before and after as the oracle: what is written where, and that no file the user had changes,
// whether a target is a source, a file the run wrote, or outside the destination.
#include "editortest.h"
#include "scripted.h"

#include "filetest.h"

#include <om/ui/commands/batch.h>
#include <om/ui/core/process.h>

#include <om/files/saver.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace EditorTest;
using namespace OM::Ui;
namespace fs = std::filesystem;

namespace {

using Listing = std::map<std::string, std::pair<std::uintmax_t, std::size_t>>;

// Aborts at the n-th label it shows.
struct AbortingScreen : WindowServices::ProgressScreen {
  explicit AbortingScreen(int& labels, int abortAt) : labels(labels), abortAt(abortAt) {}
  void setLabel(const std::string&) override { ++labels; }
  void setTitle(const std::string&) override {}
  int pump() override { return labels >= abortAt ? 1 : 0; }
  // A reference to the services' counter, so labels add up over all screens of a run and can still
  // be read when a screen is gone.
  int& labels;
  int abortAt;
};

struct AbortingServices : Scripted {
  std::unique_ptr<ProgressScreen> progressScreen(const std::string&, std::uint64_t) override {
    // The inherited showProgress has no say here: abortAt alone decides, and its default 0 opens
    // no screen.
    if (abortAt == 0) return nullptr;
    return std::make_unique<AbortingScreen>(labels, abortAt);
  }
  int abortAt = 0;
  int labels = 0;
};

class Batch : public ScriptedFixture<AbortingServices> {
protected:
  void SetUp() override {
    ScriptedFixture::SetUp();
    src = dir / "src";
    dest = dir / "dest";
    fs::create_directories(src / "sub");
    fs::create_directories(dest);
    // The lengths differ so that a converted file tells its source: 300 samples for A.wav, 400 for
    // its namesake in sub, 500 for B.wav.
    ModelTest::soxSine((src / "A.wav").string(), 300);
    ModelTest::soxSine((src / "sub" / "A.wav").string(), 400);
    ModelTest::soxSine((src / "B.wav").string(), 500);
    writeFile("src/notes.txt", "not a sample");
  }
  void TearDown() override {
    // The abort test's clock refers to a local of the test body, which is gone by now, so the
    // clock is dropped before the rest of the teardown.
    Process::setClock({});
    ScriptedFixture::TearDown();
  }
  // A document of the kind, saved by the saver into src.
  void document(std::size_t kind, const std::string& file, const std::string& name) {
    OM::Saver saver(editor().settings(), {});
    const KVLib::FS::Filename target((src / file).string());
    // kind is the index of the alternative in Saver::Item: 0 a bank, 1 the performance inside a
    // new bank, 2 a program.
    if (kind == 2) {
      auto p = program(name);
      saver.save(OM::Saver::Item(std::in_place_index<2>, p.get()), target);
    } else {
      auto b = build.bank({{name, {}}});
      if (kind == 1) saver.save(OM::Saver::Item(std::in_place_index<1>, b->performances.at(0).get()), target);
      else saver.save(OM::Saver::Item(std::in_place_index<0>, b.get()), target);
    }
  }
  Listing listing(const fs::path& root) {
    Listing out;
    // Keys are relative to root and directories are left out, so an empty folder goes unnoticed; a
    // file that is added, removed or rewritten with other content changes the map.
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file())
        out[fs::relative(e.path(), root).string()] = {e.file_size(), std::hash<std::string>{}(FileTest::slurp(e.path()))};
    return out;
  }
  std::vector<std::string> names(const fs::path& root) {
    std::vector<std::string> out;
    // The map is ordered by path, so the tests list the expected names sorted.
    for (const auto& [name, stat] : listing(root)) out.push_back(name);
    return out;
  }
  // Queues the dialogs' answers before the run, as the run takes them from the queues. Without
  // into the folder dialog is cancelled; without folders no reply is queued, and a question would
  // get a default Answer.
  BatchResult convert(const std::vector<std::string>& files, std::optional<fs::path> into, std::optional<bool> folders = {}) {
    if (into) ui->files.push_back({std::vector<std::string>{into->string()}, {}, {}, {}});
    if (folders) {
      WindowServices::Answer a;
      a.button = *folders ? WindowServices::Answer::yes : WindowServices::Answer::no;
      ui->answers.push_back(a);
    }
    std::vector<KVLib::URL> urls;
    for (const std::string& f : files) urls.push_back(KVLib::URL::fromPath((src / f).string()));
    return batchConvert(editor(), urls);
  }
  using V = std::vector<std::string>;

  fs::path src, dest;
};

TEST_F(Batch, ProgramsAndWavesOneFileEachWithoutAQuestion) {
  document(2, "P.omprog", "P");
  const Listing before = listing(src);
  const BatchResult r = convert({"A.wav", "B.wav", "A.wav", "P.omprog", "notes.txt"}, dest);
  EXPECT_EQ(names(dest), (V{"A.wav", "B.wav", "P.omprog"}));
  EXPECT_EQ(r.written.size(), 3u) << "the same file given twice is converted once";
  EXPECT_EQ(listing(src), before);
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0], "Skipped (unknown type): " + KVLib::URL::fromPath((src / "notes.txt").string()).text());
  ASSERT_EQ(ui->questions.size(), 1u) << "no item-folder question, one summary";
  EXPECT_NE(ui->questions[0].text.find("notes.txt"), std::string::npos);
  ASSERT_EQ(ui->requests.size(), 1u);
  EXPECT_EQ(ui->requests[0].mode, WindowServices::Folder);
}

TEST_F(Batch, BanksAndPerformancesBecomeBankFilesWithOrWithoutFolders) {
  document(0, "A.ombank", "a");
  document(0, "B.ombank", "b");
  document(1, "Live.omperf", "Live");
  convert({"A.ombank", "B.ombank", "Live.omperf"}, dest, true);
  EXPECT_EQ(ui->questions.at(0).title, "Create item folders");
  EXPECT_EQ(ui->questions.at(0).text, "Create separate folders for bank/performance items?");
  // Folders and files take the stem of the source file, A and B, not the names a and b given
  // inside the documents; the performance file comes out as a bank file.
  EXPECT_EQ(names(dest), (V{"A/A.ombank", "B/B.ombank", "Live/Live.ombank"}));
  // dest is emptied so that the second listing shows the second run alone.
  fs::remove_all(dest);
  fs::create_directory(dest);
  convert({"A.ombank", "B.ombank"}, dest, false);
  EXPECT_EQ(names(dest), (V{"A.ombank", "B.ombank"}));
}

TEST_F(Batch, NoSourceIsOverwritten) {
  document(0, "A.ombank", "a");
  const Listing before = listing(src);
  // Converted into their own folder under their own names: the wave through the saver's silent
  // own-file path, the bank through the overwrite question, which is never asked.
  const BatchResult r = convert({"A.wav", "A.ombank"}, src, false);
  EXPECT_EQ(listing(src), before);
  EXPECT_TRUE(r.written.empty());
  // The skips come in URL order, not in the order given: A.ombank sorts before A.wav.
  EXPECT_EQ(r.skipped, (V{"Not converted: would overwrite " + (src / "A.ombank").string(),
                          "Not converted: would overwrite " + (src / "A.wav").string()}));
  ASSERT_EQ(ui->questions.size(), 2u) << "the item-folder question and the summary, no overwrite question";
}

TEST_F(Batch, TwoSourcesOfOneNameKeepTheFirst) {
  const Listing before = listing(src);
  const BatchResult r = convert({"sub/A.wav", "A.wav"}, dest);
  ASSERT_EQ(r.written.size(), 1u);
  EXPECT_EQ(names(dest), (V{"A.wav"}));
  // The 300 samples are those of src/A.wav; 400 would mean that the file from sub had replaced it.
  EXPECT_EQ(WaveTest::run("soxi -s '" + (dest / "A.wav").string() + "'"), "300\n")
      << "the first converted (URL order: src/A.wav) stays";
  EXPECT_EQ(r.skipped, (V{"Not converted: would overwrite " + (dest / "A.wav").string()}));
  EXPECT_EQ(listing(src), before);
}

TEST_F(Batch, ABankNamedDotDotStaysInside) {
  document(0, "...ombank", "x");  // its stem, "..", is its name
  // Lists afresh at each call what lies under dir but not in dest. Used as a folder name, the stem
  // .. would lead from dest up to dir, and a file written there would show here.
  auto outside = [this] {
    Listing l = listing(dir);
    std::erase_if(l, [](const auto& e) { return e.first.rfind("dest/", 0) == 0; });
    return l;
  };
  const Listing before = outside();
  convert({"...ombank"}, dest, true);
  EXPECT_EQ(names(dest), (V{"_/_.ombank"}));
  EXPECT_EQ(outside(), before);
}

TEST_F(Batch, CancellingTheFolderChangesNothing) {
  const Listing before = listing(dir);
  // With no folder queued the chooser returns nothing, which is the cancel; not even a summary may
  // follow.
  const BatchResult r = convert({"A.wav"}, std::nullopt);
  EXPECT_EQ(listing(dir), before);
  EXPECT_TRUE(r.written.empty());
  EXPECT_TRUE(ui->questions.empty());
}

TEST_F(Batch, AnAbortStopsAfterTheFileBeingConverted) {
  auto t = std::chrono::steady_clock::now();
  // Each reading moves the time on by a second, so the run sees time pass without the test
  // waiting.
  Process::setClock([&t] { return t += std::chrono::seconds(1); });
  editor().settings().useLoadStoreProgress = true;
  ui->abortAt = 4;
  const BatchResult r = convert({"A.wav", "B.wav", "sub/A.wav"}, dest);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.written.size(), 2u) << "the screen aborts while the third file loads";
  EXPECT_EQ(names(dest).size(), r.written.size()) << "what was written stays, nothing half";
}

TEST_F(Batch, AFailingWriteLeavesNoPartialFileOrTemporary) {
  ModelTest::soxSine((src / "long.wav").string(), 200000);
  {
    // Even at one byte a sample the 200000 samples exceed the limit of 100000 bytes, so the write
    // has to fail part way. The source is made before the limit applies.
    FileTest::FileSizeLimit limit(100000);
    try {
      convert({"long.wav"}, dest);
      ADD_FAILURE() << "the write did not fail";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
    }
  }
  // The listing takes in every regular file below dest, so a leftover temporary would show as well
  // as a half-written target.
  EXPECT_TRUE(names(dest).empty());
}

// Another existing file is asked about; answering No and then naming a source in the save
// dialog that follows is refused by the batch's overwrite filter.
TEST_F(Batch, ASourceNamedInTheOverwriteDialogIsRefused) {
  writeFile("dest/B.wav", "the user's own file");
  const Listing before = listing(src);
  const std::string users = FileTest::slurp(dest / "B.wav");
  // Queued by hand, not through convert, because the folder must come first in the queue and the
  // save dialog's answer second.
  ui->files.push_back({std::vector<std::string>{dest.string()}, {}, {}, {}});
  WindowServices::Answer no;
  no.button = WindowServices::Answer::no;
  ui->answers.push_back(no);
  ui->files.push_back({std::vector<std::string>{(src / "A.wav").string()}, {}, {}, {}});
  // A.wav goes first (URL order); B.wav's target is the user's file, which is asked about.
  const BatchResult r = batchConvert(editor(), {KVLib::URL::fromPath((src / "B.wav").string()),
                                                KVLib::URL::fromPath((src / "A.wav").string())});
  ASSERT_GE(ui->questions.size(), 1u);
  EXPECT_EQ(ui->questions[0].title, "Overwrite item?");
  EXPECT_EQ(r.written, (V{(dest / "A.wav").string()}));
  // The path refused is the one picked in the save dialog, not the first target dest/B.wav.
  EXPECT_EQ(r.skipped, (V{"Not converted: would overwrite " + (src / "A.wav").string()}));
  EXPECT_EQ(listing(src), before);
  EXPECT_EQ(FileTest::slurp(dest / "B.wav"), users);
}

} // namespace

// The file import: files sorted by kind into a scratch bank, merged into the plug-in's bank (or
// replacing it after the user agreed) as one undo step; unknown files refused.
#include "editortest.h"
#include "scripted.h"

#include <om/ui/core/loading.h>

#include <om/files/saver.h>
#include <om/model/bank.h>
#include <om/model/performance.h>
#include <om/model/program.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using EditorTest::Scripted;
using OM::Ui::State;
using OM::Ui::StateSet;

// Puts two waves, a text file, a program and a bank on disk and leaves the editor's bank empty, so
// whatever a test finds there came in through the import.
class FileImport : public EditorTest::ScriptedFixture<> {
protected:
  void SetUp() override {
    ScriptedFixture::SetUp();
    ModelTest::soxSine(path("one.wav"), 300);
    ModelTest::soxSine(path("two.wav"), 300);
    std::ofstream(path("notes.txt")) << "not a sample";
    OM::Saver saver(editor().settings(), {});
    // The index selects what is saved: alternative 2 is a program, alternative 0 further down a
    // whole bank. The bank refers to Q by name, so the program is made first.
    saver.save(OM::Saver::Item(std::in_place_index<2>, program("Q").get()), KVLib::FS::Filename(path("Q.omprog")));
    auto whole = build.bank({{"Live", {{0, "Q"}}}});
    whole->setName("Whole");
    saver.save(OM::Saver::Item(std::in_place_index<0>, whole.get()), KVLib::FS::Filename(path("Whole.ombank")));
  }
  KVLib::URL url(const std::string& name) { return KVLib::URL::fromPath(path(name)); }
  std::vector<std::string> waveNames() {
    std::vector<std::string> out;
    for (const auto& w : editor().bank().waves) out.push_back(w->name());
    return out;
  }
  // Button 0 agrees to the replacement and button 1 refuses it.
  void answerReplace(bool ok) {
    Scripted::Answer a;
    a.button = ok ? 0 : 1;
    ui->answers.push_back(a);
  }
};

TEST_F(FileImport, KindsLoadInOrderAsOneUndoStep) {
  // The position is compared, not the queue's size, so the check counts steps from wherever the
  // history stands.
  const std::size_t steps = editor().undoQueue().position();
  std::vector<std::string> loaded;
  StateSet states;
  OM::Bank scratch;
  // The list is mixed on purpose, with the program between the waves and a text file among them.
  // An unknown file is passed over as long as something else in the list can be loaded.
  states = OM::Ui::loadFiles(editor(), {url("two.wav"), url("Q.omprog"), url("notes.txt"), url("one.wav")}, {},
                             scratch, nullptr);
  EXPECT_TRUE(states.contains(State::ProgramList));
  EXPECT_TRUE(states.contains(State::WaveList));
  // All is kept for a bank that replaces everything. A merge reports only the lists it adds to.
  EXPECT_FALSE(states.contains(State::All));
  ASSERT_EQ(scratch.programs.size(), 1u);
  EXPECT_TRUE(editor().bank().programs.empty()) << "loadFiles installs nothing";

  OM::Ui::importFiles(editor(), {url("two.wav"), url("Q.omprog"), url("notes.txt"), url("one.wav")}, {}, nullptr,
                      [&](OM::Bank& b) { loaded.push_back(std::to_string(b.programs.size()) + " programs"); });
  // The callback ran once and was handed a bank that held the imported program.
  EXPECT_EQ(loaded, (std::vector<std::string>{"1 programs"}));
  // The program (and the waves it plays) first, then the waves in the order given.
  EXPECT_EQ(waveNames(), (std::vector<std::string>{"kick", "snare", "two", "one"}));
  ASSERT_EQ(editor().bank().programs.size(), 1u);
  EXPECT_TRUE(ui->questions.empty());
  EXPECT_EQ(editor().undoQueue().position(), steps + 1);
  // One undo removes the program together with all four waves, which shows that nothing was
  // committed on its own.
  editor().undo();
  EXPECT_TRUE(editor().bank().waves.empty());
  EXPECT_TRUE(editor().bank().programs.empty());
}

TEST_F(FileImport, AFilterSkipsOtherKindsAndNothingKnownIsRefused) {
  OM::Ui::importFiles(editor(), {url("Q.omprog"), url("one.wav")}, OM::Loader::KindFilter{{OM::Bank::Item::Wave}, true},
                      nullptr);
  // The filtered program brings in none of its waves either, so kick and snare are absent.
  EXPECT_EQ(waveNames(), (std::vector<std::string>{"one"}));
  EXPECT_TRUE(editor().bank().programs.empty());

  const std::size_t steps = editor().undoQueue().position();
  // Three ways to end up with nothing to load: an unknown kind, an empty list, and a known kind
  // that the filter rejects. All give the same error.
  for (const std::vector<KVLib::URL>& urls :
       {std::vector<KVLib::URL>{url("notes.txt")}, std::vector<KVLib::URL>{}, std::vector<KVLib::URL>{url("Q.omprog")}}) {
    try {
      OM::Ui::importFiles(editor(), urls, OM::Loader::KindFilter{{OM::Bank::Item::Wave}, true}, nullptr);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unhandled file type");
    }
    EXPECT_FALSE(editor().isEditing()) << "the edit closed";
  }
  EXPECT_EQ(waveNames(), (std::vector<std::string>{"one"}));
  // The edit was opened before the error, but since it changed nothing, closing it added no step.
  EXPECT_EQ(editor().undoQueue().position(), steps);
}

TEST_F(FileImport, ABankReplacesEverythingOnlyWhenTheUserAgrees) {
  OM::Ui::importFiles(editor(), {url("one.wav")}, {}, nullptr);
  ASSERT_EQ(waveNames(), (std::vector<std::string>{"one"}));

  answerReplace(false);
  bool done = false;
  // Refusing drops the whole import, including two.wav, which on its own would have needed no
  // question. The callback is not called either.
  OM::Ui::importFiles(editor(), {url("two.wav"), url("Whole.ombank")}, {}, nullptr, [&](OM::Bank&) { done = true; });
  ASSERT_EQ(ui->questions.size(), 1u);
  EXPECT_EQ(ui->questions[0].title, "Replace content?");
  EXPECT_EQ(ui->questions[0].text, "Load bank? This will replace all sampler content.");
  EXPECT_FALSE(done);
  EXPECT_EQ(waveNames(), (std::vector<std::string>{"one"})) << "not even the waves load";
  EXPECT_NE(editor().bank().name(), "Whole");

  answerReplace(true);
  OM::Ui::importFiles(editor(), {url("two.wav"), url("Whole.ombank")}, {}, nullptr, [&](OM::Bank&) { done = true; });
  // The count runs on from the refused import: one question there and one here.
  EXPECT_EQ(ui->questions.size(), 2u) << "asked once";
  EXPECT_TRUE(done);
  EXPECT_EQ(editor().bank().name(), "Whole");
  // The wave "one" went with the old content. The bank is loaded first and two.wav is added to it,
  // although the list names the wave first.
  EXPECT_EQ(waveNames(), (std::vector<std::string>{"kick", "snare", "two"}));
  EXPECT_EQ(editor().undoQueue().size(), 0u) << "a replaced bank clears the history";
  EXPECT_FALSE(editor().bank().isModified());
}

} // namespace

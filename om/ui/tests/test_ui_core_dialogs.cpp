// The editor's answers to the loader and the saver: reuse of loaded items by setting, run mode
// and answer; overwriting by answer per kind of question, else a save dialog; missing files
// found once per run, the failure question and its abort. Questions and file choices go to
// scripted window services.
#include "editortest.h"

#include <om/ui/core/dialogs.h>
#include <om/ui/core/windowservices.h>

#include <om/io/process.h>

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::FindMissingDialog;
using OM::Ui::LoadFilterDialog;
using OM::Ui::SaveFilterDialog;
using OM::Ui::WindowServices;
using Existing = OM::SettingsBase::LoadExisting;
using Item = OM::Bank::Item;
using What = OM::SaveFilter::What;

namespace {

// ToAll and NoToAll are plain button indexes for the load and overwrite questions. The failure
// question in the last test uses the bare numbers instead, where 1 goes on and 0 aborts.
constexpr int Yes = WindowServices::Answer::yes, No = WindowServices::Answer::no, ToAll = 0, NoToAll = 1;

// Answers questions and file choices from scripts; an empty script closes the dialog.
struct Scripted : WindowServices {
  Answer ask(const Question& q) override {
    // The question is recorded before the reply is chosen, so asked counts every question,
    // including those that find the script empty.
    asked.push_back(q);
    if (answers.empty()) return {};
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<std::vector<std::string>> chooseFiles(const FileRequest& r) override {
    requests.push_back(r);
    // The dialog's playback lives only while the dialog runs.
    positions.push_back(r.playback ? r.playback->position() : -2.0);
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
  }
  // Replies are taken from the front, so a test queues them in the order the questions will come.
  // A reply that is not used stays queued and answers the next question.
  std::deque<Answer> answers;
  std::vector<Question> asked;
  // A queued nullopt cancels the file dialog just as an empty queue does. The inner vector may
  // hold several paths, as if the user had picked more than one file.
  std::deque<std::optional<std::vector<std::string>>> files;
  std::vector<FileRequest> requests;
  // One entry per file request. -2.0 marks a request that carried no playback, while -1.0 is what
  // a playback reports that auditions nothing, so the two cases stay apart.
  std::vector<double> positions;
};

class Dialogs : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    // The raw pointer is taken before the unique_ptr is moved into the shared state. From then on
    // ui only observes the object, and the fixture must not delete it.
    auto owned = std::make_unique<Scripted>();
    ui = owned.get();
    shared().setWindowServices(std::move(owned));
    program("P");
    // The performance names P, so that program is made first. Installing the bank is what lets
    // programUrl() and the lookups below find loaded items.
    install(build.bank({{"Perf", {{0, "P"}}}}));
  }
  // The wave must have been built already, because the entry is dereferenced at once.
  KVLib::URL url(const std::string& wave) { return build.waves[wave]->url(); }
  KVLib::URL programUrl() { return plugin->bank().programs.at(0)->url(); }
  // No button means the dialog was closed. The tick is passed separately, so a test can combine a
  // closed dialog with a ticked box.
  static WindowServices::Answer answer(std::optional<int> button, bool checked = false) { return {button, checked}; }

  Scripted* ui = nullptr;
};

// Each row shows who decides. A setting other than Ask wins over the mode ("setting No" reuses
// although the mode is Yes), then a mode other than Ask, and only when both are Ask does the user
// get a question. A ticked box writes the answer into the setting, but closing the dialog writes
// nothing and counts as No.
TEST_F(Dialogs, AnItemAlreadyLoadedIsReusedByTheSettingTheModeOrTheAnswer) {
  struct Case {
    const char* what;
    Existing setting;
    Existing mode;
    std::optional<WindowServices::Answer> reply;  // none: no question expected
    bool reused;
    Existing settingAfter;
  };
  const Case cases[] = {
      {"setting No", Existing::No, Existing::Yes, std::nullopt, true, Existing::No},
      {"mode No", Existing::Ask, Existing::No, std::nullopt, true, Existing::Ask},
      {"setting Yes", Existing::Yes, Existing::Ask, std::nullopt, false, Existing::Yes},
      {"mode Yes", Existing::Ask, Existing::Yes, std::nullopt, false, Existing::Ask},
      {"Yes", Existing::Ask, Existing::Ask, answer(Yes), false, Existing::Ask},
      {"No", Existing::Ask, Existing::Ask, answer(No), true, Existing::Ask},
      {"No, not again", Existing::Ask, Existing::Ask, answer(No, true), true, Existing::No},
      {"Yes, not again", Existing::Ask, Existing::Ask, answer(Yes, true), false, Existing::Yes},
      {"closed", Existing::Ask, Existing::Ask, answer(std::nullopt, true), true, Existing::Ask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for every row, since a ticked reply in an earlier row has changed it.
    editor().settings().loadExistingWaves = c.setting;
    ui->asked.clear();
    if (c.reply) ui->answers.push_back(*c.reply);
    // The row gets a dialog of its own because a dialog keeps its mode for a whole run, and a
    // shared one could carry an answer into the next row.
    LoadFilterDialog dialog(editor(), c.mode);
    const OM::LoadResult r = dialog.lookup(Item::Wave, url("kick"));
    // Alternative 0 of the result means that the item is to be loaded. Any other alternative
    // carries the loaded object to use in its place.
    EXPECT_EQ(r.index() != 0, c.reused);
    if (c.reused) {
      // Compares addresses: reuse must hand back the very wave in the bank, not an equal copy.
      EXPECT_EQ(std::get<KVLib::Ref<OM::Wave>>(r).get(), build.waves["kick"].get());
    }
    EXPECT_EQ(ui->asked.size(), c.reply ? 1u : 0u);
    EXPECT_EQ(editor().settings().loadExistingWaves, c.settingAfter);
  }
  // The list is emptied at the start of each row, so what is left here is the question of the last
  // row, "closed".
  ASSERT_FALSE(ui->asked.empty());
  EXPECT_EQ(ui->asked.back().title, "Item already loaded");
  EXPECT_EQ(ui->asked.back().text, url("kick").text() +
                                       " is already loaded. Really load new version? (this can cause problems when saving)");
}

TEST_F(Dialogs, ToAllAnswersHoldForEveryKindOfTheRun) {
  // With Yes or No here the setting would decide for the program on its own, and the answer given
  // for the wave would not be seen to carry over.
  editor().settings().loadExistingPrograms = Existing::Ask;
  {
    LoadFilterDialog dialog(editor());
    // One reply serves three lookups. A second question would find the script empty and count as
    // closed, which reuses the item, so the checks for index 0 would fail as well as the count.
    ui->answers.push_back(answer(ToAll));
    EXPECT_EQ(dialog.lookup(Item::Wave, url("kick")).index(), 0u);
    EXPECT_EQ(dialog.lookup(Item::Wave, url("snare")).index(), 0u);
    EXPECT_EQ(dialog.lookup(Item::Program, programUrl()).index(), 0u) << "loaded again, unasked";
    EXPECT_EQ(ui->asked.size(), 1u);
    // The to-all answer is kept as the mode of the run, from where it covers waves and programs
    // alike.
    EXPECT_EQ(dialog.mode(), Existing::Yes);
  }
  ui->asked.clear();
  {
    LoadFilterDialog dialog(editor());
    // The same in the other direction, this time starting with a program, so that the carry-over
    // does not depend on which kind is asked about first.
    ui->answers.push_back(answer(NoToAll));
    EXPECT_NE(dialog.lookup(Item::Program, programUrl()).index(), 0u);
    EXPECT_NE(dialog.lookup(Item::Wave, url("kick")).index(), 0u);
    EXPECT_EQ(ui->asked.size(), 1u);
  }
  // A bank is never offered for reuse; an item not in the bank goes to the next filter.
  ui->asked.clear();
  LoadFilterDialog dialog(editor());
  EXPECT_EQ(dialog.lookup(Item::Bank, programUrl()).index(), 0u);
  EXPECT_EQ(dialog.lookup(Item::Wave, KVLib::URL::fromPath(path("elsewhere.wav"))).index(), 0u);
  EXPECT_TRUE(ui->asked.empty());
  // A kind outside the enumeration is refused with an exception instead of being reported as not
  // loaded.
  EXPECT_THROW(dialog.lookup(Item(9), url("kick")), std::invalid_argument);
}

TEST_F(Dialogs, OverwritingIsAnsweredPerKindOfQuestion) {
  const std::string file = path("sub/out.omp");
  SaveFilterDialog dialog(editor());
  ui->answers.push_back(answer(ToAll));
  // The pair says whether to write and to which path. An agreed overwrite returns the path it was
  // asked about.
  EXPECT_EQ(dialog.overwrite(file, What::Exists), std::make_pair(true, file));
  EXPECT_EQ(ui->asked.back().text, file + " already exists . Do you want to overwrite it?");
  EXPECT_EQ(dialog.overwrite(file, What::Exists), std::make_pair(true, file)) << "to all";
  EXPECT_EQ(ui->asked.size(), 1u);

  // The other kind still asks; No offers a save dialog beside the file.
  ui->answers.push_back(answer(No));
  ui->files.push_back(std::vector<std::string>{path("a.omp"), path("b.omp")});
  // Two files were picked in the save dialog, and the last of them, b.omp, becomes the target.
  EXPECT_EQ(dialog.overwrite(file, What::ModifiedOnDisk), std::make_pair(true, path("b.omp")));
  EXPECT_EQ(ui->asked.back().text, file + " modified on disk . Do you want to overwrite it?");
  ASSERT_EQ(ui->requests.size(), 1u);
  EXPECT_EQ(ui->requests[0].title, "Save As");
  EXPECT_EQ(ui->requests[0].mode, WindowServices::Save);
  EXPECT_EQ(ui->requests[0].folder, path("sub"));
  EXPECT_EQ(ui->requests[0].fileName, "out.omp");

  // No to all: this item still gets its save dialog, later ones are skipped unasked.
  ui->answers.push_back(answer(NoToAll));
  // No file is scripted this time, so the save dialog is cancelled, which gives false with an
  // empty path.
  EXPECT_EQ(dialog.overwrite(file, What::ModifiedOnDisk), std::make_pair(false, std::string()));
  EXPECT_EQ(ui->requests.size(), 2u);
  EXPECT_EQ(dialog.overwrite(file, What::ModifiedOnDisk), std::make_pair(false, std::string()));
  // The three questions are one for Exists and two for ModifiedOnDisk. The two requests belong to
  // No and to the first No to all, and the last call added neither.
  EXPECT_EQ(ui->asked.size(), 3u);
  EXPECT_EQ(ui->requests.size(), 2u);
}

TEST_F(Dialogs, AMissingFileIsAskedForOncePerRun) {
  FindMissingDialog dialog(editor());
  const KVLib::URL missing = KVLib::URL::fromPath(path("gone/kick.wav"));
  // Only one choice is scripted for two identical searches. The second must therefore come from
  // the dialog's memory, since a new request would be cancelled and yield nothing.
  ui->files.push_back(std::vector<std::string>{path("found.wav")});
  const auto base = std::optional<KVLib::URL>(KVLib::URL::fromPath(path("")));
  EXPECT_EQ(dialog.find(base, std::nullopt, missing), KVLib::URL::fromPath(path("found.wav")));
  EXPECT_EQ(dialog.find(base, std::nullopt, missing), KVLib::URL::fromPath(path("found.wav")));
  ASSERT_EQ(ui->requests.size(), 1u);
  const auto& r = ui->requests[0];
  EXPECT_EQ(r.title, "Cannot locate file: " + path("gone/kick.wav"));
  EXPECT_EQ(r.fileName, "kick.wav");
  EXPECT_EQ(r.controls, std::uint32_t(WindowServices::Search | WindowServices::AutoPlay)) << "a wave plays";
  EXPECT_EQ(ui->positions, std::vector<double>{-1.0}) << "a playback, auditioning nothing";
  // A document the library does not know the file of: the user is asked.
  ui->files.push_back(std::vector<std::string>{path("kept.wav")});
  EXPECT_EQ(dialog.find(base, KVLib::URL::fromPath(path("doc.omp")), KVLib::URL::fromPath(path("lost.wav"))),
            KVLib::URL::fromPath(path("kept.wav")));
  ASSERT_EQ(ui->requests.size(), 2u);
  // Cancelled: none, and the next file is asked for again.
  EXPECT_EQ(dialog.find(base, std::nullopt, KVLib::URL::fromPath(path("other.wav"))), std::nullopt);
  EXPECT_EQ(ui->requests.size(), 3u);
}

TEST_F(Dialogs, TheFailureQuestionGoesOnAbortsOrStopsAsking) {
  const KVLib::URL url = KVLib::URL::fromPath(path("bad.wav"));
  // failIgnore takes its text from the exception being handled, so it has to be called inside the
  // catch block. Called outside one, as further down, it reports "Unknown problem". AbortProcess
  // leaves through the handler to the caller.
  auto failing = [&](FindMissingDialog& d) {
    try {
      throw std::runtime_error("Damaged file");
    } catch (...) {
      return d.failIgnore(url);
    }
  };
  {
    FindMissingDialog dialog(editor());
    ui->answers.push_back(answer(1));
    EXPECT_TRUE(failing(dialog));
    EXPECT_EQ(ui->asked.back().title, url.text());
    EXPECT_EQ(ui->asked.back().text, "Error: Damaged file");
    ui->answers.push_back(answer(0));
    EXPECT_THROW(failing(dialog), OM::AbortProcess);
    // Once aborted, the dialog keeps answering false. A caller that tries again gets neither a
    // question nor a second exception.
    EXPECT_FALSE(dialog.failIgnore(url)) << "after the abort, unasked";
    EXPECT_EQ(ui->asked.size(), 2u);
  }
  ui->asked.clear();
  FindMissingDialog dialog(editor());
  // Unlike the load question, where closing discards the tick, here the tick counts even when the
  // dialog is closed.
  ui->answers.push_back(answer(std::nullopt, true));
  EXPECT_TRUE(dialog.failIgnore(url));
  EXPECT_EQ(ui->asked.back().text, "Error: Unknown problem");
  EXPECT_TRUE(dialog.ignoringAll()) << "ticked, even closed";
  EXPECT_TRUE(dialog.failIgnore(url));
  // While everything is ignored a missing file is given up at once, without a file dialog, which
  // is why requests stays empty.
  EXPECT_EQ(dialog.find(std::nullopt, std::nullopt, url), std::nullopt);
  EXPECT_EQ(ui->asked.size(), 1u);
  EXPECT_TRUE(ui->requests.empty());
}

} // namespace

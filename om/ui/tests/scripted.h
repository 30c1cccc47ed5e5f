// Window services that answer from queues, for the commands' tests: each question and each file
// request takes the next queued answer (none left: closed or cancelled) and is recorded; and the
// fixture that installs them.
#pragma once

#include "editortest.h"

#include <om/ui/core/windowservices.h>

#include <deque>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace EditorTest {

struct Scripted : OM::Ui::WindowServices {
  struct FileAnswer {
    std::optional<std::vector<std::string>> paths;
    // The check boxes' states the user leaves.
    std::optional<bool> preview, copyContent;
    // Selections the user makes while the dialog is open.
    std::vector<std::string> selections;
  };
  struct Seen {
    std::string title, folder, fileName, filter;
    std::vector<std::string> types;
    std::uint32_t controls = 0;
    std::int32_t mode = 0;
    bool multiple = false;
    std::optional<bool> previewAtOpen, copyContentAtOpen;
    bool playback = false;
  };

  Answer ask(const Question& q) override {
    questions.push_back(q);
    if (answers.empty()) return {};
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<std::vector<std::string>> chooseFiles(const FileRequest& r) override {
    Seen s{r.title, r.folder, r.fileName, r.filter ? r.filter->name : std::string(), {}, r.controls, r.mode,
           r.multiple, {}, {}, r.playback != nullptr};
    if (r.types)
      for (const auto& t : r.types->types) s.types.push_back(t.get().name);
    if (r.previewState) s.previewAtOpen = *r.previewState;
    if (r.copyContentState) s.copyContentAtOpen = *r.copyContentState;
    requests.push_back(s);
    if (files.empty()) return std::nullopt;
    FileAnswer a = files.front();
    files.pop_front();
    if (a.preview && r.previewState) *r.previewState = *a.preview;
    if (a.copyContent && r.copyContentState) *r.copyContentState = *a.copyContent;
    if (r.playback)
      for (const std::string& p : a.selections) r.playback->selectionChanged(p);
    if (onChoose) onChoose(r);
    return a.paths;
  }

  // With showProgress, progress screens open; each records its labels and reports Abort at the
  // first pump after abortProgress is set.
  struct Screen : ProgressScreen {
    explicit Screen(Scripted& owner) : owner(owner) {}
    ~Screen() override { ++owner.screensClosed; }
    void setLabel(const std::string& text) override {
      owner.progressLabels.push_back(text);
      if (owner.onProgressLabel) owner.onProgressLabel(text);
    }
    void setTitle(const std::string& title) override { owner.progressTitles.push_back(title); }
    int pump() override { return owner.abortProgress ? 2 : 0; }
    Scripted& owner;
  };
  std::unique_ptr<ProgressScreen> progressScreen(const std::string& title, std::uint64_t) override {
    if (!showProgress) return nullptr;
    progressTitles.push_back(title);
    return std::make_unique<Screen>(*this);
  }

  bool showProgress = false;
  bool abortProgress = false;
  std::vector<std::string> progressTitles, progressLabels;
  int screensClosed = 0;
  std::function<void(const std::string&)> onProgressLabel;

  std::deque<Answer> answers;
  std::deque<FileAnswer> files;
  std::vector<Question> questions;
  std::vector<Seen> requests;
  std::function<void(const FileRequest&)> onChoose;
};

// A plug-in whose editor asks the services instead of a window; Base may add a suite's set-up.
template <class Services = Scripted, class Base = Fixture>
class ScriptedFixture : public Base {
protected:
  using Fixture::make;
  using Fixture::shared;
  void SetUp() override {
    Base::SetUp();
    make();
    auto owned = std::make_unique<Services>();
    ui = owned.get();
    shared().setWindowServices(std::move(owned));
  }
  void TearDown() override {
    shared().setWindowServices(nullptr);
    Base::TearDown();
  }
  Services* ui = nullptr;
};

} // namespace EditorTest

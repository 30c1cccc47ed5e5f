// The editor's answers to the loader's and saver's questions: whether an item the bank holds
// already is loaded again (LoadFilterDialog), whether an existing or changed file is overwritten
// (SaveFilterDialog), and where a missing file is or whether a failed one is left out
// (FindMissingDialog). Each decides by the settings and the answers given earlier in its run,
// and asks through the window's services otherwise. The load and save filters also pass the
// progress on to a Process. One object per command run, on the editor's thread.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/process.h>
#include <om/ui/core/windowservices.h>

#include <om/io/loadfilter.h>
#include <om/settings/settings.h>

#include <kvui/transfer/filetypes.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace OM::Ui {

// The file-type groups of the dialogs: every sample format the parsers read, and every type the
// editor loads (waves, wave matrices, programs, performances, banks, with the import formats'
// types of each kind); built once.
const KVUi::FilterGroup& waveFileTypes();
const KVUi::FilterGroup& loadableFileTypes();

class LoadFilterDialog : public LoadFilter {
public:
  using LoadExisting = SettingsBase::LoadExisting;

  // A process of its own ("Loading content"), or one shared with another filter.
  LoadFilterDialog(const Editor& editor, LoadExisting mode = LoadExisting::Ask, LoadFilter* next = nullptr);
  LoadFilterDialog(const Editor& editor, std::shared_ptr<Process> process, LoadExisting mode, LoadFilter* next);

  // Banks are always read; an item of the current bank is reused, or not, by the setting of
  // its kind, the run's mode, or the user's answer. std::invalid_argument "mode" for another kind.
  LoadResult lookup(Bank::Item kind, const KVLib::URL& url) override;
  void progress(const Message& message) override { m_process->progress(message); }

  LoadExisting mode() const noexcept { return m_mode; }
  Process& process() const noexcept { return *m_process; }
  const std::shared_ptr<Process>& sharedProcess() const noexcept { return m_process; }

private:
  bool keep(LoadExisting& setting, const KVLib::URL& url);

  Editor m_editor;
  std::shared_ptr<Process> m_process;
  LoadExisting m_mode;
  LoadFilter* m_next;
};

class SaveFilterDialog : public SaveFilter {
public:
  // 0 ask, 1 overwrite, 2 keep the file.
  enum Answer : int { Ask = 0, Overwrite = 1, Skip = 2 };

  explicit SaveFilterDialog(const Editor& editor, Answer answer = Ask);
  SaveFilterDialog(const Editor& editor, std::shared_ptr<Process> process, Answer answer);

  // Each kind of question keeps its own "to all" answer; a file not overwritten is offered a
  // save dialog, unless its kind was answered "No to all" before.
  std::pair<bool, std::string> overwrite(const std::string& path, What what) override;
  void progress(const Message& message) override { m_process->progress(message); }

private:
  Editor m_editor;
  std::shared_ptr<Process> m_process;
  std::map<What, Answer> m_answers;
};

class FindMissingDialog : public FindMissing {
public:
  explicit FindMissingDialog(const Editor& editor) : m_editor(editor) {}

  // A file chosen earlier in the run, the library's answer for the document, else an open
  // dialog; nothing after "Don't prompt for any more files". Never throws.
  std::optional<KVLib::URL> find(const std::optional<KVLib::URL>& base, const std::optional<KVLib::URL>& document,
                                 const KVLib::URL& file) override;
  // Asks whether to go on without the failed item (called while its error is handled);
  // OM::AbortProcess after "Abort".
  bool failIgnore(const KVLib::URL& url) override;

  bool ignoringAll() const noexcept { return m_ignoreAll; }

private:
  Editor m_editor;
  bool m_ignoreAll = false;
  bool m_aborted = false;
  std::unordered_map<std::string, std::string> m_resolved;
};

// Lets a file dialog audition the selected sample through the editor's preview.
class PlaybackCallbacks : public FilePlayback {
public:
  explicit PlaybackCallbacks(const Editor& editor) : m_editor(editor) {}
  std::int32_t play(const std::string& path) override;
  void stop() override;
  // The previewer's position over the wave's length; -1 while nothing is auditioned.
  double position() override;

private:
  Editor m_editor;
};

} // namespace OM::Ui

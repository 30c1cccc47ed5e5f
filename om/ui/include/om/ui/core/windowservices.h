// What the editor needs of its window while it works: questions to the user (task dialogs and
// file choices), the progress screen of long loads and saves, and the wait cursor. The window
// part of the editor installs the real ones; without a window nothing is asked: questions close
// unanswered, file choices are cancelled, no screen opens and no cursor changes.
#pragma once

#include <kvui/transfer/filetypes.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OM {
struct AutoMapperOptions;
struct MatrixGenOptions;
}

namespace OM::Ui {

// Lets a file dialog audition the selected file.
class FilePlayback {
public:
  virtual ~FilePlayback() = default;
  // The dialog's selection moved to the path.
  virtual void selectionChanged(const std::string& path) { (void)path; }
  // A handle; -1: nothing plays.
  virtual std::int32_t play(const std::string& path) = 0;
  virtual void stop() = 0;
  // 0 to 1 while playing; negative when nothing plays.
  virtual double position() = 0;
};

class WindowServices {
public:
  enum class Icon : int { none = 0, shield = 1, information = 2, warning = 3, error = 4 };

  // A task dialog: Yes and No when asked for, then the custom buttons, and a check box.
  struct Question {
    std::string title;
    std::string text;
    Icon icon = Icon::none;
    bool yesNo = false;
    std::vector<std::string> buttons;
    std::optional<std::string> checkBox;
  };
  struct Answer {
    static constexpr int yes = -1, no = -2;
    // yes, no, or the index of a custom button; none when the dialog was closed.
    std::optional<int> button;
    bool checked = false;
  };

  enum Mode : std::int32_t { Open = 0, Save = 1, Folder = 2 };
  enum Controls : std::uint32_t { AutoPlay = 0x1, Preview = 0x2, CopyContent = 0x4, Search = 0x8 };
  struct FileRequest {
    std::string title;
    std::string folder;
    std::string fileName;
    const KVUi::FileTypes* filter = nullptr;
    std::uint32_t controls = 0;
    std::int32_t mode = Open;
    FilePlayback* playback = nullptr;
    // The types offered, in order (filter is the preselected one); none: filter alone.
    const KVUi::FilterGroup* types = nullptr;
    bool multiple = false;
    // The "Preview" and "Copy Content" check boxes' states: read when the dialog opens, kept in
    // step while it is open (none: not shown).
    bool* previewState = nullptr;
    bool* copyContentState = nullptr;
  };

  // A small window that shows the item being worked on and offers an Abort button.
  class ProgressScreen {
  public:
    // Closes the window.
    virtual ~ProgressScreen() = default;
    virtual void setLabel(const std::string& text) = 0;
    virtual void setTitle(const std::string& title) = 0;
    // Runs the window's pending messages without waiting: 0 while it goes on; another value
    // once Abort was pressed or the window was closed.
    virtual int pump() = 0;
  };

  virtual ~WindowServices() = default;
  virtual Answer ask(const Question& question) { (void)question; return {}; }
  // The chosen paths; none when cancelled.
  virtual std::optional<std::vector<std::string>> chooseFiles(const FileRequest& request) {
    (void)request;
    return std::nullopt;
  }
  // None: no window to show it in.
  virtual std::unique_ptr<ProgressScreen> progressScreen(const std::string& title, std::uint64_t intervalMs) {
    (void)title, (void)intervalMs;
    return nullptr;
  }
  // The token dialog: the example name cut into tokens, an action chosen for each position and
  // the other options, edited in place; whether the user confirmed. None: cancelled.
  virtual bool editTokens(AutoMapperOptions& options, const std::string& example) {
    (void)options, (void)example;
    return false;
  }
  // The same for the matrix generator's options.
  virtual bool editMatrixTokens(MatrixGenOptions& options, const std::string& example) {
    (void)options, (void)example;
    return false;
  }
  // 0 arrow, 1 wait; on the open editor window.
  virtual void setCursor(int shape) { (void)shape; }
};

} // namespace OM::Ui

// FileSelector: the open, save and folder dialog of the editor, a dialog of ours over the local
// file system: a folder bar, a table of the folder's entries (name, size, date), the type list
// ("All Supported Types" first when there are several), the file-name field and the extra
// controls ("Auto Play" and "Play", "Preview", "Copy Content", "Search ..."). While it is open it
// reports the selected file to callbacks, so the editor can preview samples; "Play" turns into a
// progress bar of eight characters. Open needs existing files; save asks before replacing a file
// and adds the default type's extension. UI thread only.
#pragma once

#include <kvui/transfer/filetypes.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KVUi {

class FileSelectCallbacks;
class Frame;

class FileSelector {
public:
  using FilterGroup = KVUi::FilterGroup;

  enum Controls : std::uint32_t { AutoPlay = 0x1, Preview = 0x2, CopyContent = 0x4, Search = 0x8 };
  enum Mode : std::int32_t { Open = 0, Save = 1, Folder = 2 };
  // Ids of the extra controls.
  static constexpr int autoPlayId = 9924, previewId = 9925, playId = 9926, copyContentId = 9928, searchId = 9929;
  // The search: idle, going back to search again, entering results, showing results.
  enum SearchState : int { SearchIdle = 0, SearchAgain = 1, SearchEntering = 2, SearchShowing = 3 };

  struct Options {
    explicit Options(std::int32_t mode = Open) : mode(mode) {}
    std::string title;
    std::string folder;
    std::string fileName;
    const FileTypes* defaultType = nullptr;
    std::uint32_t extraControls = 0;
    bool multipleSelection = false;
    bool autoPlay = false;
    bool preview = false;
    bool copyContent = false;
    std::vector<std::string> results;
    std::vector<std::reference_wrapper<const FileTypes>> types;
    std::int32_t mode;
    // The window the dialog belongs to: it is centred over it and stays above it (transient for
    // its top-level). None: the frame whose input is being served.
    Frame* owner = nullptr;
  };

  // The type list: (name, "*.a;*.b"), with "All Supported Types" first for two or more types.
  static std::vector<std::pair<std::string, std::string>> typeEntries(const Options& o);
  // The default type's one-based entry, counting the combined entry; none when it is not listed.
  static std::optional<std::size_t> defaultEntry(const Options& o);
  // folder, or the nearest existing folder above it; empty when none.
  static std::string startFolder(const std::string& folder);
  // Eight "-" with ">" at min(floor(7 x), 7).
  static std::string progressLabel(double x);

  // Runs the dialog modally; true when the user confirmed (the paths are appended to the
  // results). A dialog that cannot be shown counts as cancelled: done(false), false.
  static bool run(Options& options, FileSelectCallbacks* callbacks);
  // Stands in for the dialog while set (tests of the code that asks): run hands it the options
  // and callbacks and shows no window; the paths it answers are appended to the results and
  // count as confirmed, none as cancelled. Cleared with an empty function.
  using Answer = std::function<std::optional<std::vector<std::string>>(Options&, FileSelectCallbacks*)>;
  static void setScriptedAnswer(Answer answer);
  // The frame of the dialog that runs now, or null.
  static Frame* openDialog() noexcept;
};

class FileSelectCallbacks {
public:
  virtual ~FileSelectCallbacks() = default;
  virtual void selected(FileSelector::Options& o, const std::string& path) { (void)o, (void)path; }
  // A handle; -1: nothing plays.
  virtual std::int32_t play(FileSelector::Options& o, const std::string& path) { (void)o, (void)path; return -1; }
  virtual void stop(FileSelector::Options& o, std::int32_t handle) { (void)o, (void)handle; }
  // 0 to 1; negative once playback ended.
  virtual double progress(FileSelector::Options& o, std::int32_t handle) { (void)o, (void)handle; return 0.0; }
  virtual void done(FileSelector::Options& o, bool accepted) { (void)o, (void)accepted; }
};

} // namespace KVUi

// The editor's file browser: the generic browser with the product's places, file-type filters,
// icons and commands. Places: the file system's root, the home folder and the user's XDG folders
// that exist, the sample library, then the user's bookmarks (kept in step with the settings).
// Opening a container file a format reads as a folder enters it, any other file loads into the
// editor. A right click on a selection offers "Batch convert", "Scan to library", "Tag/untag
// categories", "Remove from library" and "Open container". Below the browser the preview strip:
// toggles for playing the selection, auto-play and preview loading, the overview of the selected
// wave (press to play from there) and the preview volume.
// UI thread only.
#pragma once

#include <om/ui/core/editor.h>
#include <om/model/bank.h>
#include <om/ui/widgets/wavedrawer.h>

#include <kvplug/uix/filebrowser.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/menu.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OM::Ui {

class FilePanel : public KVPlug::Uix::FileBrowser {
public:
  using Items = std::vector<KVLib::VFS::ItemRef>;

  // The places: the fixed roots, then the settings' places.
  class Model : public KVUi::ListModelAdaptor<KVLib::VFS::ItemRef> {
  public:
    explicit Model(Editor& editor);
    const Items& roots() const noexcept { return m_roots; }
    // The settings' places again after they changed.
    void refresh();

  private:
    Editor m_editor;
    Items m_roots;
  };

  static constexpr int panelId = 0x46494C45;  // 'FILE'

  explicit FilePanel(Editor& editor);
  ~FilePanel() override;

  // Whether the filter shows the item: local files by their name, others (library entries,
  // items inside containers) by the kind of file they stand for.
  bool accepts(const KVLib::VFS::ItemRef& item, const KVUi::FilterGroup& filter) const;
  // The extension whose icon stands for a virtual item of a loadable kind; none otherwise.
  static std::optional<std::string> iconExtension(const KVLib::VFS::ItemRef& item);
  // The commands of the right-click menu for these items, enabled as they apply.
  KVUi::Menu::Items contextItems(const Items& selected);
  const std::shared_ptr<Model>& places() const noexcept { return m_places; }
  // The overview of the selected wave below the browser.
  WaveDrawer& overview() const noexcept { return *m_overview; }

  KVUi::Size computePreferredSize() override;
  void applyStyle(const KVUi::Style& style) override;

  // The fixed places under this home folder and XDG configuration: "/", the home folder, then
  // the user folders of user-dirs.dirs that exist, in the file's order (the home folder itself
  // and duplicates left out).
  static Items homePlaces(const std::string& home, const std::string& configHome);
  // "All Files": the one pattern "*".
  static const KVUi::FilterGroup& allFilesFilter();

private:
  FilePanel(Editor& editor, std::shared_ptr<Model> places);
  void openFile(const KVLib::VFS::ItemRef& item);
  void buildPreviewStrip();
  void selected(const KVLib::VFS::ItemRef& item);
  void waveLoaded(const LoadResult& loaded, const KVLib::URL& url);

  Editor m_editor;
  std::shared_ptr<Model> m_places;
  std::vector<KVUi::Event::Registration> m_registrations;
  std::vector<KVLib::NotificationBinder::Handle> m_handles;
  WaveDrawer* m_overview = nullptr;
  // Peaks built after the panel went are not shown.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace OM::Ui

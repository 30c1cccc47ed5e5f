// The editor host with skins: where ".skin" files live, which is current, the list found on
// disk, loading and falling back (the default skin from the folders, then the one built into the
// module, then the look's own), reloading a file that changed, and for skin authors, with
// KVUI_SKINS_DEBUG on, shortcuts to reload, inspect and dump. UI thread only.
#pragma once

#include <kvplug/uix/editorui.h>

#include <kvlib/core/refcount.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/paths.h>
#include <kvlib/url/url.h>
#include <kvui/models/event.h>

#include <optional>
#include <string>
#include <vector>

namespace KVUi {
class Frame;
class Skin;
} // namespace KVUi

namespace KVPlug::Uix {

class SkinnedUi : public PluginEditorUi {
public:
  ~SkinnedUi() override;

  // The names the last scan found: the default name first, then every ".skin" file of the
  // folders (last folder first, each folder's sub-folders after its own files).
  std::vector<std::string> skins;

  void setSkinName(const std::string& name);
  const std::string& skinName() const noexcept { return m_skinName; }
  const std::string& defaultSkinName() const noexcept { return m_defaultSkinName; }
  const KVLib::FS::Paths& skinFolders() const noexcept { return m_folders; }
  bool searchesFolders() const noexcept { return m_searchFolders; }
  const KVLib::Ref<KVUi::Skin>& loadedSkin() const noexcept { return m_skin; }
  // A file of that name, else its last element in the skin folders (when searching them), else
  // the module resource of the name.
  KVLib::URL resolveSkin(const std::string& name) const;
  // The inspector frame open now, or null.
  KVUi::Frame* debugger() const noexcept { return m_debugger.get(); }

  virtual void scanSkins();
  // applySkin to the editor's frame, then the host resized to the preferred size.
  virtual void reloadSkin(bool force);
  // Loads when nothing is loaded, when forced or when the file changed, and sets the skin on the
  // frame; a skin that fails is reported and the default, then the built-in look takes over.
  virtual void applySkin(KVUi::Frame* frame, bool force);
  // The styles applied to the tree as XML, in a new temporary file named after the plug-in;
  // answers the file's name.
  virtual std::string dumpSkin(bool flag);
  virtual void addListeners(KVUi::Frame& frame);

  // --- PluginEditor ---
  void opened() override;
  void closing() override;

protected:
  // Folders given first; KVUI_SKINS_PATHS (";"-separated) adds the ones not yet there.
  SkinnedUi(AudioPlugin* plugin, std::int32_t defaultKnobMode, KVLib::FS::Paths folders, const std::string& skinName,
            bool searchFolders);

private:
  void loadSkin(bool force);
  void toggleDebugger(KVUi::Frame& inspected);

  KVLib::Ref<KVUi::Frame> m_debugger;
  KVLib::Ref<KVUi::Skin> m_skin;
  KVLib::FS::Paths m_folders;
  std::string m_skinName;
  std::string m_defaultSkinName;
  std::optional<std::pair<std::string, KVLib::FS::FileStat>> m_skinFile;
  bool m_searchFolders;
  std::vector<KVUi::Event::Registration> m_registrations;
  KVUi::Event::Registration m_debuggerClosed;
};

} // namespace KVPlug::Uix

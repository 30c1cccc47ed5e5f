// The editor's root: the plug-in's EditorRoot with a window. Its window editor is the skinned
// editor host (KVPlug::Uix::SkinnedUi) whose frame the root builds: the top frame, skinned from
// the "skins" folders under the install and settings folders, with the content pane that
// fillContent fills. The root outlives every opening of the window; the view state kept between
// openings travels in the host's project as "uist". UI thread only.
#pragma once

#include <om/ui/core/product.h>

#include <kvlib/fs/paths.h>

#include <cstdint>
#include <vector>

namespace KVUi {
class Frame;
class Panel;
} // namespace KVUi

namespace KVPlug::Uix {
class SkinnedUi;
}

namespace OM::Ui {

class Ui : public EditorRoot {
public:
  explicit Ui(Ombrix& plugin);
  ~Ui() override;

  KVLib::Ref<KVPlug::PluginEditor> pluginEditor() override;
  // Drops a frame built for a size query while the window is closed.
  void dropCachedFrame() override;
  // Off the UI thread an open tree is not read: the bytes kept at the last closing answer.
  std::vector<std::uint8_t> writeUiState() override;
  void readUiState(std::vector<std::uint8_t> bytes) override;

  KVPlug::Uix::SkinnedUi& window() const noexcept;
  // The top frame: a skinned frame around the content pane (id "EDIT") that fillContent fills.
  KVLib::Ref<KVUi::Frame> createFrame();
  // The "skins" folders under the plug-in's install folder and settings folder.
  static KVLib::FS::Paths skinFolders(const Ombrix& plugin);

  static constexpr std::int32_t contentId = 0x45444954;  // 'EDIT'

private:
  class Window;
  KVLib::Ref<Window> m_window;
};

// The editor's panels, put into the top frame's content pane when a frame is built (one frame
// per opening, or one for a size query before it).
void fillContent(Ui& ui, KVUi::Panel& content);

} // namespace OM::Ui

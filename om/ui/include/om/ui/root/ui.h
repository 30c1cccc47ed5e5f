// The editor's root: the plug-in's EditorRoot with a window. Its window editor is the skinned
// editor host (KVPlug::Uix::SkinnedUi) whose frame the root builds: the top frame, skinned from
// the "skins" folders under the install and settings folders, with the content pane that
// fillContent fills. The root outlives every opening of the window; the view state kept between
// openings travels in the host's project as "uist". UI thread only.
#pragma once

#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/root/updatecheck.h>
#include <om/ui/values/paramtypes.h>

#include <kvui/types/geometry.h>

#include <kvlib/fs/paths.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace KVUi {
class Component;
class Frame;
class Panel;
} // namespace KVUi

namespace KVPlug::Uix {
class SkinnedUi;
}

namespace OM::Ui {

class Ui : public EditingRoot {
public:
  explicit Ui(Ombrix& plugin);
  ~Ui() override;

  using EditorRoot::plugin;

  KVLib::Ref<KVPlug::PluginEditor> pluginEditor() override;
  // Drops a frame built for a size query while the window is closed.
  void dropCachedFrame() override;
  // Off the UI thread an open tree is not read: the bytes kept at the last closing answer.
  std::vector<std::uint8_t> writeUiState() override;
  void readUiState(std::vector<std::uint8_t> bytes) override;

  KVPlug::Uix::SkinnedUi& window() const noexcept;
  // The top frame, skinned, that fillFrame fills; Ctrl+Z undoes the editor's last step,
  // Ctrl+Shift+Z redoes it.
  KVLib::Ref<KVUi::Frame> createFrame();
  // Looks for a newer build on a background task. When it ends, on the UI thread: an error is
  // logged as a warning, a newer build is announced (OK opens its page), then done, if given,
  // hears the result. Closing the plug-in cancels a check still running.
  void checkForUpdates(std::function<void(const UpdateResult&)> done, UpdateSettings settings,
                       KVProductRss::Http::Options options = {});
  // The same with the root's feed.
  void checkForUpdates(std::function<void(const UpdateResult&)> done);
  // The feed the automatic check and the question below go by: the build's, unless replaced.
  void setUpdateFeed(UpdateSettings settings, KVProductRss::Http::Options options = {});
  // The automatic check, run by a one-second timer of the UI thread: while the root has a feed,
  // "checkForUpdates" is on and now (100 ns units since 1970 UTC) is more than eight hours past
  // "lastCheck", stores now there and checks. True when a check started.
  bool updateTick(std::uint64_t now);
  static std::uint64_t clockNow();
  // The first opening of the window asks, once per settings file, whether to look for updates by
  // itself (never with VST_TEST_HEADLESS set, nor without a feed, whose answer could change
  // nothing): the answer goes to "checkForUpdates", bit 0 of "flags" records the asking and
  // every listener hears of the settings. True when it asked.
  bool askAutomaticUpdates();
  static constexpr std::uint64_t updateInterval = 288'000'000'000ull;  // eight hours

  // The root whose frame holds the component, through the owners of dialog frames up to the
  // top frame; null when the component is in no frame of a root.
  static Ui* fromComponent(const KVUi::Component& component);

  // The "skins" folders under the plug-in's install folder and settings folder.
  static KVLib::FS::Paths skinFolders(const Ombrix& plugin);

  // The progress screen's Abort button.
  static constexpr std::int32_t abortId = 0x41425254;  // 'ABRT'
  // The edit split: the effects above the slot panel.
  static constexpr std::int32_t contentId = 0x45444954;  // 'EDIT'

  // The size the head panel's size buttons choose; it outlives every frame of the root. In
  // Medium and Large the frame's least size leaves room for the file browser unfolded; a new
  // mode resizes the open window.
  ParamTypes::EditorSize& sizeMode() noexcept { return m_sizeMode; }
  // The size, in host pixels, the editor asks the host for. Minimal: the frame's own. Medium and
  // Large: "uiSize" at the frame's scale, its height at most (Medium) or at least (Large) 5/6 of
  // the screen's; never below the frame's own. std::runtime_error "Frame not initialized"
  // without a frame outside Minimal.
  KVUi::Size editorSize();

  // With "cacheUi" on, a closed window's frame is kept and the next opening shows it again;
  // switching the setting off drops it at the next settings change, as closing the plug-in does.
  KVUi::Frame* cachedFrame() const noexcept;

  // The progress screen's window while one is up (it sets and clears this itself), else null.
  KVUi::Frame* progressFrame() const noexcept { return m_progressFrame; }
  void setProgressFrame(KVUi::Frame* frame) noexcept { m_progressFrame = frame; }

private:
  class Window;
  class UpdateTimer;
  void frameClosed(KVUi::Frame* frame);
  // Long loads and saves show their progress beside the open window.
  void installScreenServices();
  void settingsChanged();

  KVLib::Ref<KVUi::Frame> m_cachedFrame;
  KVUi::Frame* m_progressFrame = nullptr;
  Dimensions m_shownSize = Dimensions::Medium;
  KVLib::NotificationBinder::Handle m_settingsListener;
  KVLib::Ref<Window> m_window;
  std::unique_ptr<UpdateTimer> m_updateTimer;
  bool m_updateAsked = false;
  UpdateSettings m_updateSettings = builtUpdateSettings();
  KVProductRss::Http::Options m_updateOptions;
  ParamTypes::EditorSize m_sizeMode{Dimensions::Medium};
};

// The editor's panels, put into the top frame when a frame is built (one frame per opening, or
// one for a size query before it).
void fillFrame(Ui& ui, KVUi::Frame& frame);

// The layout's component ids: the file panel and its folding pane, the effects and slot panes,
// the setup page, the head row and the tab buttons; the wet and dry placeholders of an effect's
// head row (the mix dials take them over).
inline constexpr std::int32_t browserId = 0x46494C45;     // 'FILE'
inline constexpr std::int32_t foldId = 0x46544142;        // 'FTAB'
inline constexpr std::int32_t effectsId = 0x46585041;     // 'FXPA'
inline constexpr std::int32_t slotsId = 0x534C5343;       // 'SLSC'
inline constexpr std::int32_t setupId = 0x53455454;       // 'SETT'
inline constexpr std::int32_t headId = 0x48454144;        // 'HEAD'
inline constexpr std::int32_t mainTabId = 0x4D414942;     // 'MAIB'
inline constexpr std::int32_t setupTabId = 0x53455442;    // 'SETB'
inline constexpr std::int32_t effectsTabId = 0x46585042;  // 'FXPB'
inline constexpr std::int32_t wetId = 0x57455400;      // 'WET\0'
inline constexpr std::int32_t dryId = 0x44525900;      // 'DRY\0'

} // namespace OM::Ui

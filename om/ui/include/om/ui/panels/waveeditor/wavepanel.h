// The wave tab of a slot: a toolbar, the wave editor, and a tab pane with the wave list, the loop
// and range list and the sampler page. The wave, loop, slice and processing commands sit in the
// "Wave menu" (the toolbar's first button, and the right-click menu of both lists); the wave
// view's right-click menu holds the same items plus "Set", which moves a marker to the pressed
// point. The pitch-shift, sort and splice-map dialogs reopen with what was confirmed last, and
// those settings travel with the panel's saved view state. The lists and the sampler page come
// from factories the root hands in (panels do not know each other). UI thread only; the slot
// editor outlives the panel.
#pragma once

#include <om/ui/commands/slices.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/editing.h>

#include <om/presets/splicemap.h>
#include <om/presets/wavesort.h>

#include <kvui/components/changebinding.h>
#include <kvui/types/geometry.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/splitpane.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace KVUi {
class Button;
class Panel;
class TabbedPane;
} // namespace KVUi

namespace OM::Ui {

class AutoPlayer;
class WaveEditor;

struct WavePanelEdit {};

class WavePanel : public KVUi::MultiSplitPane, public WidgetController<WavePanelEdit, SlotEditor> {
public:
  // The marker kinds of "Goto" and "Set".
  enum What : int { Start = 0, End = 1, LoopStart = 2, LoopEnd = 3 };

  // What the three dialogs were last confirmed with.
  struct DialogSettings {
    SpliceMapOptions spliceMapOptions;
    WaveSorts sortKeys;
    std::int32_t pitchShift = 0;  // cents
  };

  // A page of the tab pane over the slot editor; an empty answer leaves an empty page.
  using PageFactory = std::function<KVLib::Ref<KVUi::Component>(SlotEditor&)>;
  // The slicing of the slot editor's current wave by one scheme (0 evenly, 1 transient, 2 volume
  // envelope, 3 beat envelope), which keeps what it analysed between runs.
  class Slicing {
  public:
    virtual ~Slicing() = default;
    virtual void apply(const SliceParams& params) = 0;
  };
  using SlicerFactory = std::function<std::unique_ptr<Slicing>(SlotEditor&, int scheme)>;
  struct Pages {
    PageFactory waves, loops, sampler;
    // None: the scheme buttons switch, nothing is sliced.
    SlicerFactory slicer;
  };
  // The slicer group's settings and the scheme chosen last; one undo snapshot covers both.
  struct SliceSettings {
    SliceParams params;
    std::optional<std::int32_t> scheme;
    friend bool operator==(const SliceSettings& a, const SliceSettings& b) noexcept;
  };

  static constexpr int editorId = 0x57414544;   // 'WAED'
  static constexpr int tabsId = 0x57415441;     // 'WATA'
  static constexpr int wavesTabId = 0x57414C53;  // 'WALS'
  static constexpr int loopsTabId = 0x4C4F4C53;  // 'LOLS'
  static constexpr int samplerTabId = 0x53414D50;  // 'SAMP'
  static constexpr int overlayId = 0x4C4F564C;  // 'LOVL'
  static constexpr int snapId = 0x534E4150;     // 'SNAP'
  static constexpr int playId = 0x504C4159;     // 'PLAY'
  static constexpr int loopId = 0x4C4F4F50;     // 'LOOP'
  static constexpr int autoId = 0x41504C59;     // 'APLY'
  static constexpr int boostLevelId = 0x424C564C;  // 'BLVL'
  static constexpr int gridId = 0x47524944;     // 'GRID'
  // The "Make wavetable" dialog's controls.
  static constexpr int cycleSizeId = 0x4359434C;     // 'CYCL'
  static constexpr int sampleRateId = 0x52415445;    // 'RATE'
  static constexpr int onlySelectedId = 0x4F4E4C59;  // 'ONLY'
  static constexpr int rangeSortingId = 0x534F5254;  // 'SORT'

  WavePanel(SlotEditor& editor, const Pages& pages);
  ~WavePanel() override;

  DialogSettings& dialogSettings() noexcept { return *m_dialogSettings; }
  const DialogSettings& dialogSettings() const noexcept { return *m_dialogSettings; }
  WaveEditor& waveEditor() const noexcept { return *m_waveEditor; }
  AutoPlayer& autoPlayer() const noexcept { return *m_player; }
  KVUi::Panel& toolbar() const noexcept { return *m_toolbar; }
  KVUi::TabbedPane& tabs() const noexcept { return *m_tabs; }
  KVUi::Menu& waveMenu() const noexcept { return *m_waveMenu; }
  KVUi::Menu& contextMenu() const noexcept { return *m_contextMenu; }
  // Where the wave view was last pressed with the right button (view coordinates).
  const KVUi::Point& pressPoint() const noexcept { return *m_pressPoint; }
  // The threshold "Trim Bounds" passes: the volume-based slicer's threshold (linear gain).
  float volumeThreshold() const noexcept;
  SliceSettings& sliceSettings() noexcept;
  // Whether a slicer is active, and its scheme.
  std::optional<int> activeScheme() const noexcept;
  // The toggle of a scheme; std::out_of_range "invalid index" for another number.
  KVUi::Button& schemeButton(int scheme) const;
  // The volume boost level (linear gain, 0 to 64).
  float boostLevel() const noexcept { return *m_boostLevel; }

  // The range marked in the wave view, none when nothing is.
  std::optional<KVPlug::Wave::Range> range() const;

  // --- the panel's own actions ---
  // Scrolls the wave view to the lead wave's start or end, or the lead segment's.
  void showMarker(What what);
  // Moves that marker to the frame under the press point, one undo step.
  void setMarker(What what);
  // The "Make wavetable" dialog, then a wavetable of the lead wave's loops, selected.
  void createWavetable();
  void pitchShift();
  void sortByContent();
  // The splice-map dialog, then the splice map over the selected waves and the marked range.
  void spliceMap();
  void mergeWaves();

  // --- enable tests (they read the live selections) ---
  static bool waveSelected(SlotEditor& e);
  static bool twoWavesSelected(SlotEditor& e);
  static bool segmentSelected(SlotEditor& e);
  static bool waveSaveable(SlotEditor& e);
  static bool hasSlices(SlotEditor& e);
  static bool allStereo(SlotEditor& e);
  static bool allMono(SlotEditor& e);
  static bool allWavetables(SlotEditor& e);
  static bool canMakeWavetable(SlotEditor& e);
  static bool bankHasWaves(SlotEditor& e);
  static bool leadIsSlice(SlotEditor& e);

  // Which "Range sorting" orders the cycles: 0 as stored, 1 by start, 2 by name (bytes).
  static std::vector<KVPlug::Wave::Range> wavetableCycles(std::vector<KVPlug::Wave::Segment> segments, int sorting);

  // The split pane's state, an all-ones word, then 'splm', 'wsrt' and 'wcnt' chunks.
  std::optional<std::vector<std::uint8_t>> saveState() override;
  void restoreState(const std::vector<std::uint8_t>& state) override;

private:
  using Binding = KVUi::ChangeBinding<bool>;
  struct Shared;

  KVUi::Menu::Items buildMenuItems();
  void buildContextMenu(const KVUi::Menu::Items& items);
  void buildToolbar();
  void buildSlicer(KVUi::Panel& toolbar);
  void snapshotSlices();
  void schemeToggled(int scheme);
  void sliderEvent(int scheme, std::uint64_t tag);
  void resetSlicer();
  void followUndo();
  void attachMenu(KVUi::Component& view, KVUi::Menu& menu, bool tracksPress);

  std::unique_ptr<DialogSettings> m_dialogSettings;
  std::shared_ptr<AutoPlayer> m_player;
  std::shared_ptr<KVUi::Point> m_pressPoint;
  std::shared_ptr<float> m_boostLevel;
  std::shared_ptr<Shared> m_shared;
  struct SliceState;
  std::unique_ptr<SliceState> m_slices;
  std::array<KVUi::Button*, 4> m_schemeButtons{};
  std::vector<KVUi::Component*> m_envelopeSliders, m_beatSliders;
  WaveEditor* m_waveEditor = nullptr;
  KVUi::Panel* m_toolbar = nullptr;
  KVUi::TabbedPane* m_tabs = nullptr;
  KVLib::Ref<KVUi::Menu> m_waveMenu, m_contextMenu;
  std::vector<KVUi::Event::Registration> m_registrations;
  KVLib::NotificationBinder::Handle m_imports;
};

} // namespace OM::Ui

// The key-by-velocity map of the lead group's regions: a press selects (Shift toggles, Control
// or Shift adds), a drag moves the selected regions (clamped so every one fits; Alt copies them
// once per press), drags an edge of the lead's bounds or, with Control, of its fades onto every
// selected region, or drags the root key along the keyboard; a drag from empty map is a rubber
// band. Each gesture, and each arrow-key move (Control: an octave or 10 velocities), is one undo
// step of the selected regions; the writes take the plug-in mutex. The skin's "region", "keys",
// "black-keys", "root-key", "playing-keys", "playing-region", "select", "grid", "over",
// "map-range", "map-range-root" and "switch-*" elements style it; region colours derive from
// their group's colour per state (0 none, 1 over, 2 active). UI thread only; the slot editor
// outlives the view.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/regions/mapgeometry.h>
#include <om/ui/transfer/dropimporter.h>
#include <om/ui/widgets/previewpainter.h>

#include <om/model/layoutitem.h>

#include <om/presets/automapper.h>

#include <kvplug/uix/zoomscrollpane.h>
#include <kvui/components/component.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/components/transferhandler.h>
#include <kvui/loop/timer.h>
#include <kvlib/core/notifications.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>
#include <utility>

namespace OM::Ui {
class AutoPlayer;
class RegionTransferHandler;
}

namespace OMEngine {
class SourceMapping;
}

namespace OM::Ui::KeyMap {

class MapView : public KVUi::Component, public KVPlug::Uix::Zoomed {
public:
  static constexpr int componentId = 0x52454745;  // 'REGE'

  // The player (may be null) hears the regions clicked.
  MapView(SlotEditor& editor, AutoPlayer* player);
  ~MapView() override;

  std::pair<int, int> zoom() const override { return m_zoom; }
  // By the zoom buttons' steps; x 0..5 (0 fits the viewport), y 1..4.
  void zoomBy(int dx, int dy);

  // How drops are laid out; saved with the view state.
  struct DropOptions {
    bool fixedKeys = false;       // "fixd"
    bool velocityLayers = false;  // "velo"
    bool inverseVelocity = false; // "inve"
    bool highNoteSet = false;     // "higs"
    bool autoMap = false;         // "auto"
    bool useWaveBounds = true;    // "usbn"
    AutoMapperOptions mapper;     // "aumo"
    friend bool operator==(const DropOptions&, const DropOptions&) = default;
  };
  DropOptions& dropOptions() noexcept { return m_options; }
  // What a drag over the map would make, and where: shown while it hovers.
  struct DropLayout {
    std::vector<LayoutItem> items, placements;
    Midi::Note low{0, 0}, high{127, 127};
    // The keys the placements (or the replace target) cover; 127..0 for none.
    int spanLow = 127, spanHigh = 0;
    // The region whose source one dragged item would replace.
    KVLib::Ref<Region> replaceTarget;
  };
  std::optional<DropLayout>& dropLayout() noexcept { return m_dropLayout; }
  SlotEditor& editor() const noexcept { return m_editor; }
  // Chunks of a four-character id, a little-endian length and the payload, padded to even.
  std::optional<std::vector<std::uint8_t>> saveState() override;
  // Unknown chunks are skipped; a chunk past the end or options that do not read end the
  // reading, what was read stays.
  void restoreState(const std::vector<std::uint8_t>& state) override;
  bool showAllGroups() const noexcept { return m_allGroups; }
  void setShowAllGroups(bool on);
  bool showGrid() const noexcept { return m_grid; }
  void setShowGrid(bool on);
  // Fired when a drag's modifiers change the drop flags and when a drop ends; the tab's
  // toggles read their values again.
  KVLib::Notifications<>& optionsChanged() noexcept { return m_optionsChanged; }

  const Geometry& geometry() const noexcept { return m_geometry; }
  const Geometry::Target& hover() const noexcept { return m_hover; }
  const Geometry::Target& dragTarget() const noexcept { return m_drag; }
  std::optional<KVUi::Rect> rubberBand() const { return m_bandShown ? std::optional(m_band) : std::nullopt; }
  // Moves the selected regions as an arrow key does; whether the key was one.
  bool arrowKey(const KVUi::KeyCode& key);

  // The region's rectangle and, when it has a valid root, its root key, both enlarged by the
  // active region pen.
  void repaintRegion(const Region& region);
  // The selected regions' rectangles united, in the parent's coordinates; empty without a lead.
  KVUi::Rect focusRect() override;
  KVUi::Size computeMinimalSize() override;
  // The least viewport a scroll pane gives the map: room for the velocities and the keyboard.
  KVUi::Size preferredViewportSize() override { return {140, 175}; }
  void resized() override;
  void paintComponent(KVUi::Graphics& g) override;
  void mousePressed(KVUi::MouseEvent& e) override;
  void mouseReleased(KVUi::MouseEvent& e) override;
  void mouseDragged(KVUi::MouseEvent& e) override;
  void mouseMoved(KVUi::MouseEvent& e) override;
  void mouseExited(KVUi::MouseEvent& e) override;
  void focusLost() override;
  // Repaints what pollDamage finds.
  void idle() override;
  // What changed since the last look, in the view's coordinates (enlarged by the active region
  // pen): keys that started or stopped sounding on the slot's channel, regions an engine voice
  // of the slot started playing, and markers whose voice ended or moved on (those are dropped).
  std::optional<KVUi::Rect> pollDamage();
  // The keys held on the slot's channel now, ascending.
  std::vector<std::uint8_t> soundingKeys() const;
  const std::vector<std::uint8_t>& paintedKeys() const noexcept { return m_painted; }
  // The key the map's keyboard sounds on the slot's channel now; noKey for none.
  std::uint8_t previewKey() const noexcept { return m_previewKey; }
  // A marker painted over a region for an engine voice of the slot, by the voice's position in
  // the engine's voice list: where it was painted and the voice's play position then.
  struct VoiceMarker {
    KVUi::Rect rect;
    double position = -1;
  };
  const std::unordered_map<std::size_t, VoiceMarker>& voiceMarkers() const noexcept { return m_voiceMarkers; }
  // The lead group's region and root-key rectangles painted since the region list was last
  // replaced (what must be erased when it is); none when nothing was painted since.
  const std::optional<KVUi::Rect>& paintedArea() const noexcept { return m_paintedArea; }
  // The state colours and fade gradients cached by group colour; entries older than cacheAge go at the next purge,
  // which runs every purgePeriod (milliseconds of the run loop's clock).
  static constexpr std::uint64_t purgePeriod = 600000, cacheAge = 300000;
  std::size_t cachedColors() const noexcept { return m_stateColors.size(); }

  // A region's fill in a state (0 none, 1 over, 2 active) from its group's colour.
  static KVUi::Color stateColor(KVUi::Color group, int state);
  // A label's colour: the pen's hue, saturation and alpha, the group's lightness turned half round.
  static KVUi::Color labelColor(KVUi::Color group, KVUi::Color pen);
  // The key-switch range painted last, if any.
  const std::optional<std::pair<int, int>>& switchRange() const noexcept { return m_switchRange; }
  void applyStyle(const KVUi::Style& style) override;
  // The pointer's shape over a part (the frame's cursor kinds): the hand over a body, resize
  // arrows over edges and the root key.
  static int cursorFor(Geometry::Part part) noexcept;

private:
  void setCursorFor(Geometry::Part part);
  template <class T> using States = KVUi::LookAndFeel::Impl::StateValues<T>;
  struct KeyRange {
    int low, high;
    KVUi::BackgroundRef background;
  };
  void paintRegion(KVUi::Graphics& g, const Group& group, const Region& region, bool selected);
  void paintGrid(KVUi::Graphics& g, const KVUi::Rect& visible);
  void paintKeyRanges(KVUi::Graphics& g, bool white);
  void collectKeySwitch();
  const std::array<KVUi::Color, 3>& colorsOf(KVUi::Color group);
  const std::array<KVLib::Ref<KVUi::Brush>, 8>& fadesOf(KVUi::Color group, int state);
  std::string keyLabel(int key) const;
  KVUi::Rect visibleArea();
  // The selected groups other than the lead, in selection order.
  std::vector<const Group*> otherShownGroups() const;
  const Group::Regions& regions() const;
  Region* lead() const;
  // searched: the other groups were searched already (once per press).
  void press(const KVUi::Point& p, KVUi::ButtonState state, bool doubleClick, bool searched = false);
  void dragTo(const KVUi::Point& p, KVUi::ButtonState state);
  void rubberBandTo(const KVUi::Point& p, KVUi::ButtonState state);
  void duplicateSelection();
  void moveSelection(int dk, int dv);
  void dragEdge(Midi::Note n);
  // Sounds the key under the point while the left button is down, stopping the one before.
  void updatePreviewNote(const KVUi::Point& p, KVUi::ButtonState buttons);
  void stopPreviewNote();
  // The slot's active voices and the regions they play, gathered once per paint.
  void collectVoices();
  void onRegionSelection();
  void onGroupSelection();
  void onEditorEvent(const Editor::Event& e);
  // The lead group and the other shown groups, ordered by address: what a paint shows.
  std::vector<const Group*> shownGroups() const;
  // The lead group's region rectangles and the lead's root key, each enlarged by the active pen.
  std::vector<KVUi::Rect> leadGroupRects() const;
  // The selected regions' rectangles and root keys united, enlarged by the active pen.
  std::optional<KVUi::Rect> selectedArea() const;
  void repaintHovered();
  // The rubber band with its pen.
  KVUi::Rect bandArea() const;
  void purgeCaches();
  void extendPainted(const KVUi::Rect& r);
  KVUi::Rect keySpan(int low, int high) const;
  double activePenWidth() const;

  SlotEditor& m_editor;
  AutoPlayer* m_player;
  Geometry m_geometry;
  std::pair<int, int> m_zoom{0, 1};
  Geometry::Target m_drag, m_hover;
  KVUi::Point m_pressPoint;
  std::optional<KVUi::Point> m_lastDragPoint;
  std::optional<Midi::Note> m_lastNote;
  KVUi::Rect m_band;
  bool m_bandShown = false;
  bool m_copied = false;
  bool m_allGroups = false;
  bool m_grid = false;
  DropOptions m_options;
  std::optional<DropLayout> m_dropLayout;
  std::vector<std::uint8_t> m_painted;
  std::uint64_t m_keysSeen = 0;
  KVLib::Notifications<> m_optionsChanged;
  bool m_selectOnly = false;
  // Set while the double click's load command runs (its dialog may run events of its own).
  bool m_loading = false;
  // The styled look; the built-in one until a skin says otherwise.
  struct Look {
    KVLib::Ref<KVUi::Font> font;
    States<KVUi::Pen> regionPens;
    KVUi::Pen keysPen, selectPen;
    KVLib::Ref<KVUi::Brush> keysFill, blackKeysFill, gridBrush, overBrush;
    KVUi::BackgroundRef rootKey, playingKeys, playingRegion, mapRange, mapRangeRoot, switches[5];
  };
  static Look builtinLook();
  void setLook(Look look);
  Look m_look;
  KVUi::Size m_label{24, 12};
  struct StateColors {
    std::array<KVUi::Color, 3> colors;
    // Per state the fade gradients of the four bands and the four corners, made on first use.
    std::array<std::array<KVLib::Ref<KVUi::Brush>, 8>, 3> fades;
    std::uint64_t made = 0;  // the run loop's clock
  };
  std::unordered_map<std::uint32_t, StateColors> m_stateColors;
  std::unordered_map<std::uint32_t, KVUi::Color> m_labelColors;
  std::vector<KeyRange> m_keyRanges;
  std::optional<std::pair<int, int>> m_switchRange;
  std::optional<Editor::Edit> m_edit;
  std::uint8_t m_previewKey = Geometry::noKey;
  struct PlayingVoice {
    std::size_t index;
    const OMEngine::SourceMapping* first;
    const OMEngine::SourceMapping* second;  // null without a second layer
    double position;
  };
  std::vector<PlayingVoice> m_playingVoices;
  std::unordered_map<std::size_t, VoiceMarker> m_voiceMarkers;
  std::optional<KVUi::Rect> m_paintedArea;
  // The groups the last paint showed.
  std::vector<const Group*> m_groupsPainted;
  const Group* m_leadPainted = nullptr;
  // What the last notification of the selected regions' state found, repainted at the next one.
  std::vector<KVUi::Rect> m_stateRects;
  // The list the region selection was over at its last notification.
  const Group::Regions* m_shownList = nullptr;
  std::unique_ptr<PreviewPainter> m_previewPainter;
  KVUi::Timer m_purge;
  std::vector<KVLib::NotificationBinder::Handle> m_listeners;
  KVUi::Event::Registration m_editorEvents, m_keys;
};

// The map in a pane with horizontal and vertical zoom buttons, whose steps zoom the view.
class RegionEditor : public KVPlug::Uix::ZoomScrollPane {
public:
  RegionEditor(SlotEditor& editor, AutoPlayer* player);
  ~RegionEditor() override;
  MapView& view() const noexcept { return *m_view; }

  // The region tab's toggles.
  bool fixedKeyMapping() const noexcept { return m_view->dropOptions().fixedKeys; }
  void setFixedKeyMapping(bool on) { m_view->dropOptions().fixedKeys = on; }
  bool velocityLayers() const noexcept { return m_view->dropOptions().velocityLayers; }
  void setVelocityLayers(bool on) { m_view->dropOptions().velocityLayers = on; }
  bool inverseVelocity() const noexcept { return m_view->dropOptions().inverseVelocity; }
  void setInverseVelocity(bool on) { m_view->dropOptions().inverseVelocity = on; }
  bool autoMap() const noexcept { return m_view->dropOptions().autoMap; }
  // Also the setting "autoRemapOnDrop", which the tab passes in when it is built.
  void setAutoMap(bool on);
  bool useWaveBounds() const noexcept { return m_view->dropOptions().useWaveBounds; }
  void setUseWaveBounds(bool on) { m_view->dropOptions().useWaveBounds = on; }
  bool showAllGroups() const noexcept { return m_view->showAllGroups(); }
  void setShowAllGroups(bool on) { m_view->setShowAllGroups(on); }
  bool showGrid() const noexcept { return m_view->showGrid(); }
  void setShowGrid(bool on) { m_view->setShowGrid(on); }
  const AutoMapperOptions& autoMapperOptions() const noexcept { return m_view->dropOptions().mapper; }
  // Also the setting "autoMapUseRoot".
  void setAutoMapperOptions(const AutoMapperOptions& options);
  // The region's bounds on the map, in the view's coordinates.
  KVUi::Rect regionRect(const Region& region) const { return m_view->geometry().regionRect(region.bounds()); }
  KVLib::Notifications<>& optionsChanged() noexcept { return m_view->optionsChanged(); }

private:
  explicit RegionEditor(KVLib::Ref<MapView> view);
  KVLib::Ref<MapView> m_view;
  KVUi::Event::Registration m_zoom;
};

// Waves, matrices, regions and sample files dragged over the map are laid out as the drop options
// say while the drag hovers (Alt inverts fixed keys, Control velocity layers, for that drag only;
// Shift moves the area's high corner instead of its low one); one item over a region of a shown
// group targets that region, whose source the drop replaces. The drop makes the regions, asks
// whether a wave's slices should be laid out instead, gives an empty slot a program, a sound and
// a group, runs the token mapper when auto-mapping is on, and appends them to the lead group:
// one undo step. Exports the selected regions as the region list does.
class MappingHandler : public KVUi::TransferHandler {
public:
  explicit MappingHandler(MapView& view);
  ~MappingHandler() override;

  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  void dropDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override;
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;
  void exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;

protected:
  // The window's keys held now (an outside drag sends none).
  virtual KVUi::ButtonState modifiers(const KVUi::TransferSupport& support) const;

private:
  void update(const KVUi::TransferSupport& support);
  void endDrag();

  MapView& m_view;
  DropImporter m_importer;
  KVLib::Ref<RegionTransferHandler> m_regions;
  // The options before the drag, which the modifiers invert.
  std::optional<MapView::DropOptions> m_backup;
};

} // namespace OM::Ui::KeyMap

// The wave tab's zoomable view of the slot editor's lead wave: its play range as two flags, the
// lead loop or slice, every slice, the user's selection and the play cursors of the voices and the
// preview that play it. The user drags all of them; a drag of the play range, a loop or a slice is
// one undo step (the selection is view state). Zero snapping, the grid and the loop overlay are
// the toolbar's three switches. The rules of the targets live in WaveMarks; this is the component
// that feeds them the model's events and the mouse. UI thread only; the slot editor and the auto
// player outlive the editor.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/panels/waveeditor/wavemarks.h>
#include <om/ui/widgets/wavedrawer.h>

#include <kvplug/uix/zoomscrollpane.h>
#include <kvui/graphics/path.h>
#include <kvui/skin/lookandfeel.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OM::Ui {

class AutoPlayer;
class SlotEditor;

class WaveEditor : public KVPlug::Uix::ZoomScrollPane, public KVLib::Notifications<OM::Wave&> {
public:
  class WaveView;

  WaveEditor(SlotEditor& editor, AutoPlayer& player);
  ~WaveEditor() override;

  WaveView& waveView() const noexcept { return *m_view; }
  std::optional<KVPlug::Wave::Range> selection() const;
  double positionToX(std::uint32_t frame) const;
  std::int64_t xToPosition(double x) const;

  bool loopOverlay() const;
  bool grid() const;
  bool zeroSnap() const;
  // Repaint only when the value changed (the overlay only with a loop selected).
  void setLoopOverlay(bool on);
  void setGrid(bool on);
  void setZeroSnap(bool on);

private:
  explicit WaveEditor(KVLib::Ref<WaveView> view);

  KVLib::Ref<WaveView> m_view;
  KVUi::Event::Registration m_zoom;
};

class WaveEditor::WaveView : public WaveDrawer, public KVPlug::Uix::Zoomed {
public:
  using Kind = WaveMarks::TargetKind;
  using Target = WaveMarks::Target;
  template <class T> using StateValues = KVUi::LookAndFeel::Impl::StateValues<T>;

  // Above this file size a wave without peaks is not drawn from its samples.
  static constexpr std::int64_t peaklessLimit = 5000000;
  static constexpr const char* buildingText = "Building peaks...";

  WaveView(SlotEditor& editor, AutoPlayer& player);
  ~WaveView() override;

  // --- Zoomed ---
  std::pair<int, int> zoom() const override { return {horizontalZoom(), amplitudeZoom()}; }
  using WaveDrawer::zoom;
  // The pane's zoom steps.
  void zoomBy(int dx, int dy);

  // --- model ---
  void rebuildPeaks();
  // Only the strips of moved markers repaint, unless forced (or slices, the overlay, a new length).
  void updateMarkers(bool force);
  std::vector<std::uint32_t> playPositions() const;

  // --- selection (view state) ---
  std::optional<KVPlug::Wave::Range> selection() const;
  // With Shift held in the mouse event at hand, united with the present selection.
  void setSelection(std::uint32_t start, std::uint32_t end);
  void clearSelection();
  // A reversed selection swaps its ends; a dragged handle becomes the other one.
  void normalizeSelection();

  // --- geometry ---
  WaveMarks::Geometry geometry() const;
  double positionToX(std::uint32_t frame) const { return m_marks.positionToX(geometry(), frame); }
  std::int64_t xToPosition(double x) const { return m_marks.xToPosition(geometry(), x); }
  std::optional<KVUi::Rect> targetRect(const Target& t) const { return m_marks.targetRect(geometry(), t); }
  std::uint32_t targetPosition(const Target& t) const { return m_marks.targetPosition(t); }
  std::optional<Target> hitTest(KVUi::Point p, bool press) const { return m_marks.hitTest(geometry(), p, press); }
  // Repaints the target's strip (scrolled into view on request); the strip, none without a rectangle.
  std::optional<KVUi::Rect> repaintTarget(Target t, bool scroll);

  const WaveMarks& marks() const noexcept { return m_marks; }
  std::optional<Target> hovered() const noexcept { return m_hovered; }
  std::optional<Target> active() const noexcept { return m_active; }
  bool dragging() const noexcept { return bool(m_edit); }
  // Peaks are being built for a wave too large to be drawn without them.
  bool buildingPeaks() const;
  const KVUi::Size& labelBox() const noexcept { return m_labelBox; }

  bool loopOverlay() const noexcept { return m_loopOverlay; }
  bool grid() const noexcept { return m_grid; }
  bool zeroSnap() const noexcept { return m_zeroSnap; }
  void setLoopOverlay(bool on);
  void setGrid(bool on);
  void setZeroSnap(bool on) { m_zeroSnap = on; }

  // Seconds between grid lines at s pixels a second; 0 for none.
  static double gridStep(double pixelsPerSecond);

  // Every repainted rectangle, for tests of the damage; none by default.
  std::function<void(const KVUi::Rect&)> repaintHook;

  // --- component ---
  KVUi::Size computeMinimalSize() override;
  KVUi::Size preferredViewportSize() override;
  void paintComponent(KVUi::Graphics& g) override;
  void applyStyle(const KVUi::Style& style) override;
  void mousePressed(KVUi::MouseEvent& e) override;
  void mouseDragged(KVUi::MouseEvent& e) override;
  void mouseReleased(KVUi::MouseEvent& e) override;
  void mouseClicked(KVUi::MouseEvent& e) override;
  void mouseMoved(KVUi::MouseEvent& e) override { hover(e.point); }
  void mouseEntered(KVUi::MouseEvent& e) override { hover(e.point); }
  void mouseExited(KVUi::MouseEvent& e) override { hover(e.point); }

  // The key commands: Delete cuts the selection or deletes the selected loops; Ctrl+A selects
  // the whole wave; Ctrl+F fits the selection to the visible width.
  void deleteKey();
  void selectAll();
  void fitSelection();

private:
  void onWaveSelected();
  void onLoopSelected();
  void onEditorEvent(const Editor::Event& e);
  void peaksDone(const KVLib::Ref<Wave>& wave);
  void hover(KVUi::Point p);
  void damage(const KVUi::Rect& r);
  void damageAll();
  WaveMarks::Pens pens() const;
  std::optional<KVUi::Rect> activeDamage() const;
  void closeEdit();
  void autoScroll(std::int64_t c);
  void recomputeFlag();
  void paintGrid(KVUi::Graphics& g);
  void paintFlag(KVUi::Graphics& g, Kind kind);
  void paintLoop(KVUi::Graphics& g);
  void paintSlices(KVUi::Graphics& g);
  std::uint8_t stateOf(Kind kind) const;

  SlotEditor& m_editor;
  AutoPlayer& m_player;
  std::shared_ptr<WaveView*> m_alive;
  KVLib::NotificationBinder::Handle m_waveReg, m_loopReg, m_eventReg;
  WaveMarks m_marks;

  KVUi::Size m_labelBox;
  KVUi::Point m_labelMargin{2, 2};
  KVLib::Ref<KVUi::Brush> m_labelBrush;
  KVLib::Ref<KVUi::Font> m_labelFont;
  StateValues<KVUi::Pen> m_markerPens, m_loopPens;
  StateValues<KVLib::Ref<KVUi::Brush>> m_markerFills, m_loopFills;
  KVUi::Pen m_slicePen, m_crossfadePen;
  KVLib::Ref<KVUi::Brush> m_overlayStartFill, m_overlayEndFill, m_gridBrush, m_sliceFill, m_selectionFill;
  KVUi::Path m_flagPath;

  std::optional<Target> m_hovered, m_active;
  KVUi::Point m_pressPoint;
  std::int64_t m_grabOffset = 0;
  std::uint32_t m_dragPosition = 0;
  std::optional<Editor::Edit> m_edit;
  KVUi::ButtonState m_buttons;
  bool m_loopOverlay = false, m_grid = true, m_zeroSnap = false;
  std::vector<KVUi::Point> m_linePoints;
  std::optional<std::uint32_t> m_savedLoopLength;
};

} // namespace OM::Ui

/*
 * Shows a wave in a zooming scroll pane and lets mouse and keys move its start and end flags, the
 * edges of loops and slices, and a frame selection. WaveEditor mainly forwards to WaveView, its
 * scrolled content, which holds the marks, the hovered and dragged targets and the open edit.
 * Model changes reach the view through listeners and usually end in updateMarkers, which damages
 * the rectangles m_marks reports. A drag runs from mousePressed, which picks m_active and may open
 * m_edit, through mouseDragged, which moves the mark, to mouseReleased, which closes the edit. The
 * paint methods draw from the same marks and targets, so a change shows only once its area has
 * been damaged.
 */
#include <om/ui/panels/waveeditor/waveeditor.h>

#include <om/ui/commands/loopedit.h>
#include <om/ui/commands/mappingedit.h>
#include <om/ui/commands/waveprocess.h>
#include <om/ui/core/playpositions.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/tables/edittable.h>
#include <om/ui/widgets/autoplayer.h>

#include <kvlib/log/logger.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/shapes.h>
#include <kvui/skin/style.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace OM::Ui {

namespace {

using Kind = WaveMarks::TargetKind;
using Mode = KVPlug::Wave::SegmentBase::Mode;
using Range = KVPlug::Wave::Range;

constexpr int arrowCursor = 0, sizeWestEastCursor = 2, handCursor = 9;

// #AARRGGBB.
KVLib::Ref<KVUi::Brush> argb(std::uint32_t v) {
  // Alpha is the top byte of the number but the last argument here: 0x3FFFD200 gives red FF, green
  // D2, blue 00, alpha 3F.
  return KVLib::makeRef<KVUi::SolidColor>(
      KVUi::Color(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), std::uint8_t(v >> 24)));
}
KVUi::LineStyle dotted() {
  KVUi::LineStyle s;
  s.dashes = {1, 1};
  return s;
}
KVUi::Pen pen(std::uint32_t colour, bool dots, double width) {
  return KVUi::Pen(argb(colour), dots ? dotted() : KVUi::LineStyle::solid(), width);
}
KVUi::PsuedoClass state(std::uint8_t s) { return KVUi::PsuedoClass(s); }

// The state numbers are those of stateOf: 0 at rest, 1 hovered, 2 dragged. The WaveView
// constructor fills all three in each table that is read this way.
template <class T> const T& at(const KVUi::LookAndFeel::Impl::StateValues<T>& v, std::uint8_t s) {
  return v.at(state(s));
}

bool isSlice(const KVPlug::Wave::Segment& s) { return s.mode == Mode::Slice || s.mode == Mode::PinnedSlice; }
bool isBody(Kind k) { return k == Kind::Loop || k == Kind::Slice || k == Kind::Selection; }
bool isSelectionKind(Kind k) { return k == Kind::SelectionStart || k == Kind::SelectionEnd || k == Kind::Selection; }
// Depends on the order of the enumeration: a kind added between LoopStart and Slice would count as
// a loop or slice here.
bool isLoopOrSlice(Kind k) { return k >= Kind::LoopStart && k <= Kind::Slice; }

// The buttons and modifiers of the mouse event being handled, for the calls it makes; none after.
struct Held {
  // The destructor stores a blank state, not the earlier one, so these must not be nested: an
  // inner one would wipe the buttons of the outer.
  Held(KVUi::ButtonState& slot, KVUi::ButtonState now) : slot(slot) { slot = now; }
  ~Held() { slot = KVUi::ButtonState(); }
  KVUi::ButtonState& slot;
};

// The labels measured for the flag box, in key order.
constexpr const char* labels[] = {"Start", "End", "Loop", "Loop", "", ""};

} // namespace

// ---------------------------------------------------------------------------------------------
// WaveEditor

WaveEditor::WaveEditor(SlotEditor& editor, AutoPlayer& player)
    : WaveEditor(KVLib::Ref<WaveView>(new WaveView(editor, player))) {}

// The base is initialised before m_view, so the parameter is still whole when ZoomScrollPane
// receives it and can be moved from afterwards.
WaveEditor::WaveEditor(KVLib::Ref<WaveView> view)
    : ZoomScrollPane(view, HorizontalBar | VerticalBar | DragScroll), m_view(std::move(view)) {
  m_zoom = zoomEvents().addListener([this](const KVPlug::Uix::ZoomEvent& e) {
    // The event names the content it was meant for; zooms of other content are passed over.
    if (e.content == m_view.get()) m_view->zoomBy(e.dx, e.dy);
  });
}

WaveEditor::~WaveEditor() = default;

std::optional<Range> WaveEditor::selection() const { return m_view->selection(); }
double WaveEditor::positionToX(std::uint32_t frame) const { return m_view->positionToX(frame); }
std::int64_t WaveEditor::xToPosition(double x) const { return m_view->xToPosition(x); }
bool WaveEditor::loopOverlay() const { return m_view->loopOverlay(); }
bool WaveEditor::grid() const { return m_view->grid(); }
bool WaveEditor::zeroSnap() const { return m_view->zeroSnap(); }
void WaveEditor::setLoopOverlay(bool on) { m_view->setLoopOverlay(on); }
void WaveEditor::setGrid(bool on) { m_view->setGrid(on); }
void WaveEditor::setZeroSnap(bool on) { m_view->setZeroSnap(on); }

// ---------------------------------------------------------------------------------------------
// WaveView: wiring

WaveEditor::WaveView::WaveView(SlotEditor& editor, AutoPlayer& player)
    : WaveDrawer([this] { return playPositions(); }), m_editor(editor), m_player(player),
      m_alive(std::make_shared<WaveView*>(this)) {
  // These listeners hold a bare this, so their registrations are kept as members and dropped in
  // the destructor.
  m_waveReg = editor.waves().listeners().bind([this](auto&&...) { onWaveSelected(); });
  m_loopReg = editor.loops().listeners().bind([this](auto&&...) { onLoopSelected(); });
  m_eventReg = editor.events().addListener([this](const Editor::Event& e) { onEditorEvent(e); });
  // These brushes and pens are also the fallbacks of applyStyle, which hands the present value to
  // each style lookup.
  m_labelBrush = argb(0xFF000000);
  m_labelFont = KVLib::Ref<KVUi::Font>(KVUi::Font::defaultFont());
  m_markerPens = {{0, pen(0xC83F6489, true, 1)}, {1, pen(0xC83F6489, true, 1)}, {2, pen(0xC83F6489, false, 1.5)}};
  m_markerFills = {{0, argb(0x7F7092BE)}, {1, argb(0x7F9EB5D3)}, {2, argb(0x7F95C4DD)}};
  m_loopFills = {{0, argb(0x3FFFFF00)}, {1, argb(0x3FFFD200)}, {2, argb(0x3FFFB900)}};
  m_loopPens = {{0, pen(0xFFFFFF00, true, 1)}, {1, pen(0xFFFFD200, false, 1)}, {2, pen(0xFFFFB900, false, 1.5)}};
  m_selectionFill = argb(0x3F5AD2FA);
  m_slicePen = pen(0xFF7F7F7F, true, 1);
  m_sliceFill = argb(0x3FDC8C32);
  m_crossfadePen = pen(0xFFFFFFFF, false, 1);
  m_overlayStartFill = argb(0x78A0C3C8);
  m_overlayEndFill = m_overlayStartFill;
  m_gridBrush = argb(0xFFA3A3A3);
  // Has to follow the font assignment above, because the labels are measured with m_labelFont.
  recomputeFlag();
  addStyleClass("wave-editor-view");
  setMouseOverride(true);
  using KVUi::ButtonState;
  addKeyedListener(KVUi::KeyCode{0, 22, ButtonState()}, [this](KVUi::Component*) { deleteKey(); }, 0);
  addKeyedListener(KVUi::KeyCode{'A', 0, ButtonState(ButtonState::Control)}, [this](KVUi::Component*) { selectAll(); }, 0);
  addKeyedListener(KVUi::KeyCode{'F', 0, ButtonState(ButtonState::Control)}, [this](KVUi::Component*) { fitSelection(); }, 0);
  // The listeners report later changes only, so the selection the editor already has is fetched by
  // hand. The wave goes first, giving m_marks its wave data before a current loop is set.
  onWaveSelected();
  onLoopSelected();
}

WaveEditor::WaveView::~WaveView() {
  // A drag's undo step is committed, never lost with the view.
  m_edit.reset();
  m_eventReg.reset();
  m_loopReg.reset();
  m_waveReg.reset();
  // A build_peaks callback that finishes after this finds its weak pointer expired and leaves the
  // view alone.
  m_alive.reset();
}

void WaveEditor::WaveView::zoomBy(int dx, int dy) {
  WaveDrawer::zoom(dx, dy, false);
  forceRecomputeTree(false);
}

void WaveEditor::WaveView::onWaveSelected() {
  const auto& sel = m_editor.waves();
  KVLib::Ref<Wave> lead;
  // The lead can be none, the list null, or the index past the end of a shortened list. In each
  // case lead stays null and the view shows no wave.
  if (sel.lead() != sel.none && sel.list() && sel.lead() < sel.list()->size()) lead = (*sel.list())[sel.lead()];
  // Compared before setWave, while wave() still returns the old one. Choosing the same wave again
  // keeps the selection; another wave drops it, since frame positions mean nothing there.
  if (lead.get() != wave().get()) {
    m_marks.position(Kind::SelectionStart) = WaveMarks::unset;
    m_marks.position(Kind::SelectionEnd) = WaveMarks::unset;
  }
  setWave(lead);
  // m_marks gets a bare pointer into the wave's own info, so it has to be replaced whenever the
  // wave is.
  m_marks.setWave(lead ? &lead->info() : nullptr);
  rebuildPeaks();
  updateMarkers(true);
}

void WaveEditor::WaveView::onLoopSelected() {
  const auto& sel = m_editor.loops();
  // No lead becomes -1, which paintComponent takes as no loop to draw. An unchanged lead returns
  // early and causes no repaint.
  const std::int64_t cur = sel.lead() == sel.none ? -1 : std::int64_t(sel.lead());
  if (cur == m_marks.current()) return;
  m_marks.setCurrent(cur);
  updateMarkers(false);
}

void WaveEditor::WaveView::onEditorEvent(const Editor::Event& e) {
  switch (e.state) {
  case State::Wave:
    // With this tag the sample data has changed, so the peaks are built anew before the markers
    // are refreshed like those of the other states.
    if (e.tag == EditorTags::editChange) rebuildPeaks();
    [[fallthrough]];
  case State::WaveDataInfo:
  case State::Segment:
  case State::WaveList:
  case State::SegmentList:
    // During a drag mouseDragged damages what it moves, so the events of its own store calls are
    // ignored. While undo or redo is being applied the update is forced.
    if (!m_active) updateMarkers(m_editor.undoQueue().isApplying());
    break;
  default: break;
  }
}

void WaveEditor::WaveView::rebuildPeaks() {
  const KVLib::Ref<Wave> w = wave();
  if (!w) return;
  // The build may finish after the view is gone. The callback therefore holds a weak pointer to
  // m_alive, not this.
  std::weak_ptr<WaveView*> alive = m_alive;
  m_editor.build_peaks(w, [alive](const KVLib::Ref<Wave>& done) {
    if (auto view = alive.lock()) (*view)->peaksDone(done);
  });
}

void WaveEditor::WaveView::peaksDone(const KVLib::Ref<Wave>& done) {
  // Another wave may have been selected while the peaks were built; a result for the old one is
  // dropped.
  if (done.get() != wave().get()) return;
  WaveDrawer::zoom(0, 0, true);
  if (const KVLib::Ref<Wave> w = wave()) {
    repaintTarget({Kind::Selection, WaveMarks::noIndex}, false);
    auto& end = m_marks.position(Kind::SelectionEnd);
    // The wave may have become shorter: a selection from 100 to 5000 in a wave that now has 3000
    // frames becomes 100 to 3000.
    if (end != WaveMarks::unset) end = std::min(end, w->info().frames);
    normalizeSelection();
  } else {
    clearSelection();
  }
  damageAll();
}

bool WaveEditor::WaveView::buildingPeaks() const {
  const KVLib::Ref<Wave> w = wave();
  // Only a wave above peaklessLimit waits for its peaks; a smaller one is drawn and edited without
  // them. While this is true, presses are ignored and a text stands in for the wave.
  return w && !w->peaks() && w->fileSize() > peaklessLimit;
}

std::vector<std::uint32_t> WaveEditor::WaveView::playPositions() const {
  const KVLib::Ref<Wave> w = wave();
  if (!w) return {};
  return wavePlayPositions(m_editor, *w);
}

// ---------------------------------------------------------------------------------------------
// Markers, damage and the selection

WaveMarks::Geometry WaveEditor::WaveView::geometry() const {
  return {bounds(), pixelsPerFrame(), framesPerPixel(), m_labelBox};
}

WaveMarks::Pens WaveEditor::WaveView::pens() const {
  // The widths of the dragged state are used because they are the largest of the default pens, 1.5
  // against 1, so the damaged area covers a line in its thickest form.
  return {at(m_markerPens, 2).width, at(m_loopPens, 2).width};
}

// Damage from this class goes through here, so repaintHook sees each rectangle before it is
// queued.
void WaveEditor::WaveView::damage(const KVUi::Rect& r) {
  if (repaintHook) repaintHook(r);
  repaintRect(r);
}

void WaveEditor::WaveView::damageAll() { damage(bounds()); }

void WaveEditor::WaveView::updateMarkers(bool force) {
  const WaveMarks::Damage d = m_marks.update(geometry(), force, m_loopOverlay, pens());
  if (d.all) damageAll();
  for (const auto& r : d.rects) damage(r);
}

// Gives nothing when the target has no rectangle, as hover relies on when it passes an empty
// Target. Scrolling needs the rectangle in the parent's coordinates, repainting in the view's own.
std::optional<KVUi::Rect> WaveEditor::WaveView::repaintTarget(Target t, bool scroll) {
  const auto r = m_marks.damageRect(geometry(), t, m_loopOverlay, pens());
  if (!r) return std::nullopt;
  if (scroll && parent()) parent()->scrollRectToVisible(rectToParent(*r));
  damage(*r);
  return r;
}

std::optional<Range> WaveEditor::WaveView::selection() const {
  const std::uint32_t s = m_marks.position(Kind::SelectionStart), e = m_marks.position(Kind::SelectionEnd);
  // One unset end is enough for no selection. Equal ends do count as one, which is the state right
  // after a press and before the drag.
  if (s == WaveMarks::unset || e == WaveMarks::unset) return std::nullopt;
  return Range(s, e);
}

void WaveEditor::WaveView::setSelection(std::uint32_t start, std::uint32_t end) {
  // With Shift held the new range is joined to the old: 100 to 200 joined with 300 to 300 gives
  // 100 to 300. Shift is read from m_buttons, so it is seen only inside a handler that has a Held.
  if (m_buttons.isShift())
    if (const auto s = selection()) {
      start = std::min(start, s->start);
      end = std::max(end, s->end);
    }
  m_marks.position(Kind::SelectionStart) = start;
  m_marks.position(Kind::SelectionEnd) = end;
  damageAll();
}

void WaveEditor::WaveView::clearSelection() {
  // Repainted first, because the rectangle can no longer be worked out once the positions are
  // unset.
  repaintTarget({Kind::Selection, WaveMarks::noIndex}, false);
  m_marks.position(Kind::SelectionStart) = WaveMarks::unset;
  m_marks.position(Kind::SelectionEnd) = WaveMarks::unset;
}

void WaveEditor::WaveView::normalizeSelection() {
  auto& s = m_marks.position(Kind::SelectionStart);
  auto& e = m_marks.position(Kind::SelectionEnd);
  // The unset value is checked before the comparison, as it is a marker and not a frame.
  if (s == WaveMarks::unset || e == WaveMarks::unset || e >= s) return;
  std::swap(s, e);
  // The dragged end changes its role with the swap, so the pointer keeps the same edge. Dragging
  // the end of 500 to 800 down to 300 gives 300 to 500, and the drag goes on as SelectionStart.
  if (m_active && m_active->kind == Kind::SelectionStart) m_active->kind = Kind::SelectionEnd;
  else if (m_active && m_active->kind == Kind::SelectionEnd) m_active->kind = Kind::SelectionStart;
}

void WaveEditor::WaveView::setLoopOverlay(bool on) {
  if (on == m_loopOverlay) return;
  m_loopOverlay = on;
  // The overlay is painted only with the current loop, so without a lead nothing on screen
  // changes.
  if (m_editor.loops().lead() != m_editor.loops().none) damageAll();
}

void WaveEditor::WaveView::setGrid(bool on) {
  if (on == m_grid) return;
  m_grid = on;
  damageAll();
}

// Takes pixels per second and returns seconds between grid lines, chosen so that lines are at
// least 125 pixels apart: 100 gives 2 s or 200 pixels, 300 gives 0.5 s or 150 pixels. Zero,
// negative and NaN input give 0, for which paintGrid draws no time lines.
double WaveEditor::WaveView::gridStep(double s) {
  if (!(s > 0)) return 0;
  if (s > 500) return 0.25;
  if (s > 250) return 0.5;
  return std::ceil(125 / s);
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys

void WaveEditor::WaveView::hover(KVUi::Point p) {
  const std::optional<Target> t = hitTest(p, false);
  if ((!t && !m_hovered) || (t && m_hovered && t->kind == m_hovered->kind)) return;
  // Both the target left and the one entered change their look, so both are repainted; an empty
  // Target stands for none.
  repaintTarget(m_hovered.value_or(Target{}), false);
  repaintTarget(t.value_or(Target{}), false);
  m_hovered = t;
  int cursor = arrowCursor;
  if (t) cursor = isBody(t->kind) ? handCursor : sizeWestEastCursor;
  if (frame()) frame()->setCursor(cursor);
}

void WaveEditor::WaveView::closeEdit() { m_edit.reset(); }

// The column covered by the dragged target over the full height, since its lines run from top to
// bottom, widened on both sides by the pen that draws it. mouseDragged takes it before and after a
// move.
std::optional<KVUi::Rect> WaveEditor::WaveView::activeDamage() const {
  if (!m_active) return std::nullopt;
  auto r = targetRect(*m_active);
  if (!r) return std::nullopt;
  const double w = (m_active->kind == Kind::Start || m_active->kind == Kind::End) ? pens().marker : pens().loop;
  return KVUi::Rect(r->x1 - w, bounds().y1, r->x2 + w, bounds().y2);
}

void WaveEditor::WaveView::mousePressed(KVUi::MouseEvent& e) {
  if (e.button != 1 || buildingPeaks()) return;
  const Held held(m_buttons, e.state);
  const KVLib::Ref<Wave> w = wave();
  m_grabOffset = 0;
  m_pressPoint = e.point;
  m_active = hitTest(e.point, true);
  if (m_active && w) {
    switch (m_active->kind) {
    case Kind::Start:
    case Kind::End:
      closeEdit();
      m_edit.emplace(m_editor, State::WaveDataInfo);
      break;
    case Kind::LoopStart:
    case Kind::LoopEnd:
    case Kind::Loop:
      // Forgets the length kept by an earlier Control drag, so this one measures the loop afresh.
      m_savedLoopLength.reset();
      closeEdit();
      m_edit.emplace(m_editor, State::Segment);
      break;
    case Kind::SliceStart:
    case Kind::SliceEnd:
    case Kind::Slice: {
      // The code below reads m_marks.current(), so the clicked slice has to be made current first;
      // the notification brings it there through onLoopSelected.
      if (m_active->index != std::uint64_t(m_marks.current())) m_editor.loops().selectAndNotify(m_active->index, true);
      const std::uint64_t gi = std::uint64_t(m_marks.current());
      // A copy, because the split below changes the stored loop while the old bounds are still
      // needed.
      const KVPlug::Wave::Segment g = m_marks.currentSegment();
      m_marks.next = m_marks.nextSlice(gi);
      m_marks.previous = m_marks.previousSlice(gi);
      const bool alt = e.state.isAlt(), dbl = e.state.test(KVUi::ButtonState::DoubleClick);
      // Alt with a double-click is a command, not a drag. On an edge it merges the slice with a
      // plain slice that touches it exactly there; in the body it splits the slice at the pointer.
      // Pinned slices are left out.
      if (g.mode != Mode::PinnedSlice && alt && dbl) {
        const auto& nb = [&](std::uint64_t i) -> const KVPlug::Wave::Segment& { return m_marks.segment(i); };
        if (m_active->kind == Kind::SliceStart) {
          const auto& prev = nb(m_marks.previous);
          if (m_marks.previous != WaveMarks::noIndex && prev.mode == Mode::Slice && prev.end == g.start)
            mergeIntoLoop(m_editor, KVPlug::Wave::Segment(prev));
        } else if (m_active->kind == Kind::SliceEnd) {
          const auto& next = nb(m_marks.next);
          if (m_marks.next != WaveMarks::noIndex && next.mode == Mode::Slice && next.start == g.end)
            mergeIntoLoop(m_editor, KVPlug::Wave::Segment(next));
        } else {
          const auto s = static_cast<std::uint32_t>(
              std::clamp<std::int64_t>(xToPosition(e.point.x), g.start, g.end));
          // One edit spans both changes of the split. A slice from 1000 to 5000 split at 2200
          // keeps 1000 to 2200, and a copy with 2200 to 5000 is added with index gi + 1.
          Editor::Edit edit(m_editor, State::Segment);
          KVPlug::Wave::Segment copy = g;
          m_editor.store([&] { w->info().loops[gi].end = s; });
          copy.start = s;
          addLoop(m_editor, std::move(copy), gi + 1);
        }
        // The target is needed for the repaint, so it is reset afterwards. Without an active
        // target the drag events that follow do nothing.
        repaintTarget(*m_active, false);
        m_active.reset();
        return;
      }
      // Pressing the body of a slice plays it until mouseReleased; Alt keeps it silent.
      if (m_active->kind == Kind::Slice && !alt) m_player.selectWave(w.get(), Range(g.start, g.end));
      // A pinned slice can be selected and played, but dropping the target here keeps it from
      // being dragged.
      if (g.mode == Mode::PinnedSlice) {
        m_active.reset();
        return;
      }
      closeEdit();
      m_edit.emplace(m_editor, State::SegmentList);
      break;
    }
    // A press on the selection opens no edit, as the selection is not part of the model.
    default: break;
    }
    m_dragPosition = static_cast<std::uint32_t>(xToPosition(e.point.x));
    // The distance from the mark to the pointer keeps the mark from jumping at the first move: an
    // edge at 1000 gripped at 1012 has offset 12, and dragging to 1112 puts it at 1100.
    m_grabOffset = std::int64_t(m_dragPosition) - std::int64_t(targetPosition(*m_active));
    return;
  }
  if (!w) return;
  const auto p = static_cast<std::uint32_t>(std::trunc(std::max(0.0, e.point.x - bounds().x1) * framesPerPixel()));
  // setSelection finds Shift in m_buttons, set by held above, and so stretches the old selection
  // to the pressed frame.
  if (e.state.isShift() && selection()) {
    setSelection(p, p);
  } else {
    clearSelection();
    m_marks.position(Kind::SelectionStart) = p;
    m_marks.position(Kind::SelectionEnd) = p;
    const auto& info = w->info();
    // Plays from the press to the end flag, or to the last frame if the press is at or behind the
    // flag. With the flag at 8000 of 10000 frames, a press at 3000 plays to 8000 and one at 9000
    // plays to 10000.
    m_player.selectWave(w.get(), Range(p, p >= info.end ? info.frames : info.end));
  }
  // The drag that follows moves the end; if it goes left of the press, normalizeSelection swaps
  // the roles.
  m_active = Target{Kind::SelectionEnd, WaveMarks::noIndex};
  m_dragPosition = p;
}

void WaveEditor::WaveView::mouseDragged(KVUi::MouseEvent& e) {
  if (!m_active || m_active->kind == Kind::None) return;
  const KVLib::Ref<Wave> w = wave();
  if (!w) return;
  const Held held(m_buttons, e.state);
  const std::int64_t c = xToPosition(e.point.x);
  // Taken before the move, so that the place the mark leaves is repainted too.
  std::optional<KVUi::Rect> dmg = activeDamage();
  const auto& info = w->info();
  auto p = static_cast<std::uint32_t>(std::clamp<std::int64_t>(c - m_grabOffset, 0, info.frames));
  // The snapping distance is a handle's width on screen, turned into frames, so it feels the same
  // at every zoom.
  if (e.state.isShift() && isSelectionKind(m_active->kind))
    p = m_marks.snapToMarker(p, m_active->kind, WaveMarks::handleWidth * framesPerPixel());
  // Runs after the marker snap and starts from its result. Where the mark has no position yet, p
  // itself serves as its old position.
  if (m_zeroSnap) {
    const std::uint32_t q = targetPosition(*m_active);
    p = WaveMarks::snapToZero(q == WaveMarks::unset ? p : q, p, Tables::zeroCrossing(*w, p, true),
                              Tables::zeroCrossing(*w, p, false), info.range());
  }
  m_dragPosition = p;
  const bool movesModel = !isSelectionKind(m_active->kind);
  {
    auto move = [&] {
      const WaveMarks::MoveFlags flags{e.state.isAlt(), false};
      if (e.state.isControl() && (m_active->kind == Kind::LoopStart || m_active->kind == Kind::LoopEnd)) {
        const auto& g = m_marks.currentSegment();
        // Measured at the first Control step of a press and then reused, so each step works from
        // the original length, 4000 for a loop from 2000 to 6000, and not from what the previous
        // step left.
        if (!m_savedLoopLength) m_savedLoopLength = g.end - g.start;
        m_marks.moveKeepingLength(m_active->kind, p, *m_savedLoopLength);
      } else {
        m_marks.move(m_active->kind, p, flags);
      }
    };
    // A selection is the view's own; the markers are the model's.
    if (movesModel) m_editor.store(move);
    else move();
  }
  if (m_edit) m_edit->edited();
  if (const auto now = activeDamage()) dmg = dmg ? dmg->united(*now) : *now;
  // With the overlay on, moving a loop or slice edge can shift the wave copies painted across the
  // view, so the two columns are not enough.
  if (!m_loopOverlay || !isLoopOrSlice(m_active->kind)) {
    if (dmg) damage(*dmg);
  } else {
    damageAll();
  }
  // Done before autoScroll, which looks up the rectangle of m_active, whose kind may have just
  // been swapped.
  normalizeSelection();
  autoScroll(c);
}

void WaveEditor::WaveView::autoScroll(std::int64_t c) {
  const auto r = m_active ? targetRect(*m_active) : std::nullopt;
  if (!r || !parent()) return;
  const double x = positionToX(static_cast<std::uint32_t>(std::max<std::int64_t>(c, 0)));
  const KVUi::Rect visible = const_cast<WaveView*>(this)->visibleRect();
  const double W = visible.width();
  // The place where the pointer holds the target, in view coordinates: its left edge plus the grab
  // offset in pixels.
  const double grab = r->x1 + m_grabOffset * pixelsPerFrame();
  KVUi::Rect strip(x - 5, r->y1, x + 5, r->y2);
  // Limits scrolling to one view width that keeps the held point an eighth from the trailing side,
  // so it never leaves the view. With W 800 and grab 1000 the window is 900 to 1700 when the
  // pointer is to the right, and 300 to 1100 when to the left.
  const KVUi::Rect window = x > grab ? KVUi::Rect(grab - W / 8, r->y1, grab - W / 8 + W, r->y2)
                                     : KVUi::Rect(grab + W / 8 - W, r->y1, grab + W / 8, r->y2);
  strip = KVUi::Rect(std::clamp(strip.x1, window.x1, window.x2), strip.y1, std::clamp(strip.x2, window.x1, window.x2),
                     strip.y2);
  strip = KVUi::Rect(std::clamp(strip.x1, bounds().x1, bounds().x2), strip.y1,
                     std::clamp(strip.x2, bounds().x1, bounds().x2), strip.y2);
  // A strip wholly outside the window or the view has been clamped to zero width, and then nothing
  // scrolls.
  if (strip.width() > 0) parent()->scrollRectToVisible(rectToParent(strip));
}

void WaveEditor::WaveView::mouseReleased(KVUi::MouseEvent& e) {
  if (e.button != 1) return;
  const Held held(m_buttons, e.state);
  m_player.selectWave(nullptr);
  if (m_active) {
    // A press on the selection released at the very same point is a click and removes it; a drag
    // does not.
    if (m_active->kind == Kind::Selection && e.point == m_pressPoint) clearSelection();
    repaintTarget(*m_active, false);
    // The cursor goes back to the arrow first, because hover below returns early and sets none
    // when nothing lies under the pointer.
    if (frame()) frame()->setCursor(arrowCursor);
  }
  const auto sel = targetRect({Kind::Selection, WaveMarks::noIndex});
  // A press without a drag leaves a selection of no width, which is dropped here.
  if (!sel || sel->width() <= 0) clearSelection();
  closeEdit();
  m_active.reset();
  // Emptied so that hover compares with nothing and sets highlight and cursor again for what is
  // now under the pointer.
  m_hovered.reset();
  hover(e.point);
}

void WaveEditor::WaveView::mouseClicked(KVUi::MouseEvent& e) {
  // Alt double-clicks belong to the slice commands in mousePressed.
  if (e.button != 1 || !e.state.test(KVUi::ButtonState::DoubleClick) || e.state.isAlt() || !wave()) return;
  const Held held(m_buttons, e.state);
  const auto f = static_cast<std::uint32_t>(std::trunc(std::max(0.0, e.point.x - bounds().x1) * framesPerPixel()));
  const auto r = m_marks.doubleClickRange(f, e.state.isShift());
  if (!r) return;
  m_marks.position(Kind::SelectionStart) = r->start;
  m_marks.position(Kind::SelectionEnd) = r->end;
  damageAll();
}

void WaveEditor::WaveView::deleteKey() {
  // A selection takes precedence: loops are deleted only when no frames are selected.
  if (const auto s = selection()) cutWaveRange(m_editor, *s);
  else if (m_editor.loops().lead() != m_editor.loops().none) deleteLoops(m_editor);
}

void WaveEditor::WaveView::selectAll() {
  const KVLib::Ref<Wave> w = wave();
  if (!w) return;
  m_marks.position(Kind::SelectionStart) = 0;
  m_marks.position(Kind::SelectionEnd) = w->info().frames;
  damageAll();
}

void WaveEditor::WaveView::fitSelection() {
  const auto s = selection();
  if (!s) return;
  const double d = double(s->end) - double(s->start);
  const double W = visibleRect().width();
  // Zooms in until the selection is at least as wide as the viewport, then out until it fits,
  // ending on the widest step that fits. With 10000 frames and 800 pixels that is at most 0.08
  // pixels per frame.
  while (d * pixelsPerFrame() < W) {
    const double before = pixelsPerFrame();
    WaveDrawer::zoom(1, 0, false);
    // At the zoom limit the scale stops changing. Without this test an empty selection, whose
    // width stays 0, would loop for ever.
    if (pixelsPerFrame() == before) break;
  }
  while (d * pixelsPerFrame() > W) {
    const double before = pixelsPerFrame();
    WaveDrawer::zoom(-1, 0, false);
    if (pixelsPerFrame() == before) break;
  }
  // The scroll below uses positions at the new scale, so the layout is brought up to date first.
  forceRecomputeTree(false);
  if (parent())
    parent()->scrollRectToVisible(
        rectToParent(KVUi::Rect(positionToX(s->start), bounds().y1, positionToX(s->end), bounds().y2)));
}

// ---------------------------------------------------------------------------------------------
// Style and painting

KVUi::Size WaveEditor::WaveView::computeMinimalSize() {
  KVUi::Size s = WaveDrawer::computeMinimalSize();
  s.h *= 2;
  return s;
}

KVUi::Size WaveEditor::WaveView::preferredViewportSize() { return {64, minimalSize().h}; }

// Finds a box that holds the widest and the tallest label plus margins, so both flags get the same
// size. It has to run again when the font or the margin changes.
void WaveEditor::WaveView::recomputeFlag() {
  KVUi::Size box;
  for (const char* l : labels) {
    const KVUi::Size m = *l ? m_labelFont->measure(l) : KVUi::Size();
    box.w = std::max(box.w, m.w);
    box.h = std::max(box.h, m.h);
  }
  box.w += 2 * m_labelMargin.x;
  box.h += 2 * m_labelMargin.y;
  m_labelBox = box;
  const double w = box.w, h = box.h;
  // The path has its pole at x = 0 and its body to the right, w wide and h high; the curves narrow
  // it to a point on the pole at 2 * h. paintFlag mirrors it for the end flag.
  m_flagPath = KVUi::Path();
  m_flagPath.moveTo({0, 0})
      .lineTo({w, 0})
      .lineTo({w, h / 2})
      .bezierTo({w, h}, {w, h}, {w / 3, h})
      .bezierTo({0, h}, {0, h}, {0, 2 * h})
      .closeFigure();
}

void WaveEditor::WaveView::applyStyle(const KVUi::Style& style) {
  WaveDrawer::applyStyle(style);
  bool changed = false;
  const auto states = [&](auto& values, auto read) {
    for (std::uint8_t s = 0; s < 3; ++s) {
      // The present value is the default, so a state the style does not set stays as it is.
      auto v = read(s, at(values, s));
      if (!(v == at(values, s))) changed = true;
      values[state(s)] = v;
    }
  };
  const auto sub = [&](const char* name, const std::function<void(const KVUi::Style&)>& f) {
    style.element([&](const KVUi::Style& st) { f(st); }, name, "", std::vector<std::string>{});
  };
  sub("marker", [&](const KVUi::Style& st) {
    const auto font = st.fontValue(m_labelFont);
    if (font && font.get() != m_labelFont.get()) changed = true, m_labelFont = font;
    const KVUi::Point margin = st.insetValue(m_labelMargin);
    if (!(margin == m_labelMargin)) changed = true, m_labelMargin = margin;
    m_labelBrush = st.fontBrushValue(m_labelBrush);
    states(m_markerPens, [&](std::uint8_t s, const KVUi::Pen& d) { return st.pen(d, std::uint16_t(s | 256)); });
    states(m_markerFills, [&](std::uint8_t s, const KVLib::Ref<KVUi::Brush>& d) {
      return st.fillBrushValue(d, std::uint16_t(s | 256));
    });
  });
  sub("loop", [&](const KVUi::Style& st) {
    states(m_loopFills, [&](std::uint8_t s, const KVLib::Ref<KVUi::Brush>& d) {
      return st.fillBrushValue(d, std::uint16_t(s | 256));
    });
    states(m_loopPens, [&](std::uint8_t s, const KVUi::Pen& d) { return st.pen(d, std::uint16_t(s | 256)); });
  });
  sub("selection", [&](const KVUi::Style& st) {
    m_selectionFill = st.colorBrushValue(m_selectionFill);
  });
  sub("slice", [&](const KVUi::Style& st) {
    m_slicePen = st.pen(m_slicePen);
    m_sliceFill = st.colorBrushValue(m_sliceFill);
  });
  sub("crossfade", [&](const KVUi::Style& st) { m_crossfadePen = st.pen(m_crossfadePen); });
  sub("overlay-start", [&](const KVUi::Style& st) { m_overlayStartFill = st.fillBrushValue(m_overlayStartFill); });
  // The end overlay starts from the styled start fill, so a style that sets only overlay-start
  // colours both.
  m_overlayEndFill = m_overlayStartFill;
  sub("overlay-end", [&](const KVUi::Style& st) { m_overlayEndFill = st.fillBrushValue(m_overlayEndFill); });
  // Only the brush of the pen is kept; paintGrid draws its lines solid and 1 wide whatever the
  // style says.
  sub("grid", [&](const KVUi::Style& st) { m_gridBrush = st.pen(KVUi::Pen(m_gridBrush, KVUi::LineStyle::solid(), 1)).brush; });
  if (changed || style.changed()) recomputeFlag();
}

std::uint8_t WaveEditor::WaveView::stateOf(Kind kind) const {
  // Dragging is tested first, since the dragged target is often the hovered one as well.
  if (m_active && m_active->kind == kind) return 2;
  if (m_hovered && m_hovered->kind == kind) return 1;
  return 0;
}

void WaveEditor::WaveView::paintComponent(KVUi::Graphics& g) {
  const KVLib::Ref<Wave> w = wave();
  if (buildingPeaks()) {
    KVUi::Component::paintComponent(g);
    g.setTextBrush(m_gridBrush);
    g.setFont(m_labelFont.get());
    g.drawText(buildingText, const_cast<WaveView*>(this)->visibleRect(), 1, 1);
    return;
  }
  if (w) Editor::logger().log(KVLib::Logger::DEBUG, "paint {}", KVUi::toString(g.clipBounds()));
  WaveDrawer::paintComponent(g);
  if (m_grid) paintGrid(g);
  if (!w) return;
  paintFlag(g, Kind::Start);
  paintFlag(g, Kind::End);
  // The index can be -1 or lie past a list that has become shorter, and paintLoop reads the
  // segment without testing.
  if (m_marks.current() >= 0 && std::uint64_t(m_marks.current()) < w->info().loops.size()) paintLoop(g);
  paintSlices(g);
  // Painted last, so the tint lies over the wave, flags, loop and slices.
  if (const auto r = targetRect({Kind::Selection, WaveMarks::noIndex})) {
    g.setFill(m_selectionFill);
    g.paintRect(*r, KVUi::Graphics::Fill);
  }
}

void WaveEditor::WaveView::paintGrid(KVUi::Graphics& g) {
  const KVLib::Ref<Wave> w = wave();
  const KVUi::Rect& b = bounds();
  const KVUi::Rect clip = g.clipBounds();
  g.setPen(KVUi::Pen(m_gridBrush, KVUi::LineStyle::solid(), 1));
  g.setTextBrush(m_gridBrush);
  g.setFont(m_labelFont.get());
  const double rate = w && w->info().sampleRate != KVPlug::Wave::Info::NoSampleRate ? w->info().sampleRate : 0.5;
  // Pixels per second, from frames per second and pixels per frame.
  const double s = rate * pixelsPerFrame();
  const double step = gridStep(s);
  m_linePoints.clear();
  if (step > 0) {
    // Begins with the multiple of step at or left of the clip, because a label runs to the right
    // of its line and may reach into it. With s 100, step 2 and the clip 950 pixels in, 9.5 s
    // becomes 8 s, drawn at 800.
    double t = std::trunc(std::max(0.0, clip.x1 - b.x1) / s / step) * step;
    if (t <= 0) t = step;
    for (; t * s + b.x1 < clip.x2; t += step) {
      const double x = t * s + b.x1;
      m_linePoints.push_back({x, clip.y1});
      m_linePoints.push_back({x, clip.y2});
      std::ostringstream label;
      label << t << 's';
      g.drawText(label.str(), KVUi::Rect(KVUi::Point(x, b.y2 - m_labelBox.h), m_labelBox), 0, 1);
    }
  }
  const int n = w ? std::clamp<int>(w->info().channels, 1, 2) : 1;
  for (int i = 0; i < n; ++i) {
    // The middle line of each channel's band: half the height for one channel, a quarter and three
    // quarters for two.
    const double y = b.y1 + b.height() * (2 * i + 1) / (2.0 * n);
    m_linePoints.push_back({clip.x1, y});
    m_linePoints.push_back({clip.x2, y});
  }
  // Each line is two points, so the count is half the size.
  g.drawLines(m_linePoints.data(), m_linePoints.size() / 2);
}

void WaveEditor::WaveView::paintFlag(KVUi::Graphics& g, Kind kind) {
  const std::uint32_t p = m_marks.position(kind);
  if (p == WaveMarks::unset) return;
  const std::uint8_t s = stateOf(kind);
  g.setFill(at(m_markerFills, s));
  g.setPen(at(m_markerPens, s));
  g.setTextBrush(m_labelBrush);
  g.setFont(m_labelFont.get());
  // The end flag is mirrored about its pole before it is moved into place, so it points left, into
  // the wave.
  const KVUi::Matrix m = (kind == Kind::End ? KVUi::Matrix::scaling(-1, 1) : KVUi::Matrix::identity())
                             .then(KVUi::Matrix::translation(positionToX(p), bounds().y1));
  {
    KVUi::Graphics::TransformScope scope(g, m);
    g.paintPath(m_flagPath, KVUi::Graphics::FillAndStroke);
    const KVUi::Point line[2] = {{0, m_labelBox.h}, {0, bounds().y2 - bounds().y1}};
    g.drawLines(line, 1);
  }
  // The text is drawn outside the transform, or the end label would be mirrored. The box is mapped
  // by hand, and min and max put its swapped sides in order: 40 wide at x 500 becomes 460 to 500,
  // and 463 to 497 with a margin of 3.
  KVUi::Rect box = m.map(KVUi::Rect(KVUi::Point(0, 0), m_labelBox));
  box = KVUi::Rect(std::min(box.x1, box.x2) + m_labelMargin.x, std::min(box.y1, box.y2) + m_labelMargin.y,
                   std::max(box.x1, box.x2) - m_labelMargin.x, std::max(box.y1, box.y2) - m_labelMargin.y);
  g.drawText(WaveMarks::label(kind), box, 1, 1);
}

void WaveEditor::WaveView::paintLoop(KVUi::Graphics& g) {
  const KVLib::Ref<Wave> w = wave();
  const auto& seg = m_marks.currentSegment();
  const KVUi::Rect& b = bounds();
  const double x1 = positionToX(seg.start), x2 = positionToX(seg.end);
  const KVUi::Rect r(x1, b.y1, x2, b.y2);
  g.setFill(at(m_loopFills, stateOf(Kind::Loop)));
  g.setPen(at(m_loopPens, 0));
  g.paintRect(r, KVUi::Graphics::FillAndStroke);
  const auto edge = [&](double x, const KVUi::Pen& p) {
    g.setPen(p);
    const KVUi::Point line[2] = {{x, b.y1}, {x, b.y2}};
    g.drawLines(line, 1);
  };
  // At most one edge is highlighted, and a dragged one goes before a hovered one.
  if (stateOf(Kind::LoopStart) == 2) edge(x1, at(m_loopPens, 2));
  else if (stateOf(Kind::LoopEnd) == 2) edge(x2, at(m_loopPens, 2));
  else if (stateOf(Kind::LoopStart) == 1) edge(x1, at(m_loopPens, 1));
  else if (stateOf(Kind::LoopEnd) == 1) edge(x2, at(m_loopPens, 1));
  if (m_loopOverlay) {
    const double mid = (x1 + x2) / 2, L = x2 - x1;
    const KVUi::Point line[2] = {{mid, b.y1}, {mid, b.y2}};
    g.drawLines(line, 1);
    const KVUi::Rect clip = g.clipBounds();
    // Paints the wave again, shifted by the loop's length, to show how the ends join. For a loop
    // from x 100 to 500, column 510 appears at 110 in the left half and column 90 at 490 in the
    // right half.
    const auto copy = [&](const KVLib::Ref<KVUi::Brush>& brush, double shift, KVUi::Rect part) {
      part = part.clampedTo(b);
      if (part.width() <= 0) return;
      // The copy's own columns: the part of the view that lands on `part` once shifted.
      KVUi::Graphics::TransformScope t(g, KVUi::Matrix::translation(shift, 0));
      KVUi::Graphics::ClipScope c(g, part.translated({-shift, 0}));
      g.setStroke(brush);
      paint(g, data());
    };
    copy(m_overlayStartFill, -L, KVUi::Rect(clip.x1, clip.y1, std::min(clip.x2, mid), clip.y2));
    copy(m_overlayEndFill, L, KVUi::Rect(std::max(clip.x1, mid), clip.y1, clip.x2, clip.y2));
  }
  if (seg.xfade > 0 && w->info().channels > 0) {
    g.setPen(m_crossfadePen);
    const int n = std::min<int>(w->info().channels, 2);
    // The positions are unsigned, so a fade longer than the loop's end position starts at 0
    // instead of wrapping round.
    const double xs = positionToX(seg.end >= seg.xfade ? seg.end - seg.xfade : 0);
    for (int i = 0; i < n; ++i) {
      const double top = b.y1 + b.height() * i / n, bottom = b.y1 + b.height() * (i + 1) / n;
      const double mid = (top + bottom) / 2;
      // In each channel two lines spread from the middle at the start of the fade to the top and
      // bottom at the loop's end.
      const KVUi::Point lines[4] = {{xs, mid}, {x2, top}, {xs, mid}, {x2, bottom}};
      g.drawLines(lines, 2);
    }
  }
}

void WaveEditor::WaveView::paintSlices(KVUi::Graphics& g) {
  const KVLib::Ref<Wave> w = wave();
  // Uses the wave untested; paintComponent returns before this call when there is none.
  const auto& loops = w->info().loops;
  const KVUi::Rect& b = bounds();
  std::uint32_t previousEnd = 0;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    const auto& s = loops[i];
    if (!isSlice(s)) continue;
    const double x1 = positionToX(s.start), x2 = positionToX(s.end);
    g.setPen(m_slicePen);
    // An edge shared with the slice before is drawn once, and the borders of the wave get no line.
    // Slices 0 to 1000 and 1000 to 4000 in a wave of 4000 frames give a single line at 1000.
    if (s.start != previousEnd) {
      const KVUi::Point line[2] = {{x1, b.y1}, {x1, b.y2}};
      g.drawLines(line, 1);
    }
    if (s.end != w->info().frames) {
      const KVUi::Point line[2] = {{x2, b.y1}, {x2, b.y2}};
      g.drawLines(line, 1);
    }
    if (m_hovered && m_hovered->index == i &&
        (m_hovered->kind == Kind::SliceStart || m_hovered->kind == Kind::SliceEnd)) {
      const KVUi::Pen& hp = at(m_loopPens, 1);
      g.setPen(hp);
      // Moved inside the slice by the pen's width, so that where two slices touch it shows which
      // one the pointer has.
      const double x = m_hovered->kind == Kind::SliceStart ? x1 + hp.width : x2 - hp.width;
      const KVUi::Point line[2] = {{x, b.y1}, {x, b.y2}};
      g.drawLines(line, 1);
    }
    // The current slice is left out because paintLoop has already filled it. The others are inset
    // by 2 pixels a side, so those 4 pixels wide or less get no fill.
    if (std::int64_t(i) != m_marks.current()) {
      const KVUi::Rect r(x1 + 2, b.y1 + 2, x2 - 2, b.y2 - 2);
      if (r.width() > 0 && r.height() > 0) {
        g.setFill(m_sliceFill);
        g.paintRect(r, KVUi::Graphics::Fill);
      }
    }
    previousEnd = s.end;
  }
}

} // namespace OM::Ui

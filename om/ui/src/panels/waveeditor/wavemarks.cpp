/*
 * Holds the frame positions of a wave's start, end, loop and selection marks and turns them into
 * rectangles, hit targets, snapped frames and edits. The six positions sit in m_positions, indexed
 * by slot(); update() refills them from the wave info and the current segment and reports which
 * strips to repaint. hitTest() goes from a point through targetRect() to a target, and move()
 * applies a drag, clamps it and writes the result back to the slots. A negative m_current means no
 * current segment, and unset marks an empty slot.
 */
#include <om/ui/panels/waveeditor/wavemarks.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace OM::Ui {

namespace {

using Kind = WaveMarks::TargetKind;
using Mode = KVPlug::Wave::SegmentBase::Mode;

// These numbers index m_positions, the label table and the arrays in update(), so they must agree
// with each other and with the order of positioned. Kinds without a slot, such as Loop or
// SliceStart, throw.
int slot(Kind kind) {
  switch (kind) {
  case Kind::Start: return 0;
  case Kind::End: return 1;
  case Kind::LoopStart: return 2;
  case Kind::LoopEnd: return 3;
  case Kind::SelectionStart: return 4;
  case Kind::SelectionEnd: return 5;
  default: throw std::out_of_range("invalid index");
  }
}

const KVPlug::Wave::Segment& emptySegment() {
  static const KVPlug::Wave::Segment empty;
  return empty;
}

// std::clamp needs lo <= hi, so an inverted range collapses onto lo: limits 50 and 20 give 50. The
// 64-bit input lets a drag go below zero before it is narrowed.
std::uint32_t clampFrame(std::int64_t v, std::uint32_t lo, std::uint32_t hi) {
  if (hi < lo) hi = lo;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, lo, hi));
}

bool isSliceMode(Mode m) { return m == Mode::Slice || m == Mode::PinnedSlice; }

} // namespace

const char* WaveMarks::label(TargetKind kind) {
  static const char* const labels[] = {"Start", "End", "Loop", "Loop", "", ""};
  return labels[slot(kind)];
}

std::uint32_t& WaveMarks::position(TargetKind kind) { return m_positions[static_cast<std::size_t>(slot(kind))]; }
std::uint32_t WaveMarks::position(TargetKind kind) const { return m_positions[static_cast<std::size_t>(slot(kind))]; }

const KVPlug::Wave::Segment& WaveMarks::segment(std::uint64_t index) const {
  if (!m_info || index >= m_info->loops.size()) return emptySegment();
  return m_info->loops[index];
}

const KVPlug::Wave::Segment& WaveMarks::currentSegment() const {
  return m_current < 0 ? emptySegment() : segment(static_cast<std::uint64_t>(m_current));
}

double WaveMarks::positionToX(const Geometry& g, std::uint32_t frame) const {
  return frame * g.pixelsPerFrame + g.bounds.x1;
}

std::int64_t WaveMarks::xToPosition(const Geometry& g, double x) const {
  const double dx = std::clamp(x - g.bounds.x1, 0.0, std::max(0.0, g.bounds.width()));
  return static_cast<std::int64_t>(std::trunc(dx * g.framesPerPixel));
}

// The slice edges read the segment named by the target's index, while the loop edges read the
// stored slots, which describe the current segment alone.
std::uint32_t WaveMarks::targetPosition(const Target& t) const {
  switch (t.kind) {
  case Kind::None: return unset;
  case Kind::Loop:
  case Kind::Slice: return position(Kind::LoopStart);
  case Kind::Selection: return position(Kind::SelectionStart);
  case Kind::SliceStart: return segment(t.index).start;
  case Kind::SliceEnd: return segment(t.index).end;
  default: return position(t.kind);
  }
}

std::optional<KVUi::Rect> WaveMarks::targetRect(const Geometry& g, const Target& t) const {
  if (!m_info || t.kind == Kind::None) return std::nullopt;
  const std::uint32_t p = targetPosition(t);
  if (p == unset) return std::nullopt;
  const double x = positionToX(g, p), top = g.bounds.y1, bottom = g.bounds.y2;
  const auto span = [&](std::uint32_t end) -> std::optional<KVUi::Rect> {
    if (end == unset) return std::nullopt;
    return KVUi::Rect(x, top, positionToX(g, end), bottom);
  };
  switch (t.kind) {
  case Kind::Start: return KVUi::Rect(KVUi::Point(x, top), g.labelBox);
  case Kind::End: return KVUi::Rect(KVUi::Point(x - g.labelBox.w, top), g.labelBox);
  // Handles lie inside the span they bound: a start at x covers x to x + handleWidth, an end
  // covers x - handleWidth to x. Two segments that meet at the same x therefore keep separate
  // handles.
  case Kind::LoopStart:
  case Kind::SliceStart:
  case Kind::SelectionStart: return KVUi::Rect(x, top, x + handleWidth, bottom);
  case Kind::LoopEnd:
  case Kind::SliceEnd:
  case Kind::SelectionEnd: return KVUi::Rect(x - handleWidth, top, x, bottom);
  case Kind::Loop: return span(position(Kind::LoopEnd));
  case Kind::Slice: return span(segment(t.index).end);
  case Kind::Selection: return span(position(Kind::SelectionEnd));
  default: return std::nullopt;
  }
}

// The first hit wins, from narrow targets to wide ones: the six marks, the bodies of the current
// loop, slice and selection, then the slices in list order. A handle stays reachable on top of a
// body.
std::optional<WaveMarks::Target> WaveMarks::hitTest(const Geometry& g, KVUi::Point p, bool press) const {
  if (!m_info) return std::nullopt;
  const auto hit = [&](const Target& t) {
    const auto r = targetRect(g, t);
    return r && r->contains(p);
  };
  const auto cur = static_cast<std::uint64_t>(m_current);
  const Mode mode = currentSegment().mode;
  for (Kind k : positioned) {
    if (!hit({k, noIndex})) continue;
    // The loop slots also carry the edges of a current slice. Changing the kind makes move() apply
    // the neighbour rules of slices instead of the play range limits of loops.
    if (isSliceMode(mode) && k == Kind::LoopStart) k = Kind::SliceStart;
    if (isSliceMode(mode) && k == Kind::LoopEnd) k = Kind::SliceEnd;
    return Target{k, cur};
  }
  for (Kind k : {Kind::Loop, Kind::Slice, Kind::Selection}) {
    if (!hit({k, k == Kind::Slice ? cur : noIndex})) continue;
    if (k == Kind::Loop && isSliceMode(mode)) k = Kind::Slice;
    // Returning here, rather than trying the next kind, stops the point from falling through to a
    // selection or another slice underneath.
    if (k == Kind::Slice && mode == Mode::PinnedSlice && !press) return std::nullopt;
    return Target{k, cur};
  }
  // Every slice by its own span: the Slice target's rectangle starts at the current segment.
  for (std::uint64_t i = 0; i < m_info->loops.size(); ++i) {
    const auto& s = m_info->loops[i];
    const bool inSpan =
        KVUi::Rect(positionToX(g, s.start), g.bounds.y1, positionToX(g, s.end), g.bounds.y2).contains(p);
    if (s.mode == Mode::Slice) {
      for (Kind k : {Kind::SliceStart, Kind::SliceEnd})
        if (hit({k, i})) return Target{k, i};
      if (inSpan) return Target{Kind::Slice, i};
    } else if (s.mode == Mode::PinnedSlice && press && inSpan) {
      return Target{Kind::Slice, i};
    }
  }
  return std::nullopt;
}

std::uint64_t WaveMarks::nextSlice(std::uint64_t gi) const {
  if (!m_info || gi >= m_info->loops.size()) return noIndex;
  const auto& g = m_info->loops[gi];
  std::uint64_t best = noIndex;
  for (std::uint64_t i = 0; i < m_info->loops.size(); ++i) {
    const auto& s = m_info->loops[i];
    if (i == gi || !s.isSlice() || s.end <= g.end || s.start <= g.start) continue;
    if (best == noIndex || s.start < m_info->loops[best].start) best = i;
  }
  return best;
}

std::uint64_t WaveMarks::previousSlice(std::uint64_t gi) const {
  if (!m_info || gi >= m_info->loops.size()) return noIndex;
  const auto& g = m_info->loops[gi];
  std::uint64_t best = noIndex;
  for (std::uint64_t i = 0; i < m_info->loops.size(); ++i) {
    const auto& s = m_info->loops[i];
    if (i == gi || !s.isSlice() || s.start >= g.start || s.end >= g.end) continue;
    if (best == noIndex || s.start > m_info->loops[best].start) best = i;
  }
  return best;
}

// Takes the first marker within tolerance in the order of positioned. The active kind is left out,
// since a dragged mark would otherwise stick to its own position.
std::uint32_t WaveMarks::snapToMarker(std::uint32_t p, TargetKind active, double tolerance) const {
  for (Kind k : positioned) {
    const std::uint32_t m = position(k);
    if (k == active || m == unset) continue;
    if (std::abs(static_cast<double>(m) - p) <= tolerance) return m;
  }
  return p;
}

// Chooses between keeping q and moving to before or after. A candidate on the wrong side of p or
// outside range collapses onto p, so its distance is 0 and p itself wins. With p 100, before 90
// and after 104, q 101 is kept, while q 110 gives 104. Equal distances go to before.
std::uint32_t WaveMarks::snapToZero(std::uint32_t q, std::uint32_t p, std::uint32_t before, std::uint32_t after,
                                    KVPlug::Wave::Range range) {
  if (before > p || before < range.start) before = p;
  if (after < p || after > range.end) after = p;
  const std::int64_t stay = std::abs(static_cast<std::int64_t>(q) - p);
  const std::int64_t back = static_cast<std::int64_t>(p) - before, fwd = static_cast<std::int64_t>(after) - p;
  if (stay < back && stay < fwd) return q;
  return back <= fwd ? before : after;
}

// The order of the tests decides, from the innermost span outwards. With a play range of 100..900,
// a loop at 300..500 and no selection, frame 350 gives 300..500, frame 200 gives 100..300 and
// frame 700 gives 500..900. A click inside the selection gives the whole wave.
std::optional<KVPlug::Wave::Range> WaveMarks::doubleClickRange(std::uint32_t f, bool extend) const {
  if (!m_info) return std::nullopt;
  const std::uint32_t ss = position(Kind::SelectionStart), se = position(Kind::SelectionEnd);
  const bool hasSelection = ss != unset && se != unset;
  const auto& loop = currentSegment();
  const std::uint32_t ls = loop.start, le = loop.end, ps = m_info->start, pe = m_info->end, n = m_info->frames;
  const bool hasLoop = m_current >= 0 && ls != le;
  std::optional<KVPlug::Wave::Range> r;
  if (hasSelection && ss <= f && f < se) r = KVPlug::Wave::Range(0, n);
  else if (m_current >= 0 && ls <= f && f < le) r = KVPlug::Wave::Range(ls, le);
  else if (hasLoop && f < ls) r = KVPlug::Wave::Range(ps, ls);
  else if (hasLoop && f > le) r = KVPlug::Wave::Range(le, pe);
  else if (f < ps) r = KVPlug::Wave::Range(0, ps);
  else if (f < pe) r = KVPlug::Wave::Range(ps, pe);
  else if (f > pe) r = KVPlug::Wave::Range(pe, n);
  if (r && extend && hasSelection) r = KVPlug::Wave::Range(std::min(r->start, ss), std::max(r->end, se));
  return r;
}

// Places the opposite loop edge length frames away from p. The distance is capped first so the
// result stays within 32 bits: LoopEnd at 300 with length 400 sends the start to 0. move() clamps
// again, so the loop can end up shorter.
void WaveMarks::moveKeepingLength(TargetKind handle, std::uint32_t p, std::uint32_t length) {
  constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
  if (handle == Kind::LoopStart) move(Kind::LoopEnd, std::int64_t(p) + std::min(length, top - p));
  else if (handle == Kind::LoopEnd) move(Kind::LoopStart, std::int64_t(p) - std::min(length, p));
}

std::optional<KVUi::Rect> WaveMarks::damageRect(const Geometry& g, Target t, bool overlay, const Pens& pens) const {
  if ((t.kind == Kind::LoopStart || t.kind == Kind::LoopEnd) && (overlay || currentSegment().xfade > 0))
    t.kind = Kind::Loop;
  auto r = targetRect(g, t);
  if (!r) return std::nullopt;
  const double w = (t.kind == Kind::Start || t.kind == Kind::End) ? pens.marker : pens.loop;
  return KVUi::Rect(r->x1 - w, g.bounds.y1, r->x2 + w, g.bounds.y2);
}

// A forced update sets d.all and returns no rectangles. Besides the caller, the overlay with a
// current segment, a slice in the list or a changed wave length can force it. Without a wave,
// targetRect() yields nothing, so an unforced call just empties the slots.
WaveMarks::Damage WaveMarks::update(const Geometry& g, bool force, bool overlay, const Pens& pens) {
  std::array<std::uint32_t, 6> fresh{unset, unset, unset, unset, unset, unset};
  if (m_info) {
    fresh[0] = m_info->start;
    fresh[1] = m_info->end;
    fresh[4] = position(Kind::SelectionStart);
    fresh[5] = position(Kind::SelectionEnd);
    if (m_current >= 0 && static_cast<std::uint64_t>(m_current) < m_info->loops.size()) {
      fresh[2] = m_info->loops[static_cast<std::size_t>(m_current)].start;
      fresh[3] = m_info->loops[static_cast<std::size_t>(m_current)].end;
      force = force || overlay;
    }
    for (const auto& s : m_info->loops) force = force || s.isSlice();
    // Selection frames belong to the old length, so they are dropped when it changes. m_lastLength
    // is empty on the first call with a wave, which therefore keeps the selection.
    if (m_lastLength && *m_lastLength != m_info->frames) {
      force = true;
      fresh[4] = fresh[5] = unset;
    }
    m_lastLength = m_info->frames;
  } else {
    m_lastLength.reset();
  }
  Damage d;
  if (force) {
    m_positions = fresh;
    d.all = true;
    return d;
  }
  // Old strips with the old map, new strips with the new one.
  std::optional<KVUi::Rect> before[6], after[6];
  const auto changed = [&](std::size_t i) { return m_positions[i] != fresh[i]; };
  const auto strip = [&](std::size_t i) {
    return damageRect(g, {positioned[i], static_cast<std::uint64_t>(m_current)}, overlay, pens);
  };
  for (std::size_t i = 0; i < 6; ++i)
    if (changed(i)) before[i] = strip(i);
  const auto old = m_positions;
  m_positions = fresh;
  for (std::size_t i = 0; i < 6; ++i) {
    if (old[i] == fresh[i]) continue;
    after[i] = strip(i);
    if (before[i]) d.rects.push_back(*before[i]);
    if (after[i]) d.rects.push_back(*after[i]);
  }
  std::optional<KVUi::Rect>* loopOld = before + 2;
  std::optional<KVUi::Rect>* loopNew = after + 2;
  for (int i = 0; i < 2; ++i) {
    if (!loopOld[i] && !loopNew[i]) continue;
    // The union also covers the ground between the old and the new strip, which the separate
    // rectangles above leave out.
    d.rects.push_back(loopOld[i] ? loopOld[i]->united(loopNew[i]) : *loopNew[i]);
  }
  if ((loopOld[0] || loopNew[0] || loopOld[1] || loopNew[1]) && currentSegment().xfade > 0)
    if (auto r = damageRect(g, {Kind::Loop, static_cast<std::uint64_t>(m_current)}, false, pens)) d.rects.push_back(*r);
  return d;
}

// Returns the signed distance moved. An unset slot counts as already being at value, so a first
// placement reports 0 instead of a huge jump.
std::int64_t WaveMarks::setPosition(TargetKind k, std::uint32_t value) {
  std::uint32_t& slotValue = position(k);
  const std::int64_t old = slotValue == unset ? value : slotValue;
  slotValue = value;
  return static_cast<std::int64_t>(value) - old;
}

// Returns the distance really moved after clamping, which the body moves below depend on. Loop and
// slice kinds act on the current segment and return 0 without one. Edges are written to the wave
// info and the slots together, while the selection lives in the slots alone.
std::int64_t WaveMarks::move(TargetKind k, std::int64_t p, MoveFlags flags) {
  if (!m_info) return 0;
  auto& info = *m_info;
  const bool hasCurrent = m_current >= 0 && static_cast<std::uint64_t>(m_current) < info.loops.size();
  KVPlug::Wave::Segment dummy;
  auto& g = hasCurrent ? info.loops[static_cast<std::size_t>(m_current)] : dummy;
  const auto fitXfade = [&] { g.xfade = std::min(g.xfade, g.end - g.start); };
  const auto neighbour = [&](std::uint64_t i) -> KVPlug::Wave::Segment* {
    return i < info.loops.size() && i != static_cast<std::uint64_t>(m_current) ? &info.loops[i] : nullptr;
  };
  // Moves a span and keeps its length: the edge facing the direction of travel goes first, and the
  // other follows by the distance it got. With a play range of 0..250 and a loop at 100..200, p
  // 180 asks the end for 280, gets 250, and so moves the start to 150. Moving the start first
  // would leave 180..250.
  const auto body = [&](Kind startKind, Kind endKind) -> std::int64_t {
    const bool sel = startKind == Kind::SelectionStart;
    const std::int64_t s0 = sel ? position(startKind) : g.start;
    const std::int64_t e0 = sel ? position(endKind) : g.end;
    if (s0 < p) {
      const std::int64_t d = move(endKind, e0 + (p - s0), flags);
      return move(startKind, s0 + d, flags);
    }
    const std::int64_t d = move(startKind, p, flags);
    move(endKind, e0 + d, flags);
    return d;
  };
  switch (k) {
  case Kind::Start: {
    const std::uint32_t v = clampFrame(std::min<std::int64_t>(p, info.end), 0, info.end);
    info.start = v;
    return setPosition(k, v);
  }
  case Kind::End: {
    const std::uint32_t v = clampFrame(p, info.start, info.frames);
    info.end = v;
    return setPosition(k, v);
  }
  case Kind::LoopStart: {
    if (!hasCurrent) return 0;
    const std::uint32_t old = g.start;
    g.start = p > g.end ? g.end : clampFrame(p, std::min(info.start, g.end), g.end);
    fitXfade();
    position(k) = g.start;
    return static_cast<std::int64_t>(g.start) - old;
  }
  case Kind::LoopEnd: {
    if (!hasCurrent) return 0;
    const std::uint32_t old = g.end;
    g.end = clampFrame(p, g.start, std::max(info.end, g.start));
    fitXfade();
    position(k) = g.end;
    return static_cast<std::int64_t>(g.end) - old;
  }
  case Kind::SliceStart: {
    if (!hasCurrent) return 0;
    auto* prev = neighbour(previous);
    std::uint32_t lower = 0;
    // A pinned slice before this one is a wall, while an ordinary one can be pushed back until one
    // frame remains. With the previous slice at 0..100 and this one at 100..200, p 0 is clamped to
    // 1 and the previous slice becomes 0..1.
    if (prev && prev->mode == Mode::PinnedSlice) lower = prev->end;
    else if (prev && prev->mode == Mode::Slice) lower = prev->start + 1;
    const std::uint32_t old = g.start;
    g.start = clampFrame(p, std::min(lower, g.end), g.end);
    if (prev && prev->mode == Mode::Slice) {
      // Slices that touched before the move stay joined in both directions, and alt joins them
      // across a gap. Otherwise the neighbour is cut back only where it would overlap.
      if (flags.alt || prev->end == old) prev->end = g.start;
      else if (g.start < prev->end) prev->end = g.start;
      if (prev->end < g.start) previous = previousSlice(static_cast<std::uint64_t>(m_current));
    }
    fitXfade();
    position(Kind::LoopStart) = g.start;
    return static_cast<std::int64_t>(g.start) - old;
  }
  case Kind::SliceEnd: {
    if (!hasCurrent) return 0;
    auto* nxt = neighbour(next);
    std::uint32_t upper = info.frames;
    if (nxt && nxt->mode == Mode::PinnedSlice) upper = nxt->start;
    else if (nxt && nxt->mode == Mode::Slice) upper = nxt->end > 0 ? nxt->end - 1 : 0;
    const std::uint32_t old = g.end;
    g.end = clampFrame(p, g.start, std::max(upper, g.start));
    if (nxt && nxt->mode == Mode::Slice) {
      // Unlike at the start edge, touching alone does not pull the neighbour along; that takes alt
      // or a drag of the whole slice. Without them the next slice gives way only to an overlap.
      if (flags.alt || flags.bodyGrab) nxt->start = g.end;
      else if (g.end > nxt->start) nxt->start = g.end;
      if (nxt->start > g.end) next = nextSlice(static_cast<std::uint64_t>(m_current));
    }
    fitXfade();
    position(Kind::LoopEnd) = g.end;
    return static_cast<std::int64_t>(g.end) - old;
  }
  case Kind::SelectionStart:
  case Kind::SelectionEnd: return setPosition(k, clampFrame(p, 0, info.frames));
  case Kind::Loop: return hasCurrent ? body(Kind::LoopStart, Kind::LoopEnd) : 0;
  case Kind::Slice: {
    if (!hasCurrent) return 0;
    flags.bodyGrab = true;
    return body(Kind::SliceStart, Kind::SliceEnd);
  }
  case Kind::Selection: return body(Kind::SelectionStart, Kind::SelectionEnd);
  default: return 0;
  }
}

} // namespace OM::Ui

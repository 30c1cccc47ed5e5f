// What the wave view shows over a wave and lets the user drag: the play range, the current loop
// or slice, every slice and the user's selection, as targets with positions in frames and
// rectangles in view units, and the rules by which a drag moves them. Kept apart from the
// component so that the geometry and the clamping can be checked without a window.
#pragma once

#include <kvplug/wave/types.h>
#include <kvui/types/geometry.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace OM::Ui {

class WaveMarks {
public:
  enum class TargetKind : std::int32_t {
    None = 0, Start, End, LoopStart, LoopEnd, Loop, SliceStart, SliceEnd, Slice,
    SelectionStart, SelectionEnd, Selection
  };
  static constexpr std::uint64_t noIndex = ~std::uint64_t{0};
  // A positioned marker that is not shown.
  static constexpr std::uint32_t unset = 0xFFFFFFFFu;
  // Width of a handle strip, inside the span it bounds.
  static constexpr double handleWidth = 5;

  struct Target {
    TargetKind kind = TargetKind::None;
    std::uint64_t index = noIndex;
    friend bool operator==(const Target&, const Target&) = default;
  };

  // Where the frames lie in the view: x = frame * pixelsPerFrame + left.
  struct Geometry {
    KVUi::Rect bounds;
    double pixelsPerFrame = 1;
    double framesPerPixel = 1;
    KVUi::Size labelBox;
  };

  // Keys of the positioned kinds, in this order.
  static constexpr std::array<TargetKind, 6> positioned{TargetKind::Start, TargetKind::End, TargetKind::LoopStart,
                                                        TargetKind::LoopEnd, TargetKind::SelectionStart,
                                                        TargetKind::SelectionEnd};
  // Flag labels of the positioned kinds, in key order.
  static const char* label(TargetKind kind);

  // The stored position of a positioned kind; std::out_of_range "invalid index" for any other.
  std::uint32_t& position(TargetKind kind);
  std::uint32_t position(TargetKind kind) const;
  void reset() { m_positions.fill(unset); }
  const std::array<std::uint32_t, 6>& positions() const noexcept { return m_positions; }

  // The shown wave's information (null: none shown) and the lead loop's index in it.
  void setWave(KVPlug::Wave::DataInfo* info) noexcept { m_info = info; }
  KVPlug::Wave::DataInfo* wave() const noexcept { return m_info; }
  void setCurrent(std::int64_t index) noexcept { m_current = index; }
  std::int64_t current() const noexcept { return m_current; }
  // The segment at the index, or an empty one when out of range.
  const KVPlug::Wave::Segment& segment(std::uint64_t index) const;
  const KVPlug::Wave::Segment& currentSegment() const;

  double positionToX(const Geometry& g, std::uint32_t frame) const;
  // x limited to the view's width, in frames, truncated.
  std::int64_t xToPosition(const Geometry& g, double x) const;

  // unset when the target has no position.
  std::uint32_t targetPosition(const Target& t) const;
  std::optional<KVUi::Rect> targetRect(const Geometry& g, const Target& t) const;
  // Flags, then handles, bodies, then every slice; a pinned slice's body only on a press.
  std::optional<Target> hitTest(const Geometry& g, KVUi::Point p, bool press) const;

  // The slice after and before segment `g` of the wave (noIndex when none).
  std::uint64_t nextSlice(std::uint64_t g) const;
  std::uint64_t previousSlice(std::uint64_t g) const;

  struct MoveFlags {
    bool alt = false;        // neighbouring slice edges follow exactly
    bool bodyGrab = false;   // the slice body is dragged
  };
  // Moves kind `k` (of the current segment for loop and slice kinds) to `p` by the drag's clamping
  // rules, writing the wave's information; returns the change actually applied.
  std::int64_t move(TargetKind k, std::int64_t p, MoveFlags flags);
  std::int64_t move(TargetKind k, std::int64_t p) { return move(k, p, MoveFlags()); }

  // p moved onto the first shown marker (other than `active`) within `tolerance` frames.
  std::uint32_t snapToMarker(std::uint32_t p, TargetKind active, double tolerance) const;
  // The zero-snap decision for a drag step from q to p, given the nearest crossings before and
  // after p (p itself when none): q when p lies nearer to it than to either crossing, else the
  // nearer crossing (the earlier on a tie). Crossings outside `range` do not count.
  static std::uint32_t snapToZero(std::uint32_t q, std::uint32_t p, std::uint32_t before, std::uint32_t after,
                                  KVPlug::Wave::Range range);

  // The range a double click at frame f selects: the whole wave inside a selection, else the
  // loop, the part before or after it, before, inside or after the play range; with `extend` and
  // a selection, united with it. Empty when nothing changes (f exactly at the play end).
  std::optional<KVPlug::Wave::Range> doubleClickRange(std::uint32_t f, bool extend) const;
  // A Control-drag of a loop handle to p moves only the other end, keeping `length`.
  void moveKeepingLength(TargetKind handle, std::uint32_t p, std::uint32_t length);

  // Pen widths that widen a marker's damage: the flags' and the loop handles' active pens.
  struct Pens {
    double marker = 1.5;
    double loop = 1.5;
  };
  // The strip a change of the target repaints: its rectangle (a loop handle's whole loop when the
  // overlay is on or the loop cross-fades) widened by its pen, over the full height.
  std::optional<KVUi::Rect> damageRect(const Geometry& g, Target t, bool overlay, const Pens& pens) const;

  struct Damage {
    bool all = false;
    std::vector<KVUi::Rect> rects;
  };
  // The markers read again from the wave: only the strips of moved markers are damaged, unless
  // forced, slices are shown, the overlay shows a loop or the wave's length changed (which also
  // drops the selection).
  Damage update(const Geometry& g, bool force, bool overlay, const Pens& pens);

  // The neighbours of the slice being dragged, found at the press.
  std::uint64_t next = noIndex;
  std::uint64_t previous = noIndex;

private:
  std::int64_t setPosition(TargetKind k, std::uint32_t value);

  std::array<std::uint32_t, 6> m_positions{unset, unset, unset, unset, unset, unset};
  KVPlug::Wave::DataInfo* m_info = nullptr;
  std::int64_t m_current = -1;
  std::optional<std::uint32_t> m_lastLength;
};

} // namespace OM::Ui

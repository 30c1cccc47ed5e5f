// Where things lie on the key-by-velocity map: 128 keys across (0 at the left), velocities 0 to
// 127 upwards, a keyboard strip 36 high along the bottom, margins of 6 and a gap of 4. The map
// view lays itself out with it, paints by it and asks it what a point hits. Pure geometry, no
// drawing: any thread, though the view uses it on the UI thread only.
#pragma once

#include <om/model/region.h>

#include <kvplug/midi/note.h>
#include <kvui/types/geometry.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace OM::Ui::KeyMap {

class Geometry {
public:
  static constexpr double margin = 6, gap = 4, keyboardHeight = 36;
  static constexpr std::uint8_t noKey = 255;
  static constexpr double grab = 5;  // how near an edge a point grabs it

  // What a point hits: 0 none, 1 body, 2 low key edge, 3 high velocity edge, 4 high key edge,
  // 5 low velocity edge, 6 the lead region's root key on the keyboard.
  enum Part : int { None = 0, Body, LowKey, HighVelocity, HighKey, LowVelocity, RootKey };
  struct Target {
    Region* region = nullptr;
    bool fade = false;
    Part part = None;
    friend bool operator==(const Target&, const Target&) = default;
  };

  // Lays the map and keyboard out over a view of the size.
  void layout(double width, double height);

  // The view's smallest size at the zoom levels (x 0 fits the viewport).
  static KVUi::Size minimalSize(int zoomX, int zoomY);
  // Zoom levels moved by the deltas and kept within x 0..5, y 1..4.
  static std::pair<int, int> zoomed(std::pair<int, int> levels, int dx, int dy);

  KVUi::Rect regionRect(const Midi::Bounds& b) const;
  // Clamped to 0..127 each way.
  Midi::Note noteAt(const KVUi::Point& p) const;
  KVUi::Rect keyRect(std::uint8_t key) const;
  // The key whose rectangle holds the point (a black key's lower part gives a white neighbour);
  // noKey outside the keyboard.
  std::uint8_t keyAt(const KVUi::Point& p) const;
  static bool isWhite(std::uint8_t key) noexcept;

  // The lead region first, then the list in order; control grabs fade edges (not with the right
  // button).
  Target hitTest(const KVUi::Point& p, Region* lead, const std::vector<KVLib::Ref<Region>>& regions, bool control,
                 bool rightButton) const;
  // One region's answer at the point, or none.
  Target checkRegion(Region& region, const KVUi::Point& p, bool control, bool rightButton) const;

  const KVUi::Rect& map() const noexcept { return m_map; }
  const KVUi::Rect& keyboard() const noexcept { return m_keyboard; }
  double keyWidth() const noexcept { return m_kw; }
  double whiteKeyWidth() const noexcept { return m_wkw; }
  double velocityStep() const noexcept { return m_vh; }
  double bottom() const noexcept { return m_bottom; }

private:
  KVUi::Rect m_map{margin, margin, margin + 1280, margin + 127};
  KVUi::Rect m_keyboard{margin, margin + 131, margin + 1280, margin + 167};
  double m_bottom = margin + 128;
  double m_kw = 10, m_wkw = 120.0 / 7.0, m_vh = 1;
};

// The bounds moved by a delta that every one of them can take within 0..127.
std::pair<int, int> clampedDelta(const std::vector<Midi::Bounds>& bounds, int dk, int dv);

} // namespace OM::Ui::KeyMap

// ArpGrid: one arpeggiator pattern shown and edited with the mouse: up to 32 steps, each with an
// on flag, an octave row (+2 at the top to -2), a semitone offset (the lane below the rows, or
// Shift+drag), a length (drag a note's right edge) and a velocity (Alt+drag, sweeping across
// steps); the loop step in the header band. It marks the playing step and draws a play line at
// the arpeggiator's position, polled on the editor's idle tick.
//
// Every press starts one gesture on the widget's events ('EDITBEGI', 'EDITCHNG' per change,
// 'EDITEND '); gestureKind() and gestureCell() tell listeners which. A toggle is a gesture of its
// own, followed at once by an octave (or semitone) gesture when it turned the step on; a velocity
// sweep is one gesture per step.
//
// The grid owns no pattern: it reads a copy through `read` before every paint, press and drag,
// edits that copy and hands it to `write`, which the owner stores where the audio thread reads it
// (under the plug-in's lock), so the grid never writes what the audio thread is reading.
#pragma once

#include <kvplug/fx/arpeggiator.h>

#include <kvui/components/widget.h>
#include <kvui/graphics/background.h>
#include <kvui/graphics/font.h>

#include <cstdint>
#include <functional>
#include <utility>

namespace KVPlug::Uix {

enum class ArpDrag : std::uint8_t { None = 0, Toggle, Length, Octave, Semitone, Velocity, Loop, Pattern };

class ArpGrid : public KVUi::Widget<> {
public:
  using Params = FX::Arpeggiator::Params;
  // (step, row): rows 2 .. -2 are the octaves, 3 the header band, -3 the semitone lane.
  using Cell = std::pair<std::uint8_t, char>;
  using Read = std::function<Params()>;
  using Write = std::function<void(const Params&)>;
  // The running arpeggiator, read for its phase, step and position only; may answer null.
  using Player = std::function<const FX::Arpeggiator*()>;

  static constexpr std::uint8_t notPlaying = 255;

  ArpGrid(Read read, Write write, Player player);
  ~ArpGrid() override;

  // A copy of the pattern as the owner has it.
  Params pattern() const;
  // The whole pattern replaced as one gesture of kind Pattern (inside a running gesture, as part
  // of it): a pasted or dropped pattern.
  void replacePattern(const Params& p);

  ArpDrag gestureKind() const noexcept { return m_kind; }
  Cell gestureCell() const noexcept { return m_cell; }

  // Geometry, in bounds space, of the pattern as last read.
  KVUi::Rect contentRect() const noexcept { return m_content; }
  double stepWidth() const noexcept { return m_stepWidth; }
  double rowHeight() const noexcept { return m_rowHeight; }
  double gridTop() const noexcept { return m_gridTop; }
  double gridBottom() const noexcept { return m_gridTop + 5 * m_rowHeight; }
  KVUi::Rect noteRect(std::size_t step) const noexcept;
  Cell cellAt(const KVUi::Point& p) const noexcept;
  // The column of a step, header to lane.
  virtual KVUi::Rect columnRect(std::size_t step) const noexcept;
  // The arpeggiator's step while it runs, else notPlaying.
  std::uint8_t playingStep() const noexcept;

  void applyStyle(const KVUi::Style& style) override;
  KVUi::Size computeMinimalSize() override;
  std::uint8_t stretch() override { return 3; }
  void resized() override;
  void paintComponent(KVUi::Graphics& g) override;
  void mousePressed(KVUi::MouseEvent& e) override;
  void mouseReleased(KVUi::MouseEvent& e) override;
  void mouseDragged(KVUi::MouseEvent& e) override;
  void idle() override;

private:
  void refresh();
  void layout();
  void drag(const KVUi::Point& p);
  void start(ArpDrag kind);
  void store();
  void changed(bool wholeHeader = false);
  double playLineX() const noexcept;
  KVUi::Rect inset(const KVUi::Rect& r) const noexcept;

  Read m_read;
  Write m_write;
  Player m_player;
  Params m_pattern;
  std::uint8_t m_laidSteps = 0;
  ArpDrag m_kind = ArpDrag::None;
  Cell m_cell{0, 0};
  std::int8_t m_pressSemi = 0;
  KVUi::Point m_press;
  std::uint8_t m_pressButton = 0;
  std::uint8_t m_lastPlaying = notPlaying;
  double m_lastLineX = -1;

  KVUi::Point m_insets{1, 1};
  double m_spacing = 1;
  KVUi::Pen m_outline;
  KVUi::Color m_textColor{0, 0, 0, 255};
  KVLib::Ref<KVUi::Font> m_font;
  KVLib::Ref<KVUi::Background> m_step, m_stepActive, m_loop, m_play, m_volume, m_fine;

  KVUi::Rect m_content;
  double m_stepWidth = 0, m_rowHeight = 0, m_gridTop = 0, m_header = 6;
};

} // namespace KVPlug::Uix

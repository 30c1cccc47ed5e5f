// Code-drawn boxes (button, text-edit and checkbox faces) kept as pictures: a table repaints the
// same face for the same size and state in every row, and one composite of a drawn picture costs
// far less than its fills and strokes. A picture is drawn once into a transparent image of the
// target's scale, at the box's sub-pixel phase, and composited at whole device pixels after.
// UI thread only.
#pragma once

#include <kvui/graphics/graphics.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace KVUi {

class Background;
struct TextAttributes;

namespace BoxCache {

// Pictures kept, least recently used out: of boxes, and of texts.
inline constexpr std::size_t capacity = 64;
inline constexpr std::size_t textCapacity = 1024;

using DrawFn = void (*)(const void* context, Graphics& g);

// draw(g) paints the box into r; it must set every drawing state it uses except the opacity,
// antialiasing and paint state, which the picture is taken under. Where a picture would not be
// the same as drawing (a turned or scaled transform, an opacity below 1, no antialiasing, a huge
// box, the cache off) draw paints directly.
void paint(Graphics& g, const Background& box, const Rect& r, std::uint32_t frame, std::uint8_t state,
           const void* context, DrawFn draw);

template <class F>
void paint(Graphics& g, const Background& box, const Rect& r, std::uint32_t frame, std::uint8_t state, F&& draw) {
  paint(g, box, r, frame, state, &draw, [](const void* c, Graphics& gr) { (*static_cast<F*>(const_cast<void*>(c)))(gr); });
}

// A text as look.paintText(g, text, r, 0) draws it (draw(g) does that), kept by the look's font,
// brush, insets, flags and alignment from its second paint on (the first draws directly); the
// same conditions as for boxes.
void paintText(Graphics& g, const TextAttributes& look, const std::string& text, const Rect& r, const void* context,
               DrawFn draw);

template <class F>
void paintText(Graphics& g, const TextAttributes& look, const std::string& text, const Rect& r, F&& draw) {
  paintText(g, look, text, r, &draw, [](const void* c, Graphics& gr) { (*static_cast<F*>(const_cast<void*>(c)))(gr); });
}

// A horizontal or vertical line from a to b in the context's plain stroke colour and width (no
// dashes), drawn as g.drawLines would and kept; false where it must be drawn directly.
bool paintLine(Graphics& g, Point a, Point b);

// Every picture dropped and the generation moved on: the skin or the display scale changed.
void drop() noexcept;
// The pictures of a box that goes.
void forget(const Background* box) noexcept;

std::size_t size() noexcept;
std::size_t textSize() noexcept;
std::uint64_t generation() noexcept;
// Pictures drawn so far (each a miss).
std::uint64_t drawn() noexcept;
// Off: every box draws directly (a comparison, or a back end that cannot take pictures).
void setEnabled(bool on) noexcept;
bool enabled() noexcept;
// Off: kept pictures always composite through the back end's general path (a comparison).
void setStraight(bool on) noexcept;
// Composites that took the straight path so far.
std::uint64_t straightComposites() noexcept;

} // namespace BoxCache
} // namespace KVUi

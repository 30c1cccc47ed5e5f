// Helpers of the widget tests: tag names, a frame that is never opened, backgrounds of known size and frame
// count, and the ink box of a drawing.
#pragma once

#include <kvui/components/frame.h>

#include <kvui/components/component.h>
#include <kvui/graphics/background.h>
#include <kvui/graphics/graphics.h>
#include <kvui/models/valuemodel.h>

#include "tagname.h"

#include <memory>

#include <algorithm>
#include <string>
#include <vector>

namespace KVUiTest {

// Attaching needs a frame pointer; the components never dereference it.
// A frame that is never opened: the trees under test only borrow its hooks.
inline KVUi::Frame* fakeFrame() {
  static KVUi::Frame* const frame = new KVUi::Frame();
  return frame;
}

// A background of a fixed natural size and frame count that records what it was asked to paint.
struct Sized : KVUi::Background {
  Sized(double w, double h, std::uint32_t frames = 1) : natural(w, h), frames(frames) {}
  void paintRect(KVUi::Graphics& g, const KVUi::Rect& r, std::uint32_t value, std::uint8_t state) const override {
    painted.push_back({r, value, state});
    g.setFillColor(KVUi::Color(255, 0, 0, 255));
    g.paintRect(r, KVUi::Graphics::Fill);
  }
  std::string describe() const override { return "sized"; }
  KVUi::Size size() const override { return natural; }
  std::uint32_t frameCount() const override { return frames; }
  std::uint8_t stretch() const override { return 0; }
  bool handlesState(std::uint8_t) const override { return true; }
  struct Call {
    KVUi::Rect r;
    std::uint32_t value;
    std::uint8_t state;
  };
  KVUi::Size natural;
  std::uint32_t frames;
  mutable std::vector<Call> painted;
};

// The box of every pixel with alpha in unit coordinates; empty when nothing was drawn.
inline KVUi::Rect inkBox(KVUi::Graphics& g) {
  auto p = g.pixels();
  int x1 = p.width, y1 = p.height, x2 = -1, y2 = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride + 4 * x);
      if ((v >> 24) == 0) continue;
      x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    }
  if (x2 < 0) return {};
  const double sx = g.scale().x, sy = g.scale().y;
  return {x1 / sx, y1 / sy, (x2 + 1) / sx, (y2 + 1) / sy};
}

// The pixels darker than (80, 80, 80) inside r (unit coordinates), less a margin of 2 on every
// side: the ink of an icon on a light face, without its frame.
inline int darkPixels(KVUi::Graphics& g, const KVUi::Rect& r) {
  auto p = g.pixels();
  const double sx = g.scale().x, sy = g.scale().y;
  int n = 0;
  for (int y = std::max(0, int((r.y1 + 2) * sy)); y < std::min(p.height, int((r.y2 - 2) * sy)); ++y)
    for (int x = std::max(0, int((r.x1 + 2) * sx)); x < std::min(p.width, int((r.x2 - 2) * sx)); ++x) {
      const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride + 4 * x);
      n += ((v >> 16) & 255) < 80 && ((v >> 8) & 255) < 80 && (v & 255) < 80;
    }
  return n;
}

// A value model holding any value.
struct Holder : KVUi::ValueModel {
  explicit Holder(KVUi::Value v = {}) : held(std::move(v)) {}
  KVUi::Value value() const override { return held; }
  KVUi::Value defaultValue() const override { return {}; }
  void store(const KVUi::Value& v) override { held = v; }
  KVUi::Value held;
};

// A number model over its own number.
inline std::shared_ptr<KVUi::NumberModel> numberModel(std::int64_t lo, std::int64_t hi, std::int64_t start) {
  auto n = std::make_shared<std::int64_t>(start);
  return KVUi::make_number_model([n] { return *n; }, [n](std::int64_t v) { *n = v; }, lo, hi);
}

} // namespace KVUiTest

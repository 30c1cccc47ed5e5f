// Dial2DModDecorator: over a dial, an arc from the angle of the dial's own value to the angle of
// a second, modulated value from its own number model. On a plain component the arc runs from
// 135 degrees over 270 in its whole box, from the value 0. The skin's "modulation" sub-element
// gives the pen (else a default one of width 4). The arc is rebuilt when the modulated value,
// the dial's value or the component's size change. UI thread only.
#pragma once

#include <kvui/components/decorator.h>
#include <kvui/graphics/background.h>
#include <kvui/graphics/path.h>
#include <kvui/models/valuemodel.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace OMEngine::Ui {

class Dial2DModDecorator : public KVUi::Decorator {
public:
  explicit Dial2DModDecorator(std::shared_ptr<KVUi::NumberModel> modulation);
  ~Dial2DModDecorator() override;

  void applyStyle(const KVUi::Style& s) override;
  void paintAfter(KVUi::Component& c, KVUi::Graphics& g) override;

  // What the cached arc was built from: its box in the component's parent coordinates and its
  // angles in degrees, from the modulated value's to the dial value's.
  struct Geometry {
    KVUi::Rect box;
    double from = 0, to = 0;
  };
  const std::optional<Geometry>& geometry() const noexcept { return m_geometry; }
  const KVUi::Pen& pen() const noexcept { return m_pen; }
  // How often the arc was built (a paint that rebuilds nothing leaves it).
  std::uint64_t builds() const noexcept { return m_builds; }

private:
  std::shared_ptr<KVUi::NumberModel> m_model;
  KVUi::Pen m_pen;
  std::optional<Geometry> m_geometry;
  KVUi::Path m_arc;
  std::int64_t m_lastValue = 0;
  std::int64_t m_lastDialValue = 0;
  std::uint64_t m_builds = 0;
};

} // namespace OMEngine::Ui

// ColorSwatch: one colour of a value model shown as a filled rectangle; the colour dialog picks
// another, opened when the swatch gains the focus, or on a left double-click with style flag
// 0x4000 (the swatch then takes no focus). A palette (a list model of colours) fills the dialog's
// custom colours. A pick is one edit gesture; the chosen colour is opaque.
#pragma once

#include <kvui/models/listmodel.h>
#include <kvui/widgets/valuemodelwidget.h>

#include <cstdint>
#include <memory>

namespace KVUi {

class ColorSwatch : public ValueModelWidget<Component, ValueModel>, public UseStyleFlags {
public:
  static constexpr std::uint32_t OpenOnDoubleClick = 0x4000;

  // Over a colour model of its own, opaque red.
  explicit ColorSwatch(std::shared_ptr<ListModel> palette = nullptr, StyleFlags flags = {});
  ColorSwatch(std::shared_ptr<ValueModel> model, std::shared_ptr<ListModel> palette, StyleFlags flags = {});
  ~ColorSwatch() override;

  // std::bad_cast when the model holds no colour.
  Color color() const;
  void setColor(const Color& c);
  const Point& margin() const noexcept { return m_margin; }
  // Runs the dialog now (what focus or a double-click does). True when a colour was chosen.
  bool choose();

  void applyStyle(const Style& style) override;
  Size computeMinimalSize() override { return {12 + 2 * m_margin.x, 12 + 2 * m_margin.y}; }
  std::uint8_t stretch() override { return 0; }
  void paintComponent(Graphics& g) override;
  void mousePressed(MouseEvent& e) override;
  void focusGained() override;

private:
  std::shared_ptr<ListModel> m_palette;
  Point m_margin{0, 0};
};

} // namespace KVUi

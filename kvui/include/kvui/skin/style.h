// Style: the read-only view of the skin that a component receives in applyStyle. Every reader has
// the form reader(out, default, state): it stores the rule's value, or the default when no rule
// supplies one, and returns true when out changed (the style then reports changed()). The state
// holds 0 normal, 1 over or 2 active in its low byte; adding 256 asks for that state alone.
#pragma once

#include <kvui/graphics/align.h>
#include <kvui/graphics/background.h>
#include <kvui/graphics/font.h>
#include <kvui/models/styleflags.h>
#include <kvui/skin/attribute.h>
#include <kvui/types/color.h>
#include <kvui/types/geometry.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace KVUi {

class Component;

class Style {
public:
  using Callback = std::function<void(const Style&)>;
  using BrushRef = KVLib::Ref<Brush>;
  using BackgroundRef = KVLib::Ref<Background>;
  using FontRef = KVLib::Ref<Font>;

  static constexpr std::uint16_t singleState = 256;

  virtual ~Style() = default;

  virtual bool color(Color& out, const Color& def, std::uint16_t state = 0) const = 0;
  virtual bool colorBrush(BrushRef& out, const BrushRef& def, std::uint16_t state = 0) const = 0;
  // The colour brush by value.
  virtual BrushRef brush(const BrushRef& def, std::uint16_t state = 0) const;
  virtual bool fillColor(Color& out, const Color& def, std::uint16_t state = 0) const = 0;
  virtual bool fillBrush(BrushRef& out, const BrushRef& def, std::uint16_t state = 0) const = 0;
  virtual bool lineWidth(double& out, double def, std::uint16_t state = 0) const = 0;
  virtual bool lineStyle(LineStyle& out, const LineStyle& def, std::uint16_t state = 0) const = 0;
  virtual bool background(BackgroundRef& out, const BackgroundRef& def, std::uint16_t state = 0) const = 0;
  virtual bool fontColor(Color& out, const Color& def, std::uint16_t state = 0) const = 0;
  virtual bool fontBrush(BrushRef& out, const BrushRef& def, std::uint16_t state = 0) const = 0;
  virtual bool font(FontRef& out, const FontRef& def, std::uint16_t state = 0) const = 0;
  virtual bool inset(Point& out, const Point& def, std::uint16_t state = 0) const = 0;
  virtual bool offset(Point& out, const Point& def, std::uint16_t state = 0) const = 0;
  virtual bool alignment(Align& out, Align def, std::uint16_t state = 0) const = 0;
  virtual bool spacing(double& out, double def, std::uint16_t state = 0) const = 0;
  // Only the skin's words doubleclick, shift and lowercase (0x4000, 0x8000, 0x20000) come from the
  // rules; every other bit is the default's.
  virtual bool styleFlags(StyleFlags& out, StyleFlags def, std::uint16_t state = 0) const = 0;
  virtual bool weight(int& out, int def, std::uint16_t state = 0) const = 0;
  // {vertical, horizontal}, read as alignment bits and back; out is written only on a change.
  virtual bool textAlign(TextAlignment& out, TextAlignment def, std::uint16_t state = 0) const = 0;

  // Styles the child's subtree as if it hung below the styled component.
  virtual void child(Component& c) const = 0;
  // Calls back with the style of a component one level down.
  virtual void with(const Callback& callback, Component& c) const = 0;
  // Calls back with the style of a named sub-element one level down.
  virtual void element(const Callback& callback, std::string_view type, std::string_view id,
                       const std::vector<std::string>& classes, std::uint8_t pseudo = 0) const = 0;
  virtual bool changed() const { return true; }

  // Brush, line style and width of the frame onto a pen; true when any of them changed.
  bool applyPen(Pen& out, const Pen& def, std::uint16_t state = 0) const;
  Pen pen(const Pen& def, std::uint16_t state = 0) const;
  void element(const Callback& callback, std::string_view type, std::string_view id, std::string_view cls,
               std::uint8_t pseudo = 0) const;

  // By value (colorValue ...): a fresh variable (white, null, (0, 0), zero) read with the default.
  Color colorValue(const Color& def, std::uint16_t state = 0) const;
  BrushRef colorBrushValue(const BrushRef& def, std::uint16_t state = 0) const;
  Color fillColorValue(const Color& def, std::uint16_t state = 0) const;
  BrushRef fillBrushValue(const BrushRef& def, std::uint16_t state = 0) const;
  double lineWidthValue(double def, std::uint16_t state = 0) const;
  LineStyle lineStyleValue(const LineStyle& def, std::uint16_t state = 0) const;
  BackgroundRef backgroundValue(const BackgroundRef& def, std::uint16_t state = 0) const;
  Color fontColorValue(const Color& def, std::uint16_t state = 0) const;
  BrushRef fontBrushValue(const BrushRef& def, std::uint16_t state = 0) const;
  FontRef fontValue(const FontRef& def, std::uint16_t state = 0) const;
  Point insetValue(const Point& def, std::uint16_t state = 0) const;
  Point offsetValue(const Point& def, std::uint16_t state = 0) const;
  Align alignmentValue(Align def, std::uint16_t state = 0) const;
  double spacingValue(double def, std::uint16_t state = 0) const;
  StyleFlags styleFlagsValue(StyleFlags def, std::uint16_t state = 0) const;
  int weightValue(int def, std::uint16_t state = 0) const;
  TextAlignment textAlignValue(TextAlignment def, std::uint16_t state = 0) const;
  // The pair as two bytes; false, both untouched, when nothing was resolved.
  bool textAlign(std::uint8_t& vertical, std::uint8_t& horizontal, std::uint16_t state = 0) const;
  // One byte of the pair, the other taken as 1 (centre, middle).
  std::uint8_t horizontalTextAlign(std::uint8_t def, std::uint16_t state = 0) const;
  std::uint8_t verticalTextAlign(std::uint8_t def, std::uint16_t state = 0) const;
};

} // namespace KVUi

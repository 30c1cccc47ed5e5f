// Decorators of number widgets (dials, faders). WidgetEditTooltipDecorator shows the widget's
// value in a tooltip while the user edits it, and adds the value to the widget's own tooltip.
// RangedModulationDecorator is the base of modulation indicators drawn over (or under) a widget,
// with the modulation model's range mapped onto the widget's.
#pragma once

#include <kvui/components/component.h>
#include <kvui/components/decorator.h>
#include <kvui/models/valuemodel.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KVUi {

class TooltipSupport;

class WidgetEditTooltipDecorator : public Decorator {
public:
  // How a component reaches its frame's tooltip manager; the frame installs it. Null (the
  // default): no tooltip shows while editing.
  using Locator = std::function<TooltipSupport*(Component&)>;
  static void setLocator(Locator l);

  ~WidgetEditTooltipDecorator() override;
  // Only widgets over a number model are decorated.
  void attach(Component* c) override;
  // The number model's value as text; area = c's bounds in frame coordinates.
  std::string tooltip(Component* c, Rect& area);
  const std::string& lastText() const noexcept { return m_text; }

private:
  void widgetEvent(Component* c, std::uint64_t tag);

  std::string m_text;
  std::vector<Event::Registration> m_registrations;
};

class RangedModulationDecorator : public Decorator {
public:
  RangedModulationDecorator(Component& c, std::shared_ptr<NumberModel> modulation);
  ~RangedModulationDecorator() override;

  void setBelow(bool b) noexcept { m_below = b; }
  bool below() const noexcept { return m_below; }
  void paintBefore(Component& c, Graphics& g) override;
  void paintAfter(Component& c, Graphics& g) override;
  // The widget's number mapped into the modulation range when the two ranges differ.
  static std::int64_t mappedPosition(const NumberModel& widget, const NumberModel& modulation);

protected:
  virtual void paintModulation(Component& c, Graphics& g, std::int64_t modulation, std::int64_t position,
                               std::int64_t minimum, std::int64_t maximum) = 0;

private:
  void draw(Component& c, Graphics& g);

  std::shared_ptr<NumberModel> m_modulation;
  Event::Registration m_registration;
  bool m_below = false;
};

} // namespace KVUi

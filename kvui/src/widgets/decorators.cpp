/*
 * Two decorators for widgets with a number model. The first adds the current value to the widget's
 * tooltip and, through its edit events, keeps a tip on screen while the value is being changed.
 * The second draws a modulation value over or under the widget, scaling the widget's own position
 * to the modulation's range and leaving the drawing itself to paintModulation. The tooltip support
 * is found through one locator shared by the whole program, and without it the live tip is
 * skipped.
 */
#include <kvui/widgets/decorators.h>

#include <kvui/components/tooltipsupport.h>
#include <kvui/components/widget.h>
#include <kvui/widgets/valuemodelwidget.h>

#include <algorithm>
#include <cmath>
#include <variant>

namespace KVUi {

namespace {

WidgetEditTooltipDecorator::Locator& locator() {
  static WidgetEditTooltipDecorator::Locator l;
  return l;
}

using WidgetEvents = Event::Source<Event::Object<Component>>;

// The tooltip of a decorated component: what it had before, a line break and the value.
class EditTooltipSource final : public TooltipProvider {
public:
  EditTooltipSource(Component::Tooltip old, WidgetEditTooltipDecorator& d) : m_old(std::move(old)), m_decorator(d) {}
  std::string tooltip(Component* c, const Point& p, Rect& area) override {
    std::string value = m_decorator.tooltip(c, area);
    // get_if gives null for a valueless variant, which would otherwise pass for a component with
    // no earlier tooltip.
    if (m_old.valueless_by_exception()) throw std::bad_variant_access();
    if (auto* text = std::get_if<std::string>(&m_old)) return *text + "\n" + value;
    if (auto* source = std::get_if<KVLib::Ref<TooltipProvider>>(&m_old)) {
      // The decorator has already set area to the widget; the earlier provider's area is thrown
      // away so that it cannot replace it.
      Rect ignored;
      std::string before = *source ? (*source)->tooltip(c, p, ignored) : std::string();
      return before + "\n" + value;
    }
    return value;
  }

private:
  Component::Tooltip m_old;
  WidgetEditTooltipDecorator& m_decorator;  // lives with the component, as its decorator
};

} // namespace

void WidgetEditTooltipDecorator::setLocator(Locator l) { locator() = std::move(l); }

WidgetEditTooltipDecorator::~WidgetEditTooltipDecorator() { m_registrations.clear(); }

void WidgetEditTooltipDecorator::attach(Component* c) {
  auto* events = dynamic_cast<WidgetEvents*>(c);
  // The widget must both send edit events and carry a number model; otherwise its tooltip is left
  // as it was.
  if (!events || !dynamic_cast<HasValueModel<NumberModel>*>(c)) return;
  // Read before setTooltip replaces it, so the new source can put the old text in front of the
  // value.
  Component::Tooltip old = c->tooltipValue();
  const bool none = !old.valueless_by_exception() && old.index() == 0;
  c->setTooltip(KVLib::Ref<TooltipProvider>(KVLib::makeRef<EditTooltipSource>(none ? Component::Tooltip{} : std::move(old), *this)));
  m_registrations.push_back(events->addListener([this, c](const Event::Object<Component>& e) { widgetEvent(c, e.tag); }));
}

std::string WidgetEditTooltipDecorator::tooltip(Component* c, Rect& area) {
  auto* m = dynamic_cast<HasValueModel<NumberModel>*>(c);
  m_text = m && m->model() ? m->model()->value().toString() : std::string();
  area = c->rectToRoot(c->bounds());
  return m_text;
}

void WidgetEditTooltipDecorator::widgetEvent(Component* c, std::uint64_t tag) {
  const Locator& find = locator();
  TooltipSupport* support = find ? find(*c) : nullptr;
  if (!support) return;
  // The hover tip is taken down first, so that the value tip starts afresh at the widget's area.
  if (tag == Tags::editBegin) support->mouseExited();
  if (tag == Tags::editBegin || tag == Tags::editChange) {
    Rect area;
    const std::string text = tooltip(c, area);
    if (support->isShowing()) support->setText(text);
    else support->showText(area, text);
  } else if (tag == Tags::editEnd) {
    support->hideText();
  }
}

RangedModulationDecorator::RangedModulationDecorator(Component& c, std::shared_ptr<NumberModel> modulation)
    : m_modulation(std::move(modulation)) {
  // The listener refers to the component, so the registration must not outlive it.
  if (m_modulation) m_registration = m_modulation->addChangeListener([&c](const ValueModelEvent&) { c.repaint(); });
}

RangedModulationDecorator::~RangedModulationDecorator() {
  m_registration = {};
  m_modulation.reset();
}

std::int64_t RangedModulationDecorator::mappedPosition(const NumberModel& w, const NumberModel& m) {
  const std::int64_t lo = m.minimum(), hi = m.maximum(), wlo = w.minimum(), whi = w.maximum();
  // With equal ranges the number passes through as it is, without rounding or clamping.
  if (lo == wlo && hi == whi) return w.number();
  // An empty widget range counts as its start, which avoids a division by zero.
  double x = whi != wlo ? double(w.number() - wlo) / double(whi - wlo) : 0.0;
  x = std::clamp(x, 0.0, 1.0);
  // Rounds to the nearest step: a widget at 25 of 0 to 100 on a range of 0 to 127 gives 31.75 +
  // 0.5, cut to 32.
  return lo + std::int64_t(double(hi - lo) * x + 0.5);
}

void RangedModulationDecorator::draw(Component& c, Graphics& g) {
  auto* w = dynamic_cast<HasValueModel<NumberModel>*>(&c);
  if (!w || !w->model() || !m_modulation) return;
  paintModulation(c, g, m_modulation->number(), mappedPosition(*w->model(), *m_modulation), m_modulation->minimum(),
                  m_modulation->maximum());
}

void RangedModulationDecorator::paintBefore(Component& c, Graphics& g) {
  // paintBefore and paintAfter test m_below in opposite ways, so the modulation is drawn once per
  // paint.
  if (m_below) draw(c, g);
}

void RangedModulationDecorator::paintAfter(Component& c, Graphics& g) {
  if (!m_below) draw(c, g);
}

} // namespace KVUi

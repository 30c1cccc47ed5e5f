/*
 * Drives the edit tooltip decorator and the ranged modulation decorator on a number widget,
 * without a real window. An edit on the widget reaches the tooltip support through a process-wide
 * locator, and the support shows, updates and hides a fake display that writes each call into the
 * host's log. The fixture installs that locator before each test and clears it afterwards. The
 * modulation test records paint calls instead of drawing, so mapped numbers and paint order can be
 * compared exactly.
 */
#include <kvui/components/tooltipsupport.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/decorators.h>
#include <kvui/widgets/valuemodelwidget.h>

#include "widgettest.h"

#include <gtest/gtest.h>

#include <array>

using namespace KVUi;
using namespace KVUiTest;

namespace {

using Dial = ValueModelWidget<Component, NumberModel>;

// A frame side whose tooltip window records what it shows.
struct Host : TooltipSupport::Host {
  struct Display : TooltipDisplay {
    explicit Display(std::vector<std::string>& l) : log(l) {}
    bool show(const Rect&, std::string_view t) override {
      visible = true;
      log.push_back("show " + std::string(t));
      return true;
    }
    void hide() override {
      // Logs only a change from visible to hidden, so a repeated hide adds no entry to the
      // expected log.
      if (visible) log.push_back("hide");
      visible = false;
    }
    bool isVisible() const override { return visible; }
    void setText(std::string_view t) override { log.push_back("text " + std::string(t)); }
    std::vector<std::string>& log;
    bool visible = false;
  };
  Rect frameBounds() const override { return {0, 0, 100, 100}; }
  Point mousePosition() const override { return {}; }
  std::string tooltipOf(Component& c, const Point& p, Rect& a) override { return c.tooltip(p, a); }
  std::unique_ptr<TooltipDisplay> createDisplay() override { return std::make_unique<Display>(log); }
  std::vector<std::string> log;
};

struct DecoratorTest : ::testing::Test {
  DecoratorTest() {
    RunLoop::instance().useManualClock();
    WidgetEditTooltipDecorator::setLocator([this](Component&) { return &support; });
  }
  // The locator is static and its lambda holds this fixture's address, so it has to go before the
  // fixture does.
  ~DecoratorTest() override { WidgetEditTooltipDecorator::setLocator(nullptr); }
  // Declared before the support, which is constructed from it; members are built in this order and
  // destroyed in reverse.
  Host host;
  TooltipSupport support{host, 1000};
};

TEST_F(DecoratorTest, EditingShowsTheValueAndTheEndHidesIt) {
  auto n = numberModel(0, 127, 10);
  auto dial = KVLib::makeRef<Dial>(n);
  dial->setBounds({5, 5, 25, 25});
  dial->decorator(KVLib::makeRef<WidgetEditTooltipDecorator>());
  dial->beginEdit();
  n->setNumber(11);
  n->setNumber(12);
  dial->endEdit();
  // Beginning the edit shows the current 10 before anything has changed; each new number then only
  // replaces the text of the display already open.
  EXPECT_EQ(host.log, (std::vector<std::string>{"show 10", "text 11", "text 12", "hide"}));
}

TEST_F(DecoratorTest, TooltipsCombine) {
  auto n = numberModel(0, 127, 64);
  struct Case { const char* name; Component::Tooltip before; std::string expected; };
  struct Fixed : TooltipProvider {
    std::string tooltip(Component*, const Point&, Rect&) override { return "from source"; }
  };
  Case cases[] = {
      {"none", Component::Tooltip{}, "64"},
      {"a text", Component::Tooltip{std::string("Cutoff")}, "Cutoff\n64"},
      {"a source", Component::Tooltip{KVLib::Ref<TooltipProvider>(KVLib::makeRef<Fixed>())}, "from source\n64"},
  };
  for (auto& k : cases) {
    auto dial = KVLib::makeRef<Dial>(n);
    dial->setBounds({5, 6, 25, 26});
    dial->setTooltip(k.before);
    dial->decorator(KVLib::makeRef<WidgetEditTooltipDecorator>());
    Rect area;
    EXPECT_EQ(dial->tooltip({}, area), k.expected) << k.name;
    // The area starts empty and comes back as the widget's bounds, not as a rectangle starting at
    // 0, 0.
    EXPECT_EQ(area, Rect(5, 6, 25, 26)) << k.name;
  }
  // A component that is no number widget is left alone.
  auto plain = KVLib::makeRef<Component>();
  plain->setTooltip(std::string("plain"));
  plain->decorator(KVLib::makeRef<WidgetEditTooltipDecorator>());
  Rect area;
  EXPECT_EQ(plain->tooltip({}, area), "plain");
}

struct Recording : RangedModulationDecorator {
  using RangedModulationDecorator::RangedModulationDecorator;
  void paintModulation(Component&, Graphics&, std::int64_t m, std::int64_t p, std::int64_t lo, std::int64_t hi) override {
    calls.push_back({m, p, lo, hi});
  }
  std::vector<std::array<std::int64_t, 4>> calls;
};

TEST_F(DecoratorTest, ModulationMapsTheWidgetIntoItsRange) {
  auto w = numberModel(0, 127, 64);
  auto m = numberModel(0, 1000, 300);
  auto dial = KVLib::makeRef<Dial>(w);
  auto d = KVLib::makeRef<Recording>(*dial, m);
  Graphics g(10, 10, 0, Point(1, 1));
  d->paintBefore(*dial, g);
  EXPECT_TRUE(d->calls.empty());
  d->paintAfter(*dial, g);
  ASSERT_EQ(d->calls.size(), 1u);
  // Modulation number, mapped widget position, low, high: 64 of 0..127 lands at 64 * 1000 / 127 =
  // 503.9, rounded to 504.
  EXPECT_EQ(d->calls[0], (std::array<std::int64_t, 4>{300, 504, 0, 1000}));
  // Below moves the painting from paintAfter to paintBefore, so the two calls that follow add one
  // record, not two.
  d->setBelow(true);
  d->paintAfter(*dial, g);
  d->paintBefore(*dial, g);
  EXPECT_EQ(d->calls.size(), 2u);
  // Equal ranges pass the number through.
  auto same = numberModel(0, 127, 5);
  // Only the range of the second model counts; its own number 5 has no part in the result.
  EXPECT_EQ(RangedModulationDecorator::mappedPosition(*w, *same), 64);
}

} // namespace

#include <kvui/models/remappednumbermodel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace KVUi;
using KVUi::detail::RemappedNumberModel;

namespace {

// A view ten times the target, over 0 to 1000, default 500, stepped in percent.
struct Tenfold {
  std::int64_t view(std::int64_t n, const NumberModel&) const { return n * 10; }
  std::int64_t number(std::int64_t v, const NumberModel&) const { return v / 10; }
  std::int64_t minimum() const { return 0; }
  std::int64_t maximum() const { return 1000; }
  std::int64_t defaultNumber() const { return 500; }
  Stepping stepping() const { return {1, 1}; }
};

struct Fixture {
  std::int64_t n = 0;
  std::shared_ptr<NumberModel> target =
      make_number_model([this] { return n; }, [this](std::int64_t v) { n = v; }, -50, 200);
  std::shared_ptr<RemappedNumberModel<Tenfold>> view = detail::make_remapped_number_model(target, Tenfold());
  std::vector<std::int64_t> seen;  // the numbers of the view's events
  std::vector<const ValueModel*> sources;
  Event::Registration reg = view->addChangeListener([this](const ValueModelEvent& e) {
    seen.push_back(e.value->as<std::int64_t>());
    sources.push_back(e.source);
  });
};

} // namespace

TEST(RemappedNumberModel, ReadsAndWritesThroughTheRemapWithinTheViewsRange) {
  Fixture f;
  EXPECT_EQ(f.view->minimum(), 0);
  EXPECT_EQ(f.view->maximum(), 1000);
  EXPECT_EQ(f.view->defaultNumber(), 500);
  EXPECT_EQ(f.view->stepping().mode, 1);
  struct Case {
    std::int64_t target, view;
  };
  // The target beyond the view's range shows at the view's ends.
  for (Case c : std::vector<Case>{{0, 0}, {7, 70}, {100, 1000}, {150, 1000}, {-20, 0}}) {
    f.n = c.target;
    EXPECT_EQ(f.view->number(), c.view) << c.target;
  }
  f.n = 0;
  f.view->setNumber(420);
  EXPECT_EQ(f.n, 42);
  f.view->setNumber(5000);  // clamped to the view first
  EXPECT_EQ(f.n, 100);
  f.view->step(-10);  // ten percent of the view's range
  EXPECT_EQ(f.view->number(), 900);
  EXPECT_EQ(f.n, 90);
}

// A write through the view is announced once, by the view; a change of the target is re-fired
// with the view as source; a write that moves nothing is silent.
TEST(RemappedNumberModel, AnnouncesEachChangeOnceAsItself) {
  Fixture f;
  f.view->setNumber(300);
  f.view->setValue(Value(std::int64_t(400)));
  f.view->setNumber(400);
  f.target->setNumber(12);
  ASSERT_EQ(f.seen, (std::vector<std::int64_t>{300, 400, 120}));
  for (const ValueModel* s : f.sources) EXPECT_EQ(s, f.view.get());
}

// The view keeps the target alive and leaves it without a listener when it goes.
TEST(RemappedNumberModel, LeavesTheTargetCleanWhenItGoes) {
  std::int64_t n = 1;
  std::weak_ptr<NumberModel> weak;
  {
    auto target = make_number_model([&] { return n; }, [&](std::int64_t v) { n = v; }, 0, 100);
    weak = target;
    auto view = detail::make_remapped_number_model(std::move(target), Tenfold());
    EXPECT_FALSE(weak.expired());
    auto keep = weak.lock();
    view.reset();
    keep->setNumber(5);  // no listener left to reach the freed view (ASan)
    EXPECT_EQ(n, 5);
  }
  EXPECT_TRUE(weak.expired());
}

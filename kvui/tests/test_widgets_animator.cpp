/*
 * Drives an Animator by a manual clock and compares the complete list of events its callbacks
 * receive. Time moves when a test calls Timer::advanceClock, so each call stands for one tick and
 * the results do not depend on real time. Ramp returns the elapsed milliseconds as its value,
 * which makes the timing readable in the log. The tests cover normal runs, replacement and
 * removal, callbacks that change the animator or throw, and who keeps a component alive.
 */
#include <kvui/components/animator.h>
#include <kvui/loop/runloop.h>

#include "../src/components/components_log.h"
#include "tagname.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace KVUi;
using namespace KVUi::Animation;
using KVUiTest::tagName;

namespace {

// Rises from 0 by one per millisecond and finishes at duration (0: finished at once, value 5).
struct Ramp : TimingCurve {
  explicit Ramp(std::int64_t d) : duration(d) {}
  double value(std::int64_t ms) override { return duration == 0 ? 5.0 : double(std::min(ms, duration)); }
  bool isFinished(std::int64_t ms) override { return ms >= duration; }
  std::int64_t duration;
};

struct Fixture : ::testing::Test {
  void SetUp() override { RunLoop::instance().useManualClock(); }
  std::vector<std::string> log;  // outlives the animator, whose records report into it
  // The animator's clock counts nanoseconds and the timer's milliseconds: 16 becomes 16,000,000.
  // The cast comes before the multiplication, since a 32-bit product would overflow after about
  // two seconds.
  KVLib::Ref<Animator> animator = KVLib::makeRef<Animator>([] { return std::int64_t(Timer::clockNow()) * 1000000; });
  KVLib::Ref<Component> c = KVLib::makeRef<Component>(1);
  Animator::Callback recorder(const char* label) {
    return [this, label](const AnimationEvent& e) {
      std::string s = std::string(label) + ":" + tagName(e.tag);
      // Values are cut to whole numbers; events other than ticks are logged by tag alone.
      if (e.tag == Animation::Tags::tick) s += "=" + std::to_string(int(e.value));
      log.push_back(s);
    };
  }
};

using AnimatorTest = Fixture;

TEST_F(AnimatorTest, EventOrdersOverTicks) {
  static const char* const fade = "fade";
  animator->add(*c, fade, recorder("a"), KVLib::makeRef<Ramp>(40));
  EXPECT_TRUE(animator->running());
  Timer::advanceClock(16);   // begins at elapsed 0
  Timer::advanceClock(16);   // 16
  Timer::advanceClock(16);   // 32
  Timer::advanceClock(16);   // 48: finished
  // Elapsed time counts from the first tick, not from add(), so the first step of 16 gives 0. At
  // 48 the ramp is held at 40 and is finished. A finished animation logs ANIMEND twice, where a
  // cancelled one logs ANIMCANC and then ANIMEND.
  EXPECT_EQ(log, (std::vector<std::string>{"a:ANIMBGIN", "a:ANIMTICK=0", "a:ANIMTICK=16", "a:ANIMTICK=32",
                                           "a:ANIMTICK=40", "a:ANIMEND ", "a:ANIMEND "}));
  EXPECT_EQ(animator->count(), 0u);
  EXPECT_FALSE(animator->running());
  // A new animation starts the timer again.
  animator->add(*c, fade, recorder("b"), KVLib::makeRef<Ramp>(40));
  EXPECT_TRUE(animator->running());
}

TEST_F(AnimatorTest, CurveFinishedAtOnce) {
  static const char* const n = "n";
  animator->add(*c, n, recorder("a"), KVLib::makeRef<Ramp>(0));
  Timer::advanceClock(16);
  // Elapsed 0 already meets a duration of 0, so beginning, value and end all fall in one tick.
  EXPECT_EQ(log, (std::vector<std::string>{"a:ANIMBGIN", "a:ANIMTICK=5", "a:ANIMEND ", "a:ANIMEND "}));
}

TEST_F(AnimatorTest, ReplacingRemovingAndNamesByAddress) {
  // Arrays, not pointers to literals: a compiler may merge equal literals into one address, while
  // two arrays are distinct objects.
  static const char n1[] = "move";
  static const char n2[] = "move";  // equal text, another address
  ASSERT_NE(static_cast<const void*>(n1), static_cast<const void*>(n2));
  animator->add(*c, n1, recorder("a"), KVLib::makeRef<Ramp>(100));
  animator->add(*c, n2, recorder("b"), KVLib::makeRef<Ramp>(100));
  EXPECT_EQ(animator->count(), 2u);
  Timer::advanceClock(16);
  log.clear();
  // Adding under a name in use cancels the old record within the call, without a tick. The count
  // stays 2, now b and c.
  animator->add(*c, n1, recorder("c"), KVLib::makeRef<Ramp>(100));
  EXPECT_EQ(log, (std::vector<std::string>{"a:ANIMCANC", "a:ANIMEND "}));
  EXPECT_EQ(animator->count(), 2u);
  log.clear();
  animator->remove(*c, n2);
  EXPECT_EQ(log, (std::vector<std::string>{"b:ANIMCANC", "b:ANIMEND "}));
  EXPECT_TRUE(animator->running());
  animator->remove(*c, n1);
  // Removing the last record by name stops the timer at once.
  EXPECT_FALSE(animator->running());
  // removeAll leaves the timer to the next tick.
  animator->add(*c, n1, recorder("d"), KVLib::makeRef<Ramp>(100));
  animator->add(*c, n2, recorder("e"), KVLib::makeRef<Ramp>(100));
  animator->removeAll(*c);
  EXPECT_EQ(animator->count(), 0u);
  EXPECT_TRUE(animator->running());
  Timer::advanceClock(16);
  EXPECT_FALSE(animator->running());
}

TEST_F(AnimatorTest, CallbacksChangingTheAnimator) {
  static const char* const a = "a";
  static const char* const b = "b";
  auto other = KVLib::makeRef<Component>(2);
  // a removes b and itself at its first tick; b must not step after that.
  animator->add(*c, a, [&](const AnimationEvent& e) {
    log.push_back("a:" + tagName(e.tag));
    // Acts on the begin event alone. Its own removal sends cancel and end back into this callback,
    // and those must not start another removal.
    if (e.tag == Animation::Tags::begin) {
      animator->removeAll(*other);
      animator->remove(*c, a);
    }
  }, KVLib::makeRef<Ramp>(100));
  animator->add(*other, b, recorder("b"), KVLib::makeRef<Ramp>(100));
  Timer::advanceClock(16);
  // The nested order shows that the events of a removal are delivered inside the call that
  // removes.
  std::vector<std::string> expected{"a:ANIMBGIN", "b:ANIMCANC", "b:ANIMEND ", "a:ANIMCANC", "a:ANIMEND "};
  // b may have begun first when the map walks it first.
  if (!log.empty() && log.front() == "b:ANIMBGIN")
    expected = {"b:ANIMBGIN", "b:ANIMTICK=0", "a:ANIMBGIN", "b:ANIMCANC", "b:ANIMEND ", "a:ANIMCANC", "a:ANIMEND "};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(animator->count(), 0u);
  EXPECT_FALSE(animator->running());
}

TEST_F(AnimatorTest, EmptyCallbackRefusedAndThrowingCallbacksContained) {
  static const char* const n = "n";
  EXPECT_THROW(
      try { animator->add(*c, n, nullptr, KVLib::makeRef<Ramp>(10)); } catch (const std::invalid_argument& e) {
        // The text is checked here and the exception thrown on, so that the outer macro can check
        // its type.
        EXPECT_STREQ(e.what(), "Empty animation callback");
        throw;
      },
      std::invalid_argument);
  EXPECT_EQ(animator->count(), 0u);
  EXPECT_FALSE(animator->running());

  std::vector<std::string> errors;
  KVLib::NotificationBinder::Handle reg = animatorLog().records().bind([&](const KVLib::Logger::Record& r) {
    if (r.level == KVLib::Logger::ERROR) errors.push_back(*r.text);
  });
  animator->add(*c, n, [&](const AnimationEvent& e) {
    log.push_back(tagName(e.tag));
    throw std::runtime_error("boom");
  }, KVLib::makeRef<Ramp>(10));
  // Destroying the animator cancels and ends the record; neither failure escapes.
  EXPECT_NO_THROW(animator.reset());
  // The clock never moved, so there is no begin event. Both callbacks throw, which accounts for
  // the two logged errors.
  EXPECT_EQ(log, (std::vector<std::string>{"ANIMCANC", "ANIMEND "}));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("boom"), std::string::npos);
}

TEST_F(AnimatorTest, RecordKeepsItsComponentAlive) {
  static const char* const n = "n";
  Component* raw = c.get();
  animator->add(*c, n, recorder("a"), KVLib::makeRef<Ramp>(100));
  c.reset();
  // The test has given up its reference, so the one left is the record's. raw is valid until
  // removeAll drops that record and is not used afterwards.
  EXPECT_EQ(raw->refCount(), 1);
  animator->removeAll(*raw);
  EXPECT_EQ(log, (std::vector<std::string>{"a:ANIMCANC", "a:ANIMEND "}));
}

} // namespace

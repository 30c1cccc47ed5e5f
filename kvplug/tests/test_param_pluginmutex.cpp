// The plug-in mutex's count of its named callers' holds, for debug views and the hold-time
// benchmark: a named hold is timed under its caller's name, the innermost name counts, a hold
// keeps the name it began with, recursion is one hold, and unnamed holds (the audio thread's
// blocks) are not counted at all.
#include <kvplug/param/parameterhost.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

using KVPlug::PluginMutex;

TEST(PluginMutexHolds, NamedCallersAreTimedOneRecordEachAndUnnamedHoldsAreNot) {
  PluginMutex m;
  { std::lock_guard unnamed(m); }
  {
    PluginMutex::Caller editor("editor");
    {
      std::lock_guard l(m);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    { std::lock_guard l(m); }
    {
      PluginMutex::Caller here;
      std::lock_guard l(m);
      std::lock_guard again(m);  // recursive: still the one hold
    }
  }
  { std::lock_guard unnamedAgain(m); }
  const auto holds = m.holds();
  ASSERT_EQ(holds.size(), 2u);
  EXPECT_EQ(holds[0].caller, "editor") << "longest first";
  EXPECT_EQ(holds[0].count, 2u);
  EXPECT_GE(holds[0].longest, 2'000'000);
  EXPECT_GE(holds[0].total, holds[0].longest);
  EXPECT_NE(holds[1].caller.find("test_param_pluginmutex.cpp:"), std::string::npos) << holds[1].caller;
  EXPECT_EQ(holds[1].count, 1u);
  m.clearHolds();
  EXPECT_TRUE(m.holds().empty());
}

TEST(PluginMutexHolds, AHoldKeepsTheNameItBeganWith) {
  PluginMutex m;
  std::unique_lock<PluginMutex> outlives(m, std::defer_lock);
  {
    PluginMutex::Caller first("first");
    outlives.lock();
  }
  {
    PluginMutex::Caller second("second");
    std::lock_guard nested(m);  // inside the first hold: no hold of its own
  }
  outlives.unlock();
  const auto holds = m.holds();
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_EQ(holds[0].caller, "first");
}

TEST(PluginMutexHolds, OtherThreadsNameTheirOwnAndCallersPastTheTableCountTogether) {
  PluginMutex m;
  std::thread audio([&] {
    for (int i = 0; i < 100; ++i) std::lock_guard block(m);
  });
  std::thread editing([&] {
    PluginMutex::Caller name("editing thread");
    for (int i = 0; i < 100; ++i) std::lock_guard edit(m);
  });
  audio.join();
  editing.join();
  auto holds = m.holds();
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_EQ(holds[0].caller, "editing thread");
  EXPECT_EQ(holds[0].count, 100u);

  m.clearHolds();
  static std::array<std::string, PluginMutex::holdCallers + 6> names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = "caller " + std::to_string(i);
    PluginMutex::Caller c(names[i].c_str());
    std::lock_guard l(m);
  }
  holds = m.holds();
  ASSERT_EQ(holds.size(), PluginMutex::holdCallers + 1);
  std::uint64_t others = 0;
  for (const auto& h : holds)
    if (h.caller == "(others)") others = h.count;
  EXPECT_EQ(others, 6u);
}

} // namespace

// The log page's feed, which ticks only while its tab is shown, and the about page's update
// check, one at a time, against a fake root whose check answers when the test says so.
#include <om/ui/core/setupfeeds.h>

#include "editortest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace EditorTest;

// The window is opened because the idle ticks that carry records to the feed run only then. The
// level is lowered to TRACE so that the DEBUG record in the test is not filtered out before it
// reaches the list.
class LogFeedTest : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    editor().setActive(true);
    plugin->logger().setLevel(KVLib::Logger::TRACE);
  }
};

TEST_F(LogFeedTest, TheTextComesOnlyWhileTheTabIsShown) {
  std::vector<std::string> shown;
  OM::Ui::LogFeed feed(editor(), [&](const std::string& t) { shown.push_back(t); });
  plugin->logger().log(KVLib::Logger::INFO, "first");
  tick(3);
  EXPECT_TRUE(shown.empty()) << "hidden: no ticks";

  feed.setShown(true);  // the text at once, not a tick later
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.back(), "[INFO] first\n");
  tick(3);
  EXPECT_EQ(shown.size(), 1u) << "an unchanged log sends nothing";
  plugin->logger().log(KVLib::Logger::DEBUG, "second");
  tick();  // the editor takes the record in
  tick();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.back(), "[INFO] first\n[DEBUG] second\n");

  // Clearing counts as a change of the log, so the page receives an empty text on a later tick and
  // does not keep showing the old lines.
  feed.clear();
  tick();
  tick();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown.back(), "");

  // Hiding stops only the delivery. The editor goes on collecting records, so the next
  // setShown(true) finds the one logged meanwhile.
  feed.setShown(false);
  plugin->logger().log(KVLib::Logger::INFO, "while hidden");
  tick(3);
  EXPECT_EQ(shown.size(), 3u);
  feed.setShown(true);
  EXPECT_EQ(shown.back(), "[INFO] while hidden\n");
}

using Result = std::variant<std::monostate, std::string, std::exception_ptr>;
using Check = OM::Ui::UpdateCheck<Result>;

// Keeps each check's callback and does not answer it, so a test decides when, or whether, the
// result arrives. The page's functions point back to this object, so it must be declared before
// the page and outlive it.
struct FakeRoot {
  std::vector<Check::Done> pending;
  std::vector<std::string> dialogs;
  std::shared_ptr<Check> page() {
    return Check::make([this](Check::Done done) { pending.push_back(std::move(done)); },
                       [this](const std::string& title, const std::string& text) { dialogs.push_back(title + ": " + text); },
                       "3.8.0");
  }
};

TEST(UpdateCheck, OneCheckAtATimeAndUpToDateTold) {
  struct Case {
    const char* what;
    Result result;
    std::vector<std::string> dialogs;
  };
  // Only the empty result, meaning nothing newer, makes the page open a dialog itself. A version
  // string or an exception just ends the check.
  const std::vector<Case> cases = {
      {"newest", std::monostate{}, {"Up to date: You are already on the latest version. (3.8.0)"}},
      {"newer exists", std::string("3.9.0"), {}},
      {"failed", std::make_exception_ptr(std::runtime_error("no connection")), {}},
  };
  for (const Case& c : cases) {
    FakeRoot root;
    auto page = root.page();
    page->press();
    page->press();  // pressed twice quickly
    EXPECT_EQ(root.pending.size(), 1u) << c.what;
    EXPECT_FALSE(page->enabled()) << c.what;
    // Answers by hand, which ends the check and allows the next press.
    root.pending[0](c.result);
    EXPECT_TRUE(page->enabled()) << c.what;
    EXPECT_EQ(root.dialogs, c.dialogs) << c.what;
    page->press();
    EXPECT_EQ(root.pending.size(), 2u) << c.what << ": another check once the first answered";
  }
}

TEST(UpdateCheck, APageGoneBeforeTheResultIsLeftAlone) {
  FakeRoot root;
  auto page = root.page();
  page->press();
  // Drops the test's own pointer while the callback still waits in the root. If the callback kept
  // the page alive, the up-to-date dialog would still appear.
  page.reset();
  root.pending[0](std::monostate{});  // must not touch the destroyed page
  EXPECT_TRUE(root.dialogs.empty());
}

// No callback will ever come from a start that threw, so press() has to undo the disabling itself
// before it lets the exception through.
TEST(UpdateCheck, AStartThatThrowsLeavesTheButtonEnabled) {
  auto page = Check::make([](Check::Done) { throw std::runtime_error("no task"); }, [](auto&, auto&) {}, "1");
  EXPECT_THROW(page->press(), std::runtime_error);
  EXPECT_TRUE(page->enabled());
}

} // namespace

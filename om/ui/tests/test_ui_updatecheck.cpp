// The update check against the feed tests' local https server: which entry a release and a
// beta build are offered, the pages, https only, cancelling, no request without a feed, and
// the announcement's notes filter.
#include <om/ui/root/ui.h>
#include <om/ui/root/updatecheck.h>

#include <kvplug/uix/asynctasks.h>

#include "fonttest.h"
#include "testutil.h"

#undef KV_TEST_DATA_DIR
#define KV_TEST_DATA_DIR FEED_TEST_DATA_DIR
#include "../../../kvproductrss/tests/localserver.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stop_token>
#include <thread>

namespace {

using OM::Ui::Update;
using OM::Ui::UpdateResult;
using OM::Ui::UpdateSettings;

KVLib::Version version(const std::string& text) {
  KVLib::Version v;
  std::istringstream(text) >> v;
  return v;
}

std::string errorOf(const UpdateResult& r) {
  if (!std::holds_alternative<std::exception_ptr>(r)) return "";
  try {
    std::rethrow_exception(std::get<std::exception_ptr>(r));
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(UpdateCheck, OffersTheFirstNewerEntryOfTheChannel) {
  const auto& server = FeedTest::LocalServer::get();
  const struct {
    const char* running;
    bool beta;
    std::vector<std::string> platforms;
    const char* offered;  // empty: nothing newer
    const char* page;
  } cases[] = {
      {"1.2.0", false, {"x64"}, "1.2.1", "https://ombrix.example/download/"},
      {"1.2.0", true, {"x64"}, "1.3.0b", "https://ombrix.example/beta-builds/"},
      {"1.2.1", false, {"x64"}, "", ""},
      {"1.3.0b", true, {"x64"}, "", ""},
      {"0.9", false, {"arm64"}, "1.2.1", "https://ombrix.example/download/"},
      {"0.9", false, {"riscv"}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.running) + (c.beta ? " beta" : " release") + " " + c.platforms[0]);
    const UpdateSettings s{server.secure("/file/appcast.xml"), "https://ombrix.example", c.platforms};
    const UpdateResult r = OM::Ui::findUpdate(s, version(c.running), c.beta, server.options());
    ASSERT_EQ(errorOf(r), "");
    if (!*c.offered) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(r));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Update>(r));
    const Update& u = std::get<Update>(r);
    EXPECT_EQ(u.version, version(c.offered));
    EXPECT_EQ(u.page.text(), c.page);
    EXPECT_EQ(u.notes, "") << "the notes' server is not there: the offer goes out without them";
  }
}

TEST(UpdateCheck, NoFeedNoRequestAndHttpsOnly) {
  const auto& server = FeedTest::LocalServer::get();
  // A cancelled transfer would fail: the empty address makes none.
  std::stop_source stopped;
  stopped.request_stop();
  auto options = server.options();
  options.cancel = stopped.get_token();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(OM::Ui::findUpdate({"", "https://x", {"x64"}}, version("0.1"), false, options)));
  EXPECT_NE(errorOf(OM::Ui::findUpdate({server.secure("/file/appcast.xml"), "https://x", {"x64"}}, version("0.1"), false, options)), "")
      << "a stop request cancels the transfer";
  for (const std::string& feed : {server.url("/file/appcast.xml"), std::string("file://" FEED_TEST_DATA_DIR "/appcast.xml")})
    EXPECT_EQ(errorOf(OM::Ui::findUpdate({feed, "https://x", {"x64"}}, version("0.1"), false, server.options())),
              "The update feed must be an https address")
        << feed;
  EXPECT_NE(errorOf(OM::Ui::findUpdate({server.secure("/reply?status=404"), "https://x", {"x64"}}, version("0.1"), false, server.options())), "");
}

TEST(UpdateCheck, TheAnnouncementShowsTheNotesDownToTheRunningVersion) {
  Update u{KVLib::URL("https://ombrix.example/download/"), version("1.3.2"),
           "* 1.3.2\nFaster loading\n* 1.2.1\nFixed a crash\n* 1.2.0\nOld news\n"};
  EXPECT_EQ(OM::Ui::announcement(u, version("1.2.0")),
            "A newer version of Ombrix is available (1.3.2).\nRelease notes:\n\nFaster loading\nFixed a crash\n\nVisit website now?");
  EXPECT_EQ(OM::Ui::announcement(u, version("1.2.1")),
            "A newer version of Ombrix is available (1.3.2).\nRelease notes:\n\nFaster loading\n\nVisit website now?");
  u.notes.clear();
  EXPECT_EQ(OM::Ui::announcement(u, version("1.2.1")), "A newer version of Ombrix is available (1.3.2).\nVisit website now?");
}

// Through the root: the check runs on a task and its result reaches the caller on an idle tick
// of the UI thread, once; an error is logged and handed on.
class RootUpdateCheck : public KVTest::TempDir {
protected:
  static void SetUpTestSuite() { KVUiTest::pinFonts(); }
  static KVLib::Ref<OM::EditorRoot> makeUi(OM::Ombrix& p) { return KVLib::makeRef<OM::Ui::Ui>(p); }

  std::vector<UpdateResult> run(const UpdateSettings& settings) {
    auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
    auto& ui = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
    std::vector<UpdateResult> seen;
    ui.checkForUpdates([&](const UpdateResult& r) { seen.push_back(r); }, settings, FeedTest::LocalServer::get().options());
    EXPECT_TRUE(seen.empty()) << "the result comes on a later tick";
    for (int i = 0; i < 10000 && !ui.asyncTasks().empty(); ++i) {
      ui.asyncTasks().idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ui.asyncTasks().empty());
    return seen;
  }
};

TEST_F(RootUpdateCheck, TheResultArrivesOnceOnTheUiThread) {
  const auto& server = FeedTest::LocalServer::get();
  auto none = run({"", "https://ombrix.example", {"x64"}});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(none[0]));
  auto nothingForUs = run({server.secure("/file/appcast.xml"), "https://ombrix.example", {"riscv"}});
  ASSERT_EQ(nothingForUs.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(nothingForUs[0]));
  auto failed = run({server.secure("/reply?status=500"), "https://ombrix.example", {"x64"}});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(errorOf(failed[0]), "");
}

// Closing the plug-in while a check waits on a silent server cancels it: the teardown ends, and
// nobody is told of a check that was called off.
TEST_F(RootUpdateCheck, ClosingCancelsAWaitingCheck) {
  const auto& server = FeedTest::LocalServer::get();
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& ui = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  bool called = false;
  ui.checkForUpdates([&](const UpdateResult&) { called = true; }, {FeedTest::LocalServer::at("https", server.silent, "/"), "https://x", {"x64"}},
                     server.options());
  p->close();
  p = KVLib::Ref<OM::Ombrix>();
  EXPECT_FALSE(called);
}

// The automatic check: only with a feed and while the setting is on, and only more than eight
// hours after the last one, which it then records.
TEST_F(RootUpdateCheck, TheTimerChecksAtMostEveryEightHours) {
  const auto& server = FeedTest::LocalServer::get();
  auto p = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir.string()), 0, nullptr, &makeUi);
  auto& ui = dynamic_cast<OM::Ui::Ui&>(*p->editorUi());
  // A feed with nothing for this platform: a check that starts ends without a dialog.
  const OM::Ui::UpdateSettings feed{server.secure("/file/appcast.xml"), "https://ombrix.example", {"riscv"}};
  constexpr std::uint64_t last = 130'000'000'000'000'000ull, hours8 = OM::Ui::Ui::updateInterval;
  const struct {
    bool on;
    std::uint64_t now;
    bool starts;
    bool feed = true;
  } cases[] = {
      {false, last + 2 * hours8, false}, {true, last + hours8, false}, {true, last + hours8 + 1, true},
      {true, last - 1, false}, {true, last + 2 * hours8, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.now - last) + (c.feed ? "" : ", no feed"));
    ui.setUpdateFeed(c.feed ? feed : OM::Ui::UpdateSettings{}, server.options());
    p->settings().checkForUpdates = c.on;
    p->settings().lastCheck = last;
    EXPECT_EQ(ui.updateTick(c.now), c.starts);
    EXPECT_EQ(p->settings().lastCheck, c.starts ? c.now : last);
    EXPECT_EQ(ui.asyncTasks().empty(), !c.starts);
    for (int i = 0; i < 10000 && !ui.asyncTasks().empty(); ++i) {
      ui.asyncTasks().idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The clock's units: 100 ns since 1970, so 2020 lies past this many.
  EXPECT_GT(OM::Ui::Ui::clockNow(), 15'778'368'000'000'000ull);
}

} // namespace

/*
 * Checks how a caught exception becomes a log line plus a handler call, a dialog or a posted
 * report, and how a fatal signal becomes a report on disk. The reporting tests share process-wide
 * state: the installed handler, the dialog, the marked editor thread and the recorded calls, so
 * the fixture resets it around each test. The crash tests that really fault do so in a forked
 * child, and the parent then judges the exit status and the files left behind. Tests that install
 * the crash handler in the parent rely on the fixture's teardown to remove it.
 */
#include <kvplug/core/exceptions.h>

#include <kvlib/core/error.h>
#include <kvlib/core/module.h>
#include <kvlib/log/logger.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using KVPlug::reportException;
using KVPlug::reportWarning;

// Both reports are called from inside catch blocks, where a second exception escaping would lose
// the first or end the process, so the promise is checked at compile time.
static_assert(noexcept(reportWarning()) && noexcept(reportException(std::declval<const std::string&>(), std::declval<const std::string&>())));

// One call of the handler or the dialog; the thread is kept so a test can tell which thread ran
// it.
struct Seen {
  std::string title, message;
  std::thread::id thread;
};

// The callbacks are plain functions with no context argument, so what they see goes into globals.
// There is no lock: a test touches these from another thread only through raiseOnOtherThread,
// which joins before returning.
std::vector<Seen> g_handled, g_shown;
int g_wakes = 0;

void handler(const std::string& t, const std::string& m) { g_handled.push_back({t, m, std::this_thread::get_id()}); }
void throwingHandler(const std::string&, const std::string&) { throw std::runtime_error("handler failed"); }
void show(const std::string& t, const std::string& m) { g_shown.push_back({t, m, std::this_thread::get_id()}); }
void wake() { ++g_wakes; }

// Installs nothing by default; collects the root category's records.
class Reports : public ::testing::Test {
protected:
  // The handler, dialog and editor thread are cleared first so that the "settle" exception is
  // posted and can be taken. The log is bound last, so that exception does not show up in a test's
  // expected lines.
  void SetUp() override {
    g_handled.clear();
    g_shown.clear();
    g_wakes = 0;
    KVPlug::setExceptionHandler(nullptr);
    KVPlug::setWarningDialog({});
    KVPlug::clearEditorThread();
    // The posting state lives for the whole process: a report posted with no interval and taken
    // at once leaves nothing waiting or held from an earlier test.
    KVPlug::setPostedWarningInterval(std::chrono::milliseconds(0));
    raise("settle");
    KVPlug::takePostedWarning();
    logged.clear();
    binding = KVLib::Logger::root().records().bind([this](const KVLib::Logger::Record& r) {
      logged.push_back(std::string(KVLib::Logger::levelName(r.level)) + " " + *r.text);
    });
  }
  void TearDown() override {
    KVPlug::setExceptionHandler(nullptr);
    KVPlug::setWarningDialog({});
    KVPlug::clearEditorThread();
    KVPlug::takePostedWarning();
  }
  // Throws, catches and reports on the calling thread.
  static void raise(const std::string& text, const std::string& title = "", const std::string& prefix = "") {
    // The report functions get no exception argument and read the one being handled, so the text
    // has to be really thrown and the call made inside the catch. An empty title picks
    // reportWarning, and the prefix is then unused.
    try {
      throw std::runtime_error(text);
    } catch (...) {
      if (title.empty()) reportWarning();
      else reportException(title, prefix);
    }
  }
  // The join means the report is complete, and its effects visible to this thread, before the test
  // goes on.
  static void raiseOnOtherThread(const std::string& text) { std::thread([&] { raise(text); }).join(); }

  std::vector<std::string> logged;
  // Declared after the vector it feeds, so it is destroyed before it.
  KVLib::NotificationBinder::Handle binding;
};

TEST_F(Reports, HandlerReceivesTitleAndPrefixedDescription) {
  EXPECT_EQ(KVPlug::setExceptionHandler(&handler), nullptr);
  raise("x");
  raise("disk full", "Could not save", "Saving failed: ");
  ASSERT_EQ(g_handled.size(), 2u);
  EXPECT_EQ(g_handled[0].title, "Warning");
  EXPECT_EQ(g_handled[0].message, "std::runtime_error: x");
  EXPECT_EQ(g_handled[1].title, "Could not save");
  EXPECT_EQ(g_handled[1].message, "Saving failed: std::runtime_error: disk full");
  // The log has the description, without the prefix; no dialog runs.
  EXPECT_EQ(logged, (std::vector<std::string>{"WARN Exception : std::runtime_error: x",
                                              "WARN Exception : std::runtime_error: disk full"}));
  EXPECT_TRUE(g_shown.empty());
  // With a handler, even another thread's report goes straight to it.
  raiseOnOtherThread("y");
  ASSERT_EQ(g_handled.size(), 3u);
  EXPECT_FALSE(KVPlug::takePostedWarning());
}

TEST_F(Reports, ExportedSetterReplacesAndRemoves) {
  KVPlug::setWarningDialog({&show, nullptr});
  KVPlug::setEditorThread();
  KVPSetExceptionHandler(&throwingHandler);
  EXPECT_NO_THROW(raise("x"));  // a failing handler does not escape the report
  KVPSetExceptionHandler(&handler);
  // The returned value is the handler that was set through the exported function, which shows that
  // both setters work on the same slot.
  EXPECT_EQ(KVPlug::setExceptionHandler(&handler), &handler);
  raise("x");
  EXPECT_EQ(g_handled.size(), 1u);
  EXPECT_TRUE(g_shown.empty());
  // Removing the handler brings the dialog back.
  KVPSetExceptionHandler(nullptr);
  raise("x");
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].title, "Warning");
  EXPECT_EQ(g_shown[0].message, "std::runtime_error: x");
  EXPECT_EQ(g_handled.size(), 1u);
}

// Two log lines are expected: the usual one for the exception, then a "Warning" line that stands
// in for the absent dialog.
TEST_F(Reports, EditorThreadWithoutDialogLogsIt) {
  KVPlug::setEditorThread();
  raise("x");
  EXPECT_EQ(logged, (std::vector<std::string>{"WARN Exception : std::runtime_error: x", "WARN Warning : std::runtime_error: x"}));
  EXPECT_FALSE(KVPlug::takePostedWarning());
}

TEST_F(Reports, OtherThreadsPostOneRateLimitedReport) {
  KVPlug::setWarningDialog({&show, &wake});
  KVPlug::setEditorThread();
  // The first report is posted and wakes the editor once. The second finds it still waiting, so it
  // only raises the count: the text stays "first", and a count of 2 is shown as 1 further
  // exception.
  raiseOnOtherThread("first");
  raiseOnOtherThread("second");  // folded into the waiting report
  EXPECT_TRUE(g_shown.empty());  // never a dialog on the reporting thread
  EXPECT_EQ(g_wakes, 1);
  // Every exception is logged all the same.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "WARN Exception : std::runtime_error: second"), 1);

  EXPECT_TRUE(KVPlug::showPostedWarning());
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].thread, std::this_thread::get_id());
  EXPECT_EQ(g_shown[0].title, "Warning");
  EXPECT_EQ(g_shown[0].message, "std::runtime_error: first\n\n(1 further exception was logged.)");
  EXPECT_FALSE(KVPlug::showPostedWarning());

  // Within the interval after a report nothing new is posted; the count carries over.
  KVPlug::setPostedWarningInterval(std::chrono::hours(1));
  raiseOnOtherThread("third");
  raiseOnOtherThread("fourth");
  EXPECT_FALSE(KVPlug::takePostedWarning());
  KVPlug::setPostedWarningInterval(std::chrono::milliseconds(0));
  raiseOnOtherThread("fifth");
  auto posted = KVPlug::takePostedWarning();
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->message, "std::runtime_error: fifth");
  // "third" and "fourth" were held back by the one-hour interval but counted, so "fifth" carries 1
  // + 1 + 1 = 3. It is also the second post to wake the editor, after "first".
  EXPECT_EQ(posted->count, 3);
  EXPECT_EQ(g_wakes, 2);
}

TEST_F(Reports, NoEditorThreadMeansNoDialog) {
  KVPlug::setWarningDialog({&show, nullptr});
  KVPlug::setPostedWarningInterval(std::chrono::milliseconds(0));
  raise("x");  // this thread was never marked as the editor's
  EXPECT_TRUE(g_shown.empty());
  auto posted = KVPlug::takePostedWarning();
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->title, "Warning");
  EXPECT_EQ(posted->count, 1);
}

TEST_F(Reports, NonStandardExceptionIsDescribed) {
  KVPlug::setExceptionHandler(&handler);
  try {
    // An int has no what() to read, so the message falls back to a fixed text.
    throw 42;
  } catch (...) {
    reportWarning();
  }
  ASSERT_EQ(g_handled.size(), 1u);
  EXPECT_EQ(g_handled[0].message, "Unknown error");
}

// ---- crash reports ------------------------------------------------------------------------------

class CrashReports : public KVTest::TempDir {
protected:
  // The base class has to run first because it provides dir. The folder itself is not created
  // here; installing the crash handler does that.
  void SetUp() override {
    KVTest::TempDir::SetUp();
    folder = (dir / "reports").string();
    report = folder + "/" + KVPlug::crashReportFileName();
  }
  void TearDown() override {
    KVPlug::removeCrashHandler();
    KVTest::TempDir::TearDown();
  }
  // A missing file reads as an empty string, so the searches in the tests fail instead of
  // throwing.
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string folder, report;
};

// Runs in the forked child: no core file, the given previous handler, then the crash writer.
void prepareChild(const std::string& folder, bool write, void (*previous)(int) = SIG_DFL) {
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  // A forked child inherits the parent's signal handlers, so they are replaced here. This must
  // come before the install, which takes whatever is set at that moment as the previous handler.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(sig, previous);
  KVPlug::installCrashHandler({write, folder});
}

// Address 16 lies in the unmapped first page, and being non-zero it can be recognised in the
// report as 0x10.
[[noreturn]] void faultAt16() {
  volatile std::uintptr_t address = 16;  // opaque, so the compiler lets the store be
  *reinterpret_cast<volatile int*>(address) = 1;
  // Reached only if the store did not fault; the child then dies of SIGABRT and the tests
  // expecting SIGSEGV fail.
  std::abort();
}

// Uses only write and _Exit, which POSIX permits inside a signal handler. Exit code 42 sets this
// ending apart from death by the signal.
void previousHandler(int) {
  static const char text[] = "previous handler reached\n";
  (void)!::write(2, text, sizeof text - 1);
  std::_Exit(42);
}

TEST_F(CrashReports, NameFollowsTheModule) {
  // The extension stays in the name: a module /opt/a/host.so gives host.so.mdmp. Without a slash,
  // rfind returns npos, and npos + 1 wraps to 0, which keeps the whole name.
  std::string file = KVLib::moduleFileName();
  EXPECT_EQ(KVPlug::crashReportFileName(), file.substr(file.rfind('/') + 1) + ".mdmp");
}

TEST_F(CrashReports, FaultIsWrittenThenPassedOn) {
  EXPECT_EXIT(
      {
        prepareChild(folder, true);
        faultAt16();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string text = read(report);
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // beginning of the report.
  EXPECT_EQ(text.rfind("Crash report\nmodule: " + KVLib::moduleFileName() + "\n", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("signal: 11 SIGSEGV code 1\n"), std::string::npos);
  EXPECT_NE(text.find("fault address: 0x0000000000000010\n"), std::string::npos);
  EXPECT_NE(text.find("\n  rip 0x"), std::string::npos);
  EXPECT_NE(text.find("\n  cr2 0x0000000000000010\n"), std::string::npos);
  auto bt = text.find("backtrace:\n"), maps = text.find("maps:\n");
  ASSERT_NE(bt, std::string::npos);
  ASSERT_NE(maps, std::string::npos);
  EXPECT_LT(bt, maps);
  // The heading ends with one newline itself, so more than 3 means at least three further lines
  // before the maps.
  EXPECT_GT(std::count(text.begin() + std::ptrdiff_t(bt), text.begin() + std::ptrdiff_t(maps), '\n'), 3);
  EXPECT_NE(text.find(KVLib::moduleFileName(), maps), std::string::npos);  // the map lists the module
  EXPECT_EQ(std::filesystem::status(report).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(CrashReports, AbortIsWrittenAndRaisedAgain) {
  EXPECT_EXIT(
      {
        prepareChild(folder, true);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_NE(read(report).find("signal: 6 SIGABRT"), std::string::npos);
}

TEST_F(CrashReports, PreviousHandlerRunsAfterTheReport) {
  // If the second install took the crash writer for the previous handler, the fault would not get
  // through to previousHandler and the exit code would not be 42.
  EXPECT_EXIT(
      {
        prepareChild(folder, true, &previousHandler);
        KVPlug::installCrashHandler({true, folder});  // again: the first previous handler stays
        faultAt16();
      },
      ::testing::ExitedWithCode(42), "previous handler reached");
  EXPECT_NE(read(report).find("SIGSEGV"), std::string::npos);
}

TEST_F(CrashReports, SettingOffWritesNothing) {
  EXPECT_EXIT(
      {
        prepareChild(folder, true);
        KVPlug::setCrashReportsEnabled(false);
        faultAt16();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // The folder exists because the install created it before reports were turned off; is_empty
  // would throw on a missing one.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(CrashReports, PlantedLinkIsNeitherFollowedNorReplaced) {
  std::filesystem::create_directories(folder);
  // Gives the folder the same owner-only access that the installer sets on one it creates.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  const std::string victim = (dir / "victim").string();
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, report);
  EXPECT_EXIT(
      {
        prepareChild(folder, true);
        faultAt16();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(read(victim), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(report));
  // Drops the five characters of ".mdmp" and adds a number: app.mdmp becomes app.2.mdmp, the name
  // used when the first is taken.
  const std::string numbered = report.substr(0, report.size() - 5) + ".2.mdmp";
  EXPECT_NE(read(numbered).find("SIGSEGV"), std::string::npos);
}

TEST_F(CrashReports, FolderMustBeTheUsersOwn) {
  const auto shared = dir / "shared";
  std::filesystem::create_directories(shared);
  // Set explicitly, because the umask would otherwise take write access away from the new
  // directory.
  std::filesystem::permissions(shared, std::filesystem::perms::all);
  std::filesystem::create_directory_symlink(shared, dir / "link");
  const std::string folders[] = {(dir / "shared").string(), (dir / "link").string(), "relative/folder"};
  for (const auto& f : folders) {
    EXPECT_ANY_THROW(KVPlug::installCrashHandler({true, f})) << f;
    // A refused folder must leave no handler behind, so the check comes before any install could
    // succeed.
    EXPECT_FALSE(KVPlug::crashHandlerInstalled()) << f;
  }
}

TEST_F(CrashReports, RemoveRestoresThePreviousHandler) {
  struct sigaction before {}, during {}, after {};
  ::sigaction(SIGSEGV, nullptr, &before);
  // Even with writing off, the handler is installed and the folder created.
  KVPlug::installCrashHandler({false, folder});
  EXPECT_TRUE(KVPlug::crashHandlerInstalled());
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
  ::sigaction(SIGSEGV, nullptr, &during);
  EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
  KVPlug::removeCrashHandler();
  EXPECT_FALSE(KVPlug::crashHandlerInstalled());
  ::sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
  // Only these four flags are compared, so other bits that sigaction may report do not matter.
  const int flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
  EXPECT_EQ(after.sa_flags & flags, before.sa_flags & flags);
}

TEST_F(CrashReports, DefaultFolderIsPerUser) {
  const char* old = std::getenv("XDG_STATE_HOME");
  // Copied because setenv may invalidate the string getenv returned; afterwards the old pointer
  // serves only to tell whether the variable was set.
  std::string saved = old ? old : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_STATE_HOME", "/home/someone/.state", 1);
  std::string file = KVLib::moduleFileName();
  std::string stem = file.substr(file.rfind('/') + 1);
  // Unlike the report's name, the folder's name stops at the first dot: host.so gives host.
  stem = stem.substr(0, stem.find('.'));
  EXPECT_EQ(KVPlug::defaultCrashReportFolder(), "/home/someone/.state/" + stem);
  ::setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the base folder rules say
  ::setenv("HOME", "/home/someone", 1);
  // EXPECT lets the test continue after a mismatch, so the environment is still put back for later
  // tests.
  EXPECT_EQ(KVPlug::defaultCrashReportFolder(), "/home/someone/.local/state/" + stem);
  ::setenv("HOME", home.c_str(), 1);
  // A variable that was unset is removed again, since setting it to an empty string would not be
  // the same state.
  if (old) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_STATE_HOME");
}

} // namespace

/*
 * Checks a logger that fills {} placeholders and hands each admitted record to its listeners in
 * turn, along with the level rules, the scoped timer and the text made from exceptions. Most tests
 * go through a helper that swaps the logger's first listener for one that collects lines; the sink
 * tests use plain loggers and read back what reached stderr or the log file. The environment
 * steers both sinks and levels, so a variable has to be set before the logger concerned is built.
 * Level rules are read once per process, which is why their test needs a process of its own.
 */
#include <kvlib/log/logger.h>

#include "log/logger_internal.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

using KVLib::Logger;

namespace {

// A logger at TRACE whose records are collected instead of going to the debugger output.
struct Captured {
  explicit Captured(const std::string& name = "Test") : logger(name) {
    logger.setLevel(Logger::TRACE);
    // Listener 1 is the debugger output that a logger binds for itself; without this every
    // captured line would also go to stderr.
    logger.records().remove(1);
    // The listener keeps a pointer to this object, so a Captured must stay where it was built and
    // not be copied or moved.
    logger.records().bind([this](const Logger::Record& r) {
      EXPECT_EQ(r.logger, &logger);
      lines.push_back(std::string(Logger::levelName(r.level)) + " " + *r.text);
    });
  }
  Logger logger;
  std::vector<std::string> lines;
};

// Logs one message at INFO and returns it without its level: "INFO a1b2c" loses the 5 characters
// of "INFO ". A message that reaches no listener gives "<nothing>".
template <typename... A>
std::string format(std::string_view pattern, const A&... args) {
  Captured c;
  c.logger.log(Logger::INFO, pattern, args...);
  return c.lines.empty() ? "<nothing>" : c.lines.back().substr(5);
}

// Counts how often it is printed, to show that arguments below the threshold are not touched.
struct Probe {
  // Mutable because the output operator receives the probe as const and still has to count.
  mutable int printed = 0;
};
std::ostream& operator<<(std::ostream& os, const Probe& p) {
  ++p.printed;
  return os << "probe";
}

// Redirects stderr to a file while alive.
struct StderrCapture {
  // Works on the descriptor rather than on a C or C++ stream, so it catches output however it is
  // written. The old descriptor is kept in a duplicate for the destructor to put back.
  explicit StderrCapture(const std::string& file) : saved(::dup(STDERR_FILENO)) {
    // Truncates, so each capture starts with an empty file. Once copied onto stderr, this
    // descriptor is no longer needed and is closed.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
  int saved;
};

// A final line end adds no empty entry, and a last line without one still counts.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

} // namespace

namespace KVUi {
class TooltipSupport {};
}
namespace OM::Fx {
// Stands in a named namespace because the tests compare its name: in full as "OM::Fx::Failure" in
// exception texts, and as "Failure" when a logger is named after it.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
} // namespace OM::Fx

TEST(LoggerFormat, Placeholders) {
  int x = 7;
  const void* where = &x;
  std::ostringstream address;
  // The expected address is printed by an ostream as well, since the form of a pointer differs
  // between platforms.
  address << where;
  struct Case {
    std::string actual, expected;
  };
  // Placeholders are filled from left to right. One without an argument stays as it is and surplus
  // arguments are dropped. Doubled braces are no escape: in "{{}}" the inner pair is replaced and
  // the outer braces remain, giving "{5}". A bool prints as 1 or 0.
  const Case cases[] = {
      {format("a{}b{}c", 1, 2), "a1b2c"},
      {format("a{}b{}c", 1), "a1b{}c"},
      {format("a{}b{}c", 1, 2, 3), "a1b2c"},
      {format("ends {", 1), "ends {"},
      {format("{x} {}", 1), "{x} 1"},
      {format("{{}}", 5), "{5}"},
      {format("{}", ""), ""},
      {format("no args {}"), "no args {}"},
      {format("{}{}", true, false), "10"},
      {format("{} {} {}", std::string("s"), std::string_view("v"), "c"), "s v c"},
      {format("{} {} {}", 0.5, -3ll, 4000000000ull), "0.5 -3 4000000000"},
      {format("{}", where), address.str()},
      {format("{}", 1234567.0), "1.23457e+06"},  // classic rules, whatever the global locale
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(LoggerFormat, ExceptionArgument) {
  auto e = std::make_exception_ptr(std::logic_error("x"));
  // An exception_ptr is printed as type name and message, not as a pointer.
  EXPECT_EQ(format("Exception : {}", e), "Exception : std::logic_error: x");
}

TEST(Logger, ThresholdDefaultsToInfoAndSkipsArguments) {
  Captured c;
  c.logger.setLevel(Logger::INFO);
  Probe probe;
  // Runs from ERROR (1) to TRACE (5). With the threshold at INFO (3) the first three pass, and the
  // probe shows that the other two were never formatted.
  for (int level = Logger::ERROR; level <= Logger::TRACE; ++level) c.logger.log(level, "{}", probe);
  EXPECT_EQ(c.lines, (std::vector<std::string>{"ERROR probe", "WARN probe", "INFO probe"}));
  EXPECT_EQ(probe.printed, 3);
  // NONE is 0, below ERROR, so not even errors are admitted.
  c.logger.setLevel(Logger::NONE);
  c.logger.log(Logger::ERROR, "{}", probe);
  EXPECT_EQ(probe.printed, 3);

  Logger fresh("Fresh");
  EXPECT_EQ(fresh.level(), Logger::INFO);
  EXPECT_TRUE(fresh.admits(Logger::INFO));
  EXPECT_FALSE(fresh.admits(Logger::DEBUG));
}

TEST(Logger, NamedAfterAClass) {
  EXPECT_EQ(Logger(typeid(KVUi::TooltipSupport)).name(), "TooltipSupport");
  EXPECT_EQ(Logger(typeid(OM::Fx::Failure)).name(), "Failure");
}

TEST(Logger, RootIsNamedAfterTheModule) {
  // The link /proc/self/exe leads to the running program, and canonical follows it to the real
  // file; this ties the test to Linux.
  EXPECT_EQ(Logger::root().name(), std::filesystem::canonical("/proc/self/exe").filename().string());
  EXPECT_FALSE(Logger::root().name().empty());
  EXPECT_EQ(&Logger::root(), &Logger::root());
}

TEST(Logger, ListenersRunInOrderAndFailuresReachTheCaller) {
  Captured c;
  // Captured by reference, so the same listener can throw on the first message and stay quiet on
  // the second.
  bool fail = true;
  c.logger.records().bind([&](const Logger::Record&) {
    if (fail) throw std::runtime_error("sink");
  });
  std::vector<int> order;
  c.logger.records().bind([&](const Logger::Record&) { order.push_back(3); });
  EXPECT_THROW(c.logger.log(Logger::ERROR, "x"), std::runtime_error);
  // The throwing listener was bound earlier, so this one is not reached for "x".
  EXPECT_TRUE(order.empty());
  fail = false;
  c.logger.log(Logger::ERROR, "y");
  EXPECT_EQ(order, (std::vector<int>{3}));
  // The collecting listener was bound first and has both lines. The second one also shows that an
  // exception leaves the logger usable.
  EXPECT_EQ(c.lines, (std::vector<std::string>{"ERROR x", "ERROR y"}));
}

TEST(Logger, ListenerMayLogAgainAndRemoveItself) {
  Captured c;
  // Declared before the binding because the listener refers to it and resets it from inside its
  // own call.
  KVLib::NotificationBinder::Handle h;
  h = c.logger.records().bind([&](const Logger::Record& r) {
    if (*r.text == "outer") {
      // Enters the same listeners again from within a delivery. The nested text is not "outer", so
      // it goes no deeper than one level.
      c.logger.log(Logger::INFO, "inner");
      h.reset();
    }
  });
  c.logger.log(Logger::INFO, "outer");
  c.logger.log(Logger::INFO, "outer");
  // The second "outer" brings no "inner", as the listener removed itself during the first.
  EXPECT_EQ(c.lines, (std::vector<std::string>{"INFO outer", "INFO inner", "INFO outer"}));
}

TEST(Logger, ConcurrentLoggingAndListenerChanges) {
  Captured c;
  int seen = 0;  // guarded by the logger: deliveries never overlap
  c.logger.records().bind([&](const Logger::Record&) { ++seen; });
  c.lines.reserve(8000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) c.logger.log(Logger::DEBUG, "n {}", i);
    });
  threads.emplace_back([&] {
    // Each handle lives for one iteration, so listeners come and go while the other threads are
    // logging.
    for (int i = 0; i < 500; ++i) KVLib::NotificationBinder::Handle h = c.logger.records().bind([](const Logger::Record&) {});
  });
  for (auto& t : threads) t.join();
  // 4 threads with 1000 messages each; a lost or doubled delivery, or an unguarded increment,
  // would change the sum.
  EXPECT_EQ(seen, 4000);
  EXPECT_EQ(c.lines.size(), 4000u);
}

class LoggerSinks : public KVTest::TempDir {
protected:
  // Runs after a failed assertion too, so no later test builds a logger that writes into this
  // test's folder.
  void TearDown() override {
    ::unsetenv("LOG_OUTFILE");
    TempDir::TearDown();
  }
};

TEST_F(LoggerSinks, DebuggerOutputLine) {
  std::string err = path("stderr.txt");
  {
    // Built before stderr is redirected, so the output must look up the descriptor when it writes.
    Logger lib("Library");
    StderrCapture capture(err);
    lib.log(Logger::WARN, "T {}", 1);
    // Below the default threshold of INFO, so it must not appear in the file.
    lib.log(Logger::DEBUG, "hidden");
  }
  EXPECT_EQ(readFile("stderr.txt"), "[Library] WARN T 1\n");
}

TEST_F(LoggerSinks, OutFileKeepsEveryLoggersLines) {
  std::string file = path("log.txt");
  // Text from before the loggers existed must survive: the file is appended to, not replaced.
  writeFile("log.txt", "earlier run\n");
  ::setenv("LOG_OUTFILE", file.c_str(), 1);
  StderrCapture quiet(path("stderr.txt"));
  {
    Logger a("Library");
    a.log(Logger::WARN, "T");
    Logger b("Settings");  // opening the file again must not wipe what is there
    b.log(Logger::INFO, "second");
    a.log(Logger::ERROR, "third");
    // The sink writes at once: the line is there while the loggers live.
    EXPECT_EQ(linesOf(readFile("log.txt")).size(), 4u);
    // The result of bind can be taken as an owning handle or, as here, in a form that shows the
    // listener's number.
    KVLib::notification_added added = b.records().bind([](const Logger::Record&) {});
    EXPECT_EQ(added.id, 3u);  // after the debugger output (1) and the file (2)
  }
  // Built once the first two loggers are gone, so the file has to open again and continue at its
  // end.
  Logger c("Sampler");
  c.log(Logger::INFO, "after the others closed");
  EXPECT_EQ(linesOf(readFile("log.txt")),
            (std::vector<std::string>{"earlier run", "[Library] WARN T", "[Settings] INFO second",
                                      "[Library] ERROR third", "[Sampler] INFO after the others closed"}));
}

TEST_F(LoggerSinks, OutFileLinesOfThreadsNeverMix) {
  std::string file = path("log.txt");
  ::setenv("LOG_OUTFILE", file.c_str(), 1);
  StderrCapture quiet(path("stderr.txt"));
  {
    Logger a("A"), b("B");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        Logger& l = t % 2 ? b : a;
        // Each thread has its own letter and length, for example 102 times 'c' for thread 2, so a
        // line mixed from two threads matches none of the expected ones.
        std::string payload(100 + t, char('a' + t));
        for (int i = 0; i < 500; ++i) l.log(Logger::INFO, "{} {}", t, payload);
      });
    for (auto& t : threads) t.join();
  }
  auto lines = linesOf(readFile("log.txt"));
  ASSERT_EQ(lines.size(), 2000u);
  std::map<std::string, int> counts;
  for (const auto& l : lines) ++counts[l];
  // Four distinct lines in all: any torn or joined line would add another key to the map.
  ASSERT_EQ(counts.size(), 4u);
  for (int t = 0; t < 4; ++t) {
    std::string expected = std::string("[") + (t % 2 ? "B" : "A") + "] INFO " + std::to_string(t) + " " +
                           std::string(100 + t, char('a' + t));
    EXPECT_EQ(counts[expected], 500) << expected;
  }
}

TEST_F(LoggerSinks, UnopenableOutFileGivesNoFileSink) {
  ::setenv("LOG_OUTFILE", path("missing/dir/log.txt").c_str(), 1);
  StderrCapture quiet(path("stderr.txt"));
  Logger l("Library");
  // Only the debugger output is bound; a file that cannot be opened adds no listener.
  EXPECT_EQ(l.records().size(), 1u);
  l.log(Logger::ERROR, "still works");
  // The whole of stderr is compared, so the failed opening must not be reported there either.
  EXPECT_EQ(readFile("stderr.txt"), "[Library] ERROR still works\n");
}

TEST(LoggerLevels, Rules) {
  struct Case {
    const char* rules;
    std::map<std::string, int> levels;
  };
  // Levels run from NONE (0) to TRACE (5), and 3 is the fallback, INFO. The first matching rule
  // wins: "*=NONE,vst3=DEBUG" gives vst3 0, the reverse order 4. A pattern ignores case and must
  // cover the whole name, so "VST" misses "vst3" while "VST*" matches. A star may stand for
  // nothing, as "*List" matches "List", and a dot matches any character.
  const Case cases[] = {
      {"", {{"vst3", 3}, {"Library", 3}}},
      {"*=TRACE", {{"vst3", 5}, {"Loop List", 5}}},
      {"*=NONE,vst3=DEBUG", {{"vst3", 0}, {"Frame", 0}}},
      {"vst3=DEBUG,*=NONE", {{"vst3", 4}, {"Frame", 0}}},
      {"VST=debug", {{"vst3", 3}}},
      {"VST*=debug", {{"vst3", 4}}},
      {"vst3=DEBUG, *List=trace,Library=none",
       {{"vst3", 4}, {"Loop List", 5}, {"Wave List", 5}, {"Region List", 5}, {"Group List", 5},
        {"Library", 0}, {"Frame", 3}, {"List", 5}, {"Lists", 3}}},
      {"vst3=LOUD,=DEBUG,vst3,,vst3==INFO,vst3=debug", {{"vst3", 4}}},  // malformed items skipped
      {"(=DEBUG,[a=TRACE,vst3=TRACE", {{"vst3", 5}}},                  // no valid expression: skipped
      {" vst3=DEBUG", {{"vst3", 3}}},  // space at the very start stays part of the name
      {"vst3=DEBUG ", {{"vst3", 3}}},  // ... as at the very end, where it spoils the level
      {"v.t3=DEBUG", {{"vst3", 4}, {"v.t3", 4}}},
      {"Frame =WARN ,  Scroll=error,Loop= DEBUG", {{"Frame", 3}, {"Frame ", 2}, {"Scroll", 1}, {"Loop", 3}}},
  };
  for (const auto& c : cases) {
    auto rules = KVLib::parseLevelRules(c.rules);
    for (const auto& [name, level] : c.levels)
      EXPECT_EQ(KVLib::levelFor(rules, name, Logger::INFO), level) << '"' << c.rules << "\" for " << name;
  }
}

// Runs in a fresh process: exits 0 when the levels came from the environment, read only once.
[[noreturn]] void checkLevelsFromEnvironment() {
  // The rules set by the parent test give TRACE to the first, NONE to the second in spite of the
  // different case, and leave the third at INFO.
  Logger a("FixtureOne"), b("Quiet"), c("other");
  ::setenv("LOG_LEVELS", "*=ERROR", 1);
  // Would be 1 if the changed variable were read again; the expected 3 shows that the first rules
  // are kept.
  Logger d("later");
  std::fprintf(stderr, "levels %d %d %d %d\n", a.level(), b.level(), c.level(), d.level());
  // Leaves at once without running destructors or exit handlers, so only this comparison decides
  // the exit code.
  std::_Exit(a.level() == 5 && b.level() == 0 && c.level() == 3 && d.level() == 3 ? 0 : 1);
}

TEST(LoggerLevelsDeathTest, ReadFromTheEnvironmentOnceAtFirstRegistration) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-executes the binary: rules not yet read
  ::setenv("LOG_LEVELS", "Fixture*=TRACE,quiet=none", 1);
  EXPECT_EXIT(checkLevelsFromEnvironment(), ::testing::ExitedWithCode(0), "levels 5 0 3 3");
  ::unsetenv("LOG_LEVELS");
}

TEST(ScopedTimer, LogsElapsedWholeMillisecondsOnce) {
  Captured c;
  {
    // Built without being started, so the end of its scope has nothing to log.
    Logger::ScopedTimer idle(c.logger, "idle", false, Logger::INFO);
  }
  EXPECT_TRUE(c.lines.empty());
  Logger::ScopedTimer t(c.logger, "work", true, Logger::INFO);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  t.stop();
  // Stopping a timer that no longer runs logs nothing.
  t.stop();
  ASSERT_EQ(c.lines.size(), 1u);
  int ms = -1;
  ASSERT_EQ(std::sscanf(c.lines[0].c_str(), "INFO work took %d ms", &ms), 1) << c.lines[0];
  // The sleep lasts at least 3 ms but may take longer on a busy machine, so there is no upper
  // limit.
  EXPECT_GE(ms, 3);
  t.restart();
  EXPECT_TRUE(t.running());
  c.logger.setLevel(Logger::WARN);  // INFO no longer admitted
  t.stop();
  // Stopping ends the timer even when the threshold keeps its line from being logged.
  EXPECT_FALSE(t.running());
  EXPECT_EQ(c.lines.size(), 1u);
}

TEST(ScopedTimer, DefaultsToTheRootLoggerAtDebug) {
  std::vector<std::string> seen;
  KVLib::NotificationBinder::Handle h = Logger::root().records().bind(
      [&](const Logger::Record& r) { seen.push_back(std::string(Logger::levelName(r.level)) + " " + *r.text); });
  // The root logger is shared by the whole process, so its level is put back for the tests that
  // follow.
  int saved = Logger::root().level();
  Logger::root().setLevel(Logger::DEBUG);
  {
    // Declared before the timer, hence destroyed after it: the line logged at the end of the scope
    // still goes to /dev/null.
    StderrCapture quiet("/dev/null");
    Logger::ScopedTimer t("Skin::apply");
  }
  Logger::root().setLevel(saved);
  ASSERT_EQ(seen.size(), 1u);
  // Tests for a prefix only, because the elapsed time varies from run to run.
  EXPECT_EQ(seen[0].rfind("DEBUG Skin::apply took ", 0), 0u) << seen[0];
}

TEST(ExceptionText, Forms) {
  // Throws the inner value, then throws the outer one from its handler, which attaches the inner
  // to it. The result points to the combined exception.
  auto nested = [](auto outer, auto inner) {
    try {
      try {
        throw inner;
      } catch (...) {
        std::throw_with_nested(outer);
      }
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  };
  // Adds a third level by rethrowing a nested pair and wrapping it once more.
  auto three = [&] {
    try {
      std::rethrow_exception(nested(std::invalid_argument("middle"), std::out_of_range("inner")));
    } catch (...) {
      try {
        std::throw_with_nested(OM::Fx::Failure("outer"));
      } catch (...) {
        return std::current_exception();
      }
    }
    return std::exception_ptr();
  };
  struct Case {
    std::exception_ptr e;
    std::string separator, expected;
  };
  // Texts run from the outermost exception inwards with the separator between them. A thrown value
  // that is no std::exception, such as 42, and a null pointer both give "Unknown error".
  const Case cases[] = {
      {std::make_exception_ptr(std::logic_error("x")), "\n\t", "std::logic_error: x"},
      {nested(std::runtime_error("outer"), std::invalid_argument("inner")), "\n\t",
       "std::runtime_error: outer\n\tstd::invalid_argument: inner"},
      {nested(std::runtime_error("outer"), 42), " | ", "std::runtime_error: outer | Unknown error"},
      {three(), "; ", "OM::Fx::Failure: outer; std::invalid_argument: middle; std::out_of_range: inner"},
      {std::make_exception_ptr(42), "\n\t", "Unknown error"},
      {std::exception_ptr(), "\n\t", "Unknown error"},
  };
  for (const auto& c : cases) EXPECT_EQ(KVLib::exceptionString(c.e, c.separator), c.expected);

  std::ostringstream os;
  // The stream comes back from the call, so output can go on behind the text.
  KVLib::printException(os, std::runtime_error("direct")) << "!";
  EXPECT_EQ(os.str(), "std::runtime_error: direct!");
  // Only the start is compared, since the library may add the text of an error code to this
  // message.
  EXPECT_EQ(KVLib::exceptionString(std::ios_base::failure("eof")).rfind("std::ios_base::failure: eof", 0), 0u);
}

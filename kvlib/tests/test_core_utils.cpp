/*
 * Checks how type names are made readable and shortened, what bad_pcast reports, and whether
 * debugOutput keeps lines whole when several threads write. The empty types at the top exist for
 * their names alone: nested in namespaces, global, and as a template argument. The output test
 * points the process's stderr at a file, so it has to put the old descriptor back before it reads
 * the result.
 */
#include <kvlib/core/utils.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ios>
#include <utility>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace OM::Fx {
struct Reverb {};
class Delay {};
template <typename T> struct Holder {};
} // namespace OM::Fx

namespace KVUi {
class TooltipSupport {};
}

struct TopLevel {};

// Gives the full and the short name of T together, so one table row checks both.
template <typename T>
std::pair<std::string, std::string> names() {
  return {KVLib::typeName(typeid(T)), KVLib::className<T>()};
}

TEST(Utils, TypeAndClassNames) {
  using P = std::pair<std::string, std::string>;
  struct Case {
    P actual, expected;
  };
  const Case cases[] = {
      {names<OM::Fx::Reverb>(), {"OM::Fx::Reverb", "Reverb"}},
      {names<OM::Fx::Delay>(), {"OM::Fx::Delay", "Delay"}},
      {names<KVUi::TooltipSupport>(), {"KVUi::TooltipSupport", "TooltipSupport"}},
      {names<TopLevel>(), {"TopLevel", "TopLevel"}},
      {names<OM::Fx::Holder<KVUi::TooltipSupport>>(),
       {"OM::Fx::Holder<KVUi::TooltipSupport>", "Holder<KVUi::TooltipSupport>"}},
      {names<std::ios_base::failure>(), {"std::ios_base::failure", "failure"}},  // carries an ABI tag
      {names<std::runtime_error>(), {"std::runtime_error", "runtime_error"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Utils, UnqualifiedName) {
  EXPECT_EQ(KVLib::unqualifiedName("class A::B"), "B");
  EXPECT_EQ(KVLib::unqualifiedName("A"), "A");
  // The cut is at the last "::" outside angle brackets. The "::" in C::D does not count, just as
  // Holder<KVUi::TooltipSupport> above keeps its argument whole.
  EXPECT_EQ(KVLib::unqualifiedName("A::B<C::D>::E"), "E");
  EXPECT_EQ(KVLib::unqualifiedName(""), "");
}

TEST(Utils, BadPcast) {
  // The null case wins over the sizes: 4 is less than 8 here too, yet the message speaks of the
  // pointer.
  EXPECT_STREQ(KVLib::bad_pcast(false, 4, 8).what(), "null pointer");
  EXPECT_STREQ(KVLib::bad_pcast(true, 4, 8).what(), "provide size 4 < required size 8");
  EXPECT_STREQ(KVLib::bad_pcast(true, 8, 8).what(), "");
  EXPECT_THROW(throw KVLib::bad_pcast(true, 1, 2), std::invalid_argument);
}

class DebugOutput : public KVTest::TempDir {};

TEST_F(DebugOutput, WholeLinesReachStderr) {
  std::string file = path("stderr.txt");
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Keeps the real stderr reachable, since dup2 is about to replace descriptor 2 with the file.
  int saved = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // The tag "[t0] " has 5 characters and 200 equal letters follow, so a line without its
      // newline measures 205.
      std::string line = "[t" + std::to_string(t) + "] " + std::string(200, char('a' + t)) + "\n";
      for (int i = 0; i < 200; ++i) KVLib::debugOutput(line);
    });
  for (auto& th : threads) th.join();
  // Written after all threads have joined, so it is the last line. It lacks the "[t" prefix and so
  // ends the reading loop below, which leaves it in line for the final check.
  KVLib::debugOutput("caf\xC3\xA9\n");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);

  std::istringstream in(readFile("stderr.txt"));
  std::string line;
  int lines = 0;
  while (std::getline(in, line) && line.rfind("[t", 0) == 0) {
    ++lines;
    ASSERT_EQ(line.size(), 205u) << line;
    // Position 5 holds the thread's first letter; any different character after it would mean that
    // two threads' output got mixed.
    EXPECT_EQ(line.find_first_not_of(line[5], 5), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 800);
  EXPECT_EQ(line, "caf\xC3\xA9");
}

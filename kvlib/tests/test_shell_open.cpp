/*
 * Checks that opening a link or document hands the target unchanged to an external program, with
 * small shell scripts standing in for the desktop's opener. A script collects its findings in a
 * .tmp file and renames it to .out, and the test polls for that name, so it reads only complete
 * results. The program to start is a setting shared by the whole process, so the fixture saves it
 * in SetUp and puts it back in TearDown.
 */
#include <kvlib/shell/open.h>

#include "shell/opener.h"
#include "testutil.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

// A stand-in for the desktop's opener that records its arguments, one per line.
class ShellOpen : public KVTest::TempDir {
protected:
  void SetUp() override {
    TempDir::SetUp();
    // The script writes the number of arguments first, so a target split at its blanks is seen
    // even if the pieces look right. "$0" is the script's own path, which puts the output beside
    // it in the temporary folder.
    writeFile("opener", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.tmp\"\n"
                        "mv \"$0.tmp\" \"$0.out\"\n");
    std::filesystem::permissions(path("opener"), std::filesystem::perms::owner_all);
    previous = KVLib::detail::setShellOpenProgram(path("opener"));
  }
  void TearDown() override {
    // The old program is set again before the temporary folder is torn down, so the setting does
    // not outlast the script it names.
    KVLib::detail::setShellOpenProgram(previous);
    TempDir::TearDown();
  }

  // The recorded arguments, once the opener has finished.
  std::string arguments() {
    const auto out = dir / "opener.out";
    // The opener runs as a separate process, so its output may come later. The wait ends after
    // about 1000 times 10 ms, or 10 seconds.
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = readFile("opener.out");
    // Without this the next call in the same test would find the old file and return the previous
    // arguments.
    std::filesystem::remove(out);
    return text;
  }

  std::string previous;
};

} // namespace

TEST_F(ShellOpen, PassesTheTargetAsOneArgumentWithoutAShell) {
  // The first target holds characters a shell would act on, such as blanks, ";", "&", "$(",
  // backquotes, quotes and ">". A shell would expand "*" to file names.
  const char* targets[] = {
      "https://example.com/a b?x=1;touch pwned&y=$(id)|`id` 'q' \"d\" > out",
      "/tmp/My Manual (v2).pdf",
      "file:///home/user/read me.pdf",
      "*",
  };
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    KVLib::shellOpen(target);
    EXPECT_EQ(arguments(), std::string("1\n") + target + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST_F(ShellOpen, NeverPassesAnArgumentThatLooksLikeAnOption) {
  KVLib::shellOpen("--help");
  // The prefix "./" names the same relative file, but the argument no longer starts with a dash.
  EXPECT_EQ(arguments(), "1\n./--help\n");
  KVLib::shellOpen("-manual.pdf");
  EXPECT_EQ(arguments(), "1\n./-manual.pdf\n");
}

TEST_F(ShellOpen, NothingToOpenOrNoOpenerIsNoError) {
  KVLib::shellOpen("");
  KVLib::detail::setShellOpenProgram(path("no-such-opener"));
  EXPECT_NO_THROW(KVLib::shellOpen("https://example.com/"));
  KVLib::detail::setShellOpenProgram("kv-no-such-opener-in-path");
  EXPECT_NO_THROW(KVLib::shellOpen("https://example.com/"));
  EXPECT_FALSE(std::filesystem::exists(dir / "opener.out"));
}

TEST_F(ShellOpen, TheOpenerGetsNoneOfTheHostsDescriptors) {
  // A descriptor the host opened without close-on-exec, and the host's standard input.
  int fd = ::open(path("host-file").c_str(), O_CREAT | O_WRONLY, 0600);
  // 0 to 2 are the standard streams, which a child normally has anyway. The check also catches a
  // failed open, which returns -1.
  ASSERT_GE(fd, 3);
  // The probe reports whether the host's descriptor number is open in the child, then what its
  // standard input refers to. The expected answers are "closed" and /dev/null.
  writeFile("probe", "#!/bin/sh\n"
                     "if [ -e /dev/fd/$KV_PROBE_FD ]; then echo leaked; else echo closed; fi > \"$0.tmp\"\n"
                     "readlink /proc/self/fd/0 >> \"$0.tmp\"\n"
                     "mv \"$0.tmp\" \"$0.out\"\n");
  std::filesystem::permissions(path("probe"), std::filesystem::perms::owner_all);
  ::setenv("KV_PROBE_FD", std::to_string(fd).c_str(), 1);
  // The returned name can be dropped, because the fixture already holds the one from before SetUp.
  KVLib::detail::setShellOpenProgram(path("probe"));
  KVLib::shellOpen("https://example.com/");
  const auto out = dir / "probe.out";
  for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(readFile("probe.out"), "closed\n/dev/null\n");
  ::unsetenv("KV_PROBE_FD");
  ::close(fd);
}

// Shared helpers for the core library's tests: a scratch folder per test.
#pragma once

#include "tempfolder.h"

#include <kvlib/core/error.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KVTest {

// A fresh folder (TempFolder) per test, removed with the fixture.
class TempDir : public ::testing::Test {
protected:
  void SetUp() override {
    m_folder.emplace();
    dir = *m_folder;
  }
  void TearDown() override { m_folder.reset(); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string readFile(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir;

private:
  std::optional<TempFolder> m_folder;
};

// The message and code of the syscall_error that f throws; the message without the ": <system
// text>" that syscall_error appends.
template <typename F>
std::pair<std::string, int> syscallFailure(F&& f) {
  try {
    f();
  } catch (const KVLib::syscall_error& e) {
    std::string what = e.what();
    auto cut = what.rfind(": ");
    return {cut == std::string::npos ? what : what.substr(0, cut), e.code().value()};
  }
  ADD_FAILURE() << "no syscall_error";
  return {};
}

// Runs body in a forked child whose files may grow to at most `bytes` (a write beyond fails with
// EFBIG instead of a signal); answers the child's exit code, body's answer (100 when it threw),
// or -1 when the child did not exit.
inline int inChildWithFileSizeLimit(rlim_t bytes, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 100;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace KVTest

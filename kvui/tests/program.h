// Programs the X tests start (xclip, mostly): input written to their stdin, their output read
// while our run loop serves the clipboard.
#pragma once

#include <kvui/loop/runloop.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KVUiTest {

// A program started with input on its stdin, its output read while our loop serves the clipboard.
struct Program {
  pid_t pid = -1;
  int out = -1;
  std::string output;

  Program(std::vector<std::string> argv, const std::string& input = {}) {
    int in[2], o[2];
    if (::pipe(in) != 0 || ::pipe(o) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(o[1], 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::close(in[1]);
      ::close(o[0]);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(o[1]);
    out = o[0];
    ::fcntl(out, F_SETFL, O_NONBLOCK);
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += std::size_t(n);
    }
    ::close(in[1]);
  }
  ~Program() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  // Pumps our loop until the program ends; false when it did not within the time.
  bool finish(int ms = 10000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      char buf[65536];
      ssize_t n;
      while ((n = ::read(out, buf, sizeof buf)) > 0) output.append(buf, std::size_t(n));
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        while ((n = ::read(out, buf, sizeof buf)) > 0) output.append(buf, std::size_t(n));
        pid = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      KVUi::RunLoop::instance().pump(5);
    }
  }
};

inline std::string xclipOut(const char* target) {
  Program p({"xclip", "-selection", "clipboard", "-o", "-t", target});
  EXPECT_TRUE(p.finish()) << "xclip -o -t " << target << " did not end";
  return p.output;
}

} // namespace KVUiTest

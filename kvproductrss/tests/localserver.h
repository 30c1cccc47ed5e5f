// The feed tests' servers (feedserver.py), started once per test program on 127.0.0.1 and ended
// with it: the server leaves when its standard input, held here, closes.
#pragma once

#include <kvproductrss/http.h>


#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the server
// inherits the environment as it stands after the proxy variables are removed.
extern char** environ;

namespace FeedTest {

namespace Http = KVProductRss::Http;

// The first get() starts the server and blocks until it has reported its ports; the static's
// destructor ends it at program exit. Everything public is read-only through the const reference,
// so tests can share it.
class LocalServer {
public:
  static const LocalServer& get() {
    static LocalServer server;
    return server;
  }

  // Zero means "not reported". The constructor throws while one of them is zero, so a test that
  // holds the server needs no check.
  int http = 0, https = 0, wrongHost = 0, selfSigned = 0, silent = 0;
  std::string caFile;

  std::string url(const std::string& path) const { return at("http", http, path); }
  std::string secure(const std::string& path) const { return at("https", https, path); }
  static std::string at(const std::string& scheme, int port, const std::string& path) {
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
  }

  // Trusts the tests' CA; short limits so that a failing limit shows at once.
  Http::Options options() const {
    Http::Options o;
    o.caFile = caFile;
    o.connectTimeout = std::chrono::seconds(5);
    o.timeout = std::chrono::seconds(10);
    return o;
  }

  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

private:
  LocalServer() {
    // Nothing may go through a proxy: every request of the tests stays on this machine.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    // The random name keeps test programs that run at the same time out of each other's folder.
    std::random_device rd;
    folder = std::filesystem::temp_directory_path() / ("kvfeed-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(folder);

    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the first pipe becomes standard input and the second standard output.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the writing end of its own input. With it open, the server would
    // never see end of file when the destructor closes input, and waitpid would hang.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = KV_TEST_DATA_DIR "/../feedserver.py";
    // Named strings, because argv holds bare pointers into them that must last through
    // posix_spawn.
    const std::string dir = folder.string();
    char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                    const_cast<char*>(dir.c_str()), nullptr};
    // Returns the error number itself and does not set errno, hence the test of rc further down.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input = in[1];
    if (rc != 0) throw std::runtime_error("Could not start feedserver.py");

    // Waits for one line of name=port words. The parent has closed its copy of out[1], so a server
    // that dies early ends the loop with end of file instead of blocking it.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      // For "http=8080", eq is 4, the name is "http" and the port 8080.
      const auto eq = word.find('=');
      const std::string name = word.substr(0, eq);
      const int port = std::atoi(word.c_str() + eq + 1);
      if (name == "http") http = port;
      else if (name == "https") https = port;
      else if (name == "wronghost") wrongHost = port;
      else if (name == "selfsigned") selfSigned = port;
      else if (name == "silent") silent = port;
    }
    if (!http || !https || !wrongHost || !selfSigned || !silent)
      throw std::runtime_error("feedserver.py did not start (python3-trustme missing?): " + line);
    caFile = (folder / "ca.pem").string();
  }

  // The order matters: closing input tells the server to leave, waitpid then reaps it, and only
  // after that does its folder go.
  ~LocalServer() {
    ::close(input);
    int status;
    ::waitpid(pid, &status, 0);
    // The overload with an error code reports failure without throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::filesystem::path folder;
  pid_t pid = -1;
  int input = -1;
};

// Options for a transfer that only a cancel can end, and that cancel, half a second after
// construction.
class CancelSoon {
public:
  explicit CancelSoon(Http::Options o) : options(std::move(o)) {
    options.timeout = std::chrono::seconds(60);
    options.lowSpeedLimit = 0;
    options.cancel = stop.get_token();
    // The thread uses this object's stop through the captured pointer, which is why copying is
    // deleted.
    canceller = std::jthread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      stop.request_stop();
    });
  }
  CancelSoon(const CancelSoon&) = delete;
  CancelSoon& operator=(const CancelSoon&) = delete;

private:
  std::stop_source stop;

public:
  Http::Options options;

private:
  // Declared last, so it starts after stop and options exist and is destroyed first. Its
  // destructor joins, so destroying the object early waits out the rest of the half second.
  std::jthread canceller;
};

// The URL's query text escaped, for /reply's parameters.
inline std::string escape(const std::string& text) {
  std::string out;
  // Unsigned, because std::isalnum is undefined for negative values, and a byte such as 0xC3 must
  // print as C3.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      // Room for the percent sign, two digits and the terminating null: a blank becomes "%20".
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

} // namespace FeedTest

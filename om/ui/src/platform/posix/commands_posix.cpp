/*
 * Identifies files by device and inode, and starts outside programs whose exit codes arrive later
 * through a future.
 */
#include "commands/commands_platform.h"

#include <kvlib/core/error.h>

#include <cerrno>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace OM::Ui::detail {

// Paths with equal pairs reach the same file, links included, since stat() follows them; nullopt
// when stat() fails.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fileNode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino));
}

std::future<int> launch(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned{program};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of owned, which must not change before the spawn.
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int e = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ))
    throw KVLib::syscall_error(e, "Cannot start " + program);
  std::promise<int> done;
  std::future<int> result = done.get_future();
  std::thread([pid, done = std::move(done)]() mutable {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal gives 128 plus its number: signal 9 becomes 137.
    done.set_value(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }).detach();
  return result;
}

} // namespace OM::Ui::detail

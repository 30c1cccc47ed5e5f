// The desktop's opener is started directly, never through a shell, so nothing in the target can
// become a command.
#include <kvlib/shell/open.h>

#include "shell/opener.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace KVLib {
namespace {

struct Opener {
  std::mutex mutex;
  std::string program = "xdg-open";
  std::vector<pid_t> running;

  // Collects openers that have finished; the host's own SIGCHLD handling may have done so already.
  void reap() {
    std::erase_if(running, [](pid_t pid) {
      int status = 0;
      return ::waitpid(pid, &status, WNOHANG) != 0;
    });
  }

  ~Opener() { reap(); }
};

Opener& opener() {
  static Opener instance;
  return instance;
}

} // namespace

std::string detail::setShellOpenProgram(std::string program) {
  Opener& o = opener();
  std::lock_guard lock(o.mutex);
  std::swap(o.program, program);
  return program;
}

void shellOpen(const std::string& target) {
  if (target.empty() || target.find('\0') != std::string::npos) return;
  // The opener would take a leading "-" for an option; as a relative file name it is the same file.
  std::string argument = target.front() == '-' ? "./" + target : target;

  Opener& o = opener();
  std::lock_guard lock(o.mutex);
  o.reap();

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&actions) != 0) return;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return;
  }
  // Nothing of the host reaches the opener: no input, none of its descriptors, its default
  // signal dispositions and an empty signal mask.
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = o.program;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ) == 0) o.running.push_back(pid);

  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
}

} // namespace KVLib

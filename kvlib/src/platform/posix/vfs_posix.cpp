// Local items over lstat, renameat2 and the password database.
#include "vfs/vfs_platform.h"
#include "fs_posix.h"

#include <kvlib/core/error.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KVLib::VFS::Platform {

// lstat reports a link itself, not its target. Only regular files get a size, and kinds not
// handled below, such as sockets, keep the type Info starts with.
Info lookAt(const std::string& name) {
  const std::string sys = FS::Posix::systemNameOrEmpty(name);
  struct ::stat st;
  if (sys.empty() || ::lstat(sys.c_str(), &st) != 0)
    throw syscall_error(sys.empty() ? ENOENT : errno, "Could not get file information : " + name);
  Info info;
  info.modified = static_cast<std::uint64_t>(FS::Posix::fileTime(st));
  if (S_ISLNK(st.st_mode)) {
    info.type = Type::link;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = Type::folder;
    // The root, and every folder on another device than its parent, is a volume.
    struct ::stat up;
    // The root is compared with itself, so the inodes match and it counts as a volume. For
    // /mnt/usb the parent is /mnt, and differing device numbers make it one. If the parent cannot
    // be read, the type stays folder.
    std::string parent = sys == "/" ? sys : sys + "/..";
    if (::stat(parent.c_str(), &up) == 0 && (up.st_dev != st.st_dev || up.st_ino == st.st_ino))
      info.type = Type::volume;
  } else if (S_ISREG(st.st_mode)) {
    info.type = Type::file;
    info.size = static_cast<std::uint64_t>(st.st_size);
  }
  return info;
}

void renameNoReplace(const std::string& from, const std::string& to) {
  const std::string what = "Could not rename file : " + from;
  const std::string a = FS::Posix::systemNameOrEmpty(from), b = FS::Posix::systemNameOrEmpty(to);
  if (a.empty() || b.empty()) throw syscall_error(EINVAL, what);
  // The kernel checks and moves in one step; a taken target fails with EEXIST, which is thrown
  // unchanged.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return;
  int e = errno;
  // EINVAL can also mean a folder moved into itself; rename then reports it again.
  if (e == EINVAL || e == ENOSYS) {
    // A file system without the no-replace flag: look first, then move.
    struct ::stat st;
    // lstat makes a dangling link count as a taken name too.
    if (::lstat(b.c_str(), &st) == 0) throw syscall_error(EEXIST, what);
    if (::rename(a.c_str(), b.c_str()) == 0) return;
    e = errno;
  }
  throw syscall_error(e, what);
}

std::string homeFolder() {
  if (const char* h = ::getenv("HOME"); h && h[0] == '/') return h;
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

// Drops the final '/' that the POSIX helper supplies, so "/tmp/" becomes "/tmp"; a lone "/" stays.
std::string tempFolder() {
  std::string t = FS::Posix::tempFolder();
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

} // namespace KVLib::VFS::Platform

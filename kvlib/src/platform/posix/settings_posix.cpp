// The XDG base folders stand in for the Windows application data folders and the registry's
// record of where the product was installed.
#include <kvlib/settings/inifile.h>

#include <kvlib/core/env.h>
#include <kvlib/core/error.h>
#include <kvlib/fs/file.h>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace KVLib {
namespace {

bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string homeFolder() {
  std::string home = KVLib::getenv("HOME");
  if (isAbsolute(home)) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    home = found->pw_dir;
  return isAbsolute(home) ? home : std::string();
}

// The absolute entries of $XDG_DATA_DIRS; relative ones are invalid and skipped.
std::vector<std::string> systemDataFolders() {
  std::string dirs = KVLib::getenv("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (isAbsolute(dir)) result.push_back(std::move(dir));
    start = end + 1;
  }
  return result;
}

} // namespace

FS::Filename appDataFolder(bool common) {
  if (common) {
    auto dirs = systemDataFolders();
    return FS::Filename(dirs.empty() ? std::string("/usr/local/share") : dirs.front());
  }
  std::string data = KVLib::getenv("XDG_DATA_HOME");
  if (isAbsolute(data)) return FS::Filename(data);
  std::string home = homeFolder();
  if (home.empty()) throw syscall_error(ENOENT, "Could not resolve Local Appdata");
  return FS::Filename(home) / ".local/share";
}

FS::Filename installFolder(std::string_view vendor, std::string_view product) {
  // The user's own installation wins, as the per-user record does on Windows.
  try {
    FS::Filename user = appDataFolder(false) / vendor / product;
    if (FS::isDirectory(user.str())) return user;
  } catch (const syscall_error&) {
    // No home folder: only the system folders can hold it.
  }
  for (const auto& dir : systemDataFolders()) {
    FS::Filename candidate = FS::Filename(dir) / vendor / product;
    if (FS::isDirectory(candidate.str())) return candidate;
  }
  return FS::Filename();
}

} // namespace KVLib

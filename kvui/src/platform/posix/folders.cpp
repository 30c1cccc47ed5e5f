#include "files/files_platform.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace KVUi::detail {

bool readFolder(const std::string& path, std::vector<FolderEntry>& out, std::string& error) {
  DIR* d = ::opendir(path.c_str());
  if (!d) {
    error = std::strerror(errno);
    return false;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry f;
    f.name = name;
    f.hidden = name[0] == '.';
    struct stat st {};
    const std::string full = path == "/" ? "/" + name : path + "/" + name;
    // Links are shown as what they name; a broken one as a file.
    if (::stat(full.c_str(), &st) == 0 || ::lstat(full.c_str(), &st) == 0) {
      f.folder = S_ISDIR(st.st_mode);
      f.size = f.folder ? 0 : std::uint64_t(st.st_size);
      f.modified = std::int64_t(st.st_mtime);
    }
    out.push_back(std::move(f));
  }
  ::closedir(d);
  return true;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> nodeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino));
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

} // namespace KVUi::detail

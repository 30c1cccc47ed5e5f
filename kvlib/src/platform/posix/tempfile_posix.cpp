// Temporary files and folders, created with O_EXCL so that no existing file is ever taken over.
#include "fs_posix.h"

#include <kvlib/core/error.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/tempfile.h>

#include <memory>
#include <string>
#include <vector>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KVLib::FS {

// Clearing the name at the end means that one Remover deletes its path once; an empty name stands
// for nothing to delete.
void TempFile::Remover::remove() noexcept {
  if (m_name.empty()) return;
  try {
    std::string sys;
    if (Posix::systemName(m_name, sys)) Posix::removePath(sys);
  } catch (...) {
  }
  m_name.clear();
}

// Its own path is deleted before the other's is taken over, and the other is left empty so that it
// will not delete the same path.
TempFile::Remover& TempFile::Remover::operator=(Remover&& o) noexcept {
  if (this != &o) {
    remove();
    m_name = std::exchange(o.m_name, {});
  }
  return *this;
}

// The name is a pattern: random text goes between stem and extension, and a relative name lands in
// the temporary folder. With /tmp/ as that folder, "log/a.txt" becomes /tmp/log/a, 36 random
// characters, then .txt.
TempFile TempFile::create(std::string_view name) {
  std::string text = isRelative(name) ? Posix::tempFolder() + std::string(name) : std::string(name);
  for (auto& c : text) {
    if (isSeparator(c)) c = separator;
    else if (!isValidNameChar(static_cast<unsigned char>(c))) c = '_';
  }
  auto slash = text.rfind(separator);
  if (slash != std::string::npos && slash > 0) {
    bool created;
    if (int e = Posix::makeDirectories(text.substr(0, slash), created))
      throw syscall_error(e, "Could not create directory : " + text);
  }
  auto dot = text.rfind('.');
  // A dot in a folder name starts no extension: in "/tmp/a.b/c" the dot is at 6 and the last slash
  // at 8, so the whole text is the stem.
  if (dot != std::string::npos && slash != std::string::npos && dot < slash) dot = std::string::npos;
  std::string stem = text.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : text.substr(dot);
  for (int attempt = 0;; ++attempt) {
    std::string candidate = stem + Posix::randomText() + ext;
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return TempFile(std::move(candidate));
    }
    int e = errno;
    // A taken name is tried again with a new one; a hundred clashes mean something else is wrong.
    bool again = (e == EEXIST && attempt < 100) || (e == EACCES && attempt < 10) || e == EINTR;
    if (!again) throw syscall_error(e, "Could not create temp file: " + candidate);
  }
}

// The temporary file made first brings the parent folder into being and settles where it is; the
// new folder goes beside it. Here the random text follows the whole base name, extension included.
TempFile TempFile::createFolder(std::string_view name) {
  TempFile file = create(name);
  std::string folder(parentView(file.name));
  std::string base(nameView(name));
  for (auto& c : base)
    if (!isValidNameChar(static_cast<unsigned char>(c))) c = '_';
  while (true) {
    std::string candidate = joinPath(folder, base + Posix::randomText());
    if (createDirectory(candidate)) {
      file.remover = Remover(); // deletes the temporary file
      // What goes in may be the user's data: the folder is the user's alone.
      std::string sys;
      if (Posix::systemName(candidate, sys)) ::chmod(sys.c_str(), 0700);
      return TempFile(std::move(candidate));
    }
  }
}

namespace {

// saveTempName builds names from these parts and isSaveName checks against them, 8 + 32 + 4 = 44
// characters in all. If the two disagreed, leftovers would not be recognised.
constexpr std::string_view savePrefix = ".kvsave-";
constexpr std::string_view saveSuffix = ".tmp";
constexpr std::size_t saveDigits = 32;

} // namespace

// The 36 random characters lose their four hyphens, which leaves the 32 digits isSaveName asks
// for.
std::string Posix::saveTempName(const std::string& folder) {
  std::string digits = randomText();
  std::erase(digits, '-');
  return joinPath(folder, std::string(savePrefix) + digits + std::string(saveSuffix));
}

// The match is strict, lower-case digits only, because removeStaleSaves deletes old files on the
// strength of it. The length is tested first so that the substr positions below are in range.
bool TempFile::isSaveName(std::string_view name) noexcept {
  name = nameView(name);
  if (name.size() != savePrefix.size() + saveDigits + saveSuffix.size()) return false;
  if (name.substr(0, savePrefix.size()) != savePrefix || name.substr(name.size() - saveSuffix.size()) != saveSuffix)
    return false;
  for (char c : name.substr(savePrefix.size(), saveDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

TempFile TempFile::createForSave(std::string_view folder) {
  std::string sys;
  if (!Posix::systemName(folder.empty() ? std::string_view(".") : folder, sys))
    throw syscall_error(EINVAL, "Could not create temp file: " + std::string(folder));
  bool created;
  if (int e = Posix::makeDirectories(sys, created)) throw syscall_error(e, "Could not create directory : " + sys);
  // Leftovers of earlier saves go first; a failure there is swallowed and does not stop this save.
  removeStaleSaves(sys);
  for (int attempt = 0;; ++attempt) {
    std::string candidate = Posix::saveTempName(sys);
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return TempFile(std::move(candidate));
    }
    int e = errno;
    // Unlike in create, EACCES is not tried again.
    bool again = (e == EEXIST && attempt < 100) || e == EINTR;
    if (!again) throw syscall_error(e, "Could not create temp file: " + candidate);
  }
}

std::size_t TempFile::removeStaleSaves(std::string_view folder, int maxAgeSeconds) noexcept {
  std::size_t removed = 0;
  try {
    std::string sys;
    if (!Posix::systemName(folder.empty() ? std::string_view(".") : folder, sys)) return 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(sys.c_str()), ::closedir);
    if (!dir) return 0;
    // The descriptor belongs to dir and is closed with it. Checking and deleting relative to it
    // stay in this folder even if its path is renamed meanwhile.
    const int fd = ::dirfd(dir.get());
    const std::time_t limit = std::time(nullptr) - maxAgeSeconds;
    // Names are gathered first and deleted after the listing ends, so the folder does not change
    // under readdir by this loop's own doing.
    std::vector<std::string> stale;
    while (const ::dirent* e = ::readdir(dir.get())) {
      if (!isSaveName(e->d_name)) continue;
      struct ::stat st;
      // Never through a link, and only plain files: anything else of that name is not ours.
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      if (st.st_mtime < limit) stale.emplace_back(e->d_name);
    }
    for (const auto& name : stale)
      if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
  } catch (...) {
  }
  return removed;
}

// keep is reached only when moveFile returns, so a throw leaves this object as it was.
void TempFile::moveTo(std::string_view target) {
  moveFile(name, target);
  keep();
}

} // namespace KVLib::FS

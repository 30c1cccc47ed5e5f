// Folder listings over opendir/readdir.
#include "fs_posix.h"

#include <kvlib/fs/directory.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace KVLib::FS {

class DirectoryIterator::Search {
public:
  explicit Search(DIR* d) noexcept : dir(d) {}
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  ~Search() { finish(); }
  void finish() noexcept {
    if (dir) ::closedir(dir);
    dir = nullptr;
  }
  DIR* dir;
};

DirectoryIterator::DirectoryIterator(std::string_view folder) {
  std::string sys;
  if (folder.empty() || !Posix::systemName(folder, sys)) return;
  DIR* d = ::opendir(sys.c_str());
  if (!d) return;
  m_search = std::make_shared<Search>(d);
  next();
}

const void* DirectoryIterator::handle() const noexcept { return m_search ? m_search->dir : nullptr; }

DirectoryIterator& DirectoryIterator::operator++() {
  next();
  return *this;
}

void DirectoryIterator::next() {
  m_entry = Entry();
  if (!m_search || !m_search->dir) return;
  DIR* d = m_search->dir;
  while (dirent* ent = ::readdir(d)) {
    std::string_view n(ent->d_name);
    // The order of a listing is the file system's, so these may come anywhere.
    if (n == "." || n == "..") continue;
    struct ::stat st;
    // Links are listed as what they lead to; a broken one as itself.
    bool ok = ::fstatat(::dirfd(d), ent->d_name, &st, 0) == 0 ||
              ::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    m_entry.name = std::string(n);
    if (ok) {
      m_entry.type = S_ISDIR(st.st_mode) ? Entry::Folder : Entry::File;
      m_entry.stat = {Posix::fileTime(st), int64_t(st.st_size)};
    } else {
      m_entry.type = ent->d_type == DT_DIR ? Entry::Folder : Entry::File;
    }
    return;
  }
  // The end of the listing or an error: the search is over for every copy.
  m_search->finish();
}

} // namespace KVLib::FS

// Files, names and folders over POSIX calls.
#include "fs_posix.h"

#include <kvlib/core/error.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KVLib::FS {
namespace Posix {

// Only the separators change: "a\b" becomes "a/b". On false, out keeps its old value. An empty
// name succeeds with an empty out, so callers test for that themselves.
bool systemName(std::string_view name, std::string& out) {
  // A NUL inside the text would silently name another file.
  if (name.find('\0') != std::string_view::npos) return false;
  out.assign(name);
  for (auto& c : out)
    if (c == '\\') c = '/';
  return true;
}

std::string systemNameOrEmpty(std::string_view name) {
  std::string s;
  if (!systemName(name, s)) s.clear();
  return s;
}

int64_t fileTime(const struct ::stat& st) noexcept {
  return fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::string randomText() {
  unsigned char b[16];
  std::size_t got = 0;
  // getrandom may be interrupted or hand out fewer bytes than asked, so it is called until all 16
  // are there.
  while (got < sizeof b) {
    auto r = ::getrandom(b + got, sizeof b - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw syscall_error("Could not create UUID");
    }
    got += std::size_t(r);
  }
  b[6] = (b[6] & 0x0F) | 0x40; // version 4
  b[8] = (b[8] & 0x3F) | 0x80; // RFC 4122 variant
  static const char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

// Answers "" for an empty name, one with a NUL, or a relative one when the current folder cannot
// be read. Other results start with a slash and, except for "/", do not end with one.
std::string absolutePath(std::string_view name) {
  std::string sys;
  if (name.empty() || !systemName(name, sys)) return {};
  std::string full;
  if (sys.front() != '/') {
    try {
      full = currentDirectory();
    } catch (const std::exception&) {
      return {};
    }
    full += '/';
  }
  full += sys;
  // Lexical, as the name is written: links are not looked at.
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    auto s = rest.find('/');
    auto part = rest.substr(0, s);
    rest = s == std::string_view::npos ? std::string_view() : rest.substr(s + 1);
    if (part.empty() || part == ".") continue;
    // At the root there is nothing to go up from, so "/a/../../b" becomes "/b".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string r;
  for (auto p : parts) {
    r += '/';
    r += p;
  }
  return r.empty() ? std::string("/") : r;
}

// Returns 0 or an errno value. An existing folder is a success with created left false. The full
// path is tried first, so the parents are only walked when one is missing.
int makeDirectories(const std::string& sys, bool& created) {
  created = false;
  if (::mkdir(sys.c_str(), 0777) == 0) {
    created = true;
    return 0;
  }
  int e = errno;
  struct ::stat st;
  // stat follows links, so a link to a folder counts as the folder; anything else under that name
  // stays EEXIST.
  if (e == EEXIST) return ::stat(sys.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : EEXIST;
  if (e != ENOENT) return e;
  // Create the missing parents from the top down.
  for (std::size_t i = 1; i < sys.size(); ++i) {
    // For "a//b/c" this makes "a" and "a//b"; the second of two slashes is skipped. Starting at 1
    // keeps the root out.
    if (sys[i] != '/' || sys[i - 1] == '/') continue;
    std::string prefix = sys.substr(0, i);
    if (::mkdir(prefix.c_str(), 0777) != 0) {
      e = errno;
      // The parent was there already, or another process has just made it. Both are fine as long
      // as it is a folder.
      if (e != EEXIST) return e;
      if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ENOTDIR;
    }
  }
  if (::mkdir(sys.c_str(), 0777) == 0) {
    created = true;
    return 0;
  }
  e = errno;
  if (e == EEXIST) return ::stat(sys.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : EEXIST;
  return e;
}

namespace {

// Empties the folder depth first, then removes it. A failure does not stop the work: as much as
// possible goes, and the first error is the one returned.
int removeTree(int parentFd, const char* name) {
  // Should the name have become a link since it was listed, O_NOFOLLOW makes this open fail
  // instead of emptying the folder behind the link.
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  // From here on the stream owns fd and closedir closes it; only when fdopendir fails must it be
  // closed by hand. The calls below may use fd until then.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int e = errno;
    ::close(fd);
    return e;
  }
  int first = 0;
  while (true) {
    // readdir answers null both at the end and on an error. Only errno tells them apart, and the
    // calls in the loop body change it, so it is cleared each time.
    errno = 0;
    dirent* ent = ::readdir(dir);
    if (!ent) {
      if (errno && !first) first = errno;
      break;
    }
    std::string_view n(ent->d_name);
    if (n == "." || n == "..") continue;
    bool isDir = ent->d_type == DT_DIR;
    // Some file systems do not give the type in the listing, so it has to be asked for.
    if (ent->d_type == DT_UNKNOWN) {
      struct ::stat st;
      isDir = ::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    // Links inside the tree are removed themselves, never followed.
    int e = isDir ? removeTree(fd, ent->d_name) : (::unlinkat(fd, ent->d_name, 0) == 0 ? 0 : errno);
    if (e && !first) first = e;
  }
  ::closedir(dir);
  // Fails with ENOTEMPTY when an entry could not be removed; the earlier error, which says why, is
  // kept.
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && !first) first = errno;
  return first;
}

} // namespace

int removePath(const std::string& sys) {
  struct ::stat st;
  if (::lstat(sys.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return removeTree(AT_FDCWD, sys.c_str());
  return ::unlink(sys.c_str()) == 0 ? 0 : errno;
}

// The text before the last slash: "/a/b" gives "/a", "/a" gives "/" and "a" gives ".", so the
// result is never empty.
std::string parentFolder(const std::string& sys) {
  auto s = sys.find_last_of('/');
  if (s == std::string::npos) return ".";
  if (s == 0) return "/";
  return sys.substr(0, s);
}

// TMPDIR counts only when it is an absolute path. The result ends with a slash, so a file name can
// be appended directly.
std::string tempFolder() {
  const char* t = ::getenv("TMPDIR");
  std::string r = t && *t == '/' ? t : "/tmp";
  if (r.back() != '/') r += '/';
  return r;
}

} // namespace Posix

using namespace Posix;

// ---- File -------------------------------------------------------------------------------

namespace {

// Overlapped is accepted but changes nothing about the open; adviseAccess looks at the other two
// only.
constexpr int knownFlags = File::Overlapped | File::SequentialScan | File::RandomAccess;

// Hints for the whole file, as length 0 means up to its end. The results are ignored because a
// refused hint, on a pipe for instance, does not hinder reading.
void adviseAccess(int fd, int flags) {
  if (flags & File::SequentialScan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (flags & File::RandomAccess) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

// No O_CREAT or O_TRUNC here, unlike in open: reopening neither creates nor empties a file.
// Answers -1 for any other mode.
int accessFlags(int mode) {
  switch (mode) {
  case File::Read: return O_RDONLY;
  case File::Write: return O_WRONLY;
  case File::ReadWrite: return O_RDWR;
  default: return -1;
  }
}

} // namespace

File File::open(std::string_view name, int mode, int flags) {
  // Built before the system calls, so that making the text cannot disturb errno between a failure
  // and the throw.
  const std::string what = "Cannot open file: " + std::string(name);
  std::string sys;
  if (!systemName(name, sys) || sys.empty()) throw syscall_error(name.empty() ? ENOENT : EINVAL, what);
  int oflags;
  switch (mode) {
  case Read: oflags = O_RDONLY; break;
  case Write: oflags = O_WRONLY | O_CREAT | O_TRUNC; break;
  case Exclusive: oflags = O_WRONLY | O_CREAT | O_EXCL; break;
  case ReadWrite: oflags = O_RDWR | O_CREAT; break;
  default: throw syscall_error(EINVAL, what);
  }
  if (flags & ~knownFlags) throw syscall_error(EINVAL, what);
  // Comes after the checks of mode and flags, so a call with bad arguments leaves no new folders
  // behind.
  if (mode != Read) createDirectory(parentView(name));
  int fd;
  do fd = ::open(sys.c_str(), oflags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw syscall_error(what);
  File f(fd);
  struct ::stat st;
  if (::fstat(fd, &st) != 0) throw syscall_error(what);
  // A folder is no file to read, as on every other system we run on.
  if (S_ISDIR(st.st_mode)) throw syscall_error(EISDIR, what);
  adviseAccess(fd, flags);
  return f;
}

File File::reopen(File file, int mode, int flags) {
  if (mode == Exclusive) throw std::invalid_argument("Cannot reopen file in exclusive mode");
  const char* what = "Cannot re-open file";
  int access = accessFlags(mode);
  if (access < 0 || (flags & ~knownFlags)) throw syscall_error(EINVAL, what);
  if (!file) throw syscall_error(EBADF, what);
  // A fresh open of the same file gives its own access and file pointer.
  std::string proc = "/proc/self/fd/" + std::to_string(file.native());
  int fd;
  do fd = ::open(proc.c_str(), access | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // The calls below overwrite errno, and the error reported should be that of the failed open.
    int e = errno;
    // A duplicate cannot change its access, so it must match exactly: a ReadWrite handle does not
    // serve for Read. It also shares the file pointer with the original, which a fresh open does
    // not.
    int cur = ::fcntl(file.native(), F_GETFL);
    // Without /proc a duplicate serves when it has the access asked for.
    if (cur < 0 || (cur & O_ACCMODE) != access || (fd = ::fcntl(file.native(), F_DUPFD_CLOEXEC, 0)) < 0)
      throw syscall_error(e, what);
  }
  adviseAccess(fd, flags);
  return File(fd);
}

// The stream owns a duplicate, so closing it leaves this File open, but both move the same file
// pointer. The "wb" does not truncate, since fdopen takes the descriptor as it is.
FILE* File::toCFile() const {
  int fd = isOpen() ? ::fcntl(m_handle, F_DUPFD_CLOEXEC, 0) : -1;
  if (fd < 0) throw syscall_error(isOpen() ? errno : EBADF, "Could not duplicate handle");
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    int e = errno;
    ::close(fd);
    throw syscall_error(e, "Could not open C file stream");
  }
  return f;
}

// The stream is closed even when flushing fails, so it must not be used again after a throw. The
// first of the two errors is reported.
void File::closeCFile(FILE* stream) {
  if (!stream) return;
  int e = std::fflush(stream) != 0 ? errno : 0;
  if (std::fclose(stream) != 0 && !e) e = errno;
  if (e) throw syscall_error(e, "Could not write to file");
}

void File::close() noexcept {
  // The handle is replaced before the system call runs, so a second close does nothing. An error
  // from closing is dropped; call sync first where it matters.
  if (m_handle >= 0) ::close(std::exchange(m_handle, invalidHandle));
}

// One successful read, which may bring fewer than n bytes; 0 means the end of the file when n is
// not 0. Only an interruption by a signal is retried.
std::size_t File::read(void* dst, std::size_t n) {
  while (true) {
    auto r = ::read(m_handle, dst, n);
    if (r >= 0) return std::size_t(r);
    if (errno != EINTR) throw syscall_error("Could not read from file");
  }
}

// Like read, but at the given offset and without moving the file pointer.
std::size_t File::readAt(int64_t offset, void* dst, std::size_t n) {
  while (true) {
    auto r = ::pread(m_handle, dst, n, off_t(offset));
    if (r >= 0) return std::size_t(r);
    if (errno != EINTR) throw syscall_error("Could not read from file");
  }
}

// May write fewer than n bytes, so callers have to go on with the rest. Writing nothing of a
// non-empty request is reported as ENOSPC; a caller looping over the rest would otherwise never
// finish.
std::size_t File::write(const void* src, std::size_t n) {
  while (true) {
    auto r = ::write(m_handle, src, n);
    if (r > 0 || (r == 0 && n == 0)) return std::size_t(r);
    if (r == 0) throw syscall_error(ENOSPC, "Could not write to file");
    if (errno != EINTR) throw syscall_error("Could not write to file");
  }
}

// The rules of write apply, but the file pointer is neither used nor moved.
std::size_t File::writeAt(int64_t offset, const void* src, std::size_t n) {
  while (true) {
    auto r = ::pwrite(m_handle, src, n, off_t(offset));
    if (r > 0 || (r == 0 && n == 0)) return std::size_t(r);
    if (r == 0) throw syscall_error(ENOSPC, "Could not write to file");
    if (errno != EINTR) throw syscall_error("Could not write to file");
  }
}

int64_t File::seek(int64_t offset, int whence) {
  // Unknown origins count from the start, as the streams have always treated them.
  int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
  auto r = ::lseek(m_handle, off_t(offset), w);
  if (r < 0) throw syscall_error("Could not seek");
  return int64_t(r);
}

int64_t File::size() const {
  struct ::stat st;
  if (::fstat(m_handle, &st) != 0) throw syscall_error("Could not get file size");
  return int64_t(st.st_size);
}

void File::sync() {
  if (::fsync(m_handle) != 0) throw syscall_error("Could not flush file");
}

// ---- queries ----------------------------------------------------------------------------

namespace {
// Follows links, so a broken one counts as missing. Every failure gives false, also a folder on
// the way that may not be searched.
bool statName(std::string_view name, struct ::stat& st) noexcept {
  std::string sys;
  return !name.empty() && systemName(name, sys) && ::stat(sys.c_str(), &st) == 0;
}
} // namespace

bool exists(std::string_view name) noexcept {
  struct ::stat st;
  return statName(name, st);
}

// Anything but a folder counts, devices and pipes included; isRegularFile is the strict test.
bool isFile(std::string_view name) noexcept {
  struct ::stat st;
  return statName(name, st) && !S_ISDIR(st.st_mode);
}

bool isRegularFile(std::string_view name) noexcept {
  struct ::stat st;
  return statName(name, st) && S_ISREG(st.st_mode);
}

bool isDirectory(std::string_view name) noexcept {
  struct ::stat st;
  return statName(name, st) && S_ISDIR(st.st_mode);
}

bool isRelative(std::string_view name) noexcept { return name.empty() || !isSeparator(name.front()); }

bool isDriveRoot(std::string_view name) noexcept { return name.size() == 1 && isSeparator(name.front()); }

FileStat stat(std::string_view name) noexcept {
  struct ::stat st;
  if (!statName(name, st)) return {};
  return {fileTime(st), int64_t(st.st_size)};
}

std::string currentDirectory() {
  std::vector<char> buf(256);
  // Grows from 256 to 512, 1024 and so on until the path and its closing NUL fit.
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) throw syscall_error("Could not get cwd");
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

bool Filename::isWritable() const noexcept {
  struct ::stat st;
  // access grants root writing whatever the mode says, so a file with mode 0444 is turned down
  // here by its missing write bits.
  if (!statName(m_text, st) || !(st.st_mode & 0222)) return false;
  return ::access(systemNameOrEmpty(m_text).c_str(), W_OK) == 0;
}

std::string Filename::absolute() const {
  try {
    return absolutePath(m_text);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// ---- operations -------------------------------------------------------------------------

bool createDirectory(std::string_view name) {
  // True is answered only when this call made the folder; one that was there already gives false
  // without an error.
  if (name.empty()) return false;
  const std::string what = "Could not create directory : " + std::string(name);
  std::string sys;
  // mkdir on a link whose target is missing fails with EEXIST. Resolving the link first creates
  // the folder it leads to.
  if (auto resolved = resolveShortcut(name)) sys = std::move(*resolved);
  else if (!systemName(name, sys)) throw syscall_error(EINVAL, what);
  bool created = false;
  if (int e = makeDirectories(sys, created)) throw syscall_error(e, what);
  return created;
}

// Removes a folder with all its content as well. The root test works on the absolute path, so
// "/a/.." is refused too.
void removeFile(std::string_view name) {
  const std::string what = "Could not remove file : " + std::string(name);
  std::string sys;
  if (name.empty() || !systemName(name, sys)) throw syscall_error(name.empty() ? ENOENT : EINVAL, what);
  // Never the whole file system, whatever name a caller put together.
  if (absolutePath(sys) == "/") throw syscall_error(EPERM, what);
  if (int e = removePath(sys)) throw syscall_error(e, what);
}

namespace {

// A new, empty folder beside the name, on the same file system; "" on failure (errno set).
std::string folderBeside(const std::string& sys) {
  // mkdtemp writes the chosen name over the six X in place. Being in the same parent folder lets
  // the renames in and out of it stay on one file system.
  std::string tmpl = parentFolder(sys) + "/.kv-" + randomText().substr(0, 8) + "-XXXXXX";
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// Moves source over an existing target that rename cannot replace (a folder): the target is
// first set aside beside itself and only removed once the source stands in its place.
int replaceAside(const std::string& src, const std::string& dst) {
  // With dst "/d/t", the old target goes to "old" in a new folder in "/d", then src becomes
  // "/d/t". Between the two renames the target name does not exist, unlike with a plain rename.
  std::string aside = folderBeside(dst);
  if (aside.empty()) return errno;
  std::string old = aside + "/old";
  if (::rename(dst.c_str(), old.c_str()) != 0) {
    int e = errno;
    ::rmdir(aside.c_str());
    return e;
  }
  // If the source cannot take the place, the old target is renamed back and the source's error
  // returned.
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    int e = errno;
    ::rename(old.c_str(), dst.c_str());
    ::rmdir(aside.c_str());
    return e;
  }
  // The move is done by now, so a failure to remove the old target is not reported as a failed
  // move.
  removePath(aside);
  return 0;
}

// Both ways of copying use and advance the descriptors' own file pointers, so plain copying goes
// on exactly where copy_file_range gave up.
int copyData(int in, int out) {
  bool plain = false;
  char buf[1 << 16];
  while (true) {
    if (!plain) {
      auto r = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
      if (r > 0) continue;
      if (r == 0) return 0;
      if (errno == EINTR) continue;
      // Not every pair of file systems supports it; plain copying always works.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
        return errno;
      plain = true;
    }
    auto r = ::read(in, buf, sizeof buf);
    if (r == 0) return 0;
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only a part: of 65536 bytes read, 40000 may go first and the other 25536 in
    // the next round.
    for (ssize_t done = 0; done < r;) {
      auto w = ::write(out, buf + done, std::size_t(r - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (w == 0) return ENOSPC;
      done += w;
    }
  }
}

// Copies an open file into a new temporary file beside dst with the source's permissions and
// times, written through to the disk; answers its name, or "" with err set.
std::string copyBeside(int in, const struct ::stat& st, const std::string& dst, int& err) {
  // Named as every save's temporary file, so that a copy cut short is collected like one.
  std::string tmp;
  int out = -1;
  // A taken name is tried again with a new one, up to 100 times; O_EXCL makes sure that no
  // existing file is written over.
  for (int attempt = 0; out < 0; ++attempt) {
    tmp = saveTempName(parentFolder(dst));
    // Only the owner may open the copy while it is being filled; the source's permissions come
    // once the data is in.
    out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 && !((errno == EEXIST && attempt < 100) || errno == EINTR)) {
      err = errno;
      return {};
    }
  }
  err = copyData(in, out);
  if (!err && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  // Set after the data and not before, because writing would change the modification time again.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (!err && ::futimens(out, times) != 0) err = errno;
  // The data must be on the disk before the caller renames the copy over the target, or a crash
  // could leave the target's name with incomplete content.
  if (!err && ::fsync(out) != 0) err = errno;
  // Closing happens whatever failed before, and can itself report a late write error.
  if (::close(out) != 0 && !err) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return {};
  }
  return tmp;
}

// Moving between file systems: a copy beside the target replaces it in one rename, and only
// then is the source removed.
int moveAcross(const std::string& src, const std::string& dst, bool& sourceLeft) {
  // Becomes true only when the target is complete and just removing the source failed, so that
  // moveFile can name the source in its message.
  sourceLeft = false;
  struct ::stat st;
  if (::lstat(src.c_str(), &st) != 0) return errno;
  // Folders are not copied across file systems; the caller gets the error rename gave.
  if (S_ISDIR(st.st_mode)) return EXDEV;
  std::string tmp;
  if (S_ISLNK(st.st_mode)) {
    // readlink adds no closing NUL, so the text is built from the length it returns.
    std::vector<char> link(std::size_t(st.st_size) + 1);
    auto n = ::readlink(src.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    // symlink cannot replace an existing name. The new link is made in a folder of its own and
    // then renamed over the target.
    std::string folder = folderBeside(dst);
    if (folder.empty()) return errno;
    tmp = folder + "/link";
    if (::symlink(std::string(link.data(), std::size_t(n)).c_str(), tmp.c_str()) != 0) {
      int e = errno;
      ::rmdir(folder.c_str());
      return e;
    }
    int e = ::rename(tmp.c_str(), dst.c_str()) == 0 ? 0 : errno;
    // These errors mean that a folder stands in the target's place, which rename does not replace
    // with a link.
    if (e == EISDIR || e == ENOTEMPTY || e == EEXIST) e = replaceAside(tmp, dst);
    // Runs after success and failure alike; it takes the link along if that is still inside.
    removePath(folder);
    if (e) return e;
  } else {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    int e = 0;
    tmp = copyBeside(in, st, dst, e);
    ::close(in);
    if (tmp.empty()) return e;
    e = ::rename(tmp.c_str(), dst.c_str()) == 0 ? 0 : errno;
    if (e == EISDIR || e == ENOTEMPTY || e == EEXIST) e = replaceAside(tmp, dst);
    if (e) {
      ::unlink(tmp.c_str());
      return e;
    }
  }
  if (::unlink(src.c_str()) != 0) {
    sourceLeft = true;
    return errno;
  }
  return 0;
}

} // namespace

// Replaces whatever has the target's name, a filled folder included. The plain rename is tried
// first; the slower ways are chosen by its error.
void moveFile(std::string_view source, std::string_view target) {
  const std::string what = "Could not create file: " + std::string(target);
  std::string src, dst;
  if (!systemName(source, src) || !systemName(target, dst) || src.empty() || dst.empty())
    throw syscall_error(EINVAL, what);
  // rename replaces the target in one step: there is no moment without it.
  if (::rename(src.c_str(), dst.c_str()) == 0) return;
  int e = errno;
  if (e == EXDEV) {
    bool sourceLeft = false;
    e = moveAcross(src, dst, sourceLeft);
    if (e && sourceLeft) throw syscall_error(e, "Could not remove file : " + std::string(source));
  } else if (e == EISDIR || e == ENOTEMPTY || e == EEXIST || e == ENOTDIR) {
    struct ::stat st;
    // ENOTDIR may also mean that a part of the path is no folder. Only an existing target is set
    // aside; otherwise the first error stands.
    if (::lstat(dst.c_str(), &st) == 0) e = replaceAside(src, dst);
  }
  if (e) throw syscall_error(e, what);
}

// False means the target's name was taken and nothing was moved; other failures throw.
bool moveIfAbsent(std::string_view source, std::string_view target) {
  const std::string what = "Could not create file: " + std::string(target);
  std::string src, dst;
  if (!systemName(source, src) || !systemName(target, dst) || src.empty() || dst.empty())
    throw syscall_error(EINVAL, what);
  // The test for the name and the rename are one step, so a target that another process creates
  // meanwhile is not overwritten.
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  int e = errno;
  if (e == EEXIST) return false;
  // File systems without it: a hard link fails as well when the name is taken.
  if (e == EINVAL || e == ENOSYS) {
    // Until the unlink the file has both names. Folders cannot be hard-linked, so for them this
    // ends in the throw below.
    if (::link(src.c_str(), dst.c_str()) == 0) {
      ::unlink(src.c_str());
      return true;
    }
    e = errno;
    if (e == EEXIST) return false;
  }
  throw syscall_error(e, what);
}

std::string readRegularFile(std::string_view name, std::size_t limit) {
  std::string sys;
  if (name.empty() || !systemName(name, sys)) throw syscall_error(ENOENT, "Cannot open file: " + std::string(name));
  // Not blocking: opening a FIFO for reading would wait for a writer.
  const int fd = ::open(sys.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw syscall_error("Cannot open file: " + std::string(name));
  File file(fd);
  struct ::stat st;
  if (::fstat(fd, &st) != 0) throw syscall_error("Could not read from file: " + std::string(name));
  if (!S_ISREG(st.st_mode)) throw std::runtime_error(std::string(name) + " is not a regular file");
  // Checked before the buffer is made, so an oversized file costs no memory.
  if (std::uint64_t(st.st_size) > limit)
    throw std::runtime_error(std::string(name) + " is larger than " + std::to_string(limit) + " bytes");
  std::string bytes(std::size_t(st.st_size), '\0');
  std::size_t got = 0;
  try {
    // A file that grows meanwhile is read up to the limit and no further.
    while (true) {
      // A full buffer does not prove the end. With 10 bytes and a limit of 100 it grows to 100,
      // the next read gives 0, and the result is cut back to 10. At the limit reading stops
      // without an error.
      if (got == bytes.size()) {
        if (bytes.size() >= limit) break;
        bytes.resize(std::min<std::size_t>(limit, bytes.size() + 4096));
      }
      const std::size_t n = file.read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
  } catch (const syscall_error& e) {
    // File::read does not know the name, so its error is thrown again with the same code and the
    // name added.
    throw syscall_error(e.code().value(), "Could not read from file: " + std::string(name));
  }
  bytes.resize(got);
  return bytes;
}

// Copies what a link leads to. The target is replaced by one rename, so others see the old content
// or the complete new one. A folder as the target is an error here, unlike in moveFile.
void copyFile(std::string_view source, std::string_view target) {
  const std::string what = "Could not create file: " + std::string(target);
  std::string src, dst;
  if (!systemName(source, src) || !systemName(target, dst) || src.empty() || dst.empty())
    throw syscall_error(EINVAL, what);
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw syscall_error(what);
  struct ::stat st;
  int e = ::fstat(in, &st) == 0 ? 0 : errno;
  if (!e && S_ISDIR(st.st_mode)) e = EISDIR;
  std::string tmp;
  if (!e) tmp = copyBeside(in, st, dst, e);
  ::close(in);
  if (!e && ::rename(tmp.c_str(), dst.c_str()) != 0) {
    e = errno;
    ::unlink(tmp.c_str());
  }
  if (e) throw syscall_error(e, what);
}

} // namespace KVLib::FS

namespace KVLib {

// Follows a chain of links to the first path that is no link, which need not exist. Nothing is
// answered only when the name cannot be made absolute; an unreadable link gives the path reached
// so far.
std::optional<std::string> resolveShortcut(std::string_view name) {
  using namespace FS::Posix;
  std::string current = absolutePath(name);
  if (current.empty()) return std::nullopt;
  const std::string first = current;
  // Enough for any real chain; a cycle ends here instead of looping.
  for (int step = 0; step < 32; ++step) {
    struct ::stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // Some file systems, such as /proc, report size 0 for links, so room for 255 characters is
    // made then.
    std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    auto n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n < 0) return current;
    std::string target(buf.data(), std::size_t(n));
    if (target.empty()) return current;
    // A relative target counts from the link's own folder: "/a/l" leading to "../b" gives
    // "/a/../b", which becomes "/b".
    if (target.front() != '/') target = parentFolder(current) + "/" + target;
    std::string next = absolutePath(target);
    if (next.empty()) return current;
    current = std::move(next);
  }
  // After 32 links the name is given back absolute but unresolved, not some arbitrary member of
  // the cycle.
  return first;
}

} // namespace KVLib

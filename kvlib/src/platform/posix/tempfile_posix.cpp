// Temporary files and folders, created with O_EXCL so that no existing file is ever taken over.
#include "fs_posix.h"

#include <kvlib/core/error.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/tempfile.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace KVLib::FS {

void TempFile::Remover::remove() noexcept {
  if (m_name.empty()) return;
  try {
    std::string sys;
    if (Posix::systemName(m_name, sys)) Posix::removePath(sys);
  } catch (...) {
  }
  m_name.clear();
}

TempFile::Remover& TempFile::Remover::operator=(Remover&& o) noexcept {
  if (this != &o) {
    remove();
    m_name = std::exchange(o.m_name, {});
  }
  return *this;
}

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
      return TempFile(std::move(candidate));
    }
  }
}

void TempFile::moveTo(std::string_view target) {
  moveFile(name, target);
  keep();
}

} // namespace KVLib::FS

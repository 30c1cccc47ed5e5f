// A file name together with the time and size the file had when it was looked at.
#pragma once

#include <kvlib/fs/directory.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>

#include <cstdint>
#include <string_view>

namespace KVLib::FS {

struct FileInfo {
  Filename name;
  FileStat stat;

  FileInfo() = default;
  // Normalises the name and reads its stat at once.
  explicit FileInfo(Filename n);
  explicit FileInfo(std::string_view n) : FileInfo(Filename(n)) {}
  explicit FileInfo(const char* n) : FileInfo(Filename(n)) {}
  // Takes the given stat without looking at the file.
  FileInfo(Filename n, int64_t time, int64_t size) : name(std::move(n)), stat{time, size} {}
  FileInfo(std::string_view n, int64_t time, int64_t size) : FileInfo(Filename(n), time, size) {}
  // The local file of a "file" URL.
  explicit FileInfo(const URL& url) : FileInfo(Filename(url)) {}
  FileInfo(const URL& url, int64_t time, int64_t size) : FileInfo(Filename(url), time, size) {}
  // The folder joined with the relative name, its stat read.
  FileInfo(const Filename& folder, std::string_view relative) : FileInfo(Filename::join(folder, relative)) {}
  FileInfo(const FileInfo& folder, std::string_view relative) : FileInfo(folder.name, relative) {}

  FileInfo(const FileInfo&) = default;
  FileInfo(FileInfo&&) noexcept = default;
  FileInfo& operator=(const FileInfo&) = default;
  FileInfo& operator=(FileInfo&&) noexcept = default;
  FileInfo& operator=(const char* n) { return *this = FileInfo(n); }

  // The folder part of the name (the whole name when it has none), with its stat read.
  FileInfo parent() const;
  // True when the name is empty, no longer names an existing file, or its stat differs.
  bool changed() const noexcept;
  void update() noexcept;

  operator DirectoryIterator::Entry() const;
};

} // namespace KVLib::FS

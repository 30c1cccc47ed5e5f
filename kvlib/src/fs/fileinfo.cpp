/*
 * Pairs a name with the stat taken of it, so that changed() can compare against the disk later.
 */
#include <kvlib/fs/fileinfo.h>

namespace KVLib::FS {

// Uses the member, since n has been moved from; name must therefore be declared before stat.
FileInfo::FileInfo(Filename n) : name(std::move(n)), stat(FS::stat(name)) {}

FileInfo FileInfo::parent() const {
  auto dir = name.directory();
  return FileInfo(Filename(dir.empty() ? std::string_view(name) : dir));
}

bool FileInfo::changed() const noexcept {
  if (name.empty() || !exists(name)) return true;
  return FS::stat(name) != stat;
}

void FileInfo::update() noexcept { stat = FS::stat(name); }

FileInfo::operator DirectoryIterator::Entry() const {
  DirectoryIterator::Entry e;
  e.stat = stat;
  e.type = isDirectory(name) ? DirectoryIterator::Entry::Folder : DirectoryIterator::Entry::File;
  e.name = std::string(name.name());
  return e;
}

} // namespace KVLib::FS

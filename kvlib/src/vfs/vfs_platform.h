// What the local items ask of the operating system.
#pragma once

#include <kvlib/vfs/item.h>

#include <cstdint>
#include <string>

namespace KVLib::VFS::Platform {

struct Info {
  Type type = Type::other;
  std::uint64_t modified = 0; // Windows ticks
  std::uint64_t size = 0;     // 0 for everything but files
};

// The entry itself (a link is not followed): folder, the root or a mount point (volume),
// file, link or other. Throws syscall_error "Could not get file information : <name>".
Info lookAt(const std::string& name);

// Moves within one file system, failing with EEXIST rather than replacing the target.
// Throws syscall_error "Could not rename file : <from>".
void renameNoReplace(const std::string& from, const std::string& to);

// The user's home folder: $HOME when absolute, else the password database's entry.
std::string homeFolder();

// The temporary folder without a final separator.
std::string tempFolder();

} // namespace KVLib::VFS::Platform

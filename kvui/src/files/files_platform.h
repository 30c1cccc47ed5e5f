// The file-system services the file dialog needs, implemented in src/platform/posix/folders.cpp.
#pragma once

#include <kvui/files/folders.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KVUi::detail {

// The raw entries of a folder, unsorted, without "." and "..".
bool readFolder(const std::string& path, std::vector<FolderEntry>& out, std::string& error);
// Device and inode of what path names, links followed; none when it does not exist.
std::optional<std::pair<std::uint64_t, std::uint64_t>> nodeOf(const std::string& path);
bool isFolder(const std::string& path);
bool exists(const std::string& path);

} // namespace KVUi::detail

// What the streams need of the operating system beyond KVLib::FS::File.
#pragma once

#include <kvlib/fs/file.h>

#include <string_view>

namespace KVLib::IO::Platform {

// Gives the open file the access rights of the named file, when that exists, so
// that replacing a file does not widen who may read it. Best effort.
void adoptAccessRights(std::string_view from, FS::File& to) noexcept;

} // namespace KVLib::IO::Platform

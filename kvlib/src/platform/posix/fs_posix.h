// Helpers shared by the POSIX file-system units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct stat;

namespace KVLib::FS::Posix {

// The name as the system takes it ('\' as '/'); false when it holds a NUL.
bool systemName(std::string_view name, std::string& out);
std::string systemNameOrEmpty(std::string_view name);

// Last-write time of a stat record in Windows ticks.
int64_t fileTime(const struct ::stat& st) noexcept;

// 36 characters of random hexadecimal text in the form of a random UUID.
std::string randomText();

// The absolute, lexically normalised form; "" when it cannot be made.
std::string absolutePath(std::string_view name);

// mkdir -p; answers 0 or an errno, and whether the last folder was created.
int makeDirectories(const std::string& sys, bool& created);

// Deletes a file, link or folder tree; answers 0 or the first errno met.
int removePath(const std::string& sys);

// The folder part of a system name: "." for a bare name, "/" for the root's children.
std::string parentFolder(const std::string& sys);

// A new name of a save's temporary file in the folder (FS::TempFile::createForSave's pattern).
std::string saveTempName(const std::string& folder);

// The temporary folder with a final '/': $TMPDIR when absolute, else /tmp.
std::string tempFolder();

} // namespace KVLib::FS::Posix

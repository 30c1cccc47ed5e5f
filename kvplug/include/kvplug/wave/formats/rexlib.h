// Finding and binding the outside REX library at run time: absolute known folders only, the
// version check, and the entry points the REX parser calls.
#pragma once

#include <kvplug/wave/formats/rex.h>

#include <kvlib/core/library.h>
#include <kvlib/fs/paths.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace KVPlug::Wave::Rex {

// The library's file name, looked for in each candidate folder.
extern const char* const LibraryFileName;

struct Version {
  std::uint16_t major = 0, minor = 0, build = 0;
  friend bool operator==(const Version&, const Version&) = default;
};

// Called with a freshly loaded module and its version (none when the file carries no
// version, as a shared library here does not); throws to refuse it.
using Binder = std::function<void(void* module, const std::optional<Version>& version)>;

// The version of a library file; none when the file has no version record.
std::optional<Version> fileVersion(const std::string& path);

// Loads the library at an absolute path and hands it to the binder; a failure after loading
// unloads it before the error leaves. "Could not load library : " and the path when it does
// not load.
KVLib::LibraryHandle bindLibrary(const std::string& path, const Binder& binder);

// Tries, in order, the library in the given folders, then by name in the module's own folder
// and the system's library folders, then in the shared folder of the library's maker
// (commonLibraryPath()). The errors of the first two are passed over; that of the last
// reaches the caller.
KVLib::LibraryHandle loadLibrary(const KVLib::FS::Paths& folders, const Binder& binder);

// Where the maker installs the library for every program.
std::string commonLibraryPath();

// The REX parser's test of a version: 1.1.1 and later 1.x pass; other 1.x and 2 or above
// throw std::runtime_error "Too old REX API", 0.x "Too old REX DLL". An unknown version is
// not refused: the entry points decide.
void checkVersion(const std::optional<Version>& version);

// The entry points, looked up in the order the parser lists them; "Open" and "Close" stand
// in for a missing "REXInitializeDLL" and "REXUninitializeDLL". A missing name throws
// std::invalid_argument "Could not find procedure : " and the name. Nothing is called.
Library entryPoints(void* module);

// The library found, checked and bound, in the handler that registers the REX parser while
// it lives (the handler initialises the library, and uninitialises it before unloading it).
std::unique_ptr<Rex2Handler> makeHandler(const KVLib::FS::Paths& folders);

} // namespace KVPlug::Wave::Rex

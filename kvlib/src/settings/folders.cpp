/*
 * Picks the folder for a product's settings: the application data folder by default, the module
 * folder if the settings file lies there, or, with search on, a matching entry below it, which
 * wins over both.
 */
#include <kvlib/settings/inifile.h>

#include <kvlib/fs/directory.h>
#include <kvlib/fs/file.h>

namespace KVLib {

FS::Filename settingsFolder(std::string_view productFolder, std::string_view moduleFolder,
                            std::string_view settingsFile, bool search) {
  FS::Filename result = appDataFolder(false) / productFolder;
  if (FS::isFile(FS::joinPath(moduleFolder, settingsFile))) result = FS::Filename(moduleFolder);
  if (!search || moduleFolder.empty()) return result;
  for (FS::DirectoryIterator it(moduleFolder), end; it != end; ++it) {
    std::string path = FS::joinPath(moduleFolder, it->name);
    if (FS::pathCompare(FS::stemView(path), productFolder) != 0) continue;
    // The stem was compared first, so the shortcut's own name must match, not its target's.
    if (auto target = resolveShortcut(path)) path = std::move(*target);
    if (FS::isDirectory(path) && FS::isFile(FS::joinPath(path, settingsFile))) {
      result = FS::Filename(path);
      break;
    }
  }
  return result;
}

} // namespace KVLib

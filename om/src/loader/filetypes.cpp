#include <om/filetypes.h>

#include <kvlib/fs/filename.h>

namespace OM {

bool FileFilter::matches(std::string_view path) const {
  // The extension after the last dot of the last element; a name without one matches nothing.
  const std::string_view name = KVLib::FS::nameView(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  for (const auto& pattern : extensions)
    if (KVLib::ExtensionPattern::matches(extension, pattern)) return true;
  return false;
}

const FileFilter* FilterGroup::find(std::string_view path) const {
  for (const auto& f : filters)
    if (f.matches(path)) return &f;
  return nullptr;
}

const FileFilter bankFileFilter{"Bank Files", {"ombank"}};
const FileFilter performanceFileFilter{"Performance Files", {"omperf"}};
const FileFilter programFileFilter{"Program Files", {"omprog"}};
const FileFilter waveMatrixFileFilter{"Wave Matrix Files", {"ommatrix"}};

} // namespace OM

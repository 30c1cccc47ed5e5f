#include <kvui/transfer/filetypes.h>

#include <kvlib/fs/filename.h>

#include <algorithm>

namespace KVUi {

bool FileTypes::matches(std::string_view path) const {
  const std::string_view ext = KVLib::FS::extensionView(path);
  if (ext.size() < 2) return false;
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const std::string& p) { return KVLib::ExtensionPattern::matches(ext, p); });
}

std::string FileTypes::patternText() const {
  std::string s;
  for (const auto& e : extensions) s += "*." + e + ";";
  if (!s.empty()) s.pop_back();
  return s;
}

FilterGroup::FilterGroup(std::string n, const std::vector<FilterGroup>& groups) : name(std::move(n)) {
  for (const auto& g : groups) types.insert(types.end(), g.types.begin(), g.types.end());
}

FilterGroup::Types::const_iterator FilterGroup::find(std::string_view path) const {
  return std::find_if(types.begin(), types.end(), [&](const FileTypes& t) { return t.matches(path); });
}

std::size_t FilterGroup::count(const FileTypes& t) const {
  return std::size_t(std::count_if(types.begin(), types.end(), [&](const FileTypes& x) { return x == t; }));
}

bool operator==(const FilterGroup& a, const FilterGroup& b) {
  return a.name == b.name && std::equal(a.types.begin(), a.types.end(), b.types.begin(), b.types.end(),
                                        [](const FileTypes& x, const FileTypes& y) { return x == y; });
}

} // namespace KVUi

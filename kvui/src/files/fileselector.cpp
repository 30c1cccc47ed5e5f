/*
 * Builds the filter rows of a file dialog and the 1-based number of the default row, finds an
 * existing start folder and draws progress as text.
 */
#include <kvui/files/fileselector.h>
#include <kvui/files/folders.h>

#include <algorithm>
#include <cmath>

namespace KVUi {

std::vector<std::pair<std::string, std::string>> FileSelector::typeEntries(const Options& o) {
  std::vector<std::pair<std::string, std::string>> out;
  if (o.types.size() >= 2) {
    std::string all;
    for (const FileTypes& t : o.types) {
      const std::string p = t.patternText();
      if (p.empty()) continue;
      if (!all.empty()) all += ";";
      all += p;
    }
    out.emplace_back("All Supported Types", all);
  }
  for (const FileTypes& t : o.types) out.emplace_back(t.name, t.patternText());
  return out;
}

std::optional<std::size_t> FileSelector::defaultEntry(const Options& o) {
  if (!o.defaultType) return std::nullopt;
  // One is added for counting from 1 and one more for the combined row that typeEntries puts
  // first: of three types the second (i = 1) gives 3, but a lone type gives 1.
  for (std::size_t i = 0; i < o.types.size(); ++i)
    if (o.types[i].get() == *o.defaultType) return i + 1 + (o.types.size() >= 2 ? 1 : 0);
  return std::nullopt;
}

std::string FileSelector::startFolder(const std::string& folder) {
  std::string p = folder;
  while (!p.empty()) {
    if (isFolder(p)) return p;
    const std::string up = parentPath(p);
    if (up == p) break;
    p = up;
  }
  return {};
}

std::string FileSelector::progressLabel(double x) {
  std::string s(8, '-');
  // Taking the maximum with 0.0 also turns NaN into 0; x = 0.5 gives 3.
  const double at = std::floor(7 * std::max(0.0, x));
  s[std::size_t(std::min(at, 7.0))] = '>';
  return s;
}

} // namespace KVUi

/*
 * Reads, sorts and matches folder contents over the platform calls in detail, with paths split and
 * joined at '/'. FolderSearch walks a tree breadth first in slices: enter queues a folder once,
 * and step takes folders from the queue, tests entry names with nameMatches and queues subfolders.
 */
#include <kvui/files/folders.h>

#include "files_platform.h"

#include <algorithm>
#include <cctype>

namespace KVUi {

namespace {

char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// A star first takes nothing; on a later mismatch it takes one more character and the rest is
// tried again. "aab" against "*ab" fails at the second a, so resume moves to 1 and "ab" matches.
// Only the last star is kept, since an earlier one never needs to grow again.
bool wildcard(const char* n, const char* p) {
  // Iterative "*" and "?" matching with one backtrack point.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '?' || (*p && *p != '*' && lower(*p) == lower(*n))) {
      ++n, ++p;
    } else if (*p == '*') {
      star = p++;
      resume = n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return !*p;
}

} // namespace

bool listFolder(const std::string& path, std::vector<FolderEntry>& out, std::string& error) {
  out.clear();
  if (!detail::readFolder(path, out, error)) return false;
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
    if (a.folder != b.folder) return a.folder;
    return a.name < b.name;
  });
  return true;
}

bool isFolder(const std::string& path) { return detail::isFolder(path); }
bool exists(const std::string& path) { return detail::exists(path); }

std::string joinPath(const std::string& path, const std::string& name) {
  if (path.empty()) return name;
  if (path.back() == '/') return path + name;
  return path + "/" + name;
}

std::string parentPath(const std::string& path) {
  const auto s = path.find_last_of('/');
  if (s == std::string::npos) return {};
  if (s == 0) return "/";
  return path.substr(0, s);
}

bool nameMatches(const std::string& name, const std::string& text) {
  if (text.find_first_of("*?") != std::string::npos) return wildcard(name.c_str(), text.c_str());
  if (text.empty()) return true;
  auto it = std::search(name.begin(), name.end(), text.begin(), text.end(),
                        [](char a, char b) { return lower(a) == lower(b); });
  return it != name.end();
}

FolderSearch::FolderSearch(std::string root, std::string text) : m_text(std::move(text)) {
  if (!enter(root)) m_pending.clear();
}

// Identity is the node, not the path, so a folder reached again through a link is refused and a
// cycle of links ends.
bool FolderSearch::enter(const std::string& path) {
  const auto node = detail::nodeOf(path);
  if (!node || !m_visited.insert(*node).second) return false;
  m_pending.push_back(path);
  return true;
}

bool FolderSearch::step(std::size_t budget) {
  while (budget > 0) {
    if (m_next >= m_entries.size()) {
      m_entries.clear();
      m_next = 0;
      if (m_pending.empty()) return false;
      m_current = std::move(m_pending.front());
      m_pending.pop_front();
      std::string error;
      // A folder that cannot be read is counted and passed over; a read costs one unit of budget
      // as an entry does, so a run of empty folders cannot stretch a slice.
      if (!detail::readFolder(m_current, m_entries, error)) ++m_skipped;
      --budget;
      continue;
    }
    const FolderEntry& e = m_entries[m_next++];
    --budget;
    const std::string full = joinPath(m_current, e.name);
    if (nameMatches(e.name, m_text)) m_results.push_back(full);
    if (e.folder) enter(full);
  }
  return !finished();
}

} // namespace KVUi

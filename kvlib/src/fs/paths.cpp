/*
 * Keeps an ordered list of folders, read from text separated by semicolons, and searches it for
 * files or folders. Earlier entries win, both in find() and in relative().
 */
#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>
#include <kvlib/fs/paths.h>

#include <algorithm>

namespace KVLib::FS {

Paths::Paths(std::string_view list) {
  while (!list.empty()) {
    auto s = list.find(';');
    auto piece = list.substr(0, s);
    // Empty pieces are skipped, so ";a;;b" gives "a" and "b"; repeated folders are kept here,
    // unlike in add().
    if (!piece.empty()) m_folders.emplace_back(piece);
    list = s == std::string_view::npos ? std::string_view() : list.substr(s + 1);
  }
}

bool Paths::contains(std::string_view folder) const {
  // Compares the exact text, so spellings that differ in case or slashes count as different
  // folders.
  return std::find(m_folders.begin(), m_folders.end(), folder) != m_folders.end();
}

bool Paths::add(std::string_view folder) {
  if (contains(folder)) return false;
  m_folders.emplace_back(folder);
  return true;
}

bool Paths::add(const Paths& other) {
  bool any = false;
  // Index by index: the other list may be this one.
  for (std::size_t i = 0, n = other.size(); i < n; ++i) any |= add(std::string(other[i]));
  return any;
}

bool Paths::prepend(std::string_view folder) {
  if (contains(folder)) return false;
  m_folders.emplace_front(folder);
  return true;
}

bool Paths::prepend(const Paths& other) {
  bool any = false;
  // Each folder goes to the very front, so the order turns round: prepending "a;b" to "c" gives
  // "b;a;c".
  for (std::size_t i = 0, n = other.size(); i < n; ++i) any |= prepend(std::string(other[i]));
  return any;
}

std::optional<std::string> Paths::find(std::string_view name, int kind, std::string* foundFolder) const {
  for (const auto& folder : m_folders) {
    std::string candidate = joinPath(folder, name);
    bool accept = false;
    switch (kind) {
    case Any: accept = isFile(candidate) || isDirectory(candidate); break;
    case FileOnly: accept = isFile(candidate); break;
    case FolderOnly: accept = isDirectory(candidate); break;
    // An unknown kind accepts nothing, so the search ends empty.
    default: break;
    }
    if (accept) {
      if (foundFolder) *foundFolder = folder;
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> Paths::relative(std::string_view name) const {
  for (const auto& folder : m_folders) {
    std::string_view f(folder);
    while (!f.empty() && isSeparator(f.back())) f.remove_suffix(1);
    auto k = f.size();
    // The separator test stops partial names: folder "/lib/" turns "/LIB/a" into "a" but refuses
    // "/library/a". The result is a view into name.
    if (name.size() <= k || !isSeparator(name[k]) || pathCompare(name, 0, k, f, 0, k) != 0) continue;
    auto rest = name.substr(k);
    while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
    return rest;
  }
  return std::nullopt;
}

} // namespace KVLib::FS

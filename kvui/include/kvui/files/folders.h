// What the file dialog shows of the local file system, UI-free: a folder's entries (name, size,
// modification time, folder or file) and a search of the folders below one for names holding a
// text or matching a "*"/"?" pattern, run in slices so that a dialog stays live. The search
// follows symbolic links but enters no folder twice (device and inode), and passes over folders
// it cannot read. Names are bytes as the system gives them; nothing assumes UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KVUi {

struct FolderEntry {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970
  bool folder = false;
  bool hidden = false;        // the name begins with "."
};

// The entries of a folder without "." and ".."; folders first, then by name. False (and why in
// error) when the folder cannot be read.
bool listFolder(const std::string& path, std::vector<FolderEntry>& out, std::string& error);
// Whether the path names an existing folder.
bool isFolder(const std::string& path);
bool exists(const std::string& path);
// path and name joined with one "/".
std::string joinPath(const std::string& path, const std::string& name);
// The folder part of path ("/" for "/x"; empty without a separator).
std::string parentPath(const std::string& path);

// A name holds the text, or matches it as a pattern when it has "*" or "?" (case-blind).
bool nameMatches(const std::string& name, const std::string& text);

class FolderSearch {
public:
  FolderSearch(std::string root, std::string text);
  // Visits up to budget entries; false once the search is over.
  bool step(std::size_t budget);
  bool finished() const noexcept { return m_pending.empty() && m_entries.empty(); }
  // Full paths of the matching entries, in the order found.
  const std::vector<std::string>& results() const noexcept { return m_results; }
  std::size_t foldersVisited() const noexcept { return m_visited.size(); }
  std::size_t foldersSkipped() const noexcept { return m_skipped; }

private:
  bool enter(const std::string& path);

  std::string m_text;
  std::deque<std::string> m_pending;
  std::string m_current;
  std::vector<FolderEntry> m_entries;
  std::size_t m_next = 0;
  std::set<std::pair<std::uint64_t, std::uint64_t>> m_visited;
  std::vector<std::string> m_results;
  std::size_t m_skipped = 0;
};

} // namespace KVUi

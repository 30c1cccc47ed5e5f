// Listing the entries of a folder.
#pragma once

#include <kvlib/fs/file.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace KVLib::FS {

// Walks a folder's entries ("." and ".." left out) in the order the system gives them.
// Copies share one search: advancing one moves the search on for all of them, each keeping
// its own entry. A missing or unreadable folder lists nothing.
class DirectoryIterator {
public:
  struct Entry {
    enum Type : int { File = 0, Folder = 1, None = 2 };
    FileStat stat;
    int type = None;
    std::string name; // the entry's own name, without folder
  };

  using iterator_category = std::input_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const Entry*;
  using reference = const Entry&;

  DirectoryIterator() = default; // the end
  explicit DirectoryIterator(std::string_view folder);

  const Entry& operator*() const noexcept { return m_entry; }
  const Entry* operator->() const noexcept { return &m_entry; }
  DirectoryIterator& operator++();
  DirectoryIterator operator++(int) {
    DirectoryIterator copy = *this;
    ++*this;
    return copy;
  }

  // Equal when both stand on the same search; every finished iterator equals the end.
  friend bool operator==(const DirectoryIterator& a, const DirectoryIterator& b) noexcept {
    return a.handle() == b.handle();
  }

  class Search;

private:
  const void* handle() const noexcept;
  void next();

  std::shared_ptr<Search> m_search;
  Entry m_entry;
};

inline DirectoryIterator begin(DirectoryIterator it) noexcept { return it; }
inline DirectoryIterator end(const DirectoryIterator&) noexcept { return {}; }

} // namespace KVLib::FS

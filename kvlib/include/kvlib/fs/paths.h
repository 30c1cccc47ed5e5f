// An ordered list of search folders in which relative names are looked up.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace KVLib::FS {

class Paths {
public:
  enum Kind : int { Any = 0, FileOnly = 1, FolderOnly = 2 };

  Paths() = default;
  // Each non-empty piece between ';' in order, repeats kept.
  explicit Paths(std::string_view list);

  // Appends unless the same text (byte for byte) is there; true when appended.
  bool add(std::string_view folder);
  bool add(const Paths& other);
  // Inserts at the front unless present; another list ends up reversed ahead of the old entries.
  bool prepend(std::string_view folder);
  bool prepend(const Paths& other);

  friend Paths operator+(Paths a, std::string_view folder) { a.add(folder); return a; }
  friend Paths operator+(Paths a, const Paths& b) { a.add(b); return a; }

  // The first folder joined with the name that holds it (Any: a file, else a folder),
  // with the folder stored in *foundFolder when given.
  std::optional<std::string> find(std::string_view name, int kind = Any,
                                  std::string* foundFolder = nullptr) const;
  // The rest of the name after the first folder that contains it (case and separator kind
  // ignored), or nothing.
  std::optional<std::string_view> relative(std::string_view name) const;

  bool contains(std::string_view folder) const;
  bool empty() const noexcept { return m_folders.empty(); }
  std::size_t size() const noexcept { return m_folders.size(); }
  const std::string& operator[](std::size_t i) const { return m_folders[i]; }
  auto begin() const noexcept { return m_folders.begin(); }
  auto end() const noexcept { return m_folders.end(); }

private:
  std::deque<std::string> m_folders;
};

} // namespace KVLib::FS

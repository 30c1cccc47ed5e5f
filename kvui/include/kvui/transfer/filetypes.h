// File types as file dialogs list them and as the editor classifies paths: a name, extension
// patterns without the dot ("wav", "aif?", "wa*": "?" one character, a final "*" a non-empty
// rest, letters without case), and two values kept with the type. UI-free: the import formats
// and the panels that take dropped files match paths with them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace KVUi {

struct FileTypes {
  std::string name;
  std::vector<std::string> extensions;
  std::string tag{};  // {} lets a record be written as {name, patterns} alone
  std::int32_t id = 0;

  // The path's extension (after the last dot of its last element) matches a pattern. A "*" that
  // is not the pattern's last character throws std::invalid_argument
  // "Unsupported extension pattern: <pattern>" when the comparison reaches it.
  bool matches(std::string_view path) const;
  // "*.wav;*.wave".
  std::string patternText() const;
  // All four members, the name byte for byte.
  friend bool operator==(const FileTypes&, const FileTypes&) = default;
};

// A named list of types the program keeps elsewhere (not owned).
struct FilterGroup {
  using Types = std::vector<std::reference_wrapper<const FileTypes>>;

  std::string name;
  Types types;

  FilterGroup() = default;
  FilterGroup(std::string name, Types types) : name(std::move(name)), types(std::move(types)) {}
  // The types of all groups, in order.
  FilterGroup(std::string name, const std::vector<FilterGroup>& groups);

  // The first type that matches, or end.
  Types::const_iterator find(std::string_view path) const;
  bool matches(std::string_view path) const { return find(path) != types.end(); }
  // How many types equal t.
  std::size_t count(const FileTypes& t) const;
  friend bool operator==(const FilterGroup& a, const FilterGroup& b);
};

} // namespace KVUi

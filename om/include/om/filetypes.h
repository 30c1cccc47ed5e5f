// File types as the file dialogs and the loader group them: a description and extension
// patterns ("wav", "aif?"), matched against the extension after the last dot of a path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace OM {

struct FileFilter {
  std::string description;
  std::vector<std::string> extensions;  // patterns without the dot

  // Case-blind, as the patterns of KVLib::ExtensionPattern.
  bool matches(std::string_view path) const;
};

// A named group of filters; find gives the first whose patterns match.
struct FilterGroup {
  std::string name;
  std::vector<FileFilter> filters;
  const FileFilter* find(std::string_view path) const;
};

// The product's own documents.
extern const FileFilter bankFileFilter;         // "Bank Files" {"ombank"}
extern const FileFilter performanceFileFilter;  // "Performance Files" {"omperf"}
extern const FileFilter programFileFilter;      // "Program Files" {"omprog"}
extern const FileFilter waveMatrixFileFilter;   // "Wave Matrix Files" {"ommatrix"}

} // namespace OM

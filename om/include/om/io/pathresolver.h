// How a path text stored in a document becomes a URL: URL texts as they are, absolute local
// names that exist, then every tail of the name under the search folders and under the
// document's folder and each of its ancestors, and last the missing-file handler. Where a file
// turns up elsewhere, the folders around it are learned so that its neighbours are found at once.
#pragma once

#include <om/io/loadfilter.h>

#include <kvlib/fs/paths.h>
#include <kvlib/url/url.h>

#include <optional>
#include <string>
#include <string_view>

namespace OM {

class PathResolver {
public:
  explicit PathResolver(KVLib::FS::Paths& searchPaths) : m_paths(&searchPaths) {}
  virtual ~PathResolver() = default;

  // The first search folder (in list order) under which the name is a file, not a folder; the
  // folder goes to folder only on success.
  virtual std::optional<std::string> find(std::string_view name, std::string& folder);
  // found (a local name) is where stored was found: its folder, and the folder above the part
  // of stored that found repeats, become search folders.
  virtual void learn(const std::string& found, const std::string& stored, const std::string& folder);
  // Appended unless the list holds that text already.
  virtual void addFolder(const std::string& folder);

  const KVLib::FS::Paths& searchPaths() const noexcept { return *m_paths; }

protected:
  KVLib::FS::Paths* m_paths;
};

// "scheme://..." (no ":", "/", "?" or "#" before the "://").
bool isURLText(std::string_view text);

// A stored location text as a URL: a URL text as it is, the older disk-image form "akai:..."
// repaired, a text without a scheme as a local name. std::invalid_argument for anything else.
KVLib::URL locationFromText(const std::string& text);

// The URL of the stored path. A "file" URL text is resolved as its local name; another scheme is
// taken as it is, unchecked. A relative local name (a Windows one with a drive letter among them)
// is never tried against the process's current folder: only the search and the handler find it.
// std::runtime_error "Could not find file " and the normalised name when nothing finds it; the
// URL parser's std::invalid_argument for an unparsable URL text; the handler's failures (an
// AbortProcess) pass on.
KVLib::URL resolvePath(const std::string& path, const std::optional<KVLib::URL>& base,
                       const std::optional<KVLib::URL>& document, PathResolver& resolver, FindMissing& handler);

} // namespace OM

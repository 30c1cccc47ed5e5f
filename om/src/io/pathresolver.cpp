// Stored path texts resolved to URLs by the search order of the loader.
#include <om/io/pathresolver.h>

#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>

#include <regex>
#include <stdexcept>

namespace OM {

namespace {

bool isSeparator(char c) noexcept { return c == '/' || c == '\\'; }

bool isFileScheme(const KVLib::URL& url) { return url.scheme().empty() || url.scheme() == "file"; }

// A URL text; the older disk-image form "akai:..." escaped into a path; a name without a
// scheme (or with only a drive letter) as a local name.
KVLib::URL parseURLText(const std::string& text) {
  try {
    return KVLib::URL(std::string(text));
  } catch (const std::invalid_argument&) {
    if (text.size() > 4 && text.compare(0, 5, "akai:") == 0) {
      const std::size_t semicolon = text.find(';');
      if (semicolon == std::string::npos || semicolon < 8) throw;
      return KVLib::URL("akai:///" + KVLib::URL::escape(std::string_view(text).substr(8, semicolon - 8)) +
                        text.substr(semicolon));
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && colon >= 2) throw;
    return KVLib::URL::fromPath(KVLib::FS::Filename(text));
  }
}

} // namespace

KVLib::URL locationFromText(const std::string& text) { return parseURLText(text); }

std::optional<std::string> PathResolver::find(std::string_view name, std::string& folder) {
  std::string where;
  auto found = m_paths->find(name, KVLib::FS::Paths::FileOnly, &where);
  if (found) folder = std::move(where);
  return found;
}

void PathResolver::learn(const std::string& found, const std::string& stored, const std::string&) {
  if (found == stored) return;
  std::size_t common = 0;
  while (common < found.size() && common < stored.size() &&
         found[found.size() - 1 - common] == stored[stored.size() - 1 - common])
    ++common;
  const std::size_t tailStart = found.size() - common;
  const std::size_t from = tailStart == 0 ? 0 : tailStart - 1;
  std::size_t separator = std::string::npos;
  for (std::size_t i = from; i < found.size(); ++i)
    if (isSeparator(found[i])) {
      separator = i;
      break;
    }
  addFolder(std::string(KVLib::FS::parentView(found)));
  if (separator != std::string::npos) addFolder(found.substr(0, separator));
}

void PathResolver::addFolder(const std::string& folder) { m_paths->add(folder); }

bool isURLText(std::string_view text) {
  static const std::regex expression(R"(^[^\:\/?#]+\:\/\/.*$)");
  return std::regex_match(text.begin(), text.end(), expression);
}

KVLib::URL resolvePath(const std::string& path, const std::optional<KVLib::URL>& base,
                       const std::optional<KVLib::URL>& document, PathResolver& resolver, FindMissing& handler) {
  if (isURLText(path)) {
    KVLib::URL url = parseURLText(path);
    if (url.scheme() != "file") return url;
    return resolvePath(url.localPath(), base, document, resolver, handler);
  }

  const KVLib::FS::Filename name(path);
  // Only an absolute name stands by itself: a relative one would otherwise be tried against the
  // process's current folder, which has nothing to do with the document.
  if (!name.empty() && isSeparator(name.str().front()) && name.isFile()) return KVLib::URL::fromPath(name);

  // A local base is walked as folders: the folder itself when the base is one (a child loader's
  // base), else the folder holding the base file, then each folder above it. Other schemes
  // follow the URL rules: a tail resolved against current, then current's parent.
  std::optional<std::string> folder;
  std::optional<KVLib::URL> current = base;
  if (base && isFileScheme(*base)) {
    const std::string local = KVLib::FS::Filename(*base).str();
    folder = KVLib::FS::isDirectory(local) ? local : std::string(KVLib::FS::parentView(local));
    current.reset();
  }
  for (;;) {
    std::string_view tail = name.str();
    for (;;) {
      std::string where;
      if (auto found = resolver.find(tail, where)) {
        resolver.learn(*found, name.str(), where);
        return KVLib::URL::fromPath(*found);
      }
      if (folder && !tail.empty()) {
        const KVLib::FS::Filename candidate = KVLib::FS::Filename::join(*folder, tail);
        if (candidate.isFile()) {
          resolver.learn(candidate.str(), name.str(), *folder);
          return KVLib::URL::fromPath(candidate);
        }
      } else if (current && !tail.empty()) {
        KVLib::URL candidate = current->resolvePath(tail, true);
        if (candidate.exists()) return candidate;
      }
      const std::size_t separator = tail.find_first_of("/\\");
      if (separator == std::string_view::npos) break;
      tail.remove_prefix(separator + 1);
    }
    if (folder) {
      const std::string up(KVLib::FS::parentView(*folder));
      if (up.empty() || up == *folder) break;
      folder = up;
      continue;
    }
    if (!current) break;
    KVLib::URL up = current->parent();
    if (up == *current) break;
    current = std::move(up);
  }

  if (auto located = handler.find(base, document, KVLib::URL::fromPath(name))) {
    if (located->scheme() == "file") resolver.learn(KVLib::FS::Filename(*located).str(), name.str(), std::string());
    return *located;
  }
  throw std::runtime_error("Could not find file " + name.str());
}

} // namespace OM

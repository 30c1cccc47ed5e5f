/*
 * Ties a sound to its URL, its name and a file stamp, and detects later changes to the file.
 * Constructors and setLocation derive a missing name from the URL and, when no stamp is given,
 * take one through resolveFileInfo, which handles file URLs itself and asks the registered
 * resolvers about other schemes. compareWithFile resolves the same URL again and compares the
 * result with the stored stamp and name.
 */
#include <kvplug/sounditem.h>

#include <kvlib/vfs/item.h>

#include <ostream>
#include <stdexcept>
#include <utility>

namespace KVPlug {

namespace {

std::optional<KVLib::FS::FileStat> stampOf(const KVLib::URL& url) {
  if (auto found = SoundItem::resolveFileInfo(url)) return found->stat;
  return std::nullopt;
}

// Empty when the file URL names no local file (another host).
std::string localName(const KVLib::URL& url) {
  try {
    return url.localPath();
  } catch (const std::invalid_argument&) {
    return {};
  }
}

std::string decoded(std::string_view text) {
  try {
    return KVLib::URL::unescape(text);
  } catch (const std::invalid_argument&) {
    return std::string(text);  // a stray "%" is part of the text
  }
}

} // namespace

SoundItem::SoundItem(const KVLib::URL& url) : SoundItem(url, nameFromUrl(url)) {}

SoundItem::SoundItem(const KVLib::URL& url, std::string_view name) : SoundItem(url, name, stampOf(url)) {}

SoundItem::SoundItem(const KVLib::URL& url, std::string_view name, std::optional<KVLib::FS::FileStat> stat)
    : m_url(url), m_name(name), m_fileStat(stat) {}

SoundItem::SoundItem(const KVLib::URL& url, KVLib::FS::FileStat stat) : SoundItem(url, nameFromUrl(url), stat) {
  // Only this class's comparison is asked here: a derived item is not built yet.
  if (SoundItem::compareWithFile()) touch();
}

// The WeakRefCountedT and MemUsage bases start afresh instead of being moved. URL and name are
// taken and left empty in the source, while the stamp is only copied.
SoundItem::SoundItem(SoundItem&& other) noexcept
    : KVLib::WeakRefCountedT<int, int>(),
      KVLib::MemUsage(),
      KVLib::ModCounted(std::move(other)),
      m_url(std::exchange(other.m_url, KVLib::URL())),
      m_name(std::exchange(other.m_name, std::string())),
      m_fileStat(other.m_fileStat) {}

SoundItem& SoundItem::operator=(SoundItem&& other) noexcept {
  if (this != &other) {
    KVLib::ModCounted::operator=(std::move(other));
    m_url = std::exchange(other.m_url, KVLib::URL());
    m_name = std::exchange(other.m_name, std::string());
    m_fileStat = other.m_fileStat;
  }
  return *this;
}

SoundItem::~SoundItem() = default;

void SoundItem::setLocation(const KVLib::FS::Filename& file, std::optional<std::string> name) {
  KVLib::URL url = KVLib::URL::fromPath(file);
  std::optional<KVLib::FS::FileStat> stat = stampOf(url);
  // The name must be derived before the next line moves url away.
  m_name = name ? std::move(*name) : nameFromUrl(url);
  m_url = std::move(url);
  m_fileStat = stat;
}

KVLib::FS::Filename SoundItem::locationText() const {
  if (!isFile()) return {};
  return KVLib::FS::Filename(localName(m_url));
}

std::string SoundItem::path() const {
  if (isFile()) return localName(m_url);
  return decoded(m_url.path());
}

std::string SoundItem::folder() const { return std::string(KVLib::FS::parentView(path())); }

bool SoundItem::isRenamed() const { return m_name != locationText().stem(); }

// Replaces one character by one, so different names can end up the same: "a/b" and "a?b" both give
// "a_b".
std::string SoundItem::fileSafeName() const {
  std::string safe = m_name;
  for (char& c : safe) {
    switch (c) {
    case '/': case '\\': case '|': case '?': case '*': case '"': case '<': case '>': case '\0':
      c = '_';
      break;
    default:
      break;
    }
  }
  return safe;
}

// True means that the item differs from its file, which includes having no stamp at all. A URL
// that no longer resolves is compared as a default Result.
bool SoundItem::compareWithFile() const {
  if (!m_fileStat) return true;
  const std::optional<FileInfoResolver::Result> now = resolveFileInfo(m_url);
  const FileInfoResolver::Result current = now.value_or(FileInfoResolver::Result{});
  return !(current.stat == *m_fileStat) || current.name != m_name;
}

std::uint64_t SoundItem::memUsage() const { return m_url.text().size() + m_name.size(); }

bool SoundItem::operator==(const SoundItem& other) const {
  return m_url.text() == other.m_url.text() && m_name == other.m_name && m_fileStat == other.m_fileStat;
}

// Unescaping comes last, so an escaped slash or dot cannot split the name:
// "/kits/My%20Kick.v2.wav" gives "My Kick.v2". A leading dot does not start an extension, so
// ".kit" stays whole.
std::string SoundItem::nameFromUrl(const KVLib::URL& url) {
  std::string_view element = url.path();
  const std::size_t slash = element.find_last_of("/\\");
  if (slash != std::string_view::npos) element.remove_prefix(slash + 1);
  const std::size_t dot = element.rfind('.');
  if (dot != std::string_view::npos && dot != 0) element = element.substr(0, dot);
  return decoded(element);
}

// A file URL yields a result in either case, if only a default one. An empty optional means that
// the URL has no scheme or that no resolver had an answer for it.
std::optional<FileInfoResolver::Result> SoundItem::resolveFileInfo(const KVLib::URL& url) {
  const std::string_view scheme = url.scheme();
  if (scheme == "file") {
    const std::string local = localName(url);
    // Another host names no local file: nothing there can be looked at.
    if (local.empty()) return FileInfoResolver::Result{};
    return FileInfoResolver::Result{std::string(KVLib::FS::stemView(local)), KVLib::FS::stat(local)};
  }
  if (scheme.empty()) return std::nullopt;
  for (FileInfoResolver* resolver : FileInfoResolver::registry()) {
    for (const std::string& s : resolver->provider().schemes()) {
      if (s != scheme) continue;
      if (auto found = resolver->resolve(url)) return found;
      // This resolver has been asked once; a repeated scheme in its list must not ask it again, so
      // the search goes on with the next one.
      break;
    }
  }
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, const SoundItem& item) { return out << item.name(); }

} // namespace KVPlug

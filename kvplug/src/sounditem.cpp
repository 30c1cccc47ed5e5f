#include <kvplug/sounditem.h>

#include <stdexcept>
#include <utility>

namespace KVPlug {

namespace {

std::optional<KVLib::FS::FileStat> stampOf(const KVLib::URL& url) {
  if (url.scheme() != "file") return std::nullopt;
  try {
    return KVLib::FS::stat(url.localPath());
  } catch (const std::invalid_argument&) {
    // A file URL of another host names no local file.
    return KVLib::FS::FileStat{};
  }
}

} // namespace

SoundItem::SoundItem(const KVLib::URL& url) : SoundItem(url, nameFromUrl(url)) {}

SoundItem::SoundItem(const KVLib::URL& url, std::string_view name)
    : m_url(url), m_name(name), m_fileStat(stampOf(url)) {}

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

std::uint64_t SoundItem::memUsage() const { return m_url.text().size() + m_name.size(); }

std::string SoundItem::nameFromUrl(const KVLib::URL& url) {
  std::string_view element = url.path();
  const std::size_t slash = element.find_last_of("/\\");
  if (slash != std::string_view::npos) element.remove_prefix(slash + 1);
  const std::size_t dot = element.rfind('.');
  if (dot != std::string_view::npos && dot != 0) element = element.substr(0, dot);
  try {
    return KVLib::URL::unescape(element);
  } catch (const std::invalid_argument&) {
    return std::string(element);  // a stray "%" is part of the name
  }
}

} // namespace KVPlug

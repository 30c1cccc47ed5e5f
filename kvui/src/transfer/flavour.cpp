#include <kvui/transfer/flavour.h>

#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/platform.h>

#include <kvlib/fs/filename.h>

#include <stdexcept>

namespace KVUi {

const DataFlavour::Entry* DataFlavour::Registry::find(std::string_view name) const {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? nullptr : &m_entries[it->second];
}

const DataFlavour::Entry* DataFlavour::Registry::findFormat(std::string_view format) const {
  for (const Entry& e : m_entries)
    if (e.format == format) return &e;
  for (const Entry& e : m_entries)
    for (const std::string& also : e.readsAlso)
      if (also == format) return &e;
  return nullptr;
}

DataFlavour::Entry* DataFlavour::Registry::findMutable(std::string_view name) {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? nullptr : &m_entries[it->second];
}

bool DataFlavour::Registry::servedOutside(std::string_view format) const {
  for (const Entry& e : m_entries) {
    if (!e.processLocal) continue;
    if (e.format == format) return false;
    for (const std::string& also : e.readsAlso)
      if (also == format) return false;
  }
  return true;
}

void DataFlavour::Registry::add(Entry e) {
  const std::string& name = e.flavour->name();
  if (m_byName.find(std::string_view(name)) != m_byName.end()) return;
  m_byName.emplace(name, m_entries.size());
  m_entries.push_back(std::move(e));
}

DataFlavour::Registry& DataFlavour::registry() {
  static Registry r;
  return r;
}

DataFlavour::DataFlavour(std::string name) : m_name(std::move(name)) {
  if (m_name.empty() || m_name.find('\0') != std::string::npos)
    throw std::invalid_argument("Could not register data flavour: " + m_name);
  // Product flavours travel as selection targets named like themselves.
  registry().add({this, m_name, {}});
}

// The registry is made first so that it outlives every flavour (statics go in reverse order).
DataFlavour::DataFlavour(std::string name, Unregistered) : m_name(std::move(name)) { registry(); }

DataFlavour::~DataFlavour() { flushClipboard(); }

void DataFlavour::registerBuiltIn(const DataFlavour& flavour, std::string format, std::vector<std::string> readsAlso) {
  registry().add({&flavour, std::move(format), std::move(readsAlso)});
}

void DataFlavour::keepInProcess(const DataFlavour& flavour) {
  if (Entry* e = registry().findMutable(flavour.name())) e->processLocal = true;
  else throw std::invalid_argument("Unregistered data flavour: " + flavour.name());
}

bool DataFlavour::processLocal() const {
  const Entry* e = registry().find(m_name);
  return e && e->processLocal;
}

std::any DataFlavour::unpack(const std::uint8_t*, const std::uint8_t*) const {
  throw std::invalid_argument("Cannot unpack data");
}
DataFlavour::Bytes DataFlavour::pack(const std::any&) const { throw std::invalid_argument("Cannot pack data"); }
FlavourSet DataFlavour::conversions() const { return {}; }
std::any DataFlavour::convertFrom(const DataFlavour&, const std::any&) const { throw std::invalid_argument("from"); }
std::any DataFlavour::convertTo(const DataFlavour&, const std::any&) const { throw std::invalid_argument("to"); }

DataFlavour::URLListFlavour::URLListFlavour() : DataFlavour("text/uri-list") {}

const DataFlavour::URLListFlavour& DataFlavour::URLListFlavour::instance() {
  static const URLListFlavour f;
  return f;
}

std::any DataFlavour::URLListFlavour::unpack(const std::uint8_t* first, const std::uint8_t* last) const {
  std::vector<KVLib::URL> urls;
  auto space = [](std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  const std::uint8_t* p = first;
  while (p != last) {
    while (p != last && space(*p)) ++p;
    if (p == last) break;
    const std::uint8_t* end = p;
    while (end != last && *end != '\r' && *end != '\n') ++end;
    if (*p != '#') urls.emplace_back(std::string(reinterpret_cast<const char*>(p), std::size_t(end - p)));
    p = end;
  }
  return urls;
}

DataFlavour::Bytes DataFlavour::URLListFlavour::pack(const std::any& value) const {
  Bytes out;
  for (const KVLib::URL& url : std::any_cast<const std::vector<KVLib::URL>&>(value)) {
    out.insert(out.end(), url.text().begin(), url.text().end());
    out.push_back('\r');
    out.push_back('\n');
  }
  return out;
}

FlavourSet DataFlavour::URLListFlavour::conversions() const { return {&PlatformTransferable::FileFlavour::instance()}; }

std::vector<KVLib::URL> DataFlavour::URLListFlavour::fromPaths(const std::vector<std::string>& paths) {
  std::vector<KVLib::URL> urls;
  urls.reserve(paths.size());
  for (const std::string& p : paths) urls.push_back(KVLib::URL::fromPath(KVLib::FS::Filename(p)));
  return urls;
}

std::vector<std::string> DataFlavour::URLListFlavour::toPaths(const std::vector<KVLib::URL>& urls) {
  std::vector<std::string> paths;
  for (const KVLib::URL& u : urls)
    if (u.scheme() == "file") {
      // A file URL of another host names no local file: dropped like other schemes.
      try {
        paths.push_back(u.localPath());
      } catch (const std::invalid_argument&) {
      }
    }
  return paths;
}

std::any DataFlavour::URLListFlavour::convertFrom(const DataFlavour& source, const std::any& value) const {
  if (!source.is("application/x-files")) throw std::invalid_argument("from");
  return fromPaths(std::any_cast<const std::vector<std::string>&>(value));
}

std::any DataFlavour::URLListFlavour::convertTo(const DataFlavour& target, const std::any& value) const {
  if (!target.is("application/x-files")) throw std::invalid_argument("to");
  return toPaths(std::any_cast<const std::vector<KVLib::URL>&>(value));
}

} // namespace KVUi

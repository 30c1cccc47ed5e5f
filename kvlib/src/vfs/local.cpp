#include <kvlib/vfs/local.h>

#include "vfs/vfs_platform.h"

#include <kvlib/core/env.h>
#include <kvlib/core/error.h>
#include <kvlib/fs/directory.h>
#include <kvlib/fs/file.h>
#include <kvlib/io/filestream.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <stdexcept>

namespace KVLib::VFS {

namespace {

// One element of a name inside a folder: a name from a document must not climb out of it.
void checkElement(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw std::invalid_argument("Invalid name: " + name);
}

// A relative name below a folder, without ".." elements.
void checkRelative(const std::string& name) {
  if (name.empty() || FS::isSeparator(name.front()) || name.find('\0') != std::string::npos)
    throw std::invalid_argument("Invalid name: " + name);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) throw std::invalid_argument("Invalid name: " + name);
    start = end + 1;
  }
}

// A file that goes with the last reference to its item, unless it was renamed.
class TempItem : public ItemImpl {
public:
  TempItem(FS::Filename name, bool deleteOnRelease) : ItemImpl(std::move(name)), m_delete(deleteOnRelease) {}
  ~TempItem() override {
    if (!m_delete) return;
    try {
      FS::removeFile(filename().str());
    } catch (...) {
    }
  }
  void rename(const std::string& newName) override {
    ItemImpl::rename(newName);
    m_delete = false;
  }

private:
  bool m_delete;
};

ItemRef openRoot(const std::string& folder) { return ItemRef(new ItemImpl(FS::Filename(folder))); }

} // namespace

ItemRef ItemImpl::open(const std::string& name) {
  try {
    std::string full = FS::Filename(name).absolute();
    if (full.empty()) throw syscall_error(ENOENT, "Could not get file information : " + name);
    return ItemRef(new ItemImpl(FS::Filename(std::move(full))));
  } catch (...) {
    std::throw_with_nested(std::runtime_error("VFS: failed to open \"" + name + "\""));
  }
}

bool ItemImpl::canOpen(const std::string& name) noexcept {
  try {
    std::string full = FS::Filename(name).absolute();
    if (full.empty()) return false;
    Platform::lookAt(full);
    return true;
  } catch (...) {
    return false;
  }
}

ItemRef ItemImpl::root(int kind) {
  switch (kind) {
  case fileSystemRoot: return openRoot("/");
  case profile: return openRoot(Platform::homeFolder());
  case localAppData: {
    std::string data = KVLib::getenv("XDG_DATA_HOME");
    if (data.empty() || data.front() != '/') data = Platform::homeFolder() + "/.local/share";
    return openRoot(data);
  }
  case temporary: return openRoot(Platform::tempFolder());
  default: throw std::invalid_argument("Unsupported root type");
  }
}

ItemImpl::ItemImpl(FS::Filename name) : m_name(std::move(name)) { refresh(); }

void ItemImpl::refresh() {
  Platform::Info info = Platform::lookAt(m_name.str());
  m_type = info.type;
  m_modified = info.modified;
  m_size = info.size;
}

std::string ItemImpl::name() const {
  if (FS::isDriveRoot(m_name.str())) return m_name.str();
  return std::string(m_name.name());
}

URL ItemImpl::url() const { return URL::fromPath(m_name.str()); }

bool ItemImpl::isHidden() const {
  std::string_view n = m_name.name();
  return !FS::isDriveRoot(m_name.str()) && !n.empty() && n.front() == '.';
}

ItemRef ItemImpl::linkTarget() const {
  if (m_type != Type::link) return {};
  try {
    std::optional<std::string> target = resolveShortcut(m_name.str());
    if (!target) return {};
    auto item = ItemRef(new ItemImpl(FS::Filename(*target)));
    // A chain that loops ends on a link again: it has no target.
    if (item->type() == Type::link) return {};
    return item;
  } catch (...) {
    return {}; // dangling
  }
}

ItemRef ItemImpl::parent() const {
  if (FS::isDriveRoot(m_name.str())) return {};
  std::string_view up = m_name.directory();
  if (up.empty()) return {};
  try {
    return ItemRef(new ItemImpl(FS::Filename(up)));
  } catch (...) {
    return {};
  }
}

ItemRef ItemImpl::create(const std::string& name, Type type) {
  if (type != Type::folder && type != Type::file) throw std::invalid_argument("Invalid type");
  checkElement(name);
  FS::Filename full = m_name / name;
  if (type == Type::folder) {
    if (!FS::createDirectory(full.str()))
      throw syscall_error(EEXIST, "Could not create directory : " + full.str());
  } else {
    FS::File::open(full.str(), FS::File::Exclusive).close();
  }
  return ItemRef(new ItemImpl(std::move(full)));
}

ItemRef ItemImpl::tempfile(const std::string& name, bool deleteOnRelease) {
  checkElement(name);
  const std::string stem(FS::stemView(name)), extension(FS::extensionView(name));
  auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  // Two calls within one tick would meet on the same name: take the next tick then.
  for (int attempt = 0;; ++attempt, ++ticks) {
    FS::Filename full = m_name / (stem + std::to_string(ticks) + extension);
    try {
      FS::File::open(full.str(), FS::File::Exclusive).close();
    } catch (const syscall_error& e) {
      if (e.code().value() == EEXIST && attempt < 16) continue;
      throw;
    }
    return ItemRef(new TempItem(std::move(full), deleteOnRelease));
  }
}

void ItemImpl::rename(const std::string& newName) {
  checkElement(newName);
  if (FS::isDriveRoot(m_name.str())) throw syscall_error(EPERM, "Could not rename file : " + m_name.str());
  FS::Filename target = FS::Filename::join(m_name.directory(), newName);
  Platform::renameNoReplace(m_name.str(), target.str());
  m_name = std::move(target);
  refresh();
}

void ItemImpl::remove() { FS::removeFile(m_name.str()); }

std::vector<ItemRef> ItemImpl::children() const {
  std::vector<std::string> names;
  for (const auto& entry : FS::DirectoryIterator(m_name.str())) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  std::vector<ItemRef> items;
  items.reserve(names.size());
  for (const std::string& n : names) {
    try {
      items.push_back(ItemRef(new ItemImpl(m_name / n)));
    } catch (const std::exception&) {
      // gone since the listing, or not to be looked at
    }
  }
  return items;
}

ItemRef ItemImpl::child(const std::string& name) const {
  checkRelative(name);
  return ItemRef(new ItemImpl(m_name / name));
}

std::unique_ptr<IO::InStream> ItemImpl::openInStream() const {
  if (isContainerType(m_type)) throw syscall_error(EISDIR, "Cannot open file: " + m_name.str());
  return std::make_unique<IO::FileInStream>(m_name.str());
}

std::unique_ptr<IO::OutStream> ItemImpl::openOutStream() {
  if (isContainerType(m_type)) throw syscall_error(EISDIR, "Cannot open file: " + m_name.str());
  return std::make_unique<IO::FileOutStream>(m_name.str());
}

bool ItemImpl::less(const Item& other) const {
  if (auto* o = dynamic_cast<const ItemImpl*>(&other)) {
    // As a listing shows names: without regard to case first, then by bytes.
    if (int c = FS::pathCompare(m_name.str(), o->m_name.str())) return c < 0;
    return m_name.str() < o->m_name.str();
  }
  return url() < other.url();
}

bool ItemImpl::equals(const Item& other) const {
  if (auto* o = dynamic_cast<const ItemImpl*>(&other)) return m_name == o->m_name;
  return url() == other.url();
}

URL toURL(const std::string& text) {
  try {
    return URL(std::string(text));
  } catch (const std::invalid_argument&) {
    constexpr std::string_view shell = "vfs:///::";
    if (text.compare(0, shell.size(), shell) != 0) throw;
    return URL(std::string(shell) + URL::escape(std::string_view(text).substr(shell.size())));
  }
}

} // namespace KVLib::VFS

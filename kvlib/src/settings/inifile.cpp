#include <kvlib/settings/inifile.h>

#include "settings/inicore.h"

#include <kvlib/core/error.h>
#include <kvlib/core/refcount.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/tempfile.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/textstream.h>

#include <cerrno>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace KVLib {

struct IniFile::Impl : ModCounted {
  std::optional<FS::Filename> file;
  Ini::Sections sections;
};

namespace {

void readBoundFile(IniFile::Impl& impl) {
  const std::string& name = impl.file->str();
  std::string bytes;
  try {
    bytes = FS::readRegularFile(name, IniFile::maxFileSize);
  } catch (const syscall_error& e) {
    // A file that is there but cannot be read must not be taken for an empty one: the next save
    // would replace it.
    if (FS::exists(name) || e.code().value() != ENOENT)
      throw syscall_error(e.code().value(), "Could not read settings file: " + name);
    impl.sections.clear();
    impl.markSaved();
    return;
  } catch (const std::runtime_error& e) {
    // A FIFO, a device or a huge file: refused before a byte is read.
    throw std::runtime_error("Could not read settings file: " + std::string(e.what()));
  }
  std::istringstream text(Ini::decodeText(bytes));
  impl.sections = Ini::parse(text);
  impl.markSaved();
}

void writeAll(FS::File& file, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) done += file.write(bytes.data() + done, bytes.size() - done);
}

// The new content goes beside the file and replaces it in one step, so the old content stays
// until the new one is complete; a failure is thrown.
void replaceFile(const FS::Filename& target, const Ini::Sections& sections) {
  IO::SafeFileOutStream out(target.str());
  {
    IO::ucoutstream text(out, true);
    text.exceptions(std::ios::badbit | std::ios::failbit);
    Ini::serialize(text, sections);
    text.flush();
  }
  out.commit();
}

} // namespace

IniFile::IniFile() : m_impl(std::make_unique<Impl>()) {}

IniFile::IniFile(std::unique_ptr<Impl> impl) noexcept : m_impl(std::move(impl)) {}

IniFile::IniFile(const FS::Filename& file) : m_impl(std::make_unique<Impl>()) {
  m_impl->file = file;
  const std::string& name = file.str();
  if (FS::isDirectory(name)) throw std::runtime_error("Could not create settings file - path exists");
  std::string_view folder = file.directory();
  if (!folder.empty()) {
    if (FS::isFile(folder)) throw std::runtime_error("Could not create settings directory - a file by this name exists");
    if (!FS::isDirectory(folder)) FS::createDirectory(folder);
    // What killed saves of this folder left behind goes when a document is opened there.
    FS::TempFile::removeStaleSaves(folder);
  }
  if (!FS::exists(name)) {
    // A new file holds only the byte-order mark. Created exclusively: another instance may have
    // made and filled it since the check, and that content must not be emptied.
    try {
      FS::File created = FS::File::open(name, FS::File::Exclusive);
      writeAll(created, "\xEF\xBB\xBF");
    } catch (const syscall_error&) {
      if (!FS::isFile(name)) throw;
    }
  }
  readBoundFile(*m_impl);
}

IniFile::IniFile(std::istream& in) : m_impl(std::make_unique<Impl>()) {
  Ini::skipUtf8Mark(in);
  m_impl->sections = Ini::parse(in);
}

IniFile IniFile::read(IO::InStream& in) {
  IO::ucinstream text(in);
  auto impl = std::make_unique<Impl>();
  impl->sections = Ini::parse(text);
  return IniFile(std::move(impl));
}

IniFile::IniFile(const IniFile& other)
    : m_impl(other.m_impl ? std::make_unique<Impl>(*other.m_impl) : std::make_unique<Impl>()) {}

IniFile::IniFile(IniFile&& other) noexcept = default;

IniFile& IniFile::operator=(const IniFile& other) {
  if (this != &other) {
    IniFile copy(other);
    *this = std::move(copy);
  }
  return *this;
}

IniFile& IniFile::operator=(IniFile&& other) noexcept {
  if (this != &other) {
    // The document being replaced is written back like one being destroyed.
    IniFile old(std::move(*this));
    m_impl = std::move(other.m_impl);
  }
  return *this;
}

IniFile::~IniFile() {
  if (!m_impl || !m_impl->file || !m_impl->isModified()) return;
  try {
    save();
  } catch (...) {
    // Destructors must not throw; the old file is still intact.
  }
}

IniFile::Impl& IniFile::impl() {
  // A moved-from document behaves as a new, empty one.
  if (!m_impl) m_impl = std::make_unique<Impl>();
  return *m_impl;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  if (!m_impl) return std::nullopt;
  auto s = m_impl->sections.find(section);
  if (s == m_impl->sections.end()) return std::nullopt;
  auto e = s->second.find(key);
  if (e == s->second.end()) return std::nullopt;
  return e->second;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
  Ini::checkEntry(section, key, value);
  Impl& d = impl();
  auto& entries = d.sections.try_emplace(section).first->second;
  entries.try_emplace(key).first->second = value;
  d.touch();
}

void IniFile::remove(std::string_view section, std::string_view key) {
  Impl& d = impl();
  if (auto s = d.sections.find(section); s != d.sections.end())
    if (auto e = s->second.find(key); e != s->second.end()) s->second.erase(e);
  d.touch();
}

void IniFile::removeMatching(std::string_view section, const std::regex& pattern) {
  Impl& d = impl();
  if (auto s = d.sections.find(section); s != d.sections.end())
    std::erase_if(s->second, [&](const auto& entry) { return std::regex_match(entry.first, pattern); });
  d.touch();
  if (d.file) save();
}

void IniFile::clear() {
  Impl& d = impl();
  d.sections.clear();
  d.touch();
}

std::vector<std::string> IniFile::sectionNames() const {
  std::vector<std::string> names;
  if (m_impl)
    for (const auto& s : m_impl->sections) names.push_back(s.first);
  return names;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (!m_impl) return keys;
  if (auto s = m_impl->sections.find(section); s != m_impl->sections.end())
    for (const auto& e : s->second) keys.push_back(e.first);
  return keys;
}

IniFile::Entries IniFile::entries(std::string_view section) const {
  Entries entries;
  if (!m_impl) return entries;
  if (auto s = m_impl->sections.find(section); s != m_impl->sections.end())
    entries.assign(s->second.begin(), s->second.end());
  return entries;
}

void IniFile::save() {
  if (m_impl && m_impl->file) replaceFile(*m_impl->file, m_impl->sections);
}

void IniFile::reload() {
  if (m_impl && m_impl->file) readBoundFile(*m_impl);
}

bool IniFile::isModified() const { return m_impl && m_impl->isModified(); }

const std::optional<FS::Filename>& IniFile::file() const {
  static const std::optional<FS::Filename> none;
  return m_impl ? m_impl->file : none;
}

void IniFile::serialize(std::ostream& out) const {
  if (m_impl) Ini::serialize(out, m_impl->sections);
}

void IniFile::write(IO::OutStream& out) const {
  IO::ucoutstream text(out, true);
  // The byte stream's own exception comes through instead of a bare bad state.
  text.exceptions(std::ios::badbit | std::ios::failbit);
  serialize(text);
  text.flush();
}

void IniFile::write(const FS::Filename& file) const {
  replaceFile(file, m_impl ? m_impl->sections : Ini::Sections{});
}

} // namespace KVLib

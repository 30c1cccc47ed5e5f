/*
 * Keeps presets as files, one per preset, with the content read and written by a DataAdaptor.
 * Presets fills its list by scanning a folder tree or by insertion, and hands saving to each
 * Preset. A Preset tracks whether the file at its location is its own (m_ownsFile): loading or
 * saving makes it so, while an inserted preset starts without one. That flag decides whether
 * save() may replace a file or must pick a free name, and whether the old file goes after a
 * rename.
 */
#include <kvplug/presets/presets.h>

#include <kvlib/fs/directory.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/tempfile.h>
#include <kvlib/io/filestream.h>
#include <kvlib/log/logger.h>
#include <kvlib/text/numbered.h>

#include <deque>
#include <stdexcept>
#include <utility>

namespace KVPlug {

KVLib::Logger& presetsLogger() {
  static KVLib::Logger logger(typeid(Presets));
  return logger;
}

namespace {

// The extension of a path's last element: from its last "." on, unless that "." starts the
// element (".preset" has none).
std::string_view extensionOf(std::string_view path) {
  // Looking at the last element alone keeps dots in folder names out: "/a.b/kick" has no
  // extension, "/a/kick.v2.fxp" has ".fxp".
  const std::string_view name = KVLib::FS::nameView(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

} // namespace

// Turns a preset's name into one path element, byte for byte: "Bass: Low" becomes "Bass_ Low".
// Different names can therefore give the same file name, which save() settles by numbering.
std::string presetFileName(std::string_view name) {
  std::string element(name);
  for (char& c : element) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ':' || !KVLib::FS::isValidNameChar(char32_t(u))) c = '_';
  }
  if (element.empty() || element == "." || element == "..")
    throw std::invalid_argument("Invalid preset name: " + std::string(name));
  return element;
}

// ---- Preset

Preset::Preset(const DataAdaptor& adaptor, const KVLib::URL& url, std::optional<bool> load)
    : SoundItem(url), m_adaptor(&adaptor) {
  if (load.value_or(adaptor.loadsEagerly())) this->load();
}

// Reads nothing from the file, which may belong to another preset. A given payload counts as an
// unsaved change.
Preset::Preset(const DataAdaptor& adaptor, const KVLib::FS::Filename& file, std::any payload, std::string_view name)
    : SoundItem(KVLib::URL::fromPath(file), name), m_adaptor(&adaptor), m_payload(std::move(payload)),
      m_ownsFile(false) {
  if (m_payload.has_value()) touch();
}

Preset::~Preset() = default;

void Preset::load() {
  std::unique_ptr<KVLib::IO::InStream> in = url().openInStream();
  // Everything is read into r before the members change, so a failing read leaves the preset as it
  // was.
  DataAdaptor::ReadResult r = m_adaptor->read(*in);
  if (r.name) setName(std::move(*r.name));
  m_payload = std::move(r.payload);
  m_kept = std::move(r.kept);
  markSaved();
  m_ownsFile = true;
}

void Preset::setValue(const std::any& payload) {
  // Compared before the assignment, while the old payload is still there. An equal payload is
  // stored without marking a change.
  if (!m_adaptor->equals(m_payload, payload)) touch();
  m_payload = payload;
}

// The file name follows the preset's current name, while folder and extension come from its
// location. Saving after a rename therefore writes a new file and then removes the old one.
void Preset::save() {
  const KVLib::FS::Filename file = locationText();
  if (file.empty()) throw std::invalid_argument("Preset has no local file: " + url().text());
  const std::string element = presetFileName(name());
  const std::string folder(file.directory());
  const std::string extension(extensionOf(file.str()));

  // A file of another preset is never taken over: the next free numbered name is.
  std::string stem = element;
  KVLib::FS::Filename target = KVLib::FS::Filename::join(folder, stem + extension);
  // Only the preset's own file may be overwritten; each other existing name moves on to the next
  // number.
  while (KVLib::FS::exists(target.str()) && !(m_ownsFile && target == file)) {
    stem = KVLib::nextNumberedName(element, stem);
    target = KVLib::FS::Filename::join(folder, stem + extension);
  }

  if (!KVLib::FS::isDirectory(folder)) KVLib::FS::createDirectory(folder);
  {
    // Written beside the target under a save's temporary name, which no store lists, then
    // moved over it in one step: a failed save leaves the old file.
    KVLib::FS::TempFile temporary = KVLib::FS::TempFile::createForSave(folder);
    KVLib::IO::FileOutStream out(KVLib::FS::File::open(temporary.name.str(), KVLib::FS::File::Write));
    m_adaptor->write(out, name(), m_payload, m_kept);
    // Closed before the move, so that an error in finishing the file surfaces while the old one is
    // still in place.
    out.close();
    temporary.moveTo(target.str());
  }
  // Done only once the new file is in place, and only for a file this preset owns.
  if (m_ownsFile && !(target == file) && KVLib::FS::exists(file.str())) KVLib::FS::removeFile(file.str());
  markSaved();
  setLocation(target, name());
  m_ownsFile = true;
}

void Preset::removeFile() {
  const KVLib::FS::Filename file = locationText();
  if (!file.empty() && KVLib::FS::exists(file.str())) KVLib::FS::removeFile(file.absolute());
}

// ---- Presets

Presets::Presets(const DataAdaptor& adaptor, std::string extension)
    : m_adaptor(&adaptor), m_extension(std::move(extension)) {}

Presets::Presets(const DataAdaptor& adaptor, KVLib::FS::Filename folder, std::string extension)
    : m_adaptor(&adaptor), m_folder(std::move(folder)), m_extension(std::move(extension)) {
  if (m_folder.empty()) throw std::invalid_argument("No path set");
  scan(m_folder);
}

// Walks the tree breadth first and collects into a separate list. If the walk fails, the error is
// logged and m_items keeps its earlier content.
void Presets::scan(const KVLib::FS::Filename& root) {
  try {
    Items found;
    std::deque<std::string> queue{root.str()};
    while (!queue.empty()) {
      const std::string folder = std::move(queue.front());
      queue.pop_front();
      for (const auto& entry : KVLib::FS::DirectoryIterator(folder)) {
        std::string path = KVLib::FS::Filename::join(folder, entry.name).str();
        if (entry.type == KVLib::FS::DirectoryIterator::Entry::Folder) {
          queue.push_back(std::move(path));
          continue;
        }
        // The comparison is exact, including case; an empty m_extension lets every file through.
        if (!m_extension.empty() && extensionOf(path) != m_extension) continue;
        try {
          found.push_back(KVLib::makeRef<Preset>(*m_adaptor, KVLib::URL::fromPath(path)));
        } catch (const std::exception&) {
          // A file that makes no preset is left out.
        }
      }
    }
    m_items = std::move(found);
  } catch (const std::exception& e) {
    presetsLogger().log(KVLib::Logger::WARN, "Scan of {} ended: {}", root.str(), std::string(e.what()));
  }
}

// Replaces the list when the scan succeeds, so inserted presets that were never saved drop out of
// it.
void Presets::rescan() {
  if (m_folder.empty()) throw std::invalid_argument("No path set");
  scan(m_folder);
}

// An index equal to the size appends. Nothing is written to disk until the preset is saved.
KVLib::Ref<Preset> Presets::insertPreset(std::size_t index, const KVLib::FS::Filename& file, std::any payload,
                                         std::string_view name) {
  if (index > m_items.size()) throw std::out_of_range("invalid vector subscript");
  KVLib::Ref<Preset> p = KVLib::makeRef<Preset>(*m_adaptor, file, std::move(payload), name);
  m_items.insert(m_items.begin() + std::ptrdiff_t(index), p);
  return p;
}

// An index past the end is ignored here, unlike in insertPreset.
void Presets::save(std::size_t index) {
  if (index < m_items.size()) m_items[index]->save();
}

// The first failing save ends the loop with its exception and leaves later presets unsaved;
// writeBack carries on instead.
void Presets::saveAll() {
  for (const auto& p : m_items)
    if (p->isLoaded() && p->isModified()) p->save();
}

// Tries each changed preset and returns how many failed. Logging has its own try block because it
// can throw too, and an exception leaving a noexcept function ends the process.
std::size_t Presets::writeBack() noexcept {
  std::size_t failures = 0;
  for (const auto& p : m_items) {
    try {
      if (p->isLoaded() && p->isModified()) p->save();
    } catch (...) {
      ++failures;
      try {
        presetsLogger().log(KVLib::Logger::ERROR, "Could not save preset {}: {}", p->name(), std::current_exception());
      } catch (...) {
      }
    }
  }
  return failures;
}

} // namespace KVPlug

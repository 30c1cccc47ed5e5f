// Preset stores: one ".preset" file per preset in a folder tree, the presets of one payload
// type. Listing a folder opens no file; a preset reads its file when its payload is first
// needed and writes it back when saved, moving the file when its name changed.
//
// Every file stays in its folder and is found again: a preset's name becomes one file-name
// element (separators and control characters replaced; an empty name, "." and ".." refused),
// a save never takes over a file that belongs to another preset (the next free numbered name
// is used instead), and a save writes a temporary file that replaces the old one only when it
// is complete. Stores and presets belong to one thread and take no lock.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvlib/fs/filename.h>
#include <kvlib/settings/inifile.h>
#include <kvlib/url/url.h>
#include <kvplug/param/dataadaptor.h>
#include <kvplug/sounditem.h>

#include <any>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KVLib {
class Logger;
}

namespace KVPlug {

// The category "Presets", which the stores and the editors of presets log to.
KVLib::Logger& presetsLogger();

// The file-name element of a preset name: / \ | ? * " < > : and control characters become
// "_". std::invalid_argument "Invalid preset name: " and the name for an empty name, "." and
// "..", which would name no file of the folder.
std::string presetFileName(std::string_view name);

class Preset : public SoundItem {
public:
  // The name comes from the file name; the file is read at once when `load` says so, or,
  // without it, when the adaptor loads eagerly.
  Preset(const DataAdaptor& adaptor, const KVLib::URL& url, std::optional<bool> load = std::nullopt);
  // A preset for a file that need not exist yet; modified when the payload is not empty.
  Preset(const DataAdaptor& adaptor, const KVLib::FS::Filename& file, std::any payload, std::string_view name);
  Preset(const Preset&) = default;
  Preset(Preset&&) noexcept = default;
  Preset& operator=(const Preset&) = default;
  Preset& operator=(Preset&&) noexcept = default;
  ~Preset() override;

  const DataAdaptor& adaptor() const noexcept { return *m_adaptor; }
  // Empty until loaded or given a value.
  const std::any& value() const noexcept { return m_payload; }
  bool isLoaded() const noexcept { return m_payload.has_value(); }

  void ensureLoaded() {
    if (!m_payload.has_value()) load();
  }
  // Reads the file: the payload and, when the file names one, the name; saved afterwards.
  // The errors of the stream and the payload reader pass on, and the preset stays as it was.
  void load();
  // Counts as a modification when the adaptor finds the new payload different.
  void setValue(const std::any& payload);
  // Writes the file under the preset's name (see the header comment); folders are created.
  // Errors pass on ("Could not create directory : ", the adaptor's std::bad_any_cast for an
  // empty payload, write errors) and leave the old file, the location and the counter.
  void save();
  // Deletes the file when it exists.
  void removeFile();

private:
  const DataAdaptor* m_adaptor;
  std::any m_payload;
  // What the file held beside the payload, written back by every save.
  KVLib::IniFile m_kept;
  // The location is this preset's own file (listed, loaded or written by it), not merely a
  // name it was given.
  bool m_ownsFile = true;
};

class Presets {
public:
  using Items = std::vector<KVLib::Ref<Preset>>;

  // Without folder and items.
  Presets(const DataAdaptor& adaptor, std::string extension);
  // Scans the folder; std::invalid_argument "No path set" for an empty one.
  Presets(const DataAdaptor& adaptor, KVLib::FS::Filename folder, std::string extension);
  Presets(const Presets&) = default;
  Presets(Presets&&) noexcept = default;
  Presets& operator=(const Presets&) = default;
  Presets& operator=(Presets&&) noexcept = default;
  virtual ~Presets() = default;

  virtual KVLib::FS::Filename path() const { return m_folder; }
  const DataAdaptor& adaptor() const noexcept { return *m_adaptor; }
  const std::string& extension() const noexcept { return m_extension; }

  // Breadth first: the presets of a folder before those of its subfolders. An error while
  // walking keeps the previous items; no preset file is opened.
  void scan(const KVLib::FS::Filename& root);
  // std::invalid_argument "No path set" without folder.
  void rescan();

  // A new preset in memory only, at `index` (at most the count); returns it.
  KVLib::Ref<Preset> insertPreset(std::size_t index, const KVLib::FS::Filename& file, std::any payload,
                                  std::string_view name);
  // Nothing for an index at or beyond the count.
  void save(std::size_t index);
  // Saves, in item order, every modified preset that holds a payload; the first failure
  // passes on, the presets before it stay saved.
  void saveAll();
  // As saveAll for the end of a store's owner: a failure is logged and the others are still
  // written; nothing is thrown. Returns the number of failures.
  std::size_t writeBack() noexcept;

  Items& items() noexcept { return m_items; }
  const Items& items() const noexcept { return m_items; }
  std::size_t size() const noexcept { return m_items.size(); }
  Preset& operator[](std::size_t i) const { return *m_items[i]; }

private:
  const DataAdaptor* m_adaptor;
  KVLib::FS::Filename m_folder;
  std::string m_extension;
  Items m_items;
};

} // namespace KVPlug

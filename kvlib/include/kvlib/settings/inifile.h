// INI documents: sections of key/value pairs of UTF-8 text, kept sorted without regard to ASCII
// case, read from and written to files and streams; and the folders the settings live in.
#pragma once

#include <kvlib/fs/filename.h>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KVLib {

namespace IO {
class InStream;
class OutStream;
} // namespace IO

// Keys before the first section header belong to the section with the empty name. Lines
// starting with ";" or "#" (after blanks) are comments; key and value are split at the first "="
// and kept exactly as they stand. Read as UTF-8 or UTF-16 by the byte-order mark, written as
// UTF-8 with a mark.
//
// A document bound to a file reads it when constructed and writes it back on save() and when
// destroyed after a change. A bound file is replaced in one step (a new file moved over the
// old one), so a failed write leaves the previous content intact.
class IniFile {
public:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  // The largest file a bound document reads.
  static constexpr std::size_t maxFileSize = std::size_t(8) << 20;

  IniFile();
  // Bound to the file: creates the file (holding only a byte-order mark) and its folders when
  // missing, then reads it. Throws std::runtime_error when the name is a folder
  // ("Could not create settings file - path exists") or its folder part is a file ("Could not
  // create settings directory - a file by this name exists"), and syscall_error when the
  // folder or file cannot be created or an existing file cannot be read; std::runtime_error
  // "Could not read settings file: " and why for a name that is no regular file (a FIFO, a
  // device) or a file larger than maxFileSize, before reading from it.
  explicit IniFile(const FS::Filename& file);
  // Parses the stream (a leading UTF-8 byte-order mark is skipped).
  explicit IniFile(std::istream& in);
  // Parses a byte stream, choosing the text encoding by its byte-order mark.
  static IniFile read(IO::InStream& in);

  IniFile(const IniFile& other);
  IniFile(IniFile&& other) noexcept;
  IniFile& operator=(const IniFile& other);
  IniFile& operator=(IniFile&& other) noexcept;
  // Writes a bound, modified document to its file; a failure there leaves the old file as it was.
  ~IniFile();

  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // Creates the section and the key when absent. Throws std::invalid_argument for an entry that
  // the file could not carry: a key with "=", a line break in section, key or value, or an
  // entry whose line would read back as a comment or a section header.
  void set(const std::string& section, const std::string& key, const std::string& value);
  // The section stays, even when left empty.
  void remove(std::string_view section, std::string_view key);
  // Erases every key of the section that fully matches; a bound document is written at once.
  void removeMatching(std::string_view section, const std::regex& pattern);
  void clear();

  std::vector<std::string> sectionNames() const; // empty sections included
  std::vector<std::string> keys(std::string_view section) const;
  Entries entries(std::string_view section) const;

  // Writes a bound document to its file (unbound: nothing). The modification state stays, so
  // a changed document is written again when destroyed. Throws when the file cannot be written.
  void save();
  // Reads a bound document's file again (unbound: nothing).
  void reload();

  bool isModified() const;
  const std::optional<FS::Filename>& file() const;

  // The text form, without a byte-order mark.
  void serialize(std::ostream& out) const;
  // A byte-order mark and the text form.
  void write(IO::OutStream& out) const;
  // As write(OutStream), into a file that is replaced in one step.
  void write(const FS::Filename& file) const;

  struct Impl;

private:
  explicit IniFile(std::unique_ptr<Impl> impl) noexcept;
  Impl& impl();
  std::unique_ptr<Impl> m_impl;
};

// The user's local application data folder ($XDG_DATA_HOME, else ~/.local/share), or with
// `common` the one shared by all users (the first of $XDG_DATA_DIRS, else /usr/local/share).
// Throws syscall_error "Could not resolve Local Appdata" when neither can be found.
FS::Filename appDataFolder(bool common = false);

// Where the settings file lives: a folder inside the module folder named like the product (any
// case, a link followed) that holds the file; else the module folder when it holds the file;
// else the product's folder in the user's local application data.
FS::Filename settingsFolder(std::string_view productFolder, std::string_view moduleFolder,
                            std::string_view settingsFile, bool search);

// The folder the product was installed to: <data folder>/<vendor>/<product> for the first of
// the system data folders that holds it, the user's own data folder winning over them; an empty
// name when none does. Never throws.
FS::Filename installFolder(std::string_view vendor, std::string_view product);

} // namespace KVLib

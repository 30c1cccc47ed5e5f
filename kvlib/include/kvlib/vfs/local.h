// Local file-system items: folders, files, links, the root "/" and mount points as
// virtual items, the fixed roots of the browser, and the reading of stored locations.
#pragma once

#include <kvlib/fs/filename.h>
#include <kvlib/vfs/item.h>

#include <cstdint>
#include <string>

namespace KVLib::VFS {

class ItemImpl : public Item {
public:
  // The kinds of root. The libraries of a desktop shell have no counterpart here.
  enum Root : int {
    fileSystemRoot = 0, // "/"
    libraries = 1,      // unsupported
    profile = 2,        // $HOME
    localAppData = 3,   // $XDG_DATA_HOME, by default ~/.local/share
    temporary = 4,      // $TMPDIR, by default /tmp
  };

  // The item of a local name; a relative name is taken from the current folder. Throws
  // std::runtime_error "VFS: failed to open "<name>"" with the system's error nested.
  static ItemRef open(const std::string& name);
  // Whether open would succeed.
  static bool canOpen(const std::string& name) noexcept;
  // Throws std::invalid_argument "Unsupported root type" for other kinds.
  static ItemRef root(int kind);

  // Looks at the file at once; throws KVLib::syscall_error when it cannot.
  explicit ItemImpl(FS::Filename name);

  std::string name() const override;
  std::string path() const override { return m_name.str(); }
  std::string parsingName() const override { return m_name.str(); }
  URL url() const override;
  std::uint64_t modified() const override { return m_modified; }
  std::uint64_t size() const override { return m_size; }
  Type type() const override { return m_type; }
  bool isHidden() const override;
  bool isFileSystem() const override { return true; }
  ItemRef linkTarget() const override;
  ItemRef parent() const override;
  // A new folder or empty file; an existing one of that name is an error, never replaced.
  ItemRef create(const std::string& name, Type type) override;
  // A new file named <stem><ticks><extension>; with deleteOnRelease the file goes when
  // the last reference to the item does, unless it was renamed.
  ItemRef tempfile(const std::string& name, bool deleteOnRelease) override;
  void refresh() override;
  // Within the same folder; an existing item of the new name is never replaced. The item
  // names the renamed file afterwards.
  void rename(const std::string& newName) override;
  // Deletes the file, the link (not what it points to) or the whole folder.
  void remove() override;
  // By name; an entry that cannot be looked at is left out.
  std::vector<ItemRef> children() const override;
  // A relative name below this folder; ".." is refused.
  ItemRef child(const std::string& name) const override;
  std::unique_ptr<IO::InStream> openInStream() const override;
  // Creates or empties the file.
  std::unique_ptr<IO::OutStream> openOutStream() override;
  bool less(const Item& other) const override;
  bool equals(const Item& other) const override;

  const FS::Filename& filename() const noexcept { return m_name; }

private:
  FS::Filename m_name;
  Type m_type = Type::other;
  std::uint64_t m_modified = 0;
  std::uint64_t m_size = 0;
};

// Reads a stored location. Locations of desktop-shell folders stored with unescaped
// characters ("vfs:///::{...}") are escaped and read again.
URL toURL(const std::string& text);

} // namespace KVLib::VFS

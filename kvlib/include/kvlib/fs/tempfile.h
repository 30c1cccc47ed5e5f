// Uniquely named temporary files and folders that delete themselves unless kept.
#pragma once

#include <kvlib/fs/filename.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace KVLib::FS {

class TempFile {
public:
  // Deletes what its name names when destroyed, ignoring every error, unless cleared.
  class Remover {
  public:
    Remover() = default;
    explicit Remover(std::string name) : m_name(std::move(name)) {}
    Remover(Remover&& o) noexcept : m_name(std::exchange(o.m_name, {})) {}
    Remover& operator=(Remover&& o) noexcept;
    Remover(const Remover&) = delete;
    Remover& operator=(const Remover&) = delete;
    ~Remover() { remove(); }
    void clear() noexcept { m_name.clear(); }

  private:
    void remove() noexcept;
    std::string m_name;
  };

  // A new, empty file named <stem><UUID><extension>: a relative name goes into the user's
  // temporary folder, and missing folders are created. Throws syscall_error
  // "Could not create temp file: <candidate>" or "Could not create directory : <name>".
  static TempFile create(std::string_view name);
  // A new folder named <name><UUID> beside where create(name) would put a file; its
  // remover deletes the folder with everything in it.
  static TempFile createFolder(std::string_view name);

  // The temporary file of a save into the folder (created with missing parents), named
  // ".kvsave-" followed by 32 hexadecimal digits and ".tmp": one pattern for every save, so
  // that what a killed save left behind is told apart from everything else. The stale ones of
  // the folder are collected first. Throws as create does.
  static TempFile createForSave(std::string_view folder);
  // Removes from the folder (not below it) the regular files named as createForSave names them
  // whose last write is more than maxAgeSeconds old: a save still writing keeps its file fresh.
  // Nothing else is touched; every error is ignored. Answers how many went.
  static std::size_t removeStaleSaves(std::string_view folder, int maxAgeSeconds = 60) noexcept;
  // Whether the last element of the name follows the pattern of createForSave.
  static bool isSaveName(std::string_view name) noexcept;

  TempFile(TempFile&&) noexcept = default;
  TempFile& operator=(TempFile&&) noexcept = default;

  // The file stays.
  void keep() noexcept { remover.clear(); }
  // Replaces the target by the file in one step, then keeps it; a failure leaves the
  // target as it was and the file still owned.
  void moveTo(std::string_view target);

  Filename name;
  Remover remover;

private:
  explicit TempFile(std::string n) : name(n), remover(std::move(n)) {}
};

} // namespace KVLib::FS

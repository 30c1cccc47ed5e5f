// The base of everything the sound model loads from or saves to a location: its address, display
// name and the file stamp it was read with, its reference counts and modification counter; and
// the hook through which items inside containers report the name and stamp behind their URL.
#pragma once

#include <kvlib/core/autoregistered.h>
#include <kvlib/core/refcount.h>
#include <kvlib/fs/file.h>
#include <kvlib/fs/filename.h>
#include <kvlib/url/url.h>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace KVLib::VFS { class Provider; }

namespace KVPlug {

// Answers for the URL schemes of its provider. Resolvers derive from
// KVLib::AutoRegistered<FileInfoResolver>, so that making one registers it.
class FileInfoResolver : public KVLib::AutoRegistry<FileInfoResolver> {
public:
  struct Result {
    std::string name;
    KVLib::FS::FileStat stat;
  };

  explicit FileInfoResolver(const KVLib::VFS::Provider& provider) noexcept : m_provider(&provider) {}
  virtual ~FileInfoResolver() = default;

  // Nothing when the URL names nothing this resolver knows.
  virtual std::optional<Result> resolve(const KVLib::URL& url) = 0;

  const KVLib::VFS::Provider& provider() const noexcept { return *m_provider; }

private:
  const KVLib::VFS::Provider* m_provider;
};

// Owned through KVLib::Ref: a new item has strong count 0 and weak count 1. Copies and moves
// carry the modification counter, never the reference counts.
class SoundItem : public KVLib::WeakRefCountedT<int, int>, public KVLib::MemUsage, public KVLib::ModCounted {
public:
  SoundItem() = default;
  // The name comes from the URL's last path element; the stamp is what resolveFileInfo finds
  // for the URL (zeros for a local file that cannot be looked at), else there is none.
  explicit SoundItem(const KVLib::URL& url);
  SoundItem(const KVLib::URL& url, std::string_view name);
  SoundItem(const KVLib::URL& url, std::string_view name, std::optional<KVLib::FS::FileStat> stat);
  // An item back from saved state with the stamp it was saved with: modified at once when its
  // file no longer matches.
  SoundItem(const KVLib::URL& url, KVLib::FS::FileStat stat);
  SoundItem(const SoundItem&) = default;
  // The source is left with an empty URL and name and clean counters.
  SoundItem(SoundItem&& other) noexcept;
  SoundItem& operator=(const SoundItem&) = default;
  SoundItem& operator=(SoundItem&& other) noexcept;
  ~SoundItem() override;

  const KVLib::URL& url() const noexcept { return m_url; }
  const std::string& name() const noexcept { return m_name; }
  void setName(std::string&& name) { m_name = std::move(name); }
  // Name and stamp stay.
  void setUrl(const std::string& text) { m_url = KVLib::URL(text); }
  // A new local file: its URL, the stamp the URL gives, and the given name or the URL's.
  void setLocation(const KVLib::FS::Filename& file, std::optional<std::string> name = std::nullopt);
  void setFileInfo(const KVLib::FS::FileStat& stat) { m_fileStat = stat; }
  // The stamp, or zeros when the item was never tied to a file.
  KVLib::FS::FileStat fileInfo() const noexcept { return m_fileStat.value_or(KVLib::FS::FileStat{}); }
  std::int64_t fileSize() const noexcept { return fileInfo().size; }
  bool hasFileInfo() const noexcept { return m_fileStat.has_value(); }
  // The scheme is "file", exactly.
  bool isFile() const { return m_url.scheme() == "file"; }

  // The local file of a "file" URL; empty for other schemes and for a file URL that names no
  // local file (another host).
  KVLib::FS::Filename locationText() const;
  // The local file name of a "file" URL, else the URL's path, percent-decoded.
  std::string path() const;
  // path() without its last element and trailing separator.
  std::string folder() const;
  // The name is not the stem of the local file (always, for a named item that is no local file).
  bool isRenamed() const;
  // The name with / \ | ? * " < > and the zero character each replaced by "_".
  std::string fileSafeName() const;

  // True when the item no longer matches the file it came from: it has no stamp, or the
  // stamp or name found for its URL now differ from its own.
  virtual bool compareWithFile() const;

  // Bytes of the URL text and the name.
  std::uint64_t memUsage() const override;

  // URL texts, names and stamps (present or not alike); counters do not count.
  bool operator==(const SoundItem& other) const;

  // The last path element without its last extension (unless that starts the element),
  // percent-decoded: ".../Bass%20Drum.take.wav" names "Bass Drum.take".
  static std::string nameFromUrl(const KVLib::URL& url);

  // A "file" URL always answers: the stem of the local file and its stamp (zeros when it cannot
  // be looked at). Other schemes ask the registered resolvers whose provider serves the scheme,
  // in registration order, until one answers; a URL without a scheme answers nothing.
  static std::optional<FileInfoResolver::Result> resolveFileInfo(const KVLib::URL& url);

private:
  KVLib::URL m_url;
  std::string m_name;
  std::optional<KVLib::FS::FileStat> m_fileStat;
};

// The name.
std::ostream& operator<<(std::ostream& out, const SoundItem& item);

} // namespace KVPlug

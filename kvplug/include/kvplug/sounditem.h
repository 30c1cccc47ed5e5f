// The base of everything the sound model loads from or saves to a location: its address, display
// name and the file stamp it was read with, its reference counts and modification counter.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvlib/fs/file.h>
#include <kvlib/url/url.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KVPlug {

// Owned through KVLib::Ref: a new item has strong count 0 and weak count 1. Copies and moves
// carry the modification counter, never the reference counts.
class SoundItem : public KVLib::WeakRefCountedT<int, int>, public KVLib::MemUsage, public KVLib::ModCounted {
public:
  SoundItem() = default;
  // The name comes from the URL's last path element; a "file" URL also gives the file's stamp
  // (zeros for a file that cannot be looked at).
  explicit SoundItem(const KVLib::URL& url);
  SoundItem(const KVLib::URL& url, std::string_view name);
  SoundItem(const SoundItem&) = default;
  // The source is left with an empty URL and name and clean counters.
  SoundItem(SoundItem&& other) noexcept;
  SoundItem& operator=(const SoundItem&) = default;
  SoundItem& operator=(SoundItem&& other) noexcept;
  ~SoundItem() override;

  const KVLib::URL& url() const noexcept { return m_url; }
  const std::string& name() const noexcept { return m_name; }
  void setName(std::string&& name) { m_name = std::move(name); }
  // The stamp, or zeros when the item was never tied to a file.
  KVLib::FS::FileStat fileInfo() const noexcept { return m_fileStat.value_or(KVLib::FS::FileStat{}); }
  bool hasFileInfo() const noexcept { return m_fileStat.has_value(); }
  bool isFile() const { return m_url.scheme() == "file"; }

  // Bytes of the URL text and the name.
  std::uint64_t memUsage() const override;

  // The last path element without its last extension (unless that starts the element),
  // percent-decoded: ".../Bass%20Drum.take.wav" names "Bass Drum.take".
  static std::string nameFromUrl(const KVLib::URL& url);

private:
  KVLib::URL m_url;
  std::string m_name;
  std::optional<KVLib::FS::FileStat> m_fileStat;
};

} // namespace KVPlug

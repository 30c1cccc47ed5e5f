// The crash-safe copy of a take: a float WAV that grows chunk by chunk, each chunk and then the
// RIFF and data sizes written and synced to disk, so that after a crash it is a valid WAV of every
// chunk that reached it. A take that ends normally removes its journal; one that does not leaves
// it in the recordings folder, where the next start finds and logs it.
#pragma once

#include <kvlib/fs/filename.h>

#include <cstdint>
#include <string>
#include <vector>

namespace OM::Sampling {

class Journal {
public:
  // `folder`/"recordings", made private to the user (0700) when missing.
  static KVLib::FS::Filename recordingsFolder(const KVLib::FS::Filename& folder);
  // The product's: under the settings folder (Settings::folder()).
  static KVLib::FS::Filename recordingsFolder();
  // The WAV files left in the recordings folder by takes that never ended, each logged; kept.
  static std::vector<KVLib::FS::Filename> leftovers(const KVLib::FS::Filename& recordings);

  // A new journal with a name of its own (process, take counter, random part) in `recordings`,
  // created exclusively and readable by the user only. Throws std::runtime_error when it cannot.
  Journal(const KVLib::FS::Filename& recordings, int channels, std::uint32_t sampleRate);
  ~Journal();  // closes; the file stays unless finish() removed it
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Appends `frames` frames of `channels` separate channel buffers, durably. Frames that would
  // take the data past what a WAV's 32-bit sizes hold are not written (full() then says so).
  void append(const float* const* channels, std::int64_t frames);
  // The normal end: the journal is no longer needed.
  void finish();

  const KVLib::FS::Filename& path() const noexcept { return m_path; }
  std::int64_t frames() const noexcept { return m_frames; }
  bool full() const noexcept { return m_full; }

private:
  void writeAt(std::uint64_t offset, const void* data, std::size_t size);
  void sync();

  KVLib::FS::Filename m_path;
  int m_fd = -1;
  int m_channels;
  std::int64_t m_frames = 0;
  bool m_full = false;
  std::vector<float> m_interleaved;
};

} // namespace OM::Sampling

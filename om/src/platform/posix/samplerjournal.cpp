/*
 * Writes a take to disk as a float WAV file while it is recorded, so that it survives a crash. The
 * constructor creates a uniquely named file with an empty header, append() adds frames and then
 * raises the sizes in the header, and finish() deletes the file. Destruction without finish() only
 * closes it, which is how leftovers() comes to find files of broken-off takes. The count of frames
 * already on disk gives the position of the next write.
 */
#include <om/sampler/journal.h>

#include <om/settings/settings.h>

#include <kvlib/log/logger.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OM::Sampling {

namespace {

KVLib::Logger& logger() {
  static KVLib::Logger log("Sampler");
  return log;
}

constexpr std::uint32_t headerSize = 44;
// The largest data size whose RIFF size (data + 36) still fits 32 bits.
constexpr std::uint64_t maxData = std::numeric_limits<std::uint32_t>::max() - headerSize;

void put16(unsigned char* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
// Lowest byte first, as WAV wants: 0x01020304 is stored as 04 03 02 01.
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::string failure(const std::string& what, const std::string& path) {
  return what + path + ": " + std::strerror(errno);
}

// The counter separates takes within the process, the process id separates processes that run
// together, and the random salt covers a process id that is used again later. For the first take n
// is 0, so the last field is the salt itself.
std::string uniqueName() {
  static std::atomic<std::uint64_t> takes{0};
  static const std::uint64_t salt = std::random_device{}() ^ (std::uint64_t(std::random_device{}()) << 32);
  const std::uint64_t n = takes.fetch_add(1);
  char name[96];
  std::snprintf(name, sizeof name, "take-%ld-%llu-%016llx.wav", long(::getpid()), static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(salt ^ (n * 0x9E3779B97F4A7C15ull)));
  return name;
}

} // namespace

KVLib::FS::Filename Journal::recordingsFolder(const KVLib::FS::Filename& folder) {
  KVLib::FS::Filename dir = folder / "recordings";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error(failure("Could not create ", dir.str()));
  struct stat st {};
  // lstat() does not follow links, so a symbolic link with this name is refused, as is a plain
  // file for which mkdir() reported EEXIST.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("Not a folder: " + dir.str());
  // A folder made before (or by a wider umask) is narrowed: takes are the user's own.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    throw std::runtime_error(failure("Could not protect ", dir.str()));
  return dir;
}

KVLib::FS::Filename Journal::recordingsFolder() {
  // The settings folder is made when the settings are first saved; a take may come first.
  const KVLib::FS::Filename& home = Settings::folder();
  std::error_code ec;
  // A failure here is not reported on its own: if the folder is still missing, the mkdir() in the
  // call below fails and throws.
  std::filesystem::create_directories(home.str(), ec);
  return recordingsFolder(home);
}

std::vector<KVLib::FS::Filename> Journal::leftovers(const KVLib::FS::Filename& recordings) {
  std::vector<KVLib::FS::Filename> found;
  DIR* dir = ::opendir(recordings.c_str());
  if (!dir) return found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".wav") found.push_back(recordings / name);
  }
  ::closedir(dir);
  for (const auto& f : found)
    logger().log(KVLib::Logger::WARN, "A recording that did not finish was kept: {}", f.str());
  return found;
}

Journal::Journal(const KVLib::FS::Filename& recordings, int channels, std::uint32_t sampleRate)
    : m_path(recordings / uniqueName()), m_channels(channels) {
  if (channels < 1 || channels > 8 || sampleRate == 0) throw std::invalid_argument("Journal format");
  m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_fd < 0) throw std::runtime_error(failure("Could not create ", m_path.str()));
  std::array<unsigned char, headerSize> h{};
  const std::uint16_t blockAlign = std::uint16_t(4 * channels);
  std::memcpy(&h[0], "RIFF", 4);
  put32(&h[4], headerSize - 8);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put32(&h[16], 16);
  put16(&h[20], 3);  // IEEE float
  put16(&h[22], std::uint16_t(channels));
  put32(&h[24], sampleRate);
  put32(&h[28], sampleRate * blockAlign);
  put16(&h[32], blockAlign);
  put16(&h[34], 32);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], 0);
  // A constructor that throws gets no destructor call, so the descriptor and the file must be
  // cleaned up here.
  try {
    writeAt(0, h.data(), h.size());
    sync();
    // The new name itself must survive a crash of the machine too.
    const int dir = ::open(recordings.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  } catch (...) {
    ::close(m_fd);
    ::unlink(m_path.c_str());
    throw;
  }
}

Journal::~Journal() {
  if (m_fd >= 0) ::close(m_fd);
}

void Journal::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  // pwrite() may take fewer bytes than asked, so pointer, offset and remaining size move on by
  // what was written.
  while (size > 0) {
    const ssize_t n = ::pwrite(m_fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(failure("Could not write ", m_path.str()));
    p += n;
    offset += std::uint64_t(n);
    size -= std::size_t(n);
  }
}

void Journal::sync() {
  if (::fdatasync(m_fd) != 0) throw std::runtime_error(failure("Could not sync ", m_path.str()));
}

void Journal::append(const float* const* channels, std::int64_t frames) {
  if (m_fd < 0 || frames <= 0) return;
  const std::uint64_t frameBytes = 4u * std::uint64_t(m_channels);
  const std::uint64_t used = std::uint64_t(m_frames) * frameBytes;
  // Whole frames that still fit: an empty stereo journal has room for 4294967251 / 8 = 536870906.
  // A longer block is cut to this, and the warning is logged once.
  const std::int64_t room = std::int64_t((maxData - used) / frameBytes);
  if (frames > room) {
    if (!m_full) logger().log(KVLib::Logger::WARN, "The recording's journal is full: {}", m_path.str());
    m_full = true;
    frames = room;
    if (frames <= 0) return;
  }
  m_interleaved.resize(std::size_t(frames) * std::size_t(m_channels));
  for (std::int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < m_channels; ++c) m_interleaved[std::size_t(f) * std::size_t(m_channels) + std::size_t(c)] = channels[c][f];
  static_assert(std::endian::native == std::endian::little, "the journal writes native floats as WAV data");
  writeAt(headerSize + used, m_interleaved.data(), m_interleaved.size() * sizeof(float));
  // The samples must be on disk before the header counts them. A crash before the sizes are
  // written leaves a header that describes the earlier, shorter take.
  sync();
  m_frames += frames;
  const std::uint32_t data = std::uint32_t(std::uint64_t(m_frames) * frameBytes);
  unsigned char size[4];
  // After 1000 stereo frames data is 8000 and the RIFF size 8036, as it leaves out the first 8
  // bytes of the file.
  put32(size, data + headerSize - 8);
  writeAt(4, size, 4);
  put32(size, data);
  writeAt(40, size, 4);
  sync();
}

void Journal::finish() {
  if (m_fd < 0) return;
  ::close(m_fd);
  // Makes later append() and finish() calls return at once and keeps the destructor from closing
  // the descriptor again.
  m_fd = -1;
  ::unlink(m_path.c_str());
}

} // namespace OM::Sampling

/*
 * Drives libmpg123 through callbacks that read from an Input, and delivers interleaved floats. The
 * constructor creates and configures the library handle; open() must succeed before count() or
 * read() is used, and it fixes the channel count and rate for the object's life. An exception
 * thrown by the Input is parked in m_error inside the callback, the library sees a plain failure,
 * and rethrow() raises the original once the library call has returned. count() scans the whole
 * stream and then reopens it, so reading starts again at the first frame.
 */
#include "mp3decoder.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace KVPlug::Wave::detail {

// Owns the library handle. Closing is tied to the flag because a handle may exist without an open
// stream, for instance when open() has failed.
struct Mp3Decoder::Handle {
  mpg123_handle* mh = nullptr;
  bool open = false;
  ~Handle() {
    if (mh) {
      if (open) mpg123_close(mh);
      mpg123_delete(mh);
    }
  }
};

// The library's reader: errors of ours are kept and answered with the library's failure
// code, never thrown through it.
struct Mp3Callbacks {
  // The data pointer is the decoder that open() passed to mpg123_open_handle.
  static mpg123_ssize_t read(void* data, void* buffer, size_t n) {
    auto& d = *static_cast<Mp3Decoder*>(data);
    try {
      return static_cast<mpg123_ssize_t>(d.m_input.read(buffer, n));
    } catch (...) {
      d.m_error = std::current_exception();
      return -1;
    }
  }
  static off_t seek(void* data, off_t offset, int whence) {
    auto& d = *static_cast<Mp3Decoder*>(data);
    try {
      const int origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : -1;
      if (origin < 0) return -1;
      return static_cast<off_t>(d.m_input.seek(offset, origin));
    } catch (...) {
      d.m_error = std::current_exception();
      return -1;
    }
  }
};

namespace {

// Runs once per process, however many decoders are created on however many threads.
void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

// Float output only, in the channel count and rate of the stream.
void fixFormat(mpg123_handle* mh, long rate, int channels) {
  mpg123_format_none(mh);
  if (mpg123_format(mh, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK) throw std::runtime_error("Could not decode MP3");
}

} // namespace

Mp3Decoder::Mp3Decoder(Input& input, Mode mode, bool informationFrame)
    : m_input(input), m_handle(std::make_unique<Handle>()) {
  initLibrary();
  int error = MPG123_OK;
  m_handle->mh = mpg123_new(nullptr, &error);
  // m_handle is already a complete member here, so a throw from this constructor still frees the
  // library handle.
  if (!m_handle->mh) throw std::runtime_error("Could not create MP3 decoder");
  mpg123_handle* mh = m_handle->mh;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
  if (!informationFrame) mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME, 0);
  // The flag is set or removed explicitly, so the mode does not depend on the library's default.
  mpg123_param(mh, mode == Mode::Gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  // An index entry for every frame.
  mpg123_param(mh, MPG123_INDEX_SIZE, -1000, 0);
  if (mpg123_replace_reader_handle(mh, Mp3Callbacks::read, Mp3Callbacks::seek, nullptr) != MPG123_OK)
    throw std::runtime_error("Could not create MP3 decoder");
  // Any rate, either channel count, floats.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  std::size_t count = 0;
  mpg123_rates(&rates, &count);
  for (std::size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
}

Mp3Decoder::~Mp3Decoder() = default;

void Mp3Decoder::rethrow() {
  // The error is taken out before it is thrown, so a later call does not raise it a second time.
  if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
}

bool Mp3Decoder::open() {
  mpg123_handle* mh = m_handle->mh;
  if (m_handle->open) {
    m_handle->open = false;
    mpg123_close(mh);
  }
  // The library treats the position at opening as the start of the stream, so the input must be
  // rewound first.
  if (m_input.seek(0, 0) != 0) return false;
  const int opened = mpg123_open_handle(mh, this);
  // Comes before the result check so that the input's own error wins over a plain false.
  rethrow();
  if (opened != MPG123_OK) return false;
  m_handle->open = true;
  long rate = 0;
  int channels = 0, encoding = 0;
  const int format = mpg123_getformat(mh, &rate, &channels, &encoding);
  rethrow();
  if (format != MPG123_OK || rate <= 0 || channels < 1 || channels > 2) return false;
  // The first open sets the format; later ones must find the same, because callers have already
  // sized their buffers by it.
  if (m_channels == 0) {
    // Frames of the other channel mode later on are converted to this one.
    fixFormat(mh, rate, channels);
    m_rate = rate;
    m_channels = unsigned(channels);
  } else if (unsigned(channels) != m_channels || rate != m_rate) {
    return false;
  }
  return true;
}

Mp3Decoder::Layout Mp3Decoder::count() {
  mpg123_handle* mh = m_handle->mh;
  const int scanned = mpg123_scan(mh);
  rethrow();
  const off_t length = scanned == MPG123_OK ? mpg123_length(mh) : off_t(MPG123_ERR);
  const off_t frames = scanned == MPG123_OK ? mpg123_framelength(mh) : off_t(MPG123_ERR);
  const int spf = mpg123_spf(mh);
  if (length < 0 || frames < 0 || spf <= 0) throw std::runtime_error("Could not count MP3 frames");

  Layout layout;
  layout.length = std::uint64_t(length);
  layout.samplesPerFrame = std::uint32_t(spf);
  // A value of -1 stands for unknown, and then no trimming is assumed.
  long delay = -1, padding = -1, decoderDelay = -1;
  double unused = 0;
  mpg123_getstate(mh, MPG123_ENC_DELAY, &delay, &unused);
  mpg123_getstate(mh, MPG123_ENC_PADDING, &padding, &unused);
  mpg123_getstate(mh, MPG123_DEC_DELAY, &decoderDelay, &unused);
  const std::uint64_t raw = std::uint64_t(frames) * std::uint64_t(spf);
  std::uint64_t expected = raw;
  // With 100 frames of 1152 samples, raw is 115200. A delay of 576, padding of 1000 and decoder
  // delay of 529 give skip 1105 and expected 115200 - 1576 = 113624.
  if (delay >= 0 && padding >= 0 && decoderDelay >= 0) {
    layout.skip = std::uint64_t(delay + decoderDelay);
    expected = raw >= std::uint64_t(delay + padding) ? raw - std::uint64_t(delay + padding) : 0;
  }

  mpg123_frameinfo info{};
  if (mpg123_info(mh, &info) == MPG123_OK && info.layer == 3) {
    const bool mpeg1 = info.version == MPG123_1_0;
    // Layer III frames refer back by a 9-bit byte count in MPEG-1 and an 8-bit one otherwise,
    // hence 511 and 255.
    layout.reservoir = mpeg1 ? 511 : 255;
    layout.overhead = 4 + 2 + (mpeg1 ? 32 : 17);
  } else {
    layout.overhead = 4 + 2;
  }

  off_t* offsets = nullptr;
  off_t step = 0;
  size_t fill = 0;
  // The table is used only with one entry per frame (step 1) and when the library's length agrees
  // with the trimming worked out above. Otherwise complete stays false and offsets empty.
  if (mpg123_index(mh, &offsets, &step, &fill) == MPG123_OK && offsets && step == 1 && off_t(fill) == frames &&
      layout.length == expected) {
    // Copied, because the table belongs to the library handle.
    layout.offsets.assign(offsets, offsets + fill);
    layout.complete = true;
  }
  // The scan leaves the decoder inside the data: start again for reads from the first frame.
  if (!open()) throw std::runtime_error("Could not count MP3 frames");
  return layout;
}

std::uint32_t Mp3Decoder::read(float* destination, std::uint32_t frames) {
  mpg123_handle* mh = m_handle->mh;
  // For stereo a frame is 8 bytes; the library counts in bytes, this function in frames.
  const std::size_t frameBytes = sizeof(float) * m_channels;
  auto* out = reinterpret_cast<unsigned char*>(destination);
  std::size_t total = 0;
  const std::size_t wanted = frames * frameBytes;
  while (total < wanted) {
    std::size_t done = 0;
    const int result = mpg123_read(mh, out + total, wanted - total, &done);
    rethrow();
    total += done;
    // A format notice is no error and may come before any samples. Bytes delivered with it are
    // already counted.
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(mh, &rate, &channels, &encoding);
      if (channels != int(m_channels)) throw std::runtime_error("Could not decode MP3");
      continue;
    }
    if (result == MPG123_DONE) break;
    if (result != MPG123_OK) throw std::runtime_error(std::string("Could not decode MP3: ") + mpg123_strerror(mh));
    // Success without any bytes would otherwise loop for ever.
    if (done == 0) break;
  }
  return static_cast<std::uint32_t>(total / frameBytes);
}

} // namespace KVPlug::Wave::detail

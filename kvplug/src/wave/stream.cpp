/*
 * Moves sample frames from a file into a two-channel power-of-two ring, either directly for
 * uncompressed data or through a decoder. An insert places frames at a given ring position; the
 * overload without a position uses the write index and advances it once the frames are in. A
 * compressed stream serves one request at a time: serve stores it, the decoder pulls bytes with
 * read and seek, and deliver converts its output into the ring while counting down the frames
 * still wanted. A deferred stream builds the real one at its first insert and forwards to it.
 */
#include <kvplug/wave/stream.h>

#include <kvlib/async/framepool.h>
#include <kvlib/log/logger.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

KVLib::Logger& streamLog() {
  static KVLib::Logger logger(typeid(StreamBuffer));
  return logger;
}

bool isPowerOfTwo(std::uint32_t n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

std::uint64_t nextPowerOfTwo(std::uint64_t n) noexcept { return n <= 1 ? 1 : std::uint64_t(1) << (64 - __builtin_clzll(n - 1)); }

} // namespace

// The mask turns a running index into a ring position, which works only for a power-of-two size.
// Both channels lie in one allocation, step floats apart.
StreamBuffer::StreamBuffer(std::shared_ptr<float[]> storage, std::size_t first, std::size_t step, std::uint32_t size)
    : m_storage(std::move(storage)), m_size(size), m_mask(size - 1) {
  if (!isPowerOfTwo(size)) throw std::invalid_argument("Buffer size must be power of two");
  m_channelStart[0] = m_storage.get() + first;
  m_channelStart[1] = m_storage.get() + first + step;
}

StreamBuffer::StreamBuffer(std::uint32_t size)
    : StreamBuffer(isPowerOfTwo(size) ? std::shared_ptr<float[]>(new float[2 * std::size_t(size)]()) : nullptr, 0, size,
                   size) {}

StreamBuffer::StreamBuffer(const Data& data) {
  const std::uint64_t size = nextPowerOfTwo(data.frames());
  // The ring rounds the frame count up and so may use padding behind the visible frames: 5000
  // frames need a stride of at least 8192. The storage is shared with the data, not copied.
  if (data.stride() < size) throw std::invalid_argument("Undersized data");
  *this = StreamBuffer(data.storage(), Data::Guard, data.stride(), static_cast<std::uint32_t>(size));
}

// Converts whole frames into the ring and returns their count, dropping a partial frame at the
// end. It leaves the write index alone, so frames can be placed in any order within the free span
// before advance counts them.
std::uint32_t StreamBuffer::write(const std::uint8_t* bytes, std::size_t byteCount, const Sample::Converter& converter,
                                  std::uint32_t group, std::uint32_t channels, std::uint32_t position, bool reverse) {
  const std::uint64_t frameBytes = std::uint64_t(channels) * converter.sampleSize();
  if (frameBytes == 0 || byteCount < frameBytes) return 0;
  const std::uint64_t frames = byteCount / frameBytes;
  streamLog().log(KVLib::Logger::TRACE, "Insert {} @ {} ([{}:{}])", frames, position, readIndex, writeIndex);
  // The unsigned difference is the distance ahead of the read index and stays right when the
  // indices wrap. In a ring of 16 with readIndex 10, 8 frames at 20 give 10 + 8 = 18 and are
  // refused; a position behind the read index turns into a huge distance and fails too.
  if (std::uint64_t(std::uint32_t(position - readIndex)) + frames > m_size) throw std::out_of_range("overflow");
  const auto n = static_cast<std::uint32_t>(frames);

  const std::uint64_t first = std::uint64_t(group) * channels;
  // The ring holds two channels only. A group starting beyond them is reported as written, so that
  // the caller's frame count stays the same for every group.
  if (first >= 2) return n;
  // A single group of 6 channels has its first 2 decoded; group 1 of a one-channel layout fills
  // ring channel 1 and leaves the second pointer null.
  const auto decoded = static_cast<std::uint32_t>(std::min<std::uint64_t>(channels, 2 - first));
  float* dst[2] = {m_channelStart[first], first + 1 < 2 ? m_channelStart[first + 1] : nullptr};

  const std::uint32_t p = position & m_mask;
  if (std::uint64_t(p) + n <= m_size) {
    converter.convert(bytes, 0, n * frameBytes, dst, p, n, channels, decoded, reverse);
  } else {
    // Wrapping: the part up to the ring's end and the rest from its start. Reversed, the
    // ring's end receives the last frames of the bytes.
    const std::uint32_t tail = m_size - p;
    // In a ring of 8, 5 frames at position 6 split into a tail of 2 and a head of 3.
    const std::uint32_t head = n - tail;
    if (!reverse) {
      converter.convert(bytes, 0, tail * frameBytes, dst, p, tail, channels, decoded, false);
      converter.convert(bytes, tail * frameBytes, head * frameBytes, dst, 0, head, channels, decoded, false);
    } else {
      // With that split, frames 3 and 4 go reversed to positions 6 and 7, and frames 0 to 2
      // reversed to positions 0 to 2, so the ring reads 4, 3, 2, 1, 0 across the seam.
      converter.convert(bytes, head * frameBytes, tail * frameBytes, dst, p, tail, channels, decoded, true);
      converter.convert(bytes, 0, head * frameBytes, dst, 0, head, channels, decoded, true);
    }
  }
  return n;
}

void StreamBuffer::clear(std::uint32_t from, std::uint32_t count, std::uint32_t channels) {
  // More than one full turn would write the same places twice, so it is refused. When the span
  // does not wrap, the second fill below has a count of zero.
  if (count > m_size) throw std::out_of_range("overflow");
  const std::uint32_t p = from & m_mask;
  const std::uint32_t tail = std::min(count, m_size - p);
  for (std::uint32_t c = 0; c < std::min<std::uint32_t>(channels, 2); ++c) {
    std::fill_n(m_channelStart[c] + p, tail, 0.0f);
    std::fill_n(m_channelStart[c], count - tail, 0.0f);
  }
}

void StreamBuffer::advance(std::uint32_t n) noexcept {
  // The index runs on freely and is masked on access. It may pass the 32-bit limit, because the
  // ring size divides that range evenly.
  writeIndex += n;
  streamLog().log(KVLib::Logger::TRACE, "Now {} -> {}", readIndex, writeIndex);
}

Stream::~Stream() = default;

Stream::Frames Stream::insert(Cursor& cursor, StreamBuffer& buffer, std::uint32_t start, std::uint32_t frames,
                              bool reverse) {
  const std::uint32_t n = co_await insert(cursor, buffer, buffer.writeIndex, start, frames, reverse);
  // Advanced only after the awaited insert has finished, and only by what arrived, so held frames
  // are complete ones.
  buffer.advance(n);
  co_return n;
}

void detail::checkLocation(const DataLocation& location, std::uint32_t channels) {
  // Callers divide the channels by the group count, so both a zero count and an uneven split have
  // to be ruled out here.
  if (location.groups != 1 && location.groups != 2) throw std::invalid_argument("Bad sample data location");
  if (channels == 0 || channels % location.groups != 0) throw std::invalid_argument("Bad channel count");
}

StreamImpl::StreamImpl(std::shared_ptr<FileReader> file, const DataLocation& location, std::uint32_t channels,
                       const Sample::Converter& converter)
    : Stream(channels, converter), m_file(std::move(file)), m_location(location) {
  detail::checkLocation(location, channels);
}

StreamImpl::StreamImpl(std::string_view path, const DataLocation& location, std::uint32_t channels,
                       const Sample::Converter& converter)
    : StreamImpl(std::make_shared<FileReader>(path), location, channels, converter) {}

Stream::Frames StreamImpl::insert(Cursor& cursor, StreamBuffer& buffer, const Sample::Converter& converter,
                                  std::uint32_t position, std::uint32_t start, std::uint32_t frames, bool reverse) {
  const std::uint32_t groupChannels = channels() / m_location.groups;
  const std::uint64_t frameBytes = std::uint64_t(groupChannels) * converter.sampleSize();
  std::uint32_t n = frames;
  for (std::uint32_t g = 0; g < m_location.groups && n > 0; ++g) {
    const std::uint64_t length = std::uint64_t(n) * frameBytes;
    // Each group's bytes must fit the cursor at once. Larger requests are refused rather than
    // split, so callers size the cursor for the biggest piece they ask for.
    if (length > cursor.size()) throw std::out_of_range("Invalid length");
    const auto [bytes, got] =
        co_await m_file->readAsync(cursor, m_location.offset[g] + std::uint64_t(start) * frameBytes, length);
    // The count can shrink from group to group: if the first yields 60 of 100 frames, the second
    // is asked for 60 only, and a count of zero ends the loop.
    n = buffer.write(bytes, got, converter, g, groupChannels, position, reverse);
  }
  co_return n;
}

CompressedStream::CompressedStream(const Sample::Converter& converter, std::shared_ptr<FileReader> file,
                                   const DataInfo& info, std::uint64_t start, std::uint64_t length)
    : Stream(info.channels, converter),
      m_file(std::move(file)),
      m_info(info),
      m_position(start),
      m_start(start),
      m_length(length) {}

CompressedStream::~CompressedStream() = default;

Stream::Frames CompressedStream::insert(Cursor& cursor, StreamBuffer& buffer, const Sample::Converter& converter,
                                        std::uint32_t position, std::uint32_t start, std::uint32_t frames, bool reverse) {
  // The frame count goes in twice, as the total asked for and as the number still wanted, which
  // deliver lowers.
  const Request request{&cursor, &buffer, &converter, start, frames, frames, position, reverse};
  // The task keeps this and plain pointers to the cursor and buffer, so all three must outlive the
  // returned future.
  return KVLib::Async::async([this, request]() -> std::uint32_t { return serve(request); });
}

std::uint32_t CompressedStream::serve(const Request& request) {
  // Thrown before the guard below exists, so a refused second request does not clear the flag of
  // the one in progress.
  if (m_serving) throw std::logic_error("Stream is busy");
  m_request = request;
  m_serving = true;
  // Clears the flag on every way out, including an exception from the decoder; otherwise the
  // stream would stay busy for good.
  struct Done {
    bool& serving;
    ~Done() { serving = false; }
  } done{m_serving};

  // Opening waits for the first request because read works only while one is being served, and it
  // borrows that request's cursor.
  if (!m_opened) {
    m_opened = true;
    openDecoder(request.start);
  }
  decodeFrom(request.start, m_request.wanted);

  const std::uint32_t delivered = request.frames - m_request.wanted;
  // Deliver places reversed frames from the end downwards. If 60 of 100 arrive, they sit at 40 to
  // 99 and move down by 40 to 0 to 59. Copying upwards is right here because each target lies
  // below its source.
  if (request.reverse && delivered < request.frames && delivered > 0) {
    // Reversed frames were placed from the end of the asked range; the data ended early, so
    // move them down to the range's start.
    const std::uint32_t gap = request.frames - delivered;
    StreamBuffer& ring = *request.buffer;
    for (std::uint32_t c = 0; c < std::min<std::uint32_t>(channels(), 2); ++c) {
      float* ch = ring.channel(c);
      for (std::uint32_t i = 0; i < delivered; ++i)
        ch[(request.position + i) & ring.mask()] = ch[(request.position + gap + i) & ring.mask()];
    }
  }
  return delivered;
}

DeferredStream::Maker::~Maker() = default;

std::shared_ptr<Stream> DeferredStream::create(std::shared_ptr<const Maker> maker, std::uint32_t channels,
                                               const Sample::Converter& converter) {
  return std::allocate_shared<DeferredStream>(KVLib::Async::FrameAllocator<DeferredStream>(), std::move(maker),
                                              channels, converter);
}

Stream::Frames DeferredStream::insert(Cursor& cursor, StreamBuffer& buffer, const Sample::Converter& converter,
                                      std::uint32_t position, std::uint32_t start, std::uint32_t frames, bool reverse) {
  if (!m_stream) {
    try {
      m_stream = m_maker->make();
    } catch (...) {
      // A failure to build the stream reaches the caller through the future, like a read error,
      // instead of being thrown from the call. m_stream stays empty, so the next insert tries
      // again.
      return KVLib::Async::makeFailedFuture<std::uint32_t>(std::current_exception());
    }
  }
  return m_stream->insert(cursor, buffer, converter, position, start, frames, reverse);
}

std::size_t CompressedStream::read(void* destination, std::size_t n) {
  if (!m_serving) throw std::logic_error("No request being served");
  auto* out = static_cast<std::uint8_t*>(destination);
  const std::uint64_t end = m_start + m_length;
  std::size_t total = 0;
  while (total < n && m_position < end) {
    // Each step is limited by the cursor and by the end of the stream's byte range: 10000 bytes
    // through a cursor of 4096 take 4096, 4096 and 1808.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>({std::uint64_t(n - total), m_request.cursor->size(), end - m_position}));
    const auto [bytes, got] = m_file->readAsync(*m_request.cursor, m_position, want).get();
    // Reading nothing ends the loop early, so the result can be less than n even before the
    // range's end.
    if (got == 0) break;
    std::memcpy(out + total, bytes, got);
    total += got;
    m_position += got;
  }
  return total;
}

std::int64_t CompressedStream::seek(std::int64_t offset, int origin) noexcept {
  const auto start = static_cast<std::int64_t>(m_start);
  const auto end = static_cast<std::int64_t>(m_start + m_length);
  // Offsets are relative to the stream's own byte range, and an origin other than 0 or 1 counts
  // from its end. With a range of 1000 to 1500, an offset of -20 from the end leads to 1480.
  const std::int64_t base = origin == 0 ? start : origin == 1 ? static_cast<std::int64_t>(m_position) : end;
  std::int64_t target;
  // On overflow the sign of the offset decides which end of the range is used; other targets
  // outside the range are clamped below.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? start : end;
  m_position = static_cast<std::uint64_t>(std::clamp(target, start, end));
  return tell();
}

void CompressedStream::deliver(const std::uint8_t* bytes, std::uint32_t frames) {
  if (!m_serving) throw std::logic_error("No request being served");
  // A decoder may hand over more than is wanted; the surplus is dropped, not kept for the next
  // request.
  const std::uint32_t n = std::min(frames, m_request.wanted);
  if (n == 0) return;
  // This count sets the place of the next piece. For 100 reversed frames, a first piece of 30 goes
  // to 70 to 99 of the range and a following 20 to 50 to 69.
  const std::uint32_t delivered = m_request.frames - m_request.wanted;
  // Reversed, the first decoded frames belong at the end of the asked range.
  const std::uint32_t at = m_request.reverse ? m_request.position + (m_request.frames - delivered - n)
                                             : m_request.position + delivered;
  const std::uint64_t frameBytes = std::uint64_t(channels()) * m_request.converter->sampleSize();
  m_request.buffer->write(bytes, std::size_t(n * frameBytes), *m_request.converter, 0, channels(), at,
                          m_request.reverse);
  // Lowered after the write, so a write that throws is not counted as delivered.
  m_request.wanted -= n;
}

} // namespace KVPlug::Wave

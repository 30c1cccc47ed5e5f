// Frames of a wave delivered asynchronously into power-of-two ring buffers: stored samples read
// at explicit file offsets, compressed data decoded inside cooperative threads, and windows.
#pragma once

#include <kvplug/sample/converter.h>
#include <kvplug/wave/data.h>
#include <kvplug/wave/types.h>

#include <kvlib/async/future.h>
#include <kvlib/async/io.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>

namespace KVPlug::Wave {

// The I/O context of one caller: its read buffer and the read in flight.
using Cursor = KVLib::Async::IO::Buffer;
// A file read at explicit offsets, shared by a streamed source and its streams.
using FileReader = KVLib::Async::IO::File;

// Where the stored samples lie: one or two groups of equal layout, group g starting at byte
// offset[g] and holding channels / groups interleaved channels.
struct DataLocation {
  std::uint64_t offset[2] = {0, 0};
  std::uint8_t groups = 1;

  DataLocation() noexcept = default;
  explicit DataLocation(std::uint64_t first) noexcept : offset{first, 0}, groups(1) {}
  DataLocation(std::uint64_t first, std::uint64_t second) noexcept : offset{first, second}, groups(2) {}
};

namespace detail {
// std::invalid_argument unless there are one or two groups that share the channels evenly.
void checkLocation(const DataLocation& location, std::uint32_t channels);
} // namespace detail

// A ring of float frames for at most two channels. The counters run on unreduced; a counter n
// stands at ring position n & mask, and writeIndex - readIndex frames are held.
class StreamBuffer {
public:
  // Over shared storage: channel c starts at first + c * step. std::invalid_argument "Buffer
  // size must be power of two".
  StreamBuffer(std::shared_ptr<float[]> storage, std::size_t first, std::size_t step, std::uint32_t size);
  // With storage of its own: 2 * size floats.
  explicit StreamBuffer(std::uint32_t size);
  // Over a block: the size is the next power of two not below its frames; std::invalid_argument
  // "Undersized data" when its stride is smaller.
  explicit StreamBuffer(const Data& data);

  // Converts byteCount / (channels * sample size) whole frames into the ring from `position`
  // on, into ring channels group * channels onward (two at most). With `reverse` the frames
  // land last first. The counters do not move. std::out_of_range "overflow" when the frames
  // would not fit beside those held.
  std::uint32_t write(const std::uint8_t* bytes, std::size_t byteCount, const Sample::Converter& converter,
                      std::uint32_t group, std::uint32_t channels, std::uint32_t position, bool reverse);
  // Zeroes count frames from `from` (wrapping) in the first min(channels, 2) channels;
  // std::out_of_range "overflow" when count exceeds the size.
  void clear(std::uint32_t from, std::uint32_t count, std::uint32_t channels);
  void reset() noexcept { readIndex = writeIndex = 0; }
  void advance(std::uint32_t n) noexcept;

  float* channel(std::size_t c) const noexcept { return m_channelStart[c]; }
  std::uint32_t size() const noexcept { return m_size; }
  std::uint32_t mask() const noexcept { return m_mask; }
  std::uint32_t held() const noexcept { return writeIndex - readIndex; }
  std::uint32_t space() const noexcept { return m_size - held(); }

  std::uint32_t readIndex = 0;
  std::uint32_t writeIndex = 0;

private:
  std::shared_ptr<float[]> m_storage;
  float* m_channelStart[2] = {nullptr, nullptr};
  std::uint32_t m_size = 0;
  std::uint32_t m_mask = 0;
};

// Delivers frames of one wave into ring buffers; every request completes later with the number
// of frames delivered. A stream serves one request at a time.
class Stream {
public:
  using Frames = KVLib::Async::Future<std::uint32_t>;

  // The converter lives in the object that made the stream.
  Stream(std::uint32_t channels, const Sample::Converter& converter) noexcept
      : m_channels(channels), m_converter(&converter) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream();

  // Frames start .. start + frames of the wave into the buffer at `position`, converted by
  // `converter`; with `reverse` they land last frame first (the samples keep their sign).
  virtual Frames insert(Cursor& cursor, StreamBuffer& buffer, const Sample::Converter& converter,
                        std::uint32_t position, std::uint32_t start, std::uint32_t frames, bool reverse) = 0;

  // The same with the stream's own converter.
  Frames insert(Cursor& cursor, StreamBuffer& buffer, std::uint32_t position, std::uint32_t start,
                std::uint32_t frames, bool reverse) {
    return insert(cursor, buffer, *m_converter, position, start, frames, reverse);
  }
  // At the buffer's write index, which advances by the frames delivered.
  Frames insert(Cursor& cursor, StreamBuffer& buffer, std::uint32_t start, std::uint32_t frames, bool reverse);

  std::uint32_t channels() const noexcept { return m_channels; }
  const Sample::Converter& converter() const noexcept { return *m_converter; }

private:
  std::uint32_t m_channels;
  const Sample::Converter* m_converter;
};

// Stored samples of an uncompressed file, read at explicit offsets and converted into the ring.
class StreamImpl : public Stream {
public:
  StreamImpl(std::shared_ptr<FileReader> file, const DataLocation& location, std::uint32_t channels,
             const Sample::Converter& converter);
  StreamImpl(FileReader&& file, const DataLocation& location, std::uint32_t channels,
             const Sample::Converter& converter)
      : StreamImpl(std::make_shared<FileReader>(std::move(file)), location, channels, converter) {}
  // Opens the path for reading; fails as the file layer does.
  StreamImpl(std::string_view path, const DataLocation& location, std::uint32_t channels,
             const Sample::Converter& converter);

  using Stream::insert;
  // Each group's bytes are read in one request, which must fit the cursor (std::out_of_range
  // "Invalid length" otherwise); the first group's frame count rules the others.
  Frames insert(Cursor& cursor, StreamBuffer& buffer, const Sample::Converter& converter, std::uint32_t position,
                std::uint32_t start, std::uint32_t frames, bool reverse) override;

  const std::shared_ptr<FileReader>& file() const noexcept { return m_file; }
  const DataLocation& location() const noexcept { return m_location; }

private:
  std::shared_ptr<FileReader> m_file;
  DataLocation m_location;
};

// Runs a decoder inside a cooperative thread of the requesting OS thread, so that the
// decoder's plain reads can wait for asynchronous file reads without blocking that thread.
// Subclasses implement decodeFrom and openDecoder and call read, seek, tell and deliver from
// them; those work only while a request is served.
class CompressedStream : public Stream {
public:
  // The compressed data is the byte range start .. start + length of the file.
  CompressedStream(const Sample::Converter& converter, std::shared_ptr<FileReader> file, const DataInfo& info,
                   std::uint64_t start, std::uint64_t length);
  ~CompressedStream() override;

  using Stream::insert;
  Frames insert(Cursor& cursor, StreamBuffer& buffer, const Sample::Converter& converter, std::uint32_t position,
                std::uint32_t start, std::uint32_t frames, bool reverse) override;

protected:
  // Decodes from frame `start` and hands the frames to deliver until `wanted` is 0 or the
  // data ends.
  virtual void decodeFrom(std::uint32_t start, std::uint32_t& wanted) = 0;
  // Called once, before the first decodeFrom.
  virtual void openDecoder(std::uint32_t start) = 0;

  // Up to n bytes of the compressed data from the decoder's position; 0 at its end.
  std::size_t read(void* destination, std::size_t n);
  // Origin 0 from the data's start, 1 from the position, 2 from the data's end; the target is
  // clamped to the data. Returns the new position relative to the start.
  std::int64_t seek(std::int64_t offset, int origin) noexcept;
  std::int64_t tell() const noexcept { return static_cast<std::int64_t>(m_position - m_start); }
  std::uint64_t length() const noexcept { return m_length; }
  // Takes up to `frames` decoded interleaved frames (all channels) for the request.
  void deliver(const std::uint8_t* bytes, std::uint32_t frames);

  const DataInfo& info() const noexcept { return m_info; }

private:
  struct Request {
    Cursor* cursor = nullptr;
    StreamBuffer* buffer = nullptr;
    const Sample::Converter* converter = nullptr;
    std::uint32_t start = 0;
    std::uint32_t frames = 0;     // asked for
    std::uint32_t wanted = 0;     // still wanted
    std::uint32_t position = 0;   // in the ring, where the request's first frame goes
    bool reverse = false;
  };

  std::uint32_t serve(const Request& request);

  Request m_request;
  bool m_serving = false;
  std::shared_ptr<FileReader> m_file;
  const DataInfo m_info;  // a copy: the stream may outlive the source that made it
  std::uint64_t m_position;
  std::uint64_t m_start;
  std::uint64_t m_length;
  bool m_opened = false;
};

// A stream made where it is first read. Compressed sources hand these out, so that a decoder
// and its buffers come into being on the thread that serves the requests (the disk
// streamer's), not on the one that starts the note, which only takes a small object from its
// frame pool.
class DeferredStream final : public Stream {
public:
  // Makes the real stream; shared by the source and its deferred streams.
  class Maker {
  public:
    virtual ~Maker();
    virtual std::shared_ptr<Stream> make() const = 0;
  };
  // A maker of S from copies of `args`.
  template <class S, class... Args>
  static std::shared_ptr<const Maker> makerOf(Args... args);

  // Channels and converter are those of the stream the maker makes.
  DeferredStream(std::shared_ptr<const Maker> maker, std::uint32_t channels, const Sample::Converter& converter) noexcept
      : Stream(channels, converter), m_maker(std::move(maker)) {}
  // From the calling thread's frame pool.
  static std::shared_ptr<Stream> create(std::shared_ptr<const Maker> maker, std::uint32_t channels,
                                        const Sample::Converter& converter);

  using Stream::insert;
  // The first request makes the stream; failing to make it fails the request.
  Frames insert(Cursor& cursor, StreamBuffer& buffer, const Sample::Converter& converter, std::uint32_t position,
                std::uint32_t start, std::uint32_t frames, bool reverse) override;

  bool made() const noexcept { return bool(m_stream); }

private:
  std::shared_ptr<const Maker> m_maker;
  std::shared_ptr<Stream> m_stream;
};

template <class S, class... Args>
std::shared_ptr<const DeferredStream::Maker> DeferredStream::makerOf(Args... args) {
  class Of final : public Maker {
  public:
    explicit Of(Args... a) : m_args(std::move(a)...) {}
    std::shared_ptr<Stream> make() const override {
      return std::apply([](const Args&... a) { return std::make_shared<S>(a...); }, m_args);
    }

  private:
    std::tuple<Args...> m_args;
  };
  return std::make_shared<const Of>(std::move(args)...);
}

// Another stream shifted by a frame offset: a window of a wave.
class SubStream : public Stream {
public:
  SubStream(std::shared_ptr<Stream> stream, std::uint32_t offset) noexcept
      : Stream(stream->channels(), stream->converter()), m_stream(std::move(stream)), m_offset(offset) {}

  using Stream::insert;
  Frames insert(Cursor& cursor, StreamBuffer& buffer, const Sample::Converter& converter, std::uint32_t position,
                std::uint32_t start, std::uint32_t frames, bool reverse) override {
    return m_stream->insert(cursor, buffer, converter, position, start + m_offset, frames, reverse);
  }

private:
  std::shared_ptr<Stream> m_stream;
  std::uint32_t m_offset;
};

} // namespace KVPlug::Wave

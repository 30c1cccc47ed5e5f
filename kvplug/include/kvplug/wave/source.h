// Readable waves: a description plus samples handed out as blocks, held in memory, read from
// a file on demand, decoded through a stream, or a window of another source.
#pragma once

#include <kvplug/sample/converter.h>
#include <kvplug/wave/data.h>
#include <kvplug/wave/stream.h>
#include <kvplug/wave/types.h>

#include <kvlib/async/framepool.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/substream.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace KVPlug::Wave {

class Source {
public:
  // (buffer, offset of the piece in the buffer, frames of the piece) -> go on.
  using Visitor = std::function<bool(const Data& buffer, std::uint32_t offset, std::uint32_t frames)>;
  using ViewVisitor = std::function<bool(const DataView& view)>;

  explicit Source(DataInfo info) : m_info(std::move(info)) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source();

  virtual bool isStreamable() const { return false; }
  // A new stream at frame 0 of this source; std::logic_error "Not a steamable object" unless
  // isStreamable.
  virtual std::shared_ptr<Stream> stream() const;
  // Hands consecutive pieces of start .. start + frames to the visitor until it answers false;
  // the source chooses the pieces' size (`block` is a hint).
  virtual void visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const = 0;
  // The samples of a range, in a new block.
  virtual Data load0(std::uint32_t start, std::uint32_t frames) const = 0;

  // std::out_of_range "Invalid offset" when start lies beyond the last frame; the count is
  // limited to the wave.
  Data read(std::uint32_t start, std::uint32_t frames) const;
  Data read(const Range& range) const;
  // Visits in pieces of `block` frames (whole pieces when 0), asking the source for at least
  // 8192 frames at a time.
  void process(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const;
  void process(const Visitor& visitor, const Range& range, std::uint32_t block) const;
  // Every piece the source delivers, whole, as a view.
  void process(const ViewVisitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const;
  void process(const ViewVisitor& visitor, const Range& range, std::uint32_t block) const;

  const DataInfo& info() const noexcept { return m_info; }
  DataInfo& info() noexcept { return m_info; }

protected:
  // frames limited to what the wave has after start (0 when start lies beyond it).
  std::uint32_t limit(std::uint32_t start, std::uint32_t frames) const noexcept {
    return start >= m_info.frames ? 0 : std::min(frames, m_info.frames - start);
  }

private:
  DataInfo m_info;
};

// A whole wave in memory. Read-only once made, so any thread may read it.
class RamSource : public Source {
public:
  // A run of one channel's frames stored alone: `frames` samples at byte `offset` into the
  // channel from frame `first` on.
  struct MonoRun {
    std::uint8_t channel = 0;
    std::uint64_t offset = 0;
    std::uint32_t first = 0;
    std::uint32_t frames = 0;
  };
  // For each channel, the byte pieces that hold its samples, in order.
  using ChannelPieces = std::vector<std::vector<KVLib::IO::GatherInStream::Segment>>;

  // The forms below load every frame of the description through the converter. Frames the
  // input cannot supply read as silence.
  // Interleaved groups at the location's offsets.
  RamSource(DataInfo info, const Sample::Converter& converter, KVLib::IO::Reader& input, const DataLocation& location);
  // Mono runs; std::out_of_range "Invalid offset/len" for a run outside the wave.
  RamSource(DataInfo info, const Sample::Converter& converter, KVLib::IO::Reader& input, const std::vector<MonoRun>& runs);
  // Gathered pieces per channel.
  RamSource(DataInfo info, const Sample::Converter& converter, KVLib::IO::Reader& input, const ChannelPieces& pieces);
  // Samples already decoded; the block must have the description's frames and channels.
  RamSource(DataInfo info, Data data);

  // Decodes at most the description's frames through a decoding converter, from the
  // input's position on. A compressed stream's length is a claim: the storage grows as
  // frames arrive, and the wave holds the frames that decoded, its description cut to them.
  static std::shared_ptr<RamSource> decode(DataInfo info, const Sample::Converter& converter, KVLib::IO::Reader& input);

  void visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const override;
  Data load0(std::uint32_t start, std::uint32_t frames) const override;

  const Data& data() const noexcept { return m_data; }

private:
  Data m_data;
};

// A window of another source, with the sliced description.
class SubSource : public Source {
public:
  SubSource(std::shared_ptr<const Source> source, DataInfo info, const Range& window);

  // The window `range` of `source` (clamped to it), described by slicing the source's
  // description. Without `segments` the slices are dropped and the loops kept; with them they
  // replace the sliced list.
  static std::shared_ptr<SubSource> create(std::shared_ptr<const Source> source, const Range& range,
                                           const std::vector<Segment>* segments = nullptr);

  bool isStreamable() const override { return m_source->isStreamable(); }
  std::shared_ptr<Stream> stream() const override;
  void visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const override;
  Data load0(std::uint32_t start, std::uint32_t frames) const override;

  const Range& window() const noexcept { return m_window; }

private:
  std::shared_ptr<const Source> m_source;
  Range m_window;
};

namespace File {

// The description of nothing: 1 channel, 44100 Hz, 16 bits, 0 frames.
class NoSource : public Source {
public:
  NoSource();
  void visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const override;
  Data load0(std::uint32_t start, std::uint32_t frames) const override;
};

} // namespace File

namespace detail {
// Reads of stored samples at explicit file offsets, in chunks of at least 16384 frames.
Data directLoad(FileReader& file, const DataLocation& location, const DataInfo& info,
                const Sample::Converter& converter, std::uint32_t start, std::uint32_t frames);
void directVisit(FileReader& file, const DataLocation& location, const DataInfo& info,
                 const Sample::Converter& converter, const Source::Visitor& visitor, std::uint32_t start,
                 std::uint32_t frames, std::uint32_t block);
} // namespace detail

// Stored samples of an uncompressed file, read from it on every request. Each request uses
// buffers of its own over the shared file, so requests on several threads do not meet.
template <class C>
class StreamSource : public Source {
public:
  StreamSource(DataInfo info, std::shared_ptr<FileReader> file, const DataLocation& location, C converter = {})
      : Source(std::move(info)), m_file(std::move(file)), m_location(location), m_converter(std::move(converter)) {
    detail::checkLocation(location, this->info().channels);
  }

  bool isStreamable() const override { return true; }
  // Made at note start on the audio thread: the object comes from that thread's frame pool.
  std::shared_ptr<Stream> stream() const override {
    return std::allocate_shared<MyStream>(KVLib::Async::FrameAllocator<MyStream>(), m_file, m_location,
                                          info().channels, m_converter);
  }
  void visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const override {
    detail::directVisit(*m_file, m_location, info(), m_converter, visitor, start, frames, block);
  }
  Data load0(std::uint32_t start, std::uint32_t frames) const override {
    return detail::directLoad(*m_file, m_location, info(), m_converter, start, frames);
  }

  const C& converter() const noexcept { return m_converter; }
  const DataLocation& location() const noexcept { return m_location; }

private:
  // Owns its converter copy; the copy is made before the stream part refers to it.
  struct ConverterHolder {
    C converter;
  };
  class MyStream : private ConverterHolder, public StreamImpl {
  public:
    MyStream(std::shared_ptr<FileReader> file, const DataLocation& location, std::uint32_t channels, const C& converter)
        : ConverterHolder{converter}, StreamImpl(std::move(file), location, channels, ConverterHolder::converter) {}
  };

  std::shared_ptr<FileReader> m_file;
  DataLocation m_location;
  C m_converter;
};

// The base of streamed sources of compressed formats: the subclass supplies the decoding
// stream, and reads run that stream on the calling thread's own scheduler until done.
class StreamSourceBase : public Source {
public:
  using Source::Source;

  bool isStreamable() const override { return true; }
  void visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const override;
  Data load0(std::uint32_t start, std::uint32_t frames) const override;
};

} // namespace KVPlug::Wave

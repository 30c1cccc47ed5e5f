/*
 * Supplies sample frames from several kinds of storage in two ways: as one Data for a range, or
 * piece by piece to a visitor. The base class checks the start and clips the length, then hands
 * over to the load0 or visit of the concrete source. Memory sources hold decoded frames, windows
 * shift the request onto a parent source, the direct helpers convert bytes straight from a file,
 * and stream-based sources run a coroutine loop to its end before returning. The offset a visitor
 * receives counts within the buffer it is handed, not within the source, and a false result ends
 * the visit.
 */
#include <kvplug/wave/source.h>

#include <kvplug/audio/constants.h>

#include <kvlib/async/scheduler.h>

#include <algorithm>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

constexpr std::uint32_t MinVisitBlock = 8192;
constexpr std::uint32_t DirectChunk = 16384;
// The frames a growing decode asks for at a time, and its first storage.
constexpr std::uint32_t DecodeStep = 1u << 16;
// The most frames one stream request of a compressed read asks for.
constexpr std::uint32_t MaxStreamChunk = 1u << 16;

// Silences frames from..to (end excluded) in a run of channels. The default count of 255 is cut to
// the channels present, so leaving it out means "up to the last channel"; an empty or inverted
// range changes nothing.
void zeroFrames(const Data& data, std::uint32_t from, std::uint32_t to, std::size_t firstChannel = 0,
                std::size_t channels = 255) {
  if (from >= to) return;
  const std::size_t last = std::min<std::size_t>(data.channels(), firstChannel + channels);
  for (std::size_t c = firstChannel; c < last; ++c) std::fill(data[c] + from, data[c] + to, 0.0f);
}

std::uint64_t nextPowerOfTwo(std::uint64_t n) noexcept {
  // Rounds up and keeps exact powers: 5 gives 8, because 4 has 61 leading zeros and 64 - 61 = 3,
  // while 8 stays 8. The n <= 1 case is split off because __builtin_clzll is undefined for zero.
  return n <= 1 ? 1 : std::uint64_t(1) << (64 - __builtin_clzll(n - 1));
}

} // namespace

Source::~Source() = default;

std::shared_ptr<Stream> Source::stream() const { throw std::logic_error("Not a steamable object"); }

Data Source::read(std::uint32_t start, std::uint32_t frames) const {
  // A start equal to the length is accepted and yields an empty result. The check must come before
  // the subtraction below, which would otherwise wrap around.
  if (start > m_info.frames) throw std::out_of_range("Invalid offset");
  return load0(start, std::min(frames, m_info.frames - start));
}

Data Source::read(const Range& range) const {
  if (range.start > m_info.frames) throw std::out_of_range("Invalid offset");
  return load0(range.start, std::min(m_info.frames - range.start, range.end - range.start));
}

void Source::process(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const {
  if (start > m_info.frames) throw std::out_of_range("Invalid offset");
  frames = std::min(frames, m_info.frames - start);
  visit(
      [&](const Data& buffer, std::uint32_t offset, std::uint32_t n) {
        // A block of 0 passes on whatever piece the source produced. Otherwise the piece is cut
        // here, so 10 frames with a block of 4 arrive as 4, 4 and 2, whatever size the source
        // prefers to work in.
        if (block == 0) return visitor(buffer, offset, n);
        for (std::uint32_t i = 0; i < n; i += block)
          if (!visitor(buffer, offset + i, std::min(block, n - i))) return false;
        return true;
      },
      start, frames, std::min(frames, std::max(block, MinVisitBlock)));
}

void Source::process(const Visitor& visitor, const Range& range, std::uint32_t block) const {
  // An inverted range becomes a request for zero frames, since end - min(start, end) is then 0
  // instead of a wrapped, huge count.
  process(visitor, range.start, range.end - std::min(range.start, range.end), block);
}

// Differs from the buffer overload in that pieces are not cut down to block: block can only raise
// the size hint, so a view may hold more frames than that.
void Source::process(const ViewVisitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const {
  if (start > m_info.frames) throw std::out_of_range("Invalid offset");
  frames = std::min(frames, m_info.frames - start);
  visit([&](const Data& buffer, std::uint32_t offset,
            std::uint32_t n) { return visitor(DataView(buffer, offset, n)); },
        start, frames, std::min(frames, std::max(block, MinVisitBlock)));
}

void Source::process(const ViewVisitor& visitor, const Range& range, std::uint32_t block) const {
  process(visitor, range.start, range.end - std::min(range.start, range.end), block);
}

// --- in memory ---

RamSource::RamSource(DataInfo info, const Sample::Converter& converter, KVLib::IO::Reader& input,
                     const DataLocation& location)
    : Source(std::move(info)), m_data(this->info().frames, this->info().channels) {
  // Must precede the division below, which relies on a group count of 1 or 2 that divides the
  // channels evenly. The description is read through this->info() because the parameter has
  // already been moved from.
  detail::checkLocation(location, this->info().channels);
  const std::uint32_t groupChannels = this->info().channels / location.groups;
  const auto pointers = m_data.channelPointers();
  for (std::uint32_t g = 0; g < location.groups; ++g) {
    input.seek(static_cast<std::int64_t>(location.offset[g]), 0);
    // Each group is an interleaved run at its own offset and fills its own slice of the channel
    // pointers. With two channels in two groups, groupChannels is 1 and group 1 writes channel 1
    // alone.
    const std::uint32_t loaded =
        converter.read(input, pointers.data() + g * groupChannels, 0, m_data.frames(), groupChannels, groupChannels);
    // A group that ends early is padded with silence on its own; the other group keeps the frames
    // it did load.
    zeroFrames(m_data, loaded, m_data.frames(), g * groupChannels, groupChannels);
  }
}

RamSource::RamSource(DataInfo info, const Sample::Converter& converter, KVLib::IO::Reader& input,
                     const std::vector<MonoRun>& runs)
    : Source(std::move(info)), m_data(this->info().frames, this->info().channels) {
  // All runs are checked before anything is read. Comparing run.frames with the room left after
  // run.first avoids the sum first + frames, which could wrap and pass.
  for (const MonoRun& run : runs)
    if (run.channel >= m_data.channels() || run.first > m_data.frames() || run.frames > m_data.frames() - run.first)
      throw std::out_of_range("Invalid offset/len");
  // The runs need not cover every channel or frame, so the gaps between them have to be silent
  // beforehand. Where runs overlap, the later one in the list overwrites the earlier.
  zeroFrames(m_data, 0, m_data.frames());
  for (const MonoRun& run : runs) {
    float* channel = m_data[run.channel];
    input.seek(static_cast<std::int64_t>(run.offset), 0);
    converter.read(input, &channel, run.first, run.frames, 1, 1);
  }
}

RamSource::RamSource(DataInfo info, const Sample::Converter& converter, KVLib::IO::Reader& input,
                     const ChannelPieces& pieces)
    : Source(std::move(info)), m_data(this->info().frames, this->info().channels) {
  zeroFrames(m_data, 0, m_data.frames());
  // Surplus piece lists are ignored, and channels without a list keep the silence written above.
  for (std::size_t c = 0; c < std::min<std::size_t>(pieces.size(), m_data.channels()); ++c) {
    KVLib::IO::GatherInStream gathered(input.stream(), pieces[c]);
    float* channel = m_data[c];
    converter.load(gathered, &channel, 0, m_data.frames(), 1, 1);
  }
}

RamSource::RamSource(DataInfo info, Data data) : Source(std::move(info)), m_data(std::move(data)) {
  // The base class clips requests by the description while the frames come from the data, so the
  // two must agree in shape.
  if (m_data.frames() != this->info().frames || m_data.channels() != this->info().channels)
    throw std::invalid_argument("Sample data does not match its description");
}

std::shared_ptr<RamSource> RamSource::decode(DataInfo info, const Sample::Converter& converter,
                                             KVLib::IO::Reader& input) {
  // Taken before info is sliced and moved at the end; claimed is the upper limit of the loop and
  // not yet a known length.
  const std::uint8_t channels = info.channels;
  const std::uint32_t claimed = info.frames;
  // Storage starts small so that a large claimed length costs memory only as frames really arrive.
  // A claim of 200000 gives buffers of 65536, then 131072, then 200000 frames.
  Data data(std::min(claimed, DecodeStep), channels);
  std::uint32_t done = 0;
  while (done < claimed) {
    // The buffer is full but the claim is not met. The doubling below is done in 64 bits so that
    // it cannot wrap before being limited to the claim.
    if (done == data.frames()) {
      // Doubling keeps the copies few; the claim only bounds the growth.
      const std::uint32_t grown = std::uint32_t(std::min<std::uint64_t>(claimed, std::uint64_t(done) * 2));
      Data larger(grown, channels);
      for (std::size_t c = 0; c < channels; ++c) std::copy(data[c], data[c] + done, larger[c]);
      data = std::move(larger);
    }
    const auto pointers = data.channelPointers();
    const std::uint32_t want = std::min(data.frames() - done, DecodeStep);
    const std::uint32_t got = converter.read(input, pointers.data(), done, want, channels, channels);
    done += got;
    // A short read is taken as the end of the data, even when the claim promised more.
    if (got < want) break;
  }
  // Both the unused storage and the description are cut to what was decoded, because the
  // constructor rejects a mismatch in length.
  if (done < data.frames()) data = Data(data, 0, done);
  if (done < claimed) info = info.slice(Range(0, done));
  return std::make_shared<RamSource>(std::move(info), std::move(data));
}

void RamSource::visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t) const {
  // Everything is already in memory, so the whole buffer is handed over once with start as the
  // offset; the block hint and the visitor's result have no bearing here.
  visitor(m_data, std::min(start, m_data.frames()), limit(start, frames));
}

Data RamSource::load0(std::uint32_t start, std::uint32_t frames) const { return Data(m_data, start, frames); }

// --- windows ---

SubSource::SubSource(std::shared_ptr<const Source> source, DataInfo info, const Range& window)
    : Source(std::move(info)), m_source(std::move(source)), m_window(window) {}

std::shared_ptr<SubSource> SubSource::create(std::shared_ptr<const Source> source, const Range& range,
                                             const std::vector<Segment>* segments) {
  DataInfo sliced = source->info().slice(range);
  // Given segments replace the loops outright, even with an empty list. Without them the sliced
  // loops stay, except those that are slices.
  if (segments) {
    sliced.loops = *segments;
  } else {
    std::erase_if(sliced.loops, [](const Segment& s) { return s.isSlice(); });
  }
  const std::uint32_t start = std::min(range.start, source->info().frames);
  // The length comes from the sliced description rather than from the range, so the window and the
  // reported frame count agree. The parent's info is needed up to here, which is why source is
  // moved only on the next line.
  const Range window(start, start + sliced.frames);
  return std::make_shared<SubSource>(std::move(source), std::move(sliced), window);
}

std::shared_ptr<Stream> SubSource::stream() const {
  return std::allocate_shared<SubStream>(KVLib::Async::FrameAllocator<SubStream>(), m_source->stream(),
                                         m_window.start);
}

void SubSource::visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const {
  // Frame 50 of a window starting at 1000 becomes frame 1050 of the parent. The visitor goes
  // through unchanged, so it sees the parent's own buffers and offsets.
  m_source->visit(visitor, m_window.start + std::min(start, info().frames), limit(start, frames), block);
}

Data SubSource::load0(std::uint32_t start, std::uint32_t frames) const {
  return m_source->load0(m_window.start + std::min(start, info().frames), limit(start, frames));
}

// --- nothing ---

namespace File {

namespace {
DataInfo nothing() {
  DataInfo info;
  info.channels = 1;
  info.sampleRate = std::uint32_t(kReferenceRate);
  info.bits = 16;
  return info;
}
} // namespace

NoSource::NoSource() : Source(nothing()) {}

// The visitor is still called once, with an empty buffer and zero frames.
void NoSource::visit(const Visitor& visitor, std::uint32_t, std::uint32_t, std::uint32_t) const { visitor(Data(), 0, 0); }

Data NoSource::load0(std::uint32_t, std::uint32_t) const { return Data(); }

} // namespace File

// --- stored samples read from their file ---

namespace detail {

namespace {

// Reads and converts frames done .. done + n of every group into `target` from frame `at` on;
// returns the frames every group delivered.
std::uint32_t readChunk(FileReader& file, Cursor& cursor, const DataLocation& location, const Sample::Converter& converter,
                        std::uint32_t groupChannels, const DataView::Pointers& pointers, std::uint32_t at,
                        std::uint64_t frame, std::uint32_t n) {
  // Calculated in 64 bits, as is the file offset built from it, so large frame positions do not
  // overflow.
  const std::uint64_t frameBytes = std::uint64_t(groupChannels) * converter.sampleSize();
  std::uint32_t complete = n;
  for (std::uint32_t g = 0; g < location.groups; ++g) {
    const auto [bytes, got] = file.read(cursor, location.offset[g] + frame * frameBytes, std::size_t(n * frameBytes));
    // Bytes of an incomplete last frame are dropped by this division.
    const auto whole = static_cast<std::uint32_t>(got / frameBytes);
    converter.convert(bytes, 0, whole * frameBytes, pointers.data() + g * groupChannels, at, whole, groupChannels,
                      groupChannels, false);
    // A frame counts only if every group supplied it: if 100 are wanted and the groups give 100
    // and 60, the result is 60.
    complete = std::min(complete, whole);
  }
  return complete;
}

} // namespace

Data directLoad(FileReader& file, const DataLocation& location, const DataInfo& info, const Sample::Converter& converter,
                std::uint32_t start, std::uint32_t frames) {
  // The result has the full number of frames asked for, even past the end of the source; n is the
  // part that can be read.
  Data target(frames, info.channels);
  const std::uint32_t n = start >= info.frames ? 0 : std::min(frames, info.frames - start);
  const std::uint32_t groupChannels = info.channels / location.groups;
  const std::uint32_t chunk = std::min(n, DirectChunk);
  std::uint32_t done = 0;
  if (chunk > 0) {
    Cursor cursor(std::size_t(chunk) * groupChannels * converter.sampleSize());
    const auto pointers = target.channelPointers();
    while (done < n) {
      const std::uint32_t want = std::min(chunk, n - done);
      const std::uint32_t got =
          readChunk(file, cursor, location, converter, groupChannels, pointers, done, std::uint64_t(start) + done, want);
      // A group that got further than the other has already written frames beyond this count. They
      // are wiped with the rest of the tail after the loop.
      done += got;
      if (got < want) break;  // the file ends early
    }
  }
  // What the file could not supply is silence, never stale memory.
  zeroFrames(target, done, frames);
  return target;
}

void directVisit(FileReader& file, const DataLocation& location, const DataInfo& info,
                 const Sample::Converter& converter, const Source::Visitor& visitor, std::uint32_t start,
                 std::uint32_t frames, std::uint32_t block) {
  const std::uint32_t n = start >= info.frames ? 0 : std::min(frames, info.frames - start);
  // A larger block enlarges the piece, a smaller one does not shrink it. With block 0, 40000
  // frames are visited as 16384, 16384 and 7232.
  const std::uint32_t chunk = std::min(n, std::max(block, DirectChunk));
  if (chunk == 0) return;
  const std::uint32_t groupChannels = info.channels / location.groups;
  Cursor cursor(std::size_t(chunk) * groupChannels * converter.sampleSize());
  // One scratch buffer serves all pieces and is overwritten from frame 0 each time, so a visitor
  // must use or copy the frames before it returns.
  Data scratch(chunk, info.channels);
  const auto pointers = scratch.channelPointers();
  for (std::uint32_t done = 0; done < n;) {
    const std::uint32_t want = std::min(chunk, n - done);
    const std::uint32_t got =
        readChunk(file, cursor, location, converter, groupChannels, pointers, 0, std::uint64_t(start) + done, want);
    // Only frames really read are passed on; unlike directLoad, a file that ends early is not
    // padded with silence here.
    if (got == 0 || !visitor(scratch, 0, got)) return;
    done += got;
    if (got < want) return;
  }
}

} // namespace detail

// --- compressed, through a stream ---

namespace {

// Fills the ring until a block is held, shows it to the visitor from offset 0, then resets the
// ring and goes on. With full deliveries, 20000 frames at a block of 8192 arrive as 8192, 8192 and
// 3616. The parameters are references, so the caller has to wait for the future before its locals
// go away.
KVLib::Async::Future<> streamLoop(Stream& stream, Cursor& cursor, StreamBuffer& ring, const Data& target,
                                  std::uint32_t start, std::uint32_t frames, std::uint32_t block, std::uint32_t chunk,
                                  const Source::Visitor& visitor, std::uint32_t& total) {
  std::uint32_t position = start;
  std::uint32_t remaining = frames;
  // Never more than the block's frames at once: the guards after them stay zero.
  const std::uint32_t capacity = std::min(target.frames(), ring.size());
  while (remaining > 0) {
    // The request is limited by what is left, by the cursor's size in frames and by the free room.
    // Callers keep block within the target's frames, so a full target is flushed before this could
    // become zero.
    const std::uint32_t want = std::min({remaining, chunk, ring.space(), capacity - ring.held()});
    const std::uint32_t n = co_await stream.insert(cursor, ring, position, want, false);
    position += n;
    remaining -= n;
    total += n;
    const std::uint32_t held = ring.held();
    // Besides a full block, the last frames and those left when the stream runs dry are handed
    // over too, so a short ending is not lost.
    if (held >= block || remaining == 0 || (n == 0 && held > 0)) {
      if (!visitor(target, 0, held)) co_return;
      ring.reset();
    }
    if (n == 0) break;
  }
}

// Runs the stream reading loop into `target` on this thread's own scheduler.
std::uint32_t readThroughStream(const Source& source, const Data& target, std::uint32_t start, std::uint32_t frames,
                                std::uint32_t block, const Source::Visitor& visitor) {
  // The ring is laid over the target's own storage, so what the stream writes lands in the target
  // without another copy.
  StreamBuffer ring(target);
  const std::shared_ptr<Stream> stream = source.stream();
  const std::uint32_t chunk = std::min(std::max<std::uint32_t>(ring.size(), 1024), MaxStreamChunk);
  // Sized for one full chunk of interleaved frames, the most that the loop asks for in one
  // request.
  Cursor cursor(std::size_t(stream->converter().sampleSize()) * std::max<std::uint32_t>(stream->channels(), 1) * chunk);
  KVLib::Async::Scheduler& scheduler = KVLib::Async::Scheduler::thisThread();
  KVLib::Async::Scheduler::Scope scope(scheduler);
  std::uint32_t total = 0;
  // Waiting here with get keeps the ring, cursor, visitor and total alive while the coroutine uses
  // them. A block of at least 1 keeps an empty ring from counting as a full block.
  streamLoop(*stream, cursor, ring, target, start, frames, std::max<std::uint32_t>(block, 1), chunk, visitor, total).get();
  return total;
}

} // namespace

void StreamSourceBase::visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const {
  const std::uint32_t n = limit(start, frames);
  if (n == 0) return;
  if (block == 0) block = std::min(n, MinVisitBlock);
  block = std::min(block, n);
  // Only the stride is rounded up, with room for the guard frames; the visible length stays block,
  // and the loop fills no more than that.
  const Data target(block, static_cast<std::uint32_t>(nextPowerOfTwo(std::uint64_t(block) + Data::Guard)), info().channels);
  zeroFrames(target, 0, block, 2);  // streams fill two channels at most
  readThroughStream(*this, target, start, n, block, visitor);
}

Data StreamSourceBase::load0(std::uint32_t start, std::uint32_t frames) const {
  const std::uint32_t n = limit(start, frames);
  Data target(frames, static_cast<std::uint32_t>(nextPowerOfTwo(frames)), info().channels);
  zeroFrames(target, 0, frames, 2);  // streams fill two channels at most
  std::uint32_t done = 0;
  // With the block set to all n frames, the ring is not reset until everything has arrived, so the
  // frames lie one after another from frame 0. The visitor has nothing to do, as the target itself
  // is the result.
  if (n > 0) done = readThroughStream(*this, target, start, n, n, [](const Data&, std::uint32_t, std::uint32_t) { return true; });
  zeroFrames(target, done, frames);
  return target;
}

} // namespace KVPlug::Wave

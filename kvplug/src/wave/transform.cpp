/*
 * Runs a caller's function over ranges of a wave and delivers the result to a Sink or as a new
 * in-memory Source. The short transform() overloads turn start and length into a list of ranges.
 * SinkTransform does the work: begin() on the sink, blocks from process() through the function
 * into write(), then end(). TransformImpl reuses it with a Collector as the sink. A function on
 * Data works in place in a scratch buffer, while one on a DataView writes to the sink itself.
 */
#include <kvplug/wave/transform.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

constexpr std::uint32_t WorkFrames = 1024;
// Frames asked for per visit; a full block reaches a data function as eight pieces of WorkFrames.
constexpr std::uint32_t TransformBlock = 8192;

// A bool answer is taken as it stands, while a count means stop only when it is 0.
bool goOn(const Transform::Produced& p) {
  return std::holds_alternative<bool>(p) ? std::get<bool>(p) : std::get<std::uint32_t>(p) != 0;
}

// Copies `frames` frames of the first `channels` channels of the view into the work buffer.
void copyIn(Data& work, const DataView& view, std::uint32_t offset, std::uint32_t frames) {
  // Work channels beyond those of the view are not touched, so they keep what the previous piece
  // left there.
  const std::size_t channels = std::min<std::size_t>(view.channels(), work.channels());
  for (std::size_t c = 0; c < channels; ++c)
    std::memcpy(work[c], view.channel(c) + offset, std::size_t(frames) * sizeof(float));
}

// Frames a data function produced from a piece; more than the work buffer holds is refused.
std::uint32_t producedFrames(const Transform::Produced& p, std::uint32_t piece, const Data& work) {
  // A bool carries no count, so even false stands for a whole piece of output.
  if (std::holds_alternative<bool>(p)) return piece;
  const std::uint32_t n = std::get<std::uint32_t>(p);
  if (n > work.frames()) throw std::out_of_range("Invalid offset/len");
  return n;
}

// The first `channels` channels of the work buffer.
DataView workView(const Data& work, std::size_t channels, std::uint32_t frames) {
  // The view only points into the work buffer, so it must be used before the next piece overwrites
  // it.
  DataView::Pointers p(std::min<std::size_t>(channels, work.channels()));
  for (std::size_t c = 0; c < p.size(); ++c) p[c] = work[c];
  return DataView(std::move(p), frames);
}

// The in-memory collector of TransformImpl.
class Collector final : public Sink {
public:
  void begin(const DataInfo& info) override {
    m_info = info;
    m_data = Data(info.frames, info.channels);
    m_position = 0;
  }
  void write(const DataView& view, std::uint32_t offset, std::uint32_t frames) override {
    // The offset is tested first so that the subtraction after it cannot wrap; m_position never
    // passes m_data.frames(), which keeps the last one in range too.
    if (offset > view.frames() || frames > view.frames() - offset || frames > m_data.frames() - m_position)
      throw std::out_of_range("Invalid offset/len");
    if (view.channels() != m_data.channels())
      throw std::invalid_argument("Transform output has " + std::to_string(view.channels()) + " channels, not the " +
                                  std::to_string(m_data.channels()) + " described");
    for (std::size_t c = 0; c < m_data.channels(); ++c)
      std::memcpy(m_data[c] + m_position, view.channel(c) + offset, std::size_t(frames) * sizeof(float));
    m_position += frames;
  }
  void end() override {}

  // Silences the frames that were never written, so a function producing less than described still
  // gives a wave of the described length. Info and data are moved out, so call it once, after the
  // last write.
  std::shared_ptr<Source> result() {
    for (std::size_t c = 0; c < m_data.channels(); ++c)
      std::fill(m_data[c] + m_position, m_data[c] + m_data.frames(), 0.0f);
    return std::make_shared<RamSource>(std::move(m_info), std::move(m_data));
  }

private:
  DataInfo m_info;
  Data m_data{0, 0};
  std::uint32_t m_position = 0;
};

} // namespace

Sink::~Sink() = default;

void Sink::put(const Source& source) {
  begin(source.info());
  const std::uint32_t frames = source.info().frames;
  if (frames == 0) return;
  source.visit(
      [&](const Data& buffer, std::uint32_t offset, std::uint32_t n) {
        write(DataView(buffer), offset, n);
        return true;
      },
      0, frames, std::min(frames, TransformBlock));
}

std::shared_ptr<Source> Transform::transform(const Function& function, std::uint32_t start, std::uint32_t length) {
  return transform(info().slice(start, length), function, start, length);
}

std::shared_ptr<Source> Transform::transform(const DataInfo& description, const Function& function,
                                             std::uint32_t start, std::uint32_t length) {
  // Added in 64 bits and capped: start 4294967290 with length 10 ends at 4294967295 instead of
  // wrapping to 4.
  const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(start) + length, 0xFFFFFFFFu));
  return transform(description, function, std::vector<Range>{Range(start, end)});
}

Transform::ViewFunction Transform::processingAdapter(DataFunction function) {
  // The buffer is shared by all copies of the returned function and reused between calls, so
  // copies must not run at the same time.
  auto work = std::make_shared<Data>(0, 0);
  return [function = std::move(function), work](const DataView& view, Sink& sink) -> Produced {
    if (!work->hasStorage() || work->frames() == 0 || work->channels() != view.channels())
      *work = Data(WorkFrames, view.channels());
    // A view of 2500 frames is handled as pieces of 1024, 1024 and 452.
    for (std::uint32_t i = 0; i < view.frames(); i += WorkFrames) {
      const std::uint32_t piece = std::min(WorkFrames, view.frames() - i);
      copyIn(*work, view, i, piece);
      const Produced p = function(*work, 0, piece);
      const std::uint32_t n = producedFrames(p, piece, *work);
      // Output is written before the answer is looked at, so the piece that asks to stop is still
      // delivered.
      if (n > 0) sink.write(workView(*work, view.channels(), n), 0, n);
      if (!goOn(p)) return false;
    }
    return true;
  };
}

std::shared_ptr<Source> SinkTransform::transform(const DataInfo& description, const Function& function,
                                                 const std::vector<Range>& ranges) {
  ViewFunction view;
  Data work(0, 0);
  if (const auto* f = std::get_if<DataFunction>(&function)) {
    // Sized for the larger of input and output, because the function reads its input and leaves
    // its output in the same channels: mono to stereo needs two.
    work = Data(WorkFrames, std::max(info().channels, description.channels));
    const std::size_t outChannels = description.channels;
    // Holds references to work and to the caller's function, so it must not outlive this call.
    view = [&work, f, outChannels](const DataView& v, Sink& sink) -> Produced {
      for (std::uint32_t i = 0; i < v.frames(); i += WorkFrames) {
        const std::uint32_t piece = std::min(WorkFrames, v.frames() - i);
        copyIn(work, v, i, piece);
        const Produced p = (*f)(work, 0, piece);
        const std::uint32_t n = producedFrames(p, piece, work);
        if (n > 0) sink.write(workView(work, outChannels, n), 0, n);
        // A count of 0 stops; a bool answer never does here.
        if (std::holds_alternative<std::uint32_t>(p) && n == 0) return std::uint32_t(0);
      }
      return v.frames();
    };
  } else {
    view = std::get<ViewFunction>(function);
  }

  m_sink.begin(description);
  for (const Range& range : ranges) {
    if (range.start > info().frames) throw std::out_of_range("Invalid offset");
    // A range of 900..2000 in a wave of 1000 frames is cut to 100 frames; one starting exactly at
    // the end gives 0.
    const std::uint32_t frames = std::min(info().frames - range.start, range.end - range.start);
    process(
        [&](const Data& buffer, std::uint32_t offset, std::uint32_t n) -> bool {
          const DataView piece(buffer, offset, n);
          // An empty view function means a plain copy of the source to the sink.
          if (!view) {
            m_sink.write(piece, 0, n);
            return n != 0;
          }
          // A stop is passed to process() for this range only; the loop goes on with the next
          // range.
          return goOn(view(piece, m_sink));
        },
        range.start, frames, TransformBlock);
  }
  m_sink.end();
  // The output is in the sink, so there is no Source to return.
  return nullptr;
}

std::shared_ptr<Source> TransformImpl::transform(const DataInfo& description, const Function& function,
                                                 const std::vector<Range>& ranges) {
  Collector collector;
  SinkTransform(*this, collector).transform(description, function, ranges);
  return collector.result();
}

} // namespace KVPlug::Wave

// Functions run over ranges of a source, their output sent to a sink or collected in memory.
#pragma once

#include <kvplug/wave/sink.h>
#include <kvplug/wave/source.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace KVPlug::Wave {

// A source that reads through to the source it transforms (which the caller keeps alive).
class Transform : public Source {
public:
  // true = go on, or a frame count (0 = stop).
  using Produced = std::variant<bool, std::uint32_t>;
  // Writes what it makes of the view to the sink itself. An empty one copies the view.
  using ViewFunction = std::function<Produced(const DataView& view, Sink& sink)>;
  // Changes a work buffer in place; the frames it produced (the count, or the whole piece for
  // a bool) are written for it. It must not produce more frames than the buffer holds.
  using DataFunction = std::function<Produced(Data& work, std::uint32_t offset, std::uint32_t frames)>;
  using Function = std::variant<ViewFunction, DataFunction>;

  explicit Transform(const Source& source) : Source(source.info()), m_source(source) {}

  bool isStreamable() const override { return m_source.isStreamable(); }
  std::shared_ptr<Stream> stream() const override { return m_source.stream(); }
  void visit(const Visitor& visitor, std::uint32_t start, std::uint32_t frames, std::uint32_t block) const override {
    m_source.visit(visitor, start, frames, block);
  }
  Data load0(std::uint32_t start, std::uint32_t frames) const override { return m_source.load0(start, frames); }

  // Over start .. start + length, described by slicing this source's description.
  virtual std::shared_ptr<Source> transform(const Function& function, std::uint32_t start, std::uint32_t length);
  virtual std::shared_ptr<Source> transform(const DataInfo& info, const Function& function, std::uint32_t start,
                                            std::uint32_t length);
  virtual std::shared_ptr<Source> transform(const DataInfo& info, const Function& function,
                                            const std::vector<Range>& ranges) = 0;

  // The data-function adapter of offline processing: a work buffer of 1024 frames with the
  // view's channels made on first use, and a false answer stops after its piece is written.
  static ViewFunction processingAdapter(DataFunction function);

  const Source& source() const noexcept { return m_source; }

private:
  const Source& m_source;
};

// Sends the result to a sink: begin, the function's output of every range, end.
class SinkTransform : public Transform {
public:
  SinkTransform(const Source& source, Sink& sink) : Transform(source), m_sink(sink) {}

  using Transform::transform;
  // Each range is visited in pieces of at most 8192 frames; a false or 0 answer ends that
  // range. std::out_of_range "Invalid offset" for a range starting beyond the wave. Returns
  // nothing: the result is in the sink.
  std::shared_ptr<Source> transform(const DataInfo& info, const Function& function,
                                    const std::vector<Range>& ranges) override;

private:
  Sink& m_sink;
};

// Collects the result in memory and returns it as a new in-memory source.
class TransformImpl : public Transform {
public:
  using Transform::Transform;
  using Transform::transform;
  // The collector holds exactly the frames and channels described: output beyond the frames,
  // or with other channels, fails (std::out_of_range "Invalid offset/len", std::invalid_argument);
  // frames never produced are silence.
  std::shared_ptr<Source> transform(const DataInfo& info, const Function& function,
                                    const std::vector<Range>& ranges) override;
};

} // namespace KVPlug::Wave

// Effects and their processors. An effect holds the settings a user edits and saves; each of
// its processors holds the running state for one voice or bus at one sample rate and reads the
// settings at every call, so an edit is heard from the next block. An effect without state of
// its own is its own processor (SimpleEffect), and the deletion rule keeps it from being
// deleted by the holder of that processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KVPlug::FX {

class Effect;

class Processor {
public:
  virtual ~Processor() = default;

  // The effect whose settings this processor reads; an effect that is its own processor
  // answers itself.
  virtual Effect* params() noexcept = 0;
  // Frames offset .. offset + frames - 1 of each of `channels` channels from src to dst; src and
  // dst may be the same arrays. modA[k] and modB[k] apply to the frames from offset + k × step.
  virtual void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames,
                       std::size_t step, std::uint8_t channels, const float* modA, const float* modB) noexcept = 0;
  // The fewest channels the processor works on; a caller with fewer copies channel 0 into the
  // missing ones and passes the larger count.
  virtual std::uint8_t channels() const noexcept { return 1; }
  // The host's tempo in beats per minute, for processors whose lengths follow it; given before
  // a block, kept until the next. The others ignore it.
  virtual void setTempo(double) noexcept {}
  // The host's longest block and whether it renders faster than real time, given before a
  // block and kept until the next; for processors that prepare work off the audio thread
  // (the convolution reverb sizes its partitions by the block, and loads in place offline).
  virtual void setBlockInfo(std::size_t /*maxBlockSize*/, bool /*offline*/) noexcept {}
};

// Deletes a processor unless it is empty or its own effect.
struct ProcessorDeleter {
  void operator()(Processor* p) const noexcept;
};
using ProcessorPtr = std::unique_ptr<Processor, ProcessorDeleter>;

class Effect : public Processor {
public:
  Effect() noexcept = default;
  // A copy has the settings and no processor; a move takes the processor along.
  Effect(const Effect& o) noexcept : wet(o.wet), dry(o.dry) {}
  Effect(Effect&& o) noexcept : wet(o.wet), dry(o.dry), m_processor(std::move(o.m_processor)) {}
  Effect& operator=(const Effect& o) noexcept {
    wet = o.wet;
    dry = o.dry;
    return *this;
  }
  Effect& operator=(Effect&& o) noexcept {
    wet = o.wet;
    dry = o.dry;
    if (this != &o) m_processor = std::move(o.m_processor);
    return *this;
  }
  ~Effect() override = default;

  virtual Effect& self() noexcept { return *this; }
  Effect* params() noexcept override { return &self(); }
  // Forwards to the installed processor; nothing without one, or when it is this effect.
  void process(float* const* src, float* const* dst, std::size_t offset, std::size_t frames, std::size_t step,
               std::uint8_t channels, const float* modA, const float* modB) noexcept override;
  std::uint8_t channels() const noexcept override;

  // A new processor for this effect at the sample rate, owned by the caller.
  virtual ProcessorPtr createProcessor(double sampleRate) = 0;

  // Installs a new processor, then destroys the one it replaces.
  void prepare(double sampleRate);
  void release() noexcept { m_processor.reset(); }
  Processor* processor() const noexcept { return m_processor.get(); }

  // The deletion rule every holder of a processor uses.
  static void destroy(Processor* p) noexcept { ProcessorDeleter()(p); }

  float wet = 1.0f;
  float dry = 1.0f;

private:
  ProcessorPtr m_processor;
};

inline void ProcessorDeleter::operator()(Processor* p) const noexcept {
  if (p == nullptr || static_cast<Processor*>(p->params()) == p) return;
  delete p;
}

// The processor of an effect E: reads its settings through the pointer.
template <typename E>
class ProcessorImpl : public Processor {
public:
  explicit ProcessorImpl(E& effect) noexcept : m_effect(&effect) {}
  Effect* params() noexcept override { return m_effect; }
  E& effect() const noexcept { return *m_effect; }

private:
  E* m_effect;
};

// An effect that is its own processor (N = 1): createProcessor hands back the effect itself.
// Effects built on it process in place of a separate processor; the base does nothing.
template <int N>
class SimpleEffect : public Effect {
public:
  ProcessorPtr createProcessor(double) override { return ProcessorPtr(this); }
  void process(float* const*, float* const*, std::size_t, std::size_t, std::size_t, std::uint8_t, const float*,
               const float*) noexcept override {}
  std::uint8_t channels() const noexcept override { return 1; }
};

} // namespace KVPlug::FX

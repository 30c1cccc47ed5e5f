#include <kvplug/audio/constants.h>
#include <kvplug/synth/interpolators.h>
#include <kvplug/synth/streamosc.h>

#include "streamkernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace KVPlug::Synth {

namespace {

using Handle = Wave::Streamer::Handle;
using Mode = Wave::SegmentBase::Mode;

constexpr std::uint32_t margins[7] = {0, 1, 2, 16, 32, 64, 128};

bool loops(Mode m) noexcept { return m == Mode::Forward || m == Mode::Backward || m == Mode::Bidirectional; }

struct StreamDeleter final : Oscillator::PlayState::_Deleter {
  void destroy(Oscillator::PlayState& state) const noexcept override {
    state.as<StreamOscillator::Buffer>().~Buffer();
  }
};
const StreamDeleter streamDeleter;

// The locals of one block's render, kept in the caller's frame while nothing needs waiting
// for, and moved into a coroutine only when the block must wait for streamed frames.
template <int Q>
class Render {
public:
  Render(StreamOscillator::Buffer& buffer, const DSPContext& context, float* const* outputs, int offset, int frames,
         int period, std::uint8_t channels, Oscillator::PlayState& state, short keyScale) noexcept
      : m_buffer(&buffer), m_state(&state), m_start(offset) {
    m_play.index = offset;
    m_play.end = offset + std::max(frames, 0);
    m_play.period = std::max(period, 1);
    m_play.runLeft = m_play.period;
    const Wave::DataInfo& info = *buffer.info;
    m_channels = int(std::min<std::uint32_t>({buffer.head->channels(), channels, info.channels, 2}));
    if (m_channels == 0) m_play.end = m_play.index;  // nothing to write to
    m_play.out[0] = m_channels > 0 ? outputs[0] : nullptr;
    m_play.out[1] = m_channels > 1 ? outputs[1] : nullptr;
    m_margin = margins[Q];
    m_play.value = state.inputValues[0];
    m_play.coeff = 1.0f - 1.0f / float(std::max(m_play.period / 4 - 1, 1));
    m_play.source = state.inputBuffers[0] ? state.inputBuffers[0] : &zeroInput;
    m_play.baseRatio = float(context.rateRatio) * (float(info.sampleRate) * (1.0f / float(kReferenceRate)));
    const int root = std::int8_t(info.rootKey);
    m_play.centsOffset = float(keyScale * root - (keyScale != 0 ? int(info.fineTune) : 0));
    m_play.position = state.position;
  }

  // Renders until the block is done (true) or a wait for streamed frames is pending or failed
  // (false; `wait` holds it).
  bool run(Wave::Streamer::Wait& wait) noexcept {
    const auto& h = m_buffer->handle();
    for (;;) {
      switch (m_stage) {
      case Stage::Start: {
        m_play.step();
        if (m_play.ratio > float(Handle::maxRequest(h) / 2)) {
          m_state->done = 1;
          return true;
        }
        m_stage = Stage::Head;
        [[fallthrough]];
      }
      case Stage::Head:
        renderHead();
        if (m_play.index >= m_play.end) return true;
        m_stage = Stage::Wait;
        [[fallthrough]];
      case Stage::Wait: {
        wait = Handle::wait(h, request());
        m_stage = Stage::Stream;
        if (!wait.available() || wait.failed()) return false;
        auto [ring, ended] = wait.get();
        deliver(ring, ended);
        break;
      }
      case Stage::Stream:
        if (streamPart()) return true;
        m_stage = Stage::Wait;
        break;
      }
    }
  }

  void deliver(Wave::StreamBuffer* ring, bool ended) noexcept {
    m_ring = ring;
    m_ended = ended;
    m_stage = Stage::Stream;
  }

  std::tuple<int, std::uint8_t> finish() noexcept {
    m_state->position = m_play.position;
    m_state->inputValues[0] = m_play.value;
    return {m_play.index - m_start, std::uint8_t(m_channels)};
  }

private:
  enum class Stage : std::uint8_t { Start, Head, Wait, Stream };

  // The frames per wait, beyond the ring's head: what the rest of the block plays at the
  // present rate, with the kernel's reach on both sides, always below what the ring can hold
  // beside the margin. A block never waits for frames it does not play: reading ahead is the
  // streamer's (readAhead). After a wait whose frames did not let the voice move, the most the
  // ring can give.
  std::uint32_t request() const noexcept {
    const auto& h = m_buffer->handle();
    const std::uint32_t limit = Handle::maxRequest(h);
    if (limit <= 1) return 0;
    if (m_stalled) return limit - 1;
    const double behind = std::max(m_play.position - double(Handle::head(h)), 0.0);
    const double need = behind + double(m_play.end - m_play.index) * std::fabs(double(m_play.ratio)) +
                        2.0 * double(m_margin) + 2.0;
    return need >= double(limit - 1) ? limit - 1 : std::max<std::uint32_t>(std::uint32_t(std::ceil(need)), 1u);
  }

  // The frames of the block from the source of kind K (0 head forwards, 1 reversed, 2 ring).
  template <int K, class S>
  void playAll(const S* s, double until) noexcept {
    detail::kernels().stream[Q][K](m_play, s, m_channels, until);
  }

  void renderHead() noexcept {
    const double v = m_buffer->headFrames;
    if (!(m_play.position < v)) return;
    const Wave::Data& head = *m_buffer->head;
    if (m_buffer->reverse) {
      const detail::HeadReverse s[2] = {{head.channel(0) + head.frames() - 1},
                                {head.channel(m_channels > 1 ? 1 : 0) + head.frames() - 1}};
      playAll<1>(s, v);
    } else {
      const detail::HeadForward s[2] = {{head.channel(0)}, {head.channel(m_channels > 1 ? 1 : 0)}};
      playAll<0>(s, v);
    }
  }

  // The ring's part of the block once a wait has delivered it: hand over from the head, move
  // the streamer's read head, play from the ring; true when the block is done.
  bool streamPart() noexcept {
    const auto& h = m_buffer->handle();
    if (!m_ring) return true;
    const std::uint32_t tail = Handle::tail(h);
    const std::uint32_t v = m_buffer->headFrames;
    if (v > 0) {
      if (tail < v - m_margin) {
        if (m_ended) m_state->done = 1;
        return m_ended;
      }
      if (Handle::head(h) < v - m_margin) Handle::setHead(h, v - m_margin);
    }
    const double limit = m_ended ? double(tail) : double(tail) - double(m_margin);
    const double before = m_play.position;
    const int indexBefore = m_play.index;
    const detail::RingSamples s[2] = {{m_ring->channel(0), m_ring->mask()},
                              {m_ring->channel(m_channels > 1 ? 1 : 0), m_ring->mask()}};
    playAll<2>(s, limit);
    if (m_ended && m_play.position >= double(tail)) {
      m_state->done = 1;
      return true;
    }
    const double back = std::trunc(m_play.position - double(m_margin));
    const std::uint32_t newHead = back <= 0 ? 0u : std::min(tail, std::uint32_t(std::min(back, 4294967295.0)));
    if (newHead > Handle::head(h)) {
      Handle::setHead(h, newHead);
      Handle::readAhead(h);
    }
    if (m_play.index >= m_play.end) return true;
    // A ring too small for the margin can deliver frames that let the voice go nowhere: ask
    // for all it can hold, and end the voice rather than spin when even that does not help.
    const bool moved = m_play.position != before || m_play.index != indexBefore;
    if (!moved) {
      if (m_stalled) {
        m_state->done = 1;
        return true;
      }
      m_stalled = true;
    } else {
      m_stalled = false;
    }
    return false;
  }

  StreamOscillator::Buffer* m_buffer;
  Oscillator::PlayState* m_state;
  int m_start;
  int m_channels = 0;
  std::uint32_t m_margin = 0;
  detail::StreamPlay m_play;
  // The ring, once a wait delivered it.
  Wave::StreamBuffer* m_ring = nullptr;
  bool m_ended = false;
  bool m_stalled = false;
  Stage m_stage = Stage::Start;
};

// The part of a block after a wait that had to suspend.
template <int Q>
Oscillator::AsyncRender resume(Render<Q> render, Wave::Streamer::Wait wait) {
  for (;;) {
    co_await wait.settled();
    if (wait.failed()) co_await KVLib::Async::failWith(wait.takeError());
    auto [ring, ended] = wait.get();
    render.deliver(ring, ended);
    if (render.run(wait)) co_return render.finish();
  }
}

} // namespace

std::uint32_t StreamOscillator::margin(std::uint8_t quality) noexcept { return margins[std::min<std::uint8_t>(quality, 6)]; }

bool StreamOscillator::holdsStream(const PlayState& state) noexcept { return state.deleter == &streamDeleter; }

template <int Q>
Oscillator::AsyncRender StreamOscillator::TBuffer<Q>::render(const DSPContext& context, float* const* outputs,
                                                              int offset, int frames, int blockLength,
                                                              std::uint8_t channels, PlayState& state,
                                                              short keyScale) noexcept {
  Render<Q> r(*this, context, outputs, offset, frames, blockLength, channels, state, keyScale);
  Wave::Streamer::Wait wait;
  if (r.run(wait)) {
    const auto [n, c] = r.finish();
    return AsyncRender(n, c);
  }
  if (wait.failed()) {
    (void)r.finish();
    return KVLib::Async::makeFailedFuture<int, std::uint8_t>(wait.takeError());
  }
  // The waiting part's frame comes from the coroutine allocator; should there be none, the
  // call answers a failed future, which the voice hears of like any failure of the stream.
  return resume<Q>(std::move(r), std::move(wait));
}

template class StreamOscillator::TBuffer<0>;
template class StreamOscillator::TBuffer<1>;
template class StreamOscillator::TBuffer<2>;
template class StreamOscillator::TBuffer<3>;
template class StreamOscillator::TBuffer<4>;
template class StreamOscillator::TBuffer<5>;
template class StreamOscillator::TBuffer<6>;

bool StreamOscillator::init(const DSPContext&, PlayState& state, Trigger trigger) const noexcept {
  const bool wasActive = state.isActive();
  state.reset();
  startCommon(state, trigger);
  PlayDescription d = describe(state, trigger);
  if (!d.stream || !d.info || !d.data) {
    state.reset();
    return false;
  }

  const std::uint8_t q = std::min<std::uint8_t>(trigger.quality, 6);
  const std::int64_t m = margins[q];
  const std::int64_t n = d.data->frames();
  const std::int64_t rs = d.start, re = d.end;
  const bool reverse = trigger.reverse != 0;
  std::int64_t v = n <= m ? 0 : std::min(n - m, std::max<std::int64_t>(re - rs, 0));

  std::size_t loop = d.loop;
  if (loop < d.info->loops.size()) {
    const Wave::Segment& L = d.info->loop(loop);
    if (L.end > d.info->frames || (!reverse && L.end <= rs) || (reverse && L.start > re)) loop = PlayDescription().loop;
  }
  const Wave::Segment& L = d.info->loop(loop);

  // The stream begins m frames before the head's end, so the kernel finds its frames on both
  // sides where the voice switches from the head to the ring.
  std::int64_t c = reverse ? re - v + m : rs + v - m;
  if (loop < d.info->loops.size() && loops(L.mode)) {
    // A loop boundary inside the head: the streamer plays the loop, so the ring starts early.
    if (!reverse && L.end <= c) {
      c = std::min<std::int64_t>(rs, std::int64_t(L.end) - m);
      v = std::min(v, c - rs + m);
    } else if (reverse && L.start >= c) {
      c = std::min<std::int64_t>(re, std::int64_t(L.start) + m);
      v = std::min(v, re - c + m);
    }
  }
  // A head too short for the margin (or a loop ending within it) would leave the voice
  // silent: it plays all from the ring instead.
  if (rs < re && (c < rs || c > re)) {
    c = reverse ? re : rs;
    v = 0;
  }

  const std::uint32_t offset = trigger.startOffsetFrames(*d.info);
  Wave::Streamer::HandlePtr handle = m_streamer->open({std::uint32_t(rs), std::uint32_t(re)}, L, std::move(d.stream),
                                                      std::uint32_t(c), std::uint32_t(m), reverse ? -1 : 1);
  if (!handle) {
    state.reset();
    return false;
  }
  const auto headFrames = std::uint32_t(std::max<std::int64_t>(v, 0));
  const Wave::Range range{std::uint32_t(rs), std::uint32_t(re)};
  switch (q) {
  case 0: state.emplace<TBuffer<0>>(streamDeleter, std::move(handle), d.info, d.data, headFrames, range, reverse); break;
  case 1: state.emplace<TBuffer<1>>(streamDeleter, std::move(handle), d.info, d.data, headFrames, range, reverse); break;
  case 2: state.emplace<TBuffer<2>>(streamDeleter, std::move(handle), d.info, d.data, headFrames, range, reverse); break;
  case 3: state.emplace<TBuffer<3>>(streamDeleter, std::move(handle), d.info, d.data, headFrames, range, reverse); break;
  case 4: state.emplace<TBuffer<4>>(streamDeleter, std::move(handle), d.info, d.data, headFrames, range, reverse); break;
  case 5: state.emplace<TBuffer<5>>(streamDeleter, std::move(handle), d.info, d.data, headFrames, range, reverse); break;
  default: state.emplace<TBuffer<6>>(streamDeleter, std::move(handle), d.info, d.data, headFrames, range, reverse); break;
  }
  state.position = double(std::min<std::uint64_t>(offset, std::uint64_t(headFrames) * 4 / 3));
  return !wasActive;
}

double StreamOscillator::sourceRate(const DSPContext& context, const PlayState& state) const {
  return holdsStream(state) ? double(state.as<Buffer>().info->sampleRate) : context.sampleRate;
}

RenderResult StreamOscillator::render(const DSPContext&, float* const*, int, int, int, std::uint8_t, PlayState&,
                                      short) const noexcept {
  return {};
}

Oscillator::AsyncRender StreamOscillator::renderAsync(const DSPContext& context, float* const* outputs, int offset,
                                                      int frames, int blockLength, std::uint8_t channels,
                                                      PlayState& state, short keyScale) const noexcept {
  if (!state.isActive()) return AsyncRender(0, std::uint8_t(0));
  if (!holdsStream(state)) {
    const RenderResult r = renderUninitialized(outputs, offset, frames, channels);
    return AsyncRender(int(r.frames), r.channels);
  }
  return state.as<Buffer>().render(context, outputs, offset, frames, blockLength, channels, state, keyScale);
}

double StreamOscillator::position(const PlayState& state) const {
  if (!state.isActive() || !holdsStream(state)) return -1.0;
  const Buffer& b = state.as<Buffer>();
  const double p = state.position;
  // The head's frames are known here; the streamer maps the ring's.
  if (p < double(b.headFrames)) return b.reverse ? double(b.range.end) - std::trunc(p) : double(b.range.start) + std::trunc(p);
  return double(Wave::Streamer::Handle::sourcePosition(b.handle(), std::uint32_t(std::min(p, 4294967295.0))));
}

void StreamOscillator::selectLoop(PlayState& state, std::size_t loop) const {
  if (!state.isActive() || !holdsStream(state)) return;
  const Buffer& b = state.as<Buffer>();
  Wave::Streamer::Handle::setLoop(b.handle(), b.info->loop(loop));
}

PlayDescription SingleWaveStreamOscillator::describe(PlayState&, const Trigger&) const {
  PlayDescription d;
  d.data = m_head;
  d.loop = m_loop;
  d.start = m_range.start;
  d.end = m_range.end;
  d.info = m_info;
  // A wave held in memory has no stream: no play.
  if (m_source && m_source->isStreamable()) d.stream = m_source->stream();
  return d;
}

} // namespace KVPlug::Synth

#include <kvplug/audio/constants.h>
#include <kvplug/synth/interpolators.h>
#include <kvplug/synth/streamosc.h>

#include "kernelcore.h"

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

// The samples s(i) a kernel reads, i counted from the start of the play in its direction.
// taps() gives n samples from t0 on as one run in memory: in place where they lie so,
// else copied into `scratch` (samples before the play's start read as silence).
struct HeadForward {
  const float* p;
  float operator()(std::int64_t i) const noexcept { return p[i]; }
  const float* taps(std::int64_t t0, int n, float* scratch) const noexcept {
    if (t0 >= 0) return p + t0;
    for (int j = 0; j < n; ++j) scratch[j] = t0 + j < 0 ? 0.0f : p[t0 + j];
    return scratch;
  }
};
struct HeadReverse {
  const float* last;  // the head's last frame: s(0)
  float operator()(std::int64_t i) const noexcept { return last[-i]; }
  const float* taps(std::int64_t t0, int n, float* scratch) const noexcept {
    for (int j = 0; j < n; ++j) scratch[j] = t0 + j < 0 ? 0.0f : last[-(t0 + j)];
    return scratch;
  }
};
struct RingSamples {
  const float* p;
  std::uint32_t mask;
  float operator()(std::int64_t i) const noexcept { return p[std::uint32_t(i) & mask]; }
  const float* taps(std::int64_t t0, int n, float* scratch) const noexcept {
    const std::uint32_t at = std::uint32_t(t0) & mask;
    if (t0 >= 0 && std::uint64_t(at) + std::uint64_t(n) <= std::uint64_t(mask) + 1) return p + at;
    for (int j = 0; j < n; ++j) scratch[j] = t0 + j < 0 ? 0.0f : p[std::uint32_t(t0 + j) & mask];
    return scratch;
  }
};

template <int Q>
constexpr int sincWidth = Q == 3 ? 16 : Q == 4 ? 32 : Q == 5 ? 64 : 128;

// The value of each of CH channels at position x (>= 0); `ratio` stretches the sinc kernels.
template <int Q, int CH, class S>
inline void kernel(const S* s, double x, float ratio, float* out) noexcept {
  const std::int64_t i = std::int64_t(x);
  if constexpr (Q == 0) {
    for (int c = 0; c < CH; ++c) out[c] = s[c](i);
  } else if constexpr (Q == 1) {
    const float f = float(x - double(i));
    for (int c = 0; c < CH; ++c) out[c] = (1.0f - f) * s[c](i) + f * s[c](i + 1);
  } else if constexpr (Q == 2) {
    const float f = float(x - double(i));
    for (int c = 0; c < CH; ++c) {
      const float ym = s[c](i - 1), y0 = s[c](i), y1 = s[c](i + 1), y2 = s[c](i + 2);
      const float c1 = (y1 - ym) * 0.5f;
      const float c2 = ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
      const float c3 = (y2 - ym) * 0.5f + 1.5f * (y0 - y1);
      out[c] = ((c3 * f + c2) * f + c1) * f + y0;
    }
  } else {
    // Taps from i - (W - 1) to i + W - 1, those before the play's start left out (read as 0):
    // the weights and sums of the RAM kernels.
    using Core = detail::SincCore<sincWidth<Q>>;
    constexpr int W = sincWidth<Q>;
    const float ar = std::fabs(ratio);
    alignas(64) float w[Core::Taps];
    if (ar <= 1.0f) Core::unitCoefficients(Core::tables(), x - double(i), w);
    else Core::scaledCoefficients(Core::tables(), x - double(i), 1.0 / double(ar), w);
    const std::int64_t t0 = i - (W - 1);
    alignas(64) float scratch[Core::Taps];
    for (int c = 0; c < CH; ++c) out[c] = Core::dot(w, s[c].taps(t0, Core::Taps, scratch));
  }
}

// The locals of one block's render, kept in the caller's frame while nothing needs waiting
// for, and moved into a coroutine only when the block must wait for streamed frames.
template <int Q>
class Render {
public:
  Render(StreamOscillator::Buffer& buffer, const DSPContext& context, float* const* outputs, int offset, int frames,
         int period, std::uint8_t channels, Oscillator::PlayState& state, short keyScale) noexcept
      : m_buffer(&buffer), m_state(&state), m_start(offset), m_index(offset), m_end(offset + std::max(frames, 0)),
        m_period(std::max(period, 1)), m_runLeft(m_period) {
    const Wave::DataInfo& info = *buffer.info;
    m_channels = int(std::min<std::uint32_t>({buffer.head->channels(), channels, info.channels, 2}));
    if (m_channels == 0) m_end = m_index;  // nothing to write to
    m_out[0] = m_channels > 0 ? outputs[0] : nullptr;
    m_out[1] = m_channels > 1 ? outputs[1] : nullptr;
    m_margin = margins[Q];
    m_value = state.inputValues[0];
    m_coeff = 1.0f - 1.0f / float(std::max(m_period / 4 - 1, 1));
    m_source = state.inputBuffers[0] ? state.inputBuffers[0] : &zeroInput;
    m_baseRatio = float(context.rateRatio) * (float(info.sampleRate) * (1.0f / float(kReferenceRate)));
    const int root = std::int8_t(info.rootKey);
    m_centsOffset = float(keyScale * root - (keyScale != 0 ? int(info.fineTune) : 0));
    m_position = state.position;
  }

  // Renders until the block is done (true) or a wait for streamed frames is pending (false;
  // `wait` holds it). Throws what the wait throws.
  bool run(Wave::Streamer::Wait& wait) {
    const auto& h = m_buffer->handle();
    for (;;) {
      switch (m_stage) {
      case Stage::Start: {
        step();
        if (m_ratio > float(Handle::maxRequest(h) / 2)) {
          m_state->done = 1;
          return true;
        }
        m_stage = Stage::Head;
        [[fallthrough]];
      }
      case Stage::Head:
        renderHead();
        if (m_index >= m_end) return true;
        m_stage = Stage::Wait;
        [[fallthrough]];
      case Stage::Wait: {
        wait = Handle::wait(h, request());
        m_stage = Stage::Stream;
        if (!wait.available()) return false;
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
    m_state->position = m_position;
    m_state->inputValues[0] = m_value;
    return {m_index - m_start, std::uint8_t(m_channels)};
  }

private:
  enum class Stage : std::uint8_t { Start, Head, Wait, Stream };

  // One step of the pitch follower; the control value moves on every period frames.
  void step() noexcept {
    m_value = m_value * m_coeff + (1.0f - m_coeff) * *m_source;
    const float c = m_value - m_centsOffset;
    if (c != m_lastCents) {
      m_lastCents = c;
      m_ratio = std::pow(2.0f, c * (1.0f / 1200.0f)) * m_baseRatio;
    }
  }
  void nextFrame() noexcept {
    if (--m_runLeft == 0) {
      m_runLeft = m_period;
      if (m_source != &zeroInput) ++m_source;
    }
  }

  // The frames per wait: a quarter of the ring, at least 512, always below what the ring can
  // hold beside the margin. After a wait whose frames did not let the voice move, the most
  // the ring can give.
  std::uint32_t request() const noexcept {
    const auto& h = m_buffer->handle();
    const std::uint32_t limit = Handle::maxRequest(h);
    if (limit <= 1) return 0;
    if (m_stalled) return limit - 1;
    return std::min(limit - 1, std::max(Handle::capacity(h) / 4, 512u));
  }

  template <class S>
  void playOne(const S* s, double until) noexcept {
    float v[2];
    while (m_position < until && m_index < m_end) {
      step();
      kernel<Q, 1>(s, m_position, m_ratio, v);
      m_out[0][m_index] = v[0];
      ++m_index;
      m_position += double(m_ratio);
      nextFrame();
    }
  }

  template <class S>
  void playBoth(const S* s, double until) noexcept {
    float v[2];
    while (m_position < until && m_index < m_end) {
      step();
      kernel<Q, 2>(s, m_position, m_ratio, v);
      m_out[0][m_index] = v[0];
      m_out[1][m_index] = v[1];
      ++m_index;
      m_position += double(m_ratio);
      nextFrame();
    }
  }

  template <class S>
  void playAll(const S* s, double until) noexcept {
    if (m_channels > 1) playBoth(s, until);
    else if (m_channels == 1) playOne(s, until);
  }

  void renderHead() noexcept {
    const double v = m_buffer->headFrames;
    if (!(m_position < v)) return;
    const Wave::Data& head = *m_buffer->head;
    if (m_buffer->reverse) {
      const HeadReverse s[2] = {{head.channel(0) + head.frames() - 1},
                                {head.channel(m_channels > 1 ? 1 : 0) + head.frames() - 1}};
      playAll(s, v);
    } else {
      const HeadForward s[2] = {{head.channel(0)}, {head.channel(m_channels > 1 ? 1 : 0)}};
      playAll(s, v);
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
    const double before = m_position;
    const int indexBefore = m_index;
    const RingSamples s[2] = {{m_ring->channel(0), m_ring->mask()},
                              {m_ring->channel(m_channels > 1 ? 1 : 0), m_ring->mask()}};
    playAll(s, limit);
    if (m_ended && m_position >= double(tail)) {
      m_state->done = 1;
      return true;
    }
    const double back = std::trunc(m_position - double(m_margin));
    const std::uint32_t newHead = back <= 0 ? 0u : std::min(tail, std::uint32_t(std::min(back, 4294967295.0)));
    if (newHead > Handle::head(h)) Handle::setHead(h, newHead);
    if (m_index >= m_end) return true;
    // A ring too small for the margin can deliver frames that let the voice go nowhere: ask
    // for all it can hold, and end the voice rather than spin when even that does not help.
    const bool moved = m_position != before || m_index != indexBefore;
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
  float* m_out[2];
  int m_start, m_index, m_end;
  int m_period, m_runLeft;
  int m_channels = 0;
  std::uint32_t m_margin = 0;
  double m_position = 0;
  // The pitch follower.
  float m_value = 0, m_coeff = 0;
  const float* m_source = &zeroInput;
  float m_baseRatio = 1, m_centsOffset = 0;
  float m_lastCents = 0x1p-126f;  // the smallest normal float: nothing computed yet
  float m_ratio = 1;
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
    auto [ring, ended] = co_await std::move(wait);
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
  try {
    if (r.run(wait)) {
      const auto [n, c] = r.finish();
      return AsyncRender(n, c);
    }
  } catch (...) {
    (void)r.finish();
    return KVLib::Async::makeFailedFuture<int, std::uint8_t>(std::current_exception());
  }
  // The waiting part's frame comes from the coroutine allocator; should that fail, the voice
  // hears of it through its future, like any failure of the stream.
  try {
    return resume<Q>(std::move(r), std::move(wait));
  } catch (...) {
    return KVLib::Async::makeFailedFuture<int, std::uint8_t>(std::current_exception());
  }
}

template class StreamOscillator::TBuffer<0>;
template class StreamOscillator::TBuffer<1>;
template class StreamOscillator::TBuffer<2>;
template class StreamOscillator::TBuffer<3>;
template class StreamOscillator::TBuffer<4>;
template class StreamOscillator::TBuffer<5>;
template class StreamOscillator::TBuffer<6>;

bool StreamOscillator::init(const DSPContext&, PlayState& state, Trigger trigger) const {
  const bool wasActive = state.isActive();
  state.reset();
  startCommon(state, trigger);
  PlayDescription d;
  std::uint32_t offset = 0;
  try {
    d = describe(state, trigger);
    if (d.stream && d.info && d.data) offset = trigger.startOffsetFrames(*d.info);
  } catch (...) {
    state.reset();
    throw;
  }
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

  Wave::Streamer::HandlePtr handle;
  try {
    handle = m_streamer->open({std::uint32_t(rs), std::uint32_t(re)}, L, std::move(d.stream), std::uint32_t(c),
                              std::uint32_t(m), reverse ? -1 : 1);
  } catch (...) {
    state.reset();
    throw;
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
  if (m_source) d.stream = m_source->stream();
  return d;
}

} // namespace KVPlug::Synth

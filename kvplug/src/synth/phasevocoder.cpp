// The phase-vocoder oscillator: per-voice states of the five configurations, the render loop
// shared by the synchronous and the asynchronous render, and the pools they draw from.
#include <kvplug/synth/phasevocoder.h>

#include "pendingrender.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <typeinfo>

namespace KVPlug::Synth {

PVScratch& pvScratch() noexcept {
  thread_local PVScratch scratch;
  return scratch;
}

namespace detail {
BlockPool& renderFramePool() noexcept {
  static BlockPool pool(1024);
  return pool;
}
} // namespace detail

namespace {

using AsyncRender = Oscillator::AsyncRender;
using Smooth = buffer_smooth<float>;
using Pitch = BufferPitch<Smooth>;
using StretchPitch = StretchBufferPitch<Smooth>;

// The render of one block on a vocoder state; the frame of a suspended render holds a copy.
template <class Impl, class P, class W>
struct Loop {
  Impl* st;
  const DSPContext* ctx;
  const Oscillator* wrapped;
  int frames;
  int controlPeriod;
  std::uint8_t channels;
  Oscillator::PlayState* ps;
  P pitch;
  W writer;
  int produced = 0;
  int requested = 0;

  static constexpr int N = Impl::Size;

  // True once the block is complete; false with *wait holding the wrapped render's pending future.
  bool run(AsyncRender* wait) {
    for (;;) {
      channels = std::min<std::uint8_t>(std::min<std::uint8_t>(channels, st->channels), 2);
      if (st->inputFill != 0 || st->sourceEnded) {
        if (st->process(ctx->sampleRate, frames, controlPeriod, produced, channels, st->sourceEnded, pitch, writer))
          return true;
        if (st->sourceEnded) return true;  // nothing more will come
      }
      requested = 2 * N - st->inputFill;
      Oscillator::PlayState& inner = st->inner();
      if (wait) {
        AsyncRender f = wrapped->renderAsync(*ctx, st->inputChannels, st->inputFill, requested, requested, channels,
                                             inner, 0);
        if (!f.available()) {
          *wait = std::move(f);
          return false;
        }
        const auto [n, c] = f.get();
        apply(n, c);
      } else {
        const RenderResult r = wrapped->render(*ctx, st->inputChannels, st->inputFill, requested, requested, channels,
                                               inner, 0);
        apply(r.frames, r.channels);
      }
    }
  }

  void apply(int n, std::uint8_t c) noexcept {
    if (n > 0) st->inputFill += std::min(n, requested);
    else st->endSource();
    st->channels = std::min<std::uint8_t>(c, 2);
  }

  RenderResult finish() noexcept {
    if (st->drained()) ps->done = 1;
    writeBack();
    st->pending = nullptr;
    return {channels, produced};
  }
  void fail() noexcept {
    writeBack();
    st->pending = nullptr;
  }
  void writeBack() noexcept {
    if (pitch.writeBack) *pitch.writeBack = pitch.value;
  }
  detail::PendingBase*& pendingSlot() noexcept { return st->pending; }
};

template <int N, int O, int C>
class PVStateImpl final : public PhaseVocoderOscillator::PVState, public pv_buffers<N, O, C> {
public:
  using Base = pv_buffers<N, O, C>;
  using Base::Hop;
  using Base::input;

  explicit PVStateImpl(float* block) noexcept {
    this->attach(block);
    inputChannels[0] = input;
    inputChannels[1] = input + 2 * N;
  }
  ~PVStateImpl() override {
    // The render still waiting for the wrapped oscillator lets go before the buffers go.
    if (pending) pending->orphan();
    PhaseVocoderOscillator::bufferPool().release(input);
  }

  AsyncRender renderAsync(const DSPContext& context, const Oscillator& wrapped, float* const* outputs, int offset,
                          int frames, int blockLength, std::uint8_t channels, Oscillator::PlayState& state,
                          short keyScale, const RootInfo& root, PhaseVocoderOscillator::Mode mode,
                          float waveTempo) override {
    if (pending)
      return KVLib::Async::makeFailedFuture<int, std::uint8_t>(
          std::make_exception_ptr(std::logic_error("Render already in progress")));
    AsyncRender out;
    render0<true>(context, wrapped, outputs, offset, frames, blockLength, channels, state, keyScale, root, mode,
                  waveTempo, &out);
    return out;
  }
  RenderResult render(const DSPContext& context, const Oscillator& wrapped, float* const* outputs, int offset,
                      int frames, int blockLength, std::uint8_t channels, Oscillator::PlayState& state, short keyScale,
                      const RootInfo& root, PhaseVocoderOscillator::Mode mode, float waveTempo) override {
    if (pending) throw std::logic_error("Render already in progress");
    return render0<false>(context, wrapped, outputs, offset, frames, blockLength, channels, state, keyScale, root,
                          mode, waveTempo, nullptr);
  }
  void describe(int& n, int& hop, int& fill, int& ready) const noexcept override {
    n = N;
    hop = Hop;
    fill = this->inputFill;
    ready = this->outputReady;
  }

  float* inputChannels[2];
  detail::PendingBase* pending = nullptr;

private:
  template <bool Async>
  RenderResult render0(const DSPContext& context, const Oscillator& wrapped, float* const* outputs, int offset,
                       int frames, int controlPeriod, std::uint8_t channels, Oscillator::PlayState& state,
                       short rootScale, const RootInfo& root, PhaseVocoderOscillator::Mode mode, float waveTempo,
                       AsyncRender* out) {
    if (controlPeriod < 1) controlPeriod = 1;
    if (frames < 0) frames = 0;
    int n = std::max(controlPeriod / O, 1);
    n = std::max((n >> 2) - 1, 1);
    Smooth smooth;
    smooth.value = state.inputValues[0];
    smooth.coeff = 1 - 1.0f / float(n);
    smooth.writeBack = &state.inputValues[0];
    if (const float* src = state.inputBuffers[0]) {
      smooth.source = src;
      // The caller supplies one value per control period of this block.
      smooth.last = src + std::max((frames + controlPeriod - 1) / controlPeriod - 1, 0);
    }
    float baseRatio = float(context.sampleRate) * (1.0f / 44100.0f) * float(context.rateRatio);
    // The product is 1 up to rounding, and one ulp below 1 would move every bin down by one
    // (at 32 kHz, for instance).
    if (std::fabs(baseRatio - 1.0f) < 1e-6f) baseRatio = 1.0f;
    const auto note = float(std::int8_t(root.key));
    float centsOffset = float(rootScale) * note - (rootScale != 0 ? float(root.fine) : 0.0f);

    float r = 0;
    const bool stretch = mode == PhaseVocoderOscillator::Mode::TempoSync && waveTempo != 0 &&
                         (r = float(context.tempo / double(waveTempo)), std::isfinite(r) && r > 0);
    if (stretch) {
      StretchPitch p;
      static_cast<Smooth&>(p) = smooth;
      p.baseRatio = baseRatio;
      p.centsOffset = centsOffset - std::log2(1 / r) * 1200;
      p.controlStretch = r;
      auto w = this->make_timestrech_func(outputs, offset, state.position, r);
      return go<Async>(Loop<PVStateImpl, StretchPitch, decltype(w)>{this, &context, &wrapped, frames, controlPeriod,
                                                                     channels, &state, p, w},
                       out);
    }
    Pitch p;
    static_cast<Smooth&>(p) = smooth;
    p.baseRatio = baseRatio;
    p.centsOffset = centsOffset;
    typename Base::CopyOutWriter w{outputs, offset};
    return go<Async>(Loop<PVStateImpl, Pitch, decltype(w)>{this, &context, &wrapped, frames, controlPeriod, channels,
                                                           &state, p, w},
                     out);
  }

  template <bool Async, class L>
  RenderResult go(L&& loop, AsyncRender* out) {
    if constexpr (!Async) {
      try {
        loop.run(nullptr);
      } catch (...) {
        loop.fail();
        throw;
      }
      return loop.finish();
    } else {
      AsyncRender wait;
      try {
        if (loop.run(&wait)) {
          const RenderResult r = loop.finish();
          *out = AsyncRender(int(r.frames), r.channels);
          return r;
        }
      } catch (...) {
        loop.fail();
        *out = KVLib::Async::makeFailedFuture<int, std::uint8_t>(std::current_exception());
        return {};
      }
      *out = detail::Pending<std::decay_t<L>>::start(std::move(loop), std::move(wait));
      return {};
    }
  }
};

PhaseVocoderOscillator::PVState* stateOf(Oscillator::PlayState& state) {
  if (state.deleter == &AbstractWrapperOscillator::wrapperDeleter())
    if (auto* pv = dynamic_cast<PhaseVocoderOscillator::PVState*>(&state.as<AbstractWrapperOscillator::WrapperState>()))
      return pv;
  throw std::runtime_error("State not initialized");
}

template <class Impl>
void build(Oscillator::PlayState& state) {
  void* block = PhaseVocoderOscillator::bufferPool().acquire();
  try {
    state.emplace<Impl>(AbstractWrapperOscillator::wrapperDeleter(), static_cast<float*>(block));
  } catch (...) {
    PhaseVocoderOscillator::bufferPool().release(block);
    throw;
  }
}

} // namespace

PhaseVocoderOscillator::PhaseVocoderOscillator(Oscillator& wrapped, const RootInfo& root, Mode mode, float waveTempo)
    : AbstractWrapperOscillator(wrapped), m_root(root), m_waveTempo(waveTempo), m_mode(mode) {
  reserveVoices(16);
  detail::renderFramePool().reserve(64);
}

BlockPool& PhaseVocoderOscillator::bufferPool() noexcept {
  static BlockPool pool(pv_buffers<2048, 4, 2>::BufferFloats * sizeof(float));
  return pool;
}

void PhaseVocoderOscillator::reserveVoices(std::size_t voices) { bufferPool().reserve(voices); }

bool PhaseVocoderOscillator::init(const DSPContext& context, PlayState& state, Trigger trigger) const {
  state.reset();
  switch (std::min<std::uint8_t>(trigger.quality, 4)) {
  case 0: build<PVStateImpl<1024, 4, 1>>(state); break;
  case 1: build<PVStateImpl<2048, 4, 2>>(state); break;
  case 2: build<PVStateImpl<2048, 8, 2>>(state); break;
  case 3: build<PVStateImpl<2048, 16, 3>>(state); break;
  default: build<PVStateImpl<2048, 32, 4>>(state); break;
  }
  state.position = 0.0;
  try {
    return AbstractWrapperOscillator::init(context, state, trigger);
  } catch (...) {
    state.reset();
    throw;
  }
}

RenderResult PhaseVocoderOscillator::render(const DSPContext& context, float* const* outputs, int offset, int frames,
                                            int blockLength, std::uint8_t channels, PlayState& state,
                                            short keyScale) const {
  if (!state.isActive()) return {};
  return stateOf(state)->render(context, wrapped(), outputs, offset, frames, blockLength, channels, state, keyScale,
                                m_root, m_mode, m_waveTempo);
}

Oscillator::AsyncRender PhaseVocoderOscillator::renderAsync(const DSPContext& context, float* const* outputs,
                                                            int offset, int frames, int blockLength,
                                                            std::uint8_t channels, PlayState& state,
                                                            short keyScale) const {
  if (!state.isActive()) return AsyncRender(0, std::uint8_t(0));
  return stateOf(state)->renderAsync(context, wrapped(), outputs, offset, frames, blockLength, channels, state,
                                     keyScale, m_root, m_mode, m_waveTempo);
}

} // namespace KVPlug::Synth

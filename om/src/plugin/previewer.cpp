/*
 * Plays one wave, or a range or loop of it, beside the voices and adds it to bus 0. play() builds
 * an oscillator over a prepared buffer under the plug-in's mutex; render() then runs it for a
 * slice, pans and mixes the result. publish() copies the position and the end of the play into
 * atomics, and idle() acts on that end by calling stop(), which reports to the caller and lets go
 * of the wave. parallel_process() runs the preview together with the voices only while there is an
 * oscillator. The oscillator holds raw pointers into the wave and its buffer, so it has to go
 * before them.
 */
#include <om/model/mapping.h>
#include <om/plugin/ombrix.h>

#include <omengine/voicekernels.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

namespace OM {

// The finish callback is dropped here without being called, unlike in stop().
Ombrix::Previewer::~Previewer() {
  stopIdle();
  m_onFinished = nullptr;
  m_play.reset();
  m_oscillator.emplace<std::monostate>();
  m_data.reset();
  m_wave.reset();
}

void Ombrix::Previewer::play(KVLib::Ref<Wave> wave, std::function<void()> onFinished,
                             std::optional<KVPlug::Wave::Range> range, std::optional<std::size_t> loop,
                             std::optional<float> gainIn, std::optional<float> panIn) {
  // The member is emptied before the call, so a callback that itself starts or stops a preview
  // does not find itself there and run again.
  if (m_onFinished) std::exchange(m_onFinished, nullptr)();
  stopIdle();
  startIdle();
  if (!wave) throw std::invalid_argument("A preview needs a wave");

  const KVPlug::Wave::DataInfo& info = wave->info();
  // A segment that does not loop is a range to play once.
  if (!range && loop) {
    // A segment without a loop mode becomes the range and the loop index is dropped. A range given
    // by the caller skips this, and its loop index is passed on as it is.
    const KVPlug::Wave::Segment& segment = info.loop(*loop);
    if (segment.mode == KVPlug::Wave::SegmentBase::Mode::None) {
      range = segment.range();
      loop.reset();
    }
  }
  KVPlug::Wave::Range played = range ? *range : info.range();
  // The largest size_t stands for "no loop", as 0 is the index of the first loop.
  const std::size_t loopIndex = loop ? *loop : ~std::size_t(0);
  // The buffer is prepared before the mutex is taken, so the lock covers only the swap of the
  // finished parts.
  auto [mode, data] = Mapping::prepareBuffer(*wave, Mapping::Mode::Auto, range, false);
  // When streaming, the play starts where the prepared data starts, which takes the place of the
  // start asked for.
  if (mode == Mapping::Mode::DFD && data) played.start = data->range().start;

  // Declared outside the locked block, so the old buffer is let go after the mutex is released.
  KVLib::Ref<RangedWaveBuffer> previous;
  {
    std::lock_guard lock(m_plugin.mutex);
    m_wave = std::move(wave);
    gain = gainIn ? *gainIn : 1.0f;
    pan = panIn ? std::clamp(*panIn, -1.0f, 1.0f) : 0.0f;
    m_play.reset();
    m_oscillator.emplace<std::monostate>();
    previous = std::exchange(m_data, std::move(data));
    const KVPlug::Synth::Oscillator* osc = nullptr;
    if (!m_data || played.end <= played.start) {
      // Nothing to read (the none wave, an empty range): nothing plays.
    } else if (mode == Mapping::Mode::DFD) {
      osc = &m_oscillator.emplace<KVPlug::Synth::SingleWaveStreamOscillator>(
          m_plugin.streamer(), m_wave.get(), &m_wave->info(), played, m_data.get(), loopIndex);
    } else {
      osc = &m_oscillator.emplace<KVPlug::Synth::SingleWaveRamSampleOscillator>(&m_wave->info(), m_data.get(), played,
                                                                                loopIndex);
    }
    if (osc) {
      KVPlug::Synth::Oscillator::Trigger trigger;
      trigger.key = 63;
      trigger.velocity = 127;
      osc->init(m_plugin.context, m_play, trigger);
    } else {
      m_play.done = 1;  // ends at the next tick like a play that ran out
    }
    m_onFinished = std::move(onFinished);
    // Published under the same lock as the swap: an end flag left from the play before would make
    // idle() stop this one.
    publish();
  }
  previous.reset();  // no oscillator reads it any more
}

void Ombrix::Previewer::stop() {
  if (m_onFinished) std::exchange(m_onFinished, nullptr)();
  stopIdle();
  // Takes the wave out of the member, so this reference to it is dropped after the lock is
  // released.
  KVLib::Ref<Wave> released;
  {
    std::lock_guard lock(m_plugin.mutex);
    m_play.reset();
    m_oscillator.emplace<std::monostate>();
    released = std::move(m_wave);
    m_data.reset();
    publish();
  }
}

void Ombrix::Previewer::idle() {
  if (m_shownEnded.load(std::memory_order_relaxed)) stop();
}

void Ombrix::Previewer::publish() noexcept {
  const std::int64_t at = std::visit(
      [this](const auto& osc) -> std::int64_t {
        // osc is a const reference here, so its type must be decayed before it can equal
        // monostate. The branch must be constexpr, as monostate has no position().
        if constexpr (std::is_same_v<std::decay_t<decltype(osc)>, std::monostate>)
          return 0;
        else
          return std::int64_t(std::trunc(osc.position(m_play)));
      },
      m_oscillator);
  m_shownPosition.store(at, std::memory_order_relaxed);
  m_shownEnded.store(m_play.done != 0, std::memory_order_relaxed);
}

// Gives null as soon as the end is published, even while m_wave is still held until stop() runs.
KVLib::Ref<Wave> Ombrix::Previewer::wave() const {
  return m_shownEnded.load(std::memory_order_relaxed) ? KVLib::Ref<Wave>() : m_wave;
}

// Adds n frames from offset on to the bus, at the same index in source and bus. Panning scales the
// source buffers in place. It keeps the nearer side at full level and lowers the other linearly: a
// pan of 0.25 gives left 0.75 and right 1, a pan of -0.5 gives left 1 and right 0.5. A bus of one
// channel ignores the pan.
void Ombrix::Previewer::mix(float* const* source, int c, float* const* bus, int b, int offset, int n, float g,
                            float pan) noexcept {
  if (pan != 0.0f && b >= 2) {
    const float left = pan < 0 ? 1.0f : 1.0f - pan;
    const float right = pan > 0 ? 1.0f : 1.0f + pan;
    if (c == 2) {
      for (int i = offset; i < offset + n; ++i) {
        source[0][i] *= left;
        source[1][i] *= right;
      }
    } else if (c == 1) {
      for (int i = offset; i < offset + n; ++i) {
        // The right side is written first, since the next line scales the mono sample that both
        // sides are made from.
        source[1][i] = source[0][i] * right;
        source[0][i] *= left;
      }
    }
    c = b;
  }
  for (int i = offset; i < offset + n; ++i) {
    if (b == 1 && c == 1) {
      bus[0][i] += g * source[0][i];
    } else if (b == 2 && c == 1) {
      bus[0][i] += g * source[0][i];
      bus[1][i] += g * source[0][i];
    } else if (b == 1 && c == 2) {
      // The two sides are averaged: 0.8 and 0.4 add 0.6 times g.
      bus[0][i] += g * 0.5f * (source[0][i] + source[1][i]);
    } else if (b == 2 && c == 2) {
      bus[0][i] += g * source[0][i];
      bus[1][i] += g * source[1][i];
    }
  }
}

KVLib::Async::Future<> Ombrix::Previewer::render(int offset, int frames) {
  const KVPlug::ChannelBuffer<float>& work = m_plugin.processInfo.workBuffer;
  float* scratch[2] = {work.channel(0), work.channel(1)};
  const OMEngine::Plugin::Bus out = m_plugin.bus(0);
  const KVPlug::Synth::Oscillator* osc = nullptr;
  // Both alternatives are used through their common base; if neither is held, osc stays null and
  // nothing is rendered.
  if (auto* ram = std::get_if<1>(&m_oscillator)) osc = ram;
  if (auto* stream = std::get_if<2>(&m_oscillator)) osc = stream;
  if (!osc || out.channels == 0 || !scratch[0] || !scratch[1]) co_return;
  KVPlug::Synth::Oscillator::AsyncRender f = osc->renderAsync(
      m_plugin.context, scratch, offset, frames, std::int32_t(OMEngine::controlBlock), out.channels, m_play, 0);
  const auto [n, c] = co_await f;
  // n and c are what the oscillator reports it has rendered, so only those frames are mixed. The
  // lasting preview volume and the gain of this play multiply: 0.5 and 0.5 give 0.25.
  mix(scratch, c, out.buffers, out.channels, offset, n, volume * gain, pan);
  publish();
}

// ---- the plug-in's side ---------------------------------------------------------------------

void Ombrix::preview(KVLib::Ref<Wave> wave, std::function<void()> onFinished, std::optional<KVPlug::Wave::Range> range,
                     std::optional<std::size_t> loop, std::optional<float> gain, std::optional<float> pan) {
  m_previewer->play(std::move(wave), std::move(onFinished), range, loop, gain, pan);
}

void Ombrix::stopPreview() { m_previewer->stop(); }

std::int64_t Ombrix::previewPosition() const noexcept { return m_previewer->position(); }

KVLib::Ref<Wave> Ombrix::previewedWave() const { return m_previewer->wave(); }

// A reference, so a value written through it is used by the next render() and stays for later
// plays, while play() sets the gain anew.
float& Ombrix::previewVolume() noexcept { return m_previewer->volume; }

KVLib::Async::Future<> Ombrix::parallel_process(int offset, int frames) {
  if (!m_previewer->hasOscillator()) {
    // Nothing previews, as in most slices: the voices' own future, without a frame to wait on
    // it. What a render with nothing to play does stays: "Out 1" is asked for, which runs the
    // queued tails and marks the bus.
    KVLib::Async::Future<> voices = OMEngine::Plugin::parallel_process(offset, frames);
    (void)bus(0);
    return voices;
  }
  return previewAndVoices(offset, frames);
}

KVLib::Async::Future<> Ombrix::previewAndVoices(int offset, int frames) {
  KVLib::Async::Future<> voices = OMEngine::Plugin::parallel_process(offset, frames);
  KVLib::Async::Future<> preview;
  try {
    // An exception from the call itself becomes a failed future; leaving here would skip the wait
    // for the voices.
    preview = m_previewer->render(offset, frames);
  } catch (...) {
    preview = KVLib::Async::makeFailedFuture<>(std::current_exception());
  }
  std::exception_ptr voicesError, previewError;
  try {
    // A failure of the voices is kept for later, so that the preview is still awaited.
    co_await voices;
  } catch (...) {
    voicesError = std::current_exception();
  }
  try {
    co_await preview;
  } catch (...) {
    previewError = std::current_exception();
  }
  // Both are settled first; the preview's failure is the one reported.
  if (previewError) std::rethrow_exception(previewError);
  // Reached only when the preview did not fail.
  if (voicesError) std::rethrow_exception(voicesError);
}

} // namespace OM

// Helpers of the stretch and pitch-shift tests: a source oscillator that plays a signal held in
// vectors (optionally in short pieces, or only asynchronously with futures the test completes),
// and a driver that renders a wrapper oscillator block by block.
#pragma once

#include "synthtest.h"

#include <kvplug/synth/oscillator.h>

#include <kvlib/async/future.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <vector>

namespace StretchTest {

using KVPlug::Synth::Oscillator;
using KVPlug::Synth::RenderResult;
using KVPlug::Synth::StartOffsetValue;

class VectorOscillator final : public Oscillator {
public:
  explicit VectorOscillator(std::vector<std::vector<float>> signal) : signal(std::move(signal)) {}

  bool init(const KVPlug::DSPContext&, PlayState& state, Trigger trigger) const noexcept override {
    state.reset();
    startCommon(state, trigger);
    state.position = 0;
    return true;
  }
  StartOffsetValue startOffset(const Trigger&, const StartOffsetValue& o, const StartOffsetValue&) const override {
    return o;
  }
  RenderResult render(const KVPlug::DSPContext&, float* const* outputs, int offset, int frames, int, std::uint8_t channels,
                      PlayState& state, short) const noexcept override {
    if (!state.isActive()) return {};
    const auto length = signal.empty() ? std::size_t(0) : signal[0].size();
    const auto at = std::size_t(state.position);
    const int n = int(std::min<std::size_t>({std::size_t(std::max(frames, 0)), length - at, std::size_t(piece)}));
    const int ch = std::min<int>({channels, int(signal.size()), 2});
    for (int c = 0; c < ch; ++c) std::memcpy(outputs[c] + offset, signal[c].data() + at, std::size_t(n) * sizeof(float));
    state.position += n;
    if (n == 0) state.done = 1;
    ++calls;
    return {std::uint8_t(ch), n};
  }
  AsyncRender renderAsync(const KVPlug::DSPContext& context, float* const* outputs, int offset, int frames, int block,
                          std::uint8_t channels, PlayState& state, short scale) const noexcept override {
    const RenderResult r = render(context, outputs, offset, frames, block, channels, state, scale);
    if (!deferred) return AsyncRender(int(r.frames), r.channels);
    // A fixed ring, so that the source itself allocates nothing while renders are counted.
    const std::size_t at = (first + count++) % Ring;
    promises[at] = KVLib::Async::Promise<int, std::uint8_t>();
    results[at] = r;
    return promises[at].getFuture();
  }
  // Completes the oldest deferred render.
  void completeOne() const {
    auto p = std::move(promises[first]);
    const RenderResult r = results[first];
    first = (first + 1) % Ring;
    --count;
    p.setValue(int(r.frames), r.channels);
  }
  bool waiting() const { return count > 0; }
  // The producers of every deferred render go away.
  void dropAll() const {
    for (auto& p : promises) p = KVLib::Async::Promise<int, std::uint8_t>();
    count = 0;
  }

  std::vector<std::vector<float>> signal;
  int piece = 1 << 30;
  bool deferred = false;
  mutable int calls = 0;
  static constexpr std::size_t Ring = 8;
  mutable std::array<KVLib::Async::Promise<int, std::uint8_t>, Ring> promises;
  mutable std::array<RenderResult, Ring> results;
  mutable std::size_t first = 0, count = 0;
};

inline std::vector<float> sine(std::size_t n, double cyclesPerFrame, float amp = 0.5f, double phase = 0) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = float(amp * std::sin(2 * std::numbers::pi * cyclesPerFrame * double(i) + phase));
  return v;
}

inline Oscillator::Trigger trigger(int quality) {
  Oscillator::Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.quality = std::uint8_t(quality);
  return t;
}

// Renders the whole play in blocks (synchronously), channels concatenated per channel.
inline std::vector<std::vector<float>> renderAll(const Oscillator& osc, const KVPlug::DSPContext& ctx, Oscillator::PlayState& s,
                                                 int block = 512, int channels = 2, std::size_t limit = 1 << 22) {
  std::vector<std::vector<float>> out(channels);
  SynthTest::Outputs buf(channels, block);
  while (out[0].size() < limit) {
    const RenderResult r = osc.render(ctx, buf.data(), 0, block, 32, std::uint8_t(channels), s, 0);
    for (int c = 0; c < channels; ++c) out[c].insert(out[c].end(), buf[c].begin(), buf[c].begin() + r.frames);
    if (r.frames < block) break;
  }
  return out;
}

} // namespace StretchTest

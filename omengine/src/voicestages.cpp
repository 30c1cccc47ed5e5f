// The staged tail of a voice: filters, insert, amplitude, then sends, faders and pans into
// the bus, each over the whole slice in turn.
#include <omengine/voice.h>

#include <omengine/plugin.h>

#include "voiceconstants.h"

#include <algorithm>
#include <cmath>

namespace OMEngine {

using Modulation::Dest;
using KVPlug::Synth::Oscillator;
using namespace VoiceParts;

std::uint8_t Voice::filterStage(const Plugin& plugin, const SoundParameters& sp, const std::int32_t frames,
                                std::uint8_t channels, std::uint8_t oscChannels, const Work work) noexcept {
  // In parallel, or filter 1 into filter 2, each mixed with its input by the balance.
  const bool run1 = sp.filter1.type != KVPlug::Filters::Biquad::Type::Off;
  const bool run2 = sp.filter2.type != KVPlug::Filters::SvfLTP::Type::Off;
  if (!run1 && !run2) return channels;
  if (oscChannels == 0) channels = std::max<std::uint8_t>(channels, 1);
  const float* blocks = m_blocks.data() + m_base;
  const double sr = plugin.context.sampleRate;
  float* f1[2] = {m_scratch.data() + 4 * m_scratchStride, m_scratch.data() + 5 * m_scratchStride};
  float* f2[2] = {m_scratch.data() + 2 * m_scratchStride, m_scratch.data() + 3 * m_scratchStride};
  // The balance glides per sample towards each block's value, some 31 samples' time constant.
  constexpr float k = 1.0f - 1.0f / 31.0f;
  const float* targets = blocks + 17 * m_blockStride;
  // settleThen over each control block in turn, its settled rest as one run.
  const auto glide = [&](float from, auto&& each, auto&& rest) {
    float x = from;
    for (std::int32_t i0 = 0, b = 0; i0 < frames; i0 = blockEnd(b, frames), ++b) {
      const std::int32_t i1 = blockEnd(b, frames);
      x = settleThen(
          x, k, (1 - k) * targets[b], i1 - i0, [&](std::int32_t i, float v) { each(i0 + i, v); },
          [&](std::int32_t at, float v) { rest(i0 + at, i1, v); });
    }
    return x;
  };
  // Each filter over the rest of a begun block and the whole blocks after it.
  const auto filter1 = [&](float* const* out) {
    // The fused filter's key does not compare the fields this run moves: it is let go.
    letFilterKeyGo();
    byGrid(frames, [&](std::int32_t from, std::int32_t count, std::size_t k) {
      m_filter1.process(sr, work, out, std::size_t(from), std::size_t(count), controlBlock, channels,
                        blocks + 11 * m_blockStride + k, blocks + 12 * m_blockStride + k);
    });
  };
  const auto filter2 = [&](float* const* out) {
    byGrid(frames, [&](std::int32_t from, std::int32_t count, std::size_t k) {
      m_filter2.process(sr, work, out, std::size_t(from), std::size_t(count), controlBlock, channels,
                        blocks + 14 * m_blockStride + k, blocks + 15 * m_blockStride + k, blocks + 16 * m_blockStride + k);
    });
  };
  float bal = m_balance;
  if (sp.filterRouting == SoundParameters::FilterRoute::Parallel) {
    if (run1) filter1(f1);
    if (run2) filter2(f2);
    const auto mixFrom = [&](std::int32_t from, std::int32_t to, float b) {
      const float w2 = run1 && run2 ? (b + 1) * 0.5f : run2 ? 1.0f : 0.0f;
      for (std::uint8_t c = 0; c < channels; ++c) {
        float* x = work[c];
        const float* y1 = f1[c];
        const float* y2 = f2[c];
        for (std::int32_t i = from; i < to; ++i) x[i] = w2 * (run2 ? y2[i] : 0.0f) + (1 - w2) * (run1 ? y1[i] : 0.0f);
      }
    };
    bal = glide(
        bal, [&](std::int32_t i, float b) { mixFrom(i, i + 1, b); },
        [&](std::int32_t from, std::int32_t to, float b) { mixFrom(from, to, b); });
  } else {
    float bals[2] = {bal, bal};
    // The input kept at weight g, the filter's output at 1 - g.
    const auto blend = [&](std::int32_t from, std::int32_t to, float g, float* const* y) {
      for (std::uint8_t c = 0; c < channels; ++c) {
        float* x = work[c];
        const float* yc = y[c];
        for (std::int32_t i = from; i < to; ++i) x[i] = g * x[i] + (1 - g) * yc[i];
      }
    };
    // A balance held at 0 keeps none of the input: the filters run in place, no blend.
    if (balanceHeldWet(frames)) {
      if (run1) filter1(work);
      if (run2) filter2(work);
      return channels;
    }
    if (run1) {
      filter1(f1);
      bals[0] = glide(
          bal, [&](std::int32_t i, float b1) { blend(i, i + 1, std::clamp(b1, 0.0f, 1.0f), f1); },
          [&](std::int32_t from, std::int32_t to, float b1) { blend(from, to, std::clamp(b1, 0.0f, 1.0f), f1); });
    }
    if (run2) {
      filter2(f2);
      bals[1] = glide(
          bal, [&](std::int32_t i, float b2) { blend(i, i + 1, std::clamp(-b2, 0.0f, 1.0f), f2); },
          [&](std::int32_t from, std::int32_t to, float b2) { blend(from, to, std::clamp(-b2, 0.0f, 1.0f), f2); });
    }
    bal = run1 ? bals[0] : bals[1];
  }
  m_balance = bal;
  return channels;
}

bool Voice::balanceHeldWet(const std::int32_t frames) const noexcept {
  const float* targets = m_blocks.data() + m_base + 17 * m_blockStride;
  bool wet = m_balance == 0;
  for (std::int32_t i0 = 0, b = 0; wet && i0 < frames; i0 = blockEnd(b, frames), ++b) wet = targets[b] == 0;
  return wet;
}

std::uint8_t Voice::insertStage(const Plugin& plugin, const std::int32_t frames, std::uint8_t channels,
                                const Work work) noexcept {
  // The insert, widened to the channels its processor needs.
  if (!m_insert) return channels;
  const float* blocks = m_blocks.data() + m_base;
  const std::uint8_t need = std::min<std::uint8_t>(m_insert->channels(), 2);
  if (channels < need) {
    std::copy_n(work[0], frames, work[1]);
    channels = need;
  }
  // Tempo-following and block-sized processors read these before each block.
  m_insert->setTempo(plugin.context.tempo);
  m_insert->setBlockInfo(std::size_t(std::max(plugin.context.maxBlockSize, 1)), plugin.processInfo.offline);
  byGrid(frames, [&](std::int32_t from, std::int32_t count, std::size_t k) {
    m_insert->process(work, work, std::size_t(from), std::size_t(count), controlBlock, channels,
                      blocks + 6 * m_blockStride + k, blocks + 7 * m_blockStride + k);
  });
  return channels;
}

void Voice::amplitudeStage(const std::int32_t frames, const std::size_t nBlocks, const std::uint8_t channels,
                           const Work work) noexcept {
  // Amplitude envelope, end of release, fades.
  const float* ampBlocks = m_blocks.data() + ampSlot * m_blockStride + m_base;
  float outRamp = m_outRamp;
  for (std::size_t b = 0; b < nBlocks; ++b) {
    const std::int32_t i0 = b == 0 ? 0 : blockEnd(b - 1, frames), i1 = blockEnd(b, frames);
    // Each block's step is taken where the block starts; the rest of a block keeps it.
    const float step = b == 0 && m_continuing ? m_outStep : (ampBlocks[b] - outRamp) / 32.0f;
    m_outStep = step;
    if (step == 0.0f) {
      // A settled envelope: one step gives every sample's gain.
      outRamp += step;
      for (std::uint8_t c = 0; c < channels; ++c)
        for (std::int32_t i = i0; i < i1; ++i) work[c][i] *= outRamp;
      continue;
    }
    // The ramp's values first, then a plain product loop per channel.
    float ramp[controlBlock];
    outRamp = rampSteps(outRamp, step, ramp, i1 - i0);
    for (std::uint8_t c = 0; c < channels; ++c) {
      float* w = work[c] + i0;
      for (std::int32_t i = 0; i < i1 - i0; ++i) w[i] *= ramp[i];
    }
  }
  m_outRamp = outRamp;
  for (std::int32_t i = 0; i < frames && m_life.fadeOut > 0; ++i, --m_life.fadeOut) {
    const float f = float(m_life.fadeOut) * m_life.fadeRecip;
    for (std::uint8_t c = 0; c < channels; ++c) work[c][i] *= f;
  }
  if (!isActive() || m_life.fadeOut < 0) m_life.fadeOut = 0;
  for (std::int32_t i = 0; i < frames && m_life.fadeIn > 0; ++i, --m_life.fadeIn) {
    const float f = 1 - float(m_life.fadeIn) * m_life.fadeRecip;
    for (std::uint8_t c = 0; c < channels; ++c) work[c][i] *= f;
  }
}

bool Voice::groupSettled(const float base, const std::int32_t frames) const noexcept {
  // A smoother that no block's target moves scales every frame by its value.
  const float* groupMod = m_blocks.data() + m_base + 18 * m_blockStride;
  const std::size_t lastBlock = frames > 0 ? blockOf(frames - 1) : 0;
  bool settled = frames > 0;
  for (std::size_t b = 0; settled && b <= lastBlock; ++b) {
    const float c = 0.01f * (base + groupMod[b]);
    settled = 0.99f * m_groupVolume.current + c == m_groupVolume.current;
  }
  return settled;
}

bool Voice::fusedMixOut(const SoundParameters& sp, const ChannelStrip& strip, float* const* bus,
                        const std::uint8_t busChannels, const std::int32_t offset, const std::int32_t frames,
                        const std::uint8_t channels, const Work work, const float m, const float panValue,
                        const float* group) noexcept {
  // With the pan and the strip's fader and pan settled and no send after them, their products
  // run in one pass per channel into the bus, each sample multiplied in the order the stages
  // would multiply it; with `group`, the settled group fader's gain first.
  MixGains mg;
  if (!bus) return false;
  // No send after the pan and the strip's fader and pan.
  for (std::size_t k = 0; k < 3; ++k)
    if ((sp.sends[k].dest != -1 && !sp.sends[k].preFader) || (strip.sends[k].dest != -1 && !strip.sends[k].preFader))
      return false;
  if (!settledMix(strip, busChannels, m, panValue, mg)) return false;
  const float gl = mg.gl, gr = mg.gr, v = mg.v, sl = mg.sl, sr = mg.sr;
  const float* w0 = work[0];
  const float* w1 = channels > 1 ? work[1] : work[0];
  float* l = bus[0] + offset;
  float* r = bus[1] + offset;
  if (group) {
    const float g = *group;
    for (std::int32_t i = 0; i < frames; ++i) l[i] += w0[i] * g * gl * v * sl;
    for (std::int32_t i = 0; i < frames; ++i) r[i] += w1[i] * g * gr * v * sr;
  } else {
    for (std::int32_t i = 0; i < frames; ++i) l[i] += w0[i] * gl * v * sl;
    for (std::int32_t i = 0; i < frames; ++i) r[i] += w1[i] * gr * v * sr;
  }
  return true;
}

void Voice::mixOut(Plugin& plugin, const SoundParameters& sp, const std::int32_t offset, const std::int32_t frames,
                   std::uint8_t channels, const Work work) noexcept {
  // Sends, group and strip faders and pans, in signal order.
  const ChannelStrip& strip = *m_current.strip;
  const float* blocks = m_blocks.data() + m_base;
  const float m = strip.isMuted() ? 0.0f : 1.0f;
  // The smoothers below are in no word of the fused mix's key: it is let go here.
  m_fusedMemo.mixKey[0] = 0;
  const auto groupSends = [&](bool pre) {
    for (std::size_t k = 0; k < 3; ++k) {
      const auto& send = sp.sends[k];
      if (send.dest == -1 || send.preFader != pre) continue;
      const float* mod = blocks + (8 + k) * m_blockStride;
      const float level = m * send.level;
      float s = m_groupSend[k];
      addInto(plugin.bus(send.dest), work, channels, offset, frames, [&](std::int32_t i) {
        return s = 0.99f * s + 0.01f * (level + mod[blockOf(i)]);
      });
      m_groupSend[k] = s;
    }
  };
  const auto stripSends = [&](bool pre) {
    for (std::size_t k = 0; k < 3; ++k) {
      const auto& send = strip.sends[k];
      if (send.dest == -1 || send.preFader != pre) continue;
      const float level = m * send.level;
      float s = m_stripSend[k];
      addInto(plugin.bus(send.dest), work, channels, offset, frames,
              [&](std::int32_t) { return s = 0.99f * s + 0.01f * level; });
      m_stripSend[k] = s;
    }
  };
  groupSends(true);
  stripSends(true);
  // A settled pan over the rest of the slice, a channel at a time.
  const auto panFrom = [&](std::int32_t from, float p) {
    const float gl = clamp01(1 - p), gr = clamp01(1 + p);
    float* x0 = work[0];
    float* x1 = work[1];
    for (std::int32_t i = from; i < frames; ++i) x0[i] *= gl;
    for (std::int32_t i = from; i < frames; ++i) x1[i] *= gr;
  };
  const MixTarget target = mixTarget();
  const float panValue = target.pan;
  const Plugin::Bus bus = plugin.bus(target.bus);
  // The group fader: a settled one the fused pass can take on.
  const float groupBase = target.groupBase;
  const float* groupMod = blocks + 18 * m_blockStride;
  const std::size_t lastBlock = frames > 0 ? blockOf(frames - 1) : 0;
  const bool groupHeld = groupSettled(groupBase, frames);
  if (groupHeld && fusedMixOut(sp, strip, bus.buffers, bus.channels, offset, frames, channels, work, m, panValue,
                                  &m_groupVolume.current)) {
    m_groupVolume.target = groupBase + groupMod[lastBlock];
    return;
  }
  byGrid(frames, [&](std::int32_t from, std::int32_t count, std::size_t k) {
    const ChannelsAt at{work, std::size_t(from), channels};
    applyGain(m_groupVolume, groupMod + k, groupBase, at, at, std::size_t(count), Mix::Write);
  });
  if (!groupHeld &&
      fusedMixOut(sp, strip, bus.buffers, bus.channels, offset, frames, channels, work, m, panValue, nullptr))
    return;
  if (m_panModulated) {
    byGrid(frames, [&](std::int32_t from, std::int32_t count, std::size_t k) {
      applyPan(m_panSmoother, blocks + 19 * m_blockStride + k, panValue, {work, std::size_t(from), channels},
               {work, std::size_t(from), 2}, std::size_t(count));
    });
    channels = 2;
  } else if (m > 0 && (panValue != 0 || m_constPan != 0)) {
    if (channels == 1) std::copy_n(work[0], frames, work[1]);
    channels = 2;
    m_constPan = settleThen(
        m_constPan, 0.99f, 0.01f * panValue, frames,
        [&](std::int32_t i, float p) {
          work[0][i] *= clamp01(1 - p);
          work[1][i] *= clamp01(1 + p);
        },
        [&](std::int32_t from, float p) { panFrom(from, p); });
  }
  groupSends(false);
  {
    const float target = m * strip.volume;
    m_stripVolume = settleThen(
        m_stripVolume, 0.99f, 0.01f * target, frames,
        [&](std::int32_t i, float v) {
          for (std::uint8_t c = 0; c < channels; ++c) work[c][i] *= v;
        },
        [&](std::int32_t from, float v) {
          for (std::uint8_t c = 0; c < channels; ++c) {
            float* x = work[c];
            for (std::int32_t i = from; i < frames; ++i) x[i] *= v;
          }
        });
  }
  if (bus.channels >= 2 && m > 0) {
    if (channels == 1) std::copy_n(work[0], frames, work[1]);
    channels = 2;
    m_stripPan = settleThen(
        m_stripPan, 0.99f, 0.01f * strip.pan, frames,
        [&](std::int32_t i, float p) {
          work[0][i] *= clamp01(1 - p);
          work[1][i] *= clamp01(1 + p);
        },
        [&](std::int32_t from, float p) { panFrom(from, p); });
  }

  stripSends(false);
  addInto(bus, work, channels, offset, frames, [](std::int32_t) { return 1.0f; });
}

} // namespace OMEngine

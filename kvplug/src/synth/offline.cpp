// The offline pitch shift and time stretch of KVPlug::Wave::Processing. They live with the
// vocoder and SOLA cores they run (the wave layer declares them and knows nothing of synth).
#include <kvplug/synth/phasevocoder.h>
#include <kvplug/synth/sola.h>
#include <kvplug/wave/process.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace KVPlug::Wave {

namespace {

using Produced = Transform::Produced;

// A rate of zero or one marked as absent counts as 44100 Hz, so the cores get a usable rate.
double rateOf(const DataInfo& info) {
  return info.sampleRate == 0 || info.sampleRate == Info::NoSampleRate ? 44100.0 : double(info.sampleRate);
}

std::uint8_t checkedChannels(const DataInfo& info) {
  if (info.channels > 2) throw std::invalid_argument("Not a mono or stereo wave");
  return info.channels;
}

void writeFrames(Sink& sink, const float* const* src, int n, int ch) {
  DataView::Pointers p{std::size_t(ch)};
  // The view holds pointers to non-const samples, hence the cast.
  for (int c = 0; c < ch; ++c) p[c] = const_cast<float*>(src[c]);
  sink.write(DataView(std::move(p), std::uint32_t(n)), 0, std::uint32_t(n));
}

} // namespace

// Shifts the pitch of the selected frames and keeps the wave's length: as many frames are written
// for the range as it holds, and those around it pass through unchanged.
Processing::Result Processing::pitch_shift(int cents) const {
  using PV = Synth::pv_buffers<2048, 4, 2>;
  constexpr int N = PV::Size, Hop = PV::Hop;
  checkedChannels(*m_info);
  const std::uint32_t frames = m_info->frames;
  const std::uint32_t s = std::min(m_start, frames);
  // An end before the start gives an empty range rather than a wrapped length.
  const std::uint32_t e = std::max(s, std::min(m_end, frames));
  const std::uint32_t n = e - s;
  // The last frames need input beyond the range to fill the analysis window. Where the wave has N
  // - Hop more frames they are read as look-ahead; otherwise silence is fed at the end.
  const std::uint32_t e2 = frames - e >= std::uint32_t(N - Hop) ? e + std::uint32_t(N - Hop) : e;
  // 1200 cents give a ratio of 2, -1200 give 0.5.
  const float r = std::exp2(float(cents) * (1.0f / 1200.0f));
  const double rate = rateOf(*m_info);

  std::vector<float> storage(PV::BufferFloats);
  PV pv;
  pv.attach(storage.data());
  std::uint32_t position = 0, written = 0;

  const Transform::ViewFunction f = [&](const DataView& view, Sink& sink) -> Produced {
    const std::uint32_t b = position, a = view.frames();
    position += a;
    // Views outside the extended range are copied as they are. Position is counted from the views
    // already seen, so these must arrive in order.
    if (!(s < b + a && b < e2 && b + a <= e2)) {
      sink.write(view, 0, a);
      return a;
    }
    const bool last = b + a == e2;
    const int ch = std::min<int>(view.channels(), 2);
    std::uint32_t d = 0;
    for (;;) {
      if (written >= n) break;
      const std::uint32_t p = std::min<std::uint32_t>(std::uint32_t(2 * N - pv.inputFill), a - d);
      if (p > 0) {
        for (int c = 0; c < ch; ++c) std::memcpy(pv.inputOf(c) + pv.inputFill, view.channel(c) + d, p * sizeof(float));
        pv.inputFill += int(p);
      } else {
        if (d < a || !last) break;  // a full FIFO cannot happen: hops drain it below N
        // Silence after the range until every frame of it is written.
        for (int c = 0; c < ch; ++c) std::fill(pv.inputOf(c) + pv.inputFill, pv.inputOf(c) + 2 * N, 0.0f);
        // Fewer than N frames are queued here, so N - Hop more still fit in the 2 * N buffer.
        pv.inputFill += N - Hop;
      }
      pv.channels = std::uint8_t(ch);
      d += p;
      for (;;) {
        if (pv.inputFill >= N) {
          while (pv.outputReady <= 0) {
            for (int c = 0; c < ch; ++c) pv.spectral(c, rate, r, Synth::pvScratch());
            // A negative outputReady is start-up delay, whose hops are computed and dropped. From
            // -2 * Hop, two hops are discarded and the third is the first to be written.
            if (pv.outputReady < 0) pv.shift(ch);
            pv.readOffset += Hop;
            pv.outputReady += Hop;
            pv.inputFill -= Hop;
            if (pv.inputFill < N) break;
          }
        }
        if (pv.outputReady > 0) {
          const int q = int(std::min<std::uint32_t>(std::uint32_t(pv.outputReady), n - written));
          // The frames still to write are the last outputReady of the hop, so a full hop starts at
          // offset 0.
          const float* src[2] = {pv.outputOf(0) + Hop - pv.outputReady, pv.outputOf(1) + Hop - pv.outputReady};
          if (q > 0) writeFrames(sink, src, q, ch);
          pv.outputReady -= q;
          written += std::uint32_t(q);
          if (pv.outputReady == 0) pv.shift(ch);
        }
        if (pv.readOffset > 0) {
          // Unread input moves back to the front, since new frames are appended at inputFill. The
          // areas can overlap, hence memmove.
          for (int c = 0; c < ch; ++c)
            std::memmove(pv.inputOf(c), pv.inputOf(c) + pv.readOffset, std::size_t(pv.inputFill) * sizeof(float));
          pv.readOffset = 0;
        }
        if (written >= n || pv.inputFill < N) break;
      }
      if (d < a) continue;
      if (!last) break;
    }
    return a;
  };
  // The ranges overlap when e2 is past e: those frames serve as look-ahead, then are copied
  // unshifted. Position has reached e2 by then, so the last range passes straight through, and s +
  // n + (frames - e) adds up to the old length.
  return m_transform->transform(*m_info, f, {{0, s}, {s, e2}, {e, frames}});
}

// Changes the length of the selected frames to n / factor, rounded up: 1001 frames at factor 2
// become 501. Factors below 0.0001 are raised to that.
Processing::Result Processing::time_stretch(float factor) const {
  checkedChannels(*m_info);
  const float f = std::max(factor, 0.0001f);
  const std::uint32_t frames = m_info->frames;
  const std::uint32_t s = std::min(m_start, frames);
  const std::uint32_t e = std::max(s, std::min(m_end, frames));
  const std::uint32_t n = e - s;
  const float lengthF = std::ceil(float(n) / f);
  // The limit is the largest float below 2^32, so the conversion after it is defined. Written
  // negated, the test rejects NaN too.
  if (!(lengthF < 4294967040.0f)) throw std::out_of_range("Invalid offset/len");
  const auto m = std::uint32_t(lengthF);
  const double rate = rateOf(*m_info);

  const std::int32_t cap = Synth::solabuffers::capacityFor(rate, 4);
  std::vector<float> storage(Synth::solabuffers::blockFloats(cap));
  Synth::solabuffers sola(storage.data(), cap, 4);

  DataInfo info = *m_info;
  // Unsigned wrap-around cancels out when the range shrinks: 1000 + 200 - 400 is 800.
  info.frames = frames + m - n;
  info.end = info.end + m - n;

  std::uint32_t position = 0;
  int written = 0;
  const bool never = false;
  const int total = int(std::min<std::uint32_t>(m, 0x7FFFFFFFu));

  const Transform::ViewFunction fn = [&](const DataView& view, Sink& sink) -> Produced {
    const std::uint32_t b = position, a = view.frames();
    position += a;
    if (!(s < e && b >= s && b + a <= e)) {
      sink.write(view, 0, a);
      return a;
    }
    const int ch = std::min<int>(view.channels(), 2);
    const auto writer = [&](const float* const* src, int k, int, int wch) { writeFrames(sink, src, k, wch); };
    std::uint32_t d = 0;
    while (d < a && written < total) {
      const std::uint32_t p = std::min<std::uint32_t>(std::uint32_t(cap - sola.inputFill), a - d);
      // The channels lie one after another in the FIFO, cap floats apart.
      for (int c = 0; c < ch; ++c) std::memcpy(sola.input + c * cap + sola.inputFill, view.channel(c) + d, p * sizeof(float));
      if (p == 0) break;  // cannot happen: the FIFO holds the longest sequence at this rate
      sola.add(std::int32_t(p), std::uint8_t(ch));
      d += p;
      if (sola.process(rate, total, written, std::uint8_t(ch), never, f, writer)) break;
    }
    if (b + a == e) {
      // Silence after the range until exactly m frames are written.
      for (int guard = 0; written < total && guard < 1 << 20; ++guard) {
        const int before = written;
        sola.add(0, std::uint8_t(ch));
        sola.process(rate, total, written, std::uint8_t(ch), never, f, writer);
        // A pass may yield nothing while the FIFO is still filling; only with a full FIFO does
        // that mean no more will come.
        if (written == before && sola.inputFill == cap) break;
      }
    }
    return a;
  };
  // The new info describes the longer or shorter result, while the ranges still count source
  // frames.
  return m_transform->transform(info, fn, {{0, s}, {s, e}, {e, frames}});
}

} // namespace KVPlug::Wave

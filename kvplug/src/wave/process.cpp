// Offline edits of wave samples through a transform.
#include <kvplug/wave/process.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace KVPlug::Wave {

namespace {

// Edits a wave offline by handing the transform a list of source ranges and a function that
// changes the samples on their way to the sink. Most edits go through range_transform, which
// passes frames outside the chosen range unchanged; cut, trim and the channel conversions choose
// other ranges and a new description instead. The functions keep positions, filter memory and fade
// counters in locals captured by reference, so they depend on views arriving in order and are
// valid only during the call. Edits that need samples from elsewhere, such as reverse and
// crossfade, read them from the source through readInto.
constexpr std::uint32_t Piece = 1024;

using ViewFunction = Transform::ViewFunction;
using DataFunction = Transform::DataFunction;
using Produced = Transform::Produced;

// A view function for either kind: data functions run through the adapter of offline
// processing, made once so that its work buffer serves every view of one call.
ViewFunction asView(const Transform::Function& f) {
  // An empty data function becomes an empty view function, which run treats as a plain copy.
  if (const auto* d = std::get_if<DataFunction>(&f)) return *d ? Transform::processingAdapter(*d) : ViewFunction();
  return std::get<ViewFunction>(f);
}

Produced passThrough(const DataView& view, Sink& sink) {
  sink.write(view, 0, view.frames());
  return true;
}

Produced run(const ViewFunction& f, const DataView& view, Sink& sink) { return f ? f(view, sink) : passThrough(view, sink); }

// Frames from .. from + n of the source's samples into frames 0 .. n of `into`.
void readInto(const Source& source, Data& into, std::uint32_t from, std::uint32_t n) {
  // Counts the frames copied so far, since the source may deliver the range in several pieces. The
  // target must have room for n frames.
  std::uint32_t at = 0;
  source.process(
      [&](const Data& data, std::uint32_t offset, std::uint32_t frames) {
        // Source and target may differ in channel count; only the channels both have are copied.
        const std::size_t channels = std::min<std::size_t>(data.channels(), into.channels());
        for (std::size_t c = 0; c < channels; ++c)
          std::memcpy(into[c] + at, data.channel(c) + offset, std::size_t(frames) * sizeof(float));
        at += frames;
        return true;
      },
      from, n, 0);
  // Frames the source could not supply are silence.
  for (std::size_t c = 0; c < into.channels(); ++c) std::fill(into[c] + at, into[c] + std::max(at, n), 0.0f);
}

DataFunction scale(float gain) {
  // The gain is captured by value because the function outlives this call.
  return [gain](Data& work, std::uint32_t offset, std::uint32_t frames) -> Produced {
    for (std::size_t c = 0; c < work.channels(); ++c) {
      float* p = work[c] + offset;
      for (std::uint32_t i = 0; i < frames; ++i) p[i] *= gain;
    }
    return true;
  };
}

// The number of channels that may be indexed both in per-channel state sized by the wave and in
// the work buffer.
std::size_t channelsOf(const DataInfo& info, const Data& work) {
  return std::min<std::size_t>(info.channels, work.channels());
}

} // namespace

Processing::Processing(Transform& transform, std::optional<Range> range)
    : Processing(transform, transform.info(), range) {}

// Keeps the addresses of both arguments, so they must outlive this object. The range is stored as
// given; the edits clamp it where they need to.
Processing::Processing(Transform& transform, const DataInfo& info, std::optional<Range> range)
    : m_transform(&transform),
      m_info(&info),
      m_start(range ? range->start : 0),
      m_end(range ? range->end : info.frames) {}

// Applies the function to the chosen range and copies the rest, so the length stays the same. An
// empty function copies everything.
Processing::Result Processing::range_transform(Function function) const {
  const std::uint32_t frames = m_info->frames;
  // An end past the wave, or before the start, would repeat or invent frames.
  const std::uint32_t start = m_start;
  const std::uint32_t end = std::max(start, std::min(m_end, frames));
  // Three parts, so that no view straddles an edge of the range: the function below judges a whole
  // view by its first frame. With 1000 frames, a range of 200 to 5000 gives 0-200, 200-1000 and an
  // empty part.
  const std::vector<Range> ranges{{0, start}, {start, end}, {end, std::max(end, frames)}};
  std::uint32_t p = 0;
  ViewFunction apply = asView(function);
  ViewFunction f = [&](const DataView& view, Sink& sink) -> Produced {
    const std::uint32_t n = view.frames();
    Produced r = true;
    if (p < start || p >= end) passThrough(view, sink);
    else r = run(apply, view, sink);
    p += n;
    return r;
  };
  return m_transform->transform(*m_info, f, ranges);
}

// Applies a separate function to each range. Where ranges overlap the first in the list wins, and
// frames in none of them are copied.
Processing::Result Processing::range_transform(const std::vector<std::pair<Range, Function>>& pieces) const {
  const std::uint32_t frames = m_info->frames;
  // The wave cut at every range boundary: each part lies wholly inside or outside each range,
  // so ranges with gaps or overlaps still give every frame exactly once.
  std::vector<std::uint32_t> cuts{0, frames};
  // Ranges 10-30 and 20-50 in 100 frames give the cuts 0, 10, 20, 30, 50 and 100. A reversed range
  // adds cuts but matches no frame.
  for (const auto& [range, f] : pieces) {
    cuts.push_back(std::min(range.start, frames));
    cuts.push_back(std::min(std::max(range.start, range.end), frames));
  }
  std::sort(cuts.begin(), cuts.end());
  // Removing equal cuts avoids parts of zero length.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<Range> parts;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) parts.push_back({cuts[i], cuts[i + 1]});
  // A wave without frames leaves a single cut and no part; the transform still gets one empty
  // range.
  if (parts.empty()) parts.push_back({0, frames});

  std::vector<ViewFunction> functions;
  // Converted once and kept in the order of pieces, so that one index serves both lists.
  for (const auto& piece : pieces) functions.push_back(asView(piece.second));
  std::uint32_t p = 0;
  ViewFunction f = [&](const DataView& view, Sink& sink) -> Produced {
    Produced r = true;
    std::size_t i = 0;
    while (i < pieces.size() && !(pieces[i].first.start <= p && p < pieces[i].first.end)) ++i;
    if (i < pieces.size()) r = run(functions[i], view, sink);
    else passThrough(view, sink);
    p += view.frames();
    return r;
  };
  return m_transform->transform(*m_info, f, parts);
}

// An exact comparison: an end beyond the last frame does not count as covering. cut and trim use
// it to fall back to the range held by the wave's description.
bool Processing::coversWave() const noexcept { return m_start == 0 && m_end == m_info->frames; }

// Largest absolute sample over all channels, 0 for an empty or reversed range.
float Processing::peakOf(const Range& range) const {
  float peak = 0;
  const std::uint32_t end = std::max(range.start, range.end);
  m_transform->process(
      [&](const Data& data, std::uint32_t offset, std::uint32_t frames) {
        for (std::size_t c = 0; c < data.channels(); ++c) {
          const float* s = data.channel(c) + offset;
          // With this order of arguments std::max keeps the old peak when a sample is not a
          // number.
          for (std::uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(s[i]));
        }
        return true;
      },
      range.start, end - range.start, 0);
  return peak;
}

Processing::Result Processing::boost(float gain) const { return range_transform(scale(gain)); }

Processing::Result Processing::fade_in() const {
  const double n = double(m_end) - double(m_start);
  // Counts frames across calls; since it is captured by reference, copies of the function continue
  // the same count.
  std::uint64_t k = 0;
  const DataInfo& info = *m_info;
  return range_transform(DataFunction([&](Data& work, std::uint32_t offset, std::uint32_t frames) -> Produced {
    const std::size_t channels = channelsOf(info, work);
    for (std::uint32_t i = 0; i < frames; ++i, ++k) {
      // Starts at silence and stops one step short of full level: 4 frames get 0, 0.25, 0.5 and
      // 0.75.
      const auto g = static_cast<float>(double(k) / n);
      for (std::size_t c = 0; c < channels; ++c) work[c][offset + i] *= g;
    }
    return true;
  }));
}

Processing::Result Processing::fade_out() const {
  const double n = double(m_end) - double(m_start);
  std::uint64_t k = 0;
  const DataInfo& info = *m_info;
  return range_transform(DataFunction([&](Data& work, std::uint32_t offset, std::uint32_t frames) -> Produced {
    const std::size_t channels = channelsOf(info, work);
    for (std::uint32_t i = 0; i < frames; ++i, ++k) {
      // Mirrors fade_in but starts at full level: 4 frames get 1, 0.75, 0.5 and 0.25, so the last
      // one is not silent.
      const auto g = static_cast<float>(1 - double(k) / n);
      for (std::size_t c = 0; c < channels; ++c) work[c][offset + i] *= g;
    }
    return true;
  }));
}

// A first-order high-pass for each channel: the output is the change of the input plus r times the
// previous output, so a constant offset dies away. At 44100 r is about 0.9957.
Processing::Result Processing::dc_remove() const {
  const float r = 1 - 190.0f / static_cast<float>(m_info->sampleRate);
  std::vector<float> x1(m_info->channels, 0.0f), y1(m_info->channels, 0.0f);
  const DataInfo& info = *m_info;
  return range_transform(DataFunction([&](Data& work, std::uint32_t offset, std::uint32_t frames) -> Produced {
    const std::size_t channels = channelsOf(info, work);
    for (std::size_t c = 0; c < channels; ++c) {
      float* s = work[c] + offset;
      // The memory of each channel is loaded here and stored after the loop, so the filter runs on
      // across blocks. px must hold the raw input, because s[i] is overwritten.
      float px = x1[c], py = y1[c];
      for (std::uint32_t i = 0; i < frames; ++i) {
        const float x = s[i];
        const float y = r * py + (x - px);
        s[i] = y;
        px = x;
        py = y;
      }
      x1[c] = px;
      y1[c] = py;
    }
    return true;
  }));
}

Processing::Result Processing::reverse() const {
  const std::uint32_t start = m_start;
  // End of the part not yet written. It moves towards start as blocks are filled from the front.
  std::uint32_t tail = std::max(start, std::min(m_end, m_info->frames));
  Data scratch(Piece, std::max<std::uint8_t>(m_info->channels, 1));
  const DataInfo& info = *m_info;
  const Transform& source = *m_transform;
  return range_transform(DataFunction([&](Data& work, std::uint32_t offset, std::uint32_t frames) -> Produced {
    // Never reads before start. The scratch buffer holds Piece frames, so a block must not be
    // longer than that.
    const std::uint32_t m = std::min(tail - start, frames);
    // Read from the source, as the mirrored frames usually lie outside the current block. For a
    // range of 100 to 1100 and blocks of 600 and 400 frames, the reads are 500-1100 and then
    // 100-500.
    readInto(source, scratch, tail - m, m);
    const std::size_t channels = std::min(channelsOf(info, work), std::size_t(scratch.channels()));
    for (std::size_t c = 0; c < channels; ++c)
      for (std::uint32_t i = 0; i < m; ++i) work[c][offset + i] = scratch[c][m - 1 - i];
    tail -= m;
    return true;
  }));
}

Processing::Result Processing::swap_channels() const {
  // The check looks at the transform's own wave, not at the description given to the constructor.
  if (m_transform->info().channels != 2) throw std::invalid_argument("Not a stereo wave");
  return range_transform(DataFunction([](Data& work, std::uint32_t offset, std::uint32_t frames) -> Produced {
    if (work.channels() >= 2) std::swap_ranges(work[0] + offset, work[0] + offset + frames, work[1] + offset);
    return true;
  }));
}

// The result holds only the chosen range, with the single channel copied to both sides.
Processing::Result Processing::mono2stereo() const {
  if (m_transform->info().channels != 1) throw std::invalid_argument("Not a mono wave");
  const Range r{m_start, std::max(m_start, m_end)};
  DataInfo description = m_info->slice(r);
  description.channels = 2;
  Data scratch(Piece, 2);
  ViewFunction f = [&](const DataView& view, Sink& sink) -> Produced {
    // A view may be longer than the scratch buffer, so it is written in pieces of at most 1024
    // frames.
    for (std::uint32_t at = 0; at < view.frames(); at += Piece) {
      const std::uint32_t n = std::min(Piece, view.frames() - at);
      std::memcpy(scratch[0], view.channel(0) + at, std::size_t(n) * sizeof(float));
      std::memcpy(scratch[1], view.channel(0) + at, std::size_t(n) * sizeof(float));
      sink.write(DataView(scratch, 0, n), 0, n);
    }
    return true;
  };
  return m_transform->transform(description, f, std::vector<Range>{r});
}

// Like mono2stereo, returns only the chosen range. Each frame is the mean of both channels, so two
// samples within -1 to 1 stay there, while opposite ones cancel out.
Processing::Result Processing::stereo2mono() const {
  if (m_transform->info().channels != 2) throw std::invalid_argument("Not a stereo wave");
  const Range r{m_start, std::max(m_start, m_end)};
  DataInfo description = m_info->slice(r);
  description.channels = 1;
  Data scratch(Piece, 1);
  ViewFunction f = [&](const DataView& view, Sink& sink) -> Produced {
    for (std::uint32_t at = 0; at < view.frames(); at += Piece) {
      const std::uint32_t n = std::min(Piece, view.frames() - at);
      const float* l = view.channel(0) + at;
      const float* rr = view.channel(1) + at;
      for (std::uint32_t i = 0; i < n; ++i) scratch[0][i] = (l[i] + rr[i]) * 0.5f;
      sink.write(DataView(scratch, 0, n), 0, n);
    }
    return true;
  };
  return m_transform->transform(description, f, std::vector<Range>{r});
}

Processing::Result Processing::normalize() const {
  const float peak = peakOf({m_start, std::min(std::max(m_start, m_end), m_info->frames)});
  // One gain for all channels keeps their balance: a peak of 0.25 gives 4. Silence keeps a gain of
  // 1 instead of dividing by zero.
  const float gain = peak != 0 && peak == peak ? 1 / peak : 1;
  return range_transform(scale(gain));
}

Processing::Result Processing::normalize_ranges(const std::vector<Range>& ranges) const {
  std::vector<std::pair<Range, Function>> pieces;
  for (const Range& r : ranges) {
    // Ranges that do not touch the chosen range are left out, but one that overlaps it is
    // normalized over its whole length.
    if (!(r.end > m_start && r.start < m_end)) continue;
    // Measured on the source, so the gain of one range does not affect the peak of another that
    // overlaps it.
    const float peak = peakOf({std::min(r.start, m_info->frames), std::min(r.end, m_info->frames)});
    pieces.emplace_back(r, scale(peak != 0 && peak == peak ? 1 / peak : 1));
  }
  return range_transform(pieces);
}

Processing::Result Processing::cut() const {
  const std::uint32_t frames = m_info->frames;
  Range r{m_start, m_end};
  if (coversWave()) r = m_info->range();
  r = r.clampTo({0, frames});
  if (r.start == 0 && r.end == frames) throw std::invalid_argument("Cannot cut whole wave");
  // The frames on either side are joined: cutting 200 to 500 out of 1000 keeps 0-200 and 500-1000,
  // 700 frames in all.
  return m_transform->transform(m_info->cut(r), ViewFunction(), std::vector<Range>{{0, r.start}, {r.end, frames}});
}

Processing::Result Processing::trim() const {
  const std::uint32_t frames = m_info->frames;
  Range r{m_start, m_end};
  if (coversWave()) r = m_info->range();
  r = r.clampTo({0, frames});
  // The opposite of cut: the clamped range is the only one passed on, and the description is
  // sliced to match.
  return m_transform->transform(m_info->slice(r), ViewFunction(), std::vector<Range>{r});
}

// Smooths a loop from start to end, using its own bounds rather than the range of this object. The
// fade must fit inside the loop, and length may not exceed start because that many frames before
// the loop are read.
Processing::Result Processing::crossfade(std::uint32_t start, std::uint32_t end, std::uint32_t length) const {
  const std::uint32_t frames = m_info->frames;
  if (!(start < end && end < frames && length <= end - start && length <= start))
    throw std::out_of_range("Invalid cross fade bounds");
  const Range a{end - length, end};
  // With start 4000, end 8000, length 3000 and 10000 frames, the first fade covers 5000-8000 and
  // the second 8000 + 2 * 2000 / 3 = 9333 at its end.
  const Range b{end, end + 2 * std::min(length, frames - end) / 3};
  Data scratch(Piece, std::max<std::uint8_t>(m_info->channels, 1));
  std::uint32_t p = 0;
  // Each fade has its own counter, which runs on when the range arrives in several blocks.
  std::uint32_t k1 = 0, k2 = 0;
  const DataInfo& info = *m_info;
  const Transform& source = *m_transform;
  const float len = static_cast<float>(length);
  DataFunction f = [&](Data& work, std::uint32_t offset, std::uint32_t n) -> Produced {
    const std::size_t channels = std::min(channelsOf(info, work), std::size_t(scratch.channels()));
    if (p >= a.start && p < a.end) {
      // Towards the frames before the loop start, so the jump from the end back to the start
      // continues what was playing.
      readInto(source, scratch, start - length + (p - a.start), n);
      for (std::uint32_t i = 0; i < n; ++i, ++k1) {
        // Rises from 0 to just below 1, so the last frame of the loop is almost wholly the one
        // before start. A length of 0 leaves both fades empty, and this division is not reached.
        const float w = float(k1) / len;
        for (std::size_t c = 0; c < channels; ++c)
          work[c][offset + i] = (1 - w) * work[c][offset + i] + w * scratch[c][i];
      }
    } else if (p >= b.start && p < b.end) {
      // Leaving the loop begins as the loop start would go on.
      readInto(source, scratch, start + (p - b.start), n);
      for (std::uint32_t i = 0; i < n; ++i, ++k2) {
        // Here the weights are swapped: the first frame after the loop is wholly the one at start,
        // and the original sound then gains weight.
        const float w = float(k2) / len;
        for (std::size_t c = 0; c < channels; ++c)
          work[c][offset + i] = w * work[c][offset + i] + (1 - w) * scratch[c][i];
      }
    }
    p += n;
    return true;
  };
  // The five ranges follow each other without gaps, so p equals the source position and no view
  // crosses the edge of a fade.
  return m_transform->transform(info, asView(f), std::vector<Range>{{0, a.start}, a, b, {b.end, frames}});
}

} // namespace KVPlug::Wave

// Offline questions about one range of a wave: levels, where the sound begins and ends, quiet
// frames, zero crossings and sounding stretches; onsets, tempo, beats and slices
// (<kvplug/wave/onsets.h>); the root pitch (<kvplug/wave/pitch.h>).
//
// Every position is an absolute frame of the wave. Nothing is read ahead or kept: each
// operation reads the source anew on the calling thread, in blocks of at most 8192 frames.
#pragma once

#include <kvplug/wave/pitch.h>
#include <kvplug/wave/source.h>
#include <kvplug/wave/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace KVPlug::Wave {

class Analysis {
public:
  // Settings of onset picking; the slicer's settings begin with these four fields.
  struct OnsetParams {
    std::int32_t max_frequency = 22050;  // Hz; 22050, or 0 or less, takes all 128 bins
    float threshold = 1.5f;              // factor on the moving average of the flux
    float peak_filter = 0.5f;            // floor, as a fraction of the largest flux, halved
    std::int32_t smoothing = 30;         // percent weight of the new value in the threshold
  };

  struct Onset {
    std::uint32_t position = 0;  // frames from the start of the analysed range
    float flux = 0;
    float threshold = 0;
  };

  class Onsets;

  // The description is the source's own; without a range, its play range.
  explicit Analysis(const Source& source, std::optional<Range> range = std::nullopt);
  Analysis(const Source& source, const DataInfo& info, std::optional<Range> range = std::nullopt);

  const Source& source() const noexcept { return *m_source; }
  const DataInfo& info() const noexcept { return *m_info; }
  const Range& range() const noexcept { return m_range; }

  // Operations taking a range clip it to the wave first: std::out_of_range "Invalid offset"
  // when it starts beyond the last frame.

  // The largest absolute sample over all channels; 0 for an empty range.
  double peak(const Range& range) const;
  double peak() const { return peak(m_range); }
  // The largest RMS of the complete 30 ms windows; 0 when no window completes.
  double rms(const Range& range) const;
  double rms() const { return rms(m_range); }
  // From the first to one past the last frame with a sample at or above the threshold; the
  // empty range at the end when there is none.
  Range find_non_zero(const Range& range, float threshold) const;
  Range find_non_zero(float threshold) const { return find_non_zero(m_range, threshold); }
  // The first frame of start .. start + count (the last, in reverse) whose mean absolute
  // sample is below the threshold; start + count (start, in reverse) when none is.
  std::uint32_t find_zero(float threshold, bool reverse, std::uint32_t start, std::uint32_t count) const;
  // The first frame on the far side of the nearest sign change within `window` frames after
  // (before, in reverse) position; the far end of the window when there is none.
  std::uint32_t find_zero_crossing(bool reverse, std::uint32_t position, std::uint32_t window) const;
  // The sounding stretches, in order: an envelope with the attack and release times
  // (seconds) above the threshold, gaps of at least min_silence seconds between them.
  std::vector<Range> find_non_silence(const Range& range, float threshold, float attack, float release,
                                      float min_silence) const;
  std::vector<Range> find_non_silence(float threshold, float attack, float release, float min_silence) const {
    return find_non_silence(m_range, threshold, attack, release, min_silence);
  }

  // Tempos in BPM (60..240), best first, from the intervals between onsets.
  std::vector<float> find_tempo(const OnsetParams& params) const;
  std::vector<float> find_tempo(const Onsets& onsets) const;
  // Slices at the onsets, at least a sixth of a beat apart, merged with the wave's other
  // segments, named and ended.
  std::vector<Segment> find_slices(const OnsetParams& params) const;
  std::vector<Segment> find_slices(const Onsets& onsets) const;
  // `count` slices evenly over the play range, moved to the ends of pinned slices they meet.
  std::vector<Segment> divide_slices(std::uint32_t count) const;
  // Names the slices "Slice N", snaps their starts within `window` frames to a quiet frame or
  // zero crossing (0 = no snapping), and ends each at the next slice.
  void finish_slices(std::vector<Segment>& segments, std::uint32_t window) const;
  // Beat positions of an envelope follower after a low-pass of `lopass` Hz.
  std::vector<std::uint32_t> find_beats(const Range& range, float threshold, float sensitivity, float hold,
                                        float lopass) const;
  std::vector<std::uint32_t> find_beats(float threshold, float sensitivity, float hold, float lopass) const {
    return find_beats(m_range, threshold, sensitivity, hold, lopass);
  }

  // The root pitch of the range, estimated block by block; key 255 when none is found. The
  // unsigned argument is not used.
  RootInfo pitch_detect(const Range& range, std::uint32_t unused = 0) const;
  RootInfo pitch_detect(std::uint32_t unused = 0) const { return pitch_detect(m_range, unused); }

private:
  // Hands the frames start .. start + count (limited to the wave) to f(data, offset, frames,
  // position) in blocks of at most 8192 frames, from the end backwards when reverse (each
  // block still given in frame order; f scans it as it needs). f answers whether to go on.
  template <typename F>
  void process(bool reverse, std::uint32_t start, std::uint32_t count, F&& f) const;
  Range clip(const Range& range) const;

  const Source* m_source;
  const DataInfo* m_info;
  Range m_range;
};

} // namespace KVPlug::Wave

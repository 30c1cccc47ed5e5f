// Destructive edits of a wave's samples, made without changing anything in place: every
// operation reads a bound transform and returns the new wave that its transform builds (an
// in-memory source, or nothing when the transform writes to a sink).
#pragma once

#include <kvplug/wave/transform.h>
#include <kvplug/wave/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace KVPlug::Wave {

class Processing {
public:
  using Result = std::shared_ptr<Source>;

  // The description is the transform's own; without a range, the whole wave.
  explicit Processing(Transform& transform, std::optional<Range> range = std::nullopt);
  Processing(Transform& transform, const DataInfo& info, std::optional<Range> range = std::nullopt);

  Transform& transform() const noexcept { return *m_transform; }
  const DataInfo& info() const noexcept { return *m_info; }
  Range range() const noexcept { return {m_start, m_end}; }

  // The range multiplied by a linear gain.
  Result boost(float gain) const;
  // Linear fades: the first frame of a fade-in is silent, the last frame of a fade-out is
  // scaled by 1/N.
  Result fade_in() const;
  Result fade_out() const;
  // A DC-blocking filter over the range; its first frame stays as it is.
  Result dc_remove() const;
  // The range's frames in reverse order.
  Result reverse() const;
  // std::invalid_argument "Not a stereo wave" unless the transform has two channels.
  Result swap_channels() const;
  // Only the range, as two equal channels; std::invalid_argument "Not a mono wave".
  Result mono2stereo() const;
  // Only the range, as the mean of both channels; std::invalid_argument "Not a stereo wave".
  Result stereo2mono() const;
  // The range scaled to a peak of 1; silence stays as it is.
  Result normalize() const;
  // Each listed range that overlaps the processing range scaled to a peak of 1 on its own.
  Result normalize_ranges(const std::vector<Range>& ranges) const;
  // The wave without the range (without its play range when the range is the whole wave);
  // std::invalid_argument "Cannot cut whole wave" when nothing would be left.
  Result cut() const;
  // Only the range (the play range when the range is the whole wave).
  Result trim() const;
  // The loop start .. end crossfaded over `length` frames: the frames before the loop end
  // blend into those before the loop start, and the frames after the loop end begin as the
  // frames after the loop start. std::out_of_range "Invalid cross fade bounds" unless
  // start < end < frames, length <= end - start and length <= start.
  Result crossfade(std::uint32_t start, std::uint32_t end, std::uint32_t length) const;

  // The range shifted by `cents` (positive raises) with its length and timing kept: a phase
  // vocoder of 2048 points and hop 512, its latency compensated by reading 1536 frames past
  // the range where the wave has them. std::invalid_argument "Not a mono or stereo wave" for
  // more channels.
  Result pitch_shift(int cents) const;
  // The range stretched to ceil(length / factor) frames without a change of pitch, by
  // synchronised overlap-add (a factor of 0 or below counts as 0.0001); the wave's length and
  // play range end move by the difference. Same channel rule as pitch_shift.
  Result time_stretch(float factor) const;

private:
  using Function = Transform::Function;

  // The function over the range, the frames around it passed through.
  Result range_transform(Function function) const;
  // Each range's function over it, the frames outside every range passed through.
  Result range_transform(const std::vector<std::pair<Range, Function>>& pieces) const;
  // The largest absolute sample of the transform's samples over a range.
  float peakOf(const Range& range) const;
  // Whether the range is the whole wave (a range that merely has its length is not).
  bool coversWave() const noexcept;

  Transform* m_transform;
  const DataInfo* m_info;
  std::uint32_t m_start;
  std::uint32_t m_end;
};

} // namespace KVPlug::Wave

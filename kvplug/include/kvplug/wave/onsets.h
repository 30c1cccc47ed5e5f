// Transients of a wave range by spectral flux: the flux of every 256-frame step, its moving
// average, and the onsets picked from them under the slicer's settings.
#pragma once

#include <kvplug/wave/analysis.h>

#include <cstdint>
#include <vector>

namespace KVPlug::Wave {

class Analysis::Onsets {
public:
  // Computes the flux of the analysis' range and picks the onsets.
  Onsets(const Analysis& analysis, const OnsetParams& params);

  // Picks the onsets again from the stored flux; only a changed max_frequency reads the
  // samples again.
  void update(const Analysis& analysis, const OnsetParams& params);

  const std::vector<Onset>& onsets() const noexcept { return m_onsets; }
  const std::vector<float>& flux() const noexcept { return m_flux; }
  const std::vector<float>& average() const noexcept { return m_average; }
  std::int32_t max_frequency() const noexcept { return m_maxFrequency; }

  static constexpr std::uint32_t Step = 256;

private:
  void pick(const OnsetParams& params);

  std::vector<Onset> m_onsets;
  std::vector<float> m_flux;
  std::vector<float> m_average;
  std::int32_t m_maxFrequency = 0;
};

} // namespace KVPlug::Wave

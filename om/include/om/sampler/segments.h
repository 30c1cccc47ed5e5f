// What the take task knows of each segment it cuts from a take: the keys and velocities the wave
// covers, its root key and the counters and values its name is made from.
#pragma once

#include <om/presets/samplerpreset.h>
#include <om/sampler/sequence.h>
#include <om/sampler/wavename.h>

#include <mutex>
#include <optional>
#include <string>

namespace OM::Sampling {

// The name pattern as the editor edits it and take tasks read it: each reader gets a copy made
// under a lock the setter takes too, never the string being written.
class NamePattern {
public:
  explicit NamePattern(std::string pattern = {}) : m_pattern(std::move(pattern)) {}
  void set(std::string pattern) {
    std::lock_guard lock(m_mutex);
    m_pattern = std::move(pattern);
  }
  std::string get() const {
    std::lock_guard lock(m_mutex);
    return m_pattern;
  }

private:
  mutable std::mutex m_mutex;
  std::string m_pattern;
};

class SegmentFacts {
public:
  // From the take's copy of the settings (its axes and RootFromKey).
  explicit SegmentFacts(const SamplerPreset& settings) : m_settings(settings) {}

  // The facts of the next segment: the note that produced it (from the sequence's end of
  // release), or none for a take without sequence. Counts N (a new key, or no note) and S.
  WaveNameFacts next(const std::optional<SequenceProcessor::Event>& note);

private:
  SamplerPreset m_settings;
  long long m_n = 0, m_s = 0;
  int m_lastKey = 255;
};

} // namespace OM::Sampling

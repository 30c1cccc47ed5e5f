// Names of new waves from a user's pattern: placeholders in braces stand for the wave's keys,
// velocities, root key, counters and values. The sampler names its segments with one grammar,
// the editor's wave operations name their waves with the other; text that is no placeholder of
// the grammar stays as it is.
#pragma once

#include <kvplug/midi/note.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OM {

struct WaveNameFacts {
  std::optional<Midi::Bounds> bounds;
  std::int8_t rootKey = -1;  // negative: none
  std::optional<Midi::Note> note;
  std::vector<std::uint8_t> values;
  std::string baseName;      // {B}, editor grammar
  long long sampleNumber = 0;  // {S}, sampler grammar
  long long noteNumber = 0;    // {N}, sampler grammar
};

// {N} {S} {R} {L} {H} {V} {W} {K} {1} {2}, either case. Keys follow the thread's key display
// settings (a note name, or three digits when keys show as numbers).
std::string formatWaveName(std::string_view pattern, const WaveNameFacts& facts);
// {B} {R} {L} {H} {V} {W} {K}, either case, and {n} for value n counted from 0
// (std::stoul's std::out_of_range for a number beyond unsigned long).
std::string formatEditorWaveName(std::string_view pattern, const WaveNameFacts& facts);

} // namespace OM

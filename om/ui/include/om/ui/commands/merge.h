// New waves made of existing sample data: several waves joined end to end, and a wavetable of
// stretches of one wave each resampled to one cycle. Each new wave is read back from a temporary
// WAV file, gets a free name, joins the bank in one undo step and is returned; empty while the
// editor cannot edit. Editor thread.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/wave/types.h>

#include <cstdint>
#include <vector>

namespace OM {
class Wave;
}

namespace OM::Ui {

class SlotEditor;

// The waves' play ranges in order at the first wave's rate and channel count (others resampled
// and converted); every wave's segments at their new places. The first wave's root when all
// agree, else none. One wave comes back as it is.
KVLib::Ref<Wave> mergeWaves(SlotEditor& editor, const std::vector<KVLib::Ref<Wave>>& waves);

// One cycle of cycleLength frames per range, at the rate given, with a Forward loop "cycle" over
// the first; a source without root gets the note of rate / cycleLength.
KVLib::Ref<Wave> createWavetable(SlotEditor& editor, KVLib::Ref<Wave> source,
                                 const std::vector<KVPlug::Wave::Range>& cycles, std::uint32_t cycleLength,
                                 std::uint32_t sampleRate);

// The windowed-sinc interpolation both use: the value of one channel at fractional frame t with
// ratio r (source frames per output frame); frames past the end are silence.
float resampleAt(const float* samples, std::uint32_t frames, double t, double r);

} // namespace OM::Ui

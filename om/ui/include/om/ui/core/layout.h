// Laying items out over keys and velocities before regions are made of them: by root key (the
// default), in fixed-width key blocks, or stacked in velocity layers. Plain functions over copies
// of the items: no state, no lock, any thread.
#pragma once

#include <om/model/layoutitem.h>
#include <om/model/region.h>
#include <om/model/wavematrix.h>

#include <kvplug/midi/note.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace OM::Ui {

// Rootless items first, then by root; at equal roots an item without own bounds first, then by
// bounds. Stable sorts keep equal items in input order.
bool layoutLess(const LayoutItem& a, const LayoutItem& b) noexcept;

// Sorted by layoutLess, every item bounded; items an octave move pushes wholly off the keyboard
// are dropped. Without own bounds on some item, the keys are split between the roots.
std::vector<LayoutItem> layoutMappings(std::span<const LayoutItem> items, std::optional<Midi::Bounds> area,
                                       bool fitOctave, std::int8_t width, bool fill, bool keepBounds);
// Each item the next `width` keys from the area's low key, in the given order (0 gives one key).
std::vector<LayoutItem> layoutSequential(std::span<const LayoutItem> items, Midi::Bounds area, std::int8_t width);
// All items on the area's keys, its velocities split into equal layers.
std::vector<LayoutItem> layoutVelocityLayers(std::span<const LayoutItem> items, Midi::Bounds area);

// The slices' default area: velocities 0..127 from key 60, lowered by octaves until the slices fit.
Midi::Bounds sliceArea(std::size_t slices) noexcept;

// The one slice layout: a new region per slice of `segments` (loops skipped), on consecutive
// blocks of `width` keys in the order of the slices' start frames, from the start bounds' low key
// and over their velocities (sliceArea when none). A list without slices still gives one region,
// on segment 0. The regions belong to no group.
std::vector<KVLib::Ref<Region>> makeSliceRegions(KVLib::Ref<Wave> wave,
                                                 const std::vector<KVPlug::Wave::Segment>& segments,
                                                 std::optional<Midi::Bounds> start, std::uint8_t width);

} // namespace OM::Ui

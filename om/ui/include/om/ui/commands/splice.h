// Pieces of the splice map that stand on their own: which segments it takes as slices, how it
// splits laid-out items between the root layout and the velocity layers, its progress texts, and
// how it names and groups what it makes. Names come from the options' templates in the editor's
// grammar (OM::formatEditorWaveName), made unique among their peers.
#pragma once

#include <om/model/layoutitem.h>
#include <om/model/wavematrix.h>
#include <om/presets/splicemap.h>

#include <omengine/channelstrip.h>

#include <kvplug/wave/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace OM {
class Group;
}

namespace OM::Ui {

// A segment that is no loop, overlapping the range when one is given.
bool spliceTakesSegment(const KVPlug::Wave::Segment& segment, std::optional<KVPlug::Wave::Range> range = std::nullopt);

// Rooted items that are no slices, in order; then every other item, in order.
std::pair<std::vector<LayoutItem>, std::vector<LayoutItem>> splitForLayout(const std::vector<LayoutItem>& items);

// "<p>%" and "<name>: <p>%" for a fraction done, p truncated.
std::string loopFinderProgress(double fraction);
std::string loopDetectProgress(const std::string& name, double fraction);

// The items dealt into `variations` buckets (fewer than one count as one): items of one root
// that follow each other go round the buckets; a new root starts again at the first.
std::vector<std::vector<LayoutItem>> dealVariations(const std::vector<LayoutItem>& items, std::uint8_t variations);

// How many variations a run deals into: at least one, and no more than the switch can tell
// apart (control keys from the low one up to 127, 100 round-robin positions).
std::uint8_t spliceVariations(const SpliceMapOptions& options);

// The key switch of variation P's group: by control keys (one key each from the control area's
// low key), by source ranges (the 128 values split evenly, P*128/n up to the next one) or by
// round robin; null for one variation or for matrices (a group owns its switch).
std::unique_ptr<OMEngine::KeySwitch> variationKeySwitch(const SpliceMapOptions& options, std::uint8_t variation);

// The cutting step's ranges of one wave, sorted by start then end (equal ranges keep their
// order), and the information the pieces start from: for Slices the segments the slice test
// takes (with the range) are the ranges and leave the copy; for Split the stretches are the
// ranges and the copy drops the segments equal to one of them.
struct SpliceCut {
  std::vector<KVPlug::Wave::Range> ranges;
  KVPlug::Wave::DataInfo info;
};
SpliceCut prepareSpliceCut(const KVPlug::Wave::DataInfo& info, SpliceMapOptions::Source source,
                           std::vector<KVPlug::Wave::Range> stretches = {},
                           std::optional<KVPlug::Wave::Range> range = std::nullopt);

// The segment over the range: one with its start and end, whatever its mode, else a new one of
// mode None at the end, named by its 1-based position. Its index.
std::size_t findOrAddSegment(std::vector<KVPlug::Wave::Segment>& segments, KVPlug::Wave::Range range);

// "12000->48000".
std::string spliceRangeText(KVPlug::Wave::Range range);

// What a run of the splice map made (a wave, a matrix) to the wave it was cut from.
using SpliceOrigins = std::unordered_map<const void*, KVLib::Ref<Wave>>;

// The name a template names an item's source after: a source the run made by its origin's name,
// a wave or matrix by its own, an index by nothing.
std::string spliceBaseName(const LayoutItem& item, const SpliceOrigins& origins);

// A new group of one region per item, named by the group template (base name, the first item's
// bounds and root, the variation as number 0) unique among groups, and appended to them; null
// for no items.
KVLib::Ref<Group> makeVariationGroup(const std::vector<LayoutItem>& items, std::uint8_t variation,
                                     const SpliceMapOptions& options, const SpliceOrigins& origins,
                                     std::vector<KVLib::Ref<Group>>& groups);

// The item's wave takes the item's bounds as its own (none: no own bounds) and a name of the wave
// template (its present name as base, its bounds and root, the item's low key as key, the
// variation as number 0) unique among waves. Items of no wave are left alone.
void renameNewWave(const LayoutItem& item, const SpliceMapOptions& options, std::uint8_t variation,
                   const std::vector<KVLib::Ref<Wave>>& waves);

} // namespace OM::Ui

// Pieces of the splice map that stand on their own: which segments it takes as slices, how it
// splits laid-out items between the root layout and the velocity layers, and its progress texts.
#pragma once

#include <om/model/layoutitem.h>
#include <om/model/wavematrix.h>

#include <kvplug/wave/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace OM::Ui {

// A segment that is no loop, overlapping the range when one is given.
bool spliceTakesSegment(const KVPlug::Wave::Segment& segment, std::optional<KVPlug::Wave::Range> range = std::nullopt);

// Rooted items that are no slices, in order; then every other item, in order.
std::pair<std::vector<LayoutItem>, std::vector<LayoutItem>> splitForLayout(const std::vector<LayoutItem>& items);

// "<p>%" and "<name>: <p>%" for a fraction done, p truncated.
std::string loopFinderProgress(double fraction);
std::string loopDetectProgress(const std::string& name, double fraction);

} // namespace OM::Ui

// Parameter identifiers: the compact form of a display name that hosts address parameters by
// ("Filter 1 Cutoff" is "Filter1Cutoff").
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KVPlug {

// The name without its white-space bytes (blank, tab, line feed, vertical tab, form feed,
// carriage return) and without every byte of 0x80 and above; everything else stays in order.
std::string makeParameterId(std::string_view name);

// The identifiers of a set of parameters, in the names' order. Hosts tell parameters apart by
// them, so a name whose identifier an earlier name already has gets the first of "_2", "_3", ...
// that is nobody's identifier; all others are makeParameterId's.
std::vector<std::string> uniqueParameterIds(std::span<const std::string_view> names);

} // namespace KVPlug

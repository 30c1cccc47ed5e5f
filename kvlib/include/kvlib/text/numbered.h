// Names of a numbered series ("New Preset", "New Preset (1)", "Take 7"): the next free one.
#pragma once

#include <string>

namespace KVLib {

// The next name of a numbered series: a name ending in white space and a number, bare or in
// parentheses, gets the number raised by one; any other name is the base with " (1)".
// std::out_of_range "stol argument out of range" for a number too large for a long.
std::string nextNumberedName(const std::string& base, const std::string& current);

} // namespace KVLib

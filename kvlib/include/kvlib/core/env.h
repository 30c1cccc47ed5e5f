// Environment variables of the host process and the rule by which a switch counts as on.
#pragma once

#include <string>

namespace KVLib {

// The variable's value; the empty text when it is not set (or set to nothing).
std::string getenv(const std::string& name);

// True for exactly "1", or "true" in any mix of ASCII letter case; false for everything else.
bool isTrue(const std::string& text);

} // namespace KVLib

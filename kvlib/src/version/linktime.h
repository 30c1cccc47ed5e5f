// When the module was linked, as text: the date in the system's format and the 24-hour time.
#pragma once

#include <string>

namespace KVLib::detail {

// Empty when the module file cannot be looked at.
std::string moduleLinkTime();

} // namespace KVLib::detail

// Handing a document or a web address to the application the user's desktop associates with it.
#pragma once

#include <string>

namespace KVLib {

// Starts the desktop's opener on a file name or a web address (UTF-8) and returns without
// waiting for it. Whether anything opens is not reported: a missing file or an address without
// a handler opens nothing.
void shellOpen(const std::string& target);

} // namespace KVLib

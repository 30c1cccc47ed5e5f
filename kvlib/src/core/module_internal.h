// Text helpers behind the module identity, open to the tests.
#pragma once

#include <string>

namespace KVLib {

// The folder of a normalised file name; empty without a separator, "/" for a file at the root.
std::string folderOfFile(std::string fileName);

} // namespace KVLib

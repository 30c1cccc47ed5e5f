// Text helpers behind the module identity, open to the tests.
#pragma once

#include <string>

namespace KVLib {

// The text before the last '/' or '\'; empty without a separator; "/" for a file at the root.
std::string folderOfFile(const std::string& fileName);

} // namespace KVLib

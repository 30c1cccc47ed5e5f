// Setting a file aside under a dated name, for what the product cannot use but must not lose.
#pragma once

#include <string>
#include <string_view>

namespace KVLib::FS {

// Renames the file "<name>.<label>-<UTC stamp>" (such as "library.db.damaged-20240131-235959",
// with "-2" and on when that is taken), never over anything; answers the new name. Throws what
// moveIfAbsent throws, and std::runtime_error "every name is taken".
std::string moveAside(std::string_view name, std::string_view label);

} // namespace KVLib::FS

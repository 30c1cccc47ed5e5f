// The program that shellOpen starts, replaceable so that tests never start a desktop application.
#pragma once

#include <string>

namespace KVLib::detail {

// Looked up in PATH unless it contains a "/"; "xdg-open" by default. Returns the previous one.
std::string setShellOpenProgram(std::string program);

} // namespace KVLib::detail

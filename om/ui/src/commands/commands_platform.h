// The few system services the commands need, implemented under src/platform/.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace OM::Ui::detail {

// (device, inode) of what the path names, links followed; none when it cannot be reached.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fileNode(const std::string& path);

// Starts the program (looked up on PATH) with the arguments as they are, no shell between, and
// reaps it in the background. The future gets its exit status (128 + signal when killed). Throws
// KVLib::syscall_error when it cannot be started.
std::future<int> launch(const std::string& program, const std::vector<std::string>& args);

} // namespace OM::Ui::detail

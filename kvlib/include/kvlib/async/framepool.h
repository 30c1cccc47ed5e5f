// Coroutine frames from a pool of the allocating thread's own: a frame freed on its own thread
// is kept for the next, one freed on another thread goes back to its owner's pool, so after the
// first few a thread's coroutines take no memory from the system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KVLib::Async::detail {

void* allocateFrame(std::size_t size);
void freeFrame(void* frame) noexcept;
// Frames the calling thread took from the system, in its life so far.
std::uint64_t framesFromSystem() noexcept;

} // namespace KVLib::Async::detail

// The few thread services the engine's voice workers need of the system.
#pragma once

namespace OMEngine::detail {

// A thread's scheduling class: policy and priority as the system counts them.
struct SchedClass {
  int policy = -1;  // -1: unknown
  int priority = 0;
};

// Names the calling thread for debuggers and system monitors (the system may shorten it).
void nameThisThread(const char* name) noexcept;
SchedClass currentSchedClass() noexcept;
// False when the system refuses; the thread keeps its class.
bool applySchedClass(SchedClass c) noexcept;

} // namespace OMEngine::detail

#include "../../enginethreads.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

namespace OMEngine::detail {

void nameThisThread(const char* name) noexcept {
  char shortName[16] = {};
  std::strncpy(shortName, name, sizeof shortName - 1);
  pthread_setname_np(pthread_self(), shortName);
}

SchedClass currentSchedClass() noexcept {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return {};
  return {policy, param.sched_priority};
}

bool applySchedClass(SchedClass c) noexcept {
  if (c.policy < 0) return false;
  sched_param param{};
  param.sched_priority = c.priority;
  return pthread_setschedparam(pthread_self(), c.policy, &param) == 0;
}

} // namespace OMEngine::detail

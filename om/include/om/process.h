// Progress of a long process (loading, saving, indexing): steps reported to the caller, who may
// cancel by throwing AbortProcess from a step.
#pragma once

#include <kvlib/url/url.h>

#include <stdexcept>

namespace OM {

// Thrown once the user cancelled; the process ends quietly with nothing of it kept.
struct AbortProcess : std::runtime_error {
  AbortProcess() : std::runtime_error("Aborted") {}
};

class ProcessCallbacks {
public:
  virtual ~ProcessCallbacks() = default;
  virtual void beginStep(const KVLib::URL&) {}
  virtual void endStep() {}
};

} // namespace OM

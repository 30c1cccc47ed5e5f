// Progress of a long process (loading, saving, indexing): steps reported to the caller, who may
// cancel by throwing AbortProcess from a step.
#pragma once

#include <kvlib/url/url.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace OM {

// Thrown once the user cancelled; the process ends quietly with nothing of it kept.
struct AbortProcess : std::runtime_error {
  AbortProcess() : std::runtime_error("Aborted") {}
};

class ProcessCallbacks {
public:
  using URLRef = std::reference_wrapper<const KVLib::URL>;
  // What a step works on: a text, a URL, or two of either ("first: second").
  using Message = std::variant<std::string, URLRef, std::pair<std::string, std::string>, std::pair<URLRef, URLRef>>;

  virtual ~ProcessCallbacks() = default;
  // One step begins; AbortProcess thrown here stops the whole process.
  virtual void progress(const Message&) {}
  virtual void endStep() {}
};

// The message as shown: URLs with their "%" escapes decoded, pairs joined by ": ".
std::string messageText(const ProcessCallbacks::Message& message);

} // namespace OM

#include "core/report.h"

#include <kvlib/log/logger.h>

#include <exception>

namespace KVPlug::detail {

void reportCurrentException() noexcept {
  try {
    KVLib::Logger& log = KVLib::Logger::root();
    if (log.admits(KVLib::Logger::WARN)) log.log(KVLib::Logger::WARN, "Exception : {}", std::current_exception());
  } catch (...) {
    // Nothing is left to tell; the report itself failed.
  }
}

} // namespace KVPlug::detail

// Reporting of dropped results, and the shared "broken promise" error.
#include <kvlib/async/future.h>
#include <kvlib/log/logger.h>

#include <cstdlib>
#include <stdexcept>

namespace KVLib::Async::detail {

void reportDropped(const char* what, std::exception_ptr error, bool fatalInDebug) noexcept {
  try {
    // Never destroyed: reports may come while threads and statics are torn down.
    static Logger* logger = new Logger("Async");
    if (error) logger->log(Logger::ERROR, "{}: {}", what, error);
    else logger->log(Logger::ERROR, "{}", what);
  } catch (...) {
  }
#ifndef NDEBUG
  if (fatalInDebug) std::abort();
#else
  (void)fatalInDebug;
#endif
}

std::exception_ptr brokenPromise() { return std::make_exception_ptr(std::logic_error("broken promise")); }

} // namespace KVLib::Async::detail

// Reporting of dropped results, and the shared "broken promise" error.
#include <kvlib/async/future.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace KVLib::Async::detail {

namespace {
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}
} // namespace

void reportDropped(const char* what, std::exception_ptr error, bool fatalInDebug) noexcept {
  // One line on stderr until the logger takes these reports.
  try {
    std::string line = "KVLib::Async: ";
    line += what;
    if (error) {
      line += ": ";
      line += describe(error);
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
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

/*
 * Turns errno values into exceptions: the syscall_error constructors pair a code with the one
 * category object here, whose texts come from strerror_r.
 */
#include <kvlib/core/error.h>

#include <cerrno>
#include <string.h>

namespace KVLib {
namespace {

class Utf8SystemCategory final : public std::error_category {
public:
  const char* name() const noexcept override { return "system(utf8)"; }
  std::string message(int code) const override {
    char buf[512];
    // GNU strerror_r may return a static text instead of filling buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return text ? std::string(text) : std::string();
  }
};

} // namespace

const std::error_category& utf8_system_category() noexcept {
  // Categories compare by address, so two codes can be equal only while both come from this one
  // object.
  static const Utf8SystemCategory category;
  return category;
}

int lastSystemError() noexcept { return errno; }

// Reads errno at the throw, so nothing that may change it can run between the failed call and
// here.
syscall_error::syscall_error() : std::system_error(lastSystemError(), utf8_system_category()) {}
syscall_error::syscall_error(const std::string& what)
    : std::system_error(lastSystemError(), utf8_system_category(), what) {}
syscall_error::syscall_error(int code) : std::system_error(code, utf8_system_category()) {}
syscall_error::syscall_error(int code, const std::string& what)
    : std::system_error(code, utf8_system_category(), what) {}

} // namespace KVLib

// System-call failures as exceptions whose messages are the system's texts in UTF-8.
#pragma once

#include <string>
#include <system_error>

namespace KVLib {

// The category of failed system calls: name "system(utf8)", messages are the
// system's texts for errno codes.
const std::error_category& utf8_system_category() noexcept;

// The calling thread's last system error (errno here).
int lastSystemError() noexcept;

class syscall_error : public std::system_error {
public:
  syscall_error();                                   // code from the last system error
  explicit syscall_error(const std::string& what);   // code from the last system error
  explicit syscall_error(int code);
  syscall_error(int code, const std::string& what);
};

} // namespace KVLib

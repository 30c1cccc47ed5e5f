// The exception for a failed call into the drawing, text or imaging library: the library's status
// code, the source file and line of the call, and an optional context text.
#pragma once

#include <stdexcept>
#include <string>

namespace KVUi {

class graphics_error : public std::runtime_error {
public:
  // Text: "<file>:<line>", then " (<context>)" when a context is given, then ": <status text>".
  graphics_error(int status, const char* file, int line, const std::string& context = {},
                 const std::string& statusText = {});
  int status() const noexcept { return m_status; }

private:
  int m_status;
};

} // namespace KVUi

#include <kvui/graphics/error.h>

namespace KVUi {

static std::string message(const char* file, int line, const std::string& context, const std::string& statusText) {
  std::string s = std::string(file) + ":" + std::to_string(line);
  if (!context.empty()) s += " (" + context + ")";
  if (!statusText.empty()) s += ": " + statusText;
  return s;
}

graphics_error::graphics_error(int status, const char* file, int line, const std::string& context,
                               const std::string& statusText)
    : std::runtime_error(message(file, line, context, statusText)), m_status(status) {}

} // namespace KVUi

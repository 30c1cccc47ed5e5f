/*
 * Reads environment variables as strings, an unset one coming back empty just like one set to
 * nothing, and accepts "1" or "true" in any ASCII case as yes.
 */
#include <kvlib/core/env.h>

#include <cstdlib>

namespace KVLib {

std::string getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

bool isTrue(const std::string& text) {
  if (text == "1") return true;
  static constexpr char word[] = "true";
  if (text.size() != sizeof(word) - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

} // namespace KVLib

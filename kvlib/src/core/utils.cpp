/*
 * Shortens qualified type names, words the errors of bad_pcast and supplies a shared empty string.
 */
#include <kvlib/core/utils.h>

namespace KVLib {

std::string unqualifiedName(std::string_view q) {
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    char c = q[i];
    // Colons inside brackets do not count, so "a::B<c::D>" gives "B<c::D>" and not "D>".
    if (c == '<' || c == '(' || c == '[') ++depth;
    else if ((c == '>' || c == ')' || c == ']') && depth > 0) --depth;
    else if (c == ':' && depth == 0) start = i + 1;
  }
  return std::string(q.substr(start));
}

std::string className(const std::type_info& type) { return unqualifiedName(typeName(type)); }

std::string bad_pcast::describe(bool valid, std::size_t provided, std::size_t required) {
  if (!valid) return "null pointer";
  if (provided < required)
    return "provide size " + std::to_string(provided) + " < required size " + std::to_string(required);
  return {};
}

bad_pcast::bad_pcast(bool valid, std::size_t provided, std::size_t required)
    : std::invalid_argument(describe(valid, provided, required)) {}

} // namespace KVLib

namespace KVLib {

const std::string& emptyString() noexcept {
  // Local to the function, so that it exists even for callers running during static
  // initialisation, and the reference stays valid between calls.
  static const std::string empty;
  return empty;
}

} // namespace KVLib

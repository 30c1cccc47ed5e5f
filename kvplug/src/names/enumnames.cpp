/*
 * Maps enum values to names and back by position in a name list, so the list must follow the
 * enum's order; a line must match a name exactly or reading throws.
 */
#include <kvplug/names/enumnames.h>

#include "names/stdtexts.h"

#include <istream>
#include <stdexcept>
#include <string>

namespace KVPlug {

std::size_t readEnumName(std::istream& in, std::span<const std::string_view> names) {
  std::string line;
  std::getline(in, line);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == line) return i;
  throw std::invalid_argument("Could not match input: " + line);
}

std::string_view enumName(std::size_t position, std::span<const std::string_view> names) {
  if (position >= names.size()) detail::throwArraySubscript();
  return names[position];
}

} // namespace KVPlug

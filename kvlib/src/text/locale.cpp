#include <kvlib/text/locale.h>

#include <stdexcept>

namespace KVLib {
namespace {

std::locale makeUtf8Locale() {
  // Minimal systems often lack en_US; a missing locale must never stop the library.
  for (const char* name : {"en_US.UTF-8", "C.UTF-8"}) {
    try {
      return std::locale(std::locale::classic(), std::locale(name), std::locale::ctype);
    } catch (const std::runtime_error&) {
    }
  }
  return std::locale::classic();
}

} // namespace

const std::locale& utf8Locale() {
  static const std::locale locale = makeUtf8Locale();
  return locale;
}

} // namespace KVLib

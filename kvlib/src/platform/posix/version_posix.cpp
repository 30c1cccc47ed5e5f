// An ELF module records no link time; the time its file was last written stands in for it.
#include "version/linktime.h"

#include <kvlib/core/module.h>

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <sys/stat.h>

namespace KVLib::detail {

std::string moduleLinkTime() {
  struct ::stat st;
  std::string file;
  try {
    file = moduleFileName();
  } catch (...) {
    return {};
  }
  if (::stat(file.c_str(), &st) != 0) return {};
  std::tm utc{};
  if (!::gmtime_r(&st.st_mtime, &utc)) return {};
  // The classic locale, not the user's: this runs while the module loads, and building a named
  // locale takes the C library's locale lock inside the loader (Ardour's scanner hung there
  // with our sanitized module).
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&utc, "%x %H:%M:%S");
  return std::move(out).str();
}

} // namespace KVLib::detail

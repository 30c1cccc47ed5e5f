/*
 * Renames a file out of the way, to its name plus a label and the UTC time: "a.db" labelled "bad"
 * becomes "a.db.bad-20240131-235959".
 */
#include <kvlib/fs/aside.h>
#include <kvlib/fs/file.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace KVLib::FS {

namespace {

// "20240131-235959": the moment, in UTC.
std::string stamp() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02ld%02ld%02ld", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), long(hms.hours().count()), long(hms.minutes().count()),
                long(hms.seconds().count()));
  return text;
}

} // namespace

std::string moveAside(std::string_view name, std::string_view label) {
  const std::string base = std::string(name) + "." + std::string(label) + "-" + stamp();
  std::string aside = base;
  // A false result is taken as a name in use: after the plain name come "-2" to "-99", then the
  // throw.
  for (int n = 2; !moveIfAbsent(name, aside); ++n) {
    if (n > 99) throw std::runtime_error("every name is taken");
    aside = base + "-" + std::to_string(n);
  }
  return aside;
}

} // namespace KVLib::FS

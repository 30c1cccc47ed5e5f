#include <kvplug/param/reldb.h>
#include <kvplug/param/units.h>

namespace KVPlug::Modulation {

std::ostream& relative_db::write(std::ostream& out, float value) { return db_type::write(out, value + 1.0f); }

std::istream& relative_db::read(std::istream& in, float& value) {
  float factor = 0;
  db_type::read(in, factor);
  value = factor - 1.0f;
  return in;
}

} // namespace KVPlug::Modulation

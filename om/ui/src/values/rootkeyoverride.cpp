#include <om/ui/values/rootkeyoverride.h>

#include <kvplug/param/miditext.h>

#include <istream>
#include <ostream>
#include <sstream>
#include <string>

namespace OM::Ui {

std::ostream& operator<<(std::ostream& out, const RootKeyOverride& v) { return RootKeyOverrideParam::write(out, v); }

std::ostream& RootKeyOverrideParam::write(std::ostream& out, const RootKeyOverride& v) {
  KVPlug::RootKeyTraits::write(out, v.key);
  if (v.overridden) out << '*';
  return out;
}

std::istream& RootKeyOverrideParam::read(std::istream& in, RootKeyOverride& v) {
  std::string word;
  in >> word;
  if (!word.empty() && word.back() == '*') word.pop_back();
  std::istringstream key(word);
  std::int8_t k = -1;
  KVPlug::RootKeyTraits::read(key, k);
  v = RootKeyOverride(k);
  // An empty text is none, not a failed read.
  in.clear(in.rdstate() & ~std::ios::failbit);
  return in;
}

} // namespace OM::Ui

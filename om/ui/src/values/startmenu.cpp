#include <om/ui/values/startmenu.h>

#include <ostream>
#include <stdexcept>

namespace OM::Ui {

std::string_view StartMenu::index_trait::name(std::uint64_t index) {
  // The index is unbounded: anything past the table must not be looked up in it.
  if (index >= kindNames.size()) throw std::out_of_range("invalid array<T, N> subscript");
  return kindNames[std::size_t(index)];
}

std::ostream& StartMenu::index_trait::write(std::ostream& out, std::uint64_t index) { return out << name(index); }

std::istream& StartMenu::index_trait::read(std::istream&, std::uint64_t&) { throw std::runtime_error("Should not reach"); }

} // namespace OM::Ui

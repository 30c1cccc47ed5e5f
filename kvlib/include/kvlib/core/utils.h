// Small utilities without another home: printable type names, debugger output, bad_pcast.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

namespace KVLib {

// The readable, fully qualified name of a type, e.g. "std::runtime_error": demangled, with a
// leading "class " or "struct " and ABI tags such as "[abi:cxx11]" dropped.
std::string typeName(const std::type_info& type);

// The unqualified part of a qualified name: what follows the last "::" outside template
// arguments ("OM::Fx::Reverb" gives "Reverb").
std::string unqualifiedName(std::string_view qualified);

// The class name without its namespace path.
std::string className(const std::type_info& type);

template <typename T>
std::string className() {
  return className(typeid(T));
}

// The one empty text that units hand out by reference as a default value.
const std::string& emptyString() noexcept;

// One line of diagnostic output for a developer (stderr here), written in a single call so that
// lines of several threads do not mix. Never throws.
void debugOutput(std::string_view text) noexcept;

// The failure of a size-checked cast from raw memory to a record.
class bad_pcast : public std::invalid_argument {
public:
  bad_pcast(bool valid, std::size_t provided, std::size_t required);

private:
  static std::string describe(bool valid, std::size_t provided, std::size_t required);
};

} // namespace KVLib

// Copy-free access to the names and values of a parser's attribute list (and of the element
// it belongs to), for the dispatcher.
#pragma once

#include <string>
#include <string_view>

namespace KVLib::XML::detail {

class AttributeNames {
public:
  // Namespace URI, prefix and local name as NUL-terminated texts, null for none (the qualified
  // name is the prefix, ":" and the local name, or the local name alone). The parser interns
  // names: until the document ends, equal names are given by the same pointers. False when the
  // names cannot be given so; then the Attributes operations and the event's own arguments
  // must be used.
  virtual bool nameKeys(int index, const char*& uri, const char*& prefix, const char*& localName) const = 0;
  virtual bool elementNameKeys(const char*& uri, const char*& prefix, const char*& localName) const = 0;
  virtual void valueInto(int index, std::string& out) const = 0;

protected:
  ~AttributeNames() = default;
};

} // namespace KVLib::XML::detail

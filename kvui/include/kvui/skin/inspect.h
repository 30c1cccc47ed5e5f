// Seeing how a skin meets a component tree: the tree's structure as an XML file, and the records
// Skin::details returns (which rule answered each query of a component's styling).
#pragma once

#include <kvui/skin/skin.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KVUi {

class Component;

struct Skin::RuleDetails {
  std::string source;    // the skin the rule was read from
  int line = 0;
  std::string selector;  // the rule's selector that matched; empty when met through an ancestor
  std::string text;      // the rule as written
  std::unordered_set<std::string> properties;   // "frame", "fill", "background", "font", ...
};

struct Skin::Details {
  std::string selector;
  std::vector<RuleDetails> rules;   // in first-seen order
  // Queries no rule answered: per state, property name to the text of the value kept.
  std::unordered_map<std::uint8_t, std::unordered_multimap<std::string, std::string>> defaults;
};

// Writes the tree below root (types, classes, ids) as XML to the named file, a UTF-8 byte-order
// mark first; names are escaped. A null root writes nothing. Failures to open or write throw the
// stream's std::ios_base::failure.
class DumpStructure {
public:
  DumpStructure(const Component* root, std::string_view fileName);
};

} // namespace KVUi

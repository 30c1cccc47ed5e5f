#include <kvplug/param/typed/adaptors.h>
#include <kvplug/param/typed/identifier.h>

#include <unordered_set>

namespace KVPlug {

std::string makeParameterId(std::string_view name) {
  std::string id;
  id.reserve(name.size());
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    // Every byte of a multi-byte UTF-8 character goes, and the character with it.
    if (b >= 0x80) continue;
    if (b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r') continue;
    id += c;
  }
  return id;
}

std::vector<std::string> uniqueParameterIds(std::span<const std::string_view> names) {
  std::vector<std::string> ids;
  ids.reserve(names.size());
  for (std::string_view n : names) ids.push_back(makeParameterId(n));
  // A suffix must not take the identifier another name has by the rule itself.
  std::unordered_set<std::string> given(ids.begin(), ids.end());
  std::unordered_set<std::string> taken;
  for (std::string& id : ids) {
    if (taken.insert(id).second) continue;
    for (unsigned k = 2;; ++k) {
      std::string candidate = id + '_' + std::to_string(k);
      if (!given.count(candidate) && taken.insert(candidate).second) {
        id = std::move(candidate);
        break;
      }
    }
  }
  return ids;
}

void WrapVParamAsParameter::assigned(int hostIndex) {
  if (auto* a = dynamic_cast<AssignableAutomation*>(param)) a->assign(hostIndex);
}

} // namespace KVPlug
